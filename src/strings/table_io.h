#pragma once
// A string table as a spreadsheet or a script sees it: tab-separated rows of
// label, text and extra value (with "\n", "\t", "\r" and "\\" escaped), or
// JSON; and the labels added, removed and changed between two tables.

#include "strings/string_table.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace strings {

struct TableRow {
    QString label;
    std::optional<QString> text;  // absent: the label holds no string
    std::optional<QString> extra; // absent: no extra value

    bool operator==(const TableRow &) const = default;
};

// What a table file carries besides its rows (JSON only).
struct TableExport {
    QList<TableRow> rows;
    std::optional<TableFormat> format;
    std::optional<quint32> version;
    std::optional<quint32> language;
};

QString tsv_escape(const QString &text);
QString tsv_unescape(const QString &text);

QByteArray export_tsv(const StringTable &table);
QByteArray export_json(const StringTable &table);
// ValueError naming the line or the JSON fault.
TableExport import_tsv(const QByteArray &bytes);
TableExport import_json(const QByteArray &bytes);

// Applies the rows to `table`: known labels get the row's text and extra
// value, new labels are added at the end. Labels the rows leave out keep
// their bytes.
void apply_rows(StringTable &table, const QList<TableRow> &rows);
// A new table of `format` holding the rows (and the JSON's header values).
StringTable table_from_rows(const TableExport &data, TableFormat format);

struct TableDiff {
    QList<int> removed;                // rows of the first table missing in the second
    QList<int> added;                  // rows of the second table missing in the first
    QList<std::pair<int, int>> changed; // same label, other text or extra value
};
// Labels match without regard to case; the first of a repeated label counts.
TableDiff diff_tables(const StringTable &a, const StringTable &b);

} // namespace strings
