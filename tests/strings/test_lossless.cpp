// Every shape the games' tables have comes back byte for byte through rows
// (TSV, CSV and JSON) without the original: several strings a label, none,
// empty extra values, header values, repeated labels, sound names, language
// lines, control characters and lone surrogates, comments and line endings.

#include "strings/table_io.h"
#include "utils/errors.h"

#include <QtEndian>

#include <gtest/gtest.h>

using namespace strings;

namespace {

// A binary table written record by record, so that it holds what the
// editing functions would not make.
struct CsfWriter {
    QByteArray labels;
    int label_count = 0;
    int string_count = 0;

    static QByteArray u32(quint32 value)
    {
        char raw[4];
        qToLittleEndian(value, raw);
        return QByteArray(raw, 4);
    }
    CsfWriter &label(const QByteArray &name, int strings)
    {
        labels += " LBL" + u32(quint32(strings)) + u32(quint32(name.size())) + name;
        ++label_count;
        return *this;
    }
    CsfWriter &string(const QString &text, std::optional<QByteArray> extra = std::nullopt)
    {
        labels += extra ? "WRTS" : " RTS";
        labels += u32(quint32(text.size()));
        for (QChar c : text) {
            const quint16 unit = quint16(~c.unicode());
            labels += char(unit & 0xFF);
            labels += char(unit >> 8);
        }
        if (extra)
            labels += u32(quint32(extra->size())) + *extra;
        ++string_count;
        return *this;
    }
    QByteArray bytes(quint32 language, quint32 reserved, const QByteArray &tail = {}) const
    {
        return " FSC" + u32(3) + u32(quint32(label_count)) + u32(quint32(string_count)) + u32(reserved)
               + u32(language) + labels + tail;
    }
};

QByteArray csf_fixture()
{
    CsfWriter w;
    w.label("GUI:Multi", 3).string(QStringLiteral("one")).string(QStringLiteral("two"), "a.wav").string(QStringLiteral("three"));
    w.label("GUI:None", 0);
    w.label("GUI:WideEmpty", 1).string(QStringLiteral("wide"), QByteArray());
    w.label("\nGUI:Ok", 1).string(QStringLiteral("a\x1b" "b\tc\r\n"), QByteArray("s\tx\x1b"));
    w.label("GUI:Bytes", 1).string(QStringLiteral("bytes"), QByteArray("\xe9t\xff.wav"));
    w.label("GUI:Lone", 1).string(QStringView(u"lone \xD800 and pair \U0001F600 end \xDC01").toString());
    w.label("gui:multi", 1).string(QStringLiteral("repeat"));
    w.label("GUI:Space name", 1).string(QString());
    return w.bytes(7, 5, "tail\x01");
}

// Comments before, inside and after entries, CR LF endings, a repeated
// label, a sound name, an entry without text, lower-case "End", texts
// written with escapes of their own (a raw tab, a needless "\\"), a text
// without its closing quote and no line ending at the very end.
const QByteArray STR_FIXTURE =
    "// Strings\r\n"
    "\r\n"
    "GUI:Title\r\n"
    "\"Battle \\\"for\\\" Middle-earth\\nPart 2\"\r\n"
    "END\r\n"
    "\r\n"
    "DIALOG:Taunt\r\n"
    "\"*\"\r\n"
    "Ng\r\n"
    "END\r\n"
    "\r\n"
    "  GUI:Button   \r\n"
    "// context: a button\r\n"
    "\t\"raw\ttab\"\t// the path\r\n"
    "End\r\n"
    "gui:title\r\n"
    "\"Support\\\\en-uk.hlp\"\r\n"
    "END\r\n"
    "\r\n"
    "OBJECT:NoText\r\n"
    "END\r\n"
    "OBJECT:Open\r\n"
    "\"no close\r\n"
    "END\r\n"
    "// the end";

// One line for each language in each entry.
const QByteArray LANGUAGES_FIXTURE =
    "Autorun:Error\n"
    "US: \"\"\n"
    "DE: \"Fehler\"\n"
    "KO: \"\xec\x98\xa4\xeb\xa5\x98\"\n"
    "END\n"
    "\n"
    "Autorun:Cancel\n"
    "US: \"Cancel\"\n"
    "DE: \"Abbrechen\"\n"
    "KO: \"\"\n"
    "END\n";

// Language lines the rows cannot name by language alone: a repeat right
// after its label, a language twice, one that is a number, a label with a
// carriage return inside.
const QByteArray MIXED_FIXTURE = "A:b\nUS: \"one\"\nDE: \"two\"\nEND\n"
                                 "A:b\nFR: \"three\"\nEND\n"
                                 "C:d\n\"x\"\nUS: \"y\"\nUS: \"z\"\nEND\n"
                                 "E:\rf\n1: \"num\"\nEND\n";

// A header that states more labels and more strings than the file holds, as
// the games' own files sometimes do.
QByteArray miscounted_fixture()
{
    CsfWriter w;
    w.label("GUI:Ok", 1).string(QStringLiteral("OK"));
    w.label("GUI:None", 0);
    QByteArray bytes = w.bytes(0, 0);
    bytes.replace(8, 8, CsfWriter::u32(3) + CsfWriter::u32(2));
    return bytes;
}

const QByteArray LATIN_FIXTURE = "GUI:Copy\n\"\xa9 2004 EA \x92s\"\nEND\n";

struct Fixture {
    const char *name;
    QByteArray bytes;
    TableFormat format;
};

std::vector<Fixture> fixtures()
{
    return {{"csf", csf_fixture(), TableFormat::Csf},
            {"miscounted", miscounted_fixture(), TableFormat::Csf},
            {"str", STR_FIXTURE, TableFormat::Str},
            {"languages", LANGUAGES_FIXTURE, TableFormat::Str},
            {"mixed", MIXED_FIXTURE, TableFormat::Str},
            {"latin", LATIN_FIXTURE, TableFormat::Str}};
}

TEST(Lossless, RowsGiveBackTheSameBytesInEveryFormat)
{
    for (const Fixture &f : fixtures()) {
        const StringTable table = StringTable::read(f.bytes, f.format);
        ASSERT_EQ(table.to_bytes(), f.bytes) << f.name;
        for (const RowsFormat format : {RowsFormat::Tsv, RowsFormat::Csv, RowsFormat::Json}) {
            const QByteArray rows = write_rows(table_rows(table), format);
            const TableExport back = read_rows(rows, format);
            // The file's own extension may say nothing: the rows carry the format.
            ASSERT_TRUE(back.format.has_value()) << f.name;
            EXPECT_EQ(table_from_rows(back, *back.format).to_bytes(), f.bytes)
                << f.name << " as " << int(format) << ":\n"
                << rows.toStdString();
        }
    }
}

TEST(Lossless, BinaryShapesAreReadAsTheyAre)
{
    const StringTable table = StringTable::read(csf_fixture(), TableFormat::Csf);
    ASSERT_EQ(table.size(), 8);
    EXPECT_EQ(table.string_count(0), 3);
    EXPECT_EQ(table.text(0, 2), "three");
    EXPECT_EQ(table.extra(0, 1), "a.wav");
    EXPECT_FALSE(table.has_text(1));
    EXPECT_TRUE(table.has_extra(2));
    EXPECT_EQ(table.extra(2), "");
    EXPECT_EQ(table.extra(4), QString::fromLatin1("\xe9t\xff.wav"));
    EXPECT_EQ(table.csf().language, 7u);
    // The games take the first of a repeated label.
    EXPECT_EQ(table.taken_row(6), 0);
    EXPECT_EQ(table.taken_row(0), 0);
    EXPECT_EQ(table.taken_row(1), -1);

    // Every string reaches the rows: JSON lists them, TSV numbers them.
    const QByteArray json = export_json(table);
    EXPECT_TRUE(json.contains("\"strings\": [")) << json.toStdString();
    const QByteArray tsv = export_tsv(table);
    EXPECT_TRUE(tsv.contains("GUI:Multi\t2\tthree\t")) << tsv.toStdString();
    EXPECT_TRUE(tsv.contains("GUI:None\tnone\t")) << tsv.toStdString();
    EXPECT_TRUE(tsv.contains("\tlanguage=7\t")) << tsv.toStdString();
}

TEST(Lossless, ControlCharactersAndLoneSurrogatesAreEscaped)
{
    const StringTable table = StringTable::read(csf_fixture(), TableFormat::Csf);
    QStringList warnings;
    const TableExport rows = table_rows(table, &warnings);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QLatin1String("GUI:Lone"))) << warnings[0].toStdString();
    for (const RowsFormat format : {RowsFormat::Tsv, RowsFormat::Csv}) {
        const QByteArray text = write_rows(rows, format);
        // Tabs only between cells, line breaks only between rows: every row
        // has as many cells as the header.
        const QList<QByteArray> lines = text.split('\n');
        for (const QByteArray &line : lines.mid(1)) {
            for (char c : line) {
                EXPECT_TRUE(uchar(c) >= 0x20 || c == '\t' || c == '\r') << int(c) << " in " << line.toStdString();
            }
            if (format == RowsFormat::Tsv && !line.isEmpty()) {
                EXPECT_EQ(line.count('\t'), 4) << line.toStdString();
            }
        }
        EXPECT_TRUE(text.contains("\\nGUI:Ok")) << text.toStdString();
        EXPECT_TRUE(text.contains("a\\x1bb\\tc\\r\\n")) << text.toStdString();
        EXPECT_TRUE(text.contains("lone \\uD800 and pair \xf0\x9f\x98\x80 end \\uDC01")) << text.toStdString();
    }
    EXPECT_EQ(tsv_unescape(tsv_escape(QStringView(u"\x01\x7f\\x41\xDBFF").toString())), QStringView(u"\x01\x7f\\x41\xDBFF").toString());
}

