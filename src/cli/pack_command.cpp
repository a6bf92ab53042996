// quenbar-cli pack: an archive of a folder, as a mod build makes it.

#include "cli/common.h"
#include "cli/progress.h"
#include "kistlib/kistlib.h"

#include "kistlib/directory.h"
#include "kistlib/file_io.h"
#include "utils/errors.h"
#include "utils/utils.h"
#include "utils/wildcard.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>

using namespace kistlib;

namespace {

// Folders of version-control systems: never part of a mod.
const QStringList VCS_FOLDERS = {QStringLiteral(".git"), QStringLiteral(".svn"), QStringLiteral(".hg")};

// One --exclude: without a separator it is matched against each part of a
// name (so "*.bak" or "build" leave them out at any depth); with one, against
// the path from the folder's top, a folder taking everything under it.
class Exclusion {
public:
    explicit Exclusion(QString pattern)
    {
        pattern.replace(QLatin1Char('/'), QLatin1Char('\\'));
        while (pattern.endsWith(QLatin1Char('\\')))
            pattern.chop(1);
        m_any_part = !pattern.contains(QLatin1Char('\\'));
        m_pattern.emplace(pattern, Qt::CaseSensitive);
    }
    bool matches(const QString &name) const
    {
        const QStringList parts = name.split(QLatin1Char('\\'));
        QString path;
        for (const QString &part : parts) {
            path += (path.isEmpty() ? QString() : QStringLiteral("\\")) + part;
            if (m_pattern->matches(m_any_part ? part : path))
                return true;
        }
        return false;
    }

private:
    std::optional<WildcardPattern> m_pattern;
    bool m_any_part = true;
};

} // namespace

int cmd_pack(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    const QString format = parsed.value("--format", QStringLiteral("BIG4"));
    if (format != QLatin1String("BIG4") && format != QLatin1String("BIGF"))
        usage_error(QStringLiteral("Option '--format' needs BIG4 or BIGF"));
    expect_args(args, 2, 2);
    const QString &folder = args[0];
    const QString &out = args[1];
    struct stat st;
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0) {
        // A folder behind one that cannot be entered is not missing.
        if (errno == ENOENT)
            throw ValueError(QStringLiteral("Folder '%1' does not exist").arg(folder));
        throw_file_error(QStringLiteral("Cannot open the folder '%1'").arg(folder), errno);
    }
    if (!S_ISDIR(st.st_mode))
        throw ValueError(QStringLiteral("'%1' is not a folder").arg(folder));

    std::vector<Exclusion> exclusions;
    for (const QString &pattern : parsed.all("--exclude"))
        exclusions.emplace_back(pattern);
    const bool include_vcs = parsed.has("--include-vcs");
    // Names an archive cannot hold, named all at once if the archive fails for them.
    QStringList not_latin1;
    qsizetype kept = 0;
    const auto keep = [&](const QString &name) {
        if (!latin1_refusal(name).isEmpty())
            not_latin1.append(name);
        if (!include_vcs) {
            for (const QString &part : name.split(QLatin1Char('\\'))) {
                if (VCS_FOLDERS.contains(part))
                    return false;
            }
        }
        for (const Exclusion &exclusion : exclusions) {
            if (exclusion.matches(name))
                return false;
        }
        ++kept;
        return true;
    };

    try {
        const ProgressLine progress("Packing");
        // Streamed file by file: the bytes are those of building the archive
        // in memory and saving it.
        if (out != QLatin1String("-")) {
            const bool replacing = QFileInfo::exists(out);
            write_directory_archive(folder, format, out, keep);
            // An empty archive over a full one is seldom meant: say it happened.
            if (replacing && kept == 0)
                message(QStringLiteral("'%1' was replaced by an archive of no files").arg(out));
            return 0;
        }
        // "-": built in the temporary folder, then sent to standard output.
        QTemporaryDir scratch;
        if (!scratch.isValid())
            throw FileError(QStringLiteral("Could not create a temporary folder: %1").arg(scratch.errorString()), EIO);
        const QString built = scratch.filePath(QStringLiteral("out.big"));
        write_directory_archive(folder, format, built, keep);
        const ReadFile file(built);
        const qint64 size = file.size();
        for (qint64 at = 0; at < size; at += 1 << 20)
            write_out(file.read_at(at, 1 << 20));
    } catch (const EncodingError &) {
        if (not_latin1.isEmpty())
            throw;
        for (const QString &name : not_latin1)
            message(latin1_refusal(name));
        message(QStringLiteral("No archive written: %1 names are not Latin-1 (--exclude leaves files out)")
                    .arg(not_latin1.size()));
        return 1;
    } catch (const UnreadableFilesError &error) {
        message(error.message());
        qsizetype folders = 0;
        for (const auto &file : error.files())
            folders += QFileInfo(file.first).isDir() ? 1 : 0;
        const qsizetype files = qsizetype(error.files().size()) - folders;
        QStringList what;
        if (files > 0)
            what.append(counted(files, QStringLiteral("file")));
        if (folders > 0)
            what.append(counted(folders, QStringLiteral("folder")));
        message(QStringLiteral("No archive written: %1 could not be read (--exclude leaves files out)")
                    .arg(what.join(QStringLiteral(" and "))));
        return 1;
    }
    return 0;
}
