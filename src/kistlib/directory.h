#pragma once
// Archives built from a folder on disk.

#include "base_archive.h"

namespace kistlib {

// Adds every file under `folder`, at any depth, to `archive` by its path
// relative to the folder with "\" separators; `exclude` (the archive's own
// file, when it lies in the folder) is left out.
void add_directory(BaseArchive &archive, const QString &folder, const QString &exclude = QString());

// Writes the archive that building from `folder` and saving would write, file
// by file, without holding the files in memory. `path` is replaced only by a
// complete archive. The archive at `path` is left out when it lies in the
// folder, as it would otherwise hold its own earlier self.
void write_directory_archive(const QString &folder, const QString &header, const QString &path);

} // namespace kistlib
