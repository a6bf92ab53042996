// File lists, list tabs, favorites and the name filter.

#include "window_fixture.h"

#include "app/application.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QToolButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>

namespace {

// Tests for the file lists beside the archive: the name filter and its history, the status bar
// counts, the size column and its sorting, list tabs, the new-tab tab and the favorites list.
// ListTest opens an archive holding NAMES, one byte per file. Its filter helper sets the filter
// row's text and check boxes, runs the window's filter and returns the names the current list
// shows. The names mix letter case, folder depth, a name repeated in a folder and at the root, and
// square brackets, which the filter cases rely on.
const QStringList NAMES{
    "data\\ini\\weapon.ini",
    "data\\ini\\objects\\sauron.ini",
    "sauron.ini",
    "DATA\\INI\\Armor.INI",
    "art\\w3d\\gumaarms.w3d",
    "art\\w3d\\weaponfx.W3D",
    "lang\\english.str",
    "maps\\[beta]\\map.map",
};

// Pairs each name with the same one-byte content, since only the names matter to these tests.
Files files_of(const QStringList &names)
{
    Files files;
    for (const QString &name : names)
        files.emplace_back(name, QByteArray("x"));
    return files;
}

// Plain QString ordering compares character codes, so upper-case "DATA" sorts before lower-case
// "art". This is the order the lists are expected to show.
QStringList sorted(QStringList names)
{
    std::sort(names.begin(), names.end());
    return names;
}

class ListTest : public WindowTest {
protected:
    // Writes NAMES, or the given names, to "names.big" and opens a window on it.
    MainWindow &open_names(const QStringList &names = NAMES)
    {
        return make_window(write_archive("names.big", files_of(names)));
    }
    // Every call sets all three check boxes, so one case's regex, invert or refilter choice never
    // leaks into the next.
    QStringList filter(const QString &text, bool regex = false, bool invert = false,
                       bool refilter = false)
    {
        window->filter_row()->box()->setEditText(text);
        window->filter_row()->regex_box()->setChecked(regex);
        window->filter_row()->invert_box()->setChecked(invert);
        window->filter_row()->re_filter_box()->setChecked(refilter);
        window->filter_list();
        return active()->visible_names();
    }
    // Reads the filter box's drop-down entries in order; the tests treat the first as the oldest
    // and the last as the newest.
    QStringList history() const
    {
        QStringList entries;
        for (int i = 0; i < window->filter_row()->box()->count(); ++i)
            entries.append(window->filter_row()->box()->itemText(i));
        return entries;
    }
};

} // namespace

TEST_F(ListTest, FilterCases)
{
    struct Case {
        QString text;
        bool regex;
        bool invert;
        QStringList shown;
    };
    // The plain cases show that the filter ignores letter case, treats "/" as "\\", matches
    // anywhere in the name, uses "*" as a wildcard, treats "[[]" as a literal bracket and trims
    // the text. For example, "*\\sauron.ini" needs a backslash before the name, so the root
    // "sauron.ini" isn't matched. Invert shows the names that don't match. The regex cases ignore
    // case too, so "^data\\\\ini" also matches "DATA\\INI".
    const std::vector<Case> cases{
        {"ini", false, false,
         {"DATA\\INI\\Armor.INI", "data\\ini\\objects\\sauron.ini", "data\\ini\\weapon.ini",
          "sauron.ini"}},
        {"data/ini", false, false,
         {"DATA\\INI\\Armor.INI", "data\\ini\\objects\\sauron.ini", "data\\ini\\weapon.ini"}},
        {"*\\sauron.ini", false, false, {"data\\ini\\objects\\sauron.ini"}},
        {"w3d\\*arms", false, false, {"art\\w3d\\gumaarms.w3d"}},
        {"[[]beta]", false, false, {"maps\\[beta]\\map.map"}},
        {"  .str  ", false, false, {"lang\\english.str"}},
        {".w3d", false, true,
         {"DATA\\INI\\Armor.INI", "data\\ini\\objects\\sauron.ini", "data\\ini\\weapon.ini",
          "lang\\english.str", "maps\\[beta]\\map.map", "sauron.ini"}},
        {"^data\\\\ini", true, false,
         {"DATA\\INI\\Armor.INI", "data\\ini\\objects\\sauron.ini", "data\\ini\\weapon.ini"}},
        {"weapon(fx)?\\.", true, false, {"art\\w3d\\weaponfx.W3D", "data\\ini\\weapon.ini"}},
        {"\\.ini$", true, true,
         {"art\\w3d\\gumaarms.w3d", "art\\w3d\\weaponfx.W3D", "lang\\english.str",
          "maps\\[beta]\\map.map"}},
    };
    open_names();
    for (const Case &c : cases)
        EXPECT_EQ(filter(c.text, c.regex, c.invert), c.shown) << c.text.toStdString();
    // Blank text shows everything again.
    EXPECT_EQ(filter("   "), sorted(NAMES));
}

