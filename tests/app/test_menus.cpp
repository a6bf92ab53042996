// Menu entries, locking, recent files, Help and About, and the options.

#include "window_fixture.h"

#include "tabs/editor.h"
#include "tabs/lexer_bfme.h"
#include "tabs/text_tab.h"

#include "utils/encodings.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>

namespace {

// One row of the expected-menu table: the action's text with its & mnemonic, its shortcut as
// QKeySequence::toString renders it (empty when there is none), and whether the action must stay
// enabled while no archive is open.
struct Entry {
    QString text;
    QString shortcut;
    // When true the entry is enabled in both states; when false it must be enabled exactly while
    // an archive is open, as the check in LockingFollowsTheArchive computes with open ||
    // without_archive.
    bool without_archive;
};

// Every menu entry the window has now, with its shortcut and whether it
// works with no archive open.
const std::vector<Entry> ENTRIES{
    {"&New", "Ctrl+N", true},
    {"&Open", "Ctrl+O", true},
    {"&Close", "Ctrl+Shift+W", false},
    {"&Save", "Ctrl+S", false},
    {"Save &As...", "", false},
    {"&New File", "Ctrl+Shift+N", false},
    {"Add &File", "Ctrl+Shift+A", false},
    {"&Add Directory", "Ctrl+Shift+O", false},
    {"&Delete Selection", "Ctrl+Shift+D", false},
    {"&Rename File", "Ctrl+Shift+R", false},
    {"&Save current tab", "Ctrl+Shift+S", false},
    {"Save all &tabs", "Alt+Shift+S", false},
    {"&Close current tab", "Ctrl+W", false},
    {"&Extract Selection", "", false},
    {"Extract &All", "", false},
    {"Extract &Filtered", "", false},
    {"Dump &Entire file list", "", false},
    {"Dump &Filtered file list", "", false},
    {"Merge &Another archive", "", false},
    {"&Copy file name", "", false},
    {"&Find text in archive", "Ctrl+Shift+F", false},
    {"Find text in archive (&REGEX)", "Alt+Shift+F", false},
    {"&About", "", true},
    {"&Help", "Ctrl+H", true},
    {"&Dark Mode?", "", true},
    {"Use &External Programs?", "", true},
    {"Use &Large Archive Architecture?", "", true},
    {"&Smart Replace?", "", true},
    {"&Preview?", "", true},
    {"&Set encoding", "", true},
    {"Focus search box", "Ctrl+F", false},
};

// Scans every action the window reports and returns the first leaf action whose text matches
// exactly, & included. Actions that own a submenu are skipped, so a menu title such as "&File" or
// "Open &Recent" never matches. Returns nullptr when nothing matches, so a test that must have the
// action asserts on it first.
QAction *find_action(MainWindow &w, const QString &text)
{
    for (QAction *action : w.all_actions()) {
        if (!action->menu() && action->text() == text)
            return action;
    }
    return nullptr;
}

// Collects the text of each action in the recent-files submenu in menu order. The placeholder
// counts too, so an empty history gives the one-item list {"No Recent Files"} rather than an empty
// list.
QStringList recent_texts(MainWindow &w)
{
    QStringList texts;
    for (QAction *action : w.recent_menu()->actions())
        texts.append(action->text());
    return texts;
}

} // namespace

// Checks the four menu titles, the exact order of the File and Edit menus, every ENTRIES row's
// shortcut, and two tooltips. An empty string in an expected list stands for a separator, whose
// text is empty.
TEST_F(WindowTest, MenusHoldTheirEntriesInOrder)
{
    MainWindow &w = make_window();
    QStringList menus;
    for (QAction *action : w.menuBar()->actions())
        menus.append(action->text());
    EXPECT_EQ(menus, QStringList({"&File", "&Edit", "&Tools", "&Help"}));
    QStringList file_entries;
    // Index 0 is the File menu only because of the title order asserted just above; if the titles
    // are reordered, these indexes read the wrong menu.
    for (QAction *action : w.menuBar()->actions().at(0)->menu()->actions())
        file_entries.append(action->text());
    // "Open &Recent" is a submenu action. It appears in this list but not in ENTRIES, because
    // find_action skips actions that own a menu.
    EXPECT_EQ(file_entries,
              QStringList({"&New", "&Open", "Open &folder...", "&Close", "&Save", "Save &As...",
                           "Open &Recent", "", "&Quit"}));
    QStringList edit_entries;
    for (QAction *action : w.menuBar()->actions().at(1)->menu()->actions())
        edit_entries.append(action->text());
    EXPECT_EQ(edit_entries,
              QStringList({"&New File", "Add &File", "&Add Directory", "&Delete Selection",
                           "&Rename File", "&Save current tab", "Save all &tabs",
                           "&Close current tab", "", "&Extract Selection", "Extract &All",
                           "Extract &Filtered"}));
    // ASSERT_TRUE ends the test at the first missing entry, before its shortcut is read, and the
    // streamed text names that entry.
    for (const Entry &entry : ENTRIES) {
        QAction *action = find_action(w, entry.text);
        ASSERT_TRUE(action) << entry.text.toStdString();
        EXPECT_EQ(action->shortcut().toString(), entry.shortcut) << entry.text.toStdString();
    }
    EXPECT_EQ(find_action(w, "&Dark Mode?")->toolTip(), "Whether to use dark mode or not");
    EXPECT_EQ(find_action(w, "&Preview?")->toolTip(), "Enable Previewing files");
}

