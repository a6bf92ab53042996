#include "encodings.h"

#include "errors.h"

#include <QHash>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Every codec behaves exactly as Python 3's standard codec of the same name with
// errors='strict'. No system converter is used: iconv and ICU differ from Python in
// many places. The codecs fall in five families:
//
// - the Unicode codecs (utf_8, utf_8_sig, utf_16*, utf_32*, utf_7), written out here,
//   with fast paths for whole files;
// - ascii, latin_1 and the other single-byte codecs, from a 256-entry table each;
// - the stateless multibyte codecs (big5, cp932, euc_*, gb*, johab, shift_jis*...),
//   from tables of runs of byte sequences, plus two algorithmic parts: gb18030's
//   four-byte sequences and euc_kr's make-up sequences;
// - the ISO-2022 codecs and hz, stateful, with CPython's escape-sequence logic over
//   tables of their charsets.
//
// The tables come from src/utils/encoding_tables.inc, generated from Python by
// scripts/gen-encoding-tables.py; that script checks that the model below gives
// Python's answer for every unit, and scripts/check-encodings.py compares this code
// with Python on whole byte strings and texts.
//
// Decoding tables hold, for a unit, a code point or one of the markers below.
// Encoding is the inverse of the decoding table (the first unit in table order
// winning), corrected by the generated extra entries.
//
// The runtime forms of the tables are built on first use, once, under std::call_once;
// after that they are only read, so the functions are safe from any thread.

namespace {

constexpr std::uint32_t INVALID = 0xFFFFFFFF;
constexpr std::uint32_t NODE = 0xFFFFFFFE;    // the unit needs one more byte
constexpr std::uint32_t FOUR = 0xFFFFFFFD;    // gb18030 four-byte sequence
constexpr std::uint32_t MAKEUP = 0xFFFFFFFC;  // euc_kr make-up sequence
constexpr std::uint32_t PAIR = 0x80000000;    // | index in MB_PAIRS: two code points

struct SbcsData {
    const char *name;
    const char16_t *decode;       // 256 entries, 0xFFFE: undefined
    const std::int32_t *extra;    // code point, byte (-1: not encodable)
    int extra_count;
};

struct MbRun {
    std::uint32_t prefix;  // the bytes before, packed big-endian
    std::uint8_t depth;    // how many bytes come before
    std::uint8_t first;    // the first byte of the run
    std::uint16_t count;
    std::uint32_t offset;  // into MB_VALUES
};

struct MbcsData {
    const char *name;
    const MbRun *runs;
    int run_count;
    const std::uint32_t *extra;       // code point, packed bytes, length (0: not encodable)
    int extra_count;
    const std::uint32_t *pair_extra;  // first, second, packed bytes, length (0: no pair)
    int pair_extra_count;
};

struct IsoMark {
    std::uint8_t mark;  // final byte of the designation, | 0x80 for a two-byte charset
    int table;          // into ISO_TABLES
    bool g2;            // a G2 designation (ESC . F, used with ESC N)
};

struct IsoDesignation {
    std::uint8_t mark;
    int width;
    const char *escape;
    int plane;  // 0: G0, 1: G1 (with SO/SI)
};

struct IsoTable {
    const MbRun *runs;
    int run_count;
};

struct IsoData {
    const char *name;
    const IsoMark *marks;
    int mark_count;
    const IsoDesignation *designations;
    int designation_count;
    const std::int32_t *extra;  // code point, designation index (-1: not encodable), code
    int extra_count;
};

#include "encoding_tables.inc"

// ------------------------------------------------------------------ errors

QString char_repr(char32_t cp)
{
    if (cp < 0x100)
        return QStringLiteral("\\x%1").arg(uint(cp), 2, 16, QLatin1Char('0'));
    if (cp < 0x10000)
        return QStringLiteral("\\u%1").arg(uint(cp), 4, 16, QLatin1Char('0'));
    return QStringLiteral("\\U%1").arg(uint(cp), 8, 16, QLatin1Char('0'));
}

[[noreturn]] void decode_error(const char *codec, const QByteArray &bytes, qsizetype start,
                               qsizetype end, const char *reason)
{
    if (end > bytes.size())
        end = bytes.size();
    if (end <= start)
        end = start + 1;
    QString where;
    if (end - start == 1 && start < bytes.size())
        where = QStringLiteral("byte 0x%1 in position %2")
                    .arg(uint(std::uint8_t(bytes[start])), 2, 16, QLatin1Char('0'))
                    .arg(start);
    else
        where = QStringLiteral("bytes in position %1-%2").arg(start).arg(end - 1);
    throw EncodingError(QStringLiteral("'%1' codec can't decode %2: %3")
                            .arg(QLatin1String(codec), where, QLatin1String(reason)));
}

// Counts the code points of text before the UTF-16 index.
qsizetype code_point_position(const QString &text, qsizetype index)
{
    qsizetype pos = 0;
    for (qsizetype i = 0; i < index; ++i, ++pos) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return pos;
}

[[noreturn]] void encode_error(const char *codec, const QString &text, qsizetype index,
                               const char *reason)
{
    char32_t cp = text[index].unicode();
    if (text[index].isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
        cp = QChar::surrogateToUcs4(text[index], text[index + 1]);
    throw EncodingError(QStringLiteral("'%1' codec can't encode character '%2' in position %3: %4")
                            .arg(QLatin1String(codec), char_repr(cp))
                            .arg(code_point_position(text, index))
                            .arg(QLatin1String(reason)));
}

// Reads one code point at i (a lone surrogate stands for itself) and advances i.
inline char32_t next_code_point(const QChar *data, qsizetype size, qsizetype &i)
{
    char16_t c = data[i].unicode();
    ++i;
    if (QChar::isHighSurrogate(c) && i < size && QChar::isLowSurrogate(data[i].unicode()))
        return QChar::surrogateToUcs4(c, data[i++].unicode());
    return c;
}

// An output buffer of UTF-16 code units.
struct U16Out {
    std::vector<char16_t> buf;
    void put(char32_t cp)
    {
        if (cp >= 0x10000) {
            buf.push_back(QChar::highSurrogate(cp));
            buf.push_back(QChar::lowSurrogate(cp));
        } else {
            buf.push_back(char16_t(cp));
        }
    }
    void unit(char16_t c) { buf.push_back(c); }
    void reserve(qsizetype n) { buf.reserve(size_t(n)); }
    qsizetype size() const { return qsizetype(buf.size()); }
    QString str() const
    {
        return QString(reinterpret_cast<const QChar *>(buf.data()), qsizetype(buf.size()));
    }
};

// Counts the UTF-16 units a decoder makes, keeping none.
struct U16Count {
    qsizetype n = 0;
    void put(char32_t cp) { n += cp >= 0x10000 ? 2 : 1; }
    void unit(char16_t) { ++n; }
    void reserve(qsizetype) {}
    qsizetype size() const { return n; }
    QString str() const { return {}; }
};

// What a decoder reports while it decodes. An ordinary decode passes NoProbe, which
// compiles to nothing, and builds the text. A decode with OffsetProbe builds no text:
// before writing each character it calls mark(unit index, byte offset of the
// character's first byte), and the probe answers the wanted positions as the unit
// index passes them, keeping nothing else.
struct NoProbe {
    static constexpr bool active = false;
    void mark(qsizetype, qsizetype) {}
    void run(qsizetype, qsizetype, qsizetype) {}
    void finish(qsizetype) {}
};

struct OffsetProbe {
    static constexpr bool active = true;
    const qsizetype *next;  // the first position not answered yet
    const qsizetype *end;
    qsizetype *answer;      // where its offset goes
    qsizetype last = 0;     // the first byte of the character being written

    // A character whose bytes begin at `at` writes its units from `unit` on.
    void mark(qsizetype unit, qsizetype at)
    {
        while (next != end && *next < unit) {
            *answer++ = last;
            ++next;
        }
        last = at;
    }
    // `count` characters of one byte and one unit each: unit `unit` + k from byte `at` + k.
    void run(qsizetype unit, qsizetype at, qsizetype count)
    {
        mark(unit, at + count - 1);
        while (next != end && *next < unit + count) {
            *answer++ = at + (*next - unit);
            ++next;
        }
    }
    // The text had `units` units: answers the rest, or raises for positions past it.
    void finish(qsizetype units)
    {
        mark(units, 0);
        if (next != end)
            throw ValueError(QStringLiteral("position %1 is past the end of the decoded text (%2 units)")
                                 .arg(*next)
                                 .arg(units));
    }
};

// The output a decoder writes to for a probe: the text, or only its length.
template <class P>
using OutFor = std::conditional_t<P::active, U16Count, U16Out>;

inline void put_packed(QByteArray &out, std::uint32_t bytes, int len)
{
    for (int k = len - 1; k >= 0; --k)
        out.append(char((bytes >> (8 * k)) & 0xFF));
}

// ------------------------------------------------------------------ Unicode codecs

// Decodes strict UTF-8 as Python does (no overlong forms, no surrogates, nothing
// past U+10FFFF); a BOM is kept as U+FEFF.
template <class P>
QString decode_utf8(const char *codec, const QByteArray &bytes, qsizetype from, P &probe)
{
    const auto *s = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out = P::active ? QString() : QString(n - from, Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    qsizetype o = 0;
    qsizetype i = from;
    while (i < n) {
        // ASCII fast path, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (w & 0x8080808080808080ULL)
                break;
            if constexpr (P::active) {
                probe.run(o, i, 8);
            } else {
                for (int k = 0; k < 8; ++k)
                    d[o + k] = s[i + k];
            }
            i += 8;
            o += 8;
        }
        if (i >= n)
            break;
        std::uint8_t c = s[i];
        if (c < 0x80) {
            if constexpr (P::active)
                probe.run(o, i, 1);
            else
                d[o] = c;
            ++o;
            ++i;
            continue;
        }
        int need;
        char32_t cp;
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            cp = c & 0x0F;
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            cp = c & 0x07;
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            decode_error(codec, bytes, i, i + 1, "invalid start byte");
        }
        for (int k = 1; k <= need; ++k) {
            if (i + k >= n)
                decode_error(codec, bytes, i, n, "unexpected end of data");
            std::uint8_t t = s[i + k];
            std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (t < l || t > h)
                decode_error(codec, bytes, i, i + k, "invalid continuation byte");
            cp = (cp << 6) | (t & 0x3F);
        }
        probe.mark(o, i);
        i += need + 1;
        if constexpr (P::active) {
            o += cp >= 0x10000 ? 2 : 1;
        } else if (cp >= 0x10000) {
            d[o++] = QChar::highSurrogate(cp);
            d[o++] = QChar::lowSurrogate(cp);
        } else {
            d[o++] = char16_t(cp);
        }
    }
    probe.finish(o);
    if constexpr (!P::active)
        out.truncate(o);
    return out;
}

// Raises on a lone surrogate (Python's UTF-8/16/32 encoders refuse them).
void check_surrogates(const char *codec, const QString &text)
{
    const QChar *d = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = d[i].unicode();
        if ((c & 0xF800) != 0xD800)
            continue;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(d[i + 1].unicode())) {
            ++i;
            continue;
        }
        encode_error(codec, text, i, "surrogates not allowed");
    }
}