TEST_F(ListTest, RefilterNarrowsAndAPlainFilterStartsOver)
{
    open_names();
    filter("ini");
    // With refilter checked, only the four names "ini" left are searched, which leaves one.
    EXPECT_EQ(filter("weapon", false, false, true), QStringList{"data\\ini\\weapon.ini"});
    // Without refilter the whole archive is searched again, so "weaponfx.W3D" comes back.
    EXPECT_EQ(filter("weapon"), QStringList({"art\\w3d\\weaponfx.W3D", "data\\ini\\weapon.ini"}));
    // Names added while a filter is active are shown whatever the filter.
    window->lists()->add_files({"zz\\new.txt", "data\\ini\\weapon.ini"});
    EXPECT_EQ(active()->visible_names(),
              QStringList({"art\\w3d\\weaponfx.W3D", "data\\ini\\weapon.ini", "zz\\new.txt"}));
    // The added name that was already listed isn't stored twice, so the list grows by one.
    EXPECT_EQ(active()->files_list().size(), NAMES.size() + 1);
}

TEST_F(ListTest, HistoryRules)
{
    open_names();
    // The same text twice is kept once; 21 texts leave the newest 20.
    for (int i = 0; i < 21; ++i)
        filter(QStringLiteral("t%1").arg(i));
    filter("t20");
    const QStringList entries = history();
    // The cap is SEARCH_HISTORY_MAX, so t0, the oldest, is the entry that dropped out.
    ASSERT_EQ(entries.size(), SEARCH_HISTORY_MAX);
    EXPECT_EQ(entries.first(), "t1");
    EXPECT_EQ(entries.last(), "t20");
    EXPECT_EQ(window->filter_row()->box()->currentText(), "t20");

    // Enter runs the filter and adds no entry by itself.
    window->filter_row()->box()->setEditText("sauron");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(window->filter_row()->box(), &enter);
    EXPECT_EQ(history().size(), SEARCH_HISTORY_MAX);
    // The count stays at the cap while "sauron" becomes the newest entry.
    EXPECT_EQ(history().last(), "sauron");
    // Two names contain "sauron": the one in the objects folder and the one at the root.
    EXPECT_EQ(active()->visible_names().size(), 2);
}

TEST_F(ListTest, InvalidRegexChangesNothingAndSaysWhy)
{
    open_names();
    const QStringList shown = filter("str");
    EXPECT_EQ(filter("[", true), shown);
    EXPECT_EQ(filter("(unclosed", true), shown);
    // Neither bad expression was recorded in the history.
    EXPECT_EQ(history(), QStringList{"str"});
    // The box is marked and tells the expression's error, also in the status bar.
    EXPECT_TRUE(window->filter_row()->box()->property("invalid").toBool());
    EXPECT_TRUE(window->filter_row()->box()->toolTip().startsWith("Invalid regular expression: "));
    EXPECT_EQ(window->statusBar()->currentMessage(), window->filter_row()->box()->toolTip());
    filter("ini", true);
    EXPECT_FALSE(window->filter_row()->box()->property("invalid").toBool());
    EXPECT_TRUE(window->filter_row()->box()->toolTip().isEmpty());
    // A valid expression clears the mark, the tooltip and the status message.
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty());
}