// The same check runs three times: with no archive, after New, and after Close. The format answer
// is queued before new_archive so the format prompt returns at once, and take then confirms that
// the prompt was shown.
TEST_F(WindowTest, LockingFollowsTheArchive)
{
    MainWindow &w = make_window();
    // For each row, enabled must equal open || without_archive. For example "&Save" (false) is
    // enabled only when open is true, while "&Help" (true) is always enabled. The central widget
    // follows the archive, but the menu bar stays enabled so the always-available entries remain
    // reachable.
    auto check = [&](bool open) {
        for (const Entry &entry : ENTRIES) {
            EXPECT_EQ(find_action(w, entry.text)->isEnabled(), open || entry.without_archive)
                << entry.text.toStdString() << (open ? " with" : " without") << " an archive";
        }
        EXPECT_EQ(w.centralWidget()->isEnabled(), open);
        EXPECT_TRUE(w.menuBar()->isEnabled());
        // The placeholder never becomes usable.
        EXPECT_EQ(recent_texts(w), QStringList{"No Recent Files"});
        EXPECT_FALSE(w.recent_menu()->actions().at(0)->isEnabled());
    };
    check(false);
    dialogs.answer_item(QStringLiteral("BIG4 (for BFME games)"));
    w.lifecycle()->new_archive();
    dialogs.take("get_item", "New Archive");
    check(true);
    EXPECT_TRUE(w.lifecycle()->close_archive());
    check(false);
}

// Opens eleven archives in turn. The history keeps ten, newest first, so r10 down to r1 are
// expected and r0, the oldest, has fallen off.
TEST_F(WindowTest, RecentFilesKeepTenNewestFirst)
{
    MainWindow &w = make_window();
    QStringList paths;
    for (int i = 0; i < 11; ++i) {
        paths.append(write_archive(QStringLiteral("r%1.big").arg(i), {{"a.ini", "a"}}));
        ASSERT_TRUE(w.open_path(paths.last()));
    }
    QStringList expected;
    // i runs from 10 down to 1, giving ten paths newest first. normal_path puts each into the form
    // the settings list is compared in.
    for (int i = 10; i >= 1; --i)
        expected.append(normal_path(paths.at(i)));
    EXPECT_EQ(w.settings()->recent_files(), expected);

    QStringList texts = recent_texts(w);
    ASSERT_EQ(texts.size(), 10);
    // Each label is "&" plus the 1-based position, a period, a space and the path, so the tenth
    // label starts "&10. ".
    EXPECT_EQ(texts.at(0), "&1. " + expected.at(0));
    EXPECT_EQ(texts.at(9), "&10. " + expected.at(9));
    // Only the open archive's entry is disabled, and entries stay usable unlocked.
    const QList<QAction *> entries = w.recent_menu()->actions();
    // Entry 0 is r10, the archive that is open now, so it is disabled. Entry 3 (r7) carries its
    // path both as action data and as tooltip.
    EXPECT_FALSE(entries.at(0)->isEnabled());
    EXPECT_EQ(entries.at(3)->data().toString(), expected.at(3));
    EXPECT_EQ(entries.at(3)->toolTip(), expected.at(3));
    for (int i = 1; i < 10; ++i)
        EXPECT_TRUE(entries.at(i)->isEnabled());

    // Opening a listed archive from the menu moves it to the front.
    entries.at(4)->trigger();
    EXPECT_EQ(w.session()->path(), expected.at(4));
    EXPECT_EQ(w.settings()->recent_files().at(0), expected.at(4));
    EXPECT_EQ(w.settings()->recent_files().size(), 10);
    EXPECT_FALSE(w.recent_menu()->actions().at(0)->isEnabled());
    EXPECT_TRUE(w.recent_menu()->actions().at(1)->isEnabled());

    // Closing enables every entry; a deleted file leaves the list.
    EXPECT_TRUE(w.lifecycle()->close_archive());
    for (QAction *action : w.recent_menu()->actions())
        EXPECT_TRUE(action->isEnabled());
    // expected.at(9) is r1, the oldest listed. Deleting it and rebuilding the menu leaves nine
    // entries.
    QFile::remove(expected.at(9));
    w.update_recent_files_menu();
    EXPECT_EQ(recent_texts(w).size(), 9);
}

