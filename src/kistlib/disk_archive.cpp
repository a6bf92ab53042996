/*
 * InDiskArchive keeps a ReadFile open on its archive file and serves every stored entry from it,
 * while pending edits come from memory or from local files. It is built either by reading the
 * header and index from the file or by adopting given entries; empty() makes a zero-length
 * placeholder file, which from_directory fills through add_directory and then repacks. _pack
 * writes a complete new image through an AtomicFile, reopens the written file as the source and
 * commits the new entry positions. bytes() builds the same image in memory and leaves the archive
 * as it was.
 */
#include "disk_archive.h"

#include "directory.h"
#include "file_io.h"
#include "memory_archive.h"
#include "progress.h"
#include "utils/errors.h"

#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kistlib {

// A missing path and a folder both fail here with ValueError, before any open is tried.
static void require_file(const QString &file_path)
{
    if (!QFileInfo(file_path).isFile())
        throw ValueError(QStringLiteral("File %1 not found").arg(file_path));
}

InDiskArchive::InDiskArchive(const QString &file_path) : m_file_path(file_path)
{
    require_file(file_path);
    // The file stays open for the archive's life: its stored files are read
    // from what was opened, even once another program deletes or replaces it.
    m_source = std::make_unique<ReadFile>(file_path);
    _adopt(StoredIndex::read(*m_source));
}

InDiskArchive::InDiskArchive(const QString &file_path, EntryMap entries, const QString &header)
    : BaseArchive(std::move(entries), header), m_file_path(file_path)
{
    require_file(file_path);
    m_source = std::make_unique<ReadFile>(file_path);
}

// The placeholder is removed only while it is still zero bytes long, so a file that has since been
// written into is kept.
InDiskArchive::~InDiskArchive()
{
    if (m_placeholder && QFileInfo(m_file_path).size() == 0)
        QFile::remove(m_file_path);
}

std::unique_ptr<InDiskArchive> InDiskArchive::empty(const QString &file_path, const QString &header)
{
    // O_TRUNC empties an existing file at the path, so whatever it held is lost even if a later
    // step fails.
    const int fd = ::open(QFile::encodeName(file_path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw_file_error(QStringLiteral("Could not create '%1'").arg(file_path), errno);
    ::close(fd);
    // The file now exists, so the constructor's require_file check passes.
    auto archive = std::make_unique<InDiskArchive>(file_path, EntryMap(), header);
    archive->m_placeholder = true;
    return archive;
}

std::unique_ptr<InDiskArchive> InDiskArchive::from_directory(const QString &folder,
                                                             const QString &header,
                                                             const QString &file_path)
{
    if (file_path.isEmpty())
        throw ValueError(QStringLiteral("Please specify a file path"));
    auto archive = empty(file_path, header);
    // The archive's own path is passed as the exclusion, so a placeholder lying inside the folder
    // is not added to itself.
    add_directory(*archive, folder, file_path);
    archive->repack();
    return archive;
}


QByteArray InDiskArchive::_get_file(const Entry &entry) const
{
    return m_source->read_at(entry.position, entry.size);
}

void InDiskArchive::_write_stored(const Entry &entry, AtomicFile &out) const
{
    // This clamps the copy to what the file still holds: with a 100-byte file, position 90 and an
    // entry of size 20, it copies 10 bytes, and with a position past the end it copies nothing.
    const qint64 available = std::max<qint64>(0, m_source->size() - entry.position);
    out.copy_from(m_source->fd(), entry.position, std::min(entry.size, available), m_file_path);
}

void InDiskArchive::_stream_stored(qint64 position, qint64 size, ImageSink &sink) const
{
    constexpr qint64 PIECE = 4 << 20;
    // The buffer is only as large as needed, so a small entry does not allocate a full 4 MiB; a
    // size of zero gives an empty buffer and skips the loop.
    QByteArray buffer(std::min(size, PIECE), Qt::Uninitialized);
    while (size > 0) {
        const qint64 got = m_source->read_into(position, buffer.data(), std::min(size, PIECE));
        // A short file or a read error ends the stream early, so the sink can receive fewer than
        // `size` bytes.
        if (got <= 0)
            break;
        sink.piece(buffer.constData(), got);
        position += got;
        size -= got;
    }
}

qint64 InDiskArchive::_stored_data_end() const
{
    // With no entries, nothing stored is read, so the file's length does not count.
    if (m_entries.empty())
        return 0;
    return m_source->size();
}

const ReadFile *InDiskArchive::_open_source() const
{
    // Only stored entries need the archive file.
    return m_entries.empty() ? nullptr : m_source.get();
}

void InDiskArchive::_pack(const QString &target)
{
    const QString target_path = target.isEmpty() ? m_file_path : target;
    // Locked and checked first: the archive is read under the lock, and a
    // refused target costs no work.
    AtomicFile out(target_path);
    const auto source = _open_source();
    // When nothing is stored there is no source, and the file list is built against a stored size
    // of zero.
    const auto items = _create_file_list(source ? source->size() : 0);
    PackedIndex index = _pack_file_list(header, items);
    out.write(index.bytes);
    progress_started(qint64(items.size()), index.archive_size);
    // Stored files that lie back to back in the old file are copied as one
    // run, of a bounded size so that progress is seen on the way.
    constexpr qint64 RUN_MAX = 32 << 20;
    qint64 files_done = 0;
    qint64 bytes_done = index.bytes.size();
    // The callbacks handle, in order, one edited item, one run of adjacent stored bytes, and the
    // bookkeeping after each item; progress is reported before work with the counts finished so
    // far.
    _visit_runs(
        items, RUN_MAX,
        [&](const PackItem &item) {
            progress_advanced(files_done, bytes_done);
            if (item.edit->local_path.isEmpty())
                out.write(item.edit->content);
            else
                copy_local_file(item.edit->local_path, item.size, out);
        },
        [&](qint64 position, qint64 size) {
            out.copy_from(source->fd(), position, size, m_file_path);
            progress_advanced(files_done, bytes_done);
        },
        [&](const PackItem &item) {
            ++files_done;
            bytes_done += item.size;
        });
    progress_advanced(files_done, bytes_done);
    out.commit();
    m_last_save_atomic = out.atomic();
    // From now on the stored files are the ones just written.
    m_source = std::make_unique<ReadFile>(target_path);

    // The placeholder is removed only when the archive moved elsewhere; when saving over itself,
    // the commit has already replaced it.
    const bool moved = target_path != m_file_path;
    if (moved && m_placeholder)
        QFile::remove(m_file_path);
    m_placeholder = false;
    m_file_path = target_path;
    _commit_rewrite(std::move(index.entries));
}

void InDiskArchive::save(const QString &path)
{
    _pack(path);
}

QByteArray InDiskArchive::bytes() const
{
    const auto source = _open_source();
    const auto items = _create_file_list(source ? source->size() : 0);
    PackedIndex index = _pack_file_list(header, items);
    QByteArray image;
    image.reserve(index.archive_size);
    image.append(index.bytes);
    // Stored items of size zero add nothing, so no read is made for them.
    for (const PackItem &item : items) {
        if (item.edit)
            image.append(_edit_bytes(*item.edit));
        else if (item.size > 0)
            image.append(source->read_at(item.stored->position, item.size));
    }
    return image;
}

} // namespace kistlib
