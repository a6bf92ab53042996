#pragma once
// A string table as a spreadsheet or a script sees it: rows of label, string,
// text, extra value and layout as tab-separated text, CSV or JSON; and the
// labels added, removed and changed between two tables.
//
// Everything a table file holds is carried, so that rows exported and
// imported again give back the same bytes: every string of a label, a label
// with none, a binary table's header values, a text file's comments, line
// endings and encoding. Control characters and lone UTF-16 surrogates in
// cells are written as escapes ("\n", "\x1b", "\uD800").

#include "strings/string_table.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace strings {

struct TableString {
    QString key;                  // a text line's language ("US"); empty otherwise
    QString text;
    std::optional<QString> extra; // absent: no extra value (" RTS") or no sound name

    bool operator==(const TableString &) const = default;
};

// One label and its strings.
struct TableRow {
    QString label;
    QList<TableString> strings;   // none: the label holds no string
    // How a text entry lays out its lines, escaped, with "\L", "\T" and "\E"
    // standing for its label, texts and sound names ("\Q...\q": a text as
    // written); empty for the usual layout. Binary tables: "WRTS" for a first
    // string with an empty extra value.
    QString layout;

    bool operator==(const TableRow &) const = default;
};

// What a table file carries besides its rows.
// A binary header's count that disagrees with what the file holds: kept as
// the header states it while the rows still hold `held`.
struct HeaderCount {
    quint32 stated = 0;
    quint32 held = 0;
    bool operator==(const HeaderCount &) const = default;
};

struct TableExport {
    QList<TableRow> rows;
    std::optional<TableFormat> format;
    std::optional<quint32> version;
    std::optional<quint32> language;
    std::optional<quint32> reserved;
    std::optional<HeaderCount> label_count;  // binary files whose header miscounts
    std::optional<HeaderCount> string_count;
    std::optional<QString> encoding; // text files
    std::optional<QString> eol;      // text files: their line ending
    QString tail;                    // bytes after the last label or entry, escaped
};

enum class RowsFormat { Tsv, Csv, Json };

// The cells' escapes: backslash, line breaks, tabs, other control characters
// and lone surrogates. tsv_unescape(tsv_escape(t)) == t.
QString tsv_escape(const QString &text);
QString tsv_unescape(const QString &text);

// The rows of a table; `warnings` gets what the rows hold escaped that a
// reader may not expect (lone surrogates).
TableExport table_rows(const StringTable &table, QStringList *warnings = nullptr);
QByteArray write_rows(const TableExport &rows, RowsFormat format);
// ValueError naming the line (or the JSON entry) at fault.
TableExport read_rows(const QByteArray &bytes, RowsFormat format);

inline QByteArray export_tsv(const StringTable &table) { return write_rows(table_rows(table), RowsFormat::Tsv); }
inline QByteArray export_json(const StringTable &table) { return write_rows(table_rows(table), RowsFormat::Json); }
inline TableExport import_tsv(const QByteArray &bytes) { return read_rows(bytes, RowsFormat::Tsv); }
inline TableExport import_json(const QByteArray &bytes) { return read_rows(bytes, RowsFormat::Json); }

// Applies the rows to `table`: known labels get the row's strings, new labels
// are added at the end. Labels the rows leave out keep their bytes. A label
// the table holds more than once is matched occurrence by occurrence.
void apply_rows(StringTable &table, const QList<TableRow> &rows);
// A new table of `format` holding the rows and the header values they carry.
StringTable table_from_rows(const TableExport &data, TableFormat format,
                            QStringList *warnings = nullptr);

struct TableDiff {
    QList<int> removed;                // rows of the first table missing in the second
    QList<int> added;                  // rows of the second table missing in the first
    QList<std::pair<int, int>> changed; // same label, other strings
};
// Labels match without regard to case; a repeated label matches occurrence by
// occurrence.
TableDiff diff_tables(const StringTable &a, const StringTable &b);
// Whether two rows' strings are the same.
bool same_strings(const StringTable &a, int row_a, const StringTable &b, int row_b);

} // namespace strings
