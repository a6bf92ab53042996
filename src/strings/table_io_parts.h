#pragma once
// What the readers and writers of table rows share, inside the strings library:
// the encoding of a text table, text entries' layouts, the TSV and CSV cells and
// the JSON form.

#include "strings/table_io.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace strings {

struct StrEntry;

namespace detail {

// A cell or JSON value for a label that holds no string.
inline const QString NO_STRING = QStringLiteral("none");

bool is_known_encoding(const QString &name);
QByteArray encode(const QString &text, const QString &encoding);
// A header count as the rows write it: "STATED/HELD"; `ok` is false for
// anything else.
QString header_count_text(const HeaderCount &count);
HeaderCount header_count(const QString &text, bool *ok);
// Whether `cell` is a string's number (0, 1, ...), put in `value`.
bool is_index(const QString &cell, int *value);

// Text entries' layouts (table_layout.cpp).
QString entry_layout(const QByteArray &before, const StrEntry &entry, const QString &encoding);
QString usual_layout(const TableRow &row, bool first, const QString &eol);
QByteArray expand_layout(const QString &layout, const TableRow &row, const QString &encoding);

// TSV and CSV (table_cells.cpp).
struct CellRow {
    QStringList cells;
    qsizetype line = 0;
};
QList<QStringList> to_cells(const TableExport &data);
QByteArray write_delimited(const QList<QStringList> &cells, QChar separator);
QList<CellRow> parse_delimited(const QByteArray &bytes, QChar separator);
TableExport from_cells(const QList<CellRow> &rows);

// JSON (table_json.cpp).
QByteArray write_json(const TableExport &data);
TableExport read_json(const QByteArray &bytes);

} // namespace detail

} // namespace strings
