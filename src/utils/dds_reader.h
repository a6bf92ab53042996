#pragma once
// Reads the DDS kinds the games ship (DXT1-5 and uncompressed 24/32-bit RGB)
// straight into 8-bit RGBA, top mipmap level only. Other kinds are left to the
// general picture decoder.

#include <QByteArray>

#include <functional>

struct DdsReading {
    enum Outcome {
        Decoded,
        NotHandled,        // a kind this reader leaves to the general decoder
        HeaderCutShort,    // the file ends inside its 128-byte header
        PixelsCutShort,    // the file ends before the last pixel of the top level
        DamagedHeader,     // a width or height of 0
        TooLarge,          // the pixels do not fit in memory
    };
    Outcome outcome = NotHandled;
    int width = 0;
    int height = 0;
    bool alpha = false;
};

// Room for the decoded picture: R, G, B, A bytes for each pixel, rows top down,
// 4 * width bytes a row; nullptr when it does not fit in memory.
using DdsAllocator = std::function<uchar *(int width, int height)>;

// `data` must begin with the "DDS " signature.
DdsReading read_dds(const QByteArray &data, const DdsAllocator &allocate);
