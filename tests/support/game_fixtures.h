#pragma once
// A game folder built on the fly: archives from (name, content) lists, loose
// files, and anything else a test drops in.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

// Readable names in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace fixtures {

using Files = std::vector<std::pair<QString, QByteArray>>;

inline void write_all(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

inline QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline QByteArray big_image(const Files &files)
{
    qint64 index_size = 16;
    for (const auto &file : files)
        index_size += 8 + file.first.toLatin1().size() + 1;
    QByteArray index;
    QByteArray data;
    auto be32 = [](QByteArray &out, quint32 value) {
        char bytes[4];
        qToBigEndian(value, bytes);
        out.append(bytes, 4);
    };
    for (const auto &[name, content] : files) {
        be32(index, quint32(index_size + data.size()));
        be32(index, quint32(content.size()));
        index += name.toLatin1() + '\0';
        data += content;
    }
    QByteArray image("BIG4");
    char total[4];
    qToLittleEndian(quint32(index_size + data.size()), total);
    image.append(total, 4);
    be32(image, quint32(files.size()));
    be32(image, quint32(index_size));
    return image + index + data;
}

class GameFolder {
public:
    QString path() const { return m_dir.path(); }
    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // An archive at `relative` holding `files` in the given order, written
    // byte by byte so that names the editor would refuse ("/", the same name
    // twice) can be tested too.
    void archive(const QString &relative, const Files &files) const
    {
        write_all(path(relative), big_image(files));
    }
    void loose(const QString &relative, const QByteArray &content) const
    {
        write_all(path(relative), content);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace fixtures