TEST_F(ListTest, TheStatusBarCountsTheNamesShownAndTheUnsavedWork)
{
    open_names();
    // Collects the text of each non-empty label in the status bar, so the test doesn't depend on
    // label order or count.
    auto labels = [this] {
        QStringList texts;
        for (QLabel *label : window->statusBar()->findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                texts.append(label->text());
        }
        return texts;
    };
    // The clear-filter button is the status bar's tool button, hidden while every name is shown.
    auto clear = window->statusBar()->findChild<QToolButton *>();
    ASSERT_TRUE(clear);
    const QString all = QStringLiteral("%1 of %1 files shown").arg(NAMES.size());
    EXPECT_TRUE(labels().contains(all)) << labels().join(" | ").toStdString();
    EXPECT_TRUE(clear->isHidden());
    // A small archive's bytes are whole, as in the list.
    const qint64 bytes = QFileInfo(window->session()->path()).size();
    ASSERT_LT(bytes, 1024);
    // The status bar also shows the archive's format, that it is held in memory, and its size on
    // disk.
    EXPECT_TRUE(labels().contains(QStringLiteral("BIG4, in memory, %1 B").arg(bytes)))
        << labels().join(" | ").toStdString();

    const qsizetype shown = filter("sauron").size();
    EXPECT_TRUE(labels().contains(QStringLiteral("%1 of %2 files shown").arg(shown).arg(NAMES.size())));
    EXPECT_FALSE(clear->isHidden());
    // Clicking clear empties the filter box and shows every name again.
    clear->click();
    EXPECT_EQ(active()->visible_names().size(), NAMES.size());
    EXPECT_TRUE(window->filter_row()->box()->currentText().isEmpty());
    EXPECT_TRUE(labels().contains(all));

    window->session()->add_file("new.ini", "n");
    window->session()->add_file("other.ini", "o");
    EXPECT_TRUE(labels().contains("2 unsaved changes"));
    window->session()->remove_files({"new.ini"});
    // Removing "new.ini", which was itself only pending, leaves the count at 2 rather than taking
    // it back to 1.
    EXPECT_TRUE(labels().contains("2 unsaved changes"));
    dialogs.answer_question(QMessageBox::No);
    window->lifecycle()->close_archive();
    dialogs.take("question", "Close unsaved?");
    // After the close only the count label has text; the archive and unsaved labels are empty.
    EXPECT_EQ(labels(), QStringList{"0 of 0 files shown"});
}

TEST_F(ListTest, FilterResetsTheViewOnceAndKeepsTheSelection)
{
    open_names();
    FileList *list = active();
    // Row 0 is "DATA\\INI\\Armor.INI", the first name in code order.
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select);
    const QStringList selected = list->selected_names();
    ASSERT_EQ(selected, QStringList{"DATA\\INI\\Armor.INI"});
    QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
    QSignalSpy rows(list->model(), &QAbstractItemModel::rowsRemoved);
    filter("ini");
    EXPECT_EQ(resets.count(), 1);
    // Filtering resets the model once instead of removing rows one by one, and the selection is
    // kept by name across the reset.
    EXPECT_EQ(rows.count(), 0);
    EXPECT_EQ(list->selected_names(), selected);
}

