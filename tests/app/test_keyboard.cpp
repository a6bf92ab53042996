// The window from the keyboard alone: the list's keys, the order Tab walks
// the window in, and the names screen readers give its buttons and tabs.

#include "window_fixture.h"

#include "support/cah_fixtures.h"
#include "support/image_fixtures.h"

#include "app/file_tab_row.h"
#include "app/filter_row.h"
#include "app/list_tabs.h"
#include "tabs/generic_tab.h"
#include "tabs/search_box.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

const Files FILES{{"a.ini", "A\n"}, {"b.ini", "B\n"}, {"c.ini", "C\n"}, {"d.ini", "D\n"}};

class KeyboardTest : public WindowTest {
protected:
    // The window on screen and active, as shortcuts and focus need it.
    MainWindow &open_shown(const Files &files = FILES)
    {
        MainWindow &w = make_window(write_archive("keys.big", files));
        // Inside the offscreen screen, so menus open where they are asked to.
        w.resize(760, 520);
        w.show();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        return w;
    }
    // The file of the preview tab, or an empty text.
    QString previewed() const
    {
        const GenericTab *first = window->tabs()->file_tab(0);
        return first && first->preview ? first->name : QString();
    }
    // Waits until the keyboard's preview, if one is due, has been shown.
    void rest() const
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !active()->preview_pending(); }, 5000));
    }
};

struct OpenedMenu {
    QStringList entries;
    QPoint at;
};

// Runs `press` and takes the popup menu it opens: its entries and where it
// showed. None when no menu opened.
OpenedMenu menu_from(const std::function<void()> &press)
{
    OpenedMenu opened;
    QTimer::singleShot(0, [&opened] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions())
                opened.entries << action->text();
            opened.at = menu->pos();
            menu->close();
        }
    });
    press();
    QCoreApplication::processEvents();
    return opened;
}

} // namespace

