// The single-byte codecs: ascii, latin_1 and a 256-entry table for each of the others.

#include "encoding_codecs.h"

namespace codecs {


void build_sbcs(Sbcs &t, const SbcsData *data)
{
    t.data = data;
    // Indexed by UTF-16 unit, with -1 for units that no byte decodes to. 0xFFFE marks an undefined
    // byte, and the lowest byte wins for a repeated unit.
    t.encode.assign(0x10000, -1);
    for (int b = 0; b < 256; ++b) {
        char16_t cp = data->decode[b];
        if (cp != 0xFFFE && t.encode[cp] < 0)
            t.encode[cp] = std::int16_t(b);
    }
    // The extras are (unit, byte) pairs added after the table, so they override it.
    for (int k = 0; k < data->extra_count; ++k)
        t.encode[data->extra[2 * k]] = std::int16_t(data->extra[2 * k + 1]);
}

// Answers a probe for a text of one unit a byte.
template <class P>
void probe_single_byte(const QByteArray &bytes, P &probe)
{
    // Unit k comes from byte k, so a single run from unit 0 at byte 0 covers the whole input.
    probe.run(0, 0, bytes.size());
    probe.finish(bytes.size());
}

template <class P>
QString decode_sbcs(const SbcsData *data, const QByteArray &bytes, P &probe)
{
    const auto *s = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const qsizetype n = bytes.size();
    // When probing, no text is built, but every byte is still checked so that errors match plain
    // decoding.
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
        // Each UTF-16 unit is looked up alone, so the output has one byte per unit and an error
        // names the unit's index.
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
    // Once every byte is known to be below 0x80, Latin-1 conversion gives the same text.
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
    // Every byte is a valid Latin-1 character, so nothing is checked.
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
    // Any unit at or above the limit raises an error at its index. Otherwise toLatin1 turns each
    // unit into its byte.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (s[i] >= limit)
            encode_error(codec, text, i, reason);
    return text.toLatin1();
}

// The decoders for a text and for a probe of its offsets.
template QString decode_sbcs<NoProbe>(const SbcsData *, const QByteArray &, NoProbe &);
template QString decode_ascii<NoProbe>(const QByteArray &, NoProbe &);
template QString decode_latin1<NoProbe>(const QByteArray &, NoProbe &);
template QString decode_sbcs<OffsetProbe>(const SbcsData *, const QByteArray &, OffsetProbe &);
template QString decode_ascii<OffsetProbe>(const QByteArray &, OffsetProbe &);
template QString decode_latin1<OffsetProbe>(const QByteArray &, OffsetProbe &);

} // namespace codecs
