// Table rows as tab-separated or comma-separated cells: a line of table values,
// a header row naming the columns, and one row a string.

#include "strings/table_io_parts.h"

#include "utils/errors.h"

namespace strings::detail {

namespace {

// The header row's names, in the order from_cells indexes its columns: 0 label, 1 string, 2 text,
// 3 extra, 4 layout.
const QStringList COLUMNS{QStringLiteral("label"), QStringLiteral("string"), QStringLiteral("text"),
                          QStringLiteral("extra"), QStringLiteral("layout")};
// First cell of the row of table values; from_cells looks for it only in the first row.
const QString META = QStringLiteral("#table");
// Layout-cell marker for a binary string whose extra value is present but empty; an empty extra
// cell alone would read back as no extra value.
const QString WIDE = QStringLiteral("WRTS");

// Quotes a cell the way parse_delimited reads it back, doubling each inner quote: a"b becomes
// "a""b".
QString quoted(const QString &cell)
{
    QString out = cell;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// Gives a string's language key when it has one. Otherwise it gives the string's index when the
// label holds several strings, or empty for a lone unkeyed string, which from_cells reads as a row
// of its own.
QString string_column(const TableRow &row, int i)
{
    const TableString &s = row.strings[i];
    if (!s.key.isEmpty())
        return tsv_escape(s.key);
    return row.strings.size() > 1 ? QString::number(i) : QString();
}

// Reads each name=value cell after the marker and skips empty cells; a cell without "=" is a name
// with no value. An unknown name, a format other than csf or str, or an encoding that
// is_known_encoding refuses throws ValueError with the line. So does a number or "stated/held"
// count that does not parse. The tail stays escaped.
void read_meta(const CellRow &row, TableExport &data)
{
    for (qsizetype i = 1; i < row.cells.size(); ++i) {
        const QString &cell = row.cells[i];
        if (cell.isEmpty())
            continue;
        const qsizetype equals = cell.indexOf(QLatin1Char('='));
        const QString name = cell.left(equals);
        const QString value = equals < 0 ? QString() : cell.mid(equals + 1);
        bool ok = true;
        if (name == QLatin1String("format") && (value == QLatin1String("csf") || value == QLatin1String("str")))
            data.format = value == QLatin1String("csf") ? TableFormat::Csf : TableFormat::Str;
        else if (name == QLatin1String("version"))
            data.version = value.toUInt(&ok);
        else if (name == QLatin1String("language"))
            data.language = value.toUInt(&ok);
        else if (name == QLatin1String("reserved"))
            data.reserved = value.toUInt(&ok);
        else if (name == QLatin1String("label_count") || name == QLatin1String("string_count"))
            (name == QLatin1String("label_count") ? data.label_count : data.string_count) = header_count(value, &ok);
        else if (name == QLatin1String("encoding") && is_known_encoding(value))
            data.encoding = value;
        else if (name == QLatin1String("eol"))
            data.eol = tsv_unescape(value);
        else if (name == QLatin1String("tail"))
            data.tail = value;
        else
            ok = false;
        if (!ok)
            throw ValueError(QStringLiteral("Line %1: \"%2\" is no table value I know").arg(row.line).arg(cell));
    }
}

} // namespace

// Every export starts with the #table row and the header row. A label without strings is one line
// with NO_STRING; a label with several strings is one line per string, with the layout only on the
// first.
QList<QStringList> to_cells(const TableExport &data)
{
    QList<QStringList> cells;
    QStringList meta{META};
    if (data.format)
        meta << (*data.format == TableFormat::Csf ? QStringLiteral("format=csf") : QStringLiteral("format=str"));
    // Only set values are written, so an unset value stays unset when read back.
    auto number = [&](const char *name, const std::optional<quint32> &value) {
        if (value)
            meta << QLatin1String(name) + QLatin1Char('=') + QString::number(*value);
    };
    number("version", data.version);
    number("language", data.language);
    number("reserved", data.reserved);
    if (data.label_count)
        meta << QStringLiteral("label_count=") + header_count_text(*data.label_count);
    if (data.string_count)
        meta << QStringLiteral("string_count=") + header_count_text(*data.string_count);
    if (data.encoding)
        meta << QStringLiteral("encoding=") + *data.encoding;
    if (data.eol)
        meta << QStringLiteral("eol=") + tsv_escape(*data.eol);
    if (!data.tail.isEmpty())
        meta << QStringLiteral("tail=") + data.tail;
    cells.append(meta);
    cells.append(COLUMNS);
    for (const TableRow &row : data.rows) {
        const QString label = tsv_escape(row.label);
        if (row.strings.isEmpty()) {
            cells.append({label, NO_STRING, QString(), QString(), row.layout});
            continue;
        }
        for (int i = 0; i < row.strings.size(); ++i) {
            const TableString &s = row.strings[i];
            QString layout = i == 0 ? row.layout : QString();
            // The WRTS marker takes the layout cell of that line, because an empty extra cell
            // cannot show that the value is present.
            if (data.format == TableFormat::Csf && s.extra && s.extra->isEmpty())
                layout = WIDE;
            cells.append({label, string_column(row, i), tsv_escape(s.text),
                          tsv_escape(s.extra.value_or(QString())), layout});
        }
    }
    return cells;
}

// CSV gets a byte order mark, CRLF line ends, and quotes around cells holding a comma or a quote.
// Both forms quote a cell that starts with a quote, which parse_delimited would otherwise open as
// a quoted field. Nothing else is escaped here, so tabs and line breaks must already be escaped,
// as tsv_escape does for labels and texts.
QByteArray write_delimited(const QList<QStringList> &cells, QChar separator)
{
    const bool csv = separator == u',';
    QString out;
    if (csv)
        out += QChar(0xFEFF); // spreadsheets take the file for UTF-8
    for (const QStringList &row : cells) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                out += separator;
            const QString &cell = row[i];
            const bool quote = cell.startsWith(QLatin1Char('"'))
                               || (csv && (cell.contains(u',') || cell.contains(u'"')));
            out += quote ? quoted(cell) : cell;
        }
        out += csv ? QLatin1String("\r\n") : QLatin1String("\n");
    }
    return out.toUtf8();
}

