// The binary string table: golden bytes, round trips, and broken files.

#include "strings/csf.h"
#include "strings/string_table.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

using namespace strings;

namespace {

// Built by hand: a label with no string, a WRTS with a sound file name, and a
// text with Cyrillic letters and a character outside the BMP (a surrogate pair).
const QByteArray GOLDEN = QByteArray::fromHex(
    "204653430300000003000000020000000000000000000000204c424c00000000"
    "090000004755493a456d707479204c424c0100000009000000534e443a48656c"
    "6c6f5752545302000000b7ff96ff0900000068656c6c6f2e776176204c424c01"
    "000000090000005458543a576f726c642052545309000000e0fbbffbc7fbcdfb"
    "cafbbdfbdfffc227ff21");

const QString WORLD = QStringLiteral("Привет ") + QString::fromUcs4(U"\U0001F600");

CsfFile golden_file()
{
    CsfFile file;
    file.labels = {
        {"GUI:Empty", {}},
        {"SND:Hello", {{QStringLiteral("Hi"), true, "hello.wav"}}},
        {"TXT:World", {{WORLD, false, {}}}},
    };
    file.recount();
    return file;
}

TEST(Csf, WritesAndReadsGoldenBytes)
{
    EXPECT_EQ(write_csf(golden_file()).toHex(), GOLDEN.toHex());
    QStringList warnings;
    const CsfFile read = read_csf(GOLDEN, ReadMode::Strict, &warnings);
    EXPECT_EQ(read, golden_file());
    EXPECT_TRUE(warnings.isEmpty());
    ASSERT_EQ(read.labels[2].strings[0].text.size(), 9); // the emoji takes two units
    EXPECT_TRUE(read.labels[2].strings[0].text[7].isHighSurrogate());
}

TEST(Csf, TableShowsRowsAndRoundTripsBytes)
{
    const StringTable table = StringTable::read(GOLDEN, TableFormat::Csf);
    ASSERT_EQ(table.size(), 3);
    EXPECT_EQ(table.label(1), "SND:Hello");
    EXPECT_EQ(table.category(1), "SND");
    EXPECT_EQ(table.extra(1), "hello.wav");
    EXPECT_FALSE(table.has_text(0));
    EXPECT_EQ(table.text(2), WORLD);
    EXPECT_EQ(table.to_bytes(), GOLDEN);
}

// Header counts that disagree with the file, a lone surrogate, several
// strings in one label and bytes after the last label all come back as read.
TEST(Csf, OddButReadableFilesRoundTrip)
{
    CsfFile odd = golden_file();
    odd.label_count = 7;
    odd.string_count = 1;
    odd.reserved = 5;
    odd.language = 2;
    odd.labels[1].strings.append({QString(QChar(0xD800)) + "x", false, {}});
    odd.trailing = "\0\0pad";
    odd.labels[0].name = "Caf\xe9"; // not ASCII, but readable
    const QByteArray bytes = write_csf(odd);
    QStringList warnings;
    const StringTable table = StringTable::read(bytes, TableFormat::Csf, ReadMode::Lenient, &warnings);
    EXPECT_EQ(table.to_bytes(), bytes);
    EXPECT_FALSE(warnings.isEmpty());
    EXPECT_THROW(read_csf(bytes, ReadMode::Strict), FormatError);
}

TEST(Csf, OneEditedTextLeavesEveryOtherByte)
{
    StringTable table = StringTable::read(GOLDEN, TableFormat::Csf);
    table.set_text(1, QStringLiteral("Ho"));
    QByteArray expected = GOLDEN;
    // "Ho" inverted: 'o' is 0x6F, inverted 0x90.
    const qsizetype at = GOLDEN.indexOf(QByteArray::fromHex("b7ff96ff"));
    expected[at + 2] = char(0x90);
    EXPECT_EQ(table.to_bytes().toHex(), expected.toHex());
}

TEST(Csf, StructuralEditsRecountTheHeader)
{
    StringTable table = StringTable::read(GOLDEN, TableFormat::Csf);
    table.set_text(0, QStringLiteral("now there")); // gains a string
    EXPECT_EQ(table.csf().string_count, 3u);
    table.remove(2);
    EXPECT_EQ(table.csf().label_count, 2u);
    EXPECT_EQ(table.csf().string_count, 2u);
    const StringTable again = StringTable::read(table.to_bytes(), TableFormat::Csf, ReadMode::Strict);
    EXPECT_EQ(again.text(0), "now there");
}

// Each broken file is refused with the offset of the record it ends in.
TEST(Csf, RefusesBrokenFiles)
{
    const struct {
        const char *what;
        qsizetype keep;
        const char *message_part;
    } cases[] = {
        {"inside the header", 10, "the header is 24 bytes, the file has 10"},
        {"inside a label's name", 24 + 14, "label record at offset 24"},
        {"inside a WRTS text", 0x47, "string record at offset 66"},
        {"inside a WRTS extra", 0x55, "string record at offset 66"},
        {"inside the last text", GOLDEN.size() - 1, "string record at offset 112"},
    };
    for (const auto &c : cases) {
        try {
            read_csf(GOLDEN.left(c.keep));
            ADD_FAILURE() << c.what << ": read";
        } catch (const FormatError &error) {
            EXPECT_TRUE(error.message().contains(QLatin1String(c.message_part)))
                << c.what << ": " << error.message().toStdString();
        }
    }
    EXPECT_THROW(read_csf("not a table"), FormatError);
    // A label count in the millions in a tiny file allocates nothing.
    QByteArray huge = GOLDEN.left(24) + QByteArray::fromHex("204c424cffffff7f00000000");
    EXPECT_THROW(read_csf(huge), FormatError);
    // A broken label before the header's count is reached is no trailing data.
    QByteArray wrong = GOLDEN;
    wrong[24] = 'X';
    EXPECT_THROW(read_csf(wrong), FormatError);
}

TEST(Csf, LabelRefusals)
{
    StringTable table = StringTable::read(GOLDEN, TableFormat::Csf);
    EXPECT_THROW(table.add(QStringLiteral("snd:HELLO"), {}), LookupError);
    EXPECT_THROW(table.rename(0, QStringLiteral("TXT:world")), LookupError);
    EXPECT_THROW(table.duplicate(0, QStringLiteral("Gui:Empty")), LookupError);
    for (const QString &bad : {QStringLiteral("Straße"), QStringLiteral("GUI:Two words"),
                               QStringLiteral(""), QStringLiteral("Tab\there")})
        EXPECT_THROW(table.add(bad, {}), InvalidNameError) << bad.toStdString();
    EXPECT_THROW(table.set_extra(1, QStringLiteral("Ж.wav")), ValueError); // no single byte
    // A row may take its own label in another case.
    table.rename(0, QStringLiteral("gui:empty"));
    EXPECT_EQ(table.label(0), "gui:empty");
    EXPECT_EQ(table.to_bytes().size(), GOLDEN.size());
    EXPECT_EQ(table.find(QStringLiteral("GUI:EMPTY")), 0);
}

} // namespace
