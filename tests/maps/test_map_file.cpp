// Map files made by hand: the wrappers, the chunk file with nested chunks,
// each height map version, property lists of each type, start positions,
// damaged files, and the picture's orientation.

#include "support/map_builder.h"

#include "maps/map_file.h"
#include "maps/map_picture.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <limits>

using namespace maps;
using namespace test_maps;

namespace {

// Returns the message of the FormatError that MapFile::read throws for `bytes`, or an empty string
// when the read succeeds, so a non-empty result means the file was refused; any other exception
// passes through to the test.
QString error_of(const QByteArray &bytes)
{
    try {
        MapFile::read(bytes);
    } catch (const FormatError &error) {
        return error.message();
    }
    return QString();
}

} // namespace

// The same plain map is read raw, wrapped by ear() and by zl5(); each must give the plain bytes,
// the same chunk tree and the wrapper's Compression value.
TEST(MapFile, ReadsEveryWrapperAlike)
{
    const QByteArray plain = sample_map();
    const struct {
        QByteArray bytes;
        Compression compression;
    } cases[] = {{plain, Compression::None}, {ear(plain), Compression::RefPack}, {zl5(plain), Compression::Zlib}};
    for (const auto &c : cases) {
        // The chunk list shows "name vVersion size", so an unknown chunk's version and body size
        // are checked alongside its name.
        const MapFile map = MapFile::read(c.bytes);
        EXPECT_EQ(map.compression, c.compression);
        EXPECT_EQ(map.data, plain);
        EXPECT_EQ(unwrap_map(c.bytes), plain);

        QStringList names;
        for (const Chunk &chunk : map.chunks)
            names << QStringLiteral("%1 v%2 %3").arg(chunk.name).arg(chunk.version).arg(chunk.size);
        ASSERT_EQ(names.size(), 4);
        EXPECT_TRUE(names[0].startsWith("HeightMapData v5 "));
        EXPECT_EQ(names[3], "Mystery v7 3"); // an unknown chunk is kept
        ASSERT_EQ(map.chunks[2].children.size(), 3u);
        EXPECT_EQ(map.chunks[2].children[2].name, "Object");

        ASSERT_TRUE(map.height_map);
        const HeightMap &h = *map.height_map;
        EXPECT_EQ(h.width, 4);
        EXPECT_EQ(h.height, 3);
        EXPECT_EQ(h.border, 1);
        ASSERT_EQ(h.playable.size(), 1u);
        EXPECT_EQ(h.playable[0].width(), 2);
        EXPECT_EQ(h.playable[0].height(), 1);
        EXPECT_EQ(h.elevation_min, 100);
        EXPECT_EQ(h.elevation_max, 900);
        // Cell (3, 2) is the last of the 4 × 3 cells and holds the map's highest elevation, 900.
        EXPECT_EQ(h.at(3, 2), 900);

        EXPECT_EQ(map.map_name(), "Nor");
        EXPECT_EQ(map.objects.size(), 3u);
        // By player number, not file order.
        ASSERT_EQ(map.starts.size(), 2u);
        EXPECT_EQ(map.starts[0].waypoint, "Player_1_Start");
        EXPECT_EQ(map.starts[0].player, 1);
        // This start's x of 15 is the same world position the picture tests below turn into
        // pixels.
        EXPECT_EQ(map.starts[1].x, 15.0f);
        EXPECT_TRUE(map.warnings.isEmpty());
    }
}

TEST(MapFile, HeightMapVersions)
{
    // Version 4 keeps a byte a cell, 5 a u16; 6 gives each border as two corners.
    const struct {
        int version;
        std::vector<std::vector<qint32>> borders;
        int playable_width, playable_height;
    } cases[] = {
        {4, {{2, 1}}, 2, 1},
        {5, {{2, 1}, {1, 1}}, 2, 1},
        {6, {{1, 0, 3, 1}}, 2, 1},
    };
    for (const auto &c : cases) {
        MapBuilder b;
        // Twelve elevations fill the 4 × 3 grid; the last is 600 only for the u16 versions, since
        // version 4 stores a byte per cell and 200 still fits.
        const std::vector<quint16> elevations = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, quint16(c.version >= 5 ? 600 : 200)};
        const MapFile map = MapFile::read(
            b.file(b.chunk("HeightMapData", quint16(c.version), height_map_data(c.version, 4, 3, 1, c.borders, elevations))));
        ASSERT_TRUE(map.height_map) << c.version;
        EXPECT_EQ(map.height_map->version, c.version);
        // Each border entry gives one playable rectangle, so the version 5 case with two entries
        // gives two. The version 6 corners (1, 0) and (3, 1) give the same 2 × 1 area as the other
        // versions.
        EXPECT_EQ(map.height_map->playable.size(), c.borders.size());
        EXPECT_EQ(map.height_map->playable[0].width(), c.playable_width);
        EXPECT_EQ(map.height_map->playable[0].height(), c.playable_height);
        EXPECT_EQ(map.height_map->elevations, elevations) << c.version;
    }
}

