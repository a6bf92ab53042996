#include "strings/table_io.h"

#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace strings {

QString tsv_escape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString tsv_unescape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const QChar next = text[++i];
            switch (next.unicode()) {
            case 'n': out += u'\n'; break;
            case 't': out += u'\t'; break;
            case 'r': out += u'\r'; break;
            case '\\': out += u'\\'; break;
            default: out += u'\\'; out += next; // not an escape of ours
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

QByteArray export_tsv(const StringTable &table)
{
    QString out;
    for (int row = 0; row < table.size(); ++row) {
        out += table.label(row);
        out += u'\t';
        out += tsv_escape(table.text(row));
        out += u'\t';
        out += tsv_escape(table.extra(row));
        out += u'\n';
    }
    return out.toUtf8();
}

QByteArray export_json(const StringTable &table)
{
    QJsonArray rows;
    for (int row = 0; row < table.size(); ++row) {
        QJsonObject object{{QStringLiteral("label"), table.label(row)}};
        object.insert(QStringLiteral("text"),
                      table.has_text(row) ? QJsonValue(table.text(row)) : QJsonValue());
        if (table.has_extra(row))
            object.insert(QStringLiteral("extra"), table.extra(row));
        rows.append(object);
    }
    QJsonObject root;
    if (table.format() == TableFormat::Csf) {
        root.insert(QStringLiteral("format"), QStringLiteral("csf"));
        root.insert(QStringLiteral("version"), qint64(table.csf().version));
        root.insert(QStringLiteral("language"), qint64(table.csf().language));
    } else {
        root.insert(QStringLiteral("format"), QStringLiteral("str"));
    }
    root.insert(QStringLiteral("strings"), rows);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

TableExport import_tsv(const QByteArray &bytes)
{
    TableExport data;
    const QString text = QString::fromUtf8(bytes);
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1); // a spreadsheet's line ending; a text's own \r is escaped
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 2 || fields.size() > 3)
            throw ValueError(QStringLiteral("Line %1 has %2 fields; a row is label, text and "
                                            "optionally an extra value, separated by tabs")
                                 .arg(i + 1)
                                 .arg(fields.size()));
        TableRow row{fields[0], tsv_unescape(fields[1]), std::nullopt};
        if (fields.size() == 3 && !fields[2].isEmpty())
            row.extra = tsv_unescape(fields[2]);
        data.rows.append(row);
    }
    return data;
}

TableExport import_json(const QByteArray &bytes)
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
    if (root.contains(QStringLiteral("version")))
        data.version = quint32(root.value(QStringLiteral("version")).toInteger());
    if (root.contains(QStringLiteral("language")))
        data.language = quint32(root.value(QStringLiteral("language")).toInteger());
    const QJsonArray rows = root.value(QStringLiteral("strings")).toArray();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonObject object = rows[i].toObject();
        const QJsonValue label = object.value(QStringLiteral("label"));
        const QJsonValue text = object.value(QStringLiteral("text"));
        const QJsonValue extra = object.value(QStringLiteral("extra"));
        if (!label.isString() || !(text.isString() || text.isNull() || text.isUndefined())
            || !(extra.isString() || extra.isUndefined() || extra.isNull()))
            throw ValueError(QStringLiteral("Entry %1 of \"strings\" needs a \"label\" and a "
                                            "\"text\" that are strings")
                                 .arg(i + 1));
        TableRow row{label.toString(), std::nullopt, std::nullopt};
        if (text.isString())
            row.text = text.toString();
        if (extra.isString())
            row.extra = extra.toString();
        data.rows.append(row);
    }
    return data;
}

void apply_rows(StringTable &table, const QList<TableRow> &rows)
{
    // A label the table holds more than once (the games' files have such
    // repeats) is matched occurrence by occurrence, in order.
    QHash<QString, QList<int>> occurrences;
    for (int row = 0; row < table.size(); ++row)
        occurrences[fold_label(table.label(row))].append(row);
    QHash<QString, int> used;
    for (const TableRow &row : rows) {
        const QString key = fold_label(row.label);
        const QList<int> &known = occurrences[key];
        const int nth = used[key]++;
        int at = nth < known.size() ? known[nth] : -1;
        if (at < 0) {
            at = table.add(row.label, row.text.value_or(QString())); // at the end
        } else if (row.text) {
            table.set_text(at, *row.text);
        }
        if (table.format() == TableFormat::Csf)
            table.set_extra(at, row.extra.value_or(QString()));
        else if (row.extra && !row.extra->isEmpty())
            table.set_extra(at, *row.extra); // refused: text files hold none
    }
}

StringTable table_from_rows(const TableExport &data, TableFormat format)
{
    StringTable table(format);
    for (const TableRow &row : data.rows) {
        const int at = table.add(row.label, row.text.value_or(QString()));
        if (!row.text)
            table.drop_text(at); // a label without a string
        if (row.extra && (format == TableFormat::Csf || !row.extra->isEmpty()))
            table.set_extra(at, *row.extra);
    }
    if (format == TableFormat::Csf)
        table.set_csf_header(data.version.value_or(3), data.language.value_or(0));
    return table;
}

TableDiff diff_tables(const StringTable &a, const StringTable &b)
{
    QHash<QString, int> in_a, in_b;
    for (int row = a.size() - 1; row >= 0; --row)
        in_a.insert(fold_label(a.label(row)), row);
    for (int row = b.size() - 1; row >= 0; --row)
        in_b.insert(fold_label(b.label(row)), row);
    TableDiff diff;
    for (int row = 0; row < a.size(); ++row) {
        const QString key = fold_label(a.label(row));
        if (in_a.value(key) != row)
            continue; // a repeat: the games never see it
        const auto other = in_b.constFind(key);
        if (other == in_b.cend())
            diff.removed.append(row);
        else if (a.text(row) != b.text(*other) || a.extra(row) != b.extra(*other))
            diff.changed.append({row, *other});
    }
    for (int row = 0; row < b.size(); ++row) {
        const QString key = fold_label(b.label(row));
        if (in_b.value(key) == row && !in_a.contains(key))
            diff.added.append(row);
    }
    return diff;
}

} // namespace strings
