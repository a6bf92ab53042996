#pragma once
// An archive read through its file on disk: only the header and index are
// kept in memory, with the pending contents. The file is held open, so the
// stored files stay readable (and a Save As possible) when another program
// deletes or replaces it.

#include "base_archive.h"

#include <memory>

namespace kistlib {

class ReadFile;

class InDiskArchive : public BaseArchive {
public:
    // Binds to `file_path` and reads its header and index.
    explicit InDiskArchive(const QString &file_path);
    // Binds to `file_path` with the given entries and magic; reads nothing.
    InDiskArchive(const QString &file_path, EntryMap entries,
                  const QString &header = QStringLiteral("BIG4"));
    ~InDiskArchive() override;

    // Creates (or truncates) the file at `file_path` and binds an archive with
    // no entries to it.
    static std::unique_ptr<InDiskArchive> empty(const QString &file_path,
                                                const QString &header = QStringLiteral("BIG4"));
    static std::unique_ptr<InDiskArchive> from_directory(const QString &folder,
                                                         const QString &header,
                                                         const QString &file_path);

    const QString &file_path() const { return m_file_path; }

    // Rewrites the archive to `path`, or over its own file when `path` is empty;
    // from then on the archive reads from the file it wrote.
    void save(const QString &path = QString()) override;
    QByteArray bytes() const override;

protected:
    QByteArray _get_file(const Entry &entry) const override;
    void _pack(const QString &target = QString()) override;
    void _write_stored(const Entry &entry, AtomicFile &out) const override;
    void _stream_stored(qint64 position, qint64 size, ImageSink &sink) const override;
    qint64 _stored_data_end() const override;
    bool _streams_local_files() const override { return true; }

private:
    // The archive file for a rewrite, or none when nothing is stored.
    const ReadFile *_open_source() const;

    QString m_file_path;
    // The zero-length file made by empty(): removed once the archive has moved
    // to another file, or when the archive goes without having used it.
    bool m_placeholder = false;
    // The file the stored entries lie in, open since it was read or written,
    // so that it serves them even once another program deletes or replaces it.
    std::unique_ptr<ReadFile> m_source;
};

using LargeArchive = InDiskArchive;

} // namespace kistlib