QByteArray encode_utf8(const char *codec, const QString &text, bool bom)
{
    check_surrogates(codec, text);
    QByteArray out = text.toUtf8();
    if (bom)
        out.prepend("\xEF\xBB\xBF");
    return out;
}

template <class P>
QString decode_utf16(const char *codec, const QByteArray &bytes, qsizetype from, bool big_endian, P &probe)
{
    const auto *s = reinterpret_cast<const std::uint8_t *>(bytes.constData()) + from;
    const qsizetype n = bytes.size() - from;
    const qsizetype units = n / 2;
    QString out = P::active ? QString() : QString(units, Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    if constexpr (!P::active) {
        if (big_endian) {
            for (qsizetype k = 0; k < units; ++k)
                d[k] = char16_t((s[2 * k] << 8) | s[2 * k + 1]);
        } else {
            std::memcpy(d, s, size_t(units) * 2);  // little-endian host (x86, ARM)
        }
    }
    auto unit = [&](qsizetype k) -> char16_t {
        if constexpr (P::active)
            return big_endian ? char16_t((s[2 * k] << 8) | s[2 * k + 1]) : char16_t(s[2 * k] | (s[2 * k + 1] << 8));
        else
            return d[k];
    };
    for (qsizetype k = 0; k < units; ++k) {
        char16_t c = unit(k);
        qsizetype pos = from + 2 * k;
        probe.mark(k, pos);
        if ((c & 0xF800) != 0xD800)
            continue;
        if (c >= 0xDC00)
            decode_error(codec, bytes, pos, pos + 2, "illegal encoding");
        if (k + 1 >= units)
            decode_error(codec, bytes, pos, bytes.size(), n % 2 ? "truncated data" : "unexpected end of data");
        if (!QChar::isLowSurrogate(unit(k + 1)))
            decode_error(codec, bytes, pos, pos + 2, "illegal UTF-16 surrogate");
        ++k;
    }
    if (n % 2)
        decode_error(codec, bytes, bytes.size() - 1, bytes.size(), "truncated data");
    probe.finish(units);
    return out;
}

QByteArray encode_utf16(const char *codec, const QString &text, bool big_endian, bool bom)
{
    check_surrogates(codec, text);
    const qsizetype head = bom ? 2 : 0;
    QByteArray out(head + text.size() * 2, Qt::Uninitialized);
    auto *d = reinterpret_cast<std::uint8_t *>(out.data());
    if (bom) {
        d[0] = 0xFF;
        d[1] = 0xFE;
    }
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    if (big_endian) {
        for (qsizetype k = 0; k < text.size(); ++k) {
            d[head + 2 * k] = std::uint8_t(s[k] >> 8);
            d[head + 2 * k + 1] = std::uint8_t(s[k]);
        }
    } else {
        std::memcpy(d + head, s, size_t(text.size()) * 2);
    }
    return out;
}

template <class P>
QString decode_utf32(const char *codec, const QByteArray &bytes, qsizetype from, bool big_endian, P &probe)
{
    const auto *s = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out = P::active ? QString() : QString((n - from) / 4 * 2, Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    qsizetype o = 0;
    qsizetype i = from;
    for (; i + 4 <= n; i += 4) {
        char32_t cp = big_endian ? (char32_t(s[i]) << 24 | char32_t(s[i + 1]) << 16 | char32_t(s[i + 2]) << 8 | s[i + 3])
                                 : (char32_t(s[i + 3]) << 24 | char32_t(s[i + 2]) << 16 | char32_t(s[i + 1]) << 8 | s[i]);
        probe.mark(o, i);
        if (cp < 0xD800) {
            if constexpr (P::active)
                ++o;
            else
                d[o++] = char16_t(cp);
            continue;
        }
        if (cp > 0x10FFFF)
            decode_error(codec, bytes, i, i + 4, "code point not in range(0x110000)");
        if (cp < 0xE000)
            decode_error(codec, bytes, i, i + 4, "code point in surrogate code point range(0xd800, 0xe000)");
        if constexpr (P::active) {
            o += cp >= 0x10000 ? 2 : 1;
        } else if (cp >= 0x10000) {
            d[o++] = QChar::highSurrogate(cp);
            d[o++] = QChar::lowSurrogate(cp);
        } else {
            d[o++] = char16_t(cp);
        }
    }
    if (i < n)
        decode_error(codec, bytes, i, n, "truncated data");
    probe.finish(o);
    if constexpr (!P::active)
        out.truncate(o);
    return out;
}

QByteArray encode_utf32(const char *codec, const QString &text, bool big_endian, bool bom)
{
    check_surrogates(codec, text);
    QByteArray out((text.size() + (bom ? 1 : 0)) * 4, Qt::Uninitialized);
    auto *d = reinterpret_cast<std::uint8_t *>(out.data());
    qsizetype o = 0;
    auto put = [&](char32_t cp) {
        if (big_endian) {
            d[o] = std::uint8_t(cp >> 24);
            d[o + 1] = std::uint8_t(cp >> 16);
            d[o + 2] = std::uint8_t(cp >> 8);
            d[o + 3] = std::uint8_t(cp);
        } else {
            d[o] = std::uint8_t(cp);
            d[o + 1] = std::uint8_t(cp >> 8);
            d[o + 2] = std::uint8_t(cp >> 16);
            d[o + 3] = std::uint8_t(cp >> 24);
        }
        o += 4;
    };
    if (bom)
        put(0xFEFF);
    const QChar *s = text.constData();
    for (qsizetype i = 0; i < text.size();)
        put(next_code_point(s, text.size(), i));
    out.truncate(o);
    return out;
}

// UTF-7 as Python's codec (RFC 2152; Set O and white space written directly).
int utf7_category(char32_t c)
{
    // 0: direct, 1: Set O (optional direct), 2: white space, 3: special
    static const char CATEGORY[128] = {
        3, 3, 3, 3, 3, 3, 3, 3, 3, 2, 2, 3, 3, 2, 3, 3,  //
        3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,  //
        2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 3, 0, 0, 0, 0,  //
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0,  //
        1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 3, 1, 1, 1,  //
        1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 3, 3,  //
    };
    return c < 128 ? CATEGORY[c] : 3;
}

inline bool utf7_is_base64(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

inline unsigned utf7_from_base64(char32_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    return c == '+' ? 62 : 63;
}

inline char utf7_to_base64(unsigned v)
{
    static const char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    return B64[v & 0x3F];
}

template <class P>
QString decode_utf7(const char *codec, const QByteArray &bytes, P &probe)
{
    const auto *s = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const qsizetype n = bytes.size();
    OutFor<P> out;
    out.reserve(n);
    bool in_shift = false;
    std::uint32_t buffer = 0;
    int bits = 0;
    char16_t surrogate = 0;
    qsizetype shift_start = 0;
    qsizetype unit_start = 0;       // the byte with the first bit of the unit being read
    qsizetype surrogate_start = 0;  // the byte with the first bit of the held surrogate
    qsizetype i = 0;
    while (i < n) {
        char32_t ch = s[i];
        if (in_shift) {
            if (utf7_is_base64(ch)) {
                if (bits == 0)
                    unit_start = i;
                buffer = (buffer << 6) | utf7_from_base64(ch);
                bits += 6;
                ++i;
                if (bits >= 16) {
                    char16_t unit = char16_t(buffer >> (bits - 16));
                    bits -= 16;
                    buffer &= (1u << bits) - 1;
                    const qsizetype at = unit_start;
                    if (bits > 0)  // the next unit begins in this byte
                        unit_start = i - 1;
                    if (surrogate) {
                        probe.mark(out.size(), surrogate_start);
                        if (QChar::isLowSurrogate(unit)) {
                            out.put(QChar::surrogateToUcs4(surrogate, unit));
                            surrogate = 0;
                            continue;
                        }
                        out.unit(surrogate);
                        surrogate = 0;
                    }
                    if (QChar::isHighSurrogate(unit)) {
                        surrogate = unit;
                        surrogate_start = at;
                    } else {
                        probe.mark(out.size(), at);
                        out.unit(unit);
                    }
                }
            } else {
                in_shift = false;
                if (bits > 0) {
                    if (bits >= 6)
                        decode_error(codec, bytes, shift_start, i + 1, "partial character in shift sequence");
                    if (buffer != 0)
                        decode_error(codec, bytes, shift_start, i + 1, "non-zero padding bits in shift sequence");
                }
                if (surrogate && ch <= 127 && ch != '+') {
                    probe.mark(out.size(), surrogate_start);
                    out.unit(surrogate);
                }
                surrogate = 0;
                if (ch == '-')
                    ++i;
            }
        } else if (ch == '+') {
            shift_start = i;
            ++i;
            if (i < n && s[i] == '-') {
                ++i;
                probe.mark(out.size(), shift_start);
                out.unit(u'+');
            } else if (i < n && !utf7_is_base64(s[i])) {
                decode_error(codec, bytes, shift_start, i + 1, "ill-formed sequence");
            } else {
                in_shift = true;
                surrogate = 0;
                bits = 0;
                buffer = 0;
            }
        } else if (ch <= 127) {
            probe.mark(out.size(), i);
            ++i;
            out.unit(char16_t(ch));
        } else {
            decode_error(codec, bytes, i, i + 1, "unexpected special character");
        }
    }
    if (in_shift && (surrogate || bits >= 6 || (bits > 0 && buffer != 0)))
        decode_error(codec, bytes, shift_start, n, "unterminated shift sequence");
    probe.finish(out.size());
    return out.str();
}

QByteArray encode_utf7(const QString &text)
{
    auto direct = [](char32_t c) { return c > 0 && c < 128 && utf7_category(c) != 3; };
    QByteArray out;
    out.reserve(text.size() + 8);
    bool in_shift = false;
    std::uint32_t buffer = 0;
    int bits = 0;
    auto put_unit = [&](char16_t unit) {
        bits += 16;
        buffer = (buffer << 16) | unit;
        while (bits >= 6) {
            out.append(utf7_to_base64(buffer >> (bits - 6)));
            bits -= 6;
        }
        buffer &= (1u << bits) - 1;
    };
    const QChar *d = text.constData();
    for (qsizetype i = 0; i < text.size();) {
        char32_t ch = next_code_point(d, text.size(), i);
        if (in_shift) {
            if (direct(ch)) {
                if (bits) {
                    out.append(utf7_to_base64(buffer << (6 - bits)));
                    buffer = 0;
                    bits = 0;
                }
                in_shift = false;
                if (utf7_is_base64(ch) || ch == '-')
                    out.append('-');
                out.append(char(ch));
                continue;
            }
        } else {
            if (ch == '+') {
                out.append("+-");
                continue;
            }
            if (direct(ch)) {
                out.append(char(ch));
                continue;
            }
            out.append('+');
            in_shift = true;
        }
        if (ch >= 0x10000) {
            put_unit(QChar::highSurrogate(ch));
            put_unit(QChar::lowSurrogate(ch));
        } else {
            put_unit(char16_t(ch));
        }
    }
    if (bits)
        out.append(utf7_to_base64(buffer << (6 - bits)));
    if (in_shift)
        out.append('-');
    return out;
}

// ------------------------------------------------------------------ single-byte codecs

struct Sbcs {
    const SbcsData *data = nullptr;
    std::vector<std::int16_t> encode;  // 65536 entries, -1: not encodable
};

void build_sbcs(Sbcs &t, const SbcsData *data)
{
    t.data = data;
    t.encode.assign(0x10000, -1);
    for (int b = 0; b < 256; ++b) {
        char16_t cp = data->decode[b];
        if (cp != 0xFFFE && t.encode[cp] < 0)
            t.encode[cp] = std::int16_t(b);
    }
    for (int k = 0; k < data->extra_count; ++k)
        t.encode[data->extra[2 * k]] = std::int16_t(data->extra[2 * k + 1]);
}

// Answers a probe for a text of one unit a byte.
template <class P>
void probe_single_byte(const QByteArray &bytes, P &probe)
{
    probe.run(0, 0, bytes.size());
    probe.finish(bytes.size());
}

template <class P>
QString decode_sbcs(const SbcsData *data, const QByteArray &bytes, P &probe)
{
    const auto *s = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const qsizetype n = bytes.size();
    QString out = P::active ? QString() : QString(n, Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    const char16_t *table = data->decode;
    for (qsizetype i = 0; i < n; ++i) {
        char16_t c = table[s[i]];
        if (c == 0xFFFE)
            decode_error(data->name, bytes, i, i + 1, "character maps to <undefined>");
        if constexpr (!P::active)
            d[i] = c;
    }
    probe_single_byte(bytes, probe);
    return out;
}

QByteArray encode_sbcs(const Sbcs &t, const QString &text)
{
    const qsizetype n = text.size();
    QByteArray out(n, Qt::Uninitialized);
    char *d = out.data();
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    const std::int16_t *table = t.encode.data();
    for (qsizetype i = 0; i < n; ++i) {
        std::int16_t b = table[s[i]];
        if (b < 0)
            encode_error(t.data->name, text, i, "character maps to <undefined>");
        d[i] = char(b);
    }
    return out;
}

template <class P>
QString decode_ascii(const QByteArray &bytes, P &probe)
{
    const auto *s = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (s[i] >= 0x80)
            decode_error("ascii", bytes, i, i + 1, "ordinal not in range(128)");
    if constexpr (P::active) {
        probe_single_byte(bytes, probe);
        return {};
    } else {
        return QString::fromLatin1(bytes);
    }
}

template <class P>
QString decode_latin1(const QByteArray &bytes, P &probe)
{
    if constexpr (P::active) {
        probe_single_byte(bytes, probe);
        return {};
    } else {
        return QString::fromLatin1(bytes);
    }
}

QByteArray encode_limited(const char *codec, const QString &text, char16_t limit, const char *reason)
{
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i)
        if (s[i] >= limit)
            encode_error(codec, text, i, reason);
    return text.toLatin1();
}

// ------------------------------------------------------------------ multibyte tables

// The decoding table of a multibyte codec or an ISO-2022 charset.
struct ByteTable {
    std::array<std::uint32_t, 256> l1;
    std::vector<std::uint32_t> l2;                    // 65536 entries when used
    std::unordered_map<std::uint32_t, std::uint32_t> l3;

    void build(const MbRun *runs, int count)
    {
        l1.fill(INVALID);
        for (int r = 0; r < count; ++r) {
            const MbRun &run = runs[r];
            for (int k = 0; k < run.count; ++k) {
                std::uint32_t v = MB_VALUES[run.offset + k];
                std::uint32_t b = run.first + k;
                if (run.depth == 0) {
                    l1[b] = v;
                } else if (run.depth == 1) {
                    if (l2.empty())
                        l2.assign(0x10000, INVALID);
                    l2[(run.prefix << 8) | b] = v;
                } else {
                    l3[(run.prefix << 8) | b] = v;
                }
            }
        }
    }
    std::uint32_t two(std::uint8_t a, std::uint8_t b) const
    {
        return l2.empty() ? INVALID : l2[(std::uint32_t(a) << 8) | b];
    }
    std::uint32_t three(std::uint8_t a, std::uint8_t b, std::uint8_t c) const
    {
        auto it = l3.find((std::uint32_t(a) << 16) | (std::uint32_t(b) << 8) | c);
        return it == l3.end() ? INVALID : it->second;
    }
};

inline std::uint64_t pack_code(std::uint32_t bytes, int len)
{
    return (std::uint64_t(len) << 32) | bytes;
}

inline std::uint64_t pair_key(char32_t a, char32_t b)
{
    return (std::uint64_t(a) << 32) | b;
}

struct Mbcs {
    const MbcsData *data = nullptr;
    ByteTable decode;
    std::unordered_map<char32_t, std::uint64_t> encode;      // code point: len << 32 | bytes
    std::unordered_map<std::uint64_t, std::uint64_t> pairs;  // (first, second): code
    std::unordered_set<char32_t> pair_starts;
    std::array<std::uint8_t, 30> choseong_byte{};  // euc_kr: index to jamo byte
    std::array<std::uint8_t, 28> jongseong_byte{};
};

void build_mbcs(Mbcs &t, const MbcsData *data)
{
    t.data = data;
    t.decode.build(data->runs, data->run_count);
    for (int r = 0; r < data->run_count; ++r) {
        const MbRun &run = data->runs[r];
        for (int k = 0; k < run.count; ++k) {
            std::uint32_t v = MB_VALUES[run.offset + k];
            if (v == NODE || v == FOUR || v == MAKEUP || v == INVALID)
                continue;
            std::uint32_t bytes = (run.prefix << 8) | std::uint32_t(run.first + k);
            std::uint64_t code = pack_code(bytes, run.depth + 1);
            if (v & PAIR) {
                std::uint32_t p = v & ~PAIR;
                t.pairs.emplace(pair_key(MB_PAIRS[2 * p], MB_PAIRS[2 * p + 1]), code);
            } else {
                t.encode.emplace(v, code);
            }
        }
    }
    for (int k = 0; k < data->extra_count; ++k) {
        const std::uint32_t *e = data->extra + 3 * k;
        if (e[2] == 0)
            t.encode.erase(e[0]);
        else
            t.encode[e[0]] = pack_code(e[1], int(e[2]));
    }
    for (int k = 0; k < data->pair_extra_count; ++k) {
        const std::uint32_t *e = data->pair_extra + 4 * k;
        if (e[3] == 0)
            t.pairs.erase(pair_key(e[0], e[1]));
        else
            t.pairs[pair_key(e[0], e[1])] = pack_code(e[2], int(e[3]));
    }
    for (const auto &p : t.pairs)
        t.pair_starts.insert(char32_t(p.first >> 32));
    if (std::strcmp(data->name, "euc_kr") == 0) {
        for (int k = 0; k < 30; ++k)
            if (EUCKR_CHOSEONG[k] != 0xFF && EUCKR_CHOSEONG[k] < 30 && !t.choseong_byte[EUCKR_CHOSEONG[k]])
                t.choseong_byte[EUCKR_CHOSEONG[k]] = std::uint8_t(0xA1 + k);
        for (int k = 0; k < 30; ++k)
            if (EUCKR_JONGSEONG[k] != 0xFF && EUCKR_JONGSEONG[k] < 28 && !t.jongseong_byte[EUCKR_JONGSEONG[k]])
                t.jongseong_byte[EUCKR_JONGSEONG[k]] = std::uint8_t(0xA1 + k);
        t.jongseong_byte[0] = 0xD4;  // the filler: no final consonant
    }
}

// gb18030's four-byte sequences: linear index to code point and back.
char32_t gb18030_four_decode(std::uint32_t index)
{
    if (index >= GB18030_SUPPLEMENTARY_INDEX) {
        std::uint32_t cp = 0x10000 + (index - GB18030_SUPPLEMENTARY_INDEX);
        return cp <= 0x10FFFF ? cp : INVALID;
    }
    const std::uint32_t n = sizeof(GB18030_RANGES) / sizeof(GB18030_RANGES[0]) / 3;
    std::uint32_t lo = 0, hi = n;
    while (lo < hi) {  // the last range starting at or before index
        std::uint32_t mid = (lo + hi) / 2;
        if (GB18030_RANGES[3 * mid] <= index)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0)
        return INVALID;
    const std::uint32_t *r = GB18030_RANGES + 3 * (lo - 1);
    return index < r[0] + r[2] ? r[1] + (index - r[0]) : INVALID;
}

bool gb18030_four_encode(char32_t cp, std::uint32_t &index)
{
    if (cp >= 0x10000) {
        if (cp > 0x10FFFF)
            return false;
        index = GB18030_SUPPLEMENTARY_INDEX + (cp - 0x10000);
        return true;
    }
    const std::uint32_t n = sizeof(GB18030_RANGES) / sizeof(GB18030_RANGES[0]) / 3;
    for (std::uint32_t k = 0; k < n; ++k) {  // ranges are in code point order too
        const std::uint32_t *r = GB18030_RANGES + 3 * k;
        if (cp >= r[1] && cp < r[1] + r[2]) {
            index = r[0] + (cp - r[1]);
            return true;
        }
    }
    return false;
}

template <class P>
QString decode_mbcs(const Mbcs &t, const QByteArray &bytes, P &probe)
{
    const char *name = t.data->name;
    const auto *s = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const qsizetype n = bytes.size();
    const ByteTable &tb = t.decode;
    OutFor<P> out;
    out.reserve(n);
    auto put_value = [&](std::uint32_t v) {
        if (v & PAIR) {
            std::uint32_t p = v & ~PAIR;
            out.put(MB_PAIRS[2 * p]);
            out.put(MB_PAIRS[2 * p + 1]);
        } else {
            out.put(v);
        }
    };
    qsizetype i = 0;
    while (i < n) {
        probe.mark(out.size(), i);  // each round makes one character
        std::uint32_t v = tb.l1[s[i]];
        if (v == INVALID)
            decode_error(name, bytes, i, i + 1, "illegal multibyte sequence");
        if (v != NODE) {
            put_value(v);
            ++i;
            continue;
        }
        if (i + 1 >= n)
            decode_error(name, bytes, i, n, "incomplete multibyte sequence");
        v = tb.two(s[i], s[i + 1]);
        if (v == INVALID)
            decode_error(name, bytes, i, i + 1, "illegal multibyte sequence");
        if (v == NODE) {
            if (i + 2 >= n)
                decode_error(name, bytes, i, n, "incomplete multibyte sequence");
            v = tb.three(s[i], s[i + 1], s[i + 2]);
            if (v == INVALID)
                decode_error(name, bytes, i, i + 1, "illegal multibyte sequence");
            put_value(v);
            i += 3;
        } else if (v == FOUR) {
            if (i + 3 >= n)
                decode_error(name, bytes, i, n, "incomplete multibyte sequence");
            std::uint8_t b3 = s[i + 2], b4 = s[i + 3];
            if (b3 < 0x81 || b3 > 0xFE || b4 < 0x30 || b4 > 0x39)
                decode_error(name, bytes, i, i + 1, "illegal multibyte sequence");
            std::uint32_t index = (((std::uint32_t(s[i] - 0x81) * 10 + (s[i + 1] - 0x30)) * 126 + (b3 - 0x81)) * 10) + (b4 - 0x30);
            char32_t cp = gb18030_four_decode(index);
            if (cp == INVALID)
                decode_error(name, bytes, i, i + 4, "illegal multibyte sequence");
            out.put(cp);
            i += 4;
        } else if (v == MAKEUP) {
            // KS X 1001:1998 Annex 3: A4 D4 A4 <initial> A4 <medial> A4 <final>
            if (i + 7 >= n)
                decode_error(name, bytes, i, n, "incomplete multibyte sequence");
            if (s[i + 2] != 0xA4 || s[i + 4] != 0xA4 || s[i + 6] != 0xA4)
                decode_error(name, bytes, i, i + 8, "illegal multibyte sequence");
            std::uint8_t c1 = s[i + 3], c2 = s[i + 5], c3 = s[i + 7];
            int cho = (c1 >= 0xA1 && c1 <= 0xBE) ? EUCKR_CHOSEONG[c1 - 0xA1] : 0xFF;
            int jung = (c2 >= 0xBF && c2 <= 0xD3) ? c2 - 0xBF : 0xFF;
            int jong = c3 == 0xD4 ? 0 : (c3 >= 0xA1 && c3 <= 0xBE) ? EUCKR_JONGSEONG[c3 - 0xA1] : 0xFF;
            if (cho == 0xFF || jung == 0xFF || jong == 0xFF)
                decode_error(name, bytes, i, i + 8, "illegal multibyte sequence");
            out.put(0xAC00 + cho * 588 + jung * 28 + jong);
            i += 8;
        } else {
            put_value(v);
            i += 2;
        }
    }
    probe.finish(out.size());
    return out.str();
}

QByteArray encode_mbcs(const Mbcs &t, const QString &text)
{
    const char *name = t.data->name;
    const bool gb18030 = std::strcmp(name, "gb18030") == 0;
    const bool euc_kr = std::strcmp(name, "euc_kr") == 0;
    QByteArray out;
    out.reserve(text.size() * 2);
    const QChar *d = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const qsizetype at = i;
        char32_t cp = next_code_point(d, n, i);
        if (cp < 0x80 && !t.pair_starts.count(cp)) {
            auto it = t.encode.find(cp);
            if (it != t.encode.end() && (it->second >> 32) == 1) {
                out.append(char(it->second & 0xFF));
                continue;
            }
        }
        if (i < n && t.pair_starts.count(cp)) {
            qsizetype j = i;
            char32_t next = next_code_point(d, n, j);
            auto it = t.pairs.find(pair_key(cp, next));
            if (it != t.pairs.end()) {
                put_packed(out, std::uint32_t(it->second), int(it->second >> 32));
                i = j;
                continue;
            }
        }
        auto it = t.encode.find(cp);
        if (it != t.encode.end()) {
            put_packed(out, std::uint32_t(it->second), int(it->second >> 32));
            continue;
        }
        std::uint32_t index;
        if (gb18030 && !(cp >= 0xD800 && cp < 0xE000) && gb18030_four_encode(cp, index)) {
            char b[4];
            b[3] = char(0x30 + index % 10);
            index /= 10;
            b[2] = char(0x81 + index % 126);
            index /= 126;
            b[1] = char(0x30 + index % 10);
            b[0] = char(0x81 + index / 10);
            out.append(b, 4);
            continue;
        }
        if (euc_kr && cp >= 0xAC00 && cp <= 0xD7A3) {
            std::uint32_t v = cp - 0xAC00;
            std::uint8_t c1 = t.choseong_byte[v / 588], c3 = t.jongseong_byte[v % 28];
            if (c1 && c3) {
                const char seq[8] = {char(0xA4), char(0xD4), char(0xA4), char(c1),
                                     char(0xA4), char(0xBF + (v / 28) % 21), char(0xA4), char(c3)};
                out.append(seq, 8);
                continue;
            }
        }
        encode_error(name, text, at, "illegal multibyte sequence");
    }
    return out;
}

// ------------------------------------------------------------------ ISO-2022 and hz

constexpr std::uint8_t CH_ESC = 0x1B, CH_SO = 0x0E, CH_SI = 0x0F;
constexpr std::uint8_t MARK_ASCII = 'B';

struct Iso {
    const IsoData *data = nullptr;
    std::unordered_map<char32_t, std::pair<int, std::uint32_t>> encode;  // designation, code
};

// The runtime decoding tables of ISO_TABLES, shared by the codecs.
const ByteTable &iso_table(int index)
{
    static constexpr int COUNT = sizeof(ISO_TABLES) / sizeof(ISO_TABLES[0]);
    static std::array<std::once_flag, COUNT> flags;
    static std::array<std::unique_ptr<ByteTable>, COUNT> tables;
    std::call_once(flags[index], [index] {
        auto t = std::make_unique<ByteTable>();
        t->build(ISO_TABLES[index].runs, ISO_TABLES[index].run_count);
        tables[index] = std::move(t);
    });
    return *tables[index];
}

// Adds the inverse of a charset table to an encoding map (code points >= 0x80,
// first code winning; entries already there stay).
void add_inverse(std::unordered_map<char32_t, std::pair<int, std::uint32_t>> &map, int table, int designation)
{
    const IsoTable &t = ISO_TABLES[table];
    for (int r = 0; r < t.run_count; ++r) {
        const MbRun &run = t.runs[r];
        for (int k = 0; k < run.count; ++k) {
            std::uint32_t v = MB_VALUES[run.offset + k];
            if ((v & PAIR) || v < 0x80)
                continue;
            std::uint32_t code = run.depth ? ((run.prefix << 8) | std::uint32_t(run.first + k)) : std::uint32_t(run.first + k);
            map.emplace(v, std::make_pair(designation, code));
        }
    }
}

void apply_iso_extra(std::unordered_map<char32_t, std::pair<int, std::uint32_t>> &map, const std::int32_t *extra, int count)
{
    for (int k = 0; k < count; ++k) {
        const std::int32_t *e = extra + 3 * k;
        if (e[1] < 0)
            map.erase(char32_t(e[0]));
        else
            map[char32_t(e[0])] = {e[1], std::uint32_t(e[2])};
    }
}

void build_iso(Iso &t, const IsoData *data)
{
    t.data = data;
    for (int d = 0; d < data->designation_count; ++d) {
        for (int m = 0; m < data->mark_count; ++m) {
            if (!data->marks[m].g2 && data->marks[m].mark == data->designations[d].mark) {
                add_inverse(t.encode, data->marks[m].table, d);
                break;
            }
        }
    }
    apply_iso_extra(t.encode, data->extra, data->extra_count);
}

const IsoMark *find_mark(const IsoData *data, std::uint8_t mark, bool g2)
{
    for (int m = 0; m < data->mark_count; ++m)
        if (data->marks[m].mark == mark && data->marks[m].g2 == g2)
            return &data->marks[m];
    return nullptr;
}

template <class P>
QString decode_iso2022(const IsoData *data, const QByteArray &bytes, P &probe)
{
    const char *name = data->name;
    const bool korean = std::strcmp(name, "iso2022_kr") == 0;
    const bool no_shift = !korean;   // the Japanese codecs ignore SO and SI
    const bool jisx0208_ext = !korean;  // ESC & @ ESC $ B
    const bool use_g2 = std::strcmp(name, "iso2022_jp_2") == 0;
    const auto *s = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const qsizetype n = bytes.size();
    OutFor<P> out;
    out.reserve(n);
    std::uint8_t g[3] = {MARK_ASCII, MARK_ASCII, MARK_ASCII};
    bool shifted = false;
    bool esc_throughout = false;
    auto is_escend = [](std::uint8_t c) { return (c >= 'A' && c <= 'Z') || c == '@'; };
    auto illegal = [&](qsizetype at, qsizetype len) { decode_error(name, bytes, at, at + len, "illegal multibyte sequence"); };
    auto incomplete = [&](qsizetype at) { decode_error(name, bytes, at, n, "incomplete multibyte sequence"); };
    qsizetype i = 0;
    while (i < n) {
        // A round makes at most one character, from byte i unless said otherwise;
        // escapes and shifts make none, and the next round marks again.
        probe.mark(out.size(), i);
        std::uint8_t c = s[i];
        if (esc_throughout) {
            // After an escape that is not ISO-2022: bytes pass as Latin-1 up to a final byte.
            out.put(c);
            ++i;
            if (is_escend(c))
                esc_throughout = false;
            continue;
        }
        if (c == CH_ESC) {
            if (i + 1 >= n)
                incomplete(i);
            std::uint8_t c2 = s[i + 1];
            if (c2 == '(' || c2 == ')' || c2 == '$' || c2 == '.' || c2 == '&') {
                // CPython's iso2022processesc
                const std::uint8_t *e = s + i;
                const qsizetype left = n - i;
                qsizetype esclen = 0;
                qsizetype k;
                for (k = 1; k < 16; ++k) {
                    if (k >= left)
                        incomplete(i);
                    if (is_escend(e[k])) {
                        esclen = k + 1;
                        break;
                    }
                    if (jisx0208_ext && k + 1 < left && e[k] == '&' && e[k + 1] == '@')
                        k += 2;
                }
                std::uint8_t charset = 0;
                int designation = 0;
                switch (esclen) {
                case 3:
                    if (e[1] == '$') {
                        charset = e[2] | 0x80;
                        designation = 0;
                    } else {
                        charset = e[2];
                        if (e[1] == '(')
                            designation = 0;
                        else if (e[1] == ')')
                            designation = 1;
                        else if (use_g2 && e[1] == '.')
                            designation = 2;
                        else
                            illegal(i, 3);
                    }
                    break;
                case 4:
                    if (e[1] != '$')
                        illegal(i, 4);
                    charset = e[3] | 0x80;
                    if (e[2] == '(')
                        designation = 0;
                    else if (e[2] == ')')
                        designation = 1;
                    else
                        illegal(i, 4);
                    break;
                case 6:
                    if (jisx0208_ext && e[3] == CH_ESC && e[4] == '$' && e[5] == 'B') {
                        charset = 'B' | 0x80;
                        designation = 0;
                    } else {
                        illegal(i, 6);
                    }
                    break;
                default:
                    illegal(i, esclen ? esclen : 1);
                }
                if (charset != MARK_ASCII && !find_mark(data, charset, false))
                    illegal(i, esclen);
                g[designation] = charset;
                i += esclen;
            } else if (use_g2 && c2 == 'N') {
                // single shift 2: one character of G2
                if (i + 2 >= n)
                    incomplete(i);
                std::uint8_t c3 = s[i + 2];
                probe.mark(out.size(), i + 2);  // the character's own byte, after the shift
                if (g[2] == MARK_ASCII) {
                    if (c3 & 0x80)
                        illegal(i, 3);
                    out.put(c3);
                } else {
                    const IsoMark *m = find_mark(data, g[2], true);
                    std::uint32_t v = m ? iso_table(m->table).l1[c3] : INVALID;
                    if (v == INVALID)
                        illegal(i, 3);
                    out.put(v);
                }
                i += 3;
            } else {
                out.put(CH_ESC);
                esc_throughout = true;
                ++i;
            }
            continue;
        }
        if (c == CH_SI && !no_shift) {
            shifted = false;
            ++i;
            continue;
        }
        if (c == CH_SO && !no_shift) {
            shifted = true;
            ++i;
            continue;
        }
        if (c == '\n') {
            shifted = false;
            out.put(c);
            ++i;
            continue;
        }
        if (c < 0x20 || c == CH_SI || c == CH_SO) {
            out.put(c);
            ++i;
            continue;
        }
        if (c >= 0x80)
            illegal(i, 1);
        std::uint8_t charset = shifted ? g[1] : g[0];
        if (charset == MARK_ASCII) {
            out.put(c);
            ++i;
            continue;
        }
        const IsoMark *m = find_mark(data, charset, false);
        const ByteTable &tb = iso_table(m->table);
        const int width = (charset & 0x80) ? 2 : 1;
        if (i + width > n)
            incomplete(i);
        std::uint32_t v = width == 1 ? tb.l1[c] : tb.two(c, s[i + 1]);
        if (v == INVALID)
            illegal(i, width);
        if (v & PAIR) {
            std::uint32_t p = v & ~PAIR;
            out.put(MB_PAIRS[2 * p]);
            out.put(MB_PAIRS[2 * p + 1]);
        } else {
            out.put(v);
        }
        i += width;
    }
    probe.finish(out.size());
    return out.str();
}

QByteArray encode_iso2022(const Iso &t, const QString &text)
{
    const IsoData *data = t.data;
    QByteArray out;
    out.reserve(text.size() * 2);
    std::uint8_t g0 = MARK_ASCII, g1 = MARK_ASCII;
    bool shifted = false;
    const QChar *d = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const qsizetype at = i;
        char32_t cp = next_code_point(d, n, i);
        if (cp < 0x80) {
            if (g0 != MARK_ASCII) {
                out.append("\x1b(B");
                g0 = MARK_ASCII;
            }
            if (shifted) {
                out.append(char(CH_SI));
                shifted = false;
            }
            out.append(char(cp));
            continue;
        }
        auto it = t.encode.find(cp);
        if (it == t.encode.end())
            encode_error(data->name, text, at, "illegal multibyte sequence");
        const IsoDesignation &dsg = data->designations[it->second.first];
        if (dsg.plane == 0) {
            if (shifted) {
                out.append(char(CH_SI));
                shifted = false;
            }
            if (g0 != dsg.mark) {
                out.append(dsg.escape);
                g0 = dsg.mark;
            }
        } else {
            if (g1 != dsg.mark) {
                out.append(dsg.escape);
                g1 = dsg.mark;
            }
            if (!shifted) {
                out.append(char(CH_SO));
                shifted = true;
            }
        }
        put_packed(out, it->second.second, dsg.width);
    }
    if (shifted)
        out.append(char(CH_SI));
    if (g0 != MARK_ASCII)
        out.append("\x1b(B");
    return out;
}

template <class P>
QString decode_hz(const QByteArray &bytes, P &probe)
{
    const ByteTable &tb = iso_table(HZ_TABLE);
    const auto *s = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const qsizetype n = bytes.size();
    OutFor<P> out;
    out.reserve(n);
    bool gb = false;
    qsizetype i = 0;
    while (i < n) {
        probe.mark(out.size(), i);  // as in decode_iso2022
        std::uint8_t c = s[i];
        if (c == '~') {
            if (i + 1 >= n)
                decode_error("hz", bytes, i, n, "incomplete multibyte sequence");
            std::uint8_t c2 = s[i + 1];
            if (c2 == '~' && !gb)
                out.put(u'~');
            else if (c2 == '{' && !gb)
                gb = true;
            else if (c2 == '\n' && !gb)
                ;  // line continuation
            else if (c2 == '}' && gb)
                gb = false;
            else
                decode_error("hz", bytes, i, i + 1, "illegal multibyte sequence");
            i += 2;
            continue;
        }
        if (c & 0x80)
            decode_error("hz", bytes, i, i + 1, "illegal multibyte sequence");
        if (!gb) {
            out.put(c);
            ++i;
            continue;
        }
        if (i + 1 >= n)
            decode_error("hz", bytes, i, n, "incomplete multibyte sequence");
        std::uint32_t v = tb.two(c, s[i + 1]);
        if (v == INVALID || (v & PAIR))
            decode_error("hz", bytes, i, i + 1, "illegal multibyte sequence");
        out.put(v);
        i += 2;
    }
    probe.finish(out.size());
    return out.str();
}

QByteArray encode_hz(const std::unordered_map<char32_t, std::pair<int, std::uint32_t>> &map, const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    bool gb = false;
    const QChar *d = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const qsizetype at = i;
        char32_t cp = next_code_point(d, n, i);
        if (cp < 0x80) {
            if (gb) {
                out.append("~}");
                gb = false;
            }
            out.append(char(cp));
            if (cp == '~')
                out.append('~');
            continue;
        }
        auto it = map.find(cp);
        if (it == map.end())
            encode_error("hz", text, at, "illegal multibyte sequence");
        if (!gb) {
            out.append("~{");
            gb = true;
        }
        put_packed(out, it->second.second, 2);
    }
    if (gb)
        out.append("~}");
    return out;
}

