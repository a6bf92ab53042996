// Extracting the game's files: each name from the source that provides it.

#include "game_view.h"

#include "kistlib/base_archive.h"
#include "kistlib/file_io.h"
#include "utils/errors.h"

#include <QDir>
#include <QHash>
#include <QSet>

namespace gameview {

namespace {

QString folded(const QString &text)
{
    QByteArray bytes = text.toLatin1();
    for (char &c : bytes)
        c = char(fold_byte(static_cast<unsigned char>(c)));
    return QString::fromLatin1(bytes);
}

// Gives each folder one spelling, the first met, at every depth: "Data/a"
// and "data/b" both go under "Data". Keeps which spellings were merged.
class FolderSpellings {
public:
    // `path` ("a/b/c.ini") with its folders spelled as first met.
    QString spell(const QString &path)
    {
        const QStringList named = path.split(QLatin1Char('/'));
        QStringList parts = named;
        QString key;
        for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
            key += folded(parts[i]) + QLatin1Char('/');
            const auto found = m_index.constFind(key);
            if (found == m_index.constEnd()) {
                // The folders above are already spelled as kept.
                m_index.insert(key, qsizetype(m_folders.size()));
                m_folders.push_back(MergedFolder{parts.mid(0, i + 1).join(QLatin1Char('\\')) + QLatin1Char('\\'), {}});
                continue;
            }
            MergedFolder &folder = m_folders[size_t(*found)];
            const QString kept = folder.written.section(QLatin1Char('\\'), int(i), int(i));
            if (kept != named[i]) {
                // Said once a spelling, at the depth where it differs.
                const QString as_named = named.mid(0, i + 1).join(QLatin1Char('\\')) + QLatin1Char('\\');
                if (!folder.spellings.contains(as_named))
                    folder.spellings.append(as_named);
                parts[i] = kept;
            }
        }
        return parts.join(QLatin1Char('/'));
    }

    std::vector<MergedFolder> merged() const
    {
        std::vector<MergedFolder> out;
        for (const MergedFolder &folder : m_folders) {
            if (!folder.spellings.isEmpty())
                out.push_back(folder);
        }
        return out;
    }

private:
    // Each folder's folded path ("data/ini/") -> its place in m_folders.
    QHash<QString, qsizetype> m_index;
    std::vector<MergedFolder> m_folders;
};

} // namespace

ExtractResult GameView::extract(const QString &target, const std::optional<std::vector<qsizetype>> &ids) const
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
    FolderSpellings spellings;
    std::vector<QString> paths;
    paths.reserve(wanted.size());
    for (qsizetype id : wanted)
        paths.push_back(root + QLatin1Char('/') + spellings.spell(kistlib::extraction_path(name(id))));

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
    return ExtractResult{qsizetype(wanted.size()), spellings.merged()};
}

} // namespace gameview