TEST_F(KeyboardTest, TheListIsDrivenByTheKeyboard)
{
    MainWindow &w = open_shown();
    FileList *list = active();
    list->setFocus();
    // Focus gives a list without a current item its first name.
    ASSERT_EQ(list->current_name(), "a.ini");

    // Moves: the preview follows once the keyboard rests.
    const struct {
        const char *what;
        Qt::Key key;
        QString current;
        bool previews;
    } moves[] = {
        {"Home on the first name, current but not chosen yet", Qt::Key_Home, "a.ini", true},
        {"Down", Qt::Key_Down, "b.ini", true},
        {"End", Qt::Key_End, "d.ini", true},
        {"Up", Qt::Key_Up, "c.ini", true},
        {"Home", Qt::Key_Home, "a.ini", true},
        {"Up at the top", Qt::Key_Up, "a.ini", false},
        {"Left", Qt::Key_Left, "a.ini", false},
        {"Page Down", Qt::Key_PageDown, "d.ini", true},
    };
    QString shown = previewed();
    for (const auto &move : moves) {
        QTest::keyClick(list, move.key);
        EXPECT_EQ(list->current_name(), move.current) << move.what;
        // Nothing is decoded at once: a held key would decode every file.
        EXPECT_EQ(previewed(), shown) << move.what;
        EXPECT_EQ(list->preview_pending(), move.previews) << move.what;
        rest();
        if (move.previews)
            shown = move.current;
        EXPECT_EQ(previewed(), shown) << move.what;
    }

    // A held key repeats: only the name it stops on is previewed.
    QSignalSpy previews(list, &FileList::file_single_clicked);
    for (int i = 0; i < 2; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(list, &repeat);
    }
    rest();
    EXPECT_EQ(previews.count(), 1);
    EXPECT_EQ(previewed(), "b.ini");

    // Commands: the key, where it is pressed (none: where the focus is), what
    // is scripted before it, and what it did.
    const QStringList list_menu{"Delete selection", "Extract selection", "Rename file",
                                "Copy file name",   "Add to favorites"};
    const auto at_current_item = [list](const OpenedMenu &menu) {
        const QRect item = list->visualRect(list->currentIndex());
        return QRect(list->viewport()->mapToGlobal(item.topLeft()), item.size())
            .adjusted(0, 0, 0, 1)
            .contains(menu.at);
    };
    const struct {
        const char *what;
        QWidget *target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool opens_menu;
        std::function<void()> before;
        std::function<void(const OpenedMenu &)> check;
    } commands[] = {
        {"Enter opens the file for editing, in its preview's place, and goes there", list, Qt::Key_Return,
         Qt::NoModifier, false, {},
         [&](const OpenedMenu &) {
             ASSERT_EQ(w.tabs()->count(), 1);
             EXPECT_EQ(w.tabs()->file_tab(0)->name, "b.ini");
             EXPECT_FALSE(w.tabs()->file_tab(0)->preview);
             // The keyboard goes with it: typing edits the file.
             EXPECT_TRUE(w.tabs()->file_tab(0)->isAncestorOf(QApplication::focusWidget()));
             list->setFocus();
         }},
        {"Ctrl+W closes a tab; the keyboard stays with the tabs left", nullptr, Qt::Key_W,
         Qt::ControlModifier, false,
         [&] {
             QTest::keyClick(list, Qt::Key_Up);
             QTest::keyClick(list, Qt::Key_Return); // a.ini beside b.ini
         },
         [&](const OpenedMenu &) {
             ASSERT_EQ(w.tabs()->count(), 1);
             EXPECT_EQ(w.tabs()->file_tab(0)->name, "b.ini");
             EXPECT_TRUE(w.tabs()->file_tab(0)->isAncestorOf(QApplication::focusWidget()));
         }},
        {"after the last tab it goes back to the list", nullptr, Qt::Key_W, Qt::ControlModifier,
         false, {},
         [&](const OpenedMenu &) {
             EXPECT_EQ(w.tabs()->count(), 0);
             EXPECT_EQ(QApplication::focusWidget(), list);
         }},
        {"F2 renames", list, Qt::Key_F2, Qt::NoModifier, false,
         [&] { dialogs.answer_text(std::nullopt); },
         [&](const OpenedMenu &) { dialogs.take("get_wrapped_text", "Filename"); }},
        {"Delete deletes after the question", list, Qt::Key_Delete, Qt::NoModifier, false,
         [&] { dialogs.answer_question(QMessageBox::No); },
         [&](const OpenedMenu &) {
             dialogs.take("question", "Delete file?");
             EXPECT_TRUE(w.session()->file_exists("b.ini"));
         }},
        {"the menu key opens the list's menu at the current item", list, Qt::Key_Menu,
         Qt::NoModifier, true, {},
         [&](const OpenedMenu &menu) {
             EXPECT_EQ(menu.entries, list_menu);
             EXPECT_TRUE(at_current_item(menu));
         }},
        {"so does Shift+F10", list, Qt::Key_F10, Qt::ShiftModifier, true, {},
         [&](const OpenedMenu &menu) { EXPECT_EQ(menu.entries, list_menu); }},
        {"Ctrl+F goes to the filter with its text selected", list, Qt::Key_F,
         Qt::ControlModifier, false, [&] { w.filter_row()->box()->setEditText("b"); },
         [&](const OpenedMenu &) {
             EXPECT_TRUE(QApplication::focusWidget() == w.filter_row()->box()
                         || QApplication::focusWidget() == w.filter_row()->box()->lineEdit());
             EXPECT_EQ(w.filter_row()->box()->lineEdit()->selectedText(), "b");
         }},
        {"Enter in the filter filters", nullptr, Qt::Key_Return, Qt::NoModifier,
         false, {}, [&](const OpenedMenu &) { EXPECT_EQ(active()->visible_names(), QStringList{"b.ini"}); }},
        {"Escape in the filter clears it", nullptr, Qt::Key_Escape, Qt::NoModifier,
         false, {},
         [&](const OpenedMenu &) {
             EXPECT_TRUE(w.filter_row()->box()->currentText().isEmpty());
             EXPECT_EQ(active()->visible_names().size(), 4);
         }},
    };
    for (const auto &command : commands) {
        SCOPED_TRACE(command.what);
        // A menu takes the focus while it is open; the window has it back after.
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        if (command.before)
            command.before();
        QWidget *target = command.target ? command.target : QApplication::focusWidget();
        ASSERT_TRUE(target);
        const OpenedMenu menu =
            menu_from([&] { QTest::keyClick(target, command.key, command.modifiers); });
        if (command.check)
            command.check(menu);
        EXPECT_EQ(!menu.entries.isEmpty(), command.opens_menu);
    }

    // The platform sends the menu key as a menu request at the mouse pointer,
    // wherever that is: the menu still opens at the current item.
    list->setFocus();
    const OpenedMenu request = menu_from([&] {
        const QPoint pointer(list->width() - 4, list->height() - 4);
        QContextMenuEvent event(QContextMenuEvent::Keyboard, pointer, list->mapToGlobal(pointer));
        QCoreApplication::sendEvent(list, &event);
    });
    EXPECT_EQ(request.entries, list_menu);
    EXPECT_TRUE(at_current_item(request));
}