// ------------------------------------------------------------------ registry

enum class Kind { Ascii, Latin1, Utf8, Utf8Sig, Utf16, Utf16Le, Utf16Be, Utf32, Utf32Le, Utf32Be, Utf7, Sbcs, Mbcs, Iso, Hz };

struct Codec {
    Kind kind;
    int index = 0;        // into SBCS_DATA, MBCS_DATA or ISO_DATA
    const char *name;     // the canonical name, as in ENCODING_LIST
};

// Python's normalisation of an encoding name: lower case, runs of punctuation and
// spaces to one underscore.
QString normalize_encoding_name(const QString &name)
{
    QString out;
    bool pending = false;
    for (QChar c : name.trimmed()) {
        if (c.isLetterOrNumber() || c == u'.') {
            if (pending && !out.isEmpty())
                out.append(u'_');
            pending = false;
            out.append(c.toLower());
        } else {
            pending = true;
        }
    }
    return out;
}

const QHash<QString, Codec> &codec_registry()
{
    static const QHash<QString, Codec> registry = [] {
        QHash<QString, Codec> r;
        r.insert("ascii", {Kind::Ascii, 0, "ascii"});
        r.insert("latin_1", {Kind::Latin1, 0, "latin_1"});
        r.insert("utf_8", {Kind::Utf8, 0, "utf_8"});
        r.insert("utf_8_sig", {Kind::Utf8Sig, 0, "utf_8_sig"});
        r.insert("utf_16", {Kind::Utf16, 0, "utf_16"});
        r.insert("utf_16_le", {Kind::Utf16Le, 0, "utf_16_le"});
        r.insert("utf_16_be", {Kind::Utf16Be, 0, "utf_16_be"});
        r.insert("utf_32", {Kind::Utf32, 0, "utf_32"});
        r.insert("utf_32_le", {Kind::Utf32Le, 0, "utf_32_le"});
        r.insert("utf_32_be", {Kind::Utf32Be, 0, "utf_32_be"});
        r.insert("utf_7", {Kind::Utf7, 0, "utf_7"});
        r.insert("hz", {Kind::Hz, 0, "hz"});
        int k = 0;
        for (const SbcsData &d : SBCS_DATA) {
            if (!r.contains(QLatin1String(d.name)))
                r.insert(QLatin1String(d.name), {Kind::Sbcs, k, d.name});
            ++k;
        }
        k = 0;
        for (const MbcsData &d : MBCS_DATA)
            r.insert(QLatin1String(d.name), {Kind::Mbcs, k++, d.name});
        k = 0;
        for (const IsoData &d : ISO_DATA)
            r.insert(QLatin1String(d.name), {Kind::Iso, k++, d.name});
        // A few spellings of the common names that Python also knows.
        const char *aliases[][2] = {
            {"utf8", "utf_8"},        {"utf16", "utf_16"},     {"utf32", "utf_32"},
            {"utf7", "utf_7"},        {"latin1", "latin_1"},   {"iso8859_1", "latin_1"},
            {"iso_8859_1", "latin_1"}, {"us_ascii", "ascii"},  {"utf_16le", "utf_16_le"},
            {"utf_16be", "utf_16_be"}, {"utf_32le", "utf_32_le"}, {"utf_32be", "utf_32_be"},
            {"utf8_sig", "utf_8_sig"}, {"sjis", "shift_jis"},  {"eucjp", "euc_jp"},
        };
        for (const auto &a : aliases)
            r.insert(QLatin1String(a[0]), r.value(QLatin1String(a[1])));
        return r;
    }();
    return registry;
}

