/*
 * Reads and writes the BIG header and index. parse_archive_header checks the entry count against
 * the bytes the file can hold and sizes a first read. read_index_records and StoredIndex::parse
 * then walk the records with walk_records, keeping each record's start offset, and
 * throw_cut_record turns a walk that stops short into a FormatError. StoredIndex keeps the raw
 * record bytes and those offsets, so names are read in place until entries are asked for.
 * pack_index goes the other way: from a list of items it builds the header, the records and the
 * trailer, and the entries they will describe.
 */
#include "big_format.h"

#include "file_io.h"
#include "utils/errors.h"

#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>

namespace kistlib {

namespace {

quint32 read_be32(const char *p)
{
    return qFromBigEndian<quint32>(p);
}

void put_be32(char *p, quint32 value)
{
    qToBigEndian<quint32>(value, p);
}

// A name longer than this is rare enough that the first read of an index
// need not count on it: the read goes on when a record runs past it.
constexpr qint64 PLAUSIBLE_RECORD = 8 + 255 + 1;
// The least first read, and the least each later read grows by, so a small or understated
// index-size field costs few reads.
constexpr qint64 FIRST_READ_MIN = 64 * 1024;

} // namespace

ArchiveHeader parse_archive_header(const QByteArray &header_bytes, qint64 file_size)
{
    if (header_bytes.size() < HEADER_SIZE)
        throw FormatError(QStringLiteral(
                              "Not a BIG archive: %1 bytes are too few for the 16-byte header.")
                              .arg(header_bytes.size()));
    ArchiveHeader header;
    // The count sits at byte 8 and the index-size field at byte 12, both big-endian; the magic and
    // the archive size are not checked here.
    header.count = read_be32(header_bytes.constData() + 8);
    // A file shorter than the header gives 0 rather than a negative size, and one larger than
    // 32-bit offsets reach is capped at MAX_ARCHIVE_SIZE.
    header.available = std::clamp<qint64>(file_size - HEADER_SIZE, 0, MAX_ARCHIVE_SIZE);
    // A count the file cannot hold is refused before anything is reserved for it.
    if (qint64(header.count) > header.available / MIN_RECORD_SIZE)
        throw FormatError(QStringLiteral("Corrupt archive index: %1 entries announced, but the "
                                         "index holds at most %2.")
                              .arg(header.count)
                              .arg(header.available / MIN_RECORD_SIZE));
    const qint64 field = read_be32(header_bytes.constData() + 12);
    // For example, a count of 10 gives 10 * 264 + 65536 = 68176. A field of zero makes the first
    // read empty, but read_index_records then grows the read until the records fit or the bytes
    // run out.
    const qint64 plausible = qint64(header.count) * PLAUSIBLE_RECORD + FIRST_READ_MIN;
    header.index_bytes = std::min({field, plausible, header.available});
    return header;
}

void throw_cut_record(const char *data, qsizetype size, const RecordCursor &at)
{
    // Fewer than nine bytes left means the fixed part itself is cut. A NUL found after the name's
    // start means the name is whole, so the entry is blamed, and only when no NUL follows is the
    // name blamed. at.done is the zero-based number of that record.
    if (size - at.offset < MIN_RECORD_SIZE || find_nul(data, at.offset + 8, size) >= 0)
        throw FormatError(
            QStringLiteral("Corrupt archive index: entry %1 runs past the end of the index.").arg(at.done));
    throw FormatError(QStringLiteral(
        "Corrupt archive index: the name of entry %1 runs past the end of the index.").arg(at.done));
}

QByteArray read_index_records(const ReadFile &file, const ArchiveHeader &header, std::vector<quint32> &offsets)
{
    offsets.clear();
    // The reserve is bounded because parse_archive_header already capped the count at available /
    // 9.
    offsets.reserve(header.count);
    QByteArray buffer;
    qint64 have = 0;
    qint64 want = header.index_bytes;
    RecordCursor at;
    // Each pass reads only the bytes not yet in the buffer, and resize keeps those already read.
    // walk_records resumes from the cursor, so records walked in an earlier pass are not walked
    // again.
    for (;;) {
        // Each read at least doubles the buffer, so the records are read
        // in a few steps whatever the index-size field said.
        buffer.resize(want);
        populate(buffer.data() + have, want - have);
        const qint64 got = file.read_into(HEADER_SIZE + have, buffer.data() + have, want - have);
        have += got;
        // A short read means the file ended, and reaching available means no further bytes may
        // hold records; either way, reading more cannot finish a failed walk.
        const bool ended = have < want || have >= header.available;
        const bool done = walk_records(buffer.constData(), have, header.count, at,
                                       [&](quint64, qsizetype offset, qsizetype) {
                                           offsets.push_back(quint32(offset));
                                       });
        if (done)
            break;
        if (ended)
            throw_cut_record(buffer.constData(), have, at);
        // Example: with available at 1000000 and 1000 bytes read without all records, the next
        // want is max(2000, 1000 + 65536) = 66536, then 133072, never past available.
        want = std::min(header.available, std::max(want * 2, have + FIRST_READ_MIN));
    }
    // Bytes read past the last record are dropped, so the buffer ends at the last name's NUL.
    buffer.truncate(at.offset);
    return buffer;
}

QString latin1_refusal(const QString &name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        // The first UTF-16 unit above 0xFF is quoted, taking its low surrogate too when it starts
        // a pair, so the message shows the whole character.
        if (name.at(i).unicode() <= 0xFF)
            continue;
        const QString character = name.mid(i, name.at(i).isHighSurrogate() ? 2 : 1);
        return QStringLiteral("The name '%1' cannot be stored: archive names hold Latin-1 characters only, "
                              "and '%2' is not one of them.")
            .arg(name, character);
    }
    return QString();
}

