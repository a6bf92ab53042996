// The image tab: labels by kind, the alpha button, and data it cannot show.

#include "support/image_fixtures.h"
#include "kistlib/memory_archive.h"
#include "tab_fixture.h"
#include "utils/utils.h"
#include "tabs/image_tab.h"
#include "tabs/image_view.h"
#include "tabs/tab_types.h"

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace image_fixtures;

namespace {

// Encodes a filled picture of the given format and size as PNG bytes in memory; the save result is
// not checked. The default fill is partly transparent, and the cases below expect Format_RGB32 to
// come out without alpha while Format_ARGB32 keeps it.
QByteArray png(QImage::Format format, QSize size = {3, 2}, QColor fill = QColor(10, 20, 30, 100))
{
    QImage image(size, format);
    image.fill(fill);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One QApplication serves the whole suite, since widgets cannot be built without one. argc and
// argv are static because QApplication keeps referring to them after construction.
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

    // Stores the bytes in the archive under the name, lets the name choose the tab type, and
    // returns the tab as an ImageTab with its preview already generated. release() gives up the
    // GenericTab pointer's ownership before the second unique_ptr takes the same object, so it is
    // deleted only once.
    std::unique_ptr<ImageTab> open(const QString &name, const QByteArray &bytes)
    {
        archive()->add_file(name, bytes);
        std::unique_ptr<GenericTab> tab(
            make_tab(get_tab_from_file_type(name), nullptr, session(), name, true));
        auto *image = dynamic_cast<ImageTab *>(tab.get());
        EXPECT_NE(image, nullptr) << name.toStdString();
        tab.release();
        std::unique_ptr<ImageTab> result(image);
        result->generate_preview();
        return result;
    }

    // The information labels, without the zoom level.
    static QStringList labels(QWidget *tab)
    {
        // Texts come in findChildren order, which the expected lists below follow; empty labels
        // are skipped.
        QStringList texts;
        for (QLabel *label : tab->findChildren<QLabel *>())
            if (!label->text().isEmpty() && label->objectName() != "zoom")
                texts.append(label->text());
        return texts;
    }

    // gtest builds a new fixture for each test, so every test starts with its own archive and
    // session.
    TabArchive tab_archive;
    kistlib::BaseArchive *archive() const { return tab_archive.archive(); }
    ArchiveSession *session() { return &tab_archive.session; }
};

// Only TGA and DDS get a Format label, and a DDS also gets its mipmap count. A DDS found under
// another extension adds a Stored as line. The alpha button is enabled just when the picture has
// alpha, and no case shows an error box.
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
        // A texture under the wrong extension is shown as what it is.
        {"art\\decal.Tga", dds(true, 3, true), {"<b>Dimensions:</b> 2x2", "<b>Format:</b> DXT5", "<b>Mipmaps:</b> 3", "<b>Stored as:</b> DDS data under a .tga name"}, true},
    };
    for (const auto &c : cases) {
        auto tab = open(c.name, c.bytes);
        QStringList expected = c.labels;
        // The file size sits beside the dimensions.
        expected.insert(1, "<b>File size:</b> " + human_readable_size(c.bytes.size()));
        EXPECT_EQ(labels(tab.get()), expected) << c.name;
        EXPECT_EQ(tab->alpha_button->isEnabled(), c.alpha) << c.name;
        EXPECT_FALSE(tab->findChild<QTextEdit *>()) << c.name;
    }
}

// Each click swaps qimage between the colour picture and its alpha view and flips the button text.
// The second click brings back the opaque red first pixel.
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

    // The error takes the view's place; the buttons keep their own width.
    tab->resize(900, 500);
    tab->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(tab->image_view->isVisible());
    EXPECT_GT(box->height(), 300);
    EXPECT_LT(tab->alpha_button->width(), 300);
    EXPECT_FALSE(tab->alpha_button->isEnabled());
    EXPECT_FALSE(tab->zoom_in_button->isEnabled());
}

// Each failure has its own sentence naming the kind and where the data ends. The chopped DDS is
// 138 bytes, so the whole fixture is 144. A TGA named .dds and text named .png both fail the
// signature check for the kind their name claims.
TEST_F(ImageTabTest, UndecodableDataIsSaidInPlainWords)
{
    QByteArray dds_cut_in_pixels = dds(false, 1);
    dds_cut_in_pixels.chop(6);
    const struct {
        QString name;
        QByteArray bytes;
        QString said;
    } cases[] = {
        {"cut.tga", tga(true).left(21),
         "This TGA image is cut short: the file ends (at 21 bytes) before the last of its pixels."},
        {"header.dds", dds(true, 1).left(100),
         "This DDS image is cut short: the file ends (at 100 bytes) inside its header."},
        {"junk.tga", QByteArray("hello, this is no picture at all").repeated(3),
         "This TGA image has a damaged header, or the file is not a TGA image at all."},
        {"pixels.dds", dds_cut_in_pixels,
         "This DDS image is cut short: the file ends (at 138 bytes) before the last of its pixels."},
        {"empty.png", QByteArray(), "The file is empty: it holds no picture."},
        {"small_tga.dds", tga(true),
         "The file is named as a DDS image but is not one: it does not begin as a DDS image "
         "does. It may be another kind of file under a wrong name."},
        {"text.png", QByteArray("Object Foo\n").repeated(20),
         "The file is named as a PNG image but is not one: it does not begin as a PNG image "
         "does. It may be another kind of file under a wrong name."},
    };
    for (const auto &c : cases) {
        auto tab = open(c.name, c.bytes);
        auto *box = tab->findChild<QTextEdit *>();
        ASSERT_NE(box, nullptr) << c.name.toStdString();
        EXPECT_EQ(box->toPlainText(), "Couldn't display image:\n" + c.said) << c.name.toStdString();
    }
}

