#include "strings/table_io.h"

#include "utils/encodings.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>

namespace strings {

namespace {

const QStringList COLUMNS{QStringLiteral("label"), QStringLiteral("string"), QStringLiteral("text"),
                          QStringLiteral("extra"), QStringLiteral("layout")};
const QString META = QStringLiteral("#table");
const QString WIDE = QStringLiteral("WRTS");
const QString NO_STRING = QStringLiteral("none");

int hex_value(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The value of `digits` hexadecimal digits at `at`; -1 when they are not.
int hex_at(const QString &text, qsizetype at, int digits)
{
    if (at + digits > text.size())
        return -1;
    int value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = hex_value(text[at + i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool is_known_encoding(const QString &name)
{
    return name == QLatin1String("utf_8") || ENCODING_LIST.contains(name);
}

QString encoding_of(const TableExport &data)
{
    return data.encoding.value_or(QStringLiteral("utf_8"));
}

QByteArray encode(const QString &text, const QString &encoding)
{
    return encoding == QLatin1String("utf_8") ? text.toUtf8() : encode_string(text, encoding);
}

// ---- Text entries' layouts ----

// An entry's layout: its bytes (and the comments and blank lines before it)
// with markers where its label, texts and sound names stand.
QString entry_layout(const QByteArray &before, const StrEntry &entry, const QString &encoding)
{
    const QByteArray &bytes = entry.bytes;
    QString out = tsv_escape(str_decode(before, encoding));
    qsizetype pos = 0;
    auto literal = [&](qsizetype end) {
        out += tsv_escape(str_decode(bytes.mid(pos, end - pos), encoding));
    };
    literal(entry.label_begin);
    out += QLatin1String("\\L");
    pos = entry.label_end;
    for (int i = 0; i < entry.strings.size(); ++i) {
        const StrString &s = entry.strings[i];
        literal(s.text_begin);
        const QByteArray raw = entry.raw_text(i);
        const QString decoded = str_decode(raw, encoding);
        // A text written with escapes of its own (a raw tab, a needless
        // doubled backslash) is kept as written while its text is unchanged.
        if (encode(str_escape(str_unescape(decoded)), encoding) == raw)
            out += QLatin1String("\\T");
        else
            out += QLatin1String("\\Q") + tsv_escape(decoded) + QLatin1String("\\q");
        pos = s.text_end;
        if (s.extra_begin >= 0) {
            literal(s.extra_begin);
            out += QLatin1String("\\E");
            pos = s.extra_end;
        }
    }
    literal(bytes.size());
    return out;
}

QString usual_layout(const TableRow &row, bool first, const QString &eol)
{
    const QString end = tsv_escape(eol);
    QString out = first ? QString() : end;
    out += QLatin1String("\\L") + end;
    for (const TableString &s : row.strings) {
        if (!s.key.isEmpty())
            out += tsv_escape(s.key) + QLatin1String(": ");
        out += QLatin1String("\"\\T\"") + end;
        if (s.extra)
            out += QLatin1String("\\E") + end;
    }
    return out + QLatin1String("END") + end;
}

// The bytes of an entry laid out by `layout`.
QByteArray expand_layout(const QString &layout, const TableRow &row, const QString &encoding)
{
    auto refuse = [&](const QString &why) {
        return ValueError(QStringLiteral("The layout of '%1' %2").arg(row.label, why));
    };
    QByteArray out;
    QString literal;
    int texts = 0;
    int extras = 0; // strings whose sound name has a place
    auto flush = [&] {
        out += encode(tsv_unescape(literal), encoding);
        literal.clear();
    };
    auto text_of = [&](int i) -> const TableString & {
        if (i >= row.strings.size())
            throw refuse(QStringLiteral("holds more texts than its %1 strings").arg(row.strings.size()));
        return row.strings[i];
    };
    for (qsizetype i = 0; i < layout.size(); ++i) {
        if (layout[i] != u'\\' || i + 1 >= layout.size()) {
            literal += layout[i];
            continue;
        }
        const QChar marker = layout[i + 1];
        if (marker == u'L') {
            flush();
            out += encode(row.label, encoding);
        } else if (marker == u'T') {
            flush();
            out += encode(str_escape(text_of(texts++).text), encoding);
        } else if (marker == u'Q') {
            flush();
            const qsizetype close = [&] {
                for (qsizetype k = i + 2; k + 1 < layout.size(); ++k) {
                    if (layout[k] == u'\\' && layout[k + 1] == u'q')
                        return k;
                    if (layout[k] == u'\\')
                        ++k;
                }
                return qsizetype(-1);
            }();
            if (close < 0)
                throw refuse(QStringLiteral("has \\Q without \\q"));
            const QString raw = tsv_unescape(layout.mid(i + 2, close - i - 2));
            const QString &text = text_of(texts++).text;
            out += encode(str_unescape(raw) == text ? raw : str_escape(text), encoding);
            i = close;
        } else if (marker == u'E') {
            flush();
            if (texts == 0 || extras >= texts)
                throw refuse(QStringLiteral("has a sound name before its text"));
            extras = texts;
            const TableString &s = row.strings[texts - 1];
            if (s.extra) {
                out += encode(*s.extra, encoding);
            } else {
                // The sound name is gone: its line goes with it.
                for (const char *eol : {"\\r\\n", "\\n"}) {
                    if (QStringView(layout).mid(i + 2).startsWith(QLatin1String(eol))) {
                        i += qsizetype(qstrlen(eol));
                        break;
                    }
                }
            }
        } else {
            literal += layout[i];
            literal += marker;
        }
        ++i;
    }
    flush();
    if (texts != row.strings.size())
        throw refuse(QStringLiteral("holds %1 texts, the rows %2").arg(texts).arg(row.strings.size()));
    for (int i = 0; i < row.strings.size(); ++i) {
        if (row.strings[i].extra && !(i < extras))
            throw refuse(QStringLiteral("has no place for the sound name of its string %1; clear "
                                        "the layout for the usual one")
                             .arg(i + 1));
    }
    return out;
}

// ---- Cells ----

QString quoted(const QString &cell)
{
    QString out = cell;
    out.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QString string_column(const TableRow &row, int i)
{
    const TableString &s = row.strings[i];
    if (!s.key.isEmpty())
        return tsv_escape(s.key);
    return row.strings.size() > 1 ? QString::number(i) : QString();
}

QList<QStringList> to_cells(const TableExport &data)
{
    QList<QStringList> cells;
    QStringList meta{META};
    if (data.format)
        meta << (*data.format == TableFormat::Csf ? QStringLiteral("format=csf") : QStringLiteral("format=str"));
    auto number = [&](const char *name, const std::optional<quint32> &value) {
        if (value)
            meta << QLatin1String(name) + QLatin1Char('=') + QString::number(*value);
    };
    number("version", data.version);
    number("language", data.language);
    number("reserved", data.reserved);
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
            if (data.format == TableFormat::Csf && s.extra && s.extra->isEmpty())
                layout = WIDE;
            cells.append({label, string_column(row, i), tsv_escape(s.text),
                          tsv_escape(s.extra.value_or(QString())), layout});
        }
    }
    return cells;
}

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

struct CellRow {
    QStringList cells;
    qsizetype line = 0;
};

// Fields separated by `separator`, one record a line; a field that begins
// with a quote runs to the next lone quote ("" stands for one) and may hold
// separators and line breaks.
QList<CellRow> parse_delimited(const QByteArray &bytes, QChar separator)
{
    QString text = QString::fromUtf8(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    QList<CellRow> rows;
    CellRow row;
    qsizetype line = 1;
    row.line = 1;
    const qsizetype n = text.size();
    qsizetype i = 0;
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
            if (i < n && text[i] != separator && text[i] != u'\n' && text[i] != u'\r')
                throw ValueError(QStringLiteral("Line %1: text after the closing quote of a field").arg(line));
        } else {
            const qsizetype start = i;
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
        if (!(row.cells.size() == 1 && row.cells[0].isEmpty()))
            rows.append(row);
        ++line;
        row = CellRow{{}, line};
        if (i >= n)
            break;
    }
    return rows;
}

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

bool is_index(const QString &cell, int *value)
{
    bool ok = false;
    *value = cell.toInt(&ok);
    return ok && *value >= 0;
}

TableExport from_cells(const QList<CellRow> &rows)
{
    TableExport data;
    qsizetype at = 0;
    if (at < rows.size() && rows[at].cells.first() == META)
        read_meta(rows[at++], data);
    // Columns by the header row's names, or label, text and extra without one.
    QList<int> columns{0, -1, 1, 2, -1}; // label, string, text, extra, layout
    bool header = false;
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
            if (numbered && index > 0)
                throw ValueError(QStringLiteral("Line %1: string %2 of '%3' follows no string %4")
                                     .arg(row.line)
                                     .arg(index)
                                     .arg(label)
                                     .arg(index - 1));
            data.rows.append(TableRow{label, {}, layout == WIDE ? QString() : layout});
            last = &data.rows.last();
            if (string == NO_STRING)
                continue;
        }
        TableString s;
        if (!numbered)
            s.key = tsv_unescape(string);
        s.text = tsv_unescape(cell(2));
        if (!extra.isEmpty() || layout == WIDE)
            s.extra = tsv_unescape(extra);
        last->strings.append(s);
    }
    return data;
}

// ---- JSON ----

QJsonObject string_object(const TableString &s)
{
    QJsonObject object;
    if (!s.key.isEmpty())
        object.insert(QStringLiteral("key"), s.key);
    object.insert(QStringLiteral("text"), s.text);
    if (s.extra)
        object.insert(QStringLiteral("extra"), *s.extra);
    return object;
}

QByteArray write_json(const TableExport &data)
{
    QJsonArray rows;
    for (const TableRow &row : data.rows) {
        QJsonObject object{{QStringLiteral("label"), row.label}};
        if (row.strings.isEmpty()) {
            object.insert(QStringLiteral("text"), QJsonValue());
        } else if (row.strings.size() == 1 && row.strings[0].key.isEmpty()) {
            const QJsonObject one = string_object(row.strings[0]);
            for (auto it = one.begin(); it != one.end(); ++it)
                object.insert(it.key(), it.value());
        } else {
            QJsonArray strings;
            for (const TableString &s : row.strings)
                strings.append(string_object(s));
            object.insert(QStringLiteral("strings"), strings);
        }
        if (!row.layout.isEmpty())
            object.insert(QStringLiteral("layout"), row.layout);
        rows.append(object);
    }
    QJsonObject root;
    if (data.format)
        root.insert(QStringLiteral("format"), *data.format == TableFormat::Csf ? QStringLiteral("csf")
                                                                               : QStringLiteral("str"));
    if (data.version)
        root.insert(QStringLiteral("version"), qint64(*data.version));
    if (data.language)
        root.insert(QStringLiteral("language"), qint64(*data.language));
    if (data.reserved)
        root.insert(QStringLiteral("reserved"), qint64(*data.reserved));
    if (data.encoding)
        root.insert(QStringLiteral("encoding"), *data.encoding);
    if (data.eol)
        root.insert(QStringLiteral("eol"), *data.eol);
    if (!data.tail.isEmpty())
        root.insert(QStringLiteral("tail"), data.tail);
    root.insert(QStringLiteral("strings"), rows);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::optional<quint32> json_number(const QJsonObject &root, const char *name)
{
    const QJsonValue value = root.value(QLatin1String(name));
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isDouble() || value.toDouble() < 0 || value.toDouble() > 4294967295.0)
        throw ValueError(QStringLiteral("\"%1\" needs a number from 0 to 4294967295").arg(QLatin1String(name)));
    return quint32(value.toInteger());
}

TableExport read_json(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw ValueError(QStringLiteral("Not valid JSON at offset %1: %2")
                             .arg(error.offset)
                             .arg(error.errorString()));
    const QJsonObject root = document.object();
    if (!document.isObject() || !root.value(QStringLiteral("strings")).isArray())
        throw ValueError(QStringLiteral("The JSON holds no \"strings\" array"));
    TableExport data;
    const QString format = root.value(QStringLiteral("format")).toString();
    if (format == QLatin1String("csf"))
        data.format = TableFormat::Csf;
    else if (format == QLatin1String("str"))
        data.format = TableFormat::Str;
    data.version = json_number(root, "version");
    data.language = json_number(root, "language");
    data.reserved = json_number(root, "reserved");
    if (root.value(QStringLiteral("encoding")).isString()) {
        data.encoding = root.value(QStringLiteral("encoding")).toString();
        if (!is_known_encoding(*data.encoding))
            throw ValueError(QStringLiteral("\"encoding\" names no encoding I know: %1").arg(*data.encoding));
    }
    if (root.value(QStringLiteral("eol")).isString())
        data.eol = root.value(QStringLiteral("eol")).toString();
    data.tail = root.value(QStringLiteral("tail")).toString();
    const QJsonArray rows = root.value(QStringLiteral("strings")).toArray();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        auto refuse = [&] {
            return ValueError(QStringLiteral("Entry %1 of \"strings\" needs a \"label\" and a \"text\" "
                                             "(or a \"strings\" list) that are strings")
                                  .arg(i + 1));
        };
        const QJsonObject object = rows[i].toObject();
        const QJsonValue label = object.value(QStringLiteral("label"));
        if (!label.isString())
            throw refuse();
        TableRow row{label.toString(), {}, object.value(QStringLiteral("layout")).toString()};
        auto read_string = [&](const QJsonObject &o) {
            const QJsonValue text = o.value(QStringLiteral("text"));
            const QJsonValue extra = o.value(QStringLiteral("extra"));
            const QJsonValue key = o.value(QStringLiteral("key"));
            if (!text.isString() || !(extra.isString() || extra.isUndefined() || extra.isNull())
                || !(key.isString() || key.isUndefined()))
                throw refuse();
            TableString s{key.toString(), text.toString(), std::nullopt};
            if (extra.isString())
                s.extra = extra.toString();
            row.strings.append(s);
        };
        const QJsonValue list = object.value(QStringLiteral("strings"));
        if (list.isArray()) {
            for (const QJsonValue &value : list.toArray()) {
                if (!value.isObject())
                    throw refuse();
                read_string(value.toObject());
            }
        } else if (object.value(QStringLiteral("text")).isString()) {
            read_string(object);
        } else if (!object.value(QStringLiteral("text")).isNull()
                   && !object.value(QStringLiteral("text")).isUndefined()) {
            throw refuse();
        }
        data.rows.append(row);
    }
    return data;
}

// ---- Building tables ----

StringTable csf_from_rows(const TableExport &data)
{
    CsfFile file;
    file.version = data.version.value_or(3);
    file.language = data.language.value_or(0);
    file.reserved = data.reserved.value_or(0);
    auto bytes_of = [](const QString &text, const QString &what) {
        for (QChar c : text) {
            if (c.unicode() > 0xFF)
                throw ValueError(QStringLiteral("%1 holds \"%2\", which is no single byte").arg(what, QString(c)));
        }
        return text.toLatin1();
    };
    file.trailing = bytes_of(tsv_unescape(data.tail), QStringLiteral("The tail"));
    file.labels.reserve(data.rows.size());
    for (const TableRow &row : data.rows) {
        CsfLabel label;
        label.name = bytes_of(row.label, QStringLiteral("The label '%1'").arg(row.label));
        for (const TableString &s : row.strings) {
            CsfString string{s.text, s.extra.has_value(), {}};
            if (s.extra)
                string.extra = bytes_of(*s.extra, QStringLiteral("The extra value of '%1'").arg(row.label));
            label.strings.append(string);
        }
        file.labels.append(std::move(label));
    }
    return StringTable::from_csf(std::move(file));
}

StringTable str_from_rows(const TableExport &data, QStringList *warnings)
{
    const QString encoding = encoding_of(data);
    const QString eol = data.eol.value_or(QStringLiteral("\n"));
    QByteArray bytes;
    for (qsizetype i = 0; i < data.rows.size(); ++i) {
        const TableRow &row = data.rows[i];
        const QString &label = row.label;
        if (label.isEmpty() || label.trimmed() != label || label.contains(QLatin1Char('\n'))
            || label.startsWith(QLatin1String("//"))
            || label.compare(QLatin1String("END"), Qt::CaseInsensitive) == 0)
            throw ValueError(QStringLiteral("The label '%1' cannot stand on a line of a .str file")
                                 .arg(tsv_escape(label)));
        const QString layout = row.layout.isEmpty() ? usual_layout(row, i == 0, eol) : row.layout;
        bytes += expand_layout(layout, row, encoding);
    }
    bytes += encode(tsv_unescape(data.tail), encoding);
    StringTable table = StringTable::read(bytes, TableFormat::Str, ReadMode::Lenient, warnings);
    // A layout that does not keep to the file's shape would merge or split entries.
    if (table.size() != data.rows.size())
        throw ValueError(QStringLiteral("The rows make %1 entries of a .str file, not %2: a layout "
                                        "breaks an entry")
                             .arg(table.size())
                             .arg(data.rows.size()));
    for (int row = 0; row < table.size(); ++row) {
        if (table.label(row) != data.rows[row].label
            || table.string_count(row) != data.rows[row].strings.size())
            throw ValueError(QStringLiteral("The layout of '%1' breaks its entry").arg(data.rows[row].label));
    }
    return table;
}

} // namespace

QString tsv_escape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
            continue;
        }
        switch (u) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default:
            if (u < 0x20 || (u >= 0x7F && u < 0xA0)) // C0, DEL and C1 controls
                out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
            else if (c.isSurrogate())
                out += QLatin1String("\\u") + QString::number(u, 16).toUpper();
            else
                out += c;
        }
    }
    return out;
}