const Codec &find_codec(const QString &encoding)
{
    const auto &registry = codec_registry();
    auto it = registry.constFind(encoding);
    if (it == registry.constEnd()) {
        QString name = normalize_encoding_name(encoding);
        if (name.startsWith(QLatin1String("iso_8859_")))
            name.replace(0, 9, QLatin1String("iso8859_"));
        else if (name.startsWith(QLatin1String("windows_125")))
            name.replace(0, 8, QLatin1String("cp"));
        it = registry.constFind(name);
    }
    if (it == registry.constEnd())
        throw EncodingError(QStringLiteral("unknown encoding: %1").arg(encoding));
    return *it;
}

template <typename T, typename Data, std::size_t N>
const T &lazy_table(const Data (&data)[N], int index, void (*build)(T &, const Data *))
{
    static std::array<std::once_flag, N> flags;
    static std::array<std::unique_ptr<T>, N> tables;
    std::call_once(flags[index], [&data, index, build] {
        auto t = std::make_unique<T>();
        build(*t, &data[index]);
        tables[index] = std::move(t);
    });
    return *tables[index];
}

const Sbcs &sbcs(int index) { return lazy_table<Sbcs>(SBCS_DATA, index, build_sbcs); }
const Mbcs &mbcs(int index) { return lazy_table<Mbcs>(MBCS_DATA, index, build_mbcs); }
const Iso &iso(int index) { return lazy_table<Iso>(ISO_DATA, index, build_iso); }

