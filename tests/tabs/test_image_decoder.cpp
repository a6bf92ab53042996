// Pictures decoded from bytes, with hand-built TGA and DDS files.

#include "support/image_fixtures.h"
#include "tabs/image_decoder.h"
#include "utils/errors.h"

#include <QBuffer>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace image_fixtures;


// The fixture TGA is two pixels wide and one high. With alpha, its first pixel is opaque red and
// its second is blue at about half alpha. Both are read back here through the colour view and the
// alpha view.
TEST(ImageDecoder, TgaWithAndWithoutAlpha)
{
    const DecodedImage rgba = DecodedImage::decode(tga(true), ".tga");
    EXPECT_EQ(rgba.width(), 2);
    EXPECT_EQ(rgba.height(), 1);
    EXPECT_TRUE(rgba.is_color());
    EXPECT_TRUE(rgba.has_alpha());
    const QImage colour = rgba.to_qimage();
    EXPECT_EQ(colour.pixelColor(0, 0), QColor(255, 0, 0, 255));
    EXPECT_EQ(colour.pixelColor(1, 0).blue(), 255);
    const QImage alpha = rgba.alpha_channel().to_qimage();
    EXPECT_EQ(qGray(alpha.pixel(0, 0)), 255);
    // The tolerance of 1 lets the half alpha come back as 127 or 129 as well as 128.
    EXPECT_NEAR(qGray(alpha.pixel(1, 0)), 128, 1);

    // The extension is also accepted without its leading dot.
    const DecodedImage rgb = DecodedImage::decode(tga(false), "tga");
    EXPECT_TRUE(rgb.is_color());
    EXPECT_FALSE(rgb.has_alpha());
    // A picture without alpha still yields an alpha channel, fully opaque at 255.
    EXPECT_EQ(qGray(rgb.alpha_channel().to_qimage().pixel(1, 0)), 255);
}

TEST(ImageDecoder, DdsPixelsAndHeader)
{
    const QByteArray file = dds(true, 7);
    const DecodedImage image = DecodedImage::decode(file, ".dds");
    EXPECT_EQ(image.width(), 2);
    EXPECT_TRUE(image.has_alpha());
    EXPECT_EQ(image.to_qimage().pixelColor(1, 1).green(), 255);
    EXPECT_NEAR(qGray(image.alpha_channel().to_qimage().pixel(0, 0)), 0x40, 1);

    // Header reads on whole and cut files. A set mipmap flag takes the stored count as it is, even
    // 0, and a cleared flag gives 1. The format needs at least 88 bytes and the count needs 32;
    // with less, they fall back to "N/A" and 1.
    const struct {
        const char *what;
        QByteArray data;
        qint64 mipmaps;
        const char *format;
    } cases[] = {
        {"flagged count, even 0", dds(true, 0), 0, "Uncompressed"},
        {"no mipmap flag", dds(false, 9), 1, "Uncompressed"},
        {"FourCC", dds(true, 4, true), 4, "DXT5"},
        {"88 bytes", dds(true, 3, true).left(88), 3, "DXT5"},
        {"87 bytes", dds(true, 3, true).left(87), 3, "N/A"},
        {"32 bytes", dds(true, 3).left(32), 3, "N/A"},
        {"31 bytes", dds(true, 3).left(31), 1, "N/A"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(dds_mipmap_count(c.data), c.mipmaps) << c.what;
        EXPECT_EQ(dds_format(c.data), c.format) << c.what;
    }
}

TEST(ImageDecoder, PngGreyAndBadData)
{
    QImage grey(3, 2, QImage::Format_Grayscale8);
    grey.fill(90);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(grey.save(&buffer, "PNG"));
    const DecodedImage image = DecodedImage::decode(png, ".png");
    EXPECT_EQ(image.width(), 3);
    EXPECT_FALSE(image.is_color());
    EXPECT_FALSE(image.has_alpha());

    EXPECT_THROW(DecodedImage::decode("definitely not a picture", ".tga"), ValueError);
    // A DDS cut to 100 bytes ends inside its header, so decoding throws instead of giving a
    // partial picture.
    EXPECT_THROW(DecodedImage::decode(dds(true, 1).left(100), ".dds"), ValueError);
}

// Entries are compared without a leading dot. The list must hold these raster formats and none of
// the text-like ones.
TEST(ImageDecoder, ExtensionsAreRasterPicturesOnly)
{
    const QStringList &extensions = image_extensions();
    for (const char *wanted : {"dds", "tga", "png", "jpg", "bmp"})
        EXPECT_TRUE(extensions.contains(wanted)) << wanted;
    for (const char *text_like : {"txt", "html", "xml", "map", "info", "ini"})
        EXPECT_FALSE(extensions.contains(text_like)) << text_like;
}

// DDS and PNG carry a signature that overrides a wrong or missing extension, in any letter case.
// TGA has none, so only its name picks the decoder.
TEST(ImageDecoder, SignatureDecidesOverTheName)
{
    QImage picture(3, 2, QImage::Format_ARGB32);
    picture.fill(QColor(10, 200, 30, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));

    const struct {
        const char *what;
        QByteArray data;
        const char *extension;
        const char *format;
        int width;
    } cases[] = {
        {"DDS named .tga", dds(true, 1), ".tga", "DDS", 2},
        {"DDS named .Tga, no extension dot", dds(true, 1), "Tga", "DDS", 2},
        {"PNG named .dds", png, ".dds", "PNG", 3},
        {"PNG without a name", png, "", "PNG", 3},
        {"TGA goes by its name", tga(true), ".tga", "TGA", 2},
    };
    for (const auto &c : cases) {
        const DecodedImage image = DecodedImage::decode(c.data, c.extension);
        EXPECT_EQ(image.format(), c.format) << c.what;
        EXPECT_EQ(image.width(), c.width) << c.what;
    }
    // The PNG read under a .dds name keeps its pixels: the bottom-right one is the fill colour,
    // opaque.
    EXPECT_EQ(DecodedImage::decode(png, ".dds").to_qimage().pixelColor(2, 1), QColor(10, 200, 30));
    EXPECT_EQ(signature_format(tga(true)), "");
    // A TGA has no signature, so a wrong name cannot be overruled.
    EXPECT_THROW(DecodedImage::decode(tga(true), ".dds"), ValueError);
}
