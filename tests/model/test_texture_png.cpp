// Textures turned into PNG for the export: what a texture that cannot be read
// is said to lack.

#include "support/image_fixtures.h"

#include "model/export/texture_png.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

using namespace model;

TEST(TexturePng, ReadableTexturesBecomePng)
{
    for (const QByteArray &bytes : {image_fixtures::tga(true), image_fixtures::dds(false, 1)})
        EXPECT_TRUE(texture_to_png(bytes, "skin.tga").startsWith("\x89PNG"));
}

TEST(TexturePng, BrokenTextureIsDescribedWithoutTheDecodersBookkeeping)
{
    const QByteArray tga = image_fixtures::tga(true);
    const struct {
        QByteArray bytes;
        QString message;
    } cases[] = {
        {tga.left(tga.size() - 3), "the TGA file is cut short (23 bytes)"},
        {image_fixtures::dds(false, 1).left(140), "the DDS file is cut short (140 bytes)"},
        {QByteArray(), "the file is empty"},
    };
    for (const auto &c : cases) {
        try {
            texture_to_png(c.bytes, "skin.tga");
            ADD_FAILURE() << c.message.toStdString();
        } catch (const ValueError &error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
}
