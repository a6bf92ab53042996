#pragma once
// Opening a model named on a command line (a file, or ARCHIVE:NAME) together with
// the place it lives in, and the places its textures, skeleton and animations are
// looked up in: open archives, BIG archive files and folders.

#include "model/view/asset_resolver.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace kistlib {
class BaseArchive;
}

namespace model {

// Files of the archive, pending edits included. The archive must outlive it.
std::unique_ptr<AssetResolver> archive_resolver(const kistlib::BaseArchive &archive);

// A BIG archive file read from disk, or a folder (relative or absolute); throws
// the archive's error for a file it cannot open.
std::unique_ptr<AssetResolver> path_resolver(const QString &path);

// The folder a model file lies in, without the folders below it: a model in a
// home folder must not have the whole tree under it searched for its textures.
std::unique_ptr<AssetResolver> beside_resolver(const QString &model_path);

struct ModelFile {
    QString label;        // as the user gave it, for messages
    QString name;         // its name inside `place`, for looking beside it
    QByteArray bytes;
    // The model's own folder (not its subfolders) or its archive.
    std::shared_ptr<const AssetResolver> place;
};

// A model file, or a file inside a BIG archive as ARCHIVE:NAME (the name with "\"
// or "/", any letter case). A missing file or name throws LookupError or
// FileSystemError with a sentence naming it.
ModelFile open_model_file(const QString &argument);

}  // namespace model
