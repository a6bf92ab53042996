// The game view window over a small generated game folder.

#include "support/game_fixtures.h"
#include "window_fixture.h"

#include "app/game_view_compare.h"
#include "app/game_view_model.h"
#include "app/game_view_window.h"
#include "app/job_progress_view.h"
#include "session/archive_session.h"
#include "app/program_windows.h"
#include "gameview/game_view.h"
#include "model/view/asset_resolver.h"
#include "tabs/generic_tab.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QMenuBar>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

namespace {

// The titles of the job progress boxes shown while it lives.
class ProgressShown : public QObject {
public:
    // Installing the filter on the application routes every object's events through eventFilter,
    // so a progress box is seen wherever it is created; the destructor removes it so the filter
    // never outlives its scope.
    ProgressShown() { qApp->installEventFilter(this); }
    ~ProgressShown() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<JobProgressView *>(watched))
                titles.append(box->windowTitle());
        }
        // Returning false lets each event go on to its object: the filter only records titles and
        // never swallows a Show.
        return false;
    }
    QStringList titles;
};

// Each test gets a fresh game folder and a main window from WindowTest; `view` stays null until a
// folder is opened.
class GameViewTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // base.big and mod.big both hold weapon.ini and armor.ini, so those names have two
        // holders; armor.ini has the same bytes in both, weapon.ini differs only in the damage
        // digits.
        game.archive("base.big", {{"data\\ini\\weapon.ini", "Weapon\nDamage = 10\nEnd\n"},
                                  {"data\\ini\\armor.ini", "base armor"},
                                  {"art\\tex.tga", "base tex"}});
        // The upper-case spelling still lists as one name with base.big's weapon.ini, which shows
        // the view matches names without regard to case.
        game.archive("mod.big", {{"DATA\\INI\\WEAPON.INI", "Weapon\nDamage = 99\nEnd\n"},
                                 {"data\\ini\\armor.ini", "base armor"},
                                 {"data\\ini\\only_mod.ini", "only mod"}});
        // A leading '!' sorts before letters in byte order, so !patch.big comes first and provides
        // art\tex.tga over base.big's copy.
        game.archive("!patch.big", {{"art\\tex.tga", "patch tex"}});
        // Three bytes is too short for the 16-byte header, so this archive is listed with a read
        // error and holds no names.
        game.loose("broken.big", "BIG");
    }

    // The folder dialog is scripted to answer with the game path before open_folder asks, and the
    // check afterwards proves exactly that dialog was shown.
    GameViewWindow &open_view()
    {
        make_window();
        dialogs.answer_file(game.path());
        view = window->open_folder();
        EXPECT_EQ(dialogs.take("existing_directory", "Open folder").kind, "existing_directory");
        EXPECT_NE(view, nullptr);
        return *view;
    }

    // The table's rows as "name|size|provider|others".
    QStringList rows() const
    {
        QStringList out;
        // The column count is read from the model rather than fixed, so the extra column added by
        // overridden_by_me shows up as a fifth cell.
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
        // find accepts either slash direction, as the select of "data/ini/weapon.ini" below relies
        // on. An ASSERT failing here returns from this helper only, not from the calling test.
        const auto id = view->view().find(name);
        ASSERT_TRUE(id);
        const int row = view->model->row_of(*id);
        ASSERT_GE(row, 0);
        // Making the row current is what fills the holders table, so holder_rows reads the holders
        // of this name right after.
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

    // Keeps only the first cell of each holder row, the archive name, in the table's order.
    QStringList holder_rows_of(const QString &name)
    {
        select(name);
        QStringList archives;
        for (const QString &row : holder_rows())
            archives.append(row.section('|', 0, 0));
        return archives;
    }

    fixtures::GameFolder game;
    GameViewWindow *view = nullptr;
};

TEST_F(GameViewTest, OpenFolderListsEachNameWithItsProvider)
{
    make_window();
    // Offered while no archive is open.
    QAction *action = nullptr;
    // The action is looked up by its text in the first menu of the menu bar; the window is then
    // reset so open_view builds a fresh one.
    for (QAction *entry : window->menuBar()->actions().first()->menu()->actions()) {
        if (entry->text() == "Open &folder...")
            action = entry;
    }
    ASSERT_NE(action, nullptr);
    EXPECT_TRUE(action->isEnabled());
    window.reset();

    open_view();
    // Sizes come from the providing copy: "Weapon\nDamage = 10\nEnd\n" is 6+1+11+1+3+1 = 23 bytes.
    // The last cell counts the other archives holding the name, so only_mod.ini, held by mod.big
    // alone, shows 0.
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

    // Sorting by provider puts "!patch.big" first and "mod.big" last, so tex.tga leads and
    // only_mod.ini ends the list.
    view->model->sort(GameViewModel::PROVIDER, Qt::AscendingOrder);
    EXPECT_TRUE(rows().first().startsWith("art\\tex.tga|"));
    EXPECT_TRUE(rows().last().startsWith("data\\ini\\only_mod.ini|"));
}