QString tsv_unescape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const QChar next = text[++i];
        int value;
        switch (next.unicode()) {
        case 'n': out += u'\n'; break;
        case 't': out += u'\t'; break;
        case 'r': out += u'\r'; break;
        case '\\': out += u'\\'; break;
        case 'x':
            if ((value = hex_at(text, i + 1, 2)) >= 0) {
                out += QChar(char16_t(value));
                i += 2;
            } else {
                out += u'\\';
                out += next;
            }
            break;
        case 'u':
            if ((value = hex_at(text, i + 1, 4)) >= 0) {
                out += QChar(char16_t(value));
                i += 4;
            } else {
                out += u'\\';
                out += next;
            }
            break;
        default: out += u'\\'; out += next; // not an escape of ours
        }
    }
    return out;
}

TableExport table_rows(const StringTable &table, QStringList *warnings)
{
    TableExport data;
    data.format = table.format();
    data.rows.reserve(table.size());
    if (table.format() == TableFormat::Csf) {
        const CsfFile &csf = table.csf();
        data.version = csf.version;
        data.language = csf.language;
        data.reserved = csf.reserved;
        data.tail = tsv_escape(QString::fromLatin1(csf.trailing));
        for (const CsfLabel &label : csf.labels) {
            TableRow row{QString::fromLatin1(label.name), {}, {}};
            for (const CsfString &s : label.strings) {
                row.strings.append(TableString{QString(), s.text, std::nullopt});
                if (s.wide)
                    row.strings.last().extra = QString::fromLatin1(s.extra);
            }
            data.rows.append(std::move(row));
        }
    } else {
        const StrFile &str = table.str();
        data.encoding = str.encoding;
        data.eol = QString::fromLatin1(str.eol);
        QByteArray before;
        for (const StrItem &item : str.items) {
            before += item.raw;
            if (!item.is_entry)
                continue;
            const int row = int(data.rows.size());
            TableRow out{item.entry.label(str.encoding), {}, {}};
            for (int i = 0; i < table.string_count(row); ++i) {
                out.strings.append(TableString{table.string_key(row, i), table.text(row, i), std::nullopt});
                if (table.has_extra(row, i))
                    out.strings.last().extra = table.extra(row, i);
            }
            // Rows name their strings by language only where that cannot be
            // misread: distinct languages that are no numbers, and no entry of
            // the same label just before (its rows would seem to go on).
            QSet<QString> keys;
            bool keyed = !out.strings.isEmpty();
            for (const TableString &s : std::as_const(out.strings)) {
                int number;
                keyed = keyed && !s.key.isEmpty() && s.key != NO_STRING && !is_index(tsv_escape(s.key), &number)
                        && !keys.contains(s.key);
                keys.insert(s.key);
            }
            if (!keyed || (!data.rows.isEmpty() && data.rows.last().label == out.label)) {
                for (TableString &s : out.strings)
                    s.key.clear(); // the layout keeps them
            }
            out.layout = entry_layout(before, item.entry, str.encoding);
            if (out.layout == usual_layout(out, row == 0, data.eol.value()))
                out.layout.clear();
            before.clear();
            data.rows.append(std::move(out));
        }
        data.tail = tsv_escape(str_decode(before, str.encoding));
    }
    if (warnings) {
        int lone = 0;
        for (const TableRow &row : std::as_const(data.rows)) {
            for (const TableString &s : row.strings) {
                if (has_lone_surrogate(s.text) && ++lone <= 10)
                    warnings->append(QStringLiteral("The text of '%1' holds a lone UTF-16 surrogate, "
                                                    "written as an escape (\\uD800): %2")
                                         .arg(row.label, tsv_escape(s.text).left(80)));
            }
        }
        if (lone > 10)
            warnings->append(QStringLiteral("%1 more texts hold lone UTF-16 surrogates").arg(lone - 10));
    }
    return data;
}