TEST(MapFile, PropertiesOfEveryTypeAndAnUnknownOne)
{
    MapBuilder b;
    // Types 0 to 4 are a one-byte flag, a 32-bit integer, a float, and two length-prefixed strings
    // whose prefix counts characters: the wide string's 2 is followed by four bytes. Type 9 is not
    // one of them.
    const QByteArray list = b.properties({
        b.property("flag", 0, QByteArray(1, '\1')),
        b.property("count", 1, le32(quint32(-7))),
        b.property("scale", 2, f32(1.5f)),
        b.property("ascii", 3, le16(2) + "hi"),
        b.property("wide", 4, le16(2) + QByteArray("\xE9\0\x3B\x04", 4)),
        b.property("strange", 9, "????"),
        b.property("lost", 1, le32(1)),
    });
    const MapFile map = MapFile::read(b.file(b.chunk("WorldInfo", 1, list) + b.chunk("Next", 1, "")));
    const auto &items = map.world.items;
    // Only five items come back: reading stops at the unknown type, so "lost", which follows it,
    // is dropped.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].value, QVariant(true));
    // The integer written as quint32(-7) must come back signed.
    EXPECT_EQ(items[1].value, QVariant(-7));
    EXPECT_EQ(items[2].value.toFloat(), 1.5f);
    EXPECT_EQ(items[3].value, QVariant(QStringLiteral("hi")));
    EXPECT_EQ(items[4].value, QVariant(QStringLiteral("\u00E9\u043B")));
    EXPECT_EQ(map.world.unknown_type, 9);
    EXPECT_EQ(map.warnings, QStringList{"unknown property type 9 in WorldInfo"});
    // The chunk after it is read as ever.
    EXPECT_EQ(map.chunks.back().name, "Next");
}

TEST(MapFile, DamagedFilesAreErrors)
{
    const QByteArray plain = sample_map();
    // Cut in the name table, a chunk header, the height map, the objects and the last chunk.
    for (qsizetype cut : {qsizetype(3), qsizetype(9), qsizetype(60), qsizetype(100), plain.size() / 2, plain.size() - 1}) {
        EXPECT_FALSE(error_of(plain.left(cut)).isEmpty()) << cut;
        EXPECT_FALSE(error_of(ear(plain.left(cut))).isEmpty()) << cut;
    }
    // Cuts at 4, 7 and 12 bytes fall inside the wrapper's header and the start of its stream; the
    // last cut drops a single byte.
    for (const QByteArray &wrapped : {ear(plain), zl5(plain)})
        for (qsizetype cut : {qsizetype(4), qsizetype(7), qsizetype(12), wrapped.size() - 1})
            EXPECT_FALSE(error_of(wrapped.left(cut)).isEmpty()) << cut;

    QByteArray wrong_size = zl5(plain);
    // The little-endian u32 at offset 4 is the declared unpacked size; one byte too small makes
    // the zlib stream overrun it.
    qToLittleEndian<quint32>(quint32(plain.size() - 1), wrong_size.data() + 4);
    EXPECT_EQ(error_of(wrong_size), QStringLiteral("zlib stream gives more than the %1 bytes the map declares").arg(plain.size() - 1));
    wrong_size = ear(plain);
    // One byte too large is caught by comparing the declared size with what the RefPack stream
    // actually yields.
    qToLittleEndian<quint32>(quint32(plain.size() + 1), wrong_size.data() + 4);
    EXPECT_EQ(error_of(wrong_size), QStringLiteral("Map file declares %1 bytes, its RefPack stream gives %2").arg(plain.size() + 1).arg(plain.size()));

    EXPECT_EQ(error_of("PK\3\4 not a map"), "Not a map file: it begins with neither CkMp, EAR nor ZL5");
    MapBuilder b;
    // A 2 × 2 map needs four elevations and only three are given.
    EXPECT_EQ(error_of(b.file(b.chunk("HeightMapData", 5, height_map_data(5, 2, 2, 0, {}, {1, 2, 3})))),
              "Map's HeightMapData ends inside the elevations at byte 56");
    // The border count is checked against the bytes left in the chunk.
    EXPECT_EQ(error_of(b.file(b.chunk("HeightMapData", 5, le32(2) + le32(2) + le32(0) + le32(1000000)))),
              "Map's HeightMapData announces 1000000 borders, more than it holds");
    // A name count of 0xFFFFFFFF with no bytes after it must be refused.
    EXPECT_EQ(error_of("CkMp" + le32(0xFFFFFFFF)), "Map's name table announces 4294967295 names, more than it holds");
    // An Object chunk whose body is only two bytes cannot hold a position.
    const QByteArray object = b.chunk("Object", 3, "xx");
    EXPECT_EQ(error_of(b.file(b.chunk("ObjectsList", 3, object))), "Map's Object ends inside the position at byte 73");
    // The four bytes after the Object chunk are too few for another chunk header.
    EXPECT_EQ(error_of(b.file(b.chunk("ObjectsList", 3, object + le32(1)))),
              "Map's ObjectsList ends inside a chunk header at byte 79");
}

