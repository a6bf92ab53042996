/*
 * Moves string tables to and from rows of label, strings, extra values and layout, and moves rows
 * to and from TSV, CSV or JSON. Export runs through table_rows and then write_rows; import runs
 * through read_rows and then table_from_rows or apply_rows. A text file's rows carry each entry's
 * layout and the file's encoding, line end and tail, so rebuilding from them gives back the same
 * bytes. A binary table's rows carry its header values and any header counts that disagree with
 * its labels. diff_tables and apply_rows match rows by folded label and by occurrence, so repeated
 * labels pair up in order.
 */
#include "strings/table_io.h"

#include "strings/table_io_parts.h"
#include "utils/encodings.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QSet>

namespace strings {

using namespace detail;

namespace detail {

bool is_known_encoding(const QString &name)
{
    return name == QLatin1String("utf_8") || ENCODING_LIST.contains(name);
}

// Writes a header count as "stated/held": a header claiming 10 labels over 9 held gives "10/9".
QString header_count_text(const HeaderCount &count)
{
    return QStringLiteral("%1/%2").arg(count.stated).arg(count.held);
}

// ok is false unless there are exactly two parts and both are unsigned numbers, so "10" and
// "10/9/8" are refused.
HeaderCount header_count(const QString &text, bool *ok)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    bool stated = false, held = false;
    HeaderCount count;
    if (parts.size() == 2) {
        count.stated = parts[0].toUInt(&stated);
        count.held = parts[1].toUInt(&held);
    }
    *ok = stated && held;
    return count;
}

QByteArray encode(const QString &text, const QString &encoding)
{
    return encoding == QLatin1String("utf_8") ? text.toUtf8() : encode_string(text, encoding);
}

// Only a non-negative integer counts as an index, so "-1" and "US" are not indexes.
bool is_index(const QString &cell, int *value)
{
    bool ok = false;
    *value = cell.toInt(&ok);
    return ok && *value >= 0;
}

} // namespace detail

namespace {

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

QString encoding_of(const TableExport &data)
{
    return data.encoding.value_or(QStringLiteral("utf_8"));
}

// ---- Building tables ----

StringTable csf_from_rows(const TableExport &data)
{
    // Version, language and reserved default to 3, 0 and 0 when the rows name none.
    CsfFile file;
    file.version = data.version.value_or(3);
    file.language = data.language.value_or(0);
    file.reserved = data.reserved.value_or(0);
    // Labels, extras and the tail must be single bytes: a character above U+00FF throws
    // ValueError, and every other character maps one to one through Latin-1.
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
            // A string is wide exactly when it has an extra value, even an empty one.
            CsfString string{s.text, s.extra.has_value(), {}};
            if (s.extra)
                string.extra = bytes_of(*s.extra, QStringLiteral("The extra value of '%1'").arg(row.label));
            label.strings.append(string);
        }
        file.labels.append(std::move(label));
    }
    // The header counts what the rows hold, unless it miscounted when the
    // rows were written and they still hold as many.
    file.recount();
    // A header exported as "10/9" says 10 again if 9 labels come back; if one label was added,
    // recount's 10 stands.
    if (data.label_count && data.label_count->held == file.label_count)
        file.label_count = data.label_count->stated;
    if (data.string_count && data.string_count->held == file.string_count)
        file.string_count = data.string_count->stated;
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
        // A label is refused before any bytes are built when it is empty, padded with whitespace,
        // holds a line break, starts with // or is END in any case.
        if (label.isEmpty() || label.trimmed() != label || label.contains(QLatin1Char('\n'))
            || label.startsWith(QLatin1String("//"))
            || label.compare(QLatin1String("END"), Qt::CaseInsensitive) == 0)
            throw ValueError(QStringLiteral("The label '%1' cannot stand on a line of a .str file")
                                 .arg(tsv_escape(label)));
        // A row without a layout gets usual_layout, which differs for the first row; expand_layout
        // then turns the layout into this row's bytes in the file's encoding.
        const QString layout = row.layout.isEmpty() ? usual_layout(row, i == 0, eol) : row.layout;
        bytes += expand_layout(layout, row, encoding);
    }
    bytes += encode(tsv_unescape(data.tail), encoding);
    // The bytes are read back as a file, so the table holds exactly what they say; the warnings
    // from that reading go to the caller.
    StringTable table = StringTable::read(bytes, TableFormat::Str, ReadMode::Lenient, warnings);
    // A layout that does not keep to the file's shape would merge or split entries.
    if (table.size() != data.rows.size())
        throw ValueError(QStringLiteral("The rows make %1 entries of a .str file, not %2: a layout "
                                        "breaks an entry")
                             .arg(table.size())
                             .arg(data.rows.size()));
    // An equal entry count is not enough: each entry must also keep its row's label and string
    // count, or a layout has moved lines from one entry to another.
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
        // A whole surrogate pair is copied first, so only lone halves reach the surrogate case.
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

