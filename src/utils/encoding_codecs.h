#pragma once
// What the codec families of encodings.cpp share: the shapes of the generated
// tables, the error texts, the decoders' outputs and probes, and each
// family's entry points. Used by the encodings sources only.

#include "errors.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace codecs {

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

// The generated tables (encoding_tables.cpp).
extern const std::span<const SbcsData> SBCS_DATA;
extern const std::span<const MbcsData> MBCS_DATA;
extern const std::span<const IsoData> ISO_DATA;
extern const std::span<const IsoTable> ISO_TABLES;
extern const std::span<const std::uint32_t> MB_VALUES;
extern const std::span<const std::uint32_t> MB_PAIRS;
extern const std::span<const std::uint32_t> GB18030_RANGES;
extern const std::uint32_t GB18030_SUPPLEMENTARY_INDEX;
extern const std::span<const std::uint8_t> EUCKR_CHOSEONG;
extern const std::span<const std::uint8_t> EUCKR_JONGSEONG;
extern const int HZ_TABLE;
extern const std::int32_t *const HZ_EXTRA;
extern const int HZ_EXTRA_COUNT;

// ------------------------------------------------------------------ errors

QString char_repr(char32_t cp);
[[noreturn]] void decode_error(const char *codec, const QByteArray &bytes, qsizetype start,
                               qsizetype end, const char *reason);
// Counts the code points of text before the UTF-16 index.
qsizetype code_point_position(const QString &text, qsizetype index);
[[noreturn]] void encode_error(const char *codec, const QString &text, qsizetype index,
                               const char *reason);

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

struct Sbcs {
    const SbcsData *data = nullptr;
    std::vector<std::int16_t> encode;  // 65536 entries, -1: not encodable
};

struct Mbcs {
    const MbcsData *data = nullptr;
    ByteTable decode;
    std::unordered_map<char32_t, std::uint64_t> encode;      // code point: len << 32 | bytes
    std::unordered_map<std::uint64_t, std::uint64_t> pairs;  // (first, second): code
    std::unordered_set<char32_t> pair_starts;
    std::array<std::uint8_t, 30> choseong_byte{}; // euc_kr: index to jamo byte
    std::array<std::uint8_t, 28> jongseong_byte{};
};

struct Iso {
    const IsoData *data = nullptr;
    std::unordered_map<char32_t, std::pair<int, std::uint32_t>> encode;  // designation, code
};

// The runtime tables, built on first use, once (encoding_tables.cpp).
const Sbcs &sbcs(int index);
const Mbcs &mbcs(int index);
const Iso &iso(int index);
const ByteTable &iso_table(int index);
void build_sbcs(Sbcs &t, const SbcsData *data);
void build_mbcs(Mbcs &t, const MbcsData *data);
void build_iso(Iso &t, const IsoData *data);

// ------------------------------------------------------------------ the families

// Unicode (encodings_unicode.cpp).
template <class P>
QString decode_utf8(const char *codec, const QByteArray &bytes, qsizetype from, P &probe);
template <class P>
QString decode_utf16(const char *codec, const QByteArray &bytes, qsizetype from, bool big_endian, P &probe);
template <class P>
QString decode_utf32(const char *codec, const QByteArray &bytes, qsizetype from, bool big_endian, P &probe);
template <class P>
QString decode_utf7(const char *codec, const QByteArray &bytes, P &probe);
QByteArray encode_utf8(const char *codec, const QString &text, bool bom);
QByteArray encode_utf16(const char *codec, const QString &text, bool big_endian, bool bom);
QByteArray encode_utf32(const char *codec, const QString &text, bool big_endian, bool bom);
QByteArray encode_utf7(const QString &text);

// Single-byte tables (encodings_single_byte.cpp).
template <class P>
QString decode_sbcs(const SbcsData *data, const QByteArray &bytes, P &probe);
template <class P>
QString decode_ascii(const QByteArray &bytes, P &probe);
template <class P>
QString decode_latin1(const QByteArray &bytes, P &probe);
QByteArray encode_sbcs(const Sbcs &t, const QString &text);
QByteArray encode_limited(const char *codec, const QString &text, char16_t limit, const char *reason);

// Multibyte (encodings_multibyte.cpp).
template <class P>
QString decode_mbcs(const Mbcs &t, const QByteArray &bytes, P &probe);
QByteArray encode_mbcs(const Mbcs &t, const QString &text);

// ISO-2022 and hz (encodings_iso2022.cpp).
template <class P>
QString decode_iso2022(const IsoData *data, const QByteArray &bytes, P &probe);
template <class P>
QString decode_hz(const QByteArray &bytes, P &probe);
QByteArray encode_iso2022(const Iso &t, const QString &text);
const std::unordered_map<char32_t, std::pair<int, std::uint32_t>> &hz_map();
QByteArray encode_hz(const std::unordered_map<char32_t, std::pair<int, std::uint32_t>> &map, const QString &text);

} // namespace codecs
