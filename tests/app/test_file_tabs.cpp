// The file-tab row: previews and edit tabs from clicks, refreshing, closing,
// middle clicks, the tab menu entries and external editing from the window.

#include "window_fixture.h"

#include "app/application.h"
#include "tabs/generic_tab.h"
#include "tabs/editor.h"
#include "tabs/text_tab.h"
#include "tabs/url_opener.h"
#include "utils/errors.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>

namespace {

// Tests for the window's row of file tabs. A fixture writes a three-file archive, opens a window
// on it and drives the active file list by selecting a name and emitting its single- or
// double-click signal. It then reads back the tab titles and tooltips and sends synthetic mouse
// presses to the tab bar. The tests cover preview versus edit tabs, refreshing, failed opens,
// unsaved-close questions, middle clicks, save and close entries, external editing, and saves that
// throw.
const Files FILES{
    {"data\\a.ini", "a"},
    {"data\\b.ini", "b"},
    {"data\\c.ini", "c"},
};

class FileTabTest : public WindowTest {
protected:
    // Writes the archive to "tabs.big" and opens a window on it; the returned reference is the
    // fixture's current window.
    MainWindow &open_files()
    {
        return make_window(write_archive("tabs.big", FILES));
    }
    void select(const QString &name)
    {
        FileList *list = active();
        // A negative row means the list does not show the name; the fatal assertion then returns
        // only from this helper, not from the test.
        const int row = list->model_of()->row_of(name);
        ASSERT_GE(row, 0) << name.toStdString();
        list->setCurrentIndex(list->model_of()->index(row, 0));
    }
    // "s:name" is a single click, "d:name" a double click.
    void run(const QStringList &steps)
    {
        // The first two characters are the prefix, so "d:data\\a.ini" selects "data\\a.ini"; any
        // prefix other than "s:" counts as a double click.
        for (const QString &step : steps) {
            select(step.mid(2));
            // The double-click signal carries an empty QModelIndex, so the step relies only on the
            // current index that select has just set.
            if (step.startsWith("s:"))
                emit active()->file_single_clicked();
            else
                emit active()->file_double_clicked(QModelIndex());
        }
    }
    QStringList titles() const
    {
        QStringList out;
        // Each tooltip must equal its title without the unsaved marker, e.g. "data\\a.ini *" gives
        // "data\\a.ini"; remove works on the copy returned by tabText.
        for (int i = 0; i < window->tabs()->count(); ++i) {
            out << window->tabs()->tabText(i);
            EXPECT_EQ(window->tabs()->tabToolTip(i), window->tabs()->tabText(i).remove(" *"));
        }
        return out;
    }
    QString current() const { return window->tabs()->tabText(window->tabs()->currentIndex()); }
    GenericTab *tab(int index) const { return window->tabs()->file_tab(index); }
    // A negative argument aims 40 pixels right of the last tab, at empty bar space; only a press
    // is sent, with no release.
    void press(int index_or_gap, Qt::MouseButton button = Qt::MiddleButton)
    {
        QTabBar *bar = window->tabs()->tabBar();
        const QRect last = bar->tabRect(bar->count() - 1);
        const QPoint at = index_or_gap >= 0 ? bar->tabRect(index_or_gap).center()
                                            : QPoint(last.right() + 40, last.center().y());
        // The button is passed both as the event's button and as its held buttons.
        QMouseEvent event(QEvent::MouseButtonPress, at, bar->mapToGlobal(at), button, button,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(bar, &event);
    }
};

} // namespace

TEST_F(FileTabTest, ClickSequencesKeepTheRowInShape)
{
    // One click sequence with the titles and current tab it must leave; previews defaults to
    // enabled.
    struct Case {
        QStringList steps;
        QStringList titles;
        QString current;
        bool previews = true;
    };
    // The cases show that a single click replaces the one preview, which sits at index 0, a double
    // click on the previewed file turns it into an edit tab, and clicks on a file already in an
    // edit tab just switch to it.
    const Case cases[] = {
        {{"s:data\\a.ini"}, {"PREVIEW - data\\a.ini"}, "PREVIEW - data\\a.ini"},
        {{"s:data\\a.ini", "s:data\\b.ini"}, {"PREVIEW - data\\b.ini"}, "PREVIEW - data\\b.ini"},
        {{"d:data\\a.ini", "s:data\\b.ini"},
         {"PREVIEW - data\\b.ini", "data\\a.ini"},
         "PREVIEW - data\\b.ini"},
        {{"s:data\\a.ini", "d:data\\a.ini"}, {"data\\a.ini"}, "data\\a.ini"},
        {{"s:data\\a.ini", "d:data\\b.ini"},
         {"PREVIEW - data\\a.ini", "data\\b.ini"},
         "data\\b.ini"},
        {{"d:data\\a.ini", "d:data\\b.ini", "s:data\\a.ini"},
         {"data\\a.ini", "data\\b.ini"},
         "data\\a.ini"},
        {{"d:data\\a.ini", "d:data\\b.ini", "d:data\\a.ini"},
         {"data\\a.ini", "data\\b.ini"},
         "data\\a.ini"},
        {{"s:data\\a.ini", "s:data\\b.ini", "s:data\\a.ini"},
         {"PREVIEW - data\\a.ini"},
         "PREVIEW - data\\a.ini"},
        {{"s:data\\a.ini"}, {}, "", false},
        {{"s:data\\a.ini", "d:data\\a.ini"}, {"data\\a.ini"}, "data\\a.ini", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.steps.join(", ").toStdString());
        // Settings are cleared and a new window opened for each case, so no tab or preview flag
        // carries over.
        clear_settings();
        open_files();
        window->settings()->set_preview_enabled(c.previews);
        run(c.steps);
        EXPECT_EQ(titles(), c.titles);
        EXPECT_EQ(current(), c.current);
        // Only tab 0 may be a preview, and only when the expected first title starts with
        // "PREVIEW".
        for (int i = 0; i < window->tabs()->count(); ++i)
            EXPECT_EQ(tab(i)->preview, i == 0 && c.titles.at(0).startsWith("PREVIEW"));
    }
}

TEST_F(FileTabTest, RefreshKeepsRoles)
{
    open_files();
    run({"d:data\\a.ini", "d:data\\c.ini", "s:data\\b.ini"});
    ASSERT_EQ(titles(), QStringList({"PREVIEW - data\\b.ini", "data\\a.ini", "data\\c.ini"}));
    GenericTab *old_a = tab(1);
    // The file is changed behind the window; refreshing a, b and a missing name rebuilds a's tab,
    // moves it to the end and makes it current, keeps c, and ignores the missing name.
    behind(*window->session()).edit_file("data\\a.ini", "new a");
    window->tabs()->refresh_tabs({"data\\a.ini", "data\\b.ini", "data\\missing.ini"});
    EXPECT_EQ(titles(), QStringList({"PREVIEW - data\\b.ini", "data\\c.ini", "data\\a.ini"}));
    EXPECT_EQ(current(), "data\\a.ini");
    EXPECT_NE(tab(2), old_a);
    EXPECT_EQ(tab(2)->data, "new a");
    // Refreshing only b leaves the preview current.
    window->tabs()->refresh_tabs({"data\\b.ini"});
    EXPECT_EQ(current(), "PREVIEW - data\\b.ini");
}

TEST_F(FileTabTest, FailedBuildLeavesTheRowAlone)
{
    open_files();
    run({"s:data\\a.ini"});
    GenericTab *preview = tab(0);
    // Each says so in a plain box.
    for (bool as_preview : {true, false}) {
        window->tabs()->open_tab("data\\missing.ini", as_preview);
        EXPECT_EQ(dialogs.take("warning", "Error").text, "File 'data\\missing.ini' does not exist.");
    }
    EXPECT_EQ(titles(), QStringList({"PREVIEW - data\\a.ini"}));
    EXPECT_EQ(tab(0), preview);
}

TEST_F(FileTabTest, ClosingAnUnsavedTabAsks)
{
    struct Case {
        QMessageBox::StandardButton answer;
        QStringList titles;
    };
    // Cancel keeps the tab with its unsaved marker; No and Yes both close it.
    for (const Case &c : {Case{QMessageBox::Cancel, {"data\\a.ini *"}}, Case{QMessageBox::No, {}},
                          Case{QMessageBox::Yes, {}}}) {
        open_files();
        run({"d:data\\a.ini"});
        tab(0)->become_unsaved();
        dialogs.answer_question(c.answer);
        window->tabs()->close_tab_shortcut();
        const DialogCall call = dialogs.take("question", "Close unsaved?");
        EXPECT_EQ(call.text, "There is unsaved work, do you want to save before closing?");
        EXPECT_EQ(call.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        EXPECT_EQ(call.default_button, QMessageBox::Cancel);
        EXPECT_EQ(titles(), c.titles);
        if (c.answer == QMessageBox::Cancel) {
            EXPECT_TRUE(tab(0)->unsaved);
            // Clears the unsaved mark that Cancel left before the next iteration opens a new
            // window.
            tab(0)->save();
        }
    }
    // A clean tab closes without a question; with no tabs nothing happens.
    run({"d:data\\a.ini"});
    // A clean tab closes with no question queued or taken.
    window->tabs()->close_tab_shortcut();
    EXPECT_TRUE(titles().isEmpty());
    // With no tabs these three calls must neither ask nor fail.
    window->tabs()->close_tab_shortcut();
    window->tabs()->save_editor();
    window->tabs()->save_all_editors();
}

TEST_F(FileTabTest, MiddleClickClosesTheTabUnderIt)
{
    open_files();
    run({"d:data\\a.ini", "d:data\\b.ini", "d:data\\c.ini"});
    // Sizing the bar to its hint lays out the tabs so that tabRect and the gap point fall inside
    // it.
    window->tabs()->tabBar()->resize(window->tabs()->tabBar()->sizeHint());
    // A middle press on empty space and a left press on a tab must close nothing.
    press(-1);
    press(1, Qt::LeftButton);
    EXPECT_EQ(titles(), QStringList({"data\\a.ini", "data\\b.ini", "data\\c.ini"}));
    press(1);
    EXPECT_EQ(titles(), QStringList({"data\\a.ini", "data\\c.ini"}));
    tab(1)->become_unsaved();
    dialogs.answer_question(QMessageBox::Cancel);
    // The middle press on an unsaved tab asks; Cancel keeps it, still marked.
    press(1);
    dialogs.take("question", "Close unsaved?");
    EXPECT_EQ(titles(), QStringList({"data\\a.ini", "data\\c.ini *"}));
    tab(1)->save();
}

TEST_F(FileTabTest, TabMenuEntriesSaveAndClose)
{
    open_files();
    run({"d:data\\a.ini", "d:data\\b.ini"});
    tab(0)->become_unsaved();
    tab(1)->become_unsaved();
    // Only the current tab, b (the last one double-clicked), is saved, so a keeps its marker.
    window->tabs()->save_editor();
    EXPECT_EQ(titles(), QStringList({"data\\a.ini *", "data\\b.ini"}));
    window->tabs()->save_all_editors();
    EXPECT_EQ(titles(), QStringList({"data\\a.ini", "data\\b.ini"}));
    // Closes the current tab, b, which is clean after save_all_editors.
    window->tabs()->close_tab_shortcut();
    EXPECT_EQ(titles(), QStringList({"data\\a.ini"}));
    // Unsaved tabs count as unsaved work of the archive.
    tab(0)->become_unsaved();
    dialogs.answer_question(QMessageBox::No);
    // Answering No lets the archive close, and that closes the unsaved tab too.
    EXPECT_TRUE(window->lifecycle()->close_archive());
    dialogs.take("question", "Close unsaved?");
    EXPECT_TRUE(titles().isEmpty());
}

TEST_F(FileTabTest, ExternalEditTabs)
{
    QList<QUrl> opened;
    // Urls are collected instead of opened, so the test can count and inspect each external
    // launch.
    set_url_opener([&](const QUrl &url) { opened << url; });
    open_files();
    window->settings()->set_external(true);
    run({"s:data\\a.ini"});
    // Previews never go outside.
    EXPECT_TRUE(opened.isEmpty());
    // Two double clicks on the same file give one tab and a single launch.
    run({"d:data\\a.ini", "d:data\\a.ini"});
    EXPECT_EQ(titles(), QStringList({"data\\a.ini"}));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(tab(0)->external);
    EXPECT_EQ(tab(0)->findChild<QTextEdit *>()->toPlainText(), "File opened externally");
    // The folder holding the external copy must exist while the tab is open.
    const QString folder = QFileInfo(opened.at(0).toLocalFile()).absolutePath();
    EXPECT_TRUE(QFileInfo::exists(folder));

    // Refreshed: a new copy in a fresh folder, the old one gone.
    window->tabs()->refresh_tabs({"data\\a.ini"});
    ASSERT_EQ(opened.size(), 2);
    EXPECT_NE(QFileInfo(opened.at(1).toLocalFile()).absolutePath(), folder);
    EXPECT_FALSE(QFileInfo::exists(folder));

    // The setting is read at each creation.
    window->settings()->set_external(false);
    run({"d:data\\b.ini"});
    EXPECT_FALSE(tab(1)->external);

    // A name that would put the copy outside its folder adds no tab.
    window->settings()->set_external(true);
    // Such a name cannot be added any more; an archive made elsewhere may hold it.
    EXPECT_THROW(behind(*window->session()).add_file("data\\..", "x"), InvalidNameError);
    // With external editing on, this name warns and adds no tab, and nothing is launched.
    window->tabs()->open_tab("data\\..", false);
    dialogs.take("warning", "Error");
    EXPECT_EQ(titles(), QStringList({"data\\a.ini", "data\\b.ini"}));
    EXPECT_EQ(opened.size(), 2);

    // Closing the remaining tabs must remove the second copy's folder.
    window->tabs()->close_tab_shortcut();
    window->tabs()->close_tab(0);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(opened.at(1).toLocalFile()).absolutePath()));
    // Clears the opener so later tests are not left collecting urls.
    set_url_opener({});
}