QByteArray write_rows(const TableExport &rows, RowsFormat format)
{
    switch (format) {
    case RowsFormat::Json: return write_json(rows);
    case RowsFormat::Csv: return write_delimited(to_cells(rows), u',');
    case RowsFormat::Tsv: break;
    }
    return write_delimited(to_cells(rows), u'\t');
}

TableExport read_rows(const QByteArray &bytes, RowsFormat format)
{
    switch (format) {
    case RowsFormat::Json: return read_json(bytes);
    case RowsFormat::Csv: return from_cells(parse_delimited(bytes, u','));
    case RowsFormat::Tsv: break;
    }
    return from_cells(parse_delimited(bytes, u'\t'));
}

void apply_rows(StringTable &table, const QList<TableRow> &rows)
{
    QHash<QString, QList<int>> occurrences;
    for (int row = 0; row < table.size(); ++row)
        occurrences[fold_label(table.label(row))].append(row);
    QHash<QString, int> used;
    for (const TableRow &row : rows) {
        const QString key = fold_label(row.label);
        const QList<int> known = occurrences.value(key);
        const int nth = used[key]++;
        int at = nth < known.size() ? known[nth] : -1;
        if (table.format() == TableFormat::Csf) {
            QList<CsfString> strings;
            for (const TableString &s : row.strings) {
                strings.append(CsfString{s.text, s.extra.has_value(), {}});
                if (s.extra) {
                    for (QChar c : *s.extra) {
                        if (c.unicode() > 0xFF)
                            throw ValueError(QStringLiteral("The extra value of '%1' holds \"%2\", "
                                                            "which is no single byte")
                                                 .arg(row.label, QString(c)));
                    }
                    strings.last().extra = s.extra->toLatin1();
                }
            }
            if (at < 0)
                at = table.add(row.label, QString(), -1, true);
            table.set_csf_strings(at, strings);
            continue;
        }
        if (at < 0)
            at = table.add(row.label, row.strings.value(0).text, -1, true);
        for (int i = 0; i < row.strings.size(); ++i) {
            table.set_text(at, row.strings[i].text, i);
            table.set_extra(at, row.strings[i].extra.value_or(QString()), i);
        }
        // Strings beyond the rows' go.
        while (table.string_count(at) > row.strings.size())
            table.drop_string(at, table.string_count(at) - 1);
    }
}