TEST_F(ListTest, SizeColumnReadsEasilyAndSortsByBytes)
{
    // As text, "1.00 KB" would sort before "900 B".
    make_window(write_archive("sizes.big", {{"a.txt", QByteArray(900, 'a')},
                                            {"b.txt", QByteArray(5 * 1024 * 1024, 'b')},
                                            {"c.txt", "cc"},
                                            {"d\\e.bin", QByteArray(1024, 'e')}}));
    FileList *list = active();
    FileListModel *model = list->model_of();
    auto size_text = [&](const QString &name) {
        return model->index(model->row_of(name), FileListModel::SIZE_COLUMN).data().toString();
    };
    // Sizes under 1024 bytes are whole bytes. Larger ones are divided by 1024 and shown to two
    // decimals; for example, 1024 bytes gives "1.00 KB" and 5 × 1024 × 1024 bytes gives "5.00 MB".
    EXPECT_EQ(size_text("a.txt"), "900 B");
    EXPECT_EQ(size_text("b.txt"), "5.00 MB");
    EXPECT_EQ(size_text("d\\e.bin"), "1.00 KB");
    EXPECT_EQ(model->headerData(FileListModel::SIZE_COLUMN, Qt::Horizontal).toString(), "Size");
    // The name keeps its full text as tooltip; the view elides it in the middle.
    EXPECT_EQ(model->index(model->row_of("d\\e.bin"), 0).data(Qt::ToolTipRole).toString(),
              "d\\e.bin");
    EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);

    const QStringList by_name{"a.txt", "b.txt", "c.txt", "d\\e.bin"};
    EXPECT_EQ(list->visible_names(), by_name);
    list->selectionModel()->select(model->index(model->row_of("b.txt"), 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // What a click on the header does.
    list->header()->setSortIndicator(FileListModel::SIZE_COLUMN, Qt::AscendingOrder);
    // Sorting by size uses the byte counts: 2 < 900 < 1024 < 5 MiB.
    EXPECT_EQ(list->visible_names(), QStringList({"c.txt", "a.txt", "d\\e.bin", "b.txt"}));
    list->header()->setSortIndicator(FileListModel::SIZE_COLUMN, Qt::DescendingOrder);
    EXPECT_EQ(list->visible_names(), QStringList({"b.txt", "d\\e.bin", "a.txt", "c.txt"}));
    // The selected row follows its name through the sort.
    EXPECT_EQ(list->selected_names(), QStringList{"b.txt"});
    // The filter keeps the order; so do names added and files replaced.
    EXPECT_EQ(filter(".txt"), QStringList({"b.txt", "a.txt", "c.txt"}));
    window->session()->add_file("c.txt", QByteArray(2000, 'c'));
    // The replaced "c.txt" now has 2000 bytes, which places it between b and a in descending
    // order.
    EXPECT_EQ(list->visible_names(), QStringList({"b.txt", "c.txt", "a.txt"}));
    // 2000 / 1024 = 1.953…, shown as "1.95 KB".
    EXPECT_EQ(size_text("c.txt"), "1.95 KB");
    // An edit saved from its tab, too.
    window->session()->store_file("a.txt", QByteArray(3000, 'a'));
    EXPECT_EQ(list->visible_names(), QStringList({"b.txt", "a.txt", "c.txt"}));
    // 3000 / 1024 = 2.929…, shown as "2.93 KB", and "a.txt" moves up to second place.
    EXPECT_EQ(size_text("a.txt"), "2.93 KB");
    list->sort_by(FileListModel::NAME_COLUMN, Qt::DescendingOrder);
    EXPECT_EQ(list->visible_names(), QStringList({"c.txt", "b.txt", "a.txt"}));
    // sort_by also moves the header's sort indicator, so the header matches the order shown.
    EXPECT_EQ(list->header()->sortIndicatorSection(), FileListModel::NAME_COLUMN);
    EXPECT_EQ(list->selected_names(), QStringList{"b.txt"});

    // A favorite that the open archive lacks has no size.
    window->lists()->add_favorites({"gone.txt"});
    FileListModel *favorites = window->lists()->favorite_list->model_of();
    const QModelIndex gone = favorites->index(0, FileListModel::SIZE_COLUMN);
    EXPECT_EQ(gone.data().toString(), "");
    // The tooltip says why the size is blank for a name the archive doesn't hold.
    EXPECT_EQ(gone.data(Qt::ToolTipRole).toString(), "Not in the open archive");
}

TEST_F(ListTest, ListsAreRefilledOnOpenAndEmptiedOnClose)
{
    MainWindow &w = open_names();
    dialogs.answer_text(QStringLiteral("Second"));
    // Choosing the new-tab tab asks for a name and makes the new "Second" list current, so the
    // filter below applies to it.
    w.lists()->setCurrentIndex(w.lists()->new_tab_index());
    dialogs.take("get_text", "Tab name");
    FileList *first = qobject_cast<FileList *>(w.lists()->widget(0));
    filter("ini");
    // Every list is refilled; the box's text is applied once more to the current one.
    ASSERT_TRUE(w.open_path(write_archive("other.big", files_of({"a.ini", "b.txt"}))));
    EXPECT_EQ(active()->files_list(), QStringList({"a.ini", "b.txt"}));
    EXPECT_EQ(active()->visible_names(), QStringList{"a.ini"});
    // The first list was refilled without the filter, so it shows both names.
    EXPECT_EQ(first->visible_names(), QStringList({"a.ini", "b.txt"}));
    ASSERT_TRUE(w.lifecycle()->close_archive());
    EXPECT_TRUE(active()->files_list().isEmpty());
    // Closing the archive empties every list, not just the current one.
    EXPECT_TRUE(first->files_list().isEmpty());
}

TEST_F(ListTest, NewTabTabAsksForANameAndCancelGoesBack)
{
    MainWindow &w = open_names();
    FileListTabs *pane = w.lists();
    filter("sauron");

    dialogs.answer_text(std::nullopt);
    pane->setCurrentIndex(pane->new_tab_index());
    const DialogCall ask = dialogs.take("get_text", "Tab name");
    EXPECT_EQ(ask.text, "Pick a name for your new tab:");
    EXPECT_EQ(pane->count(), 2);
    // Cancelling the name keeps the tab count and goes back to the list that was current, not to
    // the new-tab tab.
    EXPECT_EQ(pane->currentIndex(), 0);

    dialogs.answer_text(QStringLiteral("Textures"));
    pane->setCurrentIndex(pane->new_tab_index());
    dialogs.take("get_text", "Tab name");
    ASSERT_EQ(pane->count(), 3);
    // The new list goes in front of the new-tab tab, which stays last.
    EXPECT_EQ(pane->tabText(1), "Textures");
    EXPECT_EQ(pane->currentIndex(), 1);
    EXPECT_EQ(w.lists()->tab_current_index(), 1);
    // A new list shows every name; the first keeps its filter.
    EXPECT_EQ(active()->visible_names().size(), NAMES.size());
    EXPECT_EQ(qobject_cast<FileList *>(pane->widget(0))->visible_names().size(), 2);
}

TEST_F(ListTest, ClosingListTabs)
{
    MainWindow &w = open_names();
    FileListTabs *pane = w.lists();

    // The only list closes and a fresh "List" takes its place without a question.
    w.lists()->remove_list_tab(0);
    ASSERT_EQ(pane->count(), 2);
    EXPECT_EQ(pane->tabText(0), "List");
    EXPECT_EQ(pane->currentIndex(), 0);
    EXPECT_EQ(active()->files_list().size(), NAMES.size());

    dialogs.answer_text(QStringLiteral("Second"));
    pane->setCurrentIndex(pane->new_tab_index());
    dialogs.take("get_text", "Tab name");
    dialogs.answer_text(QStringLiteral("Third"));
    pane->setCurrentIndex(pane->new_tab_index());
    dialogs.take("get_text", "Tab name");
    ASSERT_EQ(pane->count(), 4);
    // The tabs are now List, Second, Third and the new-tab tab, with Third current.
    ASSERT_EQ(pane->currentIndex(), 2);

    // Closing while the last list is current moves one tab to the left.
    w.lists()->remove_list_tab(2);
    EXPECT_EQ(pane->count(), 3);
    EXPECT_EQ(pane->currentIndex(), 1);
    EXPECT_EQ(pane->tabText(1), "Second");

    // That rule looks at the current tab whichever tab closes.
    w.lists()->remove_list_tab(0);
    EXPECT_EQ(pane->count(), 2);
    EXPECT_EQ(pane->tabText(0), "Second");
    EXPECT_EQ(pane->currentIndex(), 0);
}

TEST_F(ListTest, FavoritesLifecycle)
{
    MainWindow &w = open_names();
    FileListTabs *pane = w.lists();
    FileList *list = active();
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select);
    list->selectionModel()->select(list->model()->index(2, 0), QItemSelectionModel::Select);
    const QStringList chosen = list->selected_names();
    w.lists()->add_favorites();
    ASSERT_TRUE(pane->favorite_list);
    // Adding favorites creates the favorites tab at index 0 and makes it the active list.
    EXPECT_EQ(pane->tabText(0), "Favorites");
    EXPECT_EQ(pane->active_list(), pane->favorite_list);
    EXPECT_EQ(pane->favorite_list->files_list(), chosen);
    EXPECT_EQ(pane->all_lists().size(), 2);
    // all_but_favorite leaves out only the favorites list, so one list remains.
    EXPECT_EQ(pane->all_but_favorite().size(), 1);

    // Favorites survive opening another archive and closing it.
    ASSERT_TRUE(w.open_path(write_archive("other.big", files_of({"only.ini"}))));
    ASSERT_TRUE(w.lifecycle()->close_archive());
    // Favorites keep their names across another open and a close, while the other lists are
    // refilled or emptied.
    EXPECT_EQ(pane->favorite_list->files_list(), chosen);

    // Removing from favorites takes the selected names.
    FileList *favorites = pane->favorite_list;
    favorites->selectionModel()->select(favorites->model()->index(0, 0), QItemSelectionModel::Select);
    w.lists()->remove_favorites();
    // Row 0 held the first chosen name, so the rest remain in their order.
    EXPECT_EQ(favorites->files_list(), chosen.mid(1));

    // Closing the tab forgets it; the next favorite starts a new, empty one.
    w.lists()->remove_list_tab(0);
    // Closing the favorites tab clears favorite_list.
    EXPECT_FALSE(pane->favorite_list);
    pane->add_favorites({"fresh.ini"});
    ASSERT_TRUE(pane->favorite_list);
    EXPECT_NE(pane->favorite_list, favorites);
    EXPECT_EQ(pane->favorite_list->files_list(), QStringList{"fresh.ini"});
    EXPECT_EQ(pane->indexOf(pane->favorite_list), 0);

    // A deleted name leaves every list, favorites included.
    pane->remove_files({"fresh.ini", "not-there"});
    EXPECT_TRUE(pane->favorite_list->files_list().isEmpty());
}

