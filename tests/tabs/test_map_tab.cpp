// The map tab: the companion files, the preview's explanation, and editing
// that always goes to the default application and takes only the map back.

#include "tab_fixture.h"

#include "tabs/folder_watcher.h"
#include "tabs/map_tab.h"
#include "tabs/tab_types.h"
#include "tabs/url_opener.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>

#include <functional>

namespace {

const QString MAP = QStringLiteral("maps\\mymap\\mymap.map");

class MapTabTest : public TabTest {
protected:
    void SetUp() override
    {
        TabTest::SetUp();
        set_url_opener([this](const QUrl &url) { opened << url; });
        add(MAP, "map bytes");
        settle();
    }
    void TearDown() override { set_url_opener({}); }

    MapTab *make(const QString &name, bool preview)
    {
        auto *tab = dynamic_cast<MapTab *>(
            make_tab(get_tab_from_file_type(name), host.get(), &session, name, preview));
        EXPECT_NE(tab, nullptr) << name.toStdString();
        return tab;
    }
    QByteArray pending(const QString &name) const
    {
        return archive()->modified_entries().value(name).content;
    }

    QList<QUrl> opened;
};

} // namespace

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
    auto *box = tab->findChild<QTextEdit *>();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isReadOnly());
    EXPECT_EQ(box->toPlainText(),
              "Preview mode for .map not supported, double click to edit.\n\n"
              " This will use the worldbuilder from your current game installation.");
    QStringList labels;
    for (QLabel *label : tab->findChildren<QLabel *>())
        labels << label->text();
    EXPECT_EQ(labels, QStringList({"<b>Size:</b> 9.00 B", "<b>Type:</b> .map"}));
    EXPECT_TRUE(tab->findChildren<QPushButton *>().isEmpty());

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
    MapTab *tab = make(MAP, false);
    tab->generate_layout();
    ASSERT_TRUE(tab->path);
    EXPECT_TRUE(tab->external);
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(*tab->path)});
    const QDir dir = QFileInfo(*tab->path).dir();
    EXPECT_EQ(dir.entryList(QDir::Files, QDir::Name),
              QStringList({"map.str", "mymap.map", "mymap_art.tga"}));

    // The map editor changes a companion: the archive keeps its own.
    write_file(dir.filePath("map.str"), "edited strings");
    EXPECT_FALSE(wait_for([&] { return !archive()->modified_entries().isEmpty(); }, 300));

    // It saves the map: that becomes a pending edit.
    write_file(*tab->path, "new map");
    EXPECT_TRUE(wait_for([&] { return pending(MAP) == "new map"; }));
    EXPECT_EQ(archive()->read_file("maps\\mymap\\map.str"), "strings");
    EXPECT_EQ(archive()->modified_entries().size(), 1);
    delete tab;
}

TEST_F(MapTabTest, UnreadableCopyIsAnError)
{
    MapTab *tab = make(MAP, false);
    tab->generate_layout();
    tab->observer->stop();
    ASSERT_TRUE(QFile::remove(*tab->path));
    EXPECT_ANY_THROW(tab->save());
    EXPECT_TRUE(archive()->modified_entries().isEmpty());
    delete tab;
}
