// Create-a-hero reader and writer on arbitrary bytes. Reading may only fail
// with a decoding error; whatever reads must write, and a file that was read
// whole must come back from its own rewrite unchanged.

#include "cah/custom_hero.h"
#include "utils/errors.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("quenbar.cah=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray output;
    try {
        const CustomHero hero(input);
        output = hero.write();
    } catch (const EncodingError &) {
        return 0;
    }

    // A rewrite is never longer than its input unless something was missing
    // from it: only then is the layout known to be whole.
    if (output.size() > input.size())
        return 0;
    const CustomHero again(output);
    if (again.write() != output || !again.checksum_ok()) {
        std::fprintf(stderr, "rewrite of a whole file does not read back the same\n");
        std::abort();
    }
    return 0;
}
