#pragma once
// Looking a model's textures and skeleton up in an open archive, and the same over
// archive files and folders given on the command line.

#include "model/view/asset_resolver.h"

#include <QString>

#include <memory>

namespace kistlib {
class BaseArchive;
}

// Files of the archive, pending edits included. The archive must outlive it.
std::unique_ptr<model::AssetResolver> archive_resolver(const kistlib::BaseArchive &archive);

// A BIG archive file read from disk, or a folder; throws the archive's error for a
// file it cannot open.
std::unique_ptr<model::AssetResolver> path_resolver(const QString &path);