QString StoredIndex::_magic(const QByteArray &header_bytes)
{
    // A stateless decoder judges just these four bytes, and hasError reports any invalid UTF-8.
    // Both callers run parse_archive_header first, so at least 16 bytes are present.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString magic = decoder(header_bytes.left(4));
    if (decoder.hasError())
        throw EncodingError(QStringLiteral(
            "Not a BIG archive: the magic bytes are not valid UTF-8 text."));
    return magic;
}

StoredIndex StoredIndex::parse(const QByteArray &header_bytes, const QByteArray &index_buffer, bool keep_buffer)
{
    // The buffer stands in for the rest of the file, so available is the buffer's size and the
    // count is checked against it rather than against the index-size field.
    const ArchiveHeader head = parse_archive_header(header_bytes, HEADER_SIZE + index_buffer.size());
    StoredIndex index;
    index.header = _magic(header_bytes);
    // Check every record now, so a corrupt index fails on opening; the names
    // are decoded when the entries are first used.
    index.m_offsets.reserve(head.count);
    const char *data = index_buffer.constData();
    RecordCursor at;
    if (!walk_records(data, head.available, head.count, at, [&](quint64, qsizetype offset, qsizetype) {
            index.m_offsets.push_back(quint32(offset));
        }))
        throw_cut_record(data, head.available, at);
    // Keep the index buffer for the names unless it is mostly not records.
    index.m_raw = keep_buffer && at.offset >= index_buffer.size() / 2 ? index_buffer : QByteArray(data, at.offset);
    return index;
}

StoredIndex StoredIndex::read(const QString &path)
{
    return read(ReadFile(path));
}

StoredIndex StoredIndex::read(const ReadFile &file)
{
    const QByteArray head = file.read_at(0, HEADER_SIZE);
    const ArchiveHeader header = parse_archive_header(head, file.size());
    StoredIndex index;
    index.header = _magic(head);
    index.m_raw = read_index_records(file, header, index.m_offsets);
    return index;
}

