// Writing archive files out to a folder, and the rule that keeps every name
// inside that folder.

#include "base_archive.h"

#include "atomic_file.h"
#include "file_io.h"
#include "progress.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kistlib {

namespace {

// Joins each refused file's reason, one per line, to make the message of an ExtractionError.
QString refusal_lines(const std::vector<RefusedFile> &refused)
{
    QStringList lines;
    for (const RefusedFile &file : refused)
        lines.append(file.reason);
    return lines.join(QLatin1Char('\n'));
}

// The folder-relative path of `name`, or an empty text with `why` set.
QString relative_path(const QString &name, QString *why)
{
    // Both separators count as a root, so "/a" and "\a" are refused before any splitting.
    if (name.startsWith(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/'))) {
        *why = QStringLiteral("an absolute name would leave the target folder");
        return QString();
    }
    // A letter and a colon, as in "C:x" or "c:\x", name a drive on Windows even without a
    // separator.
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].isLetter()) {
        *why = QStringLiteral("a drive-qualified name would leave the target folder");
        return QString();
    }
    QString unified = name;
    // Unifying the separators makes "a/..\b" split the same way as "a\..\b".
    unified.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QStringList parts = unified.split(QLatin1Char('\\'));
    QStringList kept;
    for (const QString &part : parts) {
        // Empty parts from doubled separators and "." parts are dropped: "a//./b" keeps a and b.
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        // A ".." removes the last kept part: "a\b\..\c" gives "a/c". With nothing kept it would
        // climb out of the folder: in "a\..\..\b" the second ".." is refused.
        if (part == QLatin1String("..")) {
            if (kept.isEmpty()) {
                *why = QStringLiteral("its '..' parts would leave the target folder");
                return QString();
            }
            kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    // split always yields at least one part. The raw last part decides whether the name ends in a
    // file: "a\", "a\." and "a\b\.." are refused even though parts were kept, and an empty name is
    // refused because nothing is kept.
    const QString &last = parts.last();
    if (kept.isEmpty() || last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..")) {
        *why = QStringLiteral("it does not end in a file name");
        return QString();
    }
    // Joined with "/", the separator that extract_to and open_folders split on.
    return kept.join(QLatin1Char('/'));
}

// Makes `dir` and its missing parents; 0, or the error that stopped it.
int make_folders(const QString &dir)
{
    const QByteArray path = QFile::encodeName(dir);
    // The folder itself is tried first; only ENOENT, a missing parent, leads to recursion towards
    // the root.
    if (::mkdir(path.constData(), 0777) == 0)
        return 0;
    if (errno == EEXIST) {
        struct stat st;
        // An existing path counts only if it is a folder; stat follows links, so a link to a
        // folder also passes.
        return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    }
    if (errno != ENOENT)
        return errno;
    const qsizetype slash = dir.lastIndexOf(QLatin1Char('/'));
    // With no parent left to make (no slash, or only the leading one), the ENOENT stands.
    if (slash <= 0)
        return ENOENT;
    if (const int error = make_folders(dir.left(slash)))
        return error;
    // EEXIST here covers a folder made elsewhere between the recursive call and this one.
    if (::mkdir(path.constData(), 0777) == 0 || errno == EEXIST)
        return 0;
    return errno;
}

// A descriptor that closes itself.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int fd) : fd(fd) {}
    Descriptor(Descriptor &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        // Swapping hands the old descriptor to `other`, which closes it when it is destroyed.
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens, making it where missing, each folder of `folders` ("a/b") below
// `root_fd`, never following a symbolic link: a link there could lead out of
// the target folder. The last folder, open.
Descriptor open_folders(const Descriptor &root_fd, const QString &root, const QString &folders)
{
    // A duplicate, so replacing `dir` below closes only the copy, never root_fd, which extract_to
    // keeps for later files. An empty `folders` returns this duplicate.
    Descriptor dir(::fcntl(root_fd.fd, F_DUPFD_CLOEXEC, 0));
    QString path = root;
    for (const QString &part : folders.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(part);
        // Each part is a single component opened relative to the last, so O_NOFOLLOW checks every
        // level for a link and O_DIRECTORY refuses a file.
        constexpr int FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int fd = ::openat(dir.fd, native.constData(), FLAGS);
        // Only a missing part is made. After EEXIST from mkdirat, the second openat still checks
        // that the part is a real folder.
        if (fd < 0 && errno == ENOENT) {
            if (::mkdirat(dir.fd, native.constData(), 0777) != 0 && errno != EEXIST)
                throw_file_error(QStringLiteral("Could not create the folder '%1'").arg(path), errno);
            fd = ::openat(dir.fd, native.constData(), FLAGS);
        }
        if (fd < 0) {
            // Saved before fstatat, which may overwrite errno.
            const int error = errno;
            struct stat st;
            // A link becomes InvalidNameError, which extract_to records as a refusal. Any other
            // failure keeps its errno, so stops_extraction can judge it.
            if (::fstatat(dir.fd, native.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                throw InvalidNameError(
                    QStringLiteral("'%1' is a symbolic link: nothing is written through it").arg(path));
            throw_file_error(QStringLiteral("Could not create the folder '%1'").arg(path), error);
        }
        dir = Descriptor(fd);
    }
    return dir;
}

// Failures of the disk as a whole: no later file would fare better. (A full
// disk may still take a smaller file.)
bool stops_extraction(int error_number)
{
    // Other errors, such as EACCES or ENOTDIR, refuse only the file at hand, and extraction goes
    // on.
    return error_number == EIO || error_number == EROFS || error_number == ENOMEM;
}

} // namespace

// The base message is built from `refused` before m_refused takes it: base classes are initialised
// before members.
ExtractionError::ExtractionError(std::vector<RefusedFile> refused)
    : InvalidNameError(refusal_lines(refused)), m_refused(std::move(refused))
{
}

QString extraction_refusal(const QString &name)
{
    // relative_path sets `why` only on refusal, so an accepted name gives an empty text.
    QString why;
    relative_path(name, &why);
    return why;
}

QString extraction_path(const QString &name)
{
    QString why;
    const QString path = relative_path(name, &why);
    if (path.isEmpty())
        throw InvalidNameError(QStringLiteral("Cannot extract '%1': %2.").arg(name, why));
    return path;
}

void BaseArchive::extract(const QString &folder, const std::optional<QStringList> &names) const
{
    // Without `names`, every name in file_list() is extracted.
    extract_to(folder, names ? *names : file_list(), extraction_path);
}

void BaseArchive::extract_to(const QString &folder, const QStringList &list,
                             const std::function<QString(const QString &)> &path_of,
                             const ExtractionOptions &options) const
{
    const QString root = QDir(folder).absolutePath();
    // Made with the first file written. The target folder itself may be a
    // link: the caller named it.
    Descriptor root_fd;
    const auto open_root = [&]() -> const Descriptor & {
        // Cached after the first success. A failure throws inside the per-file try, so it refuses
        // that file, or stops everything through stops_extraction, and the next file tries again.
        if (root_fd.fd >= 0)
            return root_fd;
        if (const int error = make_folders(root))
            throw_file_error(QStringLiteral("Could not create the folder '%1'").arg(root), error);
        root_fd = Descriptor(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (root_fd.fd < 0)
            throw_file_error(QStringLiteral("Could not open the folder '%1'").arg(root), errno);
        return root_fd;
    };
    std::vector<RefusedFile> refused;
    // The EndBatch guard pairs this call with _end_batch, so the batch also ends when an error
    // leaves the loop.
    _begin_batch();
    struct EndBatch {
        const BaseArchive *archive;
        ~EndBatch() { archive->_end_batch(); }
    } end_batch{this};

    qint64 total_bytes = 0;
    for (const QString &name : list)
        total_bytes += file_exists(name) ? get_file_entry(name).size : 0;
    progress_started(list.size(), total_bytes);
    qint64 files_done = 0;
    qint64 bytes_done = 0;
    for (const QString &name : list) {
        try {
            // path_of may throw InvalidNameError; that name is then refused like any other.
            const QString relative = path_of(name);
            // Pending contents come from memory; stored ones go straight from
            // the archive to the file, without a copy of their own.
            const Source source = _lookup(name);
            // For "a/b/c.txt" the folder part is "a/b" and the leaf is "c.txt". With no slash,
            // slash is -1, the folder part is empty and mid(0) is the whole name.
            const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
            const Descriptor dir = open_folders(open_root(), root, slash < 0 ? QString() : relative.left(slash));
            const QString path = root + QLatin1Char('/') + relative;
            struct stat st;
            const QByteArray leaf = QFile::encodeName(relative.mid(slash + 1));
            // fstatat does not follow links, so anything at the leaf, even a link or a folder,
            // counts as existing. Keep records the skip as a refusal; other modes skip silently.
            if (options.existing != ExistingFiles::Replace
                && ::fstatat(dir.fd, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                if (options.existing == ExistingFiles::Keep)
                    refused.push_back(RefusedFile{name, QStringLiteral("'%1' exists: not replaced").arg(path)});
                // A skipped file counts as done but adds no bytes.
                progress_advanced(++files_done, bytes_done);
                continue;
            }
            AtomicFile out(path, AtomicFile::Purpose::Extract);
            if (!source.edit)
                _write_stored(*source.stored, out);
            else if (!source.edit->local_path.isEmpty())
                copy_local_file(source.edit->local_path, source.edit->size, out);
            else
                out.write(source.edit->content);
            // commit is reached only when every write above has succeeded.
            out.commit();
            bytes_done += source.edit ? source.edit->size : source.stored->size;
            if (options.written)
                options.written(name);
        } catch (const FileError &error) {
            // A disk-wide failure ends the whole extraction at once, and the refusals gathered so
            // far are not reported.
            if (stops_extraction(error.error_number()))
                throw;
            refused.push_back(RefusedFile{name, error.message()});
        } catch (const InvalidNameError &error) {
            refused.push_back(RefusedFile{name, error.message()});
        } catch (const LookupError &error) {
            refused.push_back(RefusedFile{name, error.message()});
        }
        // Refused files advance progress too, so files_done reaches list.size().
        progress_advanced(++files_done, bytes_done);
    }
    // Refusals are raised together only after every name has been tried, so one bad name does not
    // stop the rest.
    if (!refused.empty())
        throw ExtractionError(std::move(refused));
}

} // namespace kistlib
