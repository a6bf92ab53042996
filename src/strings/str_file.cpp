/*
 * Reads a text string table into items that hold slices of the file's own bytes, lets single
 * entries be edited in place, and writes the items back end to end. read_str picks or checks the
 * encoding, splits the bytes into runs of comments and blank lines followed by entries that end at
 * an END line, and parses each entry with parse_entry into byte ranges. Every edit goes through
 * splice, which rewrites one range of an entry's bytes and parses the entry again, so its ranges
 * never go stale. write_str concatenates each item's leading lines and entry bytes, so a file that
 * was read and not edited comes back byte for byte.
 */
#include "strings/str_file.h"

#include "utils/encodings.h"
#include "utils/errors.h"

#include <limits>

namespace strings {

namespace {

// Only these six ASCII bytes count as white space; bytes at or above 0x80, as in UTF-8 sequences
// or code-page letters, never do.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// One line of `bytes` from `begin`: where its body ends (before "\r\n" or
// "\n"), where the next line begins, and its body without surrounding white
// space.
struct Line {
    // All five are offsets into the whole byte array, not into the line; next equals bytes.size()
    // on a last line that has no newline.
    qsizetype begin = 0, body_end = 0, next = 0, trim_begin = 0, trim_end = 0;

    Line(const QByteArray &bytes, qsizetype at) : begin(at)
    {
        const qsizetype newline = bytes.indexOf('\n', at);
        next = newline < 0 ? bytes.size() : newline + 1;
        body_end = newline < 0 ? bytes.size() : newline;
        // Only '\n' ends a line, and a single '\r' right before it is left out of the body.
        // Example: "ab\r\n" read from 0 gives body_end 2 and next 4.
        if (body_end > at && bytes[body_end - 1] == '\r')
            --body_end;
        trim_begin = at;
        trim_end = body_end;
        while (trim_begin < trim_end && is_space(bytes[trim_begin]))
            ++trim_begin;
        while (trim_end > trim_begin && is_space(bytes[trim_end - 1]))
            --trim_end;
    }
    bool blank() const { return trim_begin == trim_end; }
    bool comment(const QByteArray &bytes) const
    {
        // A comment is any line whose trimmed body starts with "//", wherever it sits; read_str
        // and parse_entry both pass over such lines.
        return trim_end - trim_begin >= 2 && bytes[trim_begin] == '/' && bytes[trim_begin + 1] == '/';
    }
    bool end(const QByteArray &bytes) const
    {
        // Only a line that is exactly END after trimming, in any case ("end", "End"), closes an
        // entry; "END x" does not.
        return trim_end - trim_begin == 3
               && QByteArrayView(bytes.constData() + trim_begin, 3).compare("END", Qt::CaseInsensitive) == 0;
    }
    QByteArray trimmed(const QByteArray &bytes) const { return bytes.mid(trim_begin, trim_end - trim_begin); }
};

// Strict UTF-8 (no overlong forms, no surrogates), checked without decoding
// the whole file.
bool valid_utf8(const QByteArray &bytes)
{
    // Read as unsigned bytes so that the comparisons with 0x80 and above work.
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const uchar c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more;
        char32_t code;
        // Lead bytes C0 and C1 could only start overlong two-byte forms, and F5 to FF only values
        // past 0x10FFFF, so these ranges leave them out and they fail below.
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= more; ++k) {
            // A sequence cut off by the end of the array fails, as does any continuation byte not
            // of the form 10xxxxxx.
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // Example: E0 80 80 decodes to 0, below 0x800, so it is overlong and refused; ED A0 80
        // gives 0xD800, a surrogate, and is refused too.
        if ((more == 2 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)))
            || (more == 3 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        i += more + 1;
    }
    return true;
}

QString choose_encoding(const QByteArray &bytes)
{
    // Tried in order: UTF-8 when every byte passes the strict check, else cp1252 when
    // decode_string accepts the whole file, else latin_1, which maps every byte to a character and
    // so cannot fail.
    if (valid_utf8(bytes))
        return QStringLiteral("utf_8");
    try {
        decode_string(bytes, QStringLiteral("cp1252"));
        return QStringLiteral("cp1252");
    } catch (const EncodingError &) {
        return QStringLiteral("latin_1");
    }
}

// The closing quote of a text opened at `open`: the next quote that no
// backslash escapes, before `end`; -1 when there is none.
qsizetype closing_quote(const QByteArray &bytes, qsizetype open, qsizetype end)
{
    // A backslash skips the byte after it, so an escaped quote never closes the text. Example: for
    // the six bytes quote, a, backslash, quote, b, quote with the opening quote at 0, index 3 is
    // skipped and 5 is returned.
    for (qsizetype i = open + 1; i < end; ++i) {
        if (bytes[i] == '\\')
            ++i;
        else if (bytes[i] == '"')
            return i;
    }
    return -1;
}

// Reads an entry; the strings whose closing quote is missing are listed in
// `unclosed`.
StrEntry parse_entry(const QByteArray &bytes, QList<int> *unclosed)
{
    // The first line is always the label, whatever it holds; only the lines after it are searched
    // for texts.
    StrEntry entry;
    entry.bytes = bytes;
    const Line first(bytes, 0);
    entry.label_begin = first.trim_begin;
    entry.label_end = first.trim_end;
    for (qsizetype at = first.next; at < bytes.size();) {
        const Line line(bytes, at);
        at = line.next;
        if (line.blank() || line.comment(bytes))
            continue;
        if (line.end(bytes))
            break;
        // The search may run past this line, so a quote found beyond trim_end belongs to a later
        // line and does not make this one a text.
        const qsizetype open = bytes.indexOf('"', line.trim_begin);
        // A line with a quote inside its trimmed body becomes a text; otherwise only the first
        // quoteless line after a text becomes that text's sound name, and any other quoteless line
        // (before the first text, or a second one) stays in the bytes without a range.
        if (open >= 0 && open < line.trim_end) {
            StrString string;
            string.line = line.begin;
            string.key_begin = line.trim_begin;
            // The key is what comes before the quote, minus trailing white space and then one
            // colon: for US: "Hi" the key is US, and a line that starts with the quote has an
            // empty key.
            qsizetype key_end = open;
            while (key_end > string.key_begin && is_space(bytes[key_end - 1]))
                --key_end;
            if (key_end > string.key_begin && bytes[key_end - 1] == ':')
                --key_end;
            string.key_end = key_end;
            string.text_begin = open + 1;
            const qsizetype close = closing_quote(bytes, open, line.body_end);
            // An unclosed text runs to the end of its line body, so its range still leaves out the
            // line ending.
            string.text_end = close < 0 ? line.body_end : close;
            // The index is taken before the append, so it is the new string's position in
            // entry.strings.
            if (close < 0 && unclosed)
                unclosed->append(int(entry.strings.size()));
            entry.strings.append(string);
        } else if (!entry.strings.isEmpty() && entry.strings.last().extra_begin < 0) {
            // A bare word after a text: the sound file that goes with it.
            entry.strings.last().extra_begin = line.trim_begin;
            entry.strings.last().extra_end = line.trim_end;
        }
    }
    return entry;
}

QByteArray encode(const QString &text, const QString &encoding)
{
    // UTF-8 goes straight through QString::toUtf8; any other code page goes through encode_string,
    // which is where an edit's EncodingError for a character the code page cannot hold comes from.
    return encoding == QLatin1String("utf_8") ? text.toUtf8() : encode_string(text, encoding);
}

// Replaces bytes of the entry and reads it again, so every range stays right.
void splice(StrEntry &entry, qsizetype begin, qsizetype end, const QByteArray &with)
{
    // The whole entry is parsed again after each edit, so an edit costs time in proportion to the
    // entry's size, not the file's; no unclosed-quote findings are gathered here.
    QByteArray bytes = entry.bytes;
    bytes.replace(begin, end - begin, with);
    entry = parse_entry(bytes, nullptr);
}

// Where the line holding `at` ends, its line ending included.
qsizetype next_line(const QByteArray &bytes, qsizetype at)
{
    // On a last line without a newline this gives bytes.size(), so an insertion there appends.
    const qsizetype newline = bytes.indexOf('\n', at);
    return newline < 0 ? bytes.size() : newline + 1;
}

} // namespace

