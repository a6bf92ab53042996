// Tests of byte_offsets: where in the original bytes the character behind a unit of
// the decoded text begins.

#include "utils/encodings.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

QString text(const char16_t *s)
{
    return QString(reinterpret_cast<const QChar *>(s), qsizetype(std::char_traits<char16_t>::length(s)));
}

std::vector<qsizetype> every_unit(const QString &decoded)
{
    std::vector<qsizetype> positions;
    for (qsizetype p = 0; p < decoded.size(); ++p)
        positions.push_back(p);
    return positions;
}

// The offset of each unit's character, from the length of the encoded text before it:
// exact for a codec without state whose characters encode on their own.
std::vector<qsizetype> offsets_by_prefix(const QString &decoded, const QString &encoding)
{
    std::vector<qsizetype> offsets;
    for (qsizetype p = 0; p < decoded.size(); ++p) {
        const qsizetype start = decoded[p].isLowSurrogate() && p > 0 && decoded[p - 1].isHighSurrogate() ? p - 1 : p;
        offsets.push_back(encode_string(decoded.left(start), encoding).size());
    }
    return offsets;
}

// Samples of 1- to 4-byte characters, surrogate pairs and byte order marks.
struct PrefixCase {
    const char *encoding;
    const char16_t *text;
};

const PrefixCase PREFIX_CASES[] = {
    {"utf_8", u"A\u00E9\u65E5\U0001F600B"},
    {"utf_8_sig", u"A\u00E9\u65E5\U0001F600B"},  // with its BOM
    {"utf_16", u"A\u00E9\U0001F600B"},            // with its BOM
    {"utf_16_be", u"A\u00E9\U0001F600B"},
    {"utf_16_le", u"A\U0001F600"},
    {"utf_32", u"A\U0001F600B\u65E5"},
    {"utf_32_be", u"\U0001F600B"},
    {"cp1252", u"A\u20AC\u00E9"},
    {"shift_jis", u"A\uFF71\u65E5\u672C~"},
    {"gb18030", u"A\u4E2D\U0001F600\u20AC\u00E9"},  // U+1F600 and U+00E9 take four bytes
    {"big5", u"A\u4E2D\u6587B"},
    {"euc_kr", u"A\uD55C\uAE00B"},
};

// Stateful codecs, a combining pair and Python-made oddities, by hand: the offset is
// that of the character's own bytes, after any escape or shift before it.
struct HandCase {
    const char *encoding;
    const char *hex;
    std::vector<qsizetype> positions;
    std::vector<qsizetype> offsets;
};

const HandCase HAND_CASES[] = {
    // A + ZeVnLIqe - B: the units begin in the base64 bytes holding their first bit.
    {"utf_7", "412b5a65566e4c4971652d42", {0, 1, 2, 3, 4}, {0, 2, 4, 7, 11}},
    // x + 2D3eAAAr -: a surrogate pair (both units at its first byte), then '+' in base64.
    {"utf_7", "782b32443365414141722d", {0, 1, 2, 3}, {0, 2, 2, 7}},
    // +- is '+'; a high surrogate followed by a plain unit stays alone.
    {"utf_7", "2b2d782b3244304151512d", {0, 1, 2, 3}, {0, 2, 4, 6}},
    // a lone high surrogate, written out when the run ends
    {"utf_7", "2b3244302d", {0}, {1}},
    // A ESC$B F| K\ ESC(B B
    {"iso2022_jp", "411b2442467c4b5c1b284242", {0, 1, 2, 3}, {0, 4, 6, 11}},
    // A ESC.A ESC N i B: the single-shifted character is its byte after ESC N.
    {"iso2022_jp_2", "411b2e411b4e6942", {0, 1, 2}, {0, 6, 7}},
    // ESC$)C A SO 0! SI B
    {"iso2022_kr", "411b2429430e30210f42", {0, 1, 2}, {0, 6, 9}},
    // A ~{ VP ~} ~~ B
    {"hz", "417e7b56507e7d7e7e42", {0, 1, 2, 3}, {0, 3, 7, 9}},
    // 88 62 is two code points, both made by the same bytes.
    {"big5hkscs", "41886242", {0, 1, 2, 3}, {0, 1, 1, 3}},
    // a big-endian BOM, then a surrogate pair
    {"utf_16", "feff0041d83dde00", {0, 1, 2}, {2, 4, 4}},
    // repeated positions
    {"utf_8", "41c3a942", {1, 1, 2, 2}, {1, 1, 3, 3}},
    {"utf_8", "41", {}, {}},
};

}  // namespace

TEST(ByteOffsets, MatchTheEncodedLengthOfThePrecedingText)
{
    for (const PrefixCase &row : PREFIX_CASES) {
        SCOPED_TRACE(row.encoding);
        const QString encoding = QLatin1String(row.encoding);
        const QByteArray bytes = encode_string(text(row.text), encoding);
        const QString decoded = decode_string(bytes, encoding);
        ASSERT_EQ(decoded, text(row.text));
        EXPECT_EQ(byte_offsets(bytes, encoding, every_unit(decoded)), offsets_by_prefix(decoded, encoding));
    }
}