TEST_F(GameViewTest, ConflictsSwitchFilterAndHolders)
{
    open_view();
    // Conflicts keep only names with at least one other holder: tex, armor and weapon, three rows.
    // "ini" then leaves armor and weapon, and inverting leaves tex.
    view->conflicts_box->setChecked(true);
    EXPECT_EQ(rows().size(), 3);
    view->filter_row->box()->setEditText("ini");
    view->filter_list();
    EXPECT_EQ(rows().size(), 2);
    view->filter_row->invert_box()->setChecked(true);
    view->filter_list();
    EXPECT_EQ(rows(), QStringList({"art\\tex.tga|9.00 B|!patch.big|1"}));
    view->conflicts_box->setChecked(false);
    view->filter_row->invert_box()->setChecked(false);
    // The pattern in capitals still matches "only_mod.ini", so the expression is matched without
    // regard to case.
    view->filter_row->regex_box()->setChecked(true);
    view->filter_row->box()->setEditText("ONLY_.*\\.ini$");
    view->filter_list();
    EXPECT_EQ(rows(), QStringList({"data\\ini\\only_mod.ini|8.00 B|mod.big|0"}));
    view->filter_row->box()->setEditText("");
    view->filter_list();
    EXPECT_EQ(rows().size(), 4);
    // An expression that does not compile leaves the table as it was, and
    // the box says why.
    view->filter_row->box()->setEditText("ONLY_(");
    view->filter_list();
    EXPECT_EQ(rows().size(), 4);
    // The box marks itself through its "invalid" property and a tooltip; switching regex off
    // clears that mark on the next filter.
    EXPECT_TRUE(view->filter_row->box()->property("invalid").toBool());
    EXPECT_TRUE(view->filter_row->box()->toolTip().startsWith("Invalid regular expression: "));
    view->filter_row->regex_box()->setChecked(false);
    view->filter_list();
    EXPECT_FALSE(view->filter_row->box()->property("invalid").toBool());
    view->filter_row->box()->setEditText("");
    view->filter_list();

    select("data/ini/weapon.ini");
    // The last cell compares each holder with the provider: mod.big's weapon.ini has the same 23
    // bytes in length but "99" against "10", so "no"; its armor.ini is identical, so "yes".
    EXPECT_EQ(holder_rows(), QStringList({"base.big|data\\ini\\weapon.ini|23.00 B|(provides it)",
                                          "mod.big|DATA\\INI\\WEAPON.INI|23.00 B|no"}));
    select("data\\ini\\armor.ini");
    EXPECT_EQ(holder_rows().last(), "mod.big|data\\ini\\armor.ini|10.00 B|yes");
}

TEST_F(GameViewTest, ReorderedArchivesAreRememberedPerFolder)
{
    open_view();
    // Row 3 is mod.big in byte order; three single steps up bring it to the top, so it now
    // provides weapon.ini, listed in its upper-case spelling.
    view->archive_list->setCurrentRow(3); // mod.big
    view->move_archive(-1);
    view->move_archive(-1);
    view->move_archive(-1);
    EXPECT_EQ(view->view().archive_order(), QStringList({"mod.big", "!patch.big", "base.big", "broken.big"}));
    EXPECT_EQ(rows().last(), "DATA\\INI\\WEAPON.INI|23.00 B|mod.big|1");
    EXPECT_TRUE(view->rule_label->text().contains("in your order"));
    view->close();
    // Flushing deferred deletions finishes off anything the close scheduled for deletion before
    // the folder is opened again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    dialogs.answer_file(game.path());
    view = window->open_folder();
    dialogs.take("existing_directory", "Open folder");
    // The new window starts from the order saved for this folder; default_order returns it to byte
    // order with !patch.big first.
    EXPECT_EQ(view->view().archive_order().first(), "mod.big");
    view->default_order();
    EXPECT_EQ(view->view().archive_order().first(), "!patch.big");
}