QString StrEntry::label(const QString &encoding) const
{
    // fromRawData hands the label's bytes to the decoder without copying them first.
    return str_decode(QByteArray::fromRawData(bytes.constData() + label_begin, label_end - label_begin),
                      encoding);
}

QByteArray StrEntry::key(int i) const
{
    // These accessors index strings without a bound check: i must be below strings.size().
    return bytes.mid(strings[i].key_begin, strings[i].key_end - strings[i].key_begin);
}

QByteArray StrEntry::raw_text(int i) const
{
    return bytes.mid(strings[i].text_begin, strings[i].text_end - strings[i].text_begin);
}

QByteArray StrEntry::raw_extra(int i) const
{
    const StrString &s = strings[i];
    // A missing sound name gives an empty array, the same as an empty range would; extra_begin is
    // what tells the two apart.
    return s.extra_begin < 0 ? QByteArray() : bytes.mid(s.extra_begin, s.extra_end - s.extra_begin);
}

QString str_decode(const QByteArray &bytes, const QString &encoding)
{
    // UTF-8 and Latin-1 use Qt's own decoders; QString::fromUtf8 replaces bad sequences instead of
    // failing, and read_str checks the bytes beforehand. Any other code page goes to
    // decode_string.
    if (encoding == QLatin1String("utf_8"))
        return QString::fromUtf8(bytes);
    if (encoding == QLatin1String("latin_1"))
        return QString::fromLatin1(bytes);
    return decode_string(bytes, encoding);
}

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
            // A backslash is doubled only where reading it back would mistake it: before n, t, a
            // quote or a backslash, or at the very end, where it would escape the closing quote.
            // Example: a, backslash, x stays as written, while a, backslash, n becomes a, two
            // backslashes, n, which str_unescape turns back into a, backslash, n.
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
        // A backslash that is last in the text, or that comes before any other character, is
        // copied as it stands, matching the single backslashes that str_escape leaves.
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

