#pragma once
// Names read eight bytes at a time: folded as the game compares them, and
// cut at their NUL. Every name read this way is followed by RECORD_SLACK
// readable bytes.

#include <QtEndian>
#include <QtGlobal>

namespace gameview::detail {

constexpr quint64 ONES = 0x0101010101010101ull;
constexpr quint64 HIGH = 0x8080808080808080ull;

inline __attribute__((always_inline)) quint64 load_word(const char *p)
{
    return qFromLittleEndian<quint64>(p);
}

// A mask with the high bit set in each zero byte of `word`, exactly.
inline __attribute__((always_inline)) quint64 zero_bytes(quint64 word)
{
    constexpr quint64 LOW = ~HIGH;
    return ~(((word & LOW) + LOW) | word) & ~LOW;
}

// The high bit of each byte of `low7` (bytes below 0x80) that is >= c.
inline __attribute__((always_inline)) constexpr quint64 at_least(quint64 low7, unsigned c)
{
    return (low7 + ONES * (0x80 - c)) & HIGH;
}

// Folds eight Latin-1 bytes at once as fold_byte() does one: ASCII and
// Latin-1 capitals (not the multiplication sign) to small letters, "/" to "\".
inline __attribute__((always_inline)) quint64 fold_word(quint64 word)
{
    const quint64 low7 = word & ~HIGH;
    const quint64 high = word & HIGH;
    const quint64 low_half = ~word & HIGH;
    const quint64 ascii_capital = low_half & at_least(low7, 'A') & ~at_least(low7, 'Z' + 1);
    const quint64 latin_capital = high & at_least(low7, 0x40) & ~at_least(low7, 0x5F)
                                  & ~(at_least(low7, 0x57) & ~at_least(low7, 0x58));
    const quint64 slash = low_half & at_least(low7, '/') & ~at_least(low7, '/' + 1);
    return word + ((ascii_capital | latin_capital) >> 2) + (slash >> 7) * quint64('\\' - '/');
}

// The bytes of a word before its first zero byte (all when it has none).
inline __attribute__((always_inline)) quint64 before_zero(quint64 zeros)
{
    return zeros ? (quint64(1) << (__builtin_ctzll(zeros) & ~7)) - 1 : ~quint64(0);
}

// Eight folded bytes of a name from `name` on, the first in the high byte (so
// comparing keys compares the bytes), zeros from the NUL on.
inline __attribute__((always_inline)) quint64 load_key(const char *name)
{
    const quint64 word = load_word(name);
    return qToBigEndian(fold_word(word) & before_zero(zero_bytes(word)));
}

} // namespace gameview::detail