TEST_F(FileTabTest, ClickOnANameTheArchiveLacksSaysSoInAPlainBox)
{
    open_files();
    run({"s:data\\a.ini"});
    // The list still shows a name the archive no longer holds, as a favorite may.
    behind(*window->session()).remove_file("data\\b.ini");
    select("data\\a.ini");
    // Installs the fixture's dialogs on the application for the keyboard step and removes them
    // afterwards.
    auto *app = qobject_cast<Application *>(QCoreApplication::instance());
    ASSERT_TRUE(app);
    app->set_dialogs(&dialogs);
    // The keyboard moves on to it, and rests.
    QTest::keyClick(active(), Qt::Key_Down);
    ASSERT_EQ(active()->current_name(), "data\\b.ini");
    // The preview for b is pending after the key press; waiting up to 5000 ms lets it settle
    // before the warning is checked.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !active()->preview_pending(); }, 5000));
    app->set_dialogs(nullptr);
    EXPECT_EQ(dialogs.take("warning", "Error").text, "File 'data\\b.ini' does not exist.");
    // The failed preview leaves the earlier preview of a in place.
    EXPECT_EQ(titles(), QStringList({"PREVIEW - data\\a.ini"}));
}

namespace {

// A tab whose save fails, like a text that does not encode.
class FailingTab : public GenericTab {
public:
    using GenericTab::GenericTab;
    // Every save throws, so callers' error paths can be checked.
    void save() override { throw EncodingError(QStringLiteral("cannot encode")); }
};

} // namespace

