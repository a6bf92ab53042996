/*
 * Reads and writes one custom hero record. Its layout is a marker and a blank byte, header words,
 * a UTF-16LE name, class, reserved and color words, the powers, a zeroed run, a counted list of
 * blings, a trailing text, a flag, and a 4-byte checksum. read walks the kept bytes with Reader,
 * which clamps each read to what is left, so short data gives zeros or partial values; undecodable
 * text throws EncodingError. _build writes the fields back in the same order with Writer, which
 * range-checks words and feeds a CRC-32 with the parts marked as checked. write returns the bytes,
 * checksum returns the CRC, and checksum_ok compares it with the four bytes that follow where read
 * stopped.
 */
#include "custom_hero.h"

#include "utils/errors.h"
#include "utils/utils.h"

#include <QByteArrayView>
#include <QStringDecoder>
#include <QtEndian>
#include <zlib.h>

Q_LOGGING_CATEGORY(lcCah, "quenbar.cah")

namespace {

// The upper bound Writer::u32 accepts.
constexpr qint64 U32_MAX = 0xFFFFFFFFLL;
// Lengths are stored in a single byte, so no text can exceed 255.
constexpr int TEXT_MAX = 255;
// The smallest bling entry: an empty name's length byte and the index.
constexpr qint64 BLING_MIN_SIZE = 5;

// Reads from the kept bytes without ever failing on their end: a value cut
// short is made of what is there.
class Reader {
public:
    // Only a reference is kept, so the array must outlive the reader; read passes the record's own
    // m_data.
    explicit Reader(const QByteArray &data) : m_data(data) {}

    qint64 pos() const { return m_pos; }
    qint64 remaining() const { return m_data.size() - m_pos; }
    bool at_end() const { return m_pos >= m_data.size(); }

    // Asking for more than remains returns only what is left and moves to the end.
    QByteArrayView take(qint64 count)
    {
        const qint64 n = qMin(count, remaining());
        QByteArrayView bytes(m_data.constData() + m_pos, n);
        m_pos += n;
        return bytes;
    }

    // Little-endian: the bytes 01 02 03 04 give 0x04030201. With only 01 02 left, the result is
    // 0x0201.
    quint32 u32()
    {
        const QByteArrayView bytes = take(4);
        quint32 value = 0;
        for (qsizetype i = bytes.size() - 1; i >= 0; --i)
            value = (value << 8) | quint8(bytes[i]);
        return value;
    }

    // Gives 0 at the end, so a missing length byte reads as an empty text.
    int u8()
    {
        const QByteArrayView bytes = take(1);
        return bytes.isEmpty() ? 0 : quint8(bytes[0]);
    }

    QString utf8(qint64 length, const QString &what)
    {
        const qint64 start = m_pos;
        const QByteArrayView bytes = take(length);
        // Stateless: a character cut at the end is an error, not held for
        // more input. The BOM is text here like any other character.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless
                                   | QStringDecoder::Flag::ConvertInitialBom);
        QString text = decoder.decode(bytes);
        // Re-encoding must give back exactly the input bytes, so any input the decoder accepted
        // but altered is rejected as well.
        if (decoder.hasError() || QByteArrayView(text.toUtf8()) != bytes)
            throw EncodingError(QStringLiteral("Cannot decode %1 at pos %2 as UTF-8")
                                    .arg(what)
                                    .arg(start));
        return text;
    }

    // units counts UTF-16 code units, so 2 * units bytes are taken. An odd byte count only happens
    // when the data ends partway through a unit.
    QString utf16le(qint64 units)
    {
        const qint64 start = m_pos;
        const QByteArrayView bytes = take(2 * units);
        if (bytes.size() % 2)
            throw EncodingError(
                QStringLiteral("Cannot decode the hero name at pos %1 as UTF-16LE: "
                               "the data ends inside a code unit")
                    .arg(start));
        QString text(bytes.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 * i));
        // A high surrogate followed by a low one is skipped as a pair. A lone low surrogate, or a
        // high one at the end or before a non-low unit, throws and reports its unit index.
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            else if (text[i].isSurrogate())
                throw EncodingError(
                    QStringLiteral("Cannot decode the hero name at pos %1 as UTF-16LE: "
                                   "unpaired surrogate at unit %2")
                        .arg(start)
                        .arg(i));
        }
        return text;
    }

private:
    const QByteArray &m_data;
    qint64 m_pos = 0;
};

// Builds the file and, beside it, the CRC over the parts the games check.
class Writer {
public:
    QByteArray out;
    // The running CRC starts at 0 and grows only through raw calls marked as checked.
    quint32 crc = 0;

