// The text string table: round trips that keep comments, order and line
// endings, escapes, edits that touch one line, and refusals.

#include "strings/str_file.h"
#include "strings/string_table.h"
#include "strings/table_io.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace strings;

namespace {

// Comments inside and between entries, an indented text with a tab after it,
// escapes, lower-case "End", a label with trailing spaces, CR LF endings on
// one entry and no line ending at the very end.
const QByteArray SAMPLE =
    "// String file\n"
    "\n"
    "GUI:Title\n"
    "\"Battle \\\"for\\\" Middle-earth\\nPart 2\"\n"
    "END\n"
    "\n"
    "// context: button\r\n"
    "GUI:Button  \r\n"
    "// was \"OK\"\r\n"
    "\t\"C:\\\\games\\tgo\"\t\t// the path\r\n"
    "End\r\n"
    "\n"
    "OBJECT:Said\n"
    "\"He said \\\"go\\\"\" // was \"stay\"\n"
    "END\n"
    "\n"
    "OBJECT:NoText\n"
    "END";

TEST(Str, RoundTripKeepsEveryByteAndReadsEscapes)
{
    QStringList warnings;
    // Strict mode with a warnings list: the sample reads with no warnings at all, so nothing in it
    // counts as doubtful.
    const StringTable table = StringTable::read(SAMPLE, TableFormat::Str, ReadMode::Strict, &warnings);
    EXPECT_TRUE(warnings.isEmpty());
    // Byte for byte: the mixed LF and CR LF endings, the label's trailing spaces, the tabs and
    // comment after a text and the missing final line ending all survive the round trip.
    EXPECT_EQ(table.to_bytes(), SAMPLE);
    ASSERT_EQ(table.size(), 4);
    EXPECT_EQ(table.label(0), "GUI:Title");
    EXPECT_EQ(table.text(0), "Battle \"for\" Middle-earth\nPart 2");
    EXPECT_EQ(table.label(1), "GUI:Button");
    // Worked: the file holds "C:\\games\tgo", where "\\" becomes one backslash and "\t" a tab.
    EXPECT_EQ(table.text(1), "C:\\games\tgo");
    EXPECT_EQ(table.text(2), "He said \"go\""); // the comment after it is no text
    EXPECT_FALSE(table.has_text(3));
    // An input of plain ASCII is reported as utf_8.
    EXPECT_EQ(table.encoding(), "utf_8");
}

TEST(Str, EscapesRoundTrip)
{
    // Each text must survive escaping and unescaping, including a trailing backslash and a literal
    // backslash followed by n.
    for (const QString &text :
         {QStringLiteral("a\nb"), QStringLiteral("tab\there"), QStringLiteral("\"quoted\""),
          QStringLiteral("back\\slash"), QStringLiteral("ends in \\"), QStringLiteral("\\n literal"),
          QStringLiteral("%s and \\x")}) {
        EXPECT_EQ(str_unescape(str_escape(text)), text) << text.toStdString();
    }
    // The backslash before 'd' stays single because "\d" is no escape; the one before 'n' is
    // doubled so it is not read back as a line break.
    EXPECT_EQ(str_escape(QStringLiteral("C:\\data\\n")), "C:\\data\\\\n");
}

TEST(Str, EditsRewriteOnlyTheirLine)
{
    StringTable table = StringTable::read(SAMPLE, TableFormat::Str);
    // The line break goes into the existing line as "\n"; the indenting tab, the tabs and comment
    // after the quote and the CR LF stay as they were.
    table.set_text(1, QStringLiteral("Line\nTwo"));
    QByteArray expected = SAMPLE;
    expected.replace("\t\"C:\\\\games\\tgo\"\t\t// the path\r\n", "\t\"Line\\nTwo\"\t\t// the path\r\n");
    EXPECT_EQ(table.to_bytes(), expected);

    table.rename(1, QStringLiteral("GUI:Renamed"));
    // A rename keeps the label line's two trailing spaces and its CR LF.
    expected.replace("GUI:Button  \r\n", "GUI:Renamed  \r\n");
    EXPECT_EQ(table.to_bytes(), expected);

    table.set_text(2, QStringLiteral("Stay"));
    // The comment after the quoted text stays in place, and so does its own quoted "stay".
    expected.replace("\"He said \\\"go\\\"\" // was", "\"Stay\" // was");
    EXPECT_EQ(table.to_bytes(), expected);

    // An entry without a text gains a line after its label.
    table.set_text(3, QStringLiteral("new"));
    // The new line takes the LF ending used by that entry.
    expected.replace("OBJECT:NoText\n", "OBJECT:NoText\n\"new\"\n");
    EXPECT_EQ(table.to_bytes(), expected);
}

TEST(Str, AddDuplicateAndRemove)
{
    StringTable table = StringTable::read(SAMPLE, TableFormat::Str);
    // Adding appends, so the new row's index is 4, one past the last row of the sample.
    const int at = table.add(QStringLiteral("GUI:New"), QStringLiteral("Hello"));
    EXPECT_EQ(at, 4);
    // Because the sample ends without a line ending, "END" first gains "\n", then a blank line
    // separates the new entry.
    EXPECT_TRUE(table.to_bytes().endsWith("OBJECT:NoText\nEND\n\nGUI:New\n\"Hello\"\nEND\n"));
    const int copy = table.duplicate(0, QStringLiteral("GUI:Title2"));
    // A duplicate goes right after its source, so it returns 1 and the row added before moves to
    // 5.
    EXPECT_EQ(copy, 1);
    EXPECT_EQ(table.label(1), "GUI:Title2");
    EXPECT_EQ(table.text(1), table.text(0));

    const StringTable again = StringTable::read(table.to_bytes(), TableFormat::Str, ReadMode::Strict);
    ASSERT_EQ(again.size(), 6);
    EXPECT_EQ(again.label(5), "GUI:New");

    table.remove(1);
    // After row 1 is removed, GUI:New has moved from 5 to 4.
    table.remove(4);
    // Only the missing final line ending stays added.
    EXPECT_EQ(table.to_bytes(), SAMPLE + "\n");
}

TEST(Str, RemovingARowKeepsTheCommentsAroundIt)
{
    const QByteArray file = "// head\n\nA\n\"a\"\nEND\n\n// about B\nB\n\"b\"\nEND\n\nC\n\"c\"\nEND\n// tail\n";
    const QByteArray rest_b = "B\n\"b\"\nEND\n", rest_c = "C\n\"c\"\nEND\n";
    const struct {
        int row;
        QByteArray expected;
    } cases[] = {
        {0, "// head\n\n// about B\n" + rest_b + "\n" + rest_c + "// tail\n"},
        {1, "// head\n\nA\n\"a\"\nEND\n\n// about B\n\n" + rest_c + "// tail\n"},
        {2, "// head\n\nA\n\"a\"\nEND\n\n// about B\n" + rest_b + "// tail\n"},
    };
    for (const auto &c : cases) {
        StringTable table = StringTable::read(file, TableFormat::Str);
        // In every case the comment above B and the closing "// tail" stay; only the expected
        // blank lines differ by position.
        table.remove(c.row);
        EXPECT_EQ(table.to_bytes(), c.expected) << c.row;
        EXPECT_EQ(table.size(), 2);
    }

    // A row added after the closing comment, then removed, leaves the file as it was.
    StringTable table = StringTable::read(file, TableFormat::Str);
    // The file already ends in "\n", so the added entry is preceded by one blank line.
    EXPECT_EQ(table.add(QStringLiteral("D"), QStringLiteral("d")), 3);
    EXPECT_EQ(table.to_bytes(), file + "\nD\n\"d\"\nEND\n");
    // Inserting E at 3 puts it before D, which moves to 4.
    EXPECT_EQ(table.add(QStringLiteral("E"), QStringLiteral("e"), 3), 3);
    EXPECT_EQ(table.label(4), "D");
    table.remove(4);
    table.remove(3);
    EXPECT_EQ(table.to_bytes(), file);
    // find ignores case: "c" finds label "C" at 2, while "d" is gone.
    EXPECT_EQ(table.find(QStringLiteral("d")), -1);
    EXPECT_EQ(table.find(QStringLiteral("c")), 2);
}

TEST(Str, RemovingManyRowsAtOnceIsRemovingEach)
{
    // The same comparison runs on a binary table whose last label "b:B" repeats "B:b" apart from
    // case.
    StringTable csf(TableFormat::Csf);
    for (const char *label : {"A:a", "B:b", "C:c", "D:d", "b:B"})
        csf.add(QLatin1String(label), QStringLiteral("x"), -1, true);
    const QByteArray file = "// head\n\nA\n\"a\"\nEND\n\n// about B\nB\n\"b\"\nEND\n\nC\n\"c\"\nEND\r\n\r\n"
                            "D\n\"d\"\nEND\n// tail\n";
    const QList<QList<int>> sets = {{0, 1}, {1, 2}, {0, 2}, {2, 1, 3}, {3, 0}, {0, 1, 2, 3}, {1, 1, 3}};
    for (const StringTable &original : {StringTable::read(file, TableFormat::Str), csf}) {
        for (const QList<int> &rows : sets) {
            StringTable each = original, at_once = original;
            QList<int> descending = rows;
            // Removing in descending order keeps the indexes still to be removed from shifting.
            std::sort(descending.begin(), descending.end(), std::greater<int>());
            // Duplicates such as the repeated 1 in {1, 1, 3} are dropped, since remove_rows takes
            // each row once.
            descending.erase(std::unique(descending.begin(), descending.end()), descending.end());
            for (int row : descending)
                each.remove(row);
            at_once.remove_rows(rows);
            EXPECT_EQ(at_once.to_bytes(), each.to_bytes()) << rows.size();
            ASSERT_EQ(at_once.size(), each.size());
            // Lookups of every remaining label must agree between the two tables.
            for (int row = 0; row < each.size(); ++row)
                EXPECT_EQ(at_once.find(each.label(row)), each.find(each.label(row)));
            if (each.size() > 0) {
                // Comparing taken_row on the last row checks which of the repeated labels the
                // games would take after removal.
                EXPECT_EQ(at_once.taken_row(at_once.size() - 1), each.taken_row(each.size() - 1));
            }
        }
    }
}

TEST(Str, LatinFilesKeepTheirEncoding)
{
    const QByteArray latin = "GUI:Copy\n\"\xa9 2004 EA \x92s\"\nEND\n";
    // Bytes 0xA9 and 0x92 are no valid UTF-8, so the file is read as cp1252: 0xA9 is © and 0x92 is
    // ’.
    StringTable table = StringTable::read(latin, TableFormat::Str);
    EXPECT_EQ(table.encoding(), "cp1252");
    EXPECT_EQ(table.text(0), QStringLiteral("© 2004 EA ’s"));
    EXPECT_EQ(table.to_bytes(), latin);
    table.set_text(0, QStringLiteral("© 2005"));
    // The edit is written back in cp1252, so © is still the single byte 0xA9.
    EXPECT_EQ(table.to_bytes(), "GUI:Copy\n\"\xa9 2005\"\nEND\n");
    // Cyrillic has no cp1252 bytes, so the edit is refused.
    EXPECT_THROW(table.set_text(0, QStringLiteral("Привет")), EncodingError);
}

TEST(Str, ACodePageChosenForTheFile)
{
    // Czech in cp1250 and Russian in cp1251: the bytes alone would read as cp1252.
    struct Case {
        const char *encoding;
        QByteArray bytes;
        QString text, edit;
        QByteArray edited;
    };
    // Worked: in cp1250 ř is 0xF8, ů 0xF9 and č 0xE8; in cp1251 П, р, и are 0xCF, 0xF0, 0xE8, so
    // "Мир" becomes 0xCC 0xE8 0xF0.
    const Case cases[] = {
        {"cp1250", "T:a\r\n\"Vte\xf8in\"\r\nEND\r\n", QStringLiteral("Vteřin"), QStringLiteral("Dnů č"),
         "T:a\r\n\"Dn\xf9 \xe8\"\r\nEND\r\n"},
        {"cp1251", "T:a\n\"\xcf\xf0\xe8\"\nEND\n", QStringLiteral("При"), QStringLiteral("Мир"),
         "T:a\n\"\xcc\xe8\xf0\"\nEND\n"},
    };
    for (const Case &c : cases) {
        // The code page is passed as the last argument of read, overriding what the bytes alone
        // would suggest.
        StringTable table = StringTable::read(c.bytes, TableFormat::Str, ReadMode::Lenient, nullptr,
                                              QLatin1String(c.encoding));
        EXPECT_EQ(table.encoding(), c.encoding);
        EXPECT_EQ(table.text(0), c.text) << c.encoding;
        EXPECT_EQ(table.to_bytes(), c.bytes) << c.encoding;
        table.set_text(0, c.edit);
        EXPECT_EQ(table.to_bytes(), c.edited) << c.encoding;
        // The rows keep the code page, so a new file is written in it.
        const TableExport rows = read_rows(write_rows(table_rows(table), RowsFormat::Tsv), RowsFormat::Tsv);
        EXPECT_EQ(table_from_rows(rows, TableFormat::Str).to_bytes(), c.edited) << c.encoding;
    }
    // A byte the code page lacks, and code pages whose bytes are not ASCII's.
    EXPECT_THROW(StringTable::read("T:a\n\"\x98\"\nEND\n", TableFormat::Str, ReadMode::Lenient, nullptr,
                                   QStringLiteral("cp1251")),
                 EncodingError);
    // 0xFF never occurs in UTF-8, so a file forced to utf_8 is refused.
    EXPECT_THROW(read_str("T:a\n\"\xff\"\nEND\n", ReadMode::Lenient, nullptr, QStringLiteral("utf_8")), EncodingError);
    for (const char *unusable : {"utf_16", "cp037", "shift_jis", "no_such"})
        EXPECT_FALSE(str_encoding_usable(QLatin1String(unusable))) << unusable;
    // An unusable code page is a ValueError, unlike the EncodingError raised for a byte that fails
    // to decode.
    EXPECT_THROW(read_str("T:a\nEND\n", ReadMode::Lenient, nullptr, QStringLiteral("utf_16")), ValueError);
}

TEST(Str, RefusalsAndBrokenFiles)
{
    StringTable table = StringTable::read(SAMPLE, TableFormat::Str);
    // Labels are compared without case, so "gui:title" collides with "GUI:Title".
    EXPECT_THROW(table.add(QStringLiteral("gui:title"), {}), LookupError);
    EXPECT_THROW(table.add(QStringLiteral("GUI:Tïtle"), {}), InvalidNameError);
    // "end" is refused as a label, since END in any case closes an entry.
    EXPECT_THROW(table.add(QStringLiteral("end"), {}), InvalidNameError);
    EXPECT_THROW(table.set_extra(0, QStringLiteral("x\n.wav")), ValueError); // one line
    // None of the refused edits changed a byte.
    EXPECT_EQ(table.to_bytes(), SAMPLE);

    try {
        read_str("A\n\"a\"\nEND\n\nGUI:Open\n\"never ends\"\n");
        ADD_FAILURE() << "read";
    } catch (const FormatError &error) {
        EXPECT_TRUE(error.message().contains(QLatin1String("'GUI:Open' begun on line 5 (offset 11)")))
            << error.message().toStdString();
    }
    // Repeated labels are read (the games take the first) but warned about.
    const QByteArray twice = "A:b\n\"1\"\nEND\na:B\n\"2\"\nEND\n";
    QStringList warnings;
    // Lenient mode reads both rows and records one warning for the repeat, while strict mode
    // refuses the file.
    EXPECT_EQ(StringTable::read(twice, TableFormat::Str, ReadMode::Lenient, &warnings).size(), 2);
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_THROW(StringTable::read(twice, TableFormat::Str, ReadMode::Strict), FormatError);
}

} // namespace