TEST_F(GameViewTest, NewArchivesTakeTheirPlaceByNameInAHandOrder)
{
    open_view();
    view->archive_list->setCurrentRow(3); // mod.big
    // One move of -3 takes mod.big from row 3 straight to row 0; an unchanged set of archives
    // leaves the status bar empty.
    view->move_archive(-3);
    EXPECT_TRUE(view->statusBar()->currentMessage().isEmpty());
    view->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    game.archive("aa.big", {{"data\\ini\\armor.ini", "aa armor"}});
    dialogs.answer_file(game.path());
    view = window->open_folder();
    dialogs.take("existing_directory", "Open folder");
    // aa.big lands by name among the hand order mod, !patch, base, broken: "aa.big" sorts after
    // "!patch.big" and before "base.big", so it goes between them.
    EXPECT_EQ(view->view().archive_order(),
              QStringList({"mod.big", "!patch.big", "aa.big", "base.big", "broken.big"}));
    EXPECT_EQ(view->statusBar()->currentMessage(),
              "1 new archive: aa.big, placed by name among the archives in your order.");
    EXPECT_EQ(view->archive_list->item(2)->text(), "3. aa.big (1 name)");
    // armor.ini's holders follow the order, so mod.big's copy wins and aa.big's comes before
    // base.big's.
    EXPECT_EQ(holder_rows_of("data\\ini\\armor.ini"),
              QStringList({"mod.big", "aa.big", "base.big"}));

    // Remembered in its place; more come while the view is open.
    game.archive("zz.big", {{"z.ini", "z"}});
    game.archive("ab.big", {{"a.ini", "a"}});
    // reload rereads the folder while open: "ab.big" slots in after "aa.big", and "zz.big" sorts
    // past "broken.big" to the end.
    view->reload();
    EXPECT_EQ(view->view().archive_order(),
              QStringList({"mod.big", "!patch.big", "aa.big", "ab.big", "base.big", "broken.big", "zz.big"}));
    EXPECT_EQ(view->statusBar()->currentMessage(),
              "2 new archives: ab.big, zz.big, placed by name among the archives in your order.");
    // The saved order is the archive names joined by newlines under a key made from the folder
    // path, which is how a later open finds it.
    EXPECT_EQ(window->settings()->get_str(GameViewWindow::order_key(game.path())).split('\n'),
              view->view().archive_order());
}

// Runs the program's event loop as main does; a guard ends it with 7 after
// `guard_ms`. The guard goes with the call, so it never ends a later test's
// event loop.
int run_program(int guard_ms)
{
    // The timer lives on this function's stack, so it is destroyed on return and cannot fire into
    // a later event loop.
    QTimer guard;
    guard.setSingleShot(true);
    // The exit code 7 tells the guard apart from a normal quit, which returns 0.
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(7); });
    guard.start(guard_ms);
    return QCoreApplication::exec();
}

