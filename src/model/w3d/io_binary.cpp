/*
 * Reads text values from the stream and reports reads that run past the data. Zero-terminated text
 * becomes Latin-1 when every byte is below 0x80 and strict UTF-8 otherwise. Fixed-width name
 * fields keep only their leading printable run.
 */
#include "model/w3d/io_binary.h"

#include "utils/errors.h"

#include <QStringDecoder>

namespace model {

void Stream::throw_end(qint64 wanted) const
{
    // The message gives the count wanted, the position and what is left: wanting 4 bytes at offset
    // 10 of 12-byte data reports 2 left.
    throw FormatError(QStringLiteral("W3D data ends inside a value: %1 bytes wanted at offset %2, %3 left")
                          .arg(wanted)
                          .arg(m_pos)
                          .arg(remaining()));
}

QString read_string(Stream &s)
{
    const QByteArrayView rest = s.rest();
    // With no zero byte before the end, this is a FormatError and the position stays where it was.
    const qsizetype zero = rest.indexOf('\0');
    if (zero < 0)
        throw FormatError(QStringLiteral("W3D data ends inside a text at offset %1").arg(s.tell()));
    const QByteArrayView bytes = rest.first(zero);
    s.skip(zero + 1);
    bool ascii = true;
    for (char c : bytes)
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    // Bytes below 0x80 mean the same in Latin-1 and in UTF-8, so this path needs no decoder.
    if (ascii)
        return QString::fromLatin1(bytes.data(), bytes.size());
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // The terminator has already been skipped, so the text's own start is the position minus its
    // length minus one.
    if (decoder.hasError())
        throw EncodingError(QStringLiteral("W3D text is not valid UTF-8 at offset %1")
                                .arg(s.tell() - zero - 1));
    return text;
}

QString fixed_name(QByteArrayView field)
{
    // A field holding both kinds of quotation mark also ends its name at the first
    // single quote; names written by the game's tools rely on this cut.
    const bool cut_at_quote = field.contains('\'') && field.contains('"');
    qsizetype n = 0;
    for (; n < field.size(); ++n) {
        const uchar c = uchar(field[n]);
        // Printable ASCII only: "abc" followed by a zero byte and junk gives "abc", and so does
        // "abc\def".
        if (c < 0x20 || c > 0x7E || c == '\\' || (cut_at_quote && c == '\''))
            break;
    }
    return QString::fromLatin1(field.data(), n);
}

// read hands back fewer bytes near the end rather than throwing, so a field cut short by the end
// of the data yields its shorter printable run.
QString read_fixed_string(Stream &s) { return fixed_name(s.read(STRING_LENGTH)); }

QString read_long_fixed_string(Stream &s) { return fixed_name(s.read(LARGE_STRING_LENGTH)); }

}  // namespace model
