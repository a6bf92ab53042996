#include "memory_archive.h"

#include "directory.h"
#include "file_io.h"
#include "utils/errors.h"

#include <QDir>

namespace kistlib {

InMemoryArchive::InMemoryArchive(const QByteArray &archive) : m_archive(archive)
{
    const QByteArray head = QByteArray::fromRawData(m_archive.constData(),
                                                    std::min<qsizetype>(m_archive.size(), HEADER_SIZE));
    const qint64 index_size = _index_size_field(head);
    const qint64 index_length = std::min<qint64>(index_size, m_archive.size() - HEADER_SIZE);
    _unpack(head, QByteArray::fromRawData(m_archive.constData() + HEADER_SIZE, index_length), false);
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

void InMemoryArchive::_write_stored(const Entry &entry, WriteFile &out) const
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

void InMemoryArchive::_pack(const QString &)
{
    const auto items = _create_file_list(m_archive.size());
    PackedIndex index = _pack_file_list(header, items);
    QByteArray image = _build(index, items);
    m_archive = std::move(image);
    _commit_rewrite(std::move(index.entries));
}

QByteArray InMemoryArchive::bytes() const
{
    const auto items = _create_file_list(m_archive.size());
    PackedIndex index = _pack_file_list(header, items);
    return _build(index, items);
}

void InMemoryArchive::save(const QString &path)
{
    if (path.isEmpty())
        throw ValueError(QStringLiteral("Please specify a file path"));
    _pack();
    AtomicFile out(path);
    out.write(m_archive);
    out.commit();
}

} // namespace kistlib
