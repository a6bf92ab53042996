#pragma once
// RefPack, the LZ77 compression of the games' map files.

#include <QByteArray>

namespace maps {

// Decodes a whole RefPack stream (header, commands, end command) into exactly
// the size its header declares. A stream that points before the start of the
// output, runs past its own end, or gives more or fewer bytes than it
// declares raises FormatError; nothing is read or written out of bounds.
QByteArray refpack_decode(const char *data, qsizetype size);
inline QByteArray refpack_decode(const QByteArray &stream)
{
    return refpack_decode(stream.constData(), stream.size());
}

// The most a RefPack stream can expand: a 4-byte command copies up to 1028 bytes.
constexpr qint64 REFPACK_MAX_RATIO = 257;

} // namespace maps
