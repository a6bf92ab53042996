#pragma once
// The BIG format: the 16-byte header, the index records and their walk, and
// the writing of a new header and index. Every reader of an index, the
// archives' and the game view's, walks its records here.
//
// Header: magic (4 bytes), archive size (u32 little-endian), entry count and
// index size (u32 big-endian each). Records follow at offset 16: position and
// size (u32 big-endian each), the Latin-1 name, a NUL. The index-size field
// only sizes the first read: records are read as far as the count says,
// never past the file's end.

#include "entry_map.h"

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace kistlib {

class ReadFile;
struct EntryEdit;

inline constexpr qint64 MAX_ARCHIVE_SIZE = 4294967295LL;
inline constexpr int HEADER_SIZE = 16;
// Position, size and the NUL of an empty name: the least a record takes.
inline constexpr int MIN_RECORD_SIZE = 9;

// What an archive's header says, checked against the `file_size` bytes of
// the whole archive.
struct ArchiveHeader {
    quint32 count = 0;
    // Bytes after the header that records may take: the rest of the file,
    // at most what 32-bit offsets reach.
    qint64 available = 0;
    // How much to read first: what the index-size field says, cut to what
    // `count` records of plausible names need and to `available`.
    qint64 index_bytes = 0;
};
// FormatError for fewer than 16 bytes, or a count of records the file
// cannot hold.
ArchiveHeader parse_archive_header(const QByteArray &header_bytes, qint64 file_size);

// Where a walk over an index's records stands: the records walked, and the
// offset of the next one.
struct RecordCursor {
    quint64 done = 0;
    qsizetype offset = 0;
};

// The offset of the first NUL in data[from, end), or -1. Names are short, so
// eight bytes at a time beats a library call per name.
inline qsizetype find_nul(const char *data, qsizetype from, qsizetype end)
{
    qsizetype at = from;
    for (; at + 8 <= end; at += 8) {
        quint64 word;
        std::memcpy(&word, data + at, 8);
        const quint64 zero_bytes = (word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL;
        if (zero_bytes)
            return at + (qCountTrailingZeroBits(qFromLittleEndian(zero_bytes)) >> 3);
    }
    for (; at < end; ++at)
        if (data[at] == 0)
            return at;
    return -1;
}

// Walks the records in data[0, size) from `at` until `count` are walked or
// the next one does not lie whole in the bytes, calling
// `each(record, offset, name_length)` for each (the name starts at offset
// + 8). True when all `count` records were walked.
template <typename Each>
inline bool walk_records(const char *data, qsizetype size, quint64 count, RecordCursor &at, Each &&each)
{
    while (at.done < count) {
        if (size - at.offset < MIN_RECORD_SIZE)
            return false;
        const qsizetype nul = find_nul(data, at.offset + 8, size);
        if (nul < 0)
            return false;
        each(at.done, at.offset, nul - at.offset - 8);
        at.offset = nul + 1;
        ++at.done;
    }
    return true;
}

// The FormatError for the record at `at`, which the `size` bytes of the
// index do not hold whole.
[[noreturn]] void throw_cut_record(const char *data, qsizetype size, const RecordCursor &at);

// The records of the archive whose header is `header`, read from `file`: as
// far as the count goes, never past the file's end; `offsets` gets where
// each record starts. FormatError when the file ends inside a record.
QByteArray read_index_records(const ReadFile &file, const ArchiveHeader &header, std::vector<quint32> &offsets);

// Why an archive cannot store `name` (its names are Latin-1 text), or an
// empty text when it can.
QString latin1_refusal(const QString &name);

// An archive's index as read: every record checked, none decoded. Picking a
// few files out of a large archive then costs no map of every name.
class StoredIndex {
public:
    // The header and index of the archive file at `path`, with the errors of
    // opening it.
    static StoredIndex read(const QString &path);
    static StoredIndex read(const ReadFile &file);
    // Parses the 16-byte header and the records in `index_buffer` (the bytes
    // after the header). With `keep_buffer` the names stay in the buffer
    // itself, which must then own its bytes; otherwise the records are
    // copied out.
    static StoredIndex parse(const QByteArray &header_bytes, const QByteArray &index_buffer, bool keep_buffer);

    // The four-character magic.
    QString header;

    qsizetype size() const { return qsizetype(m_offsets.size()); }
    // The stored name of record `i`, valid while the index lives.
    QLatin1String name(qsizetype i) const;
    // The records `chosen` (ascending) as a map: a later record of a name
    // replaces an earlier one, as in an archive's own map.
    EntryMap entries(const std::vector<qsizetype> &chosen) const;
    // Every record, decoded when first used.
    EntryMap entries() &&;

private:
    static QString _magic(const QByteArray &header_bytes);

    QByteArray m_raw;
    std::vector<quint32> m_offsets;
};

// One file of a rewrite: its name, the byte count it will have, and where the
// bytes come from (a pending edit, else the stored entry).
struct PackItem {
    QString name;
    qint64 size = 0;
    const EntryEdit *edit = nullptr;
    const Entry *stored = nullptr;
};

// The header and index of a rewrite, with the entries they describe.
struct PackedIndex {
    QByteArray bytes;
    EntryMap entries;
    qint64 archive_size = 0;
};

// The header and index for `items` (sorted), the files packed after it in
// their order; MaxSizeError / EncodingError before anything is built.
PackedIndex pack_index(const QString &header, const std::vector<PackItem> &items);

// The message of an archive too large for the format, naming the file that
// makes it so where one does.
QString too_big_message(const QString &name = QString());

} // namespace kistlib
