// DDS textures read by the program itself: hand-built DXT and uncompressed
// files with known colours, and files whose header promises more than they hold.

#include "support/image_fixtures.h"
#include "tabs/image_decoder.h"
#include "utils/errors.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace image_fixtures;

namespace {

// One expected pixel: its column, its row and the colour it should decode to.
struct Pixel {
    int x, y;
    QColor colour;
};

void expect_pixels(const QImage &image, const std::vector<Pixel> &pixels, const char *what)
{
    for (const Pixel &p : pixels) {
        const QColor got = image.pixelColor(p.x, p.y);
        // One unit of tolerance per channel allows for rounding in the interpolated and scaled
        // colours.
        const bool close = std::abs(got.red() - p.colour.red()) <= 1
                           && std::abs(got.green() - p.colour.green()) <= 1
                           && std::abs(got.blue() - p.colour.blue()) <= 1
                           && std::abs(got.alpha() - p.colour.alpha()) <= 1;
        EXPECT_TRUE(close) << what << " at " << p.x << "," << p.y << ": got " << got.red() << ","
                           << got.green() << "," << got.blue() << "," << got.alpha() << " wanted "
                           << p.colour.red() << "," << p.colour.green() << "," << p.colour.blue()
                           << "," << p.colour.alpha();
    }
}

// A DDS file and what it decodes to.
struct Case {
    const char *what;
    QByteArray data;
    bool alpha;
    std::vector<Pixel> pixels;
};

void expect_decoded(const Case &c)
{
    // The ".dds" extension is passed, but the DDS signature decides the format, as the TGA-name
    // check at the end of CompressedBlocks shows.
    const DecodedImage image = DecodedImage::decode(c.data, ".dds");
    EXPECT_EQ(image.format(), "DDS") << c.what;
    EXPECT_TRUE(image.is_color()) << c.what;
    EXPECT_EQ(image.has_alpha(), c.alpha) << c.what;
    const QImage pixels = image.to_qimage();
    // Every case must come out as RGBA8888, whatever its stored layout.
    EXPECT_EQ(pixels.format(), QImage::Format_RGBA8888) << c.what;
    expect_pixels(pixels, c.pixels, c.what);
}

} // namespace

TEST(DdsReader, CompressedBlocks)
{
    // Explicit alpha: pixel i has alpha i * 17.
    const QByteArray ramp = le({0xFEDCBA9876543210ull}, 8);
    // Interpolated alpha, indices 0..7 on the first row and a half, then 6 and 7.
    const auto alpha_block = [](int a0, int a1) {
        // Sixteen three-bit indices are packed into 48 bits, pixel i at bit 3 * i.
        quint64 bits = 0;
        const int indices[16] = {0, 1, 2, 3, 4, 5, 6, 7, 6, 7, 0, 0, 0, 0, 0, 0};
        for (int i = 0; i < 16; ++i)
            bits |= quint64(indices[i]) << (3 * i);
        return le({quint64(a0), quint64(a1)}, 1) + le({bits}, 6);
    };
    const Case cases[] = {
        {"DXT1, four colours", dds_header(4, 4, FOURCC, "DXT1") + colour_block(RED, BLUE, EACH_INDEX), false,
         {{0, 0, QColor(255, 0, 0)}, {1, 1, QColor(0, 0, 255)}, {2, 2, QColor(170, 0, 85)},
          {3, 3, QColor(85, 0, 170)}}},
        {"DXT1, three colours and transparent",
         dds_header(4, 4, FOURCC, "DXT1") + colour_block(BLUE, RED, EACH_INDEX), true,
         {{0, 0, QColor(0, 0, 255)}, {1, 0, QColor(255, 0, 0)}, {2, 0, QColor(128, 0, 128)},
          {3, 0, QColor(0, 0, 0, 0)}}},
        {"DXT1, three colours, none transparent",
         dds_header(4, 4, FOURCC, "DXT1") + colour_block(BLUE, RED, 0x66666666), false,
         {{0, 0, QColor(128, 0, 128)}, {1, 0, QColor(255, 0, 0)}}},
        {"DXT3 keeps four colours", dds_header(4, 4, FOURCC, "DXT3") + ramp + colour_block(BLUE, RED, EACH_INDEX),
         true,
         {{0, 0, QColor(0, 0, 255, 0)}, {1, 0, QColor(255, 0, 0, 17)}, {3, 0, QColor(170, 0, 85, 51)},
          {3, 3, QColor(170, 0, 85, 255)}}},
        {"DXT5, eight alphas", dds_header(4, 4, FOURCC, "DXT5") + alpha_block(200, 100) + colour_block(RED, BLUE, 0),
         true,
         {{0, 0, QColor(255, 0, 0, 200)}, {1, 0, QColor(255, 0, 0, 100)}, {2, 0, QColor(255, 0, 0, 186)},
          {3, 0, QColor(255, 0, 0, 171)}, {0, 1, QColor(255, 0, 0, 157)}, {1, 1, QColor(255, 0, 0, 143)},
          {2, 1, QColor(255, 0, 0, 129)}, {3, 1, QColor(255, 0, 0, 114)}}},
        {"DXT5, six alphas with 0 and 255",
         dds_header(4, 4, FOURCC, "DXT5") + alpha_block(50, 150) + colour_block(RED, BLUE, 0), true,
         {{2, 0, QColor(255, 0, 0, 70)}, {3, 0, QColor(255, 0, 0, 90)}, {1, 1, QColor(255, 0, 0, 130)},
          {2, 1, QColor(255, 0, 0, 0)}, {3, 1, QColor(255, 0, 0, 255)}}},
        // Premultiplied: red 16/31 (132) at alpha 136 is red 248.
        {"DXT2 divides by alpha", dds_header(4, 4, FOURCC, "DXT2") + le({0x8888888888888888ull}, 8)
                                      + colour_block(0x8000, 0, 0),
         true, {{0, 0, QColor(248, 0, 0, 136)}}},
        {"DXT4 divides by alpha", dds_header(4, 4, FOURCC, "DXT4") + alpha_block(136, 136)
                                      + colour_block(0x8000, 0, 0),
         true, {{0, 0, QColor(248, 0, 0, 136)}}},
        // Two blocks across, one down: only the left 5x3 pixels are the picture.
        {"DXT1 5x3",
         dds_header(5, 3, FOURCC, "DXT1") + colour_block(RED, 0, 0) + colour_block(BLUE, 0, 0), false,
         {{3, 0, QColor(255, 0, 0)}, {3, 2, QColor(255, 0, 0)}, {4, 0, QColor(0, 0, 255)},
          {4, 2, QColor(0, 0, 255)}}},
    };
    for (const Case &c : cases)
        expect_decoded(c);
    // Under a TGA name the DDS signature still decides.
    const DecodedImage odd = DecodedImage::decode(cases[8].data, ".tga");
    EXPECT_EQ(odd.width(), 5);
    EXPECT_EQ(odd.height(), 3);
}