// Runs without the window fixture, against the running Application, to show that an exception
// escaping a queued call is reported and the event loop keeps running.
TEST(UncaughtError, QueuedCallErrorIsReportedAndTheProgramGoesOn)
{
    ScriptedDialogs dialogs;
    auto *app = qobject_cast<Application *>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    app->set_dialogs(&dialogs);
    // The exception is thrown from inside the event loop, not from the test body, so only the
    // application's own handling can catch it.
    QTimer::singleShot(0, [] { throw LookupError(QStringLiteral("File 'x.ini' not found.")); });
    QCoreApplication::processEvents();
    // The scripted dialogs are unset before any check, since they are a local object that dies
    // when this test ends.
    app->set_dialogs(nullptr);
    const DialogCall call = dialogs.take("uncaught_error", "Uncaught Exception");
    // The report starts with the exception's type name and message; the text shows the same line
    // in preformatted form.
    EXPECT_TRUE(call.report.startsWith("LookupError: File 'x.ini' not found."));
    EXPECT_TRUE(call.text.startsWith("Oops. An unexpected error occured. Please copy and submit to "
                                     "<a href=\""));
    EXPECT_TRUE(call.text.contains("\">here</a> if possible.<br><pre>LookupError: File 'x.ini' "
                                   "not found."));
    // No other dialog was shown besides the one report.
    dialogs.expect_idle();
}
