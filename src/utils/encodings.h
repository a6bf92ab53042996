#pragma once
// Strict text conversion with the encodings a modder can choose.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The encodings offered to the user, in menu order (codec names as Python spells them).
extern const QStringList ENCODING_LIST;

// Decodes bytes with the named encoding. Bytes that do not decode, or an
// unknown encoding name, raise EncodingError.
QString decode_string(const QByteArray &bytes, const QString &encoding);
// Encodes text with the named encoding. Characters the encoding cannot hold,
// or an unknown encoding name, raise EncodingError.
QByteArray encode_string(const QString &text, const QString &encoding);
