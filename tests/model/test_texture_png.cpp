// Textures turned into PNG for the export: what a texture that cannot be read
// is said to lack.

#include "support/image_fixtures.h"

#include "model/export/texture_png.h"
#include "utils/errors.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace model;

// Checks texture_to_png, which turns TGA and DDS bytes into PNG. A readable texture must come out
// with the PNG signature and keep its sampled pixels. An unreadable one must raise ValueError,
// naming only the format and the byte count. Each call passes the name skin.tga, DDS bytes
// included, so the format has to be told from the bytes.
TEST(TexturePng, ReadableTexturesBecomePng)
{
    for (const QByteArray &bytes : {image_fixtures::tga(true), image_fixtures::dds(false, 1)})
        EXPECT_TRUE(texture_to_png(bytes, "skin.tga").startsWith("\x89PNG"));
}

// The DDS kinds the games use become PNG with their colours and alpha.
TEST(TexturePng, DdsTexturesKeepTheirPixels)
{
    using namespace image_fixtures;
    // 170, 0, 85 is two thirds red and one third blue, a blend of the block's colours. x = 4 falls
    // in the second 4-pixel-wide block, which is built from blue. The ABGR masks read 0x40302010
    // as red 0x10, green 0x20, blue 0x30 and alpha 0x40.
    const struct {
        const char *what;
        QByteArray bytes;
        int width, height;
        int x, y;
        QColor colour;
    } cases[] = {
        {"DXT1, 5x3", dds_header(5, 3, FOURCC, "DXT1") + colour_block(RED, BLUE, EACH_INDEX) + colour_block(BLUE, 0, 0),
         5, 3, 2, 2, QColor(170, 0, 85)},
        {"DXT1 beyond the first block", dds_header(5, 3, FOURCC, "DXT1") + colour_block(RED, 0, 0)
                                            + colour_block(BLUE, 0, 0),
         5, 3, 4, 2, QColor(0, 0, 255)},
        {"DXT1 transparent", dds_header(4, 4, FOURCC, "DXT1") + colour_block(BLUE, RED, EACH_INDEX), 4, 4, 3, 1,
         QColor(0, 0, 0, 0)},
        {"uncompressed ABGR", dds_header(2, 1, RGB | ALPHA_PIXELS, nullptr, 32, {0xff, 0xff00, 0xff0000, 0xff000000})
                                  + le({0xff0000ff, 0x40302010}, 4),
         2, 1, 1, 0, QColor(0x10, 0x20, 0x30, 0x40)},
    };
    for (const auto &c : cases) {
        const QByteArray png = texture_to_png(c.bytes, "skin.tga");
        const QImage image = QImage::fromData(png, "PNG");
        ASSERT_FALSE(image.isNull()) << c.what;
        EXPECT_EQ(image.size(), QSize(c.width, c.height)) << c.what;
        const QColor got = image.pixelColor(c.x, c.y);
        // One step of slack per channel absorbs rounding in blended colours.
        for (const auto &[have, want] : {std::pair{got.red(), c.colour.red()}, {got.green(), c.colour.green()},
                                         {got.blue(), c.colour.blue()}, {got.alpha(), c.colour.alpha()}})
            EXPECT_NEAR(have, want, 1) << c.what;
    }
}

TEST(TexturePng, BrokenTextureIsDescribedWithoutTheDecodersBookkeeping)
{
    const QByteArray tga = image_fixtures::tga(true);
    // tga(true) is 26 bytes, so dropping 3 leaves the 23 named. The dds_header row is a bare
    // 128-byte header for 65535 by 65535 DXT5 pixels, with no data after it.
    const struct {
        QByteArray bytes;
        QString message;
    } cases[] = {
        {tga.left(tga.size() - 3), "the TGA file is cut short (23 bytes)"},
        {image_fixtures::dds(false, 1).left(140), "the DDS file is cut short (140 bytes)"},
        {image_fixtures::dds(false, 1).left(100), "the DDS file is cut short (100 bytes)"},
        {image_fixtures::dds_header(0xFFFF, 0xFFFF, image_fixtures::FOURCC, "DXT5"),
         "the DDS file is cut short (128 bytes)"},
        {QByteArray(), "the file is empty"},
    };
    for (const auto &c : cases) {
        try {
            texture_to_png(c.bytes, "skin.tga");
            // Reached only when nothing was thrown.
            ADD_FAILURE() << c.message.toStdString();
        } catch (const ValueError &error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
}