StrEntry parse_str_entry(const QByteArray &bytes)
{
    // In this file only read_str asks parse_entry for the unclosed texts.
    return parse_entry(bytes, nullptr);
}

bool str_encoding_usable(const QString &encoding)
{
    if (encoding == QLatin1String("utf_8"))
        return true;
    try {
        // Entries are found by single ASCII bytes, so a code page must map one byte to one
        // character.
        if (!is_single_byte_encoding(encoding))
            return false;
        // Lines, quotes, escapes and labels are found by their ASCII bytes.
        QByteArray ascii = "\t\n\r";
        // The test string is tab, LF, CR and every printable ASCII byte from space to tilde; the
        // code page passes only when each of them decodes to the same character.
        for (char c = 0x20; c < 0x7F; ++c)
            ascii += c;
        return decode_string(ascii, encoding) == QLatin1String(ascii);
    } catch (const EncodingError &) {
        // An EncodingError from either call counts as unusable.
        return false;
    }
}

StrFile read_str(const QByteArray &bytes, ReadMode mode, QStringList *warnings, const QString &encoding)
{
    // A caller's encoding is checked before anything is parsed, so no file is split in an encoding
    // that would move its line breaks or quotes.
    if (!encoding.isEmpty() && !str_encoding_usable(encoding))
        throw ValueError(QStringLiteral("A string file cannot be read as %1: it needs UTF-8 or a "
                                        "single-byte code page that keeps ASCII as it is")
                             .arg(encoding));
    // Each unclosed-quote finding goes through report_oddity together with the reader's mode.
    auto warn = [&](const QString &message) { report_oddity(message, mode, warnings); };

    StrFile file;
    // Items point into the file's bytes; bytes that own no memory are copied
    // once so that they outlive the caller's.
    file.source = const_cast<QByteArray &>(bytes).data_ptr().d_ptr() ? bytes : QByteArray(bytes.constData(), bytes.size());
    const QByteArray &source = file.source;
    if (encoding.isEmpty()) {
        // choose_encoding's choice always decodes the bytes, since latin_1 is its last resort.
        file.encoding = choose_encoding(source);
    } else {
        // Every byte must decode, so that no text fails later when shown.
        if (encoding != QLatin1String("utf_8"))
            decode_string(source, encoding);
        else if (!valid_utf8(source))
            throw EncodingError(QStringLiteral("The string file is not valid UTF-8"));
        file.encoding = encoding;
    }
    // The first line ending decides eol for every line written later; a file with no newline keeps
    // the default "\n".
    const qsizetype first_newline = source.indexOf('\n');
    if (first_newline >= 0)
        file.eol = first_newline > 0 && source[first_newline - 1] == '\r' ? "\r\n" : "\n";
    // Slices borrow file.source's bytes without copying, which is why source must own its data and
    // stay with the items.
    auto slice = [&](qsizetype begin, qsizetype end) {
        return QByteArray::fromRawData(source.constData() + begin, end - begin);
    };

    // Every entry ends in an END line: room for that many entries (each with
    // the comments before it), so the list never grows by copying.
    {
        qsizetype ends = 0;
        const char *p = source.constData();
        // Any "end" in any case counts, inside texts too, so the count is at least the number of
        // END lines and the reservation never falls short.
        for (qsizetype i = 0; i + 2 < source.size(); ++i) {
            if ((p[i] | 0x20) == 'e' && (p[i + 1] | 0x20) == 'n' && (p[i + 2] | 0x20) == 'd')
                ++ends;
        }
        file.items.reserve(ends + 1);
    }
    qsizetype trivia = -1; // where the comments and blank lines before `at` begin
    qint64 line_number = 0;
    // Each pass consumes either one comment or blank line, or a whole entry from its label line
    // through its END line.
    for (qsizetype at = 0; at < source.size();) {
        const Line line(source, at);
        ++line_number;
        if (line.blank() || line.comment(source)) {
            if (trivia < 0)
                trivia = at;
            at = line.next;
            continue;
        }
        const qsizetype begin = at;
        // The comments and blank lines since the last entry become this entry's lead, and a new
        // run begins after it.
        const QByteArray lead = trivia >= 0 ? slice(trivia, begin) : QByteArray();
        trivia = -1;
        const qint64 label_line = line_number;
        bool ended = false;
        // Inside an entry only END is looked for; comment lines are passed over with the rest, and
        // every line adds to line_number.
        for (at = line.next; at < source.size();) {
            const Line inner(source, at);
            ++line_number;
            at = inner.next;
            if (inner.end(source)) {
                ended = true;
                break;
            }
        }
        if (!ended) {
            // Only a bounded piece of the label: the line may be huge.
            QString label = str_decode(line.trimmed(source).left(200), file.encoding);
            throw FormatError(QStringLiteral("The string table ends inside the entry '%1' begun on "
                                             "line %2 (offset %3): no END line")
                                  .arg(label)
                                  .arg(label_line)
                                  .arg(begin));
        }
        // Entry ranges are stored as qint32, so a longer entry could not be described.
        if (at - begin > std::numeric_limits<qint32>::max())
            throw FormatError(QStringLiteral("The entry begun on line %1 (offset %2) is larger than 2 GB")
                                  .arg(label_line)
                                  .arg(begin));
        QList<int> unclosed;
        StrEntry entry = parse_entry(slice(begin, at), &unclosed);
        for (int i : unclosed) {
            const qint64 text_line = label_line + entry.bytes.left(entry.strings[i].line).count('\n');
            warn(QStringLiteral("The text of '%1' on line %2 has no closing quote")
                     .arg(entry.label(file.encoding))
                     .arg(text_line));
        }
        // Leads and entries follow one another without gaps, so the items together hold every byte
        // of the source, which write_str relies on to give it back unchanged.
        file.items.append(StrItem{true, lead, std::move(entry)});
    }
    // Comments and blank lines after the last entry become one non-entry item; an empty file gives
    // no items at all.
    if (trivia >= 0)
        file.items.append(StrItem{false, slice(trivia, source.size()), {}});
    return file;
}

