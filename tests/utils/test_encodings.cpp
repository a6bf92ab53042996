// Tests of the strict text codecs (src/utils/encodings.cpp) against results of
// Python 3.11's standard codecs, written out literally (generated once with Python;
// the exhaustive comparison is scripts/check-encodings.py, run by hand).

#include "utils/encodings.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QSet>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The text of a literal, a leading U+FEFF kept (QString::fromUtf16 would strip it).
QString text(const char16_t *s)
{
    return QString(reinterpret_cast<const QChar *>(s), qsizetype(std::char_traits<char16_t>::length(s)));
}

QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// A sample text each encoding can hold and the bytes Python's codec makes of it.
struct RoundTrip {
    const char *encoding;
    const char16_t *text;
    const char *hex;
};

const RoundTrip ROUND_TRIPS[] = {
    {"ascii", u"Hi there ~\\!", "4869207468657265207e5c21"},
    {"big5", u"Hi \u00A3\u00A5\u00A7 ~\\\u00B0\u00B1!", "486920a247a244a1b1207e5ca258a1d321"},
    {"big5hkscs", u"Hi \u00E9\u00F8\u00A3 ~\\\u00A5\u00A7\u00CA\u0304!", "486920886dc8fba247207e5ca244a1b1886221"},
    {"cp037", u"Hi \u00E9\u00C4\u00DF ~\\\u00E7\u00F1!", "c8894051635940a1e048495a"},
    {"cp273", u"Hi \u00E9\u00C4\u00DF ~\\\u00E7\u00F1!", "c88940514aa14059ec48494f"},
    {"cp424", u"Hi \u00A4\u00A3\u00A5 ~\\\u00A7\u00B0!", "c889409fb1b240a1e0b5905a"},
    {"cp437", u"Hi \u00E9\u00C4\u00DF ~\\\u00E7\u00F1!", "486920828ee1207e5c87a421"},
    {"cp500", u"Hi \u00E9\u00C4\u00DF ~\\\u00E7\u00F1!", "c8894051635940a1e048494f"},
    {"cp720", u"Hi \u00E9\u00E7\u00A4 ~\\\u00A3\u00B0!", "486920828794207e5c9cf821"},
    {"cp737", u"Hi \u00B0\u00B1\u03A9 ~\\\u03B1\u03B2!", "486920f8f197207e5c989921"},
    {"cp775", u"Hi \u00E9\u00C4\u00DF ~\\\u00F8\u00C6!", "486920828ee1207e5c9b9221"},
    {"cp850", u"Hi \u00E9\u00C4\u00DF ~\\\u00E7\u00F1!", "486920828ee1207e5c87a421"},
    {"cp852", u"Hi \u00E9\u00C4\u00DF ~\\\u00E7\u00A4!", "486920828ee1207e5c87cf21"},
    {"cp855", u"Hi \u00A4\u00A7\u0436 ~\\\u0416\u0449!", "486920cffde9207e5ceaf921"},
    {"cp856", u"Hi \u00A4\u00A3\u00A5 ~\\\u00A7\u00B0!", "486920cf9cbe207e5cf5f821"},
    {"cp857", u"Hi \u00E9\u00C4\u00DF ~\\\u00E7\u00F1!", "486920828ee1207e5c87a421"},
    {"cp858", u"Hi \u00E9\u20AC\u00C4 ~\\\u00DF\u00E7!", "48692082d58e207e5ce18721"},
    {"cp860", u"Hi \u00E9\u00DF\u00E7 ~\\\u00F1\u00BF!", "48692082e187207e5ca4a821"},
    {"cp861", u"Hi \u00E9\u00C4\u00DF ~\\\u00E7\u00F8!", "486920828ee1207e5c879b21"},
    {"cp862", u"Hi \u00DF\u00F1\u00BF ~\\\u00A3\u00A5!", "486920e1a4a8207e5c9c9d21"},
    {"cp863", u"Hi \u00E9\u00DF\u00E7 ~\\\u00A4\u00A3!", "48692082e187207e5c989c21"},
    {"cp864", u"Hi \u00A4\u00A3\u00B0 ~\\\u00B1\u03B2!", "486920a4a380207e5c939021"},
    {"cp865", u"Hi \u00E9\u00C4\u00DF ~\\\u00E7\u00F1!", "486920828ee1207e5c87a421"},
    {"cp866", u"Hi \u00A4\u00B0\u0436 ~\\\u0416\u0449!", "486920fdf8a6207e5c86e921"},
    {"cp869", u"Hi \u00A3\u00A7\u00B0 ~\\\u00B1\u03A9!", "4869209cf5f8207e5cf1d521"},
    {"cp874", u"Hi \u20AC\u0E01\u0E44 ~\\\u2014\u2026!", "48692080a1e4207e5c978521"},
    {"cp875", u"Hi \u00A3\u00A7\u00B0 ~\\\u00B1\u03A9!", "c88940b0eb9040a1e0da674f"},
    {"cp932", u"Hi \u00A7\u00B0\u00B1 ~\\\u03A9\u03B1!", "4869208198818b817d207e5c83b683bf21"},
    {"cp949", u"Hi \u20AC\u0152\u00DF ~\\\u00F8\u00C6!", "486920a2e6a8aba9ac207e5ca9aaa8a121"},
    {"cp950", u"Hi \u20AC\u00A7\u00B0 ~\\\u00B1\u03A9!", "486920a3e1a1b1a258207e5ca1d3a35b21"},
    {"cp1006", u"Hi \u00A0\u06F0\u06F1 ~\\\u06F2\u06F3!", "486920a0a1a2207e5ca3a421"},
    {"cp1026", u"Hi \u00E9\u00C4\u00DF ~\\\u00E7\u00F1!", "c8894051635940ccdcc0494f"},
    {"cp1125", u"Hi \u00A4\u0436\u0416 ~\\\u0449\u0401!", "486920fda686207e5ce9f021"},
    {"cp1140", u"Hi \u00E9\u20AC\u00C4 ~\\\u00DF\u00E7!", "c88940519f6340a1e059485a"},
    {"cp1250", u"Hi \u00E9\u20AC\u00C4 ~\\\u00DF\u00E7!", "486920e980c4207e5cdfe721"},
    {"cp1251", u"Hi \u20AC\u00A4\u00A7 ~\\\u00B0\u00B1!", "48692088a4a7207e5cb0b121"},
    {"cp1252", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF!", "486920e9808c207e5cc4df21"},
    {"cp1253", u"Hi \u20AC\u00A4\u00A3 ~\\\u00A5\u00A7!", "48692080a4a3207e5ca5a721"},
    {"cp1254", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF!", "486920e9808c207e5cc4df21"},
    {"cp1255", u"Hi \u20AC\u00BF\u00A3 ~\\\u00A5\u00A7!", "48692080bfa3207e5ca5a721"},
    {"cp1256", u"Hi \u00E9\u20AC\u0152 ~\\\u00E7\u00A4!", "486920e9808c207e5ce7a421"},
    {"cp1257", u"Hi \u00E9\u20AC\u00C4 ~\\\u00DF\u00F8!", "486920e980c4207e5cdfb821"},
    {"cp1258", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF!", "486920e9808c207e5cc4df21"},
    {"euc_jp", u"Hi \u00E9\u0152\u00C4 ~\\\u00DF\u00E7!", "4869208fabb18fa9ad8faaa3207e5c8fa9ce8fabae21"},
    {"euc_jis_2004", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF\u304B\u309A!", "486920a9dfa9a1abab207e5ca9bba9d5a4f721"},
    {"euc_jisx0213", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF\u304B\u309A!", "486920a9dfa9a1abab207e5ca9bba9d5a4f721"},
    {"euc_kr", u"Hi \u20AC\u0152\u00DF ~\\\u00F8\u00C6!", "486920a2e6a8aba9ac207e5ca9aaa8a121"},
    {"gb2312", u"Hi \u00E9\u00A4\u00A7 ~\\\u00B0\u00B1!", "486920a8a6a1e8a1ec207e5ca1e3a1c021"},
    {"gbk", u"Hi \u00E9\u00A4\u00A7 ~\\\u00B0\u00B1!", "486920a8a6a1e8a1ec207e5ca1e3a1c021"},
    {"gb18030", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF\U0001F600\x80" u"!", "486920a8a6a2e381309333207e5c81308732813089389439fc368130813021"},
    {"hz", u"Hi \u00E9\u00A4\u00A7 ~\\\u00B0\u00B1!", "4869207e7b28262168216c7e7d207e7e5c7e7b216321407e7d21"},
    {"iso2022_jp", u"Hi \u00A3\u00A5\u00A7 ~\\\u00B0\u00B1!", "4869201b244221721b284a5c1b244221781b2842207e5c1b2442216b215e1b284221"},
    {"iso2022_jp_1", u"Hi \u00E9\u0152\u00C4 ~\\\u00DF\u00E7!", "4869201b2428442b31292d2a231b2842207e5c1b242844294e2b2e1b284221"},
    {"iso2022_jp_2", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF!", "4869201b2428442b311b24284322661b242844292d1b2842207e5c1b2428442a23294e1b284221"},
    {"iso2022_jp_2004", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF!", "4869201b242851295f29212b2b1b2842207e5c1b242851293b29551b284221"},
    {"iso2022_jp_3", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF!", "4869201b24284f295f29212b2b1b2842207e5c1b24284f293b29551b284221"},
    {"iso2022_jp_ext", u"Hi \u00E9\u0152\u00C4 ~\\\u00DF\u00E7!", "4869201b2428442b31292d2a231b2842207e5c1b242844294e2b2e1b284221"},
    {"iso2022_kr", u"Hi \u20AC\u0152\u00DF ~\\\u00F8\u00C6!", "4869201b2429430e2266282b292c0f207e5c0e292a28210f21"},
    {"latin_1", u"Hi \u00E9\u00C4\u00DF ~\\\u00E7\u00F1!", "486920e9c4df207e5ce7f121"},
    {"iso8859_2", u"Hi \u00E9\u00C4\u00DF ~\\\u00E7\u00A4!", "486920e9c4df207e5ce7a421"},
    {"iso8859_3", u"Hi \u00E9\u00C4\u00DF ~\\\u00E7\u00F1!", "486920e9c4df207e5ce7f121"},
    {"iso8859_4", u"Hi \u00E9\u00C4\u00DF ~\\\u00F8\u00C6!", "486920e9c4df207e5cf8c621"},
    {"iso8859_5", u"Hi \u00A7\u0436\u0416 ~\\\u0449\u0401!", "486920fdd6b6207e5ce9a121"},
    {"iso8859_6", u"Hi \u00A4\u0639\u0644 ~\\!", "486920a4d9e4207e5c21"},
    {"iso8859_7", u"Hi \u20AC\u00A3\u00A7 ~\\\u00B0\u00B1!", "486920a4a3a7207e5cb0b121"},
    {"iso8859_8", u"Hi \u00A4\u00A3\u00A5 ~\\\u00A7\u00B0!", "486920a4a3a5207e5ca7b021"},
    {"iso8859_9", u"Hi \u00E9\u00C4\u00DF ~\\\u00E7\u00F1!", "486920e9c4df207e5ce7f121"},
    {"iso8859_10", u"Hi \u00E9\u00C4\u00DF ~\\\u00F8\u00C6!", "486920e9c4df207e5cf8c621"},
    {"iso8859_11", u"Hi \u0E01\u0E44\u00A0 ~\\\u0E02\u0E03!", "486920a1e4a0207e5ca2a321"},
    {"iso8859_13", u"Hi \u00E9\u00C4\u00DF ~\\\u00F8\u00C6!", "486920e9c4df207e5cb8af21"},
    {"iso8859_14", u"Hi \u00E9\u00C4\u00DF ~\\\u00E7\u00F1!", "486920e9c4df207e5ce7f121"},
    {"iso8859_15", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF!", "486920e9a4bc207e5cc4df21"},
    {"iso8859_16", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF!", "486920e9a4bc207e5cc4df21"},
    {"johab", u"Hi \u20AC\u0152\u00DF ~\\\u00F8\u00C6!", "486920d9e6dcabdd3c207e5cdd3adca121"},
    {"koi8_r", u"Hi \u00B0\u0436\u0416 ~\\\u0449\u0401!", "4869209cd6f6207e5cddb321"},
    {"koi8_t", u"Hi \u00A4\u00A7\u00B0 ~\\\u00B1\u0436!", "486920a4a7b0207e5cb1d621"},
    {"koi8_u", u"Hi \u00B0\u0436\u0416 ~\\\u0449\u0401!", "4869209cd6f6207e5cddb321"},
    {"kz1048", u"Hi \u20AC\u00A4\u00A7 ~\\\u00B0\u00B1!", "48692088a4a7207e5cb0b121"},
    {"mac_cyrillic", u"Hi \u20AC\u00A3\u00A7 ~\\\u00B0\u00B1!", "486920ffa3a4207e5ca1b121"},
    {"mac_greek", u"Hi \u00E9\u20AC\u00C4 ~\\\u00DF\u00E7!", "4869208e9c80207e5ca78d21"},
    {"mac_iceland", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF!", "4869208edbce207e5c80a721"},
    {"mac_latin2", u"Hi \u00E9\u00C4\u00DF ~\\\u00A3\u00A7!", "4869208e80a7207e5ca3a421"},
    {"mac_roman", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF!", "4869208edbce207e5c80a721"},
    {"mac_turkish", u"Hi \u00E9\u0152\u00C4 ~\\\u00DF\u00E7!", "4869208ece80207e5ca78d21"},
    {"ptcp154", u"Hi \u00A7\u00B0\u0436 ~\\\u0416\u0449!", "486920a7b0e6207e5cc6f921"},
    {"shift_jis", u"Hi \u00A3\u00A7\u00B0 ~\\\u00B1\u03A9!", "48692081928198818b207e5c817d83b621"},
    {"shift_jis_2004", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF\u304B\u309A!", "486920857e8540864a2081b0815f855a857482f521"},
    {"shift_jisx0213", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF\u304B\u309A!", "486920857e8540864a2081b0815f855a857482f521"},
    {"utf_32", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF\U0001F600!", "fffe0000480000006900000020000000e9000000ac20000052010000200000007e0000005c000000c4000000df00000000f6010021000000"},
    {"utf_32_be", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF\U0001F600!", "000000480000006900000020000000e9000020ac00000152000000200000007e0000005c000000c4000000df0001f60000000021"},
    {"utf_32_le", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF\U0001F600!", "480000006900000020000000e9000000ac20000052010000200000007e0000005c000000c4000000df00000000f6010021000000"},
    {"utf_16", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF\U0001F600!", "fffe480069002000e900ac20520120007e005c00c400df003dd800de2100"},
    {"utf_16_be", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF\U0001F600!", "00480069002000e920ac01520020007e005c00c400dfd83dde000021"},
    {"utf_16_le", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF\U0001F600!", "480069002000e900ac20520120007e005c00c400df003dd800de2100"},
    {"utf_7", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF\U0001F600+-~!", "4869202b414f6b6772414653202b4148344158414445414e2f59506434414143732d2d2b41483421"},
    {"utf_8", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF\U0001F600!", "486920c3a9e282acc592207e5cc384c39ff09f988021"},
    {"utf_8_sig", u"Hi \u00E9\u20AC\u0152 ~\\\u00C4\u00DF\U0001F600!", "efbbbf486920c3a9e282acc592207e5cc384c39ff09f988021"},
};

// What each encoding refuses: bytes that do not decode (nullptr where every byte
// string decodes) and a text that does not encode (nullptr where every text encodes).
struct Refusal {
    const char *encoding;
    const char *bad_hex;
    const char16_t *bad_text;
};

const Refusal REFUSALS[] = {
    {"ascii", "41ff", u"A\u20AC"},
    {"big5", "41ff", u"A\u20AC"},
    {"big5hkscs", "41ff", u"A\u20AC"},
    {"cp037", nullptr, u"A\u20AC"},
    {"cp273", nullptr, u"A\u20AC"},
    {"cp424", "4180", u"A\u20AC"},
    {"cp437", nullptr, u"A\u20AC"},
    {"cp500", nullptr, u"A\u20AC"},
    {"cp720", nullptr, u"A\u20AC"},
    {"cp737", nullptr, u"A\u20AC"},
    {"cp775", nullptr, u"A\u20AC"},
    {"cp850", nullptr, u"A\u20AC"},
    {"cp852", nullptr, u"A\u20AC"},
    {"cp855", nullptr, u"A\u20AC"},
    {"cp856", "41a0", u"A\u20AC"},
    {"cp857", "41d5", u"A\u20AC"},
    {"cp858", nullptr, u"A\u4E2D"},
    {"cp860", nullptr, u"A\u20AC"},
    {"cp861", nullptr, u"A\u20AC"},
    {"cp862", nullptr, u"A\u20AC"},
    {"cp863", nullptr, u"A\u20AC"},
    {"cp864", "41ff", u"A\u20AC"},
    {"cp865", nullptr, u"A\u20AC"},
    {"cp866", nullptr, u"A\u20AC"},
    {"cp869", "4180", u"A\u20AC"},
    {"cp874", "41ff", u"A\u4E2D"},
    {"cp875", nullptr, u"A\u20AC"},
    {"cp932", "4181", u"A\u20AC"},
    {"cp949", "41ff", u"A\U0001F600"},
    {"cp950", "41ff", u"A\uD55C"},
    {"cp1006", nullptr, u"A\u20AC"},
    {"cp1026", nullptr, u"A\u20AC"},
    {"cp1125", nullptr, u"A\u20AC"},
    {"cp1140", nullptr, u"A\u4E2D"},
    {"cp1250", "4181", u"A\u4E2D"},
    {"cp1251", "4198", u"A\u4E2D"},
    {"cp1252", "4181", u"A\u4E2D"},
    {"cp1253", "41ff", u"A\u4E2D"},
    {"cp1254", "4181", u"A\u4E2D"},
    {"cp1255", "41ff", u"A\u4E2D"},
    {"cp1256", nullptr, u"A\u4E2D"},
    {"cp1257", "4181", u"A\u4E2D"},
    {"cp1258", "4181", u"A\u4E2D"},
    {"euc_jp", "41ff", u"A\u20AC"},
    {"euc_jis_2004", "41ff", u"A\uD55C"},
    {"euc_jisx0213", "41ff", u"A\uD55C"},
    {"euc_kr", "41ff", u"A\U0001F600"},
    {"gb2312", "41ff", u"A\u20AC"},
    {"gbk", "41ff", u"A\u20AC"},
    {"gb18030", "41ff", u"A\xD800" u""},
    {"hz", "41ff", u"A\u20AC"},
    {"iso2022_jp", "41ff", u"A\u20AC"},
    {"iso2022_jp_1", "41ff", u"A\u20AC"},
    {"iso2022_jp_2", "41ff", u"A\U0001F600"},
    {"iso2022_jp_2004", "41ff", u"A\uD55C"},
    {"iso2022_jp_3", "41ff", u"A\uD55C"},
    {"iso2022_jp_ext", "41ff", u"A\u20AC"},
    {"iso2022_kr", "41ff", u"A\U0001F600"},
    {"latin_1", nullptr, u"A\u20AC"},
    {"iso8859_2", nullptr, u"A\u20AC"},
    {"iso8859_3", "41a5", u"A\u20AC"},
    {"iso8859_4", nullptr, u"A\u20AC"},
    {"iso8859_5", nullptr, u"A\u20AC"},
    {"iso8859_6", "41ff", u"A\u20AC"},
    {"iso8859_7", "41ff", u"A\u4E2D"},
    {"iso8859_8", "41ff", u"A\u20AC"},
    {"iso8859_9", nullptr, u"A\u20AC"},
    {"iso8859_10", nullptr, u"A\u20AC"},
    {"iso8859_11", "41ff", u"A\u20AC"},
    {"iso8859_13", nullptr, u"A\u20AC"},
    {"iso8859_14", nullptr, u"A\u20AC"},
    {"iso8859_15", nullptr, u"A\u4E2D"},
    {"iso8859_16", nullptr, u"A\u4E2D"},
    {"johab", "41ff", u"A\U0001F600"},
    {"koi8_r", nullptr, u"A\u20AC"},
    {"koi8_t", "41a0", u"A\u20AC"},
    {"koi8_u", nullptr, u"A\u20AC"},
    {"kz1048", "4198", u"A\u4E2D"},
    {"mac_cyrillic", nullptr, u"A\u4E2D"},
    {"mac_greek", nullptr, u"A\u4E2D"},
    {"mac_iceland", nullptr, u"A\u4E2D"},
    {"mac_latin2", nullptr, u"A\u20AC"},
    {"mac_roman", nullptr, u"A\u4E2D"},
    {"mac_turkish", nullptr, u"A\u20AC"},
    {"ptcp154", nullptr, u"A\u20AC"},
    {"shift_jis", "41ff", u"A\u20AC"},
    {"shift_jis_2004", "41ff", u"A\uD55C"},
    {"shift_jisx0213", "41ff", u"A\uD55C"},
    {"utf_32", "41ff", u"A\xD800" u""},
    {"utf_32_be", "41ff", u"A\xD800" u""},
    {"utf_32_le", "41ff", u"A\xD800" u""},
    {"utf_16", "418e20", u"A\xD800" u""},
    {"utf_16_be", "418e20", u"A\xD800" u""},
    {"utf_16_le", "418e20", u"A\xD800" u""},
    {"utf_7", "41ff", nullptr},
    {"utf_8", "41ff", u"A\xD800" u""},
    {"utf_8_sig", "41ff", u"A\xD800" u""},
};

}  // namespace

TEST(Encodings, ListHas97Names)
{
    EXPECT_EQ(ENCODING_LIST.size(), 97);
    EXPECT_EQ(QSet<QString>(ENCODING_LIST.begin(), ENCODING_LIST.end()).size(), 97);
    EXPECT_EQ(ENCODING_LIST.first(), QStringLiteral("ascii"));
    EXPECT_EQ(ENCODING_LIST.last(), QStringLiteral("utf_8_sig"));
}

TEST(Encodings, EveryEncodingRoundTripsItsSample)
{
    QSet<QString> covered;
    for (const RoundTrip &row : ROUND_TRIPS) {
        SCOPED_TRACE(row.encoding);
        const QString name = QLatin1String(row.encoding);
        covered.insert(name);
        EXPECT_EQ(encode_string(text(row.text), name).toHex(), QByteArray(row.hex));
        EXPECT_EQ(decode_string(bytes(row.hex), name), text(row.text));
    }
    for (const QString &name : ENCODING_LIST)
        EXPECT_TRUE(covered.contains(name)) << name.toStdString();
}

TEST(Encodings, EveryEncodingRefusesWhatPythonRefuses)
{
    QSet<QString> covered;
    for (const Refusal &row : REFUSALS) {
        SCOPED_TRACE(row.encoding);
        const QString name = QLatin1String(row.encoding);
        covered.insert(name);
        if (row.bad_hex) {
            EXPECT_THROW(decode_string(bytes(row.bad_hex), name), EncodingError);
        }
        if (row.bad_text) {
            EXPECT_THROW(encode_string(text(row.bad_text), name), EncodingError);
        }
    }
    for (const QString &name : ENCODING_LIST)
        EXPECT_TRUE(covered.contains(name)) << name.toStdString();
}

TEST(Encodings, EmptyInput)
{
    for (const QString &name : ENCODING_LIST)
        EXPECT_EQ(decode_string(QByteArray(), name), QString()) << name.toStdString();
    EXPECT_EQ(encode_string(QString(), "utf_16").toHex(), QByteArray("fffe"));
    EXPECT_EQ(encode_string(QString(), "utf_32").toHex(), QByteArray("fffe0000"));
    EXPECT_EQ(encode_string(QString(), "utf_8_sig").toHex(), QByteArray("efbbbf"));
    EXPECT_EQ(encode_string(QString(), "utf_16_le"), QByteArray());
    EXPECT_EQ(encode_string(QString(), "iso2022_kr"), QByteArray());
}

TEST(Encodings, UnknownNameIsAnError)
{
    EXPECT_THROW(decode_string("abc", "klingon"), EncodingError);
    EXPECT_THROW(encode_string("abc", "klingon"), EncodingError);
    EXPECT_THROW(encode_string("abc", QString()), EncodingError);
    try {
        decode_string("abc", "klingon");
    } catch (const EncodingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("unknown encoding: klingon"));
    }
}

TEST(Encodings, PythonSpellingsOfNames)
{
    EXPECT_EQ(encode_string(text(u"\u00e9"), "UTF-8").toHex(), QByteArray("c3a9"));
    EXPECT_EQ(encode_string(text(u"\u00e9"), "latin-1").toHex(), QByteArray("e9"));
    EXPECT_EQ(encode_string(text(u"\u00e9"), "latin1").toHex(), QByteArray("e9"));
    EXPECT_EQ(encode_string(text(u"\u20ac"), "CP1252").toHex(), QByteArray("80"));
    EXPECT_EQ(encode_string(text(u"\u00e9"), "ISO-8859-2").toHex(), QByteArray("e9"));
}

TEST(Encodings, ErrorMessagesNameCodecBytePositionAndReason)
{
    try {
        decode_string(bytes("616263" "81"), "cp1252");
        FAIL() << "no error";
    } catch (const EncodingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'cp1252' codec can't decode byte 0x81 in position 3: character maps to <undefined>"));
    }
    try {
        encode_string(text(u"ab\U0001F600c\u20ac"), "latin_1");
        FAIL() << "no error";
    } catch (const EncodingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'latin_1' codec can't encode character '\\U0001f600' in position 2: ordinal not in range(256)"));
    }
    try {
        encode_string(text(u"\u00e9"), "ascii");
        FAIL() << "no error";
    } catch (const EncodingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'ascii' codec can't encode character '\\xe9' in position 0: ordinal not in range(128)"));
    }
    try {
        decode_string(bytes("41e282"), "utf_8");
        FAIL() << "no error";
    } catch (const EncodingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'utf_8' codec can't decode bytes in position 1-2: unexpected end of data"));
    }
    try {
        decode_string(bytes("41a4"), "euc_kr");
        FAIL() << "no error";
    } catch (const EncodingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("'euc_kr' codec can't decode byte 0xa4 in position 1: incomplete multibyte sequence"));
    }
}

TEST(Encodings, Utf16ByteOrderMarks)
{
    // encode writes a little-endian BOM; utf_16_le/be write none
    EXPECT_EQ(encode_string("Ab", "utf_16").toHex(), QByteArray("fffe41006200"));
    EXPECT_EQ(encode_string("Ab", "utf_16_le").toHex(), QByteArray("41006200"));
    EXPECT_EQ(encode_string("Ab", "utf_16_be").toHex(), QByteArray("00410062"));
    // decode honours and strips one BOM, little-endian without one
    EXPECT_EQ(decode_string(bytes("fffe41006200"), "utf_16"), QStringLiteral("Ab"));
    EXPECT_EQ(decode_string(bytes("feff00410062"), "utf_16"), QStringLiteral("Ab"));
    EXPECT_EQ(decode_string(bytes("41006200"), "utf_16"), QStringLiteral("Ab"));
    EXPECT_EQ(decode_string(bytes("fffefffe4100"), "utf_16"), text(u"\ufeffA"));
    EXPECT_EQ(decode_string(bytes("feff4100"), "utf_16"), QString(QChar(0x4100)));
    // the fixed-order codecs keep a BOM as U+FEFF
    EXPECT_EQ(decode_string(bytes("fffe4100"), "utf_16_le"), text(u"\ufeffA"));
    EXPECT_EQ(decode_string(bytes("feff0041"), "utf_16_be"), text(u"\ufeffA"));
    // odd length, lone and reversed surrogates
    EXPECT_THROW(decode_string(bytes("410062"), "utf_16_le"), EncodingError);
    EXPECT_THROW(decode_string(bytes("00d8"), "utf_16_le"), EncodingError);
    EXPECT_THROW(decode_string(bytes("00dc00d8"), "utf_16_le"), EncodingError);
    EXPECT_THROW(decode_string(bytes("00d84100"), "utf_16"), EncodingError);
    EXPECT_EQ(decode_string(bytes("3dd800de"), "utf_16"), text(u"\U0001F600"));
    EXPECT_THROW(encode_string(QString(QChar(0xD800)), "utf_16"), EncodingError);
}

TEST(Encodings, Utf32ByteOrderMarks)
{
    EXPECT_EQ(encode_string("A", "utf_32").toHex(), QByteArray("fffe000041000000"));
    EXPECT_EQ(encode_string("A", "utf_32_be").toHex(), QByteArray("00000041"));
    EXPECT_EQ(encode_string(text(u"\U0001F600"), "utf_32_le").toHex(), QByteArray("00f60100"));
    EXPECT_EQ(decode_string(bytes("fffe000041000000"), "utf_32"), QStringLiteral("A"));
    EXPECT_EQ(decode_string(bytes("0000feff00000041"), "utf_32"), QStringLiteral("A"));
    EXPECT_EQ(decode_string(bytes("41000000"), "utf_32"), QStringLiteral("A"));
    EXPECT_EQ(decode_string(bytes("0000feff"), "utf_32_be"), text(u"\ufeff"));
    EXPECT_THROW(decode_string(bytes("00001100"), "utf_32"), EncodingError);  // > U+10FFFF
    EXPECT_THROW(decode_string(bytes("00d80000"), "utf_32"), EncodingError);  // surrogate
    EXPECT_THROW(decode_string(bytes("410000"), "utf_32"), EncodingError);    // truncated
    EXPECT_THROW(encode_string(QString(QChar(0xDC00)), "utf_32"), EncodingError);
}

TEST(Encodings, Utf8SigByteOrderMark)
{
    EXPECT_EQ(encode_string("A", "utf_8_sig").toHex(), QByteArray("efbbbf41"));
    EXPECT_EQ(decode_string(bytes("efbbbf41"), "utf_8_sig"), QStringLiteral("A"));
    EXPECT_EQ(decode_string(bytes("41"), "utf_8_sig"), QStringLiteral("A"));
    // only one BOM is stripped
    EXPECT_EQ(decode_string(bytes("efbbbfefbbbf41"), "utf_8_sig"), text(u"\ufeffA"));
    // utf_8 keeps it
    EXPECT_EQ(decode_string(bytes("efbbbf41"), "utf_8"), text(u"\ufeffA"));
}

TEST(Encodings, Utf8IsStrict)
{
    EXPECT_THROW(decode_string(bytes("eda080"), "utf_8"), EncodingError);    // surrogate
    EXPECT_THROW(decode_string(bytes("c0af"), "utf_8"), EncodingError);      // overlong
    EXPECT_THROW(decode_string(bytes("e08080"), "utf_8"), EncodingError);    // overlong
    EXPECT_THROW(decode_string(bytes("f4908080"), "utf_8"), EncodingError);  // > U+10FFFF
    EXPECT_THROW(decode_string(bytes("80"), "utf_8"), EncodingError);
    EXPECT_THROW(decode_string(bytes("e282"), "utf_8"), EncodingError);      // truncated
    EXPECT_THROW(encode_string(QString(QChar(0xD800)), "utf_8"), EncodingError);
    EXPECT_THROW(encode_string(QString(QChar(0xDFFF)) + "a", "utf_8_sig"), EncodingError);
    EXPECT_EQ(decode_string(bytes("f48fbfbf"), "utf_8"), QString::fromUcs4(U"\U0010FFFF", 1));
    EXPECT_EQ(encode_string(text(u"\u20ac\U0001F600"), "utf_8").toHex(), QByteArray("e282acf09f9880"));
}

TEST(Encodings, Latin1AndAscii)
{
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    const QString latin = decode_string(all, "latin_1");
    ASSERT_EQ(latin.size(), 256);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(latin[b].unicode(), b);
    EXPECT_EQ(encode_string(latin, "latin_1"), all);
    EXPECT_THROW(encode_string(text(u"\u0100"), "latin_1"), EncodingError);
    EXPECT_EQ(decode_string(all.left(128), "ascii"), latin.left(128));
    EXPECT_THROW(decode_string(bytes("417f80"), "ascii"), EncodingError);
    EXPECT_THROW(encode_string(text(u"\u0080"), "ascii"), EncodingError);
}

TEST(Encodings, Cp1252Holes)
{
    for (const char *hole : {"81", "8d", "8f", "90", "9d"})
        EXPECT_THROW(decode_string(bytes(hole), "cp1252"), EncodingError) << hole;
    EXPECT_EQ(decode_string(bytes("80"), "cp1252"), text(u"\u20ac"));
    EXPECT_THROW(encode_string(text(u"\u0081"), "cp1252"), EncodingError);
}

TEST(Encodings, Utf7AsPython)
{
    EXPECT_EQ(encode_string("a+b", "utf_7"), QByteArray("a+-b"));
    EXPECT_EQ(encode_string(text(u"\u00e9a"), "utf_7"), QByteArray("+AOk-a"));
    EXPECT_EQ(encode_string(text(u"\u00e9."), "utf_7"), QByteArray("+AOk."));
    EXPECT_EQ(encode_string("~\\", "utf_7"), QByteArray("+AH4AXA-"));
    EXPECT_EQ(decode_string("+AOk-a", "utf_7"), text(u"\u00e9a"));
    EXPECT_EQ(decode_string("+AOk", "utf_7"), text(u"\u00e9"));
    EXPECT_EQ(decode_string("a+-b", "utf_7"), QStringLiteral("a+b"));
    EXPECT_THROW(decode_string("+AOl-", "utf_7"), EncodingError);   // non-zero padding bits
    EXPECT_THROW(decode_string("+AO", "utf_7"), EncodingError);     // unterminated
    EXPECT_THROW(decode_string(bytes("80"), "utf_7"), EncodingError);
}

TEST(Encodings, StatefulEscapesAsPython)
{
    // iso2022_jp: switch to JIS X 0208, then JIS X 0201 Roman, back to ASCII at the end
    EXPECT_EQ(encode_string(text(u"\u4e2d\u00a5a"), "iso2022_jp").toHex(), QByteArray("1b24424366" "1b284a5c" "1b2842" "61"));
    EXPECT_EQ(encode_string(text(u"\ud55ca\ud55c\n\ud55c"), "iso2022_kr").toHex(),
              QByteArray("1b242943" "0e47510f" "61" "0e47510f" "0a" "0e47510f"));
    EXPECT_EQ(encode_string(text(u"~\u4e2d\n\u4e2d"), "hz"), QByteArray("~~~{VP~}\n~{VP~}"));
    EXPECT_EQ(decode_string("~{VP~}~~", "hz"), text(u"\u4e2d~"));
    EXPECT_THROW(decode_string("~{VP\nVP~}", "hz"), EncodingError);
    // designation with the ESC & @ prefix, and ESC that is not a designation
    EXPECT_EQ(decode_string(bytes("1b26401b24422121"), "iso2022_jp"), text(u"\u3000"));
    EXPECT_EQ(decode_string(bytes("1b4e61"), "iso2022_jp"), text(u"\u001bNa"));
    // JIS X 0212 is not part of iso2022_jp
    EXPECT_THROW(decode_string(bytes("1b2428442b31"), "iso2022_jp"), EncodingError);
    EXPECT_EQ(decode_string(bytes("1b2428442b31"), "iso2022_jp_1"), text(u"\u00e9"));
    // single shift 2 with ISO 8859-7 in G2
    EXPECT_EQ(decode_string(bytes("1b2e461b4e61"), "iso2022_jp_2"), text(u"\u03b1"));
}

TEST(Encodings, CombiningPairs)
{
    // JIS X 0213 and HKSCS code some base + combining pairs as one character
    EXPECT_EQ(encode_string(text(u"\u304b\u309a"), "euc_jis_2004").toHex(), QByteArray("a4f7"));
    EXPECT_EQ(encode_string(text(u"\u304b"), "euc_jis_2004").toHex(), QByteArray("a4ab"));
    EXPECT_EQ(decode_string(bytes("a4f7"), "euc_jis_2004"), text(u"\u304b\u309a"));
    EXPECT_EQ(encode_string(text(u"\u00ca\u0304"), "big5hkscs").toHex(), QByteArray("8862"));
    EXPECT_EQ(encode_string(text(u"\u00ca"), "big5hkscs").toHex(), QByteArray("8866"));
    // CPython's JIS X 0213 encoders swallow a U+0000 after a pair-start character
    EXPECT_EQ(encode_string(text(u"\u304b") + QChar(0) + "a", "euc_jis_2004").toHex(), QByteArray("a4ab61"));
    EXPECT_EQ(encode_string(text(u"\u304c") + QChar(0), "euc_jis_2004").toHex(), QByteArray("a4ac00"));
    // Python's iso2022_jp_2004 never takes the pair
    EXPECT_THROW(encode_string(text(u"\u304b\u309a"), "iso2022_jp_2004"), EncodingError);
}

TEST(Encodings, MultibyteSpecialParts)
{
    // gb18030: four-byte sequences for the BMP and beyond
    EXPECT_EQ(encode_string(text(u"\u0080"), "gb18030").toHex(), QByteArray("81308130"));
    EXPECT_EQ(encode_string(text(u"\U0010FFFF"), "gb18030").toHex(), QByteArray("e3329a35"));
    EXPECT_EQ(decode_string(bytes("90308130"), "gb18030"), text(u"\U00010000"));
    EXPECT_THROW(decode_string(bytes("e3329a36"), "gb18030"), EncodingError);
    // euc_kr: syllables outside KS X 1001 as make-up sequences
    EXPECT_EQ(encode_string(text(u"\ub620"), "euc_kr").toHex(), QByteArray("a4d4a4a8a4c7a4b1"));
    EXPECT_EQ(decode_string(bytes("a4d4a4a8a4c7a4b1"), "euc_kr"), text(u"\ub620"));
    EXPECT_THROW(decode_string(bytes("a4d4"), "euc_kr"), EncodingError);
    // cp932 and shift_jis differ on the yen sign and backslash
    EXPECT_EQ(encode_string(text(u"\u00a5"), "shift_jis").toHex(), QByteArray("5c"));
    EXPECT_THROW(encode_string(text(u"\u00a5"), "cp932"), EncodingError);
    EXPECT_EQ(decode_string(bytes("5c"), "shift_jis"), QStringLiteral("\\"));
}

TEST(Encodings, LargeTextsRoundTrip)
{
    QString big;
    for (int k = 0; k < 200000; ++k)
        big += QChar(0x20 + k % 0x5F);
    big += text(u"\u00e9\u20ac");
    for (const char *name : {"utf_8", "utf_16", "utf_16_be", "utf_32", "cp1252", "utf_8_sig"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(decode_string(encode_string(big, name), name), big);
    }
    const QString latin = big.left(200001);
    EXPECT_EQ(decode_string(encode_string(latin, "latin_1"), "latin_1"), latin);
}

TEST(Encodings, SafeFromManyThreads)
{
    // first use of the tables from several threads at once
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&failures, t] {
            const char *names[] = {"johab", "iso2022_jp_ext", "cp950", "mac_greek"};
            for (int k = 0; k < 20; ++k) {
                const QString name = QLatin1String(names[(t + k) % 4]);
                const QString sample = name == QLatin1String("mac_greek") ? text(u"\u03a9ab") : text(u"\u4e2dab");
                try {
                    if (decode_string(encode_string(sample, name), name) != sample)
                        ++failures;
                } catch (const EncodingError &) {
                    ++failures;
                }
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}
