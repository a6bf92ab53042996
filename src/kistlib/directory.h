#pragma once
// Archives built from a folder on disk.

#include "base_archive.h"
#include "file_io.h"

#include <functional>
#include <utility>
#include <vector>

namespace kistlib {

// Adds every file under `folder`, at any depth, to `archive` by its path
// relative to the folder with "\" separators; `exclude` (the archive's own
// file, when it lies in the folder) is left out.
void add_directory(BaseArchive &archive, const QString &folder, const QString &exclude = QString());

// Writes the archive that building from `folder` and saving would write, file
// by file, without holding the files in memory. `path` is replaced only by a
// complete archive. The archive at `path` is left out when it lies in the
// folder, as it would otherwise hold its own earlier self.
//
// `keep`, when given, is asked for each file's archive name and leaves out the
// ones it turns down. Every file is opened before the archive is started: if
// any cannot be read, UnreadableFilesError names them all and nothing is written.
void write_directory_archive(const QString &folder, const QString &header, const QString &path,
                             const std::function<bool(const QString &name)> &keep = {});

// Files of a folder that could not be opened for reading, each with the reason.
class UnreadableFilesError : public FileError {
public:
    explicit UnreadableFilesError(std::vector<std::pair<QString, QString>> files);
    const std::vector<std::pair<QString, QString>> &files() const { return m_files; }

private:
    std::vector<std::pair<QString, QString>> m_files;
};

} // namespace kistlib