TEST(Lossless, TextFileShapes)
{
    const StringTable str = StringTable::read(STR_FIXTURE, TableFormat::Str);
    ASSERT_EQ(str.size(), 6);
    EXPECT_EQ(str.text(1), "*");
    EXPECT_EQ(str.extra(1), "Ng");
    EXPECT_EQ(str.text(2), "raw\ttab");
    EXPECT_EQ(str.taken_row(3), 0);
    EXPECT_FALSE(str.has_text(4));

    const StringTable languages = StringTable::read(LANGUAGES_FIXTURE, TableFormat::Str);
    ASSERT_EQ(languages.size(), 2);
    ASSERT_EQ(languages.string_count(0), 3);
    EXPECT_EQ(languages.string_key(0, 1), "DE");
    EXPECT_EQ(languages.text(0, 1), "Fehler");
    EXPECT_EQ(languages.text(1, 0), "Cancel");
    const QByteArray tsv = export_tsv(languages);
    EXPECT_TRUE(tsv.contains("Autorun:Cancel\tDE\tAbbrechen\t\t\n")) << tsv.toStdString();

    // A sound name is edited, added and removed as a line of its own.
    StringTable edited = str;
    edited.set_extra(1, QStringLiteral("Ok"));
    edited.set_extra(0, QStringLiteral("Title"));
    edited.set_extra(1, QString());
    QByteArray expected = STR_FIXTURE;
    expected.replace("\"*\"\r\nNg\r\n", "\"*\"\r\n");
    expected.replace("Part 2\"\r\n", "Part 2\"\r\nTitle\r\n");
    EXPECT_EQ(edited.to_bytes(), expected);
    // A changed text with escapes of its own is written the usual way.
    TableExport rows = table_rows(str);
    rows.rows[2].strings[0].text = QStringLiteral("new\ttab");
    EXPECT_TRUE(table_from_rows(rows, TableFormat::Str).to_bytes().contains("\t\"new\\ttab\"\t// the path"));
}

