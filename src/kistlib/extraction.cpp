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
#include <sys/stat.h>

namespace kistlib {

namespace {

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
    if (name.startsWith(QLatin1Char('\\')) || name.startsWith(QLatin1Char('/'))) {
        *why = QStringLiteral("an absolute name would leave the target folder");
        return QString();
    }
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].isLetter()) {
        *why = QStringLiteral("a drive-qualified name would leave the target folder");
        return QString();
    }
    QString unified = name;
    unified.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const QStringList parts = unified.split(QLatin1Char('\\'));
    QStringList kept;
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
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
    const QString &last = parts.last();
    if (kept.isEmpty() || last.isEmpty() || last == QLatin1String(".") || last == QLatin1String("..")) {
        *why = QStringLiteral("it does not end in a file name");
        return QString();
    }
    return kept.join(QLatin1Char('/'));
}

// Makes `dir` and its missing parents; 0, or the error that stopped it.
int make_folders(const QString &dir)
{
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0777) == 0)
        return 0;
    if (errno == EEXIST) {
        struct stat st;
        return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    }
    if (errno != ENOENT)
        return errno;
    const qsizetype slash = dir.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return ENOENT;
    if (const int error = make_folders(dir.left(slash)))
        return error;
    if (::mkdir(path.constData(), 0777) == 0 || errno == EEXIST)
        return 0;
    return errno;
}

// Failures of the disk as a whole: no later file would fare better.
bool stops_extraction(int error_number)
{
    return error_number == ENOSPC || error_number == EDQUOT || error_number == EFBIG
           || error_number == EIO || error_number == EROFS || error_number == ENOMEM;
}

} // namespace

ExtractionError::ExtractionError(std::vector<RefusedFile> refused)
    : InvalidNameError(refusal_lines(refused)), m_refused(std::move(refused))
{
}

QString extraction_refusal(const QString &name)
{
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
    extract_to(folder, names ? *names : file_list(), extraction_path);
}

void BaseArchive::extract_to(const QString &folder, const QStringList &list,
                             const std::function<QString(const QString &)> &path_of) const
{
    const QString root = QDir(folder).absolutePath();
    QSet<QString> made_folders;
    std::vector<RefusedFile> refused;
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
            const QString relative = path_of(name);
            // Pending contents come from memory; stored ones go straight from
            // the archive to the file, without a copy of their own.
            const Source source = _lookup(name);
            const QString path = root + QLatin1Char('/') + relative;
            const QString dir = path.left(path.lastIndexOf(QLatin1Char('/')));
            if (!made_folders.contains(dir)) {
                if (const int error = make_folders(dir))
                    throw_file_error(QStringLiteral("Could not create the folder '%1'").arg(dir), error);
                made_folders.insert(dir);
            }
            AtomicFile out(path, AtomicFile::Purpose::Extract);
            if (!source.edit)
                _write_stored(*source.stored, out);
            else if (!source.edit->local_path.isEmpty())
                copy_local_file(source.edit->local_path, source.edit->size, out);
            else
                out.write(source.edit->content);
            out.commit();
            bytes_done += source.edit ? source.edit->size : source.stored->size;
        } catch (const FileError &error) {
            if (stops_extraction(error.error_number()))
                throw;
            refused.push_back(RefusedFile{name, error.message()});
        } catch (const InvalidNameError &error) {
            refused.push_back(RefusedFile{name, error.message()});
        } catch (const LookupError &error) {
            refused.push_back(RefusedFile{name, error.message()});
        }
        progress_advanced(++files_done, bytes_done);
    }
    if (!refused.empty())
        throw ExtractionError(std::move(refused));
}

} // namespace kistlib
