/*
 * Shared chunk helpers: reading the 8-byte chunk head, checking a list's size before reading it,
 * logging under the w3d category, and skipping unknown chunks.
 */
#include "model/w3d/utils/helpers.h"

#include "utils/errors.h"

Q_LOGGING_CATEGORY(lcW3d, "quenbar.w3d")

namespace model {

ChunkHead read_chunk_head(Stream &s)
{
    const char *p = s.take(HEAD);
    ChunkHead head;
    head.chunk_type = qFromLittleEndian<quint32>(p);
    // The top bit of the size is dropped, so 0x80000010 gives 16 bytes. The end offset counts from
    // just after the head.
    head.chunk_size = qFromLittleEndian<quint32>(p + 4) & 0x7FFFFFFFu;
    head.chunk_end = s.tell() + head.chunk_size;
    return head;
}

void log_warning(const QString &message) { qCWarning(lcW3d, "%s", qUtf8Printable(message)); }

void log_info(const QString &message) { qCInfo(lcW3d, "%s", qUtf8Printable(message)); }

void require_records(const Stream &s, qint64 count, qint64 record_size, const char *what)
{
    // Counts are at most 32 bits and records a few KB, so the product fits in 64 bits.
    if (count > 0 && count * record_size > s.remaining())
        throw FormatError(QStringLiteral("W3D %1 of %2 records at offset %3 needs %4 bytes, only %5 remain")
                              .arg(QLatin1String(what))
                              .arg(count)
                              .arg(s.tell())
                              .arg(count * record_size)
                              .arg(s.remaining()));
}

void skip_unknown_chunk(Stream &s, quint32 chunk_type, quint32 chunk_size)
{
    log_warning(QStringLiteral("unknown chunk_type in io_stream: 0x%1").arg(chunk_type, 0, 16));
    // skip may move past the end of the data; any later take of one or more bytes then throws.
    s.skip(chunk_size);
}

}  // namespace model