TEST(Lossless, DiffComparesEveryString)
{
    const StringTable a = StringTable::read(csf_fixture(), TableFormat::Csf);
    StringTable b = a;
    EXPECT_TRUE(diff_tables(a, b).changed.isEmpty());
    b.set_text(0, QStringLiteral("drei"), 2);
    b.set_text(6, QStringLiteral("second repeat"));
    const TableDiff diff = diff_tables(a, b);
    EXPECT_EQ(diff.changed, (QList<std::pair<int, int>>{{0, 0}, {6, 6}}));
    EXPECT_TRUE(diff.added.isEmpty());
    EXPECT_TRUE(diff.removed.isEmpty());
}

TEST(Lossless, SpreadsheetFilesAreReadOrRefused)
{
    // A CSV saved by a spreadsheet: byte-order mark, CR LF, quoted fields
    // with commas, doubled quotes and a line break.
    const QByteArray csv = "\xef\xbb\xbflabel,text,extra\r\n"
                           "GUI:A,\"one, two\",\r\n"
                           "GUI:B,\"say \"\"hi\"\"\",x.wav\r\n"
                           "GUI:C,\"two\nlines\",\r\n";
    const TableExport rows = read_rows(csv, RowsFormat::Csv);
    ASSERT_EQ(rows.rows.size(), 3);
    EXPECT_EQ(rows.rows[0].strings[0].text, "one, two");
    EXPECT_EQ(rows.rows[1].strings[0].text, "say \"hi\"");
    EXPECT_EQ(rows.rows[1].strings[0].extra, "x.wav");
    EXPECT_EQ(rows.rows[2].strings[0].text, "two\nlines");

    // The same as TSV: the header row is no data, quoted fields lose their quotes.
    const QByteArray tsv = "label\ttext\n\"GUI:A\"\t\"say \"\"hi\"\"\"\n";
    const TableExport from_tsv = read_rows(tsv, RowsFormat::Tsv);
    ASSERT_EQ(from_tsv.rows.size(), 1);
    EXPECT_EQ(from_tsv.rows[0].label, "GUI:A");
    EXPECT_EQ(from_tsv.rows[0].strings[0].text, "say \"hi\"");

    const struct {
        QByteArray bytes;
        const char *message;
    } refused[] = {
        {"label\ttext\nA\tok\nB\t\"open\" then\n", "Line 3: text after the closing quote"},
        {"label\ttext\nA\t\"never closed\n", "Line 2: a quoted field is not closed"},
        {"label\ttext\tnotes\n", "Line 1: the column \"notes\""},
        {"A\tb\tc\td\n", "Line 1 has 4 fields"},
        {"label\tstring\ttext\nA\t1\tx\n", "Line 2: string 1 of 'A' follows no string 0"},
    };
    for (const auto &c : refused) {
        try {
            read_rows(c.bytes, RowsFormat::Tsv);
            ADD_FAILURE() << c.message;
        } catch (const ValueError &error) {
            EXPECT_TRUE(error.message().contains(QLatin1String(c.message))) << error.message().toStdString();
        }
    }
    // A text that begins with a quote is quoted on the way out, so it comes back.
    StringTable table(TableFormat::Csf);
    table.add(QStringLiteral("GUI:Q"), QStringLiteral("\"Quoted\" he said, twice"));
    for (const RowsFormat format : {RowsFormat::Tsv, RowsFormat::Csv})
        EXPECT_EQ(read_rows(write_rows(table_rows(table), format), format).rows[0].strings[0].text,
                  table.text(0));
}