TEST_F(FileTabTest, FailedSaveOnCloseKeepsTheTab)
{
    open_files();
    // Built by hand rather than through open_tab so that its save fails; the tooltip is set
    // because titles() checks it.
    auto *tab = new FailingTab(window->tabs(), window->session(), "data\\a.ini", false);
    tab->generate_layout();
    window->tabs()->addTab(tab, "data\\a.ini");
    window->tabs()->setTabToolTip(0, "data\\a.ini");
    tab->become_unsaved();
    // Yes tries to save, the throw is shown as a critical box with its message, and the tab stays
    // open and marked.
    dialogs.answer_question(QMessageBox::Yes);
    window->tabs()->close_tab(0);
    dialogs.take("question", "Close unsaved?");
    EXPECT_EQ(dialogs.take("critical", "Error").text, "cannot encode");
    EXPECT_EQ(titles(), QStringList({"data\\a.ini *"}));
    // No closes without saving, so the failing save is not reached.
    dialogs.answer_question(QMessageBox::No);
    window->tabs()->close_tab(0);
    dialogs.take("question", "Close unsaved?");
    EXPECT_TRUE(titles().isEmpty());
}

TEST_F(FileTabTest, SaveAllTabsSavesEveryTabItCanAndListsTheOthers)
{
    MainWindow &w = open_files();
    const QString path = w.session()->path();
    // Appends a failing, unsaved tab at the end of the row, giving the order a, b, c.
    auto add_failing = [&](const QString &name) {
        auto *failing = new FailingTab(w.tabs(), w.session(), name, false);
        failing->generate_layout();
        w.tabs()->addTab(failing, name);
        w.tabs()->setTabToolTip(w.tabs()->count() - 1, name);
        failing->become_unsaved();
    };
    add_failing("data\\a.ini");
    run({"d:data\\b.ini"});
    add_failing("data\\c.ini");
    auto *text = qobject_cast<TextTab *>(tab(1));
    ASSERT_TRUE(text && text->text_widget);
    // Editing the text widget is enough to mark b unsaved.
    text->text_widget->setText("b2");
    ASSERT_EQ(titles(), QStringList({"data\\a.ini *", "data\\b.ini *", "data\\c.ini *"}));

    // The tab after a failing one is saved; the failing ones stay modified.
    w.tabs()->save_all_editors();
    EXPECT_EQ(dialogs.take("warning", "Tabs not saved").text,
              "These tabs could not be saved and keep their changes:<br>"
              "<b>data\\a.ini</b>: cannot encode<br><b>data\\c.ini</b>: cannot encode");
    EXPECT_EQ(titles(), QStringList({"data\\a.ini *", "data\\b.ini", "data\\c.ini *"}));
    // The session holds b's new text, while the archive on disk is unchanged until the archive
    // itself is saved.
    EXPECT_EQ(w.session()->read_file("data\\b.ini"), "b2");

    // Saving the archive stops there, so no tab's work is left out unnoticed;
    // closing the window with Yes keeps it open.
    text->text_widget->setText("b3");
    // The archive save stops at the failed tabs and adds a line saying so; the file on disk still
    // holds the original "b".
    EXPECT_FALSE(w.lifecycle()->save());
    EXPECT_TRUE(dialogs.take("warning", "Tabs not saved").text.endsWith("<br><br>The archive was not saved."));
    EXPECT_EQ(kistlib::InMemoryArchive::open(path)->read_file("data\\b.ini"), "b");
    // Yes at the close question saves the tabs; the same failures stop the close, while b3 is
    // saved and b's marker cleared.
    dialogs.answer_question(QMessageBox::Yes);
    const bool closed = close_window();
    dialogs.take("question", "Close unsaved?");
    dialogs.take("warning", "Tabs not saved");
    EXPECT_FALSE(closed);
    EXPECT_EQ(titles(), QStringList({"data\\a.ini *", "data\\b.ini", "data\\c.ini *"}));
    EXPECT_TRUE(w.session()->unsaved());
}