// Both tabs get the same 800x600 size, so the large view's room also serves to work out the small
// picture's fit.
TEST_F(ImageTabTest, ZoomFitsStepsAndFollowsCtrlWheelAndKeys)
{
    auto small = open("small.png", png(QImage::Format_RGB32, {200, 100}));
    auto large = open("large.png", png(QImage::Format_RGB32, {2000, 1000}));
    for (ImageTab *tab : {small.get(), large.get()}) {
        tab->resize(800, 600);
        tab->show();
    }
    QCoreApplication::processEvents();
    const QSize room = large->image_view->maximumViewportSize();
    const double fit = std::min(room.width() / 2000.0, room.height() / 1000.0);

    // At first large pictures shrink to the tab and small ones show at 100%.
    EXPECT_DOUBLE_EQ(small->image_view->zoom(), 1.0);
    EXPECT_NEAR(large->image_view->zoom(), fit, 1e-9);
    EXPECT_EQ(large->zoom_label->text(), QString("%1%").arg(std::lround(fit * 100)));

    ImageTab *tab = small.get();
    ImageView *view = tab->image_view;
    tab->fit_button->click(); // fills the tab, enlarging
    EXPECT_NEAR(view->zoom(), std::min(room.width() / 200.0, room.height() / 100.0), 1e-9);
    tab->actual_size_button->click();
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
    EXPECT_EQ(tab->zoom_label->text(), "100%");
    // Zoom moves along fixed steps rather than by one factor. From 1 it goes to 1.5 and then to 2,
    // so 1.5 steps up to 2, not 2.25; one step down from 1 gives 2/3.
    tab->zoom_in_button->click();
    EXPECT_DOUBLE_EQ(view->zoom(), 1.5);
    tab->zoom_out_button->click();
    tab->zoom_out_button->click();
    EXPECT_DOUBLE_EQ(view->zoom(), 2.0 / 3);

    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
    QTest::keyClick(view, Qt::Key_Plus);
    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(view->zoom(), 2.0);
    QTest::keyClick(view, Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.5);

    // Sends one wheel notch of 120 straight to the viewport at a fixed point, so the zoom changes
    // before the next check runs.
    auto wheel = [view](int delta, Qt::KeyboardModifiers modifiers) {
        const QPointF at(50, 40);
        QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view->viewport(), &event);
    };
    // From 1.5, one Ctrl+wheel notch up reaches 2, and two notches down return to 1.
    wheel(120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->zoom(), 2.0);
    wheel(-120, Qt::ControlModifier);
    wheel(-120, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);
    wheel(-120, Qt::NoModifier); // a plain wheel scrolls
    EXPECT_DOUBLE_EQ(view->zoom(), 1.0);

    // The steps end at 1/16 and 32.
    view->set_zoom(100);
    view->zoom_in();
    EXPECT_DOUBLE_EQ(view->zoom(), ImageView::MAX_ZOOM);
    view->set_zoom(0);
    view->zoom_out();
    EXPECT_DOUBLE_EQ(view->zoom(), ImageView::MIN_ZOOM);
}

// A fully transparent 64x64 picture must show two alternating colours behind it, while an opaque
// one shows only its own colour.
TEST_F(ImageTabTest, CheckerboardShowsThroughTransparentPixels)
{
    auto clear = open("clear.png", png(QImage::Format_ARGB32, {64, 64}, QColor(0, 0, 0, 0)));
    auto solid = open("solid.png", png(QImage::Format_ARGB32, {64, 64}, QColor(200, 10, 10, 255)));
    QSet<QRgb> clear_colours, solid_colours;
    for (auto *tab : {clear.get(), solid.get()}) {
        tab->resize(400, 300);
        tab->show();
        QCoreApplication::processEvents();
        const QImage shot = tab->image_view->widget()->grab().toImage();
        // The grabbed widget is exactly 64x64, so the picture is shown at 100% and sampling every
        // fourth pixel covers it evenly.
        ASSERT_EQ(shot.size(), QSize(64, 64));
        auto &colours = tab == clear.get() ? clear_colours : solid_colours;
        for (int y = 0; y < 64; y += 4)
            for (int x = 0; x < 64; x += 4)
                colours.insert(shot.pixel(x, y));
    }
    EXPECT_EQ(clear_colours.size(), 2); // two alternating squares
    EXPECT_EQ(solid_colours, QSet<QRgb>{qRgb(200, 10, 10)});
}

} // namespace
