// Table rows as JSON: the table values at the top, and a "strings" array of
// labels with their text, or a list of strings where a label holds several.

#include "strings/table_io_parts.h"

#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace strings::detail {

namespace {

// The writer escapes the C0 controls but leaves the C1 ones (U+0080..U+009F)
// raw, and a terminal takes some of them as the start of a command. Their
// UTF-8 bytes, 0xC2 then 0x80..0x9F, occur only inside strings, never as a
// part of another character, so each pair becomes its \u escape.
QByteArray escape_c1(const QByteArray &json)
{
    QByteArray out;
    out.reserve(json.size());
    for (qsizetype i = 0; i < json.size(); ++i) {
        const auto byte = quint8(json[i]);
        const auto next = i + 1 < json.size() ? quint8(json[i + 1]) : 0;
        // Only a 0xC2 lead byte followed by 0x80..0x9F is rewritten, and other two-byte characters
        // such as 0xC3 0x80 pass through unchanged; next is 0 past the end, so a final byte is
        // copied as it is.
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            out += "\\u00";
            out += QByteArray::number(next, 16).rightJustified(2, '0');
            // Skips the continuation byte that the escape has already stood for.
            ++i;
        } else {
            out += char(byte);
        }
    }
    return out;
}

// The key is written only when set and the extra value only when present, so on reading an absent
// extra (nullopt) and an empty one ("") stay apart.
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

// Returns nullopt for a missing member; any other value that is not a JSON number from 0 to
// 4294967295, null included, is refused.
std::optional<quint32> json_number(const QJsonObject &root, const char *name)
{
    const QJsonValue value = root.value(QLatin1String(name));
    if (value.isUndefined())
        return std::nullopt;
    if (!value.isDouble() || value.toDouble() < 0 || value.toDouble() > 4294967295.0)
        throw ValueError(QStringLiteral("\"%1\" needs a number from 0 to 4294967295").arg(QLatin1String(name)));
    return quint32(value.toInteger());
}

} // namespace

QByteArray write_json(const TableExport &data)
{
    QJsonArray rows;
    for (const TableRow &row : data.rows) {
        QJsonObject object{{QStringLiteral("label"), row.label}};
        // A label with no string writes "text": null, which read_json turns back into an empty
        // strings list.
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
    // Header values are widened to qint64 so that the whole quint32 range is stored as a plain
    // JSON number.
    if (data.version)
        root.insert(QStringLiteral("version"), qint64(*data.version));
    if (data.language)
        root.insert(QStringLiteral("language"), qint64(*data.language));
    if (data.reserved)
        root.insert(QStringLiteral("reserved"), qint64(*data.reserved));
    // Counts are written as "STATED/HELD" text, the form header_count parses back.
    if (data.label_count)
        root.insert(QStringLiteral("label_count"), header_count_text(*data.label_count));
    if (data.string_count)
        root.insert(QStringLiteral("string_count"), header_count_text(*data.string_count));
    if (data.encoding)
        root.insert(QStringLiteral("encoding"), *data.encoding);
    if (data.eol)
        root.insert(QStringLiteral("eol"), *data.eol);
    if (!data.tail.isEmpty())
        root.insert(QStringLiteral("tail"), data.tail);
    root.insert(QStringLiteral("strings"), rows);
    // escape_c1 runs last, on the indented text, after QJsonDocument has already escaped the C0
    // controls.
    return escape_c1(QJsonDocument(root).toJson(QJsonDocument::Indented));
}

TableExport read_json(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        throw ValueError(QStringLiteral("Not valid JSON at offset %1: %2")
                             .arg(error.offset)
                             .arg(error.errorString()));
    // For a document that is not an object, object() is empty, so the check below refuses it as
    // well.
    const QJsonObject root = document.object();
    if (!document.isObject() || !root.value(QStringLiteral("strings")).isArray())
        throw ValueError(QStringLiteral("The JSON holds no \"strings\" array"));
    TableExport data;
    // A missing, non-string or unknown format leaves format unset.
    const QString format = root.value(QStringLiteral("format")).toString();
    if (format == QLatin1String("csf"))
        data.format = TableFormat::Csf;
    else if (format == QLatin1String("str"))
        data.format = TableFormat::Str;
    data.version = json_number(root, "version");
    data.language = json_number(root, "language");
    data.reserved = json_number(root, "reserved");
    for (const char *name : {"label_count", "string_count"}) {
        const QJsonValue value = root.value(QLatin1String(name));
        if (value.isUndefined())
            continue;
        bool ok = false;
        // A non-string value reads as an empty string and is refused like any text that is not two
        // numbers in the STATED/HELD form.
        const HeaderCount count = header_count(value.toString(), &ok);
        if (!ok)
            throw ValueError(QStringLiteral("\"%1\" needs two numbers as \"STATED/HELD\"").arg(QLatin1String(name)));
        (qstrcmp(name, "label_count") == 0 ? data.label_count : data.string_count) = count;
    }
    // A non-string encoding or eol is ignored rather than refused; a string encoding must be one
    // that is_known_encoding accepts.
    if (root.value(QStringLiteral("encoding")).isString()) {
        data.encoding = root.value(QStringLiteral("encoding")).toString();
        if (!is_known_encoding(*data.encoding))
            throw ValueError(QStringLiteral("\"encoding\" names no encoding I know: %1").arg(*data.encoding));
    }
    if (root.value(QStringLiteral("eol")).isString())
        data.eol = root.value(QStringLiteral("eol")).toString();
    // An absent or non-string tail gives an empty one, which write_json omits in turn.
    data.tail = root.value(QStringLiteral("tail")).toString();
    const QJsonArray rows = root.value(QStringLiteral("strings")).toArray();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // The error names the entry counted from 1.
        auto refuse = [&] {
            return ValueError(QStringLiteral("Entry %1 of \"strings\" needs a \"label\" and a \"text\" "
                                             "(or a \"strings\" list) that are strings")
                                  .arg(i + 1));
        };
        // An entry that is not an object becomes an empty object and is then refused because it
        // has no label.
        const QJsonObject object = rows[i].toObject();
        const QJsonValue label = object.value(QStringLiteral("label"));
        if (!label.isString())
            throw refuse();
        // A missing layout reads as empty, meaning the usual layout.
        TableRow row{label.toString(), {}, object.value(QStringLiteral("layout")).toString()};
        auto read_string = [&](const QJsonObject &o) {
            const QJsonValue text = o.value(QStringLiteral("text"));
            const QJsonValue extra = o.value(QStringLiteral("extra"));
            const QJsonValue key = o.value(QStringLiteral("key"));
            // extra may be a string, absent or null, and null gives no extra value just as absent
            // does; key may be a string or absent.
            if (!text.isString() || !(extra.isString() || extra.isUndefined() || extra.isNull())
                || !(key.isString() || key.isUndefined()))
                throw refuse();
            TableString s{key.toString(), text.toString(), std::nullopt};
            if (extra.isString())
                s.extra = extra.toString();
            row.strings.append(s);
        };
        const QJsonValue list = object.value(QStringLiteral("strings"));
        // A "strings" list wins over a "text" member in the same entry; an empty list, like a null
        // or absent text, gives a label with no string.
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

} // namespace strings::detail
