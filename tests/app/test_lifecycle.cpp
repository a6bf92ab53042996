// Start-up, open, new, save, save as and close with the unsaved-work question.

#include "window_fixture.h"

#include "utils/errors.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QTabBar>

namespace {

// Tests for the main window's archive lifecycle: the empty start state, opening from the command
// line or a file dialog, failed opens, new archives in both formats, save and save as, save
// errors, and the question asked before unsaved work is closed. Each test builds a window through
// the WindowTest fixture and scripts every dialog answer ahead of the call that shows it. It then
// takes that dialog back by kind and title to check what was asked. SAMPLE is the two-file archive
// most tests write to disk first.
const Files SAMPLE{{"data\\ini\\weapon.ini", "Weapon"}, {"art\\tex.dds", "DDS "}};

// Body of the "Close unsaved?" question, compared word for word against what the window asks.
const QString UNSAVED_TEXT =
    QStringLiteral("There is unsaved work, would you like to save it before closing?");

// A file tab stand-in: the window reads `unsaved` and calls `save`.
class UnsavedPage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool unsaved MEMBER unsaved)
public:
    // Starts true, so a window holding this page sees unsaved work as soon as the tab is added.
    bool unsaved = true;
    // Counts calls to save; save also clears unsaved, so the window sees no unsaved work from this
    // page after one save.
    int saves = 0;
public slots:
    void save()
    {
        ++saves;
        unsaved = false;
    }
};

// An archive whose rewrite is too large for the format.
class OversizedArchive : public kistlib::InMemoryArchive {
public:
    // An empty entry map in the BIG4 format, so the only thing under test is the failing save.
    OversizedArchive() : InMemoryArchive(kistlib::EntryMap(), QStringLiteral("BIG4")) {}
    // Throws on every call whatever the path, which the lifecycle must turn into the "File Size
    // Error" warning instead of a crash.
    void save(const QString &) override { throw MaxSizeError(QStringLiteral("too big")); }
};

} // namespace

TEST_F(WindowTest, StartsLockedWithOneListAndTheNewTabTab)
{
    MainWindow &w = make_window();
    EXPECT_EQ(w.windowTitle(), "No Archive Open - Quenbar v2");
    EXPECT_FALSE(w.session()->is_open());
    // The central widget stays disabled until an archive is open, so no list or tab can be used
    // before then.
    EXPECT_FALSE(w.centralWidget()->isEnabled());
    ASSERT_EQ(w.lists()->count(), 2);
    EXPECT_EQ(w.lists()->tabText(0), "List");
    // Index 1 is the new-tab tab: it has no text, only an icon, and no close button on either
    // side, so it can't be closed like a list.
    EXPECT_EQ(w.lists()->tabText(1), "");
    EXPECT_FALSE(w.lists()->tabIcon(1).isNull());
    EXPECT_EQ(w.lists()->tabBar()->tabButton(1, QTabBar::RightSide), nullptr);
    EXPECT_EQ(w.lists()->tabBar()->tabButton(1, QTabBar::LeftSide), nullptr);
    EXPECT_EQ(w.lists()->currentIndex(), 0);
    EXPECT_EQ(w.tabs()->count(), 0);
}

TEST_F(WindowTest, CommandLineArchiveIsOpenedAndAMissingOneIgnored)
{
    const QString path = write_archive("start.big", SAMPLE);
    MainWindow &w = make_window(path);
    EXPECT_EQ(w.windowTitle(), "start.big - Quenbar v2");
    EXPECT_TRUE(w.centralWidget()->isEnabled());
    // The list shows names sorted, so "art\\tex.dds" comes before "data\\ini\\weapon.ini" whatever
    // the order in SAMPLE.
    EXPECT_EQ(active()->files_list(), QStringList({"art\\tex.dds", "data\\ini\\weapon.ini"}));

    // A path that doesn't exist on the command line just leaves this second window with no
    // archive.
    MainWindow &other = make_window(folder.filePath("missing.big"));
    EXPECT_EQ(other.windowTitle(), "No Archive Open - Quenbar v2");
    EXPECT_FALSE(other.session()->is_open());
}

