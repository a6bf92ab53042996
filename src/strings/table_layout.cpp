// Text entries' layouts: an entry's bytes with markers where its label, texts
// and sound names stand, so that rows written out and read back give the same
// bytes.

#include "strings/table_io_parts.h"

#include "strings/str_file.h"
#include "utils/errors.h"

namespace strings::detail {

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

} // namespace strings::detail