QByteArray write_str(const StrFile &file)
{
    // The size is summed first so that out is allocated once.
    qsizetype size = 0;
    for (const StrItem &item : file.items)
        size += item.raw.size() + (item.is_entry ? item.entry.bytes.size() : 0);
    QByteArray out;
    out.reserve(size);
    for (const StrItem &item : file.items) {
        out += item.raw;
        if (item.is_entry)
            out += item.entry.bytes;
    }
    return out;
}

void set_str_label(StrEntry &entry, const QString &label, const StrFile &file)
{
    splice(entry, entry.label_begin, entry.label_end, encode(label, file.encoding));
}

void set_str_text(StrEntry &entry, const QString &text, const StrFile &file, int string)
{
    // A text holds no carriage returns: its line breaks become "\n".
    QString clean = text;
    // "\r\n" pairs are joined first so that each gives one "\n" rather than two: "a\r\nb" becomes
    // "a\nb".
    clean.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    clean.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QByteArray escaped = encode(str_escape(clean), file.encoding);
    // Any index at or past the count appends one new text after the last; StringTable passes no
    // index beyond the count itself.
    if (string >= entry.strings.size()) {
        // A new text line after the last text (or the label).
        qsizetype at = entry.strings.isEmpty() ? next_line(entry.bytes, 0)
                                               : next_line(entry.bytes, entry.strings.last().line);
        if (!entry.strings.isEmpty() && entry.strings.last().extra_begin >= 0)
            at = next_line(entry.bytes, entry.strings.last().extra_begin);
        QByteArray line = '"' + escaped + '"' + file.eol;
        // If the line before the insertion point has no ending, one is added first so that the new
        // text gets a line of its own.
        if (at > 0 && entry.bytes[at - 1] != '\n')
            line.prepend(file.eol);
        splice(entry, at, at, line);
        return;
    }
    const StrString &s = entry.strings[string];
    // A text without its closing quote gains one.
    const bool closed = s.text_end < entry.bytes.size() && entry.bytes[s.text_end] == '"'
                        && closing_quote(entry.bytes, s.text_begin - 1, s.text_end + 1) == s.text_end;
    splice(entry, s.text_begin, s.text_end, closed ? escaped : escaped + '"');
}

