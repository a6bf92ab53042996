// The image tab: labels by kind, the alpha button, and data it cannot show.

#include "image_fixtures.h"
#include "kistlib/memory_archive.h"
#include "tabs/image_tab.h"
#include "tabs/tab_types.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

using namespace image_fixtures;

namespace {

QByteArray png(QImage::Format format)
{
    QImage image(3, 2, format);
    image.fill(QColor(10, 20, 30, 100));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ImageTabTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_tabs";
            static char *argv[] = {name, nullptr};
            new QApplication(argc, argv); // lives until the process ends
        }
    }

    std::unique_ptr<ImageTab> open(const QString &name, const QByteArray &bytes)
    {
        archive->add_file(name, bytes);
        std::unique_ptr<GenericTab> tab(
            make_tab(get_tab_from_file_type(name), nullptr, archive.get(), name, true));
        auto *image = dynamic_cast<ImageTab *>(tab.get());
        EXPECT_NE(image, nullptr) << name.toStdString();
        tab.release();
        std::unique_ptr<ImageTab> result(image);
        result->generate_preview();
        return result;
    }

    static QStringList labels(QWidget *tab)
    {
        QStringList texts;
        for (QLabel *label : tab->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts.append(label->text());
        return texts;
    }

    std::unique_ptr<kistlib::InMemoryArchive> archive = kistlib::InMemoryArchive::empty();
};

TEST_F(ImageTabTest, LabelsAndAlphaButtonByKind)
{
    const struct {
        const char *name;
        QByteArray bytes;
        QStringList labels;
        bool alpha;
    } cases[] = {
        {"art\\a.tga", tga(true), {"<b>Dimensions:</b> 2x1", "<b>Format:</b> 32-bit"}, true},
        {"art\\b.TGA", tga(false), {"<b>Dimensions:</b> 2x1", "<b>Format:</b> 24-bit"}, false},
        {"art\\c.png", png(QImage::Format_ARGB32), {"<b>Dimensions:</b> 3x2"}, true},
        {"art\\e.png", png(QImage::Format_RGB32), {"<b>Dimensions:</b> 3x2"}, false},
        {"art\\d.dds", dds(false, 5), {"<b>Dimensions:</b> 2x2", "<b>Format:</b> Uncompressed", "<b>Mipmaps:</b> 1"}, true},
    };
    for (const auto &c : cases) {
        auto tab = open(c.name, c.bytes);
        EXPECT_EQ(labels(tab.get()), c.labels) << c.name;
        EXPECT_EQ(tab->alpha_button->isEnabled(), c.alpha) << c.name;
        EXPECT_FALSE(tab->findChild<QTextEdit *>()) << c.name;
    }
}

TEST_F(ImageTabTest, AlphaButtonSwitchesAndReturns)
{
    auto tab = open("a.tga", tga(true));
    ASSERT_TRUE(tab->qimage);
    EXPECT_EQ(tab->qimage->pixelColor(0, 0), QColor(255, 0, 0));
    tab->alpha_button->click();
    EXPECT_EQ(tab->alpha_button->text(), "Show Color");
    EXPECT_NEAR(qGray(tab->qimage->pixel(1, 0)), 128, 1);
    tab->alpha_button->click();
    EXPECT_EQ(tab->alpha_button->text(), "Show Alpha");
    EXPECT_EQ(tab->qimage->pixelColor(0, 0), QColor(255, 0, 0));
}

TEST_F(ImageTabTest, UndecodableDataShowsTheError)
{
    auto tab = open("broken.dds", dds(true, 1).left(100));
    auto *box = tab->findChild<QTextEdit *>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->toPlainText().startsWith("Couldn't display image:\n"));
    EXPECT_FALSE(tab->image);
    EXPECT_NE(tab->alpha_button, nullptr); // the control row stays
}

} // namespace
