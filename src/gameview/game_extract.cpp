// Extracting the game's files: each name from the source that provides it.

#include "game_view.h"

#include "kistlib/base_archive.h"
#include "kistlib/file_io.h"
#include "utils/errors.h"

#include <QDir>
#include <QSet>

namespace gameview {

qsizetype GameView::extract(const QString &target, const std::optional<std::vector<qsizetype>> &ids) const
{
    std::vector<qsizetype> all;
    if (!ids) {
        all.resize(size_t(name_count()));
        for (qsizetype id = 0; id < name_count(); ++id)
            all[size_t(id)] = id;
    }
    const std::vector<qsizetype> &wanted = ids ? *ids : all;
    const QString root = QDir(target).absolutePath();
    // Check every name first, so a name that would leave the folder stops the
    // extraction before anything is written.
    std::vector<QString> paths;
    paths.reserve(wanted.size());
    for (qsizetype id : wanted)
        paths.push_back(root + QLatin1Char('/') + kistlib::extraction_path(name(id)));

    QSet<QString> made_folders;
    for (size_t i = 0; i < wanted.size(); ++i) {
        const QString &path = paths[i];
        const QString dir = path.left(path.lastIndexOf(QLatin1Char('/')));
        if (!made_folders.contains(dir)) {
            if (!QDir().mkpath(dir))
                throw FileSystemError(QStringLiteral("Could not create the folder '%1'.").arg(dir));
            made_folders.insert(dir);
        }
        // Through a temporary name: a full disk leaves no truncated file.
        kistlib::AtomicFile out(path, kistlib::AtomicFile::Purpose::Extract);
        out.write(read(wanted[i]));
        out.commit();
    }
    return qsizetype(wanted.size());
}

} // namespace gameview