TEST_F(GameViewTest, AFolderGivenAtStartIsTheWindow)
{
    ProgramWindows windows(dialogs);
    view = windows.open_folder(game.path());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->parentWidget(), nullptr);
    EXPECT_EQ(windows.main_window(), nullptr);
    // Nothing else is open: closing the view ends the program.
    QTimer::singleShot(0, view, &QWidget::close);
    // 0 means the loop ended because the last window closed, before the guard's 5 seconds ran out.
    EXPECT_EQ(run_program(5000), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(GameViewTest, AnArchiveOpenedFromTheStartFolderOpensTheEditor)
{
    ProgramWindows windows(dialogs);
    view = windows.open_folder(game.path());
    ASSERT_NE(view, nullptr);
    select("data\\ini\\only_mod.ini");
    view->open_providing_archive();
    MainWindow *editor = windows.main_window();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    // The editor opens on the archive that provides the selected name, here mod.big for
    // only_mod.ini.
    EXPECT_EQ(editor->session()->path(), game.path("mod.big"));
    // The editor stays when the view closes, and the program with it.
    QTimer::singleShot(0, view, &QWidget::close);
    // 7 means the guard ended the loop: the editor kept the program running after the view closed.
    EXPECT_EQ(run_program(300), 7);
    EXPECT_TRUE(editor->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(GameViewTest, OverriddenByMe)
{
    open_view();
    view->archive_list->setCurrentRow(1); // base.big
    // With base.big current, only names it holds are listed, with a fifth column telling whether
    // it wins or who overrides it; a second call shows all four names again.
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
    // The preview shows base.big's bytes, since base.big provides weapon.ini in byte order.
    EXPECT_EQ(tab->data, "Weapon\nDamage = 10\nEnd\n");
    // Read from the game, not from an archive session of its own.
    EXPECT_EQ(tab->session, nullptr);
    EXPECT_EQ(view->findChildren<ArchiveSession *>().size(), 0);

    view->resize(1400, 850);
    view->show();
    // The watcher is created just before compare_with, so it records only the boxes that
    // comparison shows.
    ProgressShown progress;
    dialogs.answer_item(QString("mod.big"));
    view->compare_with();
    // mod.big is the only other holder of weapon.ini, so it is the only choice offered.
    EXPECT_EQ(dialogs.take("get_item", "Compare with").items, QStringList({"mod.big"}));
    // Read and lined up as a job, in the progress box.
    EXPECT_EQ(progress.titles, QStringList({"Comparing"}));
    auto *compare = view->findChild<CompareView *>();
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(compare->changed_rows(), 1);
    EXPECT_EQ(compare->right->toPlainText(), "Weapon\nDamage = 99\nEnd\n");
    // A window as wide as the view, half of it for each side.
    EXPECT_TRUE(compare->isWindow());
    EXPECT_TRUE(compare->isVisible());
    EXPECT_EQ(compare->windowTitle(), "COMPARE - data\\ini\\weapon.ini [base.big | mod.big]");
    // 40 pixels of slack allow for the splitter handle, frames and scroll bars between the two
    // halves.
    EXPECT_GE(compare->left->width(), view->width() / 2 - 40);
    EXPECT_GE(compare->right->width(), view->width() / 2 - 40);

    select("data\\ini\\only_mod.ini");
    view->compare_with();
    // only_mod.ini has no second holder, so there is nothing to compare with and an information
    // box says so.
    EXPECT_EQ(dialogs.take("information", "Compare with").text, "No other archive holds 'data\\ini\\only_mod.ini'.");
}

TEST(CompareView, SidesScrollTogether)
{
    // Long lines on one side only: both sides still show the same rows at
    // every scroll position, the ends included.
    QStringList long_lines;
    QStringList short_lines;
    for (int i = 0; i < 200; ++i) {
        // Each left line is 300 copies of one letter, cycling a to z, against short numbers on the
        // right, so the sides differ greatly in width.
        long_lines.append(QString(300, QChar('a' + i % 26)));
        short_lines.append(QString::number(i));
    }
    CompareView compare("left", long_lines.join('\n'), "right", short_lines.join('\n'), false);
    compare.resize(800, 400);
    compare.show();
    for (QPlainTextEdit *moved : {compare.left, compare.right}) {
        QPlainTextEdit *other = moved == compare.left ? compare.right : compare.left;
        // The maximum, a middle value and zero cover both ends and one place between for each side
        // moved in turn.
        for (int value : {moved->verticalScrollBar()->maximum(), 37, 0}) {
            moved->verticalScrollBar()->setValue(value);
            EXPECT_EQ(other->verticalScrollBar()->value(), value);
            // The block under the top-left corner is the first line showing, so equal numbers mean
            // both sides show the same rows.
            EXPECT_EQ(other->cursorForPosition(QPoint(2, 2)).blockNumber(),
                      moved->cursorForPosition(QPoint(2, 2)).blockNumber());
        }
    }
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
    // Up to 1000 rounds of 10 ms, about 10 seconds, for the worker to finish, with events
    // processed so its results are delivered.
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
    // The "!case" name sorts before "!patch" and spells its folders "Data\Ini", unlike the other
    // archives' "data\ini".
    game.archive("!case.big", {{"Data\\Ini\\case.ini", "case"}});
    open_view();
    QTemporaryDir out;
    dialogs.answer_file(out.path());
    view->extract(true);
    dialogs.take("existing_directory", "Extract to");
    const QString done = dialogs.take("information", "Done").text;
    // Five distinct names are extracted, each from its provider; folders differing only in case
    // are written as one, and the message lists each such pair.
    EXPECT_TRUE(done.startsWith("5 files extracted")) << done.toStdString();
    EXPECT_TRUE(done.endsWith("each of these folders was written once:\n"
                              "data\\ also holds Data\\\n"
                              "data\\ini\\ also holds Data\\Ini\\"))
        << done.toStdString();
    EXPECT_EQ(fixtures::read_all(out.filePath("art/tex.tga")), "patch tex");
    EXPECT_EQ(fixtures::read_all(out.filePath("data/ini/weapon.ini")), "Weapon\nDamage = 10\nEnd\n");
    EXPECT_EQ(fixtures::read_all(out.filePath("data/ini/case.ini")), "case");
    // Only "art" and "data" exist at the top of the output, so "Data" was not made as a separate
    // folder.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"art", "data"}));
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
    // The resolver answers lookups through the view, so each name resolves to its providing
    // archive.
    const std::shared_ptr<const model::AssetResolver> resolver = view->model_resolver();
    ASSERT_TRUE(resolver);
    // Each name from its provider, whatever archive the model came from.
    EXPECT_EQ(model::find_texture(*resolver, "art/TEX.tga"), QByteArray("patch tex"));
    EXPECT_EQ(resolver->find_base_name("TEX.TGA"), QByteArray("patch tex"));
    EXPECT_EQ(resolver->find("data\\ini\\only_mod.ini"), QByteArray("only mod"));
    EXPECT_FALSE(resolver->find("data\\ini\\missing.ini"));
    // Four distinct names, counted once each however many archives hold them; broken.big adds
    // none.
    EXPECT_EQ(resolver->names().size(), 4);
    // The order the user sets is the order models follow.
    view->view().set_order({"base.big"});
    EXPECT_EQ(resolver->find("art\\tex.tga"), QByteArray("base tex"));
}

} // namespace
