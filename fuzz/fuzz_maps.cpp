// Map reader on arbitrary bytes: it may only fail with FormatError, and what
// it reads must draw (picture, start marks, PNG) without a fault.

#include "maps/map_file.h"
#include "maps/map_picture.h"
#include "utils/errors.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const maps::MapFile map = maps::MapFile::read(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
        // Large pictures only cost time; their drawing is the same code.
        if (map.height_map && qint64(map.height_map->width) * map.height_map->height <= 4096) {
            maps::Picture picture = maps::terrain_picture(*map.height_map, true, 2);
            maps::mark_starts(picture, *map.height_map, map.starts, 2);
            maps::encode_png(picture);
        }
    } catch (const FormatError &) {
    }
    return 0;
}
