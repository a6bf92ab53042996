// The game view window over a small generated game folder.

#include "support/game_fixtures.h"
#include "window_fixture.h"

#include "app/game_view_compare.h"
#include "app/game_view_model.h"
#include "app/game_view_window.h"
#include "gameview/game_view.h"
#include "model/view/asset_resolver.h"
#include "tabs/generic_tab.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QMenuBar>
#include <QTableView>
#include <QTableWidget>
#include <QThread>

namespace {

class GameViewTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        game.archive("base.big", {{"data\\ini\\weapon.ini", "Weapon\nDamage = 10\nEnd\n"},
                                  {"data\\ini\\armor.ini", "base armor"},
                                  {"art\\tex.tga", "base tex"}});
        game.archive("mod.big", {{"DATA\\INI\\WEAPON.INI", "Weapon\nDamage = 99\nEnd\n"},
                                 {"data\\ini\\armor.ini", "base armor"},
                                 {"data\\ini\\only_mod.ini", "only mod"}});
        game.archive("!patch.big", {{"art\\tex.tga", "patch tex"}});
        game.loose("broken.big", "BIG");
    }

    GameViewWindow &open_view()
    {
        make_window();
        dialogs.answer_file(game.path());
        view = open_game_view(*window);
        EXPECT_EQ(dialogs.take("existing_directory", "Open folder").kind, "existing_directory");
        EXPECT_NE(view, nullptr);
        return *view;
    }

    // The table's rows as "name|size|provider|others".
    QStringList rows() const
    {
        QStringList out;
        for (int row = 0; row < view->model->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < view->model->columnCount(); ++column)
                cells.append(view->model->index(row, column).data().toString());
            out.append(cells.join('|'));
        }
        return out;
    }
    void select(const QString &name)
    {
        const auto id = view->view().find(name);
        ASSERT_TRUE(id);
        const int row = view->model->row_of(*id);
        ASSERT_GE(row, 0);
        view->table->setCurrentIndex(view->model->index(row, 0));
    }
    QStringList holder_rows() const
    {
        QStringList out;
        for (int row = 0; row < view->holders_table->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < view->holders_table->columnCount(); ++column)
                cells.append(view->holders_table->item(row, column)->text());
            out.append(cells.join('|'));
        }
        return out;
    }

    fixtures::GameFolder game;
    GameViewWindow *view = nullptr;
};

TEST_F(GameViewTest, OpenFolderListsEachNameWithItsProvider)
{
    make_window();
    // Offered while no archive is open.
    QAction *action = nullptr;
    for (QAction *entry : window->menuBar()->actions().first()->menu()->actions()) {
        if (entry->text() == "Open &folder...")
            action = entry;
    }
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isEnabled());
    window.reset();

    open_view();
    EXPECT_EQ(rows(), QStringList({"art\\tex.tga|9.00 B|!patch.big|1",
                                   "data\\ini\\armor.ini|10.00 B|base.big|1",
                                   "data\\ini\\only_mod.ini|8.00 B|mod.big|0",
                                   "data\\ini\\weapon.ini|23.00 B|base.big|1"}));
    // The unreadable archive is listed with its error, last in byte order.
    QStringList archives;
    for (int row = 0; row < view->archive_list->count(); ++row)
        archives.append(view->archive_list->item(row)->text());
    EXPECT_EQ(archives, QStringList({"1. !patch.big (1 name)", "2. base.big (3 names)",
                                     "3. broken.big (cannot be read: Not a BIG archive: 3 bytes are too "
                                     "few for the 16-byte header.)",
                                     "4. mod.big (3 names)"}));
    EXPECT_TRUE(view->rule_label->text().contains("byte order of their file names"));

    view->model->sort(GameViewModel::PROVIDER, Qt::AscendingOrder);
    EXPECT_TRUE(rows().first().startsWith("art\\tex.tga|"));
    EXPECT_TRUE(rows().last().startsWith("data\\ini\\only_mod.ini|"));
}