    void raw(QByteArrayView bytes, bool checked)
    {
        out.append(bytes);
        if (checked)
            crc = cah_crc32(bytes, crc);
    }

    // Writes only the low byte and never feeds the CRC; callers keep the value within 0 to 255.
    void u8(int value) { out.append(char(quint8(value))); }

    // Checked by default. Negative or oversized values throw before anything is written, so out
    // and crc stay as they were.
    void u32(qint64 value, const QString &what, bool checked = true)
    {
        if (value < 0 || value > U32_MAX)
            throw ValueError(QStringLiteral("%1 is %2, outside the range 0 to 4294967295")
                                 .arg(what)
                                 .arg(value));
        char bytes[4];
        qToLittleEndian<quint32>(quint32(value), bytes);
        raw(QByteArrayView(bytes, 4), checked);
    }

    // A length byte (never checked) and the UTF-8 text (checked when asked).
    void utf8_with_length(const QString &text, const QString &what, bool checked)
    {
        // The limit is in UTF-8 bytes, not in characters. For example, 100 characters that take 3
        // bytes each come to 300 bytes and are rejected.
        const QByteArray bytes = encode_utf8(text, what);
        if (bytes.size() > TEXT_MAX)
            throw ValueError(QStringLiteral("%1 takes %2 bytes in UTF-8; at most 255 fit")
                                 .arg(what)
                                 .arg(bytes.size()));
        u8(int(bytes.size()));
        raw(bytes, checked);
    }

    static QByteArray encode_utf8(const QString &text, const QString &what)
    {
        // Qt would put a replacement character in silently.
        if (has_lone_surrogate(text))
            throw EncodingError(
                QStringLiteral("%1 holds an unpaired surrogate and cannot be encoded").arg(what));
        return text.toUtf8();
    }
};

QString power_label(qsizetype i) { return QStringLiteral("Power %1").arg(i); }
QString bling_label(qsizetype i) { return QStringLiteral("Bling %1").arg(i); }

} // namespace

// Chains like zlib's crc32: passing the previous result in continues the sum, so feeding a and
// then b equals one pass over a followed by b. Chunks of 1 << 30 bytes keep each length within
// uInt.
quint32 cah_crc32(QByteArrayView bytes, quint32 crc)
{
    // zlib takes a uInt length; hero files are tiny, but stay correct anyway.
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const uInt chunk = uInt(qMin<qsizetype>(left, 1 << 30));
        crc = quint32(::crc32(uLong(crc), reinterpret_cast<const Bytef *>(data), chunk));
        data += chunk;
        left -= chunk;
    }
    return crc;
}

// Parses at once; any error thrown by read comes out of the constructor.
CustomHero::CustomHero(const QByteArray &data) : m_data(data)
{
    read();
}

