#pragma once
// Reads the DDS kinds the games ship (DXT1-5 and uncompressed 24/32-bit RGB)
// straight into 8-bit RGBA, top mipmap level only. Other kinds are left to the
// general picture decoder.

#include <QByteArray>
#include <QImage>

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
    QImage image; // Format_RGBA8888 when decoded
    bool alpha = false;
};

// `data` must begin with the "DDS " signature.
DdsReading read_dds(const QByteArray &data);