TEST_F(WindowTest, OpenCommandAsksForAFileAndStoresItsFolder)
{
    MainWindow &w = make_window();
    // An empty answer stands for a cancelled dialog.
    dialogs.answer_file({});
    w.lifecycle()->open();
    const DialogCall cancelled = dialogs.take("open_file", "Open file");
    // The dialog's text holds the file-type filter and its report holds the starting folder, which
    // is the home folder while no last folder is stored.
    EXPECT_EQ(cancelled.text, "Big files (*.big);;All files (*)");
    EXPECT_EQ(cancelled.report, QDir::homePath());
    EXPECT_FALSE(w.session()->is_open());

    const QString path = write_archive("a.big", SAMPLE);
    dialogs.answer_file(path);
    w.lifecycle()->open();
    dialogs.take("open_file", "Open file");
    EXPECT_EQ(w.session()->path(), path);
    EXPECT_EQ(w.windowTitle(), "a.big - Quenbar v2");
    // A successful open stores the file's folder as the last folder and puts the normalized path
    // at the front of the recent files.
    EXPECT_EQ(w.settings()->last_dir(), folder.absolutePath());
    EXPECT_EQ(w.settings()->recent_files(), QStringList{normal_path(path)});
    EXPECT_EQ(active()->files_list().size(), 2);
}

TEST_F(WindowTest, FailedOpenShowsErrorAndLeavesNoArchive)
{
    const QString good = write_archive("good.big", SAMPLE);
    const QString text = write_text("notes.big", "just some text, not an archive at all");
    MainWindow &w = make_window(good);
    // Three kinds of bad input: a text file, a missing path and an empty file. Each one must fail
    // in the same way.
    for (const QString &bad : {text, folder.filePath("gone.big"), write_text("empty.big", "")}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(w.open_path(bad));
        const DialogCall error = dialogs.take("critical", "Error");
        EXPECT_FALSE(error.text.isEmpty());
        // A failed open also drops the archive that was open before it, so the window ends up with
        // no archive rather than the old one.
        EXPECT_FALSE(w.session()->is_open());
        EXPECT_TRUE(w.session()->path().isEmpty());
        EXPECT_EQ(w.windowTitle(), "No Archive Open - Quenbar v2");
        EXPECT_FALSE(w.centralWidget()->isEnabled());
        EXPECT_TRUE(active()->files_list().isEmpty());
    }
    // Failures never reach the recent files; only the good archive opened at start-up stays
    // listed.
    EXPECT_EQ(w.settings()->recent_files(), QStringList{normal_path(good)});
}

TEST_F(WindowTest, UnsavedWorkQuestionOnOpen)
{
    const QString first = write_archive("first.big", SAMPLE);
    const QString second = write_archive("second.big", {{"b.ini", "b"}});
    MainWindow &w = make_window(first);
    // Adding a file makes the session's work unsaved, so the next open must ask first.
    w.session()->add_file("new.ini", "x");

    // Cancel keeps the archive and its pending edit.
    dialogs.answer_question(QMessageBox::Cancel);
    EXPECT_FALSE(w.open_path(second));
    const DialogCall question = dialogs.take("question", "Close unsaved?");
    EXPECT_EQ(question.text, UNSAVED_TEXT);
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Cancel is the default button, so pressing Enter on the question keeps the work.
    EXPECT_EQ(question.default_button, QMessageBox::Cancel);
    EXPECT_EQ(w.session()->path(), first);
    EXPECT_TRUE(w.session()->archive()->file_exists("new.ini"));

    // No drops the edit and opens without asking again.
    dialogs.answer_question(QMessageBox::No);
    EXPECT_TRUE(w.open_path(second));
    dialogs.take("question", "Close unsaved?");
    EXPECT_EQ(w.session()->path(), second);
    // The first archive on disk still holds only its two SAMPLE files, so answering No wrote
    // nothing.
    EXPECT_EQ(kistlib::InMemoryArchive::open(first)->file_list().size(), 2);

    // Yes saves first.
    w.session()->add_file("c.ini", "c");
    dialogs.answer_question(QMessageBox::Yes);
    EXPECT_TRUE(w.open_path(first));
    dialogs.take("question", "Close unsaved?");
    EXPECT_EQ(window->statusBar()->currentMessage(), "Archive has been saved");
    // Yes saved the pending file into the archive being closed (second) before first was opened
    // again.
    EXPECT_TRUE(kistlib::InMemoryArchive::open(second)->file_exists("c.ini"));
}

