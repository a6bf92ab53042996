// The Unicode codecs as Python writes them: UTF-8 (with and without a BOM), UTF-16, UTF-32 and UTF-7.

#include "encoding_codecs.h"

namespace codecs {

// Decodes strict UTF-8 as Python does (no overlong forms, no surrogates, nothing
// past U+10FFFF); a BOM is kept as U+FEFF.
template <class P>
QString decode_utf8(const char *codec, const QByteArray &bytes, qsizetype from, P &probe)
{
    const auto *s = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const qsizetype n = bytes.size();
    // Each input byte yields at most one UTF-16 unit (a four-byte sequence yields two), so n -
    // from units always suffice, and the truncate at the end cuts the unused tail. In probe mode
    // no text is built: output positions are only counted and passed to the probe.
    QString out = P::active ? QString() : QString(n - from, Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    qsizetype o = 0;
    qsizetype i = from;
    while (i < n) {
        // ASCII fast path, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            // A byte with its top bit set anywhere in the word ends the fast path, and the
            // byte-by-byte code below handles it.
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
        // The fast path can consume the whole input, leaving nothing for the slow path.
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
        // Lead bytes 0x80..0xC1 (continuation bytes and overlong two-byte forms) and 0xF5..0xFF
        // fall to the error branch.
        int need;
        char32_t cp;
        // lo and hi narrow only the first continuation byte. After E0 it must be A0..BF to forbid
        // overlong three-byte forms, and after ED 80..9F to forbid surrogates. After F0 it must be
        // 90..BF to forbid overlong four-byte forms, and after F4 80..8F so nothing passes
        // U+10FFFF.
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
        // Each continuation byte adds six bits; for E2 82 AC, cp goes 0x2, 0x82, 0x20AC.
        for (int k = 1; k <= need; ++k) {
            // A sequence cut off by the end of the input is reported over the lead byte through
            // the end.
            if (i + k >= n)
                decode_error(codec, bytes, i, n, "unexpected end of data");
            std::uint8_t t = s[i + k];
            std::uint8_t l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (t < l || t > h)
                decode_error(codec, bytes, i, i + k, "invalid continuation byte");
            cp = (cp << 6) | (t & 0x3F);
        }
        // The probe learns that output unit o starts at byte i, before i moves past the sequence.
        probe.mark(o, i);
        i += need + 1;
        if constexpr (P::active) {
            // Code points above U+FFFF take two UTF-16 units, a surrogate pair.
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
        // (c & 0xF800) == 0xD800 matches exactly U+D800..U+DFFF. A high surrogate directly
        // followed by a low one is a pair and both are skipped; any other surrogate is reported at
        // its index.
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
    // Checked first so that unpaired surrogates are reported with their index before toUtf8 runs.
    check_surrogates(codec, text);
    QByteArray out = text.toUtf8();
    if (bom)
        out.prepend("\xEF\xBB\xBF");
    return out;
}

template <class P>
QString decode_utf16(const char *codec, const QByteArray &bytes, qsizetype from, bool big_endian, P &probe)
{
    // s and n are relative to from; a final odd byte is left out of units and reported as
    // truncated after validation.
    const auto *s = reinterpret_cast<const std::uint8_t *>(bytes.constData()) + from;
    const qsizetype n = bytes.size() - from;
    const qsizetype units = n / 2;
    QString out = P::active ? QString() : QString(units, Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    // Outside probe mode the whole buffer is converted in one pass and then validated in place,
    // and the lambda below reads from it; probe mode decodes each unit from the bytes instead.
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
        // The mark comes before the surrogate checks, so a pair is marked once, at its high half.
        probe.mark(k, pos);
        if ((c & 0xF800) != 0xD800)
            continue;
        // After the range test, c >= 0xDC00 is a low surrogate with no high one before it.
        if (c >= 0xDC00)
            decode_error(codec, bytes, pos, pos + 2, "illegal encoding");
        // A high surrogate sits in the last whole unit. With an odd byte count the stray byte
        // counts as truncation; otherwise the data ends mid-pair.
        if (k + 1 >= units)
            decode_error(codec, bytes, pos, bytes.size(), n % 2 ? "truncated data" : "unexpected end of data");
        // Example: big-endian D8 3D DE 00 reads D83D then DE00, a valid pair, and k then skips the
        // low half.
        if (!QChar::isLowSurrogate(unit(k + 1)))
            decode_error(codec, bytes, pos, pos + 2, "illegal UTF-16 surrogate");
        ++k;
    }
    // The loop ignores a final odd byte; it is reported here only after every whole unit has
    // passed.
    if (n % 2)
        decode_error(codec, bytes, bytes.size() - 1, bytes.size(), "truncated data");
    probe.finish(units);
    return out;
}

QByteArray encode_utf16(const char *codec, const QString &text, bool big_endian, bool bom)
{
    check_surrogates(codec, text);
    // head reserves two bytes for the BOM, and each UTF-16 unit takes two bytes, so the size is
    // exact.
    const qsizetype head = bom ? 2 : 0;
    QByteArray out(head + text.size() * 2, Qt::Uninitialized);
    auto *d = reinterpret_cast<std::uint8_t *>(out.data());
    if (bom) {
        d[0] = 0xFF;
        d[1] = 0xFE;
    }
    const char16_t *s = reinterpret_cast<const char16_t *>(text.constData());
    // Big-endian output splits each unit high byte first; the other branch copies the units as
    // they lie in memory.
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
    // Each four-byte value yields at most two UTF-16 units; truncate trims the rest.
    QString out = P::active ? QString() : QString((n - from) / 4 * 2, Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    qsizetype o = 0;
    qsizetype i = from;
    // Only whole four-byte groups are read; a remainder of one to three bytes is reported as
    // truncated after the loop.
    for (; i + 4 <= n; i += 4) {
        // Example: little-endian 00 F6 01 00 gives cp 0x1F600, written as D83D DE00.
        char32_t cp = big_endian ? (char32_t(s[i]) << 24 | char32_t(s[i + 1]) << 16 | char32_t(s[i + 2]) << 8 | s[i + 3])
                                 : (char32_t(s[i + 3]) << 24 | char32_t(s[i + 2]) << 16 | char32_t(s[i + 1]) << 8 | s[i]);
        probe.mark(o, i);
        // Below U+D800 there is nothing to check, and exactly one unit is produced.
        if (cp < 0xD800) {
            if constexpr (P::active)
                ++o;
            else
                d[o++] = char16_t(cp);
            continue;
        }
        if (cp > 0x10FFFF)
            decode_error(codec, bytes, i, i + 4, "code point not in range(0x110000)");
        // Having passed the two tests above, a value below 0xE000 lies in D800..DFFF.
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
    // One four-byte value per UTF-16 unit plus the BOM is an upper bound, since a surrogate pair
    // becomes one value; truncate keeps only what put wrote.
    QByteArray out((text.size() + (bom ? 1 : 0)) * 4, Qt::Uninitialized);
    auto *d = reinterpret_cast<std::uint8_t *>(out.data());
    qsizetype o = 0;
    // put writes one code point at o in the chosen byte order and advances o by four.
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
    // next_code_point advances i itself, which is why the loop has no increment.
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
    // Anything outside ASCII is special and so is never written directly.
    return c < 128 ? CATEGORY[c] : 3;
}

inline bool utf7_is_base64(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Precondition: c passes utf7_is_base64, because any other value maps to 63. Examples: 'a' gives
// 26 and '0' gives 52.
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
    // The & 0x3F lets callers pass a buffer that still holds higher bits.
    static const char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    return B64[v & 0x3F];
}

template <class P>
QString decode_utf7(const char *codec, const QByteArray &bytes, P &probe)
{
    const auto *s = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const qsizetype n = bytes.size();
    // State kept across bytes: in_shift while inside a + run; buffer and bits hold base64 bits not
    // yet formed into a 16-bit unit; surrogate holds a high surrogate until the next unit shows
    // whether it pairs.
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
                // Example: +AGE- brings bits to 6, 12, then 18 with buffer 388, so the unit is 388
                // >> 2 = 0x61 ('a'), leaving 2 zero bits that pass the padding test at '-'.
                buffer = (buffer << 6) | utf7_from_base64(ch);
                bits += 6;
                ++i;
                if (bits >= 16) {
                    char16_t unit = char16_t(buffer >> (bits - 16));
                    bits -= 16;
                    // Only the bits not used by this unit are kept.
                    buffer &= (1u << bits) - 1;
                    const qsizetype at = unit_start;
                    if (bits > 0)  // the next unit begins in this byte
                        unit_start = i - 1;
                    // A held high surrogate is joined with a following low one into one code
                    // point; otherwise it is written alone and the current unit is handled as
                    // usual.
                    if (surrogate) {
                        // The mark uses the surrogate's start byte because that output position
                        // belongs to it.
                        probe.mark(out.size(), surrogate_start);
                        if (QChar::isLowSurrogate(unit)) {
                            out.put(QChar::surrogateToUcs4(surrogate, unit));
                            surrogate = 0;
                            continue;
                        }
                        out.unit(surrogate);
                        surrogate = 0;
                    }
                    // A high surrogate is held back, not written, until the next unit decides.
                    if (QChar::isHighSurrogate(unit)) {
                        surrogate = unit;
                        surrogate_start = at;
                    } else {
                        probe.mark(out.size(), at);
                        out.unit(unit);
                    }
                }
            } else {
                // Any non-base64 byte ends the shift. Six or more leftover bits mean a whole
                // base64 character went unused, and fewer must be zero padding.
                in_shift = false;
                if (bits > 0) {
                    if (bits >= 6)
                        decode_error(codec, bytes, shift_start, i + 1, "partial character in shift sequence");
                    if (buffer != 0)
                        decode_error(codec, bytes, shift_start, i + 1, "non-zero padding bits in shift sequence");
                }
                // A held high surrogate is written alone when an ASCII byte other than '+' ends
                // the shift.
                if (surrogate && ch <= 127 && ch != '+') {
                    probe.mark(out.size(), surrogate_start);
                    out.unit(surrogate);
                }
                surrogate = 0;
                // Only '-' is absorbed as the terminator; any other byte stays and is read again
                // outside the shift.
                if (ch == '-')
                    ++i;
            }
        } else if (ch == '+') {
            shift_start = i;
            ++i;
            // '+-' stands for a literal plus sign.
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
    // At the end of the input an open shift is accepted only when no surrogate is held and the
    // leftover bits are fewer than six and all zero.
    if (in_shift && (surrogate || bits >= 6 || (bits > 0 && buffer != 0)))
        decode_error(codec, bytes, shift_start, n, "unterminated shift sequence");
    probe.finish(out.size());
    return out.str();
}

QByteArray encode_utf7(const QString &text)
{
    // direct covers nonzero ASCII outside category 3; NUL and special characters go through
    // base64.
    auto direct = [](char32_t c) { return c > 0 && c < 128 && utf7_category(c) != 3; };
    QByteArray out;
    out.reserve(text.size() + 8);
    bool in_shift = false;
    std::uint32_t buffer = 0;
    int bits = 0;
    // put_unit appends 16 bits and emits every full six-bit group, keeping 0, 2 or 4 bits for the
    // next unit. Example: 0x00E9 emits 'A' and 'O' and keeps 4 bits of value 9.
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
                    // Leftover bits are left-aligned and zero-padded into one last character
                    // before leaving the shift.
                    out.append(utf7_to_base64(buffer << (6 - bits)));
                    buffer = 0;
                    bits = 0;
                }
                in_shift = false;
                // A '-' is written when the direct character could be read as base64 or would be
                // absorbed as the terminator.
                if (utf7_is_base64(ch) || ch == '-')
                    out.append('-');
                out.append(char(ch));
                continue;
            }
        } else {
            // A plus outside a shift is written as '+-'.
            if (ch == '+') {
                out.append("+-");
                continue;
            }
            if (direct(ch)) {
                out.append(char(ch));
                continue;
            }
            // Any other character opens a shift and falls through to the base64 writing below, as
            // non-direct characters inside a shift do.
            out.append('+');
            in_shift = true;
        }
        // Code points above U+FFFF are written as their two surrogate units.
        if (ch >= 0x10000) {
            put_unit(QChar::highSurrogate(ch));
            put_unit(QChar::lowSurrogate(ch));
        } else {
            put_unit(char16_t(ch));
        }
    }
    // The last partial group is padded and the shift closed with '-', so é (U+00E9) alone becomes
    // +AOk-.
    if (bits)
        out.append(utf7_to_base64(buffer << (6 - bits)));
    if (in_shift)
        out.append('-');
    return out;
}

// The decoders for a text and for a probe of its offsets.
template QString decode_utf8<NoProbe>(const char *, const QByteArray &, qsizetype, NoProbe &);
template QString decode_utf16<NoProbe>(const char *, const QByteArray &, qsizetype, bool, NoProbe &);
template QString decode_utf32<NoProbe>(const char *, const QByteArray &, qsizetype, bool, NoProbe &);
template QString decode_utf7<NoProbe>(const char *, const QByteArray &, NoProbe &);
template QString decode_utf8<OffsetProbe>(const char *, const QByteArray &, qsizetype, OffsetProbe &);
template QString decode_utf16<OffsetProbe>(const char *, const QByteArray &, qsizetype, bool, OffsetProbe &);
template QString decode_utf32<OffsetProbe>(const char *, const QByteArray &, qsizetype, bool, OffsetProbe &);
template QString decode_utf7<OffsetProbe>(const char *, const QByteArray &, OffsetProbe &);

} // namespace codecs