TEST_F(KeyboardTest, TheKeyboardStaysInTheListThroughASave)
{
    // The window is locked while the archive is written.
    MainWindow &w = open_shown();
    FileList *list = active();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    rest();
    w.session()->add_file("e.ini", "E\n");
    QTest::keyClick(list, Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.session()->busy(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.session()->unsaved_work());
    EXPECT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->current_name(), "b.ini");
}

TEST_F(KeyboardTest, AfterADeleteTheKeyboardGoesOnFromWhereTheFileWas)
{
    MainWindow &w = open_shown();
    FileList *list = active();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    rest();
    ASSERT_EQ(list->current_name(), "b.ini");
    dialogs.answer_question(QMessageBox::Yes);
    QTest::keyClick(list, Qt::Key_Delete);
    dialogs.take("question", "Delete file?");
    dialogs.take("information", "Done");
    ASSERT_FALSE(w.session()->file_exists("b.ini"));
    EXPECT_EQ(list->current_name(), "c.ini");
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->current_name(), "d.ini");
    // The last file gone, the one before it is current.
    dialogs.answer_question(QMessageBox::Yes);
    QTest::keyClick(list, Qt::Key_Delete);
    dialogs.take("question", "Delete file?");
    dialogs.take("information", "Done");
    EXPECT_EQ(list->current_name(), "c.ini");
}

