#pragma once
// Finding the files a model refers to by name (its textures, its skeleton and the
// animations made for it) in the places the user has open: an archive, a folder,
// several of them in order.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace model {

// One place that holds files by name. Names are compared without case, with "\" and
// "/" alike.
class AssetResolver {
public:
    virtual ~AssetResolver() = default;
    // The bytes of the file of that name, or nothing.
    virtual std::optional<QByteArray> find(const QString &name) const = 0;
    // A file whose last name component is `base_name`, in whatever folder; the first
    // in name order when several are.
    virtual std::optional<QByteArray> find_base_name(const QString &base_name) const = 0;
    // Every name held, for scans such as the animations made for one skeleton.
    virtual QStringList names() const = 0;
};

// The lower-case, "\"-separated form names are compared in.
QString asset_key(const QString &name);

// A resolver over a list of names and a way to read one of them.
class IndexedResolver : public AssetResolver {
public:
    using Reader = std::function<std::optional<QByteArray>(const QString &name)>;
    IndexedResolver(const QStringList &names, Reader reader);

    std::optional<QByteArray> find(const QString &name) const override;
    std::optional<QByteArray> find_base_name(const QString &base_name) const override;
    QStringList names() const override { return m_names; }

private:
    QStringList m_names;
    Reader m_reader;
    QHash<QString, QString> m_by_key;
    QHash<QString, QString> m_by_base;
};

// Every file under a folder (or only in it, without `recursive`), named by its
// path below it with "\" separators.
std::unique_ptr<AssetResolver> folder_resolver(const QString &folder, bool recursive = true);

// Several resolvers asked in order; the first that has the name answers.
class ResolverChain : public AssetResolver {
public:
    void add(std::shared_ptr<const AssetResolver> resolver) { m_parts.push_back(std::move(resolver)); }
    bool empty() const { return m_parts.empty(); }

    std::optional<QByteArray> find(const QString &name) const override;
    std::optional<QByteArray> find_base_name(const QString &base_name) const override;
    QStringList names() const override;

private:
    std::vector<std::shared_ptr<const AssetResolver>> m_parts;
};

// A texture as the game looks for it: the name as given, then in art\textures\,
// a ".tga" also as ".dds", and at last the same file name in any folder.
std::optional<QByteArray> find_texture(const AssetResolver &resolver, const QString &name);

// A skeleton file `<hierarchy name>.w3d`: beside the model (`model_name` is the
// model's own name in the archive, may be empty), in art\w3d\, at the top, then in
// any folder.
std::optional<QByteArray> find_hierarchy(const AssetResolver &resolver, const QString &hierarchy_name,
                                         const QString &model_name = QString());

}  // namespace model
