#include "strings/str_file.h"

#include "utils/encodings.h"
#include "utils/errors.h"

#include <QStringDecoder>

namespace strings {

namespace {

// The line without its ending, and the ending ("\n", "\r\n" or nothing).
QByteArray body_of(const QByteArray &line)
{
    qsizetype end = line.size();
    if (end > 0 && line[end - 1] == '\n')
        --end;
    if (end > 0 && line[end - 1] == '\r')
        --end;
    return line.left(end);
}

QByteArray ending_of(const QByteArray &line)
{
    return line.mid(body_of(line).size());
}

bool is_blank_or_comment(const QByteArray &trimmed)
{
    return trimmed.isEmpty() || trimmed.startsWith("//");
}

bool is_end(const QByteArray &trimmed)
{
    return trimmed.compare("END", Qt::CaseInsensitive) == 0;
}

QString choose_encoding(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8.decode(bytes));
    if (!utf8.hasError())
        return QStringLiteral("utf_8");
    try {
        decode_string(bytes, QStringLiteral("cp1252"));
        return QStringLiteral("cp1252");
    } catch (const EncodingError &) {
        return QStringLiteral("latin_1");
    }
}

QString decode(const QByteArray &bytes, const QString &encoding)
{
    if (encoding == QLatin1String("utf_8"))
        return QString::fromUtf8(bytes);
    if (encoding == QLatin1String("latin_1"))
        return QString::fromLatin1(bytes);
    return decode_string(bytes, encoding);
}

// The positions of the text's quotes on a text line: the first quote, and
// the next one that no backslash escapes (`close` == `open` when there is
// none). What follows, such as a comment, is not part of the text.
bool quotes_of(const QByteArray &body, qsizetype &open, qsizetype &close)
{
    open = body.indexOf('"');
    close = open;
    if (open < 0)
        return false;
    for (qsizetype i = open + 1; i < body.size(); ++i) {
        if (body[i] == '\\') {
            ++i;
        } else if (body[i] == '"') {
            close = i;
            break;
        }
    }
    return true;
}

// A text line: the first line of the entry, after its label, that holds a
// quote outside a comment.
bool is_text_line(const QByteArray &trimmed)
{
    return !trimmed.startsWith("//") && trimmed.contains('"');
}

} // namespace

QString str_escape(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n') {
            out += QLatin1String("\\n");
        } else if (c == u'\t') {
            out += QLatin1String("\\t");
        } else if (c == u'"') {
            out += QLatin1String("\\\"");
        } else if (c == u'\\') {
            const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
            const bool ambiguous = next.isNull() || next == u'n' || next == u't' || next == u'"'
                                   || next == u'\\';
            out += ambiguous ? QLatin1String("\\\\") : QLatin1String("\\");
        } else {
            out += c;
        }
    }
    return out;
}

QString str_unescape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == u'n') {
                out += u'\n';
                ++i;
                continue;
            }
            if (next == u't') {
                out += u'\t';
                ++i;
                continue;
            }
            if (next == u'"' || next == u'\\') {
                out += next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

StrFile read_str(const QByteArray &bytes, ReadMode mode, QStringList *warnings)
{
    auto warn = [&](const QString &message) { report_oddity(message, mode, warnings); };

    StrFile file;
    file.encoding = choose_encoding(bytes);

    // Split into lines that keep their endings.
    QList<QByteArray> lines;
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = bytes.indexOf('\n', start);
        end = end < 0 ? bytes.size() : end + 1;
        lines.append(bytes.mid(start, end - start));
        start = end;
    }
    if (!lines.isEmpty()) {
        const QByteArray first = ending_of(lines.first());
        if (!first.isEmpty())
            file.eol = first;
    }

    QByteArray trivia;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = body_of(lines[i]).trimmed();
        if (is_blank_or_comment(trimmed)) {
            trivia += lines[i];
            continue;
        }
        if (!trivia.isEmpty()) {
            file.items.append(StrItem{false, trivia, {}});
            trivia.clear();
        }
        const qsizetype label_line = i;
        StrEntry entry;
        entry.label = decode(trimmed, file.encoding);
        entry.lines.append(lines[i]);
        bool ended = false;
        for (++i; i < lines.size(); ++i) {
            entry.lines.append(lines[i]);
            const QByteArray inner = body_of(lines[i]).trimmed();
            if (is_end(inner)) {
                ended = true;
                break;
            }
            if (entry.text_line < 0 && is_text_line(inner)) {
                entry.text_line = int(entry.lines.size() - 1);
                const QByteArray body = body_of(lines[i]);
                qsizetype open, close;
                quotes_of(body, open, close);
                if (close == open) {
                    warn(QStringLiteral("The text of '%1' on line %2 has no closing quote")
                             .arg(entry.label)
                             .arg(i + 1));
                    close = body.size();
                }
                entry.text = str_unescape(decode(body.mid(open + 1, close - open - 1), file.encoding));
            }
        }
        if (!ended)
            throw FormatError(QStringLiteral("The string table ends inside the entry '%1' begun on "
                                             "line %2 (offset %3): no END line")
                                  .arg(entry.label)
                                  .arg(label_line + 1)
                                  .arg([&] {
                                      qint64 offset = 0;
                                      for (qsizetype k = 0; k < label_line; ++k)
                                          offset += lines[k].size();
                                      return offset;
                                  }()));
        file.items.append(StrItem{true, {}, std::move(entry)});
    }
    if (!trivia.isEmpty())
        file.items.append(StrItem{false, trivia, {}});
    return file;
}

QByteArray write_str(const StrFile &file)
{
    QByteArray out;
    for (const StrItem &item : file.items) {
        if (!item.is_entry) {
            out += item.raw;
            continue;
        }
        for (const QByteArray &line : item.entry.lines)
            out += line;
    }
    return out;
}

void set_str_label(StrEntry &entry, const QString &label, const StrFile &file)
{
    QByteArray &line = entry.lines[0];
    const QByteArray body = body_of(line);
    const QByteArray trimmed = body.trimmed();
    const qsizetype at = body.indexOf(trimmed);
    line = body.left(at) + encode_string(label, file.encoding) + body.mid(at + trimmed.size())
           + ending_of(line);
    entry.label = label;
}

void set_str_text(StrEntry &entry, const QString &text, const StrFile &file)
{
    // A text holds no carriage returns: its line breaks become "\n".
    QString clean = text;
    clean.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    clean.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QByteArray escaped = encode_string(str_escape(clean), file.encoding);
    if (entry.text_line < 0) {
        // Put the text right after the label.
        entry.lines.insert(1, '"' + escaped + '"' + file.eol);
        entry.text_line = 1;
        if (ending_of(entry.lines[0]).isEmpty())
            entry.lines[0] += file.eol;
    } else {
        QByteArray &line = entry.lines[entry.text_line];
        const QByteArray body = body_of(line);
        qsizetype open, close;
        quotes_of(body, open, close);
        const QByteArray tail = close > open ? body.mid(close) : QByteArray("\"");
        line = body.left(open + 1) + escaped + tail + ending_of(line);
    }
    entry.text = clean;
}

StrEntry make_str_entry(const QString &label, const QString &text, const StrFile &file)
{
    StrEntry entry;
    entry.label = label;
    entry.lines.append(encode_string(label, file.encoding) + file.eol);
    entry.lines.append("END" + file.eol);
    set_str_text(entry, text, file);
    return entry;
}

} // namespace strings