StringTable table_from_rows(const TableExport &data, TableFormat format, QStringList *warnings)
{
    if (data.format && *data.format != format && !data.tail.isEmpty()) {
        // The bytes after the last label of one format mean nothing in the other.
        TableExport other = data;
        other.tail.clear();
        return table_from_rows(other, format, warnings);
    }
    return format == TableFormat::Csf ? csf_from_rows(data) : str_from_rows(data, warnings);
}

bool same_strings(const StringTable &a, int row_a, const StringTable &b, int row_b)
{
    if (a.string_count(row_a) != b.string_count(row_b))
        return false;
    for (int i = 0; i < a.string_count(row_a); ++i) {
        if (a.text(row_a, i) != b.text(row_b, i) || a.extra(row_a, i) != b.extra(row_b, i)
            || a.has_extra(row_a, i) != b.has_extra(row_b, i)
            || a.string_key(row_a, i) != b.string_key(row_b, i))
            return false;
    }
    return true;
}

TableDiff diff_tables(const StringTable &a, const StringTable &b)
{
    QHash<QString, QList<int>> in_a, in_b;
    for (int row = 0; row < a.size(); ++row)
        in_a[fold_label(a.label(row))].append(row);
    for (int row = 0; row < b.size(); ++row)
        in_b[fold_label(b.label(row))].append(row);
    TableDiff diff;
    QHash<QString, int> seen;
    for (int row = 0; row < a.size(); ++row) {
        const QString key = fold_label(a.label(row));
        const int nth = seen[key]++;
        const QList<int> &others = in_b[key];
        if (nth >= others.size())
            diff.removed.append(row);
        else if (!same_strings(a, row, b, others[nth]))
            diff.changed.append({row, others[nth]});
    }
    seen.clear();
    for (int row = 0; row < b.size(); ++row) {
        const QString key = fold_label(b.label(row));
        if (seen[key]++ >= in_a.value(key).size())
            diff.added.append(row);
    }
    return diff;
}

} // namespace strings
