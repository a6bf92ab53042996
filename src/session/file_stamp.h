#pragma once
// What identifies one version of a file on disk: its device and inode, size
// and modification time. Another program that writes the file, or replaces
// it, changes at least one of them.

#include <QString>

#include <optional>

struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified_ns = 0;
    bool operator==(const FileStamp &) const = default;

    // The stamp of the file at `path` (links followed), or none when it cannot be read.
    static std::optional<FileStamp> of(const QString &path);
};