// Assigning a default record clears every field and keeps only the bytes, so values from an
// earlier read cannot survive a read that stops early.
void CustomHero::read()
{
    // Reading again starts from a clean record.
    QByteArray data = std::move(m_data);
    *this = CustomHero();
    m_data = std::move(data);

    Reader in(m_data);

    // The marker is 8 bytes and the blank is 1, so header1 starts at 9, version at 17 and the name
    // length at 21, when the data is long enough.
    alae2str = in.utf8(8, QStringLiteral("the marker"));
    blank = in.take(1).toByteArray();
    qCDebug(lcCah).noquote() << QStringLiteral("alae2str %1, blank %2 at pos 0")
                                    .arg(alae2str, QString::fromLatin1(blank.toHex()));

    qint64 pos = in.pos();
    header1 = in.u32();
    header2 = in.u32();
    version = in.u32();
    qCDebug(lcCah).noquote() << QStringLiteral("header1 %1, header2 %2, version %3 at pos %4")
                                    .arg(header1)
                                    .arg(header2)
                                    .arg(version)
                                    .arg(pos);

    pos = in.pos();
    name_size = in.u8();
    // name_size counts code units, so the name takes 2 * name_size bytes.
    name = in.utf16le(name_size);
    // Texts go last in these lines: a later arg() would replace a "%1" inside them.
    qCDebug(lcCah).noquote()
        << QStringLiteral("name_size %1 at pos %2, name \"%3\"").arg(name_size).arg(pos).arg(name);

    pos = in.pos();
    class_index = in.u32();
    sub_class_index = in.u32();
    reserved1 = in.u32();
    reserved2 = in.u32();
    qCDebug(lcCah).noquote()
        << QStringLiteral("class_index %1, sub_class_index %2, reserved1 %3, reserved2 %4 at pos %5")
               .arg(class_index)
               .arg(sub_class_index)
               .arg(reserved1)
               .arg(reserved2)
               .arg(pos);

    pos = in.pos();
    color1 = in.u32();
    color2 = in.u32();
    color3 = in.u32();
    qCDebug(lcCah).noquote() << QStringLiteral("colors %1, %2, %3 at pos %4")
                                    .arg(color1)
                                    .arg(color2)
                                    .arg(color3)
                                    .arg(pos);

    // Reads at most POWER_COUNT powers. It only stops early when the data ends before a length
    // byte; a power cut partway is still appended, with zeros for what is missing.
    for (int i = 0; i < POWER_COUNT; ++i) {
        if (in.at_end()) {
            qCWarning(lcCah).noquote()
                << QStringLiteral("Power %1 length missing at pos %2").arg(i).arg(in.pos());
            break;
        }
        pos = in.pos();
        Power power;
        const int length = in.u8();
        power.name = in.utf8(length, QStringLiteral("power %1 name").arg(i));
        power.level = in.u32();
        power.button_index = in.u32();
        qCDebug(lcCah).noquote() << QStringLiteral("power %1 at pos %2: level %3, button %4, \"%5\"")
                                        .arg(i)
                                        .arg(pos)
                                        .arg(power.level)
                                        .arg(power.button_index)
                                        .arg(power.name);
        powers.append(power);
    }

    // These bytes are skipped without being parsed.
    in.take(EMPTY_POWER_RUN);

    pos = in.pos();
    bling_number = in.u32();
    // A corrupt count must not run past the data: no more entries than the
    // bytes left could hold.
    const qint64 bling_room = in.remaining() / BLING_MIN_SIZE;
    if (bling_number > bling_room) {
        qCWarning(lcCah).noquote() << QStringLiteral("Bling count %1 cut to %2 at pos %3")
                                          .arg(bling_number)
                                          .arg(bling_room)
                                          .arg(pos);
        bling_number = bling_room;
    } else {
        qCDebug(lcCah).noquote() << QStringLiteral("bling_number %1 at pos %2").arg(bling_number).arg(pos);
    }
    blings.reserve(bling_number);
    for (qint64 i = 0; i < bling_number; ++i) {
        pos = in.pos();
        Bling bling;
        const int length = in.u8();
        bling.name = in.utf8(length, QStringLiteral("bling %1 name").arg(i));
        bling.index = in.u32();
        qCDebug(lcCah).noquote() << QStringLiteral("bling %1 at pos %2: index %3, \"%4\"")
                                        .arg(i)
                                        .arg(pos)
                                        .arg(bling.index)
                                        .arg(bling.name);
        blings.append(bling);
    }

    pos = in.pos();
    something_length = in.u8();
    the_something = in.utf8(something_length, QStringLiteral("the trailing text"));
    const QByteArrayView flag = in.take(1);
    // A missing flag byte reads as false.
    is_system = !flag.isEmpty() && flag[0] != 0;
    // The offset where the stored checksum is expected; stored_checksum reads from here.
    m_end = in.pos();
    qCDebug(lcCah).noquote() << QStringLiteral("something_length %1 at pos %2, is_system %3, the_something \"%4\"")
                                    .arg(something_length)
                                    .arg(pos)
                                    .arg(is_system)
                                    .arg(the_something);
}

