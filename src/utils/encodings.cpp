#include "encodings.h"

#include "encoding_codecs.h"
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


using namespace codecs;

// ------------------------------------------------------------------ errors

namespace codecs {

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

} // namespace codecs

namespace {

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