TEST_F(WindowTest, YesWithoutAPathAsksWhereAndCancellingCancelsTheClose)
{
    MainWindow &w = make_window();
    dialogs.answer_item(QStringLiteral("BIG4 (for BFME games)"));
    w.lifecycle()->new_archive();
    // The new archive has no path yet, so saving it needs a file dialog.
    dialogs.take("get_item", "New Archive");
    w.session()->add_file("a.ini", "a");

    dialogs.answer_question(QMessageBox::Yes);
    dialogs.answer_file({});
    // Yes with no path opens the save dialog. An empty answer there cancels the save, and with it
    // the whole close, which returns false.
    EXPECT_FALSE(w.lifecycle()->close_archive());
    dialogs.take("question", "Close unsaved?");
    dialogs.take("save_file", "Save archive");
    EXPECT_TRUE(w.session()->is_open());
    // The "*" after the name marks unsaved work, and an archive with no path is shown as "Untitled
    // Archive".
    EXPECT_EQ(w.windowTitle(), "Untitled Archive * - Quenbar v2");

    // The window closes only when the question lets it.
    dialogs.answer_question(QMessageBox::Cancel);
    QCloseEvent refused;
    // A real close event goes through the same question. The event is accepted only when the
    // answer allows the close.
    QCoreApplication::sendEvent(&w, &refused);
    dialogs.take("question", "Close unsaved?");
    EXPECT_FALSE(refused.isAccepted());

    dialogs.answer_question(QMessageBox::No);
    QCloseEvent allowed;
    QCoreApplication::sendEvent(&w, &allowed);
    dialogs.take("question", "Close unsaved?");
    EXPECT_TRUE(allowed.isAccepted());
}

TEST_F(WindowTest, UnsavedFileTabIsSavedBeforeTheArchiveAndTabsClosedWithIt)
{
    const QString path = write_archive("tabs.big", SAMPLE);
    MainWindow &w = make_window(path);
    auto *page = new UnsavedPage;
    // The tab's text names an archive file, and the page reports unsaved work until its save slot
    // runs.
    w.tabs()->addTab(page, "data\\ini\\weapon.ini");
    // QPointer turns null once the page is deleted, which shows whether closing the archive really
    // destroyed the tab.
    QPointer<UnsavedPage> watch(page);

    dialogs.answer_question(QMessageBox::Yes);
    EXPECT_TRUE(w.lifecycle()->close_archive());
    dialogs.take("question", "Close unsaved?");
    // Yes saves the archive even though the work came only from the file tab, since the tab is
    // saved first and then the archive.
    EXPECT_EQ(window->statusBar()->currentMessage(), "Archive has been saved");
    EXPECT_EQ(w.tabs()->count(), 0);
    // Closed tabs are deleted later, so deferred deletes must be run before the QPointer can be
    // null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(w.windowTitle(), "No Archive Open - Quenbar v2");
}

TEST_F(WindowTest, NewArchiveInEitherFormat)
{
    for (const auto &[item, magic] : std::vector<std::pair<QString, QByteArray>>{
             {"BIG4 (for BFME games)", "BIG4"}, {"BIGF (for C&C Generals)", "BIGF"}}) {
        SCOPED_TRACE(magic.toStdString());
        MainWindow &w = make_window();
        const QStringList recent = w.settings()->recent_files();
        // std::nullopt stands for cancelling the format choice, so no archive is created.
        dialogs.answer_item(std::nullopt);
        EXPECT_FALSE(w.lifecycle()->create_archive());
        dialogs.take("get_item", "New Archive");
        EXPECT_FALSE(w.session()->is_open());

        dialogs.answer_item(item);
        EXPECT_TRUE(w.lifecycle()->create_archive());
        const DialogCall ask = dialogs.take("get_item", "New Archive");
        EXPECT_EQ(ask.text, "Select archive format:");
        EXPECT_EQ(ask.items, QStringList({"BIG4 (for BFME games)", "BIGF (for C&C Generals)"}));
        // The first format in the list is preselected.
        EXPECT_EQ(ask.current, 0);
        EXPECT_EQ(w.windowTitle(), "Untitled Archive - Quenbar v2");
        EXPECT_TRUE(w.centralWidget()->isEnabled());
        // A new archive has no path, so it doesn't enter the recent files until it is saved.
        EXPECT_EQ(w.settings()->recent_files(), recent);

        w.session()->add_file("a.ini", "a");
        const QString target = folder.filePath(QString::fromLatin1(magic) + ".big");
        dialogs.answer_file(target);
        EXPECT_TRUE(w.lifecycle()->save());
        dialogs.take("save_file", "Save archive");
        EXPECT_EQ(w.statusBar()->currentMessage(), "Archive has been saved");
        QFile saved(target);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        // The saved file starts with the four magic bytes of the chosen format, which shows the
        // choice reached the archive.
        EXPECT_EQ(saved.read(4), magic);
        EXPECT_EQ(w.session()->path(), target);
        EXPECT_EQ(w.windowTitle(), QString::fromLatin1(magic) + ".big - Quenbar v2");
        EXPECT_EQ(w.settings()->recent_files().value(0), normal_path(target));
    }
}

