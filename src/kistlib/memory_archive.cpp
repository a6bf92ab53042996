#include "memory_archive.h"

#include "directory.h"
#include "file_io.h"
#include "progress.h"
#include "utils/errors.h"

#include <QDir>

#include <cstring>

namespace kistlib {

InMemoryArchive::InMemoryArchive(const QByteArray &archive) : m_archive(archive)
{
    const QByteArray head = QByteArray::fromRawData(m_archive.constData(),
                                                    std::min<qsizetype>(m_archive.size(), HEADER_SIZE));
    const qsizetype rest = std::max<qsizetype>(0, m_archive.size() - HEADER_SIZE);
    _adopt(StoredIndex::parse(head, QByteArray::fromRawData(m_archive.constData() + HEADER_SIZE, rest), false));
}

InMemoryArchive::InMemoryArchive(EntryMap entries, const QString &header)
    : BaseArchive(std::move(entries), header)
{
}

std::unique_ptr<InMemoryArchive> InMemoryArchive::empty(const QString &header)
{
    return std::make_unique<InMemoryArchive>(EntryMap(), header);
}

std::unique_ptr<InMemoryArchive> InMemoryArchive::from_directory(const QString &folder,
                                                                 const QString &header)
{
    auto archive = empty(header);
    add_directory(*archive, folder);
    archive->repack();
    return archive;
}

std::unique_ptr<InMemoryArchive> InMemoryArchive::open(const QString &path)
{
    return std::make_unique<InMemoryArchive>(read_whole_file(path));
}

QByteArray InMemoryArchive::_get_file(const Entry &entry) const
{
    // Entries that run past the image read as the bytes that exist.
    const qint64 start = std::min<qint64>(entry.position, m_archive.size());
    const qint64 length = std::min<qint64>(entry.size, m_archive.size() - start);
    return m_archive.mid(start, length);
}

void InMemoryArchive::_write_stored(const Entry &entry, AtomicFile &out) const
{
    const qint64 start = std::min<qint64>(entry.position, m_archive.size());
    const qint64 length = std::min<qint64>(entry.size, m_archive.size() - start);
    out.write(m_archive.constData() + start, length);
}

void InMemoryArchive::_pack_files(QByteArray &out, const std::vector<PackItem> &items) const
{
    for (const PackItem &item : items) {
        if (item.edit)
            out.append(item.edit->content);
        else if (item.size > 0)
            out.append(m_archive.constData() + item.stored->position, item.size);
    }
}

QByteArray InMemoryArchive::_build(PackedIndex &index, const std::vector<PackItem> &items) const
{
    QByteArray image;
    image.reserve(index.archive_size);
    image.append(index.bytes);
    _pack_files(image, items);
    return image;
}

bool InMemoryArchive::_repack_in_place(const PackedIndex &index, const std::vector<PackItem> &items)
{
    // Only an image of our own whose stored files keep their order and do not
    // share bytes can be rearranged where it lies.
    if (m_archive.isEmpty() || !m_archive.isDetached())
        return false;
    struct Move {
        qint64 from, to, size;
    };
    std::vector<Move> moves;
    moves.reserve(items.size());
    qint64 position = index.bytes.size();
    qint64 previous_end = 0;
    for (const PackItem &item : items) {
        if (item.stored && item.size > 0) {
            if (item.stored->position < previous_end)
                return false;
            previous_end = item.stored->position + item.size;
            moves.push_back(Move{item.stored->position, position, item.size});
        }
        position += item.size;
    }

    const qint64 old_size = m_archive.size();
    if (index.archive_size > old_size)
        m_archive.resize(index.archive_size);
    char *data = m_archive.data();
    // Files moving towards the start go first, in order, then files moving
    // towards the end, in reverse order: with both layouts in the same order,
    // no move overwrites bytes another move has yet to read.
    for (const Move &move : moves)
        if (move.to < move.from)
            std::memmove(data + move.to, data + move.from, size_t(move.size));
    for (auto it = moves.rbegin(); it != moves.rend(); ++it)
        if (it->to > it->from)
            std::memmove(data + it->to, data + it->from, size_t(it->size));
    position = index.bytes.size();
    for (const PackItem &item : items) {
        if (item.edit)
            std::memcpy(data + position, item.edit->content.constData(), size_t(item.size));
        position += item.size;
    }
    std::memcpy(data, index.bytes.constData(), size_t(index.bytes.size()));
    if (index.archive_size < old_size)
        m_archive.truncate(index.archive_size);
    return true;
}

void InMemoryArchive::_pack(const QString &)
{
    const auto items = _create_file_list(m_archive.size());
    PackedIndex index = _pack_file_list(header, items);
    // Rearranging the image where it lies spares a second copy of the archive
    // in memory, which for large archives costs more than the rewrite itself.
    if (!_repack_in_place(index, items))
        m_archive = _build(index, items);
    _commit_rewrite(std::move(index.entries));
}

QByteArray InMemoryArchive::bytes() const
{
    const auto items = _create_file_list(m_archive.size());
    PackedIndex index = _pack_file_list(header, items);
    if (m_modified.isEmpty() && _is_packed_image(index, items))
        return m_archive; // shared: a search right after opening or saving copies nothing
    return _build(index, items);
}

bool InMemoryArchive::_is_packed_image(const PackedIndex &index,
                                       const std::vector<PackItem> &items) const
{
    if (index.archive_size != m_archive.size()
        || !m_archive.startsWith(index.bytes))
        return false;
    auto entry = index.entries.begin();
    for (const PackItem &item : items) {
        if (!item.stored || entry == index.entries.end() || item.stored->position != entry->position
            || item.stored->size != item.size)
            return false;
        ++entry;
    }
    return true;
}

void InMemoryArchive::save(const QString &path)
{
    if (path.isEmpty())
        throw ValueError(QStringLiteral("Please specify a file path"));
    // The target is locked and checked before the rewrite, so a refused save
    // keeps the edits pending.
    AtomicFile out(path);
    _pack();
    // Written in runs, so that progress is seen on the way.
    const qint64 total = m_archive.size();
    progress_started(m_entries.size(), total);
    constexpr qint64 RUN = 32 << 20;
    auto entry = m_entries.begin();
    qint64 files_done = 0;
    for (qint64 done = 0; done < total;) {
        const qint64 run = std::min(RUN, total - done);
        out.write(m_archive.constData() + done, run);
        done += run;
        for (; entry != m_entries.end() && entry->position + entry->size <= done; ++entry)
            ++files_done;
        progress_advanced(files_done, done);
    }
    out.commit();
    m_last_save_atomic = out.atomic();
}

} // namespace kistlib
