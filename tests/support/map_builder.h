#pragma once
// Small map files made by hand: the chunk file with its name table, a height
// map, property lists and objects, and the wrappers around it.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace test_maps {

inline QByteArray le32(quint32 v)
{
    QByteArray out(4, '\0');
    qToLittleEndian(v, out.data());
    return out;
}
inline QByteArray le16(quint16 v)
{
    QByteArray out(2, '\0');
    qToLittleEndian(v, out.data());
    return out;
}
inline QByteArray f32(float f)
{
    quint32 bits;
    std::memcpy(&bits, &f, 4);
    return le32(bits);
}

// Names get ids 1, 2, ... in the order they are first used.
class MapBuilder {
public:
    quint32 id(const QString &name)
    {
        qsizetype at = names.indexOf(name);
        if (at < 0) {
            names << name;
            at = names.size() - 1;
        }
        return quint32(at + 1);
    }
    QByteArray chunk(const QString &name, quint16 version, const QByteArray &data)
    {
        return le32(id(name)) + le16(version) + le32(quint32(data.size())) + data;
    }
    // One property: the key (type and name id), then the value's bytes.
    QByteArray property(const QString &name, int type, const QByteArray &value)
    {
        return le32((id(name) << 8) | quint32(type)) + value;
    }
    QByteArray properties(const QList<QByteArray> &entries)
    {
        QByteArray out = le16(quint16(entries.size()));
        for (const QByteArray &entry : entries)
            out += entry;
        return out;
    }
    QByteArray object(float x, float y, const QString &template_name, const QByteArray &properties)
    {
        return f32(x) + f32(y) + f32(0) + f32(0) + le32(0) + le16(quint16(template_name.size()))
               + template_name.toLatin1() + properties;
    }
    QByteArray waypoint(float x, float y, const QString &name)
    {
        const QByteArray text = name.toLatin1();
        return chunk("Object", 3,
                     object(x, y, "*Waypoints/Waypoint",
                            properties({property("waypointName", 3, le16(quint16(text.size())) + text)})));
    }
    // The chunk file: the name table, then `chunks` as given.
    QByteArray file(const QByteArray &chunks) const
    {
        QByteArray out = "CkMp" + le32(quint32(names.size()));
        for (qsizetype i = 0; i < names.size(); ++i)
            out += char(names[i].size()) + names[i].toLatin1() + le32(quint32(i + 1));
        return out + chunks;
    }

    QStringList names;
};

// HeightMapData of `version`: elevations row by row from the south edge.
inline QByteArray height_map_data(int version, qint32 width, qint32 height, qint32 border,
                                  const std::vector<std::vector<qint32>> &borders,
                                  const std::vector<quint16> &elevations)
{
    QByteArray out = le32(quint32(width)) + le32(quint32(height)) + le32(quint32(border))
                     + le32(quint32(borders.size()));
    for (const auto &b : borders)
        for (qint32 v : b)
            out += le32(quint32(v));
    out += le32(quint32(width * height));
    for (quint16 e : elevations)
        out += version >= 5 ? le16(e) : QByteArray(1, char(e));
    return out;
}

// A RefPack stream of literals only (the commands of 4 to 112 bytes, then
// the end command with the last 0 to 3).
inline QByteArray refpack_literals(const QByteArray &data)
{
    QByteArray out("\x10\xFB", 2);
    out += char(data.size() >> 16);
    out += char(data.size() >> 8);
    out += char(data.size());
    qsizetype at = 0;
    while (data.size() - at >= 4) {
        const qsizetype run = std::min<qsizetype>(112, (data.size() - at) & ~qsizetype(3));
        out += char(0xE0 + (run - 4) / 4);
        out += data.mid(at, run);
        at += run;
    }
    out += char(0xFC + (data.size() - at));
    return out + data.mid(at);
}

inline QByteArray ear(const QByteArray &chunk_file)
{
    return "EAR" + QByteArray(1, '\0') + le32(quint32(chunk_file.size())) + refpack_literals(chunk_file);
}

inline QByteArray zl5(const QByteArray &chunk_file)
{
    uLongf size = compressBound(uLong(chunk_file.size()));
    QByteArray packed(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef *>(packed.data()), &size,
             reinterpret_cast<const Bytef *>(chunk_file.constData()), uLong(chunk_file.size()));
    packed.resize(qsizetype(size));
    return "ZL5" + QByteArray(1, '\0') + le32(quint32(chunk_file.size())) + packed;
}

// A 4 x 3 map (version 5, border 1, playable 2 x 1) whose north-east corner
// is the one high cell, with a name, two start positions and a tree.
inline QByteArray sample_map()
{
    MapBuilder b;
    std::vector<quint16> elevations(12, 100);
    elevations[11] = 900; // x 3, y 2: the last row is the north
    QByteArray chunks = b.chunk("HeightMapData", 5, height_map_data(5, 4, 3, 1, {{2, 1}}, elevations));
    chunks += b.chunk("WorldInfo", 1,
                      b.properties({b.property("mapName", 4, le16(3) + QByteArray("N\0o\0r\0", 6)),
                                    b.property("weather", 1, le32(1))}));
    QByteArray objects = b.waypoint(15, 5, "Player_2_Start") + b.waypoint(5, 5, "Player_1_Start");
    objects += b.chunk("Object", 3, b.object(10, 10, "Tree", b.properties({})));
    chunks += b.chunk("ObjectsList", 3, objects);
    chunks += b.chunk("Mystery", 7, "abc");
    return b.file(chunks);
}

} // namespace test_maps
