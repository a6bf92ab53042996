// The map tab: the companion files, the preview's explanation, and editing
// that always goes to the default application and takes only the map back.

#include "tab_fixture.h"
#include "support/image_fixtures.h"
#include "support/map_builder.h"

#include "tabs/folder_watcher.h"
#include "tabs/image_view.h"
#include "tabs/map_tab.h"
#include "maps/map_picture.h"
#include "tabs/tab_types.h"
#include "tabs/url_opener.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>
#include <QTreeWidget>

#include <functional>

namespace {

// Archive names use backslashes, and the companion names below keep the same separator.
const QString MAP = QStringLiteral("maps\\mymap\\mymap.map");

class MapTabTest : public TabTest {
protected:
    void SetUp() override
    {
        TabTest::SetUp();
        // Records each URL instead of opening it, so tests can check what would have gone to the
        // default application.
        set_url_opener([this](const QUrl &url) { opened << url; });
        add(MAP, "map bytes");
        // Stores the added entry, so modified_entries starts empty and any pending edit later on
        // comes from the tab.
        settle();
    }
    // Clears the opener, whose lambda captures this fixture, so nothing calls into it after the
    // test ends.
    void TearDown() override { set_url_opener({}); }

    MapTab *make(const QString &name, bool preview)
    {
        // dynamic_cast yields null when the file type maps to another tab class. The check names
        // the file, but the null still reaches the caller.
        auto *tab = dynamic_cast<MapTab *>(
            make_tab(get_tab_from_file_type(name), host.get(), &session, name, preview));
        EXPECT_NE(tab, nullptr) << name.toStdString();
        return tab;
    }
    QByteArray pending(const QString &name) const
    {
        // value() gives a default entry for a name with no pending edit, so the result is then
        // empty.
        return archive()->modified_entries().value(name).content;
    }

    QList<QUrl> opened;
};

} // namespace

// gather_files lists names derived from the map's folder and stem, whether or not they exist:
// mymap.tga is never added yet is listed. For Top.BSE at the top level the folder is empty, so
// map.ini comes out as \map.ini.
TEST_F(MapTabTest, CompanionNames)
{
    add("Top.BSE", "x");
    const struct {
        QString name;
        QStringList files;
    } cases[] = {
        {MAP,
         {MAP, "maps\\mymap\\mymap.tga", "maps\\mymap\\mymap_art.tga", "maps\\mymap\\mymap_pic.tga",
          "maps\\mymap\\map.ini", "maps\\mymap\\map.str"}},
        {"Top.BSE", {"Top.BSE", "Top.tga", "Top_art.tga", "Top_pic.tga", "\\map.ini", "\\map.str"}},
    };
    for (const auto &c : cases) {
        MapTab *tab = make(c.name, true);
        EXPECT_EQ(tab->gather_files(), c.files) << c.name.toStdString();
        delete tab;
    }
}

TEST_F(MapTabTest, PreviewExplainsAndShowsSizeAndType)
{
    MapTab *tab = make(MAP, true);
    tab->generate_preview();
    auto *box = tab->findChild<QTextEdit *>("explanation");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->toPlainText(),
              "Preview mode for .map not supported, double click to edit.\n\n"
              " This will use the worldbuilder from your current game installation.");
    auto *bar = tab->findChild<QWidget *>("controller");
    ASSERT_TRUE(bar);
    QStringList labels;
    for (QLabel *label : bar->findChildren<QLabel *>())
        labels << label->text();
    // The nine bytes of "map bytes" read as 9.00 B. A preview offers no buttons.
    EXPECT_EQ(labels, QStringList({"<b>Size:</b> 9.00 B", "<b>Type:</b> .map"}));
    EXPECT_TRUE(tab->findChildren<QPushButton *>().isEmpty());
    // "map bytes" is no map: the tab says why above the explanation.
    auto *error = tab->findChild<QTextEdit *>("map_error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->toPlainText(),
              "Couldn't read the map:\nNot a map file: it begins with neither CkMp, EAR nor ZL5");

    // Saving every tab stores nothing for a preview.
    tab->save();
    EXPECT_TRUE(archive()->modified_entries().isEmpty());
    EXPECT_TRUE(opened.isEmpty());
    delete tab;
}