TEST_F(WindowTest, SaveAsMovesTheTitleAndTheRecentFiles)
{
    const QString path = write_archive("orig.big", SAMPLE);
    MainWindow &w = make_window(path);
    w.session()->add_file("extra.ini", "e");
    // An archive that already has a path is saved in place with no dialog, so no dialog call is
    // taken here.
    EXPECT_TRUE(w.lifecycle()->save());
    EXPECT_EQ(window->statusBar()->currentMessage(), "Archive has been saved");
    EXPECT_TRUE(kistlib::InMemoryArchive::open(path)->file_exists("extra.ini"));

    const QString copy = folder.filePath("copy.big");
    dialogs.answer_file(copy);
    EXPECT_TRUE(w.lifecycle()->save_as());
    dialogs.take("save_file", "Save archive");
    EXPECT_EQ(window->statusBar()->currentMessage(), "Archive has been saved");
    EXPECT_EQ(w.windowTitle(), "copy.big - Quenbar v2");
    // Save as puts the new path first in the recent files and keeps the old one after it.
    EXPECT_EQ(w.settings()->recent_files(), QStringList({normal_path(copy), normal_path(path)}));

    // Cancelling the dialog saves nothing.
    dialogs.answer_file({});
    EXPECT_FALSE(w.lifecycle()->save_as());
    dialogs.take("save_file", "Save archive");
    EXPECT_EQ(w.session()->path(), copy);
}

TEST_F(WindowTest, SaveErrorsKeepTheArchiveAndItsWork)
{
    const QString path = write_archive("keep.big", SAMPLE);
    MainWindow &w = make_window(path);

    // Too large for the format.
    w.session()->adopt(std::make_unique<OversizedArchive>(), path);
    w.session()->add_file("huge.bin", "x");
    EXPECT_FALSE(w.lifecycle()->save());
    const DialogCall size = dialogs.take("warning", "File Size Error");
    EXPECT_EQ(size.text, "File has reached maximum size, the BIG format only supports up to "
                         "4.3GB per archive. Please remove some files and try saving again.");
    // After the size error the path and the pending file both stay, so nothing is lost and the
    // user can remove files and retry.
    EXPECT_EQ(w.session()->path(), path);
    EXPECT_TRUE(w.session()->archive()->file_exists("huge.bin"));

    // A folder that cannot be written to.
    w.session()->adopt(kistlib::InMemoryArchive::open(path), path);
    w.session()->add_file("more.ini", "m");
    const QString blocked = folder.filePath("no-such-folder/out.big");
    // The target's folder doesn't exist, so writing fails at the file system.
    EXPECT_FALSE(w.lifecycle()->save_to(blocked));
    // A missing folder is not a permissions problem: the system's reason shows.
    const DialogCall failed = dialogs.take("critical", "Failed");
    EXPECT_TRUE(failed.text.contains("No such file or directory")) << failed.text.toStdString();
    EXPECT_EQ(w.session()->path(), path);
    EXPECT_EQ(w.windowTitle(), "keep.big * - Quenbar v2");
    // A failed save to another path changes neither the session path, the title's unsaved mark nor
    // the recent files.
    EXPECT_EQ(w.settings()->recent_files(), QStringList{normal_path(path)});

    // The failed save already folded the edit into the archive's image; the
    // work is still unsaved, so closing asks.
    dialogs.answer_question(QMessageBox::Cancel);
    EXPECT_FALSE(w.lifecycle()->close_archive());
    dialogs.take("question", "Close unsaved?");
    // Cancel on the question leaves the archive open with the pending file still in it.
    EXPECT_TRUE(w.session()->archive()->file_exists("more.ini"));
}

#include "test_lifecycle.moc"