TEST(DdsReader, UncompressedWithMasks)
{
    const Masks argb{0xff0000, 0xff00, 0xff, 0xff000000};
    const Case cases[] = {
        {"32-bit ARGB", dds_header(2, 1, RGB | ALPHA_PIXELS, nullptr, 32, argb) + le({0x40302010, 0xff0000ff}, 4),
         true, {{0, 0, QColor(0x30, 0x20, 0x10, 0x40)}, {1, 0, QColor(0, 0, 255, 255)}}},
        {"32-bit ABGR", dds_header(2, 1, RGB | ALPHA_PIXELS, nullptr, 32, {0xff, 0xff00, 0xff0000, 0xff000000})
                            + le({0x40302010, 0x000000ff}, 4),
         true, {{0, 0, QColor(0x10, 0x20, 0x30, 0x40)}, {1, 0, QColor(255, 0, 0, 0)}}},
        {"32-bit, alpha bits unused", dds_header(1, 1, RGB, nullptr, 32, {0xff0000, 0xff00, 0xff, 0})
                                          + le({0x00302010}, 4),
         false, {{0, 0, QColor(0x30, 0x20, 0x10, 255)}}},
        {"10-bit channels", dds_header(1, 1, RGB | ALPHA_PIXELS, nullptr, 32, {0x3ff00000, 0xffc00, 0x3ff, 0xc0000000})
                                + le({(quint64(2) << 30) | (1023u << 20) | (512u << 10) | 0}, 4),
         true, {{0, 0, QColor(255, 128, 0, 170)}}},
        // Rows are not padded: a 3x2 picture is 18 bytes.
        {"24-bit BGR, odd width", dds_header(3, 2, RGB, nullptr, 24, {0xff0000, 0xff00, 0xff, 0})
                                      + le({0x0000ff, 0x00ff00, 0xff0000, 0x102030, 0x405060, 0x708090}, 3),
         false,
         {{0, 0, QColor(0, 0, 255)}, {1, 0, QColor(0, 255, 0)}, {2, 0, QColor(255, 0, 0)},
          {0, 1, QColor(0x10, 0x20, 0x30)}, {2, 1, QColor(0x70, 0x80, 0x90)}}},
    };
    // Each case checks format, colour, alpha presence and the listed pixels through
    // expect_decoded.
    for (const Case &c : cases)
        expect_decoded(c);
}

TEST(DdsReader, CutShortOrLyingHeaderSaysSo)
{
    const QByteArray one_block = colour_block(RED, BLUE, 0);
    const struct {
        const char *what;
        QByteArray data;
        QString message;
    } cases[] = {
        {"header cut", dds_header(4, 4, FOURCC, "DXT1").left(100),
         "This DDS image is cut short: the file ends (at 100 bytes) inside its header."},
        {"one block of four", dds_header(8, 8, FOURCC, "DXT1") + one_block,
         "This DDS image is cut short: the file ends (at 136 bytes) before the last of its pixels."},
        {"last block one byte short", dds_header(4, 4, FOURCC, "DXT5") + one_block + one_block.left(7),
         "This DDS image is cut short: the file ends (at 143 bytes) before the last of its pixels."},
        {"size beyond any file", dds_header(0xFFFFFFFF, 0xFFFFFFFF, FOURCC, "DXT5") + one_block + one_block,
         "This DDS image is cut short: the file ends (at 144 bytes) before the last of its pixels."},
        {"uncompressed row short", dds_header(2, 2, RGB, nullptr, 24, {0xff0000, 0xff00, 0xff, 0}) + QByteArray(11, 'x'),
         "This DDS image is cut short: the file ends (at 139 bytes) before the last of its pixels."},
        {"no width", dds_header(0, 4, FOURCC, "DXT1") + one_block,
         "This DDS image has a damaged header, or the file is not a DDS image at all."},
    };
    for (const auto &c : cases) {
        try {
            DecodedImage::decode(c.data, ".dds");
            // Reached only if decode returned; each case must throw a ValueError whose message
            // matches exactly.
            ADD_FAILURE() << c.what << ": decoded";
        } catch (const ValueError &error) {
            EXPECT_EQ(error.message(), c.message) << c.what;
        }
    }
}