TEST_F(MapTabTest, EditingHandsOutTheMapAndTakesOnlyItBack)
{
    add("maps\\mymap\\mymap_art.tga", "art");
    add("maps\\mymap\\map.str", "strings");
    add("maps\\other\\map.ini", "not this folder's");
    settle();
    // Only the map's own folder is copied out. map.ini of maps\other and the absent mymap.tga are
    // not in the copy, which entryList sorts by name.
    MapTab *tab = make(MAP, false);
    tab->generate_layout();
    ASSERT_TRUE(tab->path);
    EXPECT_TRUE(tab->external);
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(*tab->path)});
    const QDir dir = QFileInfo(*tab->path).dir();
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name),
              QStringList({"map.str", "mymap.map", "mymap_art.tga"}));
    // An unreadable map still goes to the map editor, and says why it is not drawn.
    EXPECT_TRUE(tab->findChild<QTextEdit *>("map_error"));

    // The map editor changes a companion: the archive keeps its own.
    write_file(dir.filePath("map.str"), "edited strings");
    // Waits 300 ms and expects the condition never to hold: the companion change stays outside the
    // archive.
    EXPECT_FALSE(wait_for([&] { return !archive()->modified_entries().isEmpty(); }, 300));

    // It saves the map: that becomes a pending edit.
    write_file(*tab->path, "new map");
    EXPECT_TRUE(wait_for([&] { return pending(MAP) == "new map"; }));
    EXPECT_EQ(archive()->read_file("maps\\mymap\\map.str"), "strings");
    // Only the map is pending; the edited map.str was not taken back.
    EXPECT_EQ(archive()->modified_entries().size(), 1);
    delete tab;
}

TEST_F(MapTabTest, UnreadableCopyIsAnError)
{
    MapTab *tab = make(MAP, false);
    tab->generate_layout();
    // Stops the watcher before deleting the copy so the deletion itself is not acted on. save
    // alone then has to read the missing file, throw, and leave nothing pending.
    tab->observer->stop();
    ASSERT_TRUE(QFile::remove(*tab->path));
    EXPECT_ANY_THROW(tab->save());
    EXPECT_TRUE(archive()->modified_entries().isEmpty());
    delete tab;
}

TEST_F(MapTabTest, DrawsTheMapAboveTheHandOff)
{
    const QString name = QStringLiteral("maps\\north\\north.map");
    add(name, test_maps::ear(test_maps::sample_map()));
    add("maps\\north\\north.tga", image_fixtures::tga(false));
    settle();
    // Preview and full layout must draw the same map and list the same facts and chunks.
    for (bool preview : {true, false}) {
        MapTab *tab = make(name, preview);
        if (preview)
            tab->generate_preview();
        else
            tab->generate_layout();
        ASSERT_TRUE(tab->map) << tab->map_error.toStdString();
        EXPECT_TRUE(tab->map_error.isEmpty());
        // The hand-off stays below the map.
        EXPECT_TRUE(tab->findChild<QTextEdit *>(preview ? "explanation" : QString()));
        EXPECT_TRUE(tab->preview_picture);
        const QString facts = tab->facts->text();
        for (const char *fact : {"<b>Name:</b> Nor", "<b>Size:</b> 4 × 3 cells, border 1", "<b>Playable area:</b> 2 × 1",
                                 "<b>Start positions:</b> 2", "<b>Compression:</b> refpack"})
            EXPECT_TRUE(facts.contains(QString::fromUtf8(fact))) << fact << " in " << facts.toStdString();
        ASSERT_EQ(tab->chunk_list->topLevelItemCount(), 4);
        const QTreeWidgetItem *last = tab->chunk_list->topLevelItem(3);
        EXPECT_EQ(QStringList({last->text(0), last->text(1), last->text(2)}), QStringList({"Mystery", "7", "3 B"}));

        // North up, brighter where higher: the high north-east cell is the top right.
        const QImage plain = tab->picture;
        ASSERT_FALSE(plain.isNull());
        // Four cells wide by three high keeps the picture at 4:3.
        EXPECT_EQ(plain.width() * 3, plain.height() * 4);
        EXPECT_EQ(tab->map_view->image(), plain);
        const QPoint north_east(plain.width() * 7 / 8, plain.height() / 6);
        const QPoint south_west(plain.width() / 8, plain.height() * 5 / 6);
        EXPECT_GT(qGray(plain.pixel(north_east)), 200);
        EXPECT_LT(qGray(plain.pixel(south_west)), 50);
        // Player 1 stands at world (5, 5): half a cell into the playable area;
        // beside the number on its disc is the player's colour.
        const QPoint start(plain.width() * 3 / 8 - 13, plain.height() / 2);
        EXPECT_EQ(plain.pixel(start), QColor(QRgb(maps::player_color(1))).rgb());

        // Ticking the shade box redraws the picture, and the view is handed the new image.
        tab->shade_box->setChecked(true);
        EXPECT_NE(tab->picture, plain);
        EXPECT_EQ(tab->map_view->image(), tab->picture);
        delete tab;
    }
}
