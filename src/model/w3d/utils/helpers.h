#pragma once
// Chunk headers, list readers and the skip of chunks a reader does not handle.

#include "model/w3d/io_binary.h"

#include <QLoggingCategory>

#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcW3d)

namespace model {

inline constexpr qint64 HEAD = 8;

struct ChunkHead {
    quint32 chunk_type = 0;
    quint32 chunk_size = 0;  // bit 31 of the size word is dropped
    qint64 chunk_end = 0;    // absolute position just after the payload
};

ChunkHead read_chunk_head(Stream &s);

void log_warning(const QString &message);
void log_info(const QString &message);

// Guards counts taken from the file: a FormatError unless `count` records of at least
// `record_size` bytes each fit into what remains, so no count makes us allocate or loop
// beyond the data.
void require_records(const Stream &s, qint64 count, qint64 record_size, const char *what);

// Records of `record_size` bytes while the position is below chunk_end. A payload that
// is not a whole number of records reads its last record across chunk_end.
template <class Reader>
auto read_list(Stream &s, qint64 chunk_end, qint64 record_size, Reader reader)
{
    std::vector<decltype(reader(s))> list;
    if (s.tell() >= chunk_end)
        return list;
    const qint64 count = (chunk_end - s.tell() + record_size - 1) / record_size;
    require_records(s, count, record_size, "list");
    list.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i)
        list.push_back(reader(s));
    return list;
}

// Exactly `count` records; `record_size` is the least a record occupies.
template <class Reader>
auto read_fixed_list(Stream &s, qint64 count, qint64 record_size, Reader reader)
{
    std::vector<decltype(reader(s))> list;
    if (count <= 0)
        return list;
    require_records(s, count, record_size, "list");
    list.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i)
        list.push_back(reader(s));
    return list;
}

// Drops up to count bytes; never fails at the end of the data.
inline void read_padding(Stream &s, qint64 count) { s.read(count); }

// Warns about a chunk type nobody reads and passes over its payload.
void skip_unknown_chunk(Stream &s, quint32 chunk_type, quint32 chunk_size);

// A run of like sub-chunks: those of `type` go to reader(stream, end), others are skipped.
template <class Reader>
auto read_chunk_array(Stream &s, qint64 chunk_end, quint32 type, Reader reader)
{
    std::vector<decltype(reader(s, qint64(0)))> list;
    while (s.tell() < chunk_end) {
        const ChunkHead head = read_chunk_head(s);
        if (head.chunk_type == type)
            list.push_back(reader(s, head.chunk_end));
        else
            skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
    }
    return list;
}

}  // namespace model