TEST_F(FileTabTest, ATabsSaveIsHeardAtOnce)
{
    MainWindow &w = open_files();
    QStringList heard;
    // Records both signals in the order they arrive.
    QObject::connect(w.session(), &ArchiveSession::unsaved_changed, &w,
                     [&](bool, int count) { heard << QStringLiteral("unsaved %1").arg(count); });
    QObject::connect(w.session(), &ArchiveSession::content_stored, &w,
                     [&](const QString &name) { heard << "stored " + name; });
    run({"d:data\\b.ini"});
    auto *text = qobject_cast<TextTab *>(tab(0));
    ASSERT_TRUE(text && text->text_widget);
    text->text_widget->setText("b2");
    // Editing a tab alone does not make the session unsaved.
    EXPECT_FALSE(w.session()->unsaved());

    // No event loop runs between the save and the checks.
    w.tabs()->save_editor();
    // Both signals arrive during save_editor itself, with unsaved_changed before content_stored.
    EXPECT_EQ(heard, QStringList({"unsaved 1", "stored data\\b.ini"}));
    EXPECT_EQ(w.session()->unsaved_count(), 1);
    QStringList labels;
    for (QLabel *label : w.statusBar()->findChildren<QLabel *>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("1 unsaved change")) << labels.join('|').toStdString();
    // The tab's own "Size:" follows what it stored.
    labels.clear();
    for (QLabel *label : text->findChildren<QLabel *>())
        labels << label->text();
    // "b2" is two bytes, so the tab's size label reads "2.00 B".
    EXPECT_TRUE(labels.contains("<b>Size:</b> 2.00 B")) << labels.join('|').toStdString();
}
