#pragma once
// The games' map files: the wrapper (plain, RefPack or zlib), the chunk file
// with its name table, and what the map views need of it: the height map, the
// WorldInfo properties, the objects and the players' start positions.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

namespace maps {

enum class Compression { None, RefPack, Zlib };
// "none", "refpack" or "zlib".
QString compression_name(Compression compression);

// The plain chunk file inside a map's wrapper, byte for byte. FormatError when
// the wrapper is unknown or its size differs from what the stream gives.
QByteArray unwrap_map(const QByteArray &bytes, Compression *compression = nullptr);

struct Chunk {
    QString name;
    quint32 id = 0;
    quint16 version = 0;
    qint64 offset = 0; // of the data, in the chunk file
    quint32 size = 0;
    std::vector<Chunk> children; // for the chunks that hold chunks
};

// A rectangle of cells inside the border: a corner and the far corner.
struct Playable {
    qint32 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    qint32 width() const { return x1 - x0; }
    qint32 height() const { return y1 - y0; }
};

struct HeightMap {
    int version = 0;
    qint32 width = 0, height = 0;
    qint32 border = 0;
    std::vector<Playable> playable;
    // Row by row from the south edge (row 0) to the north.
    std::vector<quint16> elevations;
    quint16 elevation_min = 0, elevation_max = 0;
    quint16 at(qint32 x, qint32 y) const { return elevations[size_t(y) * size_t(width) + size_t(x)]; }
};

struct Property {
    QString name;
    int type = 0; // 0 bool, 1 i32, 2 f32, 3 ASCII, 4 UTF-16
    QVariant value;
};

struct PropertyList {
    std::vector<Property> items;
    // The first entry of a type this reader does not know; the entries after
    // it cannot be found, so the list stops there.
    std::optional<int> unknown_type;
    QVariant value(const QString &name) const;
};

struct MapObject {
    float x = 0, y = 0, z = 0, angle = 0;
    quint32 flags = 0;
    QString template_name;
    PropertyList properties;
};

struct StartPosition {
    int player = 0;
    QString waypoint; // "Player_1_Start"
    float x = 0, y = 0; // world units, 10 a height cell
};

// World units in a height cell.
constexpr float WORLD_UNITS_PER_CELL = 10.0f;

class MapFile {
public:
    // Reads a map from its bytes; FormatError names what is wrong.
    static MapFile read(const QByteArray &bytes);

    Compression compression = Compression::None;
    QByteArray data; // the plain chunk file
    QHash<quint32, QString> names;
    std::vector<Chunk> chunks; // top level, in file order
    std::optional<HeightMap> height_map;
    PropertyList world;
    std::vector<MapObject> objects;
    std::vector<StartPosition> starts; // by player number
    // What was read only in part ("unknown property type 5 in WorldInfo").
    QStringList warnings;

    // The map's name from WorldInfo, empty where it has none.
    QString map_name() const;
};

} // namespace maps