TEST_F(GameViewTest, ConflictsSwitchFilterAndHolders)
{
    open_view();
    view->conflicts_box->setChecked(true);
    EXPECT_EQ(rows().size(), 3);
    view->search->setEditText("ini");
    view->filter_list();
    EXPECT_EQ(rows().size(), 2);
    view->invert_box->setChecked(true);
    view->filter_list();
    EXPECT_EQ(rows(), QStringList({"art\\tex.tga|9.00 B|!patch.big|1"}));
    view->conflicts_box->setChecked(false);
    view->invert_box->setChecked(false);
    view->regex_filter_box->setChecked(true);
    view->search->setEditText("ONLY_.*\\.ini$");
    view->filter_list();
    EXPECT_EQ(rows(), QStringList({"data\\ini\\only_mod.ini|8.00 B|mod.big|0"}));
    view->search->setEditText("");
    view->filter_list();
    EXPECT_EQ(rows().size(), 4);

    select("data/ini/weapon.ini");
    EXPECT_EQ(holder_rows(), QStringList({"base.big|data\\ini\\weapon.ini|23.00 B|(provides it)",
                                          "mod.big|DATA\\INI\\WEAPON.INI|23.00 B|no"}));
    select("data\\ini\\armor.ini");
    EXPECT_EQ(holder_rows().last(), "mod.big|data\\ini\\armor.ini|10.00 B|yes");
}

TEST_F(GameViewTest, ReorderedArchivesAreRememberedPerFolder)
{
    open_view();
    view->archive_list->setCurrentRow(3); // mod.big
    view->move_archive(-1);
    view->move_archive(-1);
    view->move_archive(-1);
    EXPECT_EQ(view->view().archive_order(), QStringList({"mod.big", "!patch.big", "base.big", "broken.big"}));
    EXPECT_EQ(rows().last(), "DATA\\INI\\WEAPON.INI|23.00 B|mod.big|1");
    EXPECT_TRUE(view->rule_label->text().contains("in your order"));
    view->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    dialogs.answer_file(game.path());
    view = open_game_view(*window);
    dialogs.take("existing_directory", "Open folder");
    EXPECT_EQ(view->view().archive_order().first(), "mod.big");
    view->default_order();
    EXPECT_EQ(view->view().archive_order().first(), "!patch.big");
}

TEST_F(GameViewTest, OverriddenByMe)
{
    open_view();
    view->archive_list->setCurrentRow(1); // base.big
    view->overridden_by_me();
    EXPECT_EQ(rows(), QStringList({"art\\tex.tga|9.00 B|!patch.big|1|Overridden by !patch.big",
                                   "data\\ini\\armor.ini|10.00 B|base.big|1|Wins over 1",
                                   "data\\ini\\weapon.ini|23.00 B|base.big|1|Wins over 1"}));
    view->overridden_by_me();
    EXPECT_EQ(rows().size(), 4);
}

TEST_F(GameViewTest, PreviewAndCompareHolders)
{
    open_view();
    select("data\\ini\\weapon.ini");
    view->open_file();
    ASSERT_EQ(view->tabs->count(), 1);
    EXPECT_EQ(view->tabs->tabText(0), "PREVIEW - data\\ini\\weapon.ini [base.big]");
    auto *tab = qobject_cast<GenericTab *>(view->tabs->widget(0));
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->data, "Weapon\nDamage = 10\nEnd\n");

    dialogs.answer_item(QString("mod.big"));
    view->compare_with();
    EXPECT_EQ(dialogs.take("get_item", "Compare with").items, QStringList({"mod.big"}));
    ASSERT_EQ(view->tabs->count(), 2);
    auto *compare = qobject_cast<CompareView *>(view->tabs->widget(1));
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(compare->changed_rows(), 1);
    EXPECT_EQ(compare->right->toPlainText(), "Weapon\nDamage = 99\nEnd\n");

    select("data\\ini\\only_mod.ini");
    view->compare_with();
    EXPECT_EQ(dialogs.take("information", "Compare with").text, "No other archive holds 'data\\ini\\only_mod.ini'.");
}

