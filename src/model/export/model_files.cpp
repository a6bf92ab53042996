/*
 * Opens a model given either as a plain file or as ARCHIVE:NAME inside a BIG archive, and builds
 * the AssetResolver through which the model's textures and other assets are found. The resolver
 * looks in the model's own folder, in a given folder, or in an archive's file list. Archive
 * resolvers read through a callback that turns read exceptions into empty results. One kind
 * borrows the archive; the other owns it and keeps it alive as long as the resolver.
 */
#include "model/export/model_files.h"

#include "kistlib/base_archive.h"
#include "kistlib/disk_archive.h"
#include "utils/errors.h"

#include <QFile>
#include <QFileInfo>

namespace model {

namespace {

// Owns the archive it reads from.
class OwningArchiveResolver : public IndexedResolver {
public:
    // The read callback captures this and uses m_archive, which is set only after the
    // IndexedResolver base is built, so it serves lookups made once construction has finished.
    OwningArchiveResolver(std::unique_ptr<kistlib::BaseArchive> archive, const QStringList &names)
        : IndexedResolver(names, [this](const QString &name) { return read(name); }), m_archive(std::move(archive))
    {
    }

private:
    std::optional<QByteArray> read(const QString &name) const
    {
        try {
            // Any exception from the archive becomes nullopt for the resolver.
            return m_archive->read_file(name);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
    std::unique_ptr<kistlib::BaseArchive> m_archive;
};

std::unique_ptr<IndexedResolver> owning_resolver(std::unique_ptr<kistlib::BaseArchive> archive)
{
    // The name list is taken before the archive is moved into the constructor call, whose
    // arguments could otherwise be evaluated in either order.
    const QStringList names = archive->file_list();
    return std::make_unique<OwningArchiveResolver>(std::move(archive), names);
}

QByteArray read_whole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(QStringLiteral("Cannot read '%1': %2").arg(path, file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll reports no failure itself, so the device's error is checked after it.
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(QStringLiteral("Cannot read '%1': %2").arg(path, file.errorString()));
    return bytes;
}

}  // namespace

std::unique_ptr<AssetResolver> archive_resolver(const kistlib::BaseArchive &archive)
{
    // Captures a pointer, not ownership, so the archive must outlive the returned resolver.
    const kistlib::BaseArchive *source = &archive;
    return std::make_unique<IndexedResolver>(archive.file_list(), [source](const QString &name) -> std::optional<QByteArray> {
        try {
            return source->read_file(name);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    });
}

std::unique_ptr<AssetResolver> path_resolver(const QString &path)
{
    if (QFileInfo(path).isDir())
        return folder_resolver(path);
    // Anything that is not a folder is opened as an archive on disk.
    return owning_resolver(std::make_unique<kistlib::InDiskArchive>(path));
}

std::unique_ptr<AssetResolver> beside_resolver(const QString &model_path)
{
    return folder_resolver(QFileInfo(model_path).absolutePath(), false);
}

ModelFile open_model_file(const QString &argument)
{
    const QFileInfo info(argument);
    if (info.isFile()) {
        return {argument, info.fileName(), read_whole(argument), beside_resolver(argument)};
    }
    // ARCHIVE:NAME; the archive part may itself hold colons.
    for (qsizetype colon = argument.indexOf(QLatin1Char(':')); colon > 0;
         colon = argument.indexOf(QLatin1Char(':'), colon + 1)) {
        // Each colon is tried from left to right until the text before it names a file, so in
        // C:\mods\a.big:art\m.w3d the drive colon is passed over; a colon at index 0 is never
        // tried.
        const QString archive_path = argument.left(colon);
        if (!QFileInfo(archive_path).isFile())
            continue;
        // Another kind of file before the colon is said to be one, not read
        // as an index of millions of entries.
        QFile head(archive_path);
        const QByteArray magic = head.open(QIODevice::ReadOnly) ? head.read(4) : QByteArray();
        // Only a full four-byte header that is neither BIG4 nor BIGF is rejected; shorter or
        // unreadable files go on to InDiskArchive.
        if (magic.size() == 4 && magic != "BIG4" && magic != "BIGF")
            throw ValueError(QStringLiteral("'%1' is not a BIG archive (no BIG4/BIGF magic)").arg(archive_path));
        auto archive = std::make_unique<kistlib::InDiskArchive>(archive_path);
        const QString wanted = argument.mid(colon + 1);
        QString name;
        // The first archive entry whose asset_key equals that of the wanted name is taken.
        for (const QString &candidate : archive->file_list())
            if (asset_key(candidate) == asset_key(wanted)) {
                name = candidate;
                break;
            }
        if (name.isEmpty())
            throw LookupError(QStringLiteral("'%1' holds no file '%2'").arg(archive_path, wanted));
        // The model is read before the archive is moved into its resolver, which then serves the
        // model's textures from the same archive.
        QByteArray bytes = archive->read_file(name);
        return {argument, name, std::move(bytes), owning_resolver(std::move(archive))};
    }
    // Reached when no colon splits off an archive file; an existing path that is not a file, such
    // as a folder, gets its own message.
    if (info.exists())
        throw FileSystemError(QStringLiteral("'%1' is not a file").arg(argument));
    throw FileSystemError(QStringLiteral("Cannot read '%1': no such file").arg(argument));
}

}  // namespace model