// Parts that feed the CRC are version, the name in its UTF-8 form, the class, reserved and color
// words, each power's name and words, the empty slots, the bling count and entries, and the flag.
// The marker, the blank, header1, header2, every length byte and the trailing text are left out.
QByteArray CustomHero::_build(quint32 *crc_out) const
{
    Writer w;

    w.raw(Writer::encode_utf8(alae2str, QStringLiteral("The marker")), false);
    w.raw(blank, false);
    w.u32(header1, QStringLiteral("header1"), false);
    w.u32(header2, QStringLiteral("header2"), false);
    w.u32(version, QStringLiteral("version"));
    qCDebug(lcCah).noquote() << QStringLiteral("wrote header, version %1, up to pos %2")
                                    .arg(version)
                                    .arg(w.out.size());

    // The length byte counts UTF-16 code units, so a surrogate pair counts as two here.
    if (name.size() > TEXT_MAX)
        throw ValueError(
            QStringLiteral("The hero name has %1 UTF-16 code units; at most 255 fit").arg(name.size()));
    // The game checks the name as UTF-8, though the file holds UTF-16LE.
    const QByteArray name_utf8 = Writer::encode_utf8(name, QStringLiteral("The hero name"));
    w.u8(int(name.size()));
    for (QChar c : name) {
        char unit[2];
        qToLittleEndian<quint16>(c.unicode(), unit);
        w.raw(QByteArrayView(unit, 2), false);
    }
    // The UTF-16 bytes go into out unchecked; the CRC takes the UTF-8 form instead, in the same
    // position.
    w.crc = cah_crc32(name_utf8, w.crc);
    qCDebug(lcCah).noquote() << QStringLiteral("wrote name up to pos %1: \"%2\"").arg(w.out.size()).arg(name);

    w.u32(class_index, QStringLiteral("class_index"));
    w.u32(sub_class_index, QStringLiteral("sub_class_index"));
    w.u32(reserved1, QStringLiteral("reserved1"));
    w.u32(reserved2, QStringLiteral("reserved2"));
    w.u32(color1, QStringLiteral("color1"));
    w.u32(color2, QStringLiteral("color2"));
    w.u32(color3, QStringLiteral("color3"));
    qCDebug(lcCah).noquote() << QStringLiteral("wrote class indexes and colors %1, %2, %3 up to pos %4")
                                    .arg(color1)
                                    .arg(color2)
                                    .arg(color3)
                                    .arg(w.out.size());

    for (qsizetype i = 0; i < powers.size(); ++i) {
        const Power &power = powers[i];
        w.utf8_with_length(power.name, power_label(i) + QStringLiteral(" name"), true);
        w.u32(power.level, power_label(i) + QStringLiteral(" level"));
        w.u32(power.button_index, power_label(i) + QStringLiteral(" button index"));
    }
    // The zeroed run reads as empty power slots, and the game counts them
    // in the checksum as such: no name bytes, level and button index 0.
    w.out.append(EMPTY_POWER_RUN, '\0');
    // Each empty slot adds 8 zero bytes to the CRC, for its level and button index at 4 bytes
    // each.
    w.crc = cah_crc32(QByteArray(EMPTY_POWER_SLOTS * 8, '\0'), w.crc);
    qCDebug(lcCah).noquote()
        << QStringLiteral("wrote %1 powers and the empty run up to pos %2").arg(powers.size()).arg(w.out.size());

    // The size of the list is written, not bling_number, so the count always matches the entries
    // that follow.
    w.u32(blings.size(), QStringLiteral("The bling count"));
    for (qsizetype i = 0; i < blings.size(); ++i) {
        w.utf8_with_length(blings[i].name, bling_label(i) + QStringLiteral(" name"), true);
        w.u32(blings[i].index, bling_label(i) + QStringLiteral(" index"));
    }
    qCDebug(lcCah).noquote()
        << QStringLiteral("wrote %1 blings up to pos %2").arg(blings.size()).arg(w.out.size());

    // Neither the length nor the text feeds the CRC; the flag that follows does.
    w.utf8_with_length(the_something, QStringLiteral("The trailing text"), false);
    const char flag = is_system ? 1 : 0;
    w.raw(QByteArrayView(&flag, 1), true);

    char checksum[4];
    qToLittleEndian<quint32>(w.crc, checksum);
    // The checksum itself comes after everything it covers and is not part of the sum.
    w.out.append(checksum, 4);
    qCDebug(lcCah).noquote() << QStringLiteral("wrote is_system %1 and checksum 0x%2, %3 bytes")
                                    .arg(is_system)
                                    .arg(w.crc, 8, 16, QLatin1Char('0'))
                                    .arg(w.out.size());
    if (crc_out)
        *crc_out = w.crc;
    return w.out;
}

QByteArray CustomHero::write() const
{
    return _build(nullptr);
}

quint32 CustomHero::checksum() const
{
    quint32 crc = 0;
    // Builds the whole record and discards the bytes, so it throws the same errors write would.
    _build(&crc);
    return crc;
}

std::optional<quint32> CustomHero::stored_checksum() const
{
    // Fewer than 4 bytes after m_end gives nullopt; any bytes past those 4 are ignored.
    if (m_data.size() - m_end < 4)
        return std::nullopt;
    return qFromLittleEndian<quint32>(m_data.constData() + m_end);
}

bool CustomHero::checksum_ok() const
{
    const std::optional<quint32> stored = stored_checksum();
    // False when no checksum is stored. A record that cannot be rebuilt throws here instead of
    // returning false.
    return stored && *stored == checksum();
}