const std::unordered_map<char32_t, std::pair<int, std::uint32_t>> &hz_map()
{
    static const auto map = [] {
        std::unordered_map<char32_t, std::pair<int, std::uint32_t>> m;
        add_inverse(m, HZ_TABLE, 0);
        apply_iso_extra(m, HZ_EXTRA, HZ_EXTRA_COUNT);
        return m;
    }();
    return map;
}

bool starts_with(const QByteArray &b, const char *prefix, int len)
{
    return b.size() >= len && std::memcmp(b.constData(), prefix, size_t(len)) == 0;
}

}  // namespace

const QStringList ENCODING_LIST = {
    "ascii", "big5", "big5hkscs", "cp037", "cp273", "cp424", "cp437", "cp500", "cp720", "cp737",
    "cp775", "cp850", "cp852", "cp855", "cp856", "cp857", "cp858", "cp860", "cp861", "cp862",
    "cp863", "cp864", "cp865", "cp866", "cp869", "cp874", "cp875", "cp932", "cp949", "cp950",
    "cp1006", "cp1026", "cp1125", "cp1140", "cp1250", "cp1251", "cp1252", "cp1253", "cp1254",
    "cp1255", "cp1256", "cp1257", "cp1258", "euc_jp", "euc_jis_2004", "euc_jisx0213", "euc_kr",
    "gb2312", "gbk", "gb18030", "hz", "iso2022_jp", "iso2022_jp_1", "iso2022_jp_2",
    "iso2022_jp_2004", "iso2022_jp_3", "iso2022_jp_ext", "iso2022_kr", "latin_1", "iso8859_2",
    "iso8859_3", "iso8859_4", "iso8859_5", "iso8859_6", "iso8859_7", "iso8859_8", "iso8859_9",
    "iso8859_10", "iso8859_11", "iso8859_13", "iso8859_14", "iso8859_15", "iso8859_16", "johab",
    "koi8_r", "koi8_t", "koi8_u", "kz1048", "mac_cyrillic", "mac_greek", "mac_iceland",
    "mac_latin2", "mac_roman", "mac_turkish", "ptcp154", "shift_jis", "shift_jis_2004",
    "shift_jisx0213", "utf_32", "utf_32_be", "utf_32_le", "utf_16", "utf_16_be", "utf_16_le",
    "utf_7", "utf_8", "utf_8_sig",
};