TEST_F(GameViewTest, BigHoldersAreComparedOnAWorker)
{
    // Files past one comparison chunk: selecting the row must not wait for
    // their bytes; the answers come when the worker is done.
    QByteArray big(int(gameview::COMPARE_CHUNK) * 2 + 5, 'x');
    QByteArray last_differs = big;
    last_differs[last_differs.size() - 1] = 'y';
    game.archive("!big1.big", {{"art\\big.dds", big}});
    game.archive("!big2.big", {{"art\\big.dds", big}});
    game.archive("!big3.big", {{"art\\big.dds", last_differs}});
    open_view();
    select("art\\big.dds");
    const QStringList pending = holder_rows();
    ASSERT_EQ(pending.size(), 3);
    EXPECT_EQ(pending[0], "!big1.big|art\\big.dds|2.00 MB|(provides it)");
    EXPECT_EQ(pending[1], "!big2.big|art\\big.dds|2.00 MB|comparing...");
    EXPECT_EQ(pending[2], "!big3.big|art\\big.dds|2.00 MB|comparing...");
    for (int wait = 0; wait < 1000 && view->comparing(); ++wait) {
        QThread::msleep(10);
        QCoreApplication::processEvents();
    }
    ASSERT_FALSE(view->comparing());
    EXPECT_TRUE(holder_rows()[1].endsWith("|yes"));
    EXPECT_TRUE(holder_rows()[2].endsWith("|no"));

    // Another row selected while a comparison runs: the old answers never
    // land in the new rows.
    select("art\\big.dds");
    select("data\\ini\\weapon.ini");
    for (int wait = 0; wait < 50; ++wait) {
        QThread::msleep(10);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(holder_rows(), QStringList({"base.big|data\\ini\\weapon.ini|23.00 B|(provides it)",
                                          "mod.big|DATA\\INI\\WEAPON.INI|23.00 B|no"}));
}

TEST_F(GameViewTest, ExtractTheGameFiles)
{
    open_view();
    QTemporaryDir out;
    dialogs.answer_file(out.path());
    view->extract(true);
    dialogs.take("existing_directory", "Extract to");
    EXPECT_TRUE(dialogs.take("information", "Done").text.startsWith("4 files extracted"));
    EXPECT_EQ(fixtures::read_all(out.filePath("art/tex.tga")), "patch tex");
    EXPECT_EQ(fixtures::read_all(out.filePath("data/ini/weapon.ini")), "Weapon\nDamage = 10\nEnd\n");
}

TEST_F(GameViewTest, SearchTheProvidingVersions)
{
    open_view();
    dialogs.answer_text(QString("tex"));
    view->search_contents(false);
    dialogs.take("get_text", "Search archive");
    EXPECT_EQ(dialogs.take("information", "Search finished").text,
              "Found <b>1</b> instance over <b>1</b> file. Filtering list.");
    // "base tex" loses to "patch tex": only the providing version counts.
    EXPECT_EQ(rows(), QStringList({"art\\tex.tga|9.00 B|!patch.big|1"}));
}

TEST_F(GameViewTest, ModelsLookNamesUpThroughTheView)
{
    open_view();
    const std::shared_ptr<const model::AssetResolver> resolver = view->model_resolver();
    ASSERT_TRUE(resolver);
    // Each name from its provider, whatever archive the model came from.
    EXPECT_EQ(model::find_texture(*resolver, "art/TEX.tga"), QByteArray("patch tex"));
    EXPECT_EQ(resolver->find_base_name("TEX.TGA"), QByteArray("patch tex"));
    EXPECT_EQ(resolver->find("data\\ini\\only_mod.ini"), QByteArray("only mod"));
    EXPECT_FALSE(resolver->find("data\\ini\\missing.ini"));
    EXPECT_EQ(resolver->names().size(), 4);
    // The order the user sets is the order models follow.
    view->view().set_order({"base.big"});
    EXPECT_EQ(resolver->find("art\\tex.tga"), QByteArray("base tex"));
}

} // namespace
