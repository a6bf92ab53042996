#include "directory.h"

#include "file_io.h"
#include "progress.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QDir>
#include <QDirIterator>

#include <algorithm>
#include <cerrno>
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
std::vector<FolderFile> list_folder(const QString &folder, const QString &exclude)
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
        files.push_back(FolderFile{name, info.filePath(), info.size()});
    }
    return files;
}

} // namespace

void add_directory(BaseArchive &archive, const QString &folder, const QString &exclude)
{
    for (const FolderFile &file : list_folder(folder, exclude))
        archive.add_file(file.name, read_whole_file(file.path));
}

void write_directory_archive(const QString &folder, const QString &header, const QString &path)
{
    std::vector<FolderFile> files = list_folder(folder, path);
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