// A listed archive that no longer opens shows an error, leaves nothing open, and is removed from
// the stored list and from the menu. Cancelling the unsaved-work question before switching leaves
// the list as it was.
TEST_F(WindowTest, RecentFileThatNoLongerOpensIsDropped)
{
    const QString good = write_archive("good.big", {{"a.ini", "a"}});
    const QString spoiled = write_archive("spoiled.big", {{"b.ini", "b"}});
    // spoiled is opened first and good second, so good is at index 0 and spoiled at index 1, which
    // is the entry triggered below.
    MainWindow &w = make_window(spoiled);
    ASSERT_TRUE(w.open_path(good));
    // Overwriting with plain text keeps the path in the history but makes the file unreadable as
    // an archive.
    write_text("spoiled.big", "no longer an archive");

    w.recent_menu()->actions().at(1)->trigger();
    dialogs.take("critical", "Error");
    EXPECT_FALSE(w.session()->is_open());
    EXPECT_EQ(w.settings()->recent_files(), QStringList{normal_path(good)});
    EXPECT_EQ(recent_texts(w), QStringList{"&1. " + normal_path(good)});

    // Cancelling the unsaved-work question leaves the list alone.
    ASSERT_TRUE(w.open_path(good));
    write_archive("other.big", {{"c.ini", "c"}});
    // other.big is added straight to the settings and the menu is rebuilt, so it sits at index 0
    // ahead of the open good.big.
    w.settings()->add_to_recent_files(folder.filePath("other.big"));
    w.update_recent_files_menu();
    // The pending file makes the session unsaved, so triggering the entry first asks "Close
    // unsaved?". Cancel keeps good.big open and both history entries in place.
    w.session()->add_file("pending.ini", "p");
    dialogs.answer_question(QMessageBox::Cancel);
    w.recent_menu()->actions().at(0)->trigger();
    dialogs.take("question", "Close unsaved?");
    EXPECT_EQ(w.session()->path(), good);
    EXPECT_EQ(w.settings()->recent_files().size(), 2);
}

// Help and About both appear as information boxes. Each listed fragment must occur verbatim in the
// help HTML, and the streamed piece names any fragment that is missing.
TEST_F(WindowTest, HelpAndAbout)
{
    MainWindow &w = make_window();
    find_action(w, "&Help")->trigger();
    const QString help = dialogs.take("information", "Help").text;
    for (const char *piece : {"<h2>Shortcuts</h2>", "<h3>In File List</h3>",
                             "<b>Double-click on file</b> - Edit file", "<b>CTRL+F</b> - Focus search box",
                             "<b>CTRL+;</b> - Comment/uncomment the currently selected text",
                             "<h3>In W3D Tab</h3>", "<h2> File Search </h2>",
                             "File search is based on Unix filename pattern.",
                             "<b> [!seq] </b> - matches any character not in seq"})
        EXPECT_TRUE(help.contains(QLatin1String(piece))) << piece;

    find_action(w, "&About")->trigger();
    const QString about = dialogs.take("information", "About").text;
    EXPECT_TRUE(about.startsWith("<h2>About</h2>"));
    EXPECT_TRUE(about.contains("<b>Quenbar v2</b>"));
    EXPECT_TRUE(about.contains(">here</a>"));
    // QUENBAR_VERSION is joined to the surrounding literals by adjacent-literal concatenation, so
    // the About text must end with exactly that version in bold.
    EXPECT_TRUE(about.endsWith("Version: <b>" QUENBAR_VERSION "</b>"));
}