// Fields separated by `separator`, one record a line; a field that begins
// with a quote runs to the next lone quote ("" stands for one) and may hold
// separators and line breaks.
QList<CellRow> parse_delimited(const QByteArray &bytes, QChar separator)
{
    QString text = QString::fromUtf8(bytes);
    // The byte order mark that write_delimited puts on CSV is dropped so it does not join the
    // first cell.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<CellRow> rows;
    CellRow row;
    // line also counts breaks inside quoted fields, so each row's line is the line where its
    // record starts.
    qsizetype line = 1;
    row.line = 1;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // i may reach n, so a separator at the very end still gives a last, empty field: "a" followed
    // by a tab at the end gives the cells "a" and "".
    while (i <= n) {
        QString field;
        if (i < n && text[i] == u'"') {
            const qsizetype opened = line;
            ++i;
            for (;;) {
                if (i >= n)
                    throw ValueError(QStringLiteral("Line %1: a quoted field is not closed").arg(opened));
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (text[i] == u'\n')
                    ++line;
                field += text[i++];
            }
            // Only a separator or a line end may follow a closing quote, so "ab"c is refused.
            if (i < n && text[i] != separator && text[i] != u'\n' && text[i] != u'\r')
                throw ValueError(QStringLiteral("Line %1: text after the closing quote of a field").arg(line));
        } else {
            const qsizetype start = i;
            // A carriage return ends an unquoted field only before a line feed or at the end of
            // the text; anywhere else it stays in the field.
            while (i < n && text[i] != separator && text[i] != u'\n'
                   && !(text[i] == u'\r' && (i + 1 == n || text[i + 1] == u'\n')))
                ++i;
            field = text.mid(start, i - start);
        }
        row.cells.append(field);
        if (i < n && text[i] == separator) {
            ++i;
            continue;
        }
        if (i < n && text[i] == u'\r')
            ++i;
        if (i < n && text[i] == u'\n')
            ++i;
        // A blank line parses as one empty cell and makes no row.
        if (!(row.cells.size() == 1 && row.cells[0].isEmpty()))
            rows.append(row);
        ++line;
        row = CellRow{{}, line};
        // Because the loop stops here, text ending in a line break adds no empty row.
        if (i >= n)
            break;
    }
    return rows;
}