// A binary table gives its header values and its escaped tail bytes, plus the counts only where
// the header's differ from what the labels hold. Its strings carry an extra value only when wide.
// A text table gives each entry's languages, texts, sound names and layout, and whatever follows
// the last entry as the tail.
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
        quint32 strings = 0;
        for (const CsfLabel &label : csf.labels)
            strings += quint32(label.strings.size());
        if (csf.label_count != quint32(csf.labels.size()))
            data.label_count = HeaderCount{csf.label_count, quint32(csf.labels.size())};
        if (csf.string_count != strings)
            data.string_count = HeaderCount{csf.string_count, strings};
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
            // before gathers the raw bytes of the items since the previous entry, this entry's own
            // bytes included, so entry_layout sees the non-entry items ahead of it.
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
            // For instance, an entry A with US followed by an entry A with DE would read back as
            // one row if both kept their keys.
            if (!keyed || (!data.rows.isEmpty() && data.rows.last().label == out.label)) {
                for (TableString &s : out.strings)
                    s.key.clear(); // the layout keeps them
            }
            out.layout = entry_layout(before, item.entry, str.encoding);
            // A layout that usual_layout would rebuild anyway is left out, so rows of the usual
            // shape carry none.
            if (out.layout == usual_layout(out, row == 0, data.eol.value()))
                out.layout.clear();
            before.clear();
            data.rows.append(std::move(out));
        }
        // What follows the last entry belongs to no row, so it travels as the tail.
        data.tail = tsv_escape(str_decode(before, str.encoding));
    }
    if (warnings) {
        // Only the first ten texts with lone surrogates are named, each cut to 80 escaped
        // characters; the rest are counted in one line.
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

// Any format value other than JSON or CSV takes the tab-separated path.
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

// The nth incoming row with a label, folded, updates the table's nth row with that label; when
// there is none, a row is appended, with repeat letting the label occur again. Table rows the
// input does not reach stay as they are. A throw stops the work partway, with earlier rows already
// applied.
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
            // Extras are checked before add, so a refused value adds no row.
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
        try {
            // A new row starts with the first text, empty when the row has no strings; set_text
            // and set_extra then fill each index in order, and index string_count adds a string.
            if (at < 0)
                at = table.add(row.label, row.strings.value(0).text, -1, true);
            for (int i = 0; i < row.strings.size(); ++i) {
                table.set_text(at, row.strings[i].text, i);
                table.set_extra(at, row.strings[i].extra.value_or(QString()), i);
            }
        } catch (const EncodingError &error) {
            // Among thousands of rows, the one at fault.
            throw EncodingError(QStringLiteral("'%1': %2").arg(row.label, error.message()));
        }
        // Strings beyond the rows' go.
        while (table.string_count(at) > row.strings.size())
            table.drop_string(at, table.string_count(at) - 1);
    }
}

StringTable table_from_rows(const TableExport &data, TableFormat format, QStringList *warnings)
{
    // The copy's tail is empty, so the call recurses only once.
    if (data.format && *data.format != format && !data.tail.isEmpty()) {
        // The bytes after the last label of one format mean nothing in the other.
        TableExport other = data;
        other.tail.clear();
        return table_from_rows(other, format, warnings);
    }
    return format == TableFormat::Csf ? csf_from_rows(data) : str_from_rows(data, warnings);
}

// Labels are not compared: only the strings, index by index, with their extras, whether each has
// one, and their languages.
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

// Pairs the nth row of a folded label in a with the nth row of that label in b. If a holds X twice
// and b holds it once, a's first X pairs with b's and a's second goes to removed. Labels that
// differ only in case pair up, so a rename that only changes case shows as no change.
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