TEST(MapPicture, NorthUpAndBrighterWhereHigher)
{
    const HeightMap h = *MapFile::read(sample_map()).height_map;
    const Picture flat = terrain_picture(h, false);
    ASSERT_EQ(flat.width, 4);
    ASSERT_EQ(flat.height, 3);
    // Pixels are stored row by row, so (x, y) is at y * width + x; the low byte is taken as the
    // grey level.
    const auto level = [](const Picture &p, int x, int y) { return int(p.pixels[size_t(y) * p.width + x] & 0xFF); };
    // The high north-east cell is the top right pixel, white; the rest black.
    EXPECT_EQ(level(flat, 3, 0), 255);
    EXPECT_EQ(level(flat, 3, 2), 0);
    EXPECT_EQ(level(flat, 0, 0), 0);

    // At 3 pixels a cell the image is 12 wide, and cell (3, 0) covers x 9 to 11 and y 0 to 2, so
    // (9, 2) is white while (8, 3) lies in cell (2, 1) and is black.
    const Picture big = terrain_picture(h, false, 3);
    EXPECT_EQ(big.width, 12);
    EXPECT_EQ(level(big, 11, 0), 255);
    EXPECT_EQ(level(big, 9, 2), 255);
    EXPECT_EQ(level(big, 8, 3), 0);

    // Lit from the north-west: the slope facing it is brighter than the one facing away.
    const Picture shaded = terrain_picture(h, true);
    EXPECT_GT(level(shaded, 2, 0), level(shaded, 3, 1) + 50);

    // A start at world (15, 5): one and a half cells into the playable area.
    const QPointF at = picture_point(h, 15, 5, 2);
    // At 2 pixels a cell, x 5 is the border cell plus one and a half cells: 2.5 × 2.
    EXPECT_DOUBLE_EQ(at.x(), 5.0);
    EXPECT_DOUBLE_EQ(at.y(), 3.0);
}

TEST(MapPicture, StartsMarkedWhereverTheyAre)
{
    const HeightMap h = *MapFile::read(sample_map()).height_map;
    const Picture plain = terrain_picture(h, false, 4);
    Picture marked = plain;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Off the map, far off, and nowhere: nothing drawn, nothing touched.
    mark_starts(marked, h, {{1, "a", -100, -100}, {2, "b", 1e30f, -1e30f}, {3, "c", nan, 5}}, 4);
    EXPECT_EQ(marked.pixels, plain.pixels);
    // On the map: a disc in the player's colour around its point.
    mark_starts(marked, h, {{3, "Player_3_Start", 15, 5}}, 4);
    // At scale 4 the point is (2.5 × 4, 1.5 × 4) = (10, 6); only the low 24 bits are compared,
    // leaving out alpha.
    EXPECT_EQ(marked.at(10, 6) & 0xFFFFFF, player_color(3));
}

TEST(MapPicture, PngHoldsThePixels)
{
    Picture picture;
    picture.width = 2;
    picture.height = 1;
    // The two opaque pixels should come out as 7 row bytes: a filter byte of 0, then three colour
    // bytes for each pixel with alpha dropped.
    picture.pixels = {0xff102030, 0xffa0b0c0};
    const QByteArray png = encode_png(picture);
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    // After the 8-byte signature and a 4-byte length comes the chunk type at 12, then width at 16
    // and height at 20.
    EXPECT_EQ(png.mid(12, 4), "IHDR");
    EXPECT_EQ(qFromBigEndian<quint32>(png.constData() + 16), 2u);
    EXPECT_EQ(qFromBigEndian<quint32>(png.constData() + 20), 1u);
    // The IHDR's CRC covers its type and data.
    EXPECT_EQ(qFromBigEndian<quint32>(png.constData() + 29),
              quint32(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + 12), 17)));
    // The IDAT length follows at 33, its type at 37 and its compressed rows at 41.
    const quint32 idat_size = qFromBigEndian<quint32>(png.constData() + 33);
    EXPECT_EQ(png.mid(37, 4), "IDAT");
    QByteArray rows(7, '\0');
    uLongf size = 7;
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef *>(rows.data()), &size,
                         reinterpret_cast<const Bytef *>(png.constData() + 41), idat_size),
              Z_OK);
    EXPECT_EQ(rows, QByteArray("\0\x10\x20\x30\xa0\xb0\xc0", 7));
    // IEND has no data, so its CRC is always the same four bytes.
    EXPECT_TRUE(png.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8)));
}
