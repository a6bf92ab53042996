#pragma once
// Strict text conversion with the encodings a modder can choose.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

// The encodings offered to the user, in menu order (codec names as Python spells them).
extern const QStringList ENCODING_LIST;

// Decodes bytes with the named encoding. Bytes that do not decode, or an
// unknown encoding name, raise EncodingError.
QString decode_string(const QByteArray &bytes, const QString &encoding);
// Encodes text with the named encoding. Characters the encoding cannot hold,
// or an unknown encoding name, raise EncodingError.
QByteArray encode_string(const QString &text, const QString &encoding);

// For each position (a UTF-16 index into decode_string(bytes, encoding), ascending),
// the offset in bytes of the first byte of the character that made that unit. For a
// stateful encoding that is the character's own bytes, after any escape or shift
// sequence before it; a byte order mark that the decoder skips still counts. Bytes
// that do not decode raise EncodingError as decode_string does; a position past the
// decoded text, a negative one or one smaller than the one before raise ValueError.
// Decodes once without keeping the text, whatever the number of positions.
std::vector<qsizetype> byte_offsets(const QByteArray &bytes, const QString &encoding,
                                    const std::vector<qsizetype> &positions);
// True when every character is one byte and one UTF-16 unit (ascii, latin_1 and the
// single-byte tables), so that byte offsets equal positions and callers may skip
// byte_offsets. Unknown names raise EncodingError.
bool is_single_byte_encoding(const QString &encoding);