// The lexer of an already open text tab starts dark, matching the default checked Dark Mode
// option. Each trigger must flip that same lexer's flag, not only the flag of editors opened
// later.
TEST_F(WindowTest, DarkModeRecoloursOpenTextEditors)
{
    MainWindow &w = make_window(write_archive("text.big", {{"data\\ini\\a.ini", "Object A\nEnd\n"}}));
    w.tabs()->open_tab("data\\ini\\a.ini");
    auto *tab = qobject_cast<TextTab *>(w.tabs()->file_tab(0));
    ASSERT_TRUE(tab);
    // qobject_cast yields nullptr for any other lexer type, so the assert stops the test before
    // dark_mode is read.
    auto *lexer = qobject_cast<SchemeLexer *>(tab->text_widget->text_lexer);
    ASSERT_TRUE(lexer);
    EXPECT_TRUE(lexer->dark_mode);
    find_action(w, "&Dark Mode?")->trigger();
    EXPECT_FALSE(lexer->dark_mode);
    find_action(w, "&Dark Mode?")->trigger();
    EXPECT_TRUE(lexer->dark_mode);
}

// Each toggle must reach storage at once: a freshly built Settings reads the new value with no
// explicit save. The defaults are dark mode and preview on, external programs off.
TEST_F(WindowTest, OptionsAreStoredAtOnce)
{
    MainWindow &w = make_window();
    EXPECT_TRUE(find_action(w, "&Dark Mode?")->isChecked());
    EXPECT_TRUE(find_action(w, "&Preview?")->isChecked());
    EXPECT_FALSE(find_action(w, "Use &External Programs?")->isChecked());
    // The dark palette's window colour is kept so that the switch to light can be checked as a
    // lighter window background.
    const QColor dark_window = QApplication::palette().color(QPalette::Window);

    find_action(w, "&Dark Mode?")->trigger();
    EXPECT_FALSE(Settings().dark_mode());
    EXPECT_GT(QApplication::palette().color(QPalette::Window).lightness(), dark_window.lightness());
    find_action(w, "&Dark Mode?")->trigger();
    EXPECT_TRUE(Settings().dark_mode());

    find_action(w, "Use &External Programs?")->trigger();
    find_action(w, "&Smart Replace?")->trigger();
    find_action(w, "&Preview?")->trigger();
    Settings fresh;
    EXPECT_TRUE(fresh.external());
    EXPECT_TRUE(fresh.smart_replace_enabled());
    EXPECT_FALSE(fresh.preview_enabled());

    // The restart notice's wording depends on the new state. The text for enabling adds the memory
    // note; the text for disabling does not.
    find_action(w, "Use &Large Archive Architecture?")->trigger();
    EXPECT_EQ(dialogs.take("information", "Large Archive Setting Changed").text,
              "The large archive settings has been enabled, please restart Quenbar to apply "
              "the change.\n\nNote: Large archives takes less memory but may increase loading times.");
    EXPECT_TRUE(Settings().large_archive());
    find_action(w, "Use &Large Archive Architecture?")->trigger();
    EXPECT_EQ(dialogs.take("information", "Large Archive Setting Changed").text,
              "The large archive settings has been disabled, please restart Quenbar to apply "
              "the change.");
    EXPECT_FALSE(Settings().large_archive());

    // A new window starts from the stored options.
    MainWindow &again = make_window();
    EXPECT_TRUE(find_action(again, "Use &External Programs?")->isChecked());
    EXPECT_FALSE(find_action(again, "&Preview?")->isChecked());
}

// The encoding prompt offers ENCODING_LIST (97 names). On the first call latin_1 is preselected,
// and choosing cp1252 stores it. A cancelled second call (nullopt) preselects cp1252 and leaves it
// stored.
TEST_F(WindowTest, SetEncodingOffersTheListWithTheCurrentOneChosen)
{
    MainWindow &w = make_window();
    dialogs.answer_item(QStringLiteral("cp1252"));
    find_action(w, "&Set encoding")->trigger();
    DialogCall ask = dialogs.take("get_item", "Encoding");
    EXPECT_EQ(ask.text, "Select an encoding");
    EXPECT_EQ(ask.items, ENCODING_LIST);
    EXPECT_EQ(ask.items.size(), 97);
    EXPECT_EQ(ask.current, ENCODING_LIST.indexOf("latin_1"));
    EXPECT_EQ(Settings().encoding(), "cp1252");

    dialogs.answer_item(std::nullopt);
    find_action(w, "&Set encoding")->trigger();
    ask = dialogs.take("get_item", "Encoding");
    EXPECT_EQ(ask.current, ENCODING_LIST.indexOf("cp1252"));
    EXPECT_EQ(Settings().encoding(), "cp1252");

    // A stored name that is not offered preselects the first entry.
    w.settings()->set_value("settings/encoding", "klingon");
    dialogs.answer_item(std::nullopt);
    find_action(w, "&Set encoding")->trigger();
    EXPECT_EQ(dialogs.take("get_item", "Encoding").current, 0);
}
