/*
 * Builds asset resolvers that look file names up in BIG archives or folders. A read that throws
 * becomes an absent result, so one unreadable entry does not stop a lookup. A borrowed archive is
 * read through a raw pointer and must outlive the resolver. An archive opened from disk is moved
 * into OwningArchiveResolver, which keeps it alive as long as the resolver lives.
 */
#include "tabs/w3d_archive_resolver.h"

#include "kistlib/base_archive.h"
#include "kistlib/disk_archive.h"

#include <QFileInfo>

namespace {

// Owns the archive it reads from.
class OwningArchiveResolver : public model::IndexedResolver {
public:
    OwningArchiveResolver(std::unique_ptr<kistlib::BaseArchive> archive, const QStringList &names)
        : IndexedResolver(names, [this](const QString &name) { return read(name); }), m_archive(std::move(archive))
    {
    }

private:
    std::optional<QByteArray> read(const QString &name) const
    {
        try {
            return m_archive->read_file(name);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
    std::unique_ptr<kistlib::BaseArchive> m_archive;
};

}  // namespace

std::unique_ptr<model::AssetResolver> archive_resolver(const kistlib::BaseArchive &archive)
{
    const kistlib::BaseArchive *source = &archive;
    return std::make_unique<model::IndexedResolver>(
        archive.file_list(), [source](const QString &name) -> std::optional<QByteArray> {
            try {
                return source->read_file(name);
            } catch (const std::exception &) {
                return std::nullopt;
            }
        });
}

std::unique_ptr<model::AssetResolver> path_resolver(const QString &path)
{
    if (QFileInfo(path).isDir())
        return model::folder_resolver(path);
    auto archive = std::make_unique<kistlib::InDiskArchive>(path);
    // The name list is read here, before the archive is moved into the resolver.
    const QStringList names = archive->file_list();
    return std::make_unique<OwningArchiveResolver>(std::move(archive), names);
}
