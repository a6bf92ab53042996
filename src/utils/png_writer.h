#pragma once
// PNG files of 8-bit channels, written without a picture library: the map
// previews and the textures of exported models.

#include <QByteArray>
#include <QtGlobal>

#include <functional>

// The options of one PNG.
struct PngLayout {
    int width = 0;
    int height = 0;      // at least 1
    int channels = 4;    // 3: RGB, 4: RGBA
    int level = 6;       // zlib's compression level
    // Each row filtered against the pixel to its left ("Sub"), which packs
    // textures better; otherwise stored as it is.
    bool sub_filter = false;
};

// The PNG of the rows `row(y)` hands in (width * channels bytes each, valid
// until the next call), deflated as they come so that no second copy of a
// large picture is made. ValueError when zlib fails.
QByteArray write_png(const PngLayout &layout, const std::function<const uchar *(int y)> &row);
