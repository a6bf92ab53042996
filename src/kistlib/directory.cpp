#include "directory.h"

#include "file_io.h"
#include "progress.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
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

using Refusals = std::vector<std::pair<QString, QString>>;

// Lists the folder at `path` (archive names under `name`) into `files`;
// every folder, file or link that cannot be read goes to `refused` with the
// reason, unless `keep` leaves it out anyway. Links to folders are followed;
// one that leads back to a folder above it is refused, not walked forever.
class FolderWalk {
public:
    FolderWalk(const std::function<bool(const QString &)> &keep, const std::function<bool(const QString &)> &excluded,
               std::vector<FolderFile> &files, Refusals &refused)
        : m_keep(keep), m_excluded(excluded), m_files(files), m_refused(refused)
    {
    }

    void walk(const QString &path, const QString &name)
    {
        // open() rather than opendir(): the reason of a refusal is the system's own.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return refuse(path, name, error_text(errno));
        struct stat st;
        ::fstat(fd, &st);
        const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
        if (std::find(m_chain.begin(), m_chain.end(), id) != m_chain.end()) {
            ::close(fd);
            return refuse(path, name, error_text(ELOOP));
        }
        DIR *dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return refuse(path, name, error_text(errno));
        }
        QStringList entries;
        errno = 0;
        while (const dirent *entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                entries.append(QFile::decodeName(entry->d_name));
        }
        const int read_error = errno;
        ::closedir(dir);
        if (read_error)
            refuse(path, name, error_text(read_error));
        m_chain.push_back(id);
        for (const QString &entry : entries)
            visit(path + QLatin1Char('/') + entry, name.isEmpty() ? entry : name + QLatin1Char('\\') + entry);
        m_chain.pop_back();
    }

private:
    void visit(const QString &path, const QString &name)
    {
        const QByteArray native = QFile::encodeName(path);
        struct stat st;
        if (::stat(native.constData(), &st) != 0) {
            const int error = errno;
            struct stat link;
            if (error == ENOENT && ::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode))
                return refuse(path, name,
                              QStringLiteral("it is a symbolic link to '%1', which does not exist")
                                  .arg(QFile::symLinkTarget(path)));
            return refuse(path, name, error_text(error));
        }
        if (S_ISDIR(st.st_mode))
            return walk(path, name);
        // Pipes, sockets and devices are no files of a mod.
        if (!S_ISREG(st.st_mode) || (m_excluded && m_excluded(path)))
            return;
        if (m_keep && !m_keep(name))
            return;
        m_files.push_back(FolderFile{name, path, qint64(st.st_size)});
    }

    void refuse(const QString &path, const QString &name, const QString &reason)
    {
        if (!name.isEmpty() && m_keep && !m_keep(name))
            return;
        m_refused.emplace_back(path, reason);
    }

    const std::function<bool(const QString &)> &m_keep;
    const std::function<bool(const QString &)> &m_excluded;
    std::vector<FolderFile> &m_files;
    Refusals &m_refused;
    std::vector<std::pair<dev_t, ino_t>> m_chain;
};

// Every file under `folder` but `exclude` (the archive being written, which
// may lie inside the folder it is built from); what cannot be read goes to
// `refused`.
std::vector<FolderFile> list_folder(const QString &folder, const QString &exclude, Refusals &refused,
                                    const std::function<bool(const QString &)> &keep = {})
{
    struct stat excluded {};
    const bool has_exclude =
        !exclude.isEmpty() && ::stat(QFile::encodeName(resolve_links(exclude)).constData(), &excluded) == 0;
    const QDir root(QDir(folder).absolutePath());
    if (!root.exists())
        throw FileError(QStringLiteral("Folder '%1' does not exist.").arg(folder), ENOENT);
    const std::function<bool(const QString &)> is_excluded = [&](const QString &path) {
        struct stat st;
        return has_exclude && ::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_dev == excluded.st_dev
               && st.st_ino == excluded.st_ino;
    };
    std::vector<FolderFile> files;
    FolderWalk(keep, is_excluded, files, refused).walk(root.path(), QString());
    return files;
}

// The files that cannot be opened for reading, each with the system's reason.
void add_unreadable(const std::vector<FolderFile> &files, Refusals &refused)
{
    for (const FolderFile &file : files) {
        const int fd = ::open(QFile::encodeName(file.path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            refused.emplace_back(file.path, error_text(errno));
        else
            ::close(fd);
    }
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
    Refusals refused;
    const std::vector<FolderFile> files = list_folder(folder, exclude, refused);
    if (!refused.empty())
        throw UnreadableFilesError(std::move(refused));
    for (const FolderFile &file : files)
        archive.add_file(file.name, read_whole_file(file.path));
}

UnreadableFilesError::UnreadableFilesError(std::vector<std::pair<QString, QString>> files)
    : FileError(unreadable_message(files), EACCES), m_files(std::move(files))
{
}

void write_directory_archive(const QString &folder, const QString &header, const QString &path,
                             const std::function<bool(const QString &)> &keep)
{
    Refusals refused;
    std::vector<FolderFile> files = list_folder(folder, path, refused, keep);
    add_unreadable(files, refused);
    if (!refused.empty()) {
        std::sort(refused.begin(), refused.end());
        throw UnreadableFilesError(std::move(refused));
    }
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