// Reads rows back from cells: an optional #table row, then an optional header that maps columns by
// name, then the lines. Without a header, a line must hold label, text and maybe an extra value,
// and each line becomes a row. With a header, a line with the same label may add a string to the
// row before it.
TableExport from_cells(const QList<CellRow> &rows)
{
    TableExport data;
    qsizetype at = 0;
    if (at < rows.size() && rows[at].cells.first() == META)
        read_meta(rows[at++], data);
    // Columns by the header row's names, or label, text and extra without one.
    QList<int> columns{0, -1, 1, 2, -1}; // label, string, text, extra, layout
    bool header = false;
    // A header is recognised by its first cell being "label" in any case. Names are trimmed and
    // matched without case, empty names are ignored, and a name given twice keeps its last column.
    if (at < rows.size() && rows[at].cells.first().compare(COLUMNS[0], Qt::CaseInsensitive) == 0) {
        header = true;
        columns.fill(-1);
        const CellRow &names = rows[at++];
        for (qsizetype i = 0; i < names.cells.size(); ++i) {
            const int column = int(COLUMNS.indexOf(names.cells[i].trimmed().toLower()));
            if (column < 0 && !names.cells[i].isEmpty())
                throw ValueError(QStringLiteral("Line %1: the column \"%2\" is none of %3")
                                     .arg(names.line)
                                     .arg(names.cells[i], COLUMNS.join(QStringLiteral(", "))));
            if (column >= 0)
                columns[column] = int(i);
        }
        if (columns[0] < 0 || columns[2] < 0)
            throw ValueError(QStringLiteral("Line %1: the header names no \"label\" or no \"text\" column")
                                 .arg(names.line));
    }
    for (; at < rows.size(); ++at) {
        const CellRow &row = rows[at];
        if (!header && (row.cells.size() < 2 || row.cells.size() > 3))
            throw ValueError(QStringLiteral("Line %1 has %2 fields; a row is label, text and "
                                            "optionally an extra value, separated by tabs")
                                 .arg(row.line)
                                 .arg(row.cells.size()));
        auto cell = [&](int column) {
            const int index = columns[column];
            return index >= 0 && index < row.cells.size() ? row.cells[index] : QString();
        };
        const QString label = tsv_unescape(cell(0));
        const QString string = cell(1);
        const QString extra = cell(3);
        const QString layout = cell(4);
        int index = 0;
        const bool numbered = is_index(string, &index);
        TableRow *last = data.rows.isEmpty() ? nullptr : &data.rows.last();
        bool goes_on = false;
        // Going on needs the very same label, case included. A number must be the next index:
        // after strings 0 and 1, 2 goes on and 3 throws, while 0 always starts a new row, which is
        // how a repeated label comes in. A language goes on only if every earlier string has a
        // language and none is this one, so US, DE, US makes two rows.
        if (last && last->label == label && !string.isEmpty() && string != NO_STRING) {
            if (numbered) {
                goes_on = index > 0;
                if (goes_on && index != last->strings.size())
                    throw ValueError(QStringLiteral("Line %1: string %2 of '%3' follows its string %4")
                                         .arg(row.line)
                                         .arg(index)
                                         .arg(label)
                                         .arg(last->strings.size() - 1));
            } else {
                const QString key = tsv_unescape(string);
                goes_on = !last->strings.isEmpty()
                          && std::all_of(last->strings.cbegin(), last->strings.cend(),
                                         [&](const TableString &s) { return !s.key.isEmpty() && s.key != key; });
            }
        }
        if (!goes_on) {
            // A line that starts a row may number its string only 0.
            if (numbered && index > 0)
                throw ValueError(QStringLiteral("Line %1: string %2 of '%3' follows no string %4")
                                     .arg(row.line)
                                     .arg(index)
                                     .arg(label)
                                     .arg(index - 1));
            // WRTS belongs to the string, so the row takes no layout from it.
            data.rows.append(TableRow{label, {}, layout == WIDE ? QString() : layout});
            last = &data.rows.last();
            if (string == NO_STRING)
                continue;
        }
        TableString s;
        if (!numbered)
            s.key = tsv_unescape(string);
        s.text = tsv_unescape(cell(2));
        // An empty extra cell means no extra value unless WRTS marks an empty one as present.
        if (!extra.isEmpty() || layout == WIDE)
            s.extra = tsv_unescape(extra);
        last->strings.append(s);
    }
    return data;
}

} // namespace strings::detail
