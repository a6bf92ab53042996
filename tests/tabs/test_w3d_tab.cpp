// The W3D tab: dispatch, its controls over the view, and files the reader refuses.

#include "kistlib/memory_archive.h"
#include "tabs/gl_widget.h"
#include "tabs/tab_types.h"
#include "tabs/w3d_tab.h"
#include "utils/errors.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QtEndian>

#include <gtest/gtest.h>

#include <memory>

namespace {

class W3DTabTest : public ::testing::Test {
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

    std::unique_ptr<W3DTab> open(const QByteArray &bytes)
    {
        archive->add_file("art\\w3d\\unit.w3d", bytes);
        std::unique_ptr<GenericTab> tab(make_tab(get_tab_from_file_type("art\\w3d\\unit.w3d"), nullptr,
                                                 archive.get(), "art\\w3d\\unit.w3d", false));
        auto *w3d = dynamic_cast<W3DTab *>(tab.get());
        EXPECT_NE(w3d, nullptr);
        tab.release();
        return std::unique_ptr<W3DTab>(w3d);
    }

    QPushButton *button(QWidget *tab, const QString &text)
    {
        for (QPushButton *b : tab->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    std::unique_ptr<kistlib::InMemoryArchive> archive = kistlib::InMemoryArchive::empty();
};

TEST_F(W3DTabTest, EmptyModelGivesAViewWhoseControlsWork)
{
    auto tab = open(QByteArray());
    tab->generate_layout();
    ASSERT_NE(tab->gl_widget, nullptr);
    EXPECT_TRUE(tab->gl_widget->data_context().meshes.empty());

    const float start = tab->gl_widget->state().zoom;
    button(tab.get(), "Zoom Out")->click();
    EXPECT_FLOAT_EQ(tab->gl_widget->state().zoom, start - 5.0f);
    button(tab.get(), "Zoom In")->click();
    EXPECT_FLOAT_EQ(tab->gl_widget->state().zoom, start);

    tab->light_combo->setCurrentIndex(2);
    EXPECT_EQ(tab->gl_widget->state().lighting_preset, "Moody");
    button(tab.get(), "Reset Light")->click();
    EXPECT_EQ(tab->light_combo->currentIndex(), 0);
    EXPECT_EQ(tab->gl_widget->state().lighting_preset, "Default");

    auto *direction = tab->findChildren<QComboBox *>().first();
    direction->setCurrentText("Top");
    EXPECT_EQ(tab->gl_widget->state().rot_x, 90);
    EXPECT_NE(button(tab.get(), "Reset Camera"), nullptr);
    EXPECT_FALSE(tab->unsaved);
}

TEST_F(W3DTabTest, RefusedFileBuildsNoView)
{
    // A chunk that claims far more bytes than the file holds.
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint32>(0x0000, bytes.data());
    qToLittleEndian<quint32>(0x7fffffff, bytes.data() + 4);
    auto tab = open(bytes);
    EXPECT_THROW(tab->generate_layout(), QuenbarError);
    EXPECT_EQ(tab->gl_widget, nullptr);
}

} // namespace
