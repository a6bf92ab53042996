/*
 * Checks the size formatter, the name and title helpers, and the error types. Sizes scale by 1024
 * per unit from B up to PB, with the requested number of decimal places, and a negative size
 * throws a ValueError. Errors carry their own type name and a trace.
 */
#include "utils/errors.h"
#include "utils/utils.h"

#include <gtest/gtest.h>

TEST(Utils, HumanReadableSize)
{
    const struct {
        qint64 size;
        int places;
        const char *expected;
    } cases[] = {
        {0, 2, "0.00 B"},          {100, 2, "100.00 B"},      {1023, 2, "1023.00 B"},
        {1024, 2, "1.00 KB"},      {1536, 2, "1.50 KB"},      {1536, 0, "2 KB"},
        {1048576, 1, "1.0 MB"},    {5LL << 40, 2, "5.00 TB"}, {3LL << 50, 2, "3.00 PB"},
        {2048LL << 50, 2, "2048.00 PB"}, // no unit past PB
    };
    for (const auto &c : cases)
        EXPECT_EQ(human_readable_size(c.size, c.places), c.expected) << c.size;
    // FAIL is reached only if the negative size does not throw.
    try {
        human_readable_size(-1);
        FAIL();
    } catch (const ValueError &error) {
        EXPECT_EQ(error.message(), "Size must be non-negative");
    }
}

TEST(Utils, NamesAndTitles)
{
    // Forward slashes become backslashes, and a null QString yields an empty name.
    EXPECT_EQ(normalize_name("data/ini/weapon.ini"), "data\\ini\\weapon.ini");
    EXPECT_EQ(normalize_name(QString()), "");
    EXPECT_EQ(preview_name("a.ini"), "PREVIEW - a.ini");
    EXPECT_EQ(unsaved_name("a.ini"), "a.ini *");
}

TEST(Utils, ErrorsCarryTypeAndTrace)
{
    // The throw is caught as ValueError, yet type_name still reports the subclass and the trace is
    // already filled.
    try {
        throw InvalidNameError("bad name");
    } catch (const ValueError &error) {
        EXPECT_STREQ(error.type_name(), "InvalidNameError");
        EXPECT_STREQ(error.what(), "bad name");
        EXPECT_FALSE(error.trace().isEmpty());
    }
}