void set_str_extra(StrEntry &entry, const QString &extra, const StrFile &file, int string)
{
    // A copy, not a reference: the splices below replace entry, and value() gives a default
    // StrString when string is past the end.
    const StrString s = entry.strings.value(string);
    // A sound name for a text that does not exist yet first adds an empty text, then sets the name
    // on it by recursion; an empty name adds nothing.
    if (string >= entry.strings.size()) {
        if (extra.isEmpty())
            return;
        set_str_text(entry, QString(), file, string);
        set_str_extra(entry, extra, file, string);
        return;
    }
    // Each refused form would be read back as something else: a line break splits it, surrounding
    // space is trimmed, a quote makes a text, "//" makes a comment and END closes the entry.
    if (extra.contains(QLatin1Char('\n')) || extra.contains(QLatin1Char('\r'))
        || extra.trimmed() != extra || extra.contains(QLatin1Char('"'))
        || extra.startsWith(QLatin1String("//"))
        || extra.compare(QLatin1String("END"), Qt::CaseInsensitive) == 0)
        throw ValueError(QStringLiteral("The sound name \"%1\" is refused: it is one word on a "
                                        "line of its own, without quotes")
                             .arg(extra));
    if (s.extra_begin >= 0) {
        if (extra.isEmpty()) {
            // Removal takes the whole line, from just after the previous newline through its own,
            // so no blank line is left behind.
            const qsizetype line = entry.bytes.lastIndexOf('\n', s.extra_begin) + 1;
            splice(entry, line, next_line(entry.bytes, s.extra_begin), {});
        } else {
            splice(entry, s.extra_begin, s.extra_end, encode(extra, file.encoding));
        }
        return;
    }
    if (extra.isEmpty())
        return;
    // A new sound name goes on the line right after its text line, before any lines that followed
    // it.
    const qsizetype at = next_line(entry.bytes, s.line);
    QByteArray line = encode(extra, file.encoding) + file.eol;
    if (at > 0 && entry.bytes[at - 1] != '\n')
        line.prepend(file.eol);
    splice(entry, at, at, line);
}

void drop_str_text(StrEntry &entry, const StrFile &, int string)
{
    if (string >= entry.strings.size())
        return;
    const StrString s = entry.strings[string];
    // The span runs from the start of the text line to the end of its sound-name line when there
    // is one, so any comment lines between them go too.
    const qsizetype end = s.extra_begin >= 0 ? next_line(entry.bytes, s.extra_begin)
                                             : next_line(entry.bytes, s.line);
    splice(entry, s.line, end, {});
}

StrEntry make_str_entry(const QString &label, const QString &text, const StrFile &file)
{
    // The entry starts as a label line and an END line; set_str_text with index 0 on an entry
    // without texts inserts the text line after the label, giving label, text, END.
    StrEntry entry = parse_entry(encode(label, file.encoding) + file.eol + "END" + file.eol, nullptr);
    set_str_text(entry, text, file, 0);
    return entry;
}

} // namespace strings
