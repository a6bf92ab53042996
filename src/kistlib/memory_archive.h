#pragma once
// An archive whose whole image lives in memory.

#include "base_archive.h"

#include <memory>

namespace kistlib {

class InMemoryArchive : public BaseArchive {
public:
    // Parses the header and index of `archive`, which becomes the image.
    explicit InMemoryArchive(const QByteArray &archive);
    // An archive with the given entries and magic and an empty image.
    InMemoryArchive(EntryMap entries, const QString &header);

    static std::unique_ptr<InMemoryArchive> empty(const QString &header = QStringLiteral("BIG4"));
    // Every file under `folder`, at any depth, named by its relative path with
    // "\" separators, already repacked.
    static std::unique_ptr<InMemoryArchive> from_directory(const QString &folder,
                                                           const QString &header = QStringLiteral("BIG4"));
    // Reads the file at `path` into memory and parses it.
    static std::unique_ptr<InMemoryArchive> open(const QString &path);

    // The complete image, as read or as last rewritten.
    const QByteArray &archive() const { return m_archive; }

    // Repacks, then writes the image to `path` (created or replaced whole).
    void save(const QString &path = QString()) override;
    QByteArray bytes() const override;

protected:
    QByteArray _get_file(const Entry &entry) const override;
    void _pack(const QString &target = QString()) override;
    void _write_stored(const Entry &entry, AtomicFile &out) const override;
    void _stream_stored(qint64 position, qint64 size, ImageSink &sink) const override
    {
        sink.piece(m_archive.constData() + position, size);
    }
    qint64 _stored_data_end() const override { return m_archive.size(); }

private:
    QByteArray _build(PackedIndex &index, const std::vector<PackItem> &items) const;
    // Whether the image held already is byte for byte what `index` and
    // `items` would build.
    bool _is_packed_image(const PackedIndex &index, const std::vector<PackItem> &items) const;
    bool _repack_in_place(const PackedIndex &index, const std::vector<PackItem> &items);
    void _pack_files(QByteArray &out, const std::vector<PackItem> &items) const;

    QByteArray m_archive;
};

using Archive = InMemoryArchive;

} // namespace kistlib
