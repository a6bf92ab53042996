#pragma once
// Pictures of a map's terrain, north up, brighter where higher, and PNG files
// of them, without a GUI library.

#include "maps/map_file.h"

#include <QByteArray>
#include <QPointF>

#include <vector>

namespace maps {

// Pixels as 0xffRRGGBB, row by row from the top: the layout of QImage's RGB32.
struct Picture {
    int width = 0, height = 0;
    std::vector<quint32> pixels;
    quint32 &at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// One pixel a cell, each `scale` x `scale` pixels. With `shade`, hill shading
// lit from the north-west darkens the slopes that face away.
Picture terrain_picture(const HeightMap &map, bool shade, int scale = 1);

// Where a point in world units falls on a picture of the map drawn at
// `scale`: the centre of its cell, north up.
QPointF picture_point(const HeightMap &map, float x, float y, int scale);

// Marks each start position with a disc in its player's colour.
void mark_starts(Picture &picture, const HeightMap &map, const std::vector<StartPosition> &starts, int scale);

// A player's colour as 0xRRGGBB (players 1 to 8, then again).
quint32 player_color(int player);

// The picture as an RGB PNG file.
QByteArray encode_png(const Picture &picture);

} // namespace maps