namespace {

template <class P>
QString decode_as(const Codec &c, const QByteArray &bytes, P &probe)
{
    switch (c.kind) {
    case Kind::Ascii:
        return decode_ascii(bytes, probe);
    case Kind::Latin1:
        return decode_latin1(bytes, probe);
    case Kind::Utf8:
        return decode_utf8(c.name, bytes, 0, probe);
    case Kind::Utf8Sig:
        return decode_utf8(c.name, bytes, starts_with(bytes, "\xEF\xBB\xBF", 3) ? 3 : 0, probe);
    case Kind::Utf16:
        if (starts_with(bytes, "\xFF\xFE", 2))
            return decode_utf16(c.name, bytes, 2, false, probe);
        if (starts_with(bytes, "\xFE\xFF", 2))
            return decode_utf16(c.name, bytes, 2, true, probe);
        return decode_utf16(c.name, bytes, 0, false, probe);
    case Kind::Utf16Le:
        return decode_utf16(c.name, bytes, 0, false, probe);
    case Kind::Utf16Be:
        return decode_utf16(c.name, bytes, 0, true, probe);
    case Kind::Utf32:
        if (starts_with(bytes, "\xFF\xFE\x00\x00", 4))
            return decode_utf32(c.name, bytes, 4, false, probe);
        if (starts_with(bytes, "\x00\x00\xFE\xFF", 4))
            return decode_utf32(c.name, bytes, 4, true, probe);
        return decode_utf32(c.name, bytes, 0, false, probe);
    case Kind::Utf32Le:
        return decode_utf32(c.name, bytes, 0, false, probe);
    case Kind::Utf32Be:
        return decode_utf32(c.name, bytes, 0, true, probe);
    case Kind::Utf7:
        return decode_utf7(c.name, bytes, probe);
    case Kind::Sbcs:
        return decode_sbcs(&SBCS_DATA[c.index], bytes, probe);
    case Kind::Mbcs:
        return decode_mbcs(mbcs(c.index), bytes, probe);
    case Kind::Iso:
        return decode_iso2022(&ISO_DATA[c.index], bytes, probe);
    case Kind::Hz:
        return decode_hz(bytes, probe);
    }
    throw EncodingError(QStringLiteral("unknown codec kind: %1").arg(QLatin1String(c.name)));
}

}  // namespace