TEST_F(KeyboardTest, TabWalksTheWindowInReadingOrder)
{
    MainWindow &w = open_shown({{"a.tga", image_fixtures::tga(true)}, {"b.ini", "B\n"}});
    // A list made after the window takes its place in the walk too.
    dialogs.answer_text("Second");
    w.lists()->setCurrentIndex(w.lists()->new_tab_index());
    dialogs.take("get_text", "Tab name");
    ASSERT_EQ(w.lists()->tabText(w.lists()->currentIndex()), "Second");
    // A filtered list, so the filter's Clear button shows; a file tab with buttons.
    w.filter_row()->box()->setEditText("a");
    w.filter_list();
    w.tabs()->open_tab("a.tga", true);
    ASSERT_EQ(w.tabs()->count(), 1);

    const auto part = [&](QWidget *widget) -> QString {
        if (!widget)
            return "nothing";
        if (widget == w.filter_row()->box() || w.filter_row()->box()->isAncestorOf(widget))
            return "filter";
        if (widget == w.filter_row()->button())
            return "filter button";
        if (widget == w.filter_row()->invert_box())
            return "invert";
        if (widget == w.filter_row()->re_filter_box())
            return "re-filter";
        if (widget == w.filter_row()->regex_box())
            return "regex";
        if (w.statusBar()->isAncestorOf(widget))
            return "clear filter";
        if (widget == w.lists()->tabBar())
            return "list tabs";
        if (widget == w.lists()->active_list())
            return "list";
        if (widget == w.tabs()->tabBar())
            return "file tabs";
        if (w.tabs()->currentWidget() && w.tabs()->currentWidget()->isAncestorOf(widget))
            return "file tab";
        return widget->metaObject()->className();
    };
    const QStringList forward{"filter",       "filter button", "invert", "re-filter",
                              "regex",        "clear filter",  "list tabs", "list",
                              "file tabs",    "file tab"};
    // Walks with `key` from the filter until back there; runs within the
    // file tab count once.
    const auto walk = [&](Qt::Key key) {
        w.filter_row()->box()->lineEdit()->setFocus(Qt::TabFocusReason);
        QStringList walked{part(QApplication::focusWidget())};
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key);
            const QString at = part(QApplication::focusWidget());
            if (at == "filter")
                break;
            if (at != walked.last())
                walked << at;
        }
        return walked;
    };
    EXPECT_EQ(walk(Qt::Key_Tab).join(", ").toStdString(), forward.join(", ").toStdString());
    QStringList backward = forward.mid(1);
    std::reverse(backward.begin(), backward.end());
    backward.prepend("filter");
    EXPECT_EQ(walk(Qt::Key_Backtab).join(", ").toStdString(), backward.join(", ").toStdString());

    // Without file tabs their empty row is no stop: nothing there shows the focus.
    w.tabs()->close_file_tabs();
    ASSERT_EQ(w.tabs()->count(), 0);
    const QStringList without_tabs = forward.mid(0, forward.size() - 2);
    EXPECT_EQ(walk(Qt::Key_Tab).join(", ").toStdString(), without_tabs.join(", ").toStdString());
    backward = without_tabs.mid(1);
    std::reverse(backward.begin(), backward.end());
    backward.prepend("filter");
    EXPECT_EQ(walk(Qt::Key_Backtab).join(", ").toStdString(), backward.join(", ").toStdString());
}

TEST_F(KeyboardTest, EveryButtonAndTabHasAName)
{
    MainWindow &w = open_shown({{"a.ini", "A\n"},
                                {"b.tga", image_fixtures::tga(true)},
                                {"c.str", "LABEL:one\n\"One\"\nEND\n"},
                                {"d.cah", small_hero()},
                                {"e.bin", "binary"}});
    w.lists()->add_favorites({"a.ini"});
    for (const QString name : {"a.ini", "b.tga", "c.str", "d.cah", "e.bin"})
        w.tabs()->open_tab(name, false);
    dialogs.take("warning", "Warning"); // about editing heroes
    w.tabs()->open_tab("b.tga", true);
    ASSERT_EQ(w.tabs()->count(), 6);

    QStringList named;
    QStringList unnamed;
    const std::function<void(QAccessibleInterface *, const QString &)> visit =
        [&](QAccessibleInterface *item, const QString &path) {
            if (!item)
                return;
            const QString here = path + '/' + QString::number(int(item->role()), 16);
            switch (item->role()) {
            case QAccessible::Button:
            case QAccessible::ButtonMenu:
            case QAccessible::ButtonDropDown:
            case QAccessible::CheckBox:
            case QAccessible::RadioButton:
            case QAccessible::PageTab: {
                const QString name = item->text(QAccessible::Name).trimmed();
                if (name.isEmpty()) {
                    QObject *object = item->object();
                    unnamed << here + ' '
                                   + (object ? object->metaObject()->className() : "")
                                   + " tip: " + item->text(QAccessible::Description);
                } else {
                    named << name;
                }
                break;
            }
            default:
                break;
            }
            for (int i = 0; i < item->childCount(); ++i)
                visit(item->child(i), here);
        };
    visit(QAccessible::queryAccessibleInterface(&w), QString());
    visit(QAccessible::queryAccessibleInterface(w.progress_view()), QString());
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join('\n').toStdString();
    // The walk reached the list tabs, the file tabs, the tabs' buttons and
    // the progress box.
    for (const QString name : {"Favorites", "List", "New list tab", "a.ini", "PREVIEW - b.tga",
                               "Zoom in", "Pick color 1", "Cancel the job", "Filter file list"})
        EXPECT_TRUE(named.contains(name)) << name.toStdString();
}