QLatin1String StoredIndex::name(qsizetype i) const
{
    // The name starts 8 bytes into the record, after position and size. The walk found a NUL after
    // it, and the QLatin1String runs to that NUL.
    return QLatin1String(m_raw.constData() + m_offsets[size_t(i)] + 8);
}

EntryMap StoredIndex::entries(const std::vector<qsizetype> &chosen) const
{
    EntryMap map;
    map.reserve(qsizetype(chosen.size()));
    for (const qsizetype i : chosen) {
        const char *record = m_raw.constData() + m_offsets[size_t(i)];
        // The name is converted into its own QString, so the map does not point into m_raw.
        map.insert(Entry{QString(name(i)), read_be32(record), read_be32(record + 4)});
    }
    return map;
}

EntryMap StoredIndex::entries() &&
{
    // Callable only on an rvalue: the raw bytes and offsets move into the map, and this index is
    // not to be used afterwards.
    return EntryMap::from_index(std::move(m_raw), std::move(m_offsets));
}

QString too_big_message(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("The archive is too big: a BIG archive holds at most 4 GiB");
    return QStringLiteral("'%1' is too big: a BIG archive holds at most 4 GiB").arg(name);
}

PackedIndex pack_index(const QString &header, const std::vector<PackItem> &items)
{
    // The 20 counts the 16-byte header and the four bytes "L253" written after the records, and
    // each item adds 8 bytes of position and size, its name and a NUL. The 1 in archive_size is
    // the NUL after "L253". Example: items "a" of 10 bytes and "bc" of 5 bytes give index_size 41,
    // archive_size 15 + 41 + 1 = 57, and positions 42 and 52.
    qint64 index_size = 20;
    qint64 total = 0;
    for (const PackItem &item : items) {
        index_size += item.name.size() + 1 + 8;
        total += item.size;
    }
    const qint64 archive_size = total + index_size + 1;
    if (archive_size > MAX_ARCHIVE_SIZE)
        throw MaxSizeError(too_big_message());

    PackedIndex result;
    result.archive_size = archive_size;
    QByteArray &out = result.bytes;
    const QByteArray magic = header.toUtf8();
    out.reserve(magic.size() + 12 + index_size);
    out.append(magic);
    char word[4];
    // The archive size is the only little-endian word; the count and index size follow in
    // big-endian.
    qToLittleEndian<quint32>(quint32(archive_size), word);
    out.append(word, 4);
    put_be32(word, quint32(items.size()));
    out.append(word, 4);
    put_be32(word, quint32(index_size));
    out.append(word, 4);

    result.entries.reserve(qsizetype(items.size()));
    // The first file starts right after the trailer's NUL, and each next file starts right after
    // the previous one, in the order of items.
    qint64 position = index_size + 1;
    for (const PackItem &item : items) {
        for (qsizetype i = 0; i < item.name.size(); ++i) {
            const char16_t c = item.name.at(i).unicode();
            // A name with any unit above 0xFF throws before its record is written, so no name is
            // cut to bytes that misstate it; the partly built result goes with the exception.
            if (c > 0xFF)
                throw EncodingError(
                    QStringLiteral("'latin-1' codec can't encode character '%1' in position %2 of "
                                   "the name '%3': ordinal not in range(256)")
                        .arg(item.name.mid(i, QChar::isHighSurrogate(c) ? 2 : 1))
                        .arg(i)
                        .arg(item.name));
        }
        put_be32(word, quint32(position));
        out.append(word, 4);
        put_be32(word, quint32(item.size));
        out.append(word, 4);
        // Checked above: every character fits in one byte.
        const qsizetype start = out.size();
        out.resize(start + item.name.size() + 1);
        char *name_bytes = out.data() + start;
        for (QChar c : item.name)
            *name_bytes++ = char(c.unicode());
        *name_bytes = '\0';
        result.entries.insert(Entry{item.name, position, item.size});
        position += item.size;
    }
    out.append("L253", 4);
    out.append('\0');
    return result;
}

} // namespace kistlib
