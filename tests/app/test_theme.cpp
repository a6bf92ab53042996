// Where the program finds its icons, and how the themes draw what modders read.

#include "app/theme.h"
#include "tabs/string_table_view.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

TEST(Icons, FoundInTheFolderPointedAt)
{
    set_resource_dir("/opt/assets");
    EXPECT_EQ(resource_path("icon.ico"), "/opt/assets/icon.ico");
    set_resource_dir(QString());
}

// The string-table tab's row numbers in either theme: each drawn whole inside
// its row and in its middle, not at the top cut by the row above.
TEST(Theme, RowNumbersSitInTheMiddleOfTheirRows)
{
    for (const Theme theme : {Theme::Light, Theme::Dark}) {
        apply_theme(theme);
        QStandardItemModel model(30, 2);
        QTableView *view = make_string_table_view(nullptr, &model, false);
        view->resize(300, 400);
        view->show();
        QHeaderView *rows = view->verticalHeader();
        const QImage image = rows->grab().toImage();
        const int top = rows->sectionViewportPosition(0);
        const int height = rows->sectionSize(0);
        // The ink of the "1": rows of pixels far from the section's background.
        const QColor background = image.pixelColor(1, top + height / 2);
        int first = -1;
        int last = -1;
        for (int y = top; y < top + height; ++y) {
            for (int x = 0; x < image.width() - 1; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.lightness() - background.lightness()) > 80) {
                    first = first < 0 ? y : first;
                    last = y;
                    break;
                }
            }
        }
        ASSERT_GE(first, 0) << "no digit drawn";
        EXPECT_GT(first, top) << "the digit touches the row's top";
        EXPECT_LE(std::abs((first + last) - (2 * top + height - 1)), 3)
            << "digit rows " << first << ".." << last << " in a row of " << top << ".." << top + height - 1;
        delete view;
    }
}

// The list of a box one chooses from (a model's animations): the current
// entry stands out and its words can be read, in either theme.
TEST(Theme, TheCurrentEntryOfAChoiceIsReadable)
{
    for (const Theme theme : {Theme::Light, Theme::Dark}) {
        apply_theme(theme);
        QComboBox box;
        box.addItems({QStringLiteral("No animation"), QStringLiteral("CISPINF_ATA"), QStringLiteral("CISPINF_FTA")});
        box.show();
        box.showPopup();
        QAbstractItemView *list = box.view();
        const QImage image = list->viewport()->grab().toImage();
        const QRect current = list->visualRect(box.model()->index(0, 0));
        const QRect other = list->visualRect(box.model()->index(1, 0));
        ASSERT_FALSE(current.isEmpty());
        const char *name = theme == Theme::Light ? "light" : "dark";
        // Its own colour, not the others' ...
        const int edge = std::min(current.right(), image.width() - 1) - 4;
        const QColor background = image.pixelColor(edge, current.center().y());
        EXPECT_NE(background, image.pixelColor(edge, other.center().y())) << name;
        // ... and its words, pixels far from that colour inside the row.
        int ink = 0;
        for (int y = current.top() + 3; y < current.bottom() - 2; ++y)
            for (int x = current.left() + 4; x < edge; ++x)
                ink += std::abs(image.pixelColor(x, y).lightness() - background.lightness()) > 100;
        EXPECT_GT(ink, 20) << name;
        box.hidePopup();
    }
}
