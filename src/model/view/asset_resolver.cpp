/*
 * Looks files up by names compared in a normalised key form. IndexedResolver builds two hash
 * indexes from a name list when it is constructed, one by full key and one by last component, and
 * reads bytes through its Reader using the original name. folder_resolver supplies the names from
 * a directory walk, and ResolverChain asks its parts in order. find_texture and find_hierarchy try
 * a fixed list of candidate names before falling back to a base-name lookup.
 */
#include "model/view/asset_resolver.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace model {

namespace {

// Expects a key. "art\textures\a.tga" gives "a.tga", and a key without "\" is returned whole.
QString base_of(const QString &key)
{
    return key.mid(key.lastIndexOf(QLatin1Char('\\')) + 1);
}

// "Art/W3D/tank.w3d" gives "art\w3d\" with its trailing separator; a bare name gives an empty
// folder.
QString folder_of(const QString &name)
{
    const QString key = asset_key(name);
    const qsizetype slash = key.lastIndexOf(QLatin1Char('\\'));
    return slash < 0 ? QString() : key.left(slash + 1);
}

}  // namespace

// "/Art/Tank.TGA" becomes "art\tank.tga"; all leading separators are stripped.
QString asset_key(const QString &name)
{
    QString key = name.toLower();
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (key.startsWith(QLatin1Char('\\')))
        key.remove(0, 1);
    return key;
}

IndexedResolver::IndexedResolver(const QStringList &names, Reader reader)
    : m_names(names), m_reader(std::move(reader))
{
    // Sorting first means that when names collide on a key or base name, the one first in QString
    // order, which is case-sensitive, is indexed.
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    for (const QString &name : sorted) {
        const QString key = asset_key(name);
        if (!m_by_key.contains(key))
            m_by_key.insert(key, name);
        const QString base = base_of(key);
        if (!m_by_base.contains(base))
            m_by_base.insert(base, name);
    }
}

std::optional<QByteArray> IndexedResolver::find(const QString &name) const
{
    const auto it = m_by_key.constFind(asset_key(name));
    if (it == m_by_key.constEnd())
        return std::nullopt;
    // The reader is given the name as listed, not the key.
    return m_reader(*it);
}

std::optional<QByteArray> IndexedResolver::find_base_name(const QString &base_name) const
{
    const auto it = m_by_base.constFind(base_of(asset_key(base_name)));
    if (it == m_by_base.constEnd())
        return std::nullopt;
    return m_reader(*it);
}

std::unique_ptr<AssetResolver> folder_resolver(const QString &folder, bool recursive)
{
    // Absolute from the start: names are taken relative to it, and a relative root
    // would leave its own path in every name.
    const QDir root(QFileInfo(folder).absoluteFilePath());
    QStringList names;
    // Only files are listed, hidden ones included. The list is fixed here, so files added later
    // are not found.
    QDirIterator it(root.absolutePath(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        QString relative = root.relativeFilePath(it.next());
        relative.replace(QLatin1Char('/'), QLatin1Char('\\'));
        names << relative;
    }
    const QString base = root.absolutePath();
    // The reader turns "\" back into "/"; a file that cannot be opened gives nothing.
    return std::make_unique<IndexedResolver>(names, [base](const QString &name) -> std::optional<QByteArray> {
        QString path = name;
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        QFile file(base + QLatin1Char('/') + path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    });
}

std::optional<QByteArray> ResolverChain::find(const QString &name) const
{
    // The first part with a hit answers, and later parts are not read.
    for (const auto &part : m_parts)
        if (auto bytes = part->find(name))
            return bytes;
    return std::nullopt;
}

std::optional<QByteArray> ResolverChain::find_base_name(const QString &base_name) const
{
    for (const auto &part : m_parts)
        if (auto bytes = part->find_base_name(base_name))
            return bytes;
    return std::nullopt;
}

QStringList ResolverChain::names() const
{
    QStringList all;
    // Names are joined in part order, with duplicates kept.
    for (const auto &part : m_parts)
        all << part->names();
    return all;
}

std::optional<QByteArray> find_texture(const AssetResolver &resolver, const QString &name)
{
    const QString key = asset_key(name);
    if (key.isEmpty())
        return std::nullopt;
    // "Art/Textures/Tank.tga" tries "art\textures\tank.tga" directly and under art\textures\, then
    // the same for "tank.dds", and only then either base name in any folder.
    QStringList names{key};
    if (key.endsWith(QLatin1String(".tga")))
        names << key.left(key.size() - 4) + QLatin1String(".dds");
    for (const QString &candidate : names) {
        if (auto bytes = resolver.find(candidate))
            return bytes;
        if (auto bytes = resolver.find(QLatin1String("art\\textures\\") + base_of(candidate)))
            return bytes;
    }
    for (const QString &candidate : names)
        if (auto bytes = resolver.find_base_name(candidate))
            return bytes;
    return std::nullopt;
}

std::optional<QByteArray> find_hierarchy(const AssetResolver &resolver, const QString &hierarchy_name,
                                         const QString &model_name)
{
    if (hierarchy_name.isEmpty())
        return std::nullopt;
    // Hierarchy "TankSkl" with model "Art/W3D/tank.w3d" tries "art\w3d\tankskl.w3d" twice, then
    // "tankskl.w3d", then that base name in any folder.
    const QString file = asset_key(hierarchy_name) + QLatin1String(".w3d");
    QStringList names;
    if (!model_name.isEmpty())
        names << folder_of(model_name) + file;
    names << QLatin1String("art\\w3d\\") + file << file;
    for (const QString &candidate : names)
        if (auto bytes = resolver.find(candidate))
            return bytes;
    return resolver.find_base_name(file);
}

}  // namespace model