// Rows of one format make a table of the other: strings, extra values and
// sound names carry over, the binary tail does not.
TEST(Lossless, RowsChangeFormat)
{
    const StringTable csf = StringTable::read(csf_fixture(), TableFormat::Csf);
    TableExport rows = table_rows(csf);
    EXPECT_THROW(table_from_rows(rows, TableFormat::Str), ValueError); // "\nGUI:Ok" spans two lines
    rows.rows.removeAt(3);
    const StringTable str = table_from_rows(rows, TableFormat::Str);
    ASSERT_EQ(str.size(), csf.size() - 1);
    EXPECT_EQ(str.text(0, 2), "three");
    EXPECT_EQ(str.extra(0, 1), "a.wav");
    EXPECT_FALSE(str.to_bytes().contains("tail"));
    const StringTable back = table_from_rows(table_rows(StringTable::read(STR_FIXTURE, TableFormat::Str)),
                                             TableFormat::Csf);
    EXPECT_EQ(back.extra(1), "Ng");
    EXPECT_EQ(back.csf().language, 0u);

    // A header that miscounted keeps its counts only while the rows hold
    // what they held; rows added or taken away are counted.
    TableExport miscounted = table_rows(StringTable::read(miscounted_fixture(), TableFormat::Csf));
    miscounted.rows.append(miscounted.rows[0]);
    const CsfFile grown = table_from_rows(miscounted, TableFormat::Csf).csf();
    EXPECT_EQ(grown.label_count, 3u);
    EXPECT_EQ(grown.string_count, 2u);
}

TEST(Lossless, BrokenLayoutsAreRefused)
{
    TableExport rows = table_rows(StringTable::read(STR_FIXTURE, TableFormat::Str));
    rows.rows[0].layout = QStringLiteral("\\L\\n\"\\T\"\\n"); // no END: merges entries
    EXPECT_THROW(table_from_rows(rows, TableFormat::Str), ValueError);
    rows.rows[0].layout = QStringLiteral("\\L\\nEND\\n"); // no place for its text
    EXPECT_THROW(table_from_rows(rows, TableFormat::Str), ValueError);
    rows.rows[0].layout.clear(); // the usual layout
    EXPECT_TRUE(table_from_rows(rows, TableFormat::Str).to_bytes().startsWith(
        "GUI:Title\r\n\"Battle \\\"for\\\" Middle-earth\\nPart 2\"\r\nEND\r\n"));
}

} // namespace
