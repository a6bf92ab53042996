#include "directory.h"

#include "file_io.h"
#include "progress.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QDir>
#include <QDirIterator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

namespace kistlib {

namespace {

struct FolderFile {
    QString name;
    QString path;
    qint64 size;
};

// Every file under `folder` but `exclude` (the archive being written, which
// may lie inside the folder it is built from).
std::vector<FolderFile> list_folder(const QString &folder, const QString &exclude,
                                    const std::function<bool(const QString &)> &keep = {})
{
    struct stat excluded {};
    const bool has_exclude =
        !exclude.isEmpty() && ::stat(QFile::encodeName(resolve_links(exclude)).constData(), &excluded) == 0;
    const QDir root(QDir(folder).absolutePath());
    if (!root.exists())
        throw FileError(QStringLiteral("Folder '%1' does not exist.").arg(folder), ENOENT);
    std::vector<FolderFile> files;
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        struct stat st;
        if (has_exclude && info.size() == excluded.st_size && ::stat(QFile::encodeName(info.filePath()).constData(), &st) == 0
            && st.st_dev == excluded.st_dev && st.st_ino == excluded.st_ino)
            continue;
        QString name = root.relativeFilePath(info.filePath());
        name.replace(QLatin1Char('/'), QLatin1Char('\\'));
        if (keep && !keep(name))
            continue;
        files.push_back(FolderFile{name, info.filePath(), info.size()});
    }
    return files;
}

// The files that cannot be opened for reading, each with the system's reason.
std::vector<std::pair<QString, QString>> unreadable(const std::vector<FolderFile> &files)
{
    std::vector<std::pair<QString, QString>> refused;
    for (const FolderFile &file : files) {
        const int fd = ::open(QFile::encodeName(file.path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            refused.emplace_back(file.path, error_text(errno));
        else
            ::close(fd);
    }
    return refused;
}

QString unreadable_message(const std::vector<std::pair<QString, QString>> &files)
{
    QStringList lines;
    for (const auto &[path, reason] : files)
        lines.append(QStringLiteral("Could not read '%1': %2").arg(path, reason));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

void add_directory(BaseArchive &archive, const QString &folder, const QString &exclude)
{
    for (const FolderFile &file : list_folder(folder, exclude))
        archive.add_file(file.name, read_whole_file(file.path));
}

UnreadableFilesError::UnreadableFilesError(std::vector<std::pair<QString, QString>> files)
    : FileError(unreadable_message(files), EACCES), m_files(std::move(files))
{
}

void write_directory_archive(const QString &folder, const QString &header, const QString &path,
                             const std::function<bool(const QString &)> &keep)
{
    std::vector<FolderFile> files = list_folder(folder, path, keep);
    if (auto refused = unreadable(files); !refused.empty())
        throw UnreadableFilesError(std::move(refused));
    std::sort(files.begin(), files.end(),
              [](const FolderFile &a, const FolderFile &b) { return code_point_less(a.name, b.name); });
    std::vector<PackItem> items;
    items.reserve(files.size());
    for (const FolderFile &file : files) {
        // A file whose own name holds "\" can meet a folder path of the same spelling.
        if (!items.empty() && items.back().name == file.name)
            throw LookupError(QStringLiteral("File '%1' already exists.").arg(file.name));
        items.push_back(PackItem{file.name, file.size, nullptr, nullptr});
    }
    const PackedIndex index = BaseArchive::_pack_file_list(header, items);

    AtomicFile out(path);
    out.write(index.bytes);
    progress_started(qint64(files.size()), index.archive_size);
    qint64 files_done = 0;
    qint64 bytes_done = index.bytes.size();
    for (const FolderFile &file : files) {
        ReadFile source(file.path);
        // The index already holds the size seen when listing; a file that
        // changed since would make the archive lie about it.
        if (source.size() != file.size)
            throw FileError(
                QStringLiteral("File '%1' changed while the archive was written.").arg(file.path), EIO);
        out.copy_from(source.fd(), 0, file.size, file.path);
        bytes_done += file.size;
        progress_advanced(++files_done, bytes_done);
    }
    out.commit();
}

} // namespace kistlib