TEST(ByteOffsets, EveryStatelessCodecOnItsSample)
{
    // Round trips of a text with ASCII, accents and a codec's own script: every unit of
    // every codec without escapes or shifts, against the prefix lengths.
    const char16_t *samples[] = {
        u"Hi \u00E9\u00E8 ~\\!",
        u"\u65E5\u672C\u8A9E\u3042 ok",
        u"\uD55C\uAE00\u4E2D\u6587",
        u"\u0410\u0431\u0432 \u03B1\u03B2 \u05D0 \u0627",
    };
    for (const QString &encoding : ENCODING_LIST) {
        if (encoding.startsWith(QLatin1String("iso2022")) || encoding == QLatin1String("hz") ||
            encoding == QLatin1String("utf_7"))
            continue;
        SCOPED_TRACE(encoding.toStdString());
        int checked = 0;
        for (const char16_t *sample : samples) {
            // The characters of the sample that the codec holds.
            QString held;
            for (QChar c : text(sample)) {
                try {
                    encode_string(QString(c), encoding);
                    held.append(c);
                } catch (const EncodingError &) {
                }
            }
            const QByteArray bytes = encode_string(held, encoding);
            if (decode_string(bytes, encoding) != held)
                continue;  // a codec that writes some character another way back
            EXPECT_EQ(byte_offsets(bytes, encoding, every_unit(held)), offsets_by_prefix(held, encoding));
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
}

TEST(ByteOffsets, StatefulCodecsAndPairsByHand)
{
    for (const HandCase &row : HAND_CASES) {
        SCOPED_TRACE(std::string(row.encoding) + " " + row.hex);
        EXPECT_EQ(byte_offsets(QByteArray::fromHex(row.hex), QLatin1String(row.encoding), row.positions), row.offsets);
    }
}

TEST(ByteOffsets, SingleByteCodecsKeepPositions)
{
    for (const char *name : {"latin_1", "ascii", "cp1252", "koi8_r", "cp037", "mac_roman", "iso8859_15"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(is_single_byte_encoding(QLatin1String(name)));
        EXPECT_EQ(byte_offsets("abcdef", QLatin1String(name), {0, 3, 5}), (std::vector<qsizetype>{0, 3, 5}));
    }
    for (const char *name : {"utf_8", "utf_8_sig", "utf_16_le", "utf_32", "utf_7", "shift_jis", "big5hkscs", "hz",
                             "iso2022_kr"})
        EXPECT_FALSE(is_single_byte_encoding(QLatin1String(name))) << name;
    EXPECT_TRUE(is_single_byte_encoding("Latin-1"));
    EXPECT_THROW(is_single_byte_encoding("klingon"), EncodingError);
}

TEST(ByteOffsets, Errors)
{
    // past the end, whatever the codec's kind
    for (const char *name : {"utf_8", "latin_1", "cp1252", "utf_16", "utf_32", "utf_7", "gb18030", "iso2022_jp", "hz"}) {
        SCOPED_TRACE(name);
        const QString encoding = QLatin1String(name);
        const QByteArray bytes = encode_string("ab", encoding);
        EXPECT_EQ(byte_offsets(bytes, encoding, {1}).size(), 1u);
        EXPECT_THROW(byte_offsets(bytes, encoding, {0, 2}), ValueError);
        EXPECT_THROW(byte_offsets(bytes, encoding, {7}), ValueError);
        EXPECT_THROW(byte_offsets(QByteArray(), encoding, {0}), ValueError);
        EXPECT_EQ(byte_offsets(QByteArray(), encoding, {}), std::vector<qsizetype>());
    }
    EXPECT_THROW(byte_offsets("abc", "utf_8", {-1}), ValueError);
    EXPECT_THROW(byte_offsets("abc", "utf_8", {2, 1}), ValueError);
    // bytes that do not decode raise as decode_string does, even past the positions
    EXPECT_THROW(byte_offsets("ab\xff", "utf_8", {0}), EncodingError);
    EXPECT_THROW(byte_offsets("ab\x81", "cp1252", {0}), EncodingError);
    EXPECT_THROW(byte_offsets("ab\x80", "ascii", {0}), EncodingError);
    EXPECT_THROW(byte_offsets(QByteArray::fromHex("4100d8"), "utf_16_le", {0}), EncodingError);
    EXPECT_THROW(byte_offsets("a+2D3e-", "utf_7", {0}), EncodingError);
    EXPECT_THROW(byte_offsets("a~{V", "hz", {0}), EncodingError);
    EXPECT_THROW(byte_offsets("ab", "klingon", {0}), EncodingError);
}
