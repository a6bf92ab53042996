#pragma once
// Helpers shared by the archive tests: temporary folders, files, and archives
// of either kind built from a list of (name, content) pairs.

#include "kistlib/kistlib.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace fixtures {

using Files = std::vector<std::pair<QString, QByteArray>>;

inline QByteArray read_all(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

inline void write_all(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A packed archive image holding `files`.
inline QByteArray image_of(const Files &files, const QString &magic = QStringLiteral("BIG4"))
{
    auto archive = kistlib::InMemoryArchive::empty(magic);
    for (const auto &[name, content] : files)
        archive->add_file(name, content);
    return archive->bytes();
}

// An archive image holding `files` as given, names that add_file refuses
// included (as archives made by other tools may hold them).
inline QByteArray raw_image(const Files &files)
{
    std::vector<kistlib::PackItem> items;
    for (const auto &[name, content] : files)
        items.push_back(kistlib::PackItem{name, content.size(), nullptr, nullptr});
    QByteArray image = kistlib::BaseArchive::_pack_file_list(QStringLiteral("BIG4"), items).bytes;
    for (const auto &file : files)
        image += file.second;
    return image;
}

enum class Kind { Memory, Disk };

inline const char *kind_name(Kind kind)
{
    return kind == Kind::Memory ? "Memory" : "Disk";
}

// An archive of the given kind opened from `image`; disk archives read it
// from `folder`/archive.big.
inline std::unique_ptr<kistlib::BaseArchive> open_kind(Kind kind, const QByteArray &image,
                                                       const QString &folder)
{
    if (kind == Kind::Memory)
        return std::make_unique<kistlib::InMemoryArchive>(image);
    const QString path = folder + QStringLiteral("/archive.big");
    write_all(path, image);
    return std::make_unique<kistlib::InDiskArchive>(path);
}

} // namespace fixtures