QString decode_string(const QByteArray &bytes, const QString &encoding)
{
    NoProbe probe;
    return decode_as(find_codec(encoding), bytes, probe);
}

std::vector<qsizetype> byte_offsets(const QByteArray &bytes, const QString &encoding,
                                    const std::vector<qsizetype> &positions)
{
    const Codec &codec = find_codec(encoding);
    for (size_t k = 0; k < positions.size(); ++k) {
        if (positions[k] < 0)
            throw ValueError(QStringLiteral("position %1 is negative").arg(positions[k]));
        if (k > 0 && positions[k] < positions[k - 1])
            throw ValueError(QStringLiteral("positions are not in ascending order (%1 after %2)")
                                 .arg(positions[k])
                                 .arg(positions[k - 1]));
    }
    std::vector<qsizetype> offsets(positions.size());
    OffsetProbe probe{positions.data(), positions.data() + positions.size(), offsets.data()};
    decode_as(codec, bytes, probe);
    return offsets;
}

bool is_single_byte_encoding(const QString &encoding)
{
    const Kind kind = find_codec(encoding).kind;
    return kind == Kind::Ascii || kind == Kind::Latin1 || kind == Kind::Sbcs;
}

QByteArray encode_string(const QString &text, const QString &encoding)
{
    const Codec &c = find_codec(encoding);
    switch (c.kind) {
    case Kind::Ascii:
        return encode_limited(c.name, text, 0x80, "ordinal not in range(128)");
    case Kind::Latin1:
        return encode_limited(c.name, text, 0x100, "ordinal not in range(256)");
    case Kind::Utf8:
        return encode_utf8(c.name, text, false);
    case Kind::Utf8Sig:
        return encode_utf8(c.name, text, true);
    case Kind::Utf16:
        return encode_utf16(c.name, text, false, true);
    case Kind::Utf16Le:
        return encode_utf16(c.name, text, false, false);
    case Kind::Utf16Be:
        return encode_utf16(c.name, text, true, false);
    case Kind::Utf32:
        return encode_utf32(c.name, text, false, true);
    case Kind::Utf32Le:
        return encode_utf32(c.name, text, false, false);
    case Kind::Utf32Be:
        return encode_utf32(c.name, text, true, false);
    case Kind::Utf7:
        return encode_utf7(text);
    case Kind::Sbcs:
        return encode_sbcs(sbcs(c.index), text);
    case Kind::Mbcs:
        return encode_mbcs(mbcs(c.index), text);
    case Kind::Iso:
        return encode_iso2022(iso(c.index), text);
    case Kind::Hz:
        return encode_hz(hz_map(), text);
    }
    throw EncodingError(QStringLiteral("unknown encoding: %1").arg(encoding));
}
