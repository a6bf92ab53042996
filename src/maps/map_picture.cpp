#include "map_picture.h"

#include "utils/errors.h"
#include "utils/png_writer.h"


#include <algorithm>
#include <cmath>

namespace maps {

namespace {

// Sun from the north-west, above the horizon; slopes exaggerated so that
// low hills show on a flat map.
constexpr float LIGHT_X = -0.5f, LIGHT_Y = 0.5f, LIGHT_Z = 0.7071f;
constexpr float RELIEF = 0.1f;

quint32 grey(int level)
{
    const quint32 g = quint32(std::clamp(level, 0, 255));
    return 0xff000000u | (g << 16) | (g << 8) | g;
}

} // namespace

Picture terrain_picture(const HeightMap &map, bool shade, int scale)
{
    scale = std::max(scale, 1);
    const int w = map.width, h = map.height;
    const float range = float(map.elevation_max - map.elevation_min);
    // Elevations spread over the grey levels; a flat map is mid grey.
    const auto level = [&](int x, int y) {
        return range > 0 ? (map.at(x, y) - map.elevation_min) * 255.0f / range : 128.0f;
    };
    Picture picture;
    picture.width = w * scale;
    picture.height = h * scale;
    picture.pixels.resize(size_t(picture.width) * size_t(picture.height));
    for (int row = 0; row < h; ++row) {
        const int y = h - 1 - row; // north up: the last row of cells on top
        quint32 *line = picture.pixels.data() + size_t(row) * scale * picture.width;
        for (int x = 0; x < w; ++x) {
            float value = level(x, y);
            if (shade) {
                // Slopes in grey levels a cell, from the neighbours (the edge repeats).
                const float dx = (level(std::min(x + 1, w - 1), y) - level(std::max(x - 1, 0), y)) * RELIEF;
                const float dy = (level(x, std::min(y + 1, h - 1)) - level(x, std::max(y - 1, 0))) * RELIEF;
                const float length = std::sqrt(dx * dx + dy * dy + 1.0f);
                const float light = (-dx * LIGHT_X - dy * LIGHT_Y + LIGHT_Z) / length;
                // Lit slopes gain, the others lose; the valleys stay above black
                // so that their slopes show too.
                value = (value * 0.6f + 100.0f) * std::max(light, 0.0f) / LIGHT_Z;
            }
            std::fill_n(line + size_t(x) * scale, scale, grey(int(std::lround(value))));
        }
        for (int i = 1; i < scale; ++i)
            std::copy_n(line, picture.width, line + size_t(i) * picture.width);
    }
    return picture;
}

QPointF picture_point(const HeightMap &map, float x, float y, int scale)
{
    // World units count from the inner edge of the border.
    const double cx = map.border + x / WORLD_UNITS_PER_CELL;
    const double cy = map.border + y / WORLD_UNITS_PER_CELL;
    return QPointF(cx * scale, (map.height - cy) * scale);
}

quint32 player_color(int player)
{
    static const quint32 COLORS[] = {0xe53935, 0x1e88e5, 0x43a047, 0xfdd835,
                                     0x8e24aa, 0xfb8c00, 0x00acc1, 0xec407a};
    return COLORS[(std::max(player, 1) - 1) % 8];
}

void mark_starts(Picture &picture, const HeightMap &map, const std::vector<StartPosition> &starts, int scale)
{
    // About a hundredth of the picture: visible on large maps, not a blot on small ones.
    const double radius = std::max(4.0, std::max(picture.width, picture.height) / 100.0);
    for (const StartPosition &start : starts) {
        const QPointF centre = picture_point(map, start.x, start.y, scale);
        const quint32 fill = 0xff000000u | player_color(start.player);
        // A stranger's map may put a start anywhere, or nowhere (NaN).
        if (!std::isfinite(centre.x()) || !std::isfinite(centre.y()))
            continue;
        const double x0 = std::max(std::floor(centre.x() - radius), 0.0);
        const double x1 = std::min(std::ceil(centre.x() + radius), picture.width - 1.0);
        const double y0 = std::max(std::floor(centre.y() - radius), 0.0);
        const double y1 = std::min(std::ceil(centre.y() + radius), picture.height - 1.0);
        if (x0 > x1 || y0 > y1)
            continue;
        for (int y = int(y0); y <= int(y1); ++y)
            for (int x = int(x0); x <= int(x1); ++x) {
                const double d = std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y());
                // A dark rim keeps the disc visible on white peaks.
                if (d <= radius)
                    picture.at(x, y) = d > radius - 1.0 ? 0xff000000u : fill;
            }
    }
}

QByteArray encode_png(const Picture &picture)
{
    // Rows stored as they are, one RGB row made at a time.
    QByteArray rgb(3 * qsizetype(picture.width), Qt::Uninitialized);
    return write_png(PngLayout{picture.width, picture.height, 3, 6, false}, [&](int y) {
        const quint32 *line = picture.pixels.data() + size_t(y) * picture.width;
        uchar *out = reinterpret_cast<uchar *>(rgb.data());
        for (int x = 0; x < picture.width; ++x) {
            out[3 * x] = uchar(line[x] >> 16);
            out[3 * x + 1] = uchar(line[x] >> 8);
            out[3 * x + 2] = uchar(line[x]);
        }
        return static_cast<const uchar *>(out);
    });
}

} // namespace maps
