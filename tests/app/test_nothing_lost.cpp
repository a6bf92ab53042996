// Paths that used to lose work or crash: a failing save behind the close
// question, merges that dropped the unsaved state, commands during a merge or
// a search, save and extraction failures, and an archive changed on disk.

#include "window_fixture.h"

#include "app/job_progress_view.h"
#include "kistlib/disk_archive.h"
#include "utils/errors.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMenuBar>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>

namespace {

// Two small INI files under data\ini, used as the starting contents of most archives here. Paths
// use backslashes, the separator the archive entries are written with.
const Files SAMPLE{{"data\\ini\\weapon.ini", "Weapon Sword\nEnd\n"},
                   {"data\\ini\\armor.ini", "Armor Mail\nEnd\n"}};

// An archive whose file system refuses the save with `error_number`.
class RefusedArchive : public kistlib::InMemoryArchive {
public:
    // An empty BIG4 in-memory archive whose save always throws a FileSystemError with the strerror
    // text for the given errno. Once adopted by the session, it lets a test choose which system
    // reason a failed save reports, without touching the disk.
    explicit RefusedArchive(int error_number)
        : InMemoryArchive(kistlib::EntryMap(), QStringLiteral("BIG4")), m_error(error_number)
    {
    }
    // The message carries the target path and the local-encoding text for m_error. The tests below
    // match that text against the save failure box.
    void save(const QString &path) override
    {
        throw FileSystemError(QStringLiteral("Could not write '%1': %2")
                                  .arg(path, QString::fromLocal8Bit(std::strerror(m_error))));
    }

private:
    // The errno value, such as EACCES or EROFS, fixed at construction and used on every save.
    int m_error;
};

// Unlike the helper in the menus tests, this one does not skip menu-owning actions. The first
// action with exactly this text is returned, or nullptr if there is none.
QAction *find_action(MainWindow &w, const QString &text)
{
    for (QAction *action : w.all_actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Large-archive mode or not, as the parameter says.
class ModeWindowTest : public WindowTest, public ::testing::WithParamInterface<bool> {
protected:
    // The base fixture is set up first, then the large-archive option is stored from the
    // parameter, before the test body makes any window.
    void SetUp() override
    {
        WindowTest::SetUp();
        Settings().set_large_archive(GetParam());
    }
};

// Extract All into `out` (made first), which ends in the "Extraction
// incomplete" box; that box.
DialogCall extract_all_incomplete(MainWindow &w, ScriptedDialogs &dialogs, const QString &out)
{
    // mkpath also creates missing parents, such as out for out/inner. The folder answer is queued
    // before extract_all. The two takes assert that the directory prompt came first and the
    // incomplete warning second, and the warning is returned for the caller to inspect.
    QDir().mkpath(out);
    dialogs.answer_file(out);
    w.edits()->extract_all();
    dialogs.take("existing_directory", "Extract all files to directory");
    return dialogs.take("warning", "Extraction incomplete");
}

} // namespace

// Yes on the close question starts a save, and the read-only file makes that save fail. The window
// must stay open with the added file and the unsaved state intact. Write permission is restored at
// the end.
TEST_F(WindowTest, ClosingTheWindowKeepsTheWorkWhenTheSaveBehindYesFails)
{
    const QString path = write_archive("keep.big", SAMPLE);
    MainWindow &w = make_window(path);
    ASSERT_TRUE(w.edits()->add_file_to_archive(write_text("note.txt", "note"), "note.txt").added);
    // The save behind Yes fails: the file is read-only.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));

    dialogs.answer_question(QMessageBox::Yes);
    // close_window reports whether the close went through. Both boxes must have appeared in order:
    // the question, then the critical failure.
    const bool closed = close_window();
    dialogs.take("question", "Close unsaved?");
    dialogs.take("critical", "Failed");
    EXPECT_FALSE(closed);
    EXPECT_TRUE(w.session()->file_exists("note.txt"));
    EXPECT_TRUE(w.session()->unsaved());
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A name must fit the archive's index. Adding a folder takes in what fits and names the rest in
// one warning, while a single add or a rename is refused outright.
TEST_F(WindowTest, NamesTheArchiveCannotHoldAreRefusedWhenAdded)
{
    MainWindow &w = make_window(write_archive("keep.big", SAMPLE));
    // Folders whose names the archive's Latin-1 index cannot hold.
    QDir(folder.path()).mkpath(QStringLiteral("mod/иван"));
    write_text(QStringLiteral("mod/иван/note.txt"), "note");
    write_text(QStringLiteral("mod/иван/more.txt"), "more");
    write_text(QStringLiteral("mod/fine.txt"), "fine");

    // A folder: what fits goes in, the rest is named in one warning.
    dialogs.answer_file(folder.filePath("mod"));
    w.edits()->add_folder();
    dialogs.take("existing_directory", "Add directory");
    const DialogCall refused = dialogs.take("warning", "Files not added");
    EXPECT_TRUE(refused.text.startsWith("These files were not added:<br><b>mod\\иван\\"))
        << refused.text.toStdString();
    EXPECT_TRUE(refused.text.contains("'и' is not one of them"));
    // Exactly two bold names appear, one for each file under иван.
    EXPECT_EQ(refused.text.count("<b>"), 2);
    EXPECT_EQ(w.session()->read_file("mod\\fine.txt"), "fine");
    // Only mod\fine.txt went in, so there is exactly one unsaved change.
    EXPECT_EQ(w.session()->unsaved_count(), 1);

    // One file, and a rename: refused at once, nothing changes.
    EXPECT_FALSE(w.edits()->add_file_to_archive(folder.filePath("mod/иван/note.txt"), "иван\\note.txt").added);
    EXPECT_TRUE(dialogs.take("warning", "Error").text.startsWith("The name 'иван\\note.txt' cannot be stored"));
    EXPECT_THROW(w.session()->rename_file("mod\\fine.txt", "иван.txt"), InvalidNameError);
    // Three entries means the two SAMPLE files plus mod\fine.txt; neither the refused add nor the
    // refused rename changed the list.
    EXPECT_EQ(w.session()->file_list().size(), 3);

    // So the close question's Yes saves and closes.
    dialogs.answer_question(QMessageBox::Yes);
    const bool closed = close_window();
    dialogs.take("question", "Close unsaved?");
    EXPECT_EQ(window->statusBar()->currentMessage(), "Archive has been saved");
    EXPECT_TRUE(closed);
}

// A merge into a new archive that was never saved must still count as unsaved. The incoming 60 +
// 40 bytes pass the threshold of 10. Afterwards modified_entries is empty, yet the close question
// still appears, and Cancel keeps the merged file.
TEST_P(ModeWindowTest, AMergeIntoANewArchiveStaysUnsaved)
{
    MainWindow &w = make_window();
    dialogs.answer_item(QStringLiteral("BIG4 (for BFME games)"));
    ASSERT_TRUE(w.lifecycle()->create_archive());
    dialogs.take("get_item", "New Archive");
    const QString other = write_archive("other.big", {{"x\\a.bin", QByteArray(60, 'a')},
                                                      {"x\\b.bin", QByteArray(40, 'b')}});
    // Above the threshold the new archive is rewritten where it lives.
    w.session()->merge_save_threshold = 10;
    dialogs.answer_file(other);
    w.edits()->merge_archives();
    dialogs.take("open_files", "Select an archive to merge");
    EXPECT_TRUE(w.session()->archive()->modified_entries().isEmpty());
    EXPECT_TRUE(active()->files_list().contains("x\\b.bin"));

    dialogs.answer_question(QMessageBox::Cancel);
    EXPECT_FALSE(w.lifecycle()->close_archive());
    dialogs.take("question", "Close unsaved?");
    EXPECT_TRUE(w.session()->file_exists("x\\a.bin"));
}

// The archive's folder is deleted after opening, so the save a merge makes past the threshold
// fails with the system's "No such file or directory". Only x\a.bin may be reported merged, so the
// merge halts at the failed save. The merged file stays readable, and the close question still
// guards it.
TEST_P(ModeWindowTest, AMergeWhoseSaveFailsStopsAndKeepsTheWorkUnsaved)
{
    QDir(folder.path()).mkpath("sub");
    const QString path = write_archive("sub/a.big", SAMPLE);
    MainWindow &w = make_window(path);
    QDir(folder.filePath("sub")).removeRecursively();
    const QString other = write_archive("other.big", {{"x\\a.bin", QByteArray(60, 'a')},
                                                      {"x\\b.bin", QByteArray(40, 'b')}});
    // The large archive still reads from its file, held open though it is gone.
    w.session()->merge_save_threshold = 10;
    EXPECT_EQ(merged(w, other), QStringList{"x\\a.bin"});
    const DialogCall stopped = dialogs.take("warning", "Merge stopped");
    EXPECT_TRUE(stopped.text.contains("No such file or directory")) << stopped.text.toStdString();
    EXPECT_TRUE(active()->files_list().contains("x\\a.bin"));

    dialogs.answer_question(QMessageBox::Cancel);
    EXPECT_FALSE(w.lifecycle()->close_archive());
    dialogs.take("question", "Close unsaved?");
    EXPECT_EQ(w.session()->read_file("x\\a.bin"), QByteArray(60, 'a'));
}

// A zero-delay timer runs while the merge lets events through. It tries every route to closing:
// the menu action, its Ctrl+Shift+W shortcut, close_archive and a window close event. Each must be
// refused, and the archive must stay open. Afterwards both files are in and the window is unlocked
// again.
TEST_P(ModeWindowTest, CommandsDuringAMergeAreRefused)
{
    MainWindow &w = make_window(write_archive("a.big", SAMPLE));
    const QString other = write_archive("other.big", {{"x\\1.ini", "1"}, {"x\\2.ini", "2"}});
    bool ran = false;
    // Runs while the merge lets the window repaint its box.
    QTimer::singleShot(0, &w, [&] {
        ran = true;
        // A modal box with only Cancel covers the window.
        ASSERT_TRUE(w.progress_view()->isVisible());
        EXPECT_TRUE(w.progress_view()->cancel_button()->isVisible());
        EXPECT_EQ(w.progress_view()->windowModality(), Qt::ApplicationModal);
        EXPECT_FALSE(w.centralWidget()->isEnabled());
        QAction *close = find_action(w, "&Close");
        ASSERT_TRUE(close);
        EXPECT_FALSE(close->isEnabled());
        close->trigger();
        // Ctrl+Shift+W is the &Close shortcut, so the key route is tried separately from
        // trigger().
        QTest::keyClick(&w, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_FALSE(w.lifecycle()->close_archive());
        QCloseEvent window_close;
        QCoreApplication::sendEvent(&w, &window_close);
        EXPECT_FALSE(window_close.isAccepted());
        EXPECT_TRUE(w.session()->is_open());
    });
    EXPECT_EQ(merged(w, other), QStringList({"x\\1.ini", "x\\2.ini"}));
    // ran shows the timer fired during the merge; otherwise the checks inside it would simply have
    // been skipped.
    EXPECT_TRUE(ran);
    EXPECT_TRUE(w.session()->is_open());
    EXPECT_EQ(w.session()->read_file("x\\2.ini"), "2");
    EXPECT_TRUE(w.centralWidget()->isEnabled());
    EXPECT_TRUE(find_action(w, "&Close")->isEnabled());
}

// During the search the progress box gets a close event, Escape and reject(), and it must stay
// visible. It goes away only once the result box has been shown and the session is no longer busy.
TEST_P(ModeWindowTest, TheSearchBoxCannotBeClosedBeforeTheResult)
{
    MainWindow &w = make_window(write_archive("a.big", SAMPLE));
    QTimer::singleShot(0, &w, [&] {
        ASSERT_TRUE(w.progress_view()->isVisible());
        QCloseEvent close; // what Alt+F4 sends
        QCoreApplication::sendEvent(w.progress_view(), &close);
        QTest::keyClick(w.progress_view(), Qt::Key_Escape);
        w.progress_view()->reject();
        EXPECT_TRUE(w.progress_view()->isVisible());
    });
    dialogs.answer_text("Sword");
    w.edits()->search_archive(false);
    dialogs.take("get_text", "Search archive");
    // The box came down only with the result.
    EXPECT_EQ(dialogs.take("information", "Search finished").text,
              "Found <b>1</b> instance over <b>1</b> file. Filtering list.");
    EXPECT_FALSE(w.session()->busy());
    EXPECT_FALSE(w.progress_view()->isVisible());
}

// With nothing selected, both adding and removing favourites warn with the same text, and
// favorite_list is still nullptr afterwards.
TEST_F(WindowTest, FavoritesWithNothingSelectedSaySo)
{
    MainWindow &w = make_window(write_archive("a.big", SAMPLE));
    w.lists()->add_favorites();
    EXPECT_EQ(dialogs.take("warning", "No file selected").text, "You have not selected a file");
    w.lists()->remove_favorites();
    EXPECT_EQ(dialogs.take("warning", "No file selected").text, "You have not selected a file");
    EXPECT_EQ(w.lists()->favorite_list, nullptr);
}

// The permissions text appears only for EACCES and EPERM; ENOENT, EROFS and ENOSPC show strerror's
// text instead. adopt swaps in a RefusedArchive at the same path to force each errno, and a file
// is added before each save so there is something to save.
TEST_F(WindowTest, SaveFailuresShowTheSystemsReasonAndPermissionsOnlyForRefusedAccess)
{
    const QString path = write_archive("keep.big", SAMPLE);
    MainWindow &w = make_window(path);
    const QString permissions = "Could not save due to missing permissions. Use Save As to save it "
                                "somewhere this application has access to.";

    // A folder that does not exist: the system's reason.
    w.session()->add_file("more.ini", "m");
    // Saving into a folder that does not exist fails and leaves the session's path unchanged.
    EXPECT_FALSE(w.lifecycle()->save_to(folder.filePath("no-such-folder/out.big")));
    const DialogCall missing = dialogs.take("critical", "Failed");
    EXPECT_NE(missing.text, permissions);
    EXPECT_TRUE(missing.text.contains(QString::fromLocal8Bit(std::strerror(ENOENT))))
        << missing.text.toStdString();
    EXPECT_EQ(w.session()->path(), path);

    for (int refused : {EACCES, EPERM}) {
        w.session()->adopt(std::make_unique<RefusedArchive>(refused), path);
        w.session()->add_file("x.ini", "x");
        EXPECT_FALSE(w.lifecycle()->save());
        EXPECT_EQ(dialogs.take("critical", "Failed").text, permissions);
    }
    // A read-only file system says so, offers Save As, and never advises admin.
    w.session()->adopt(std::make_unique<RefusedArchive>(EROFS), path);
    w.session()->add_file("x.ini", "x");
    EXPECT_FALSE(w.lifecycle()->save());
    const QString read_only = dialogs.take("critical", "Failed").text;
    EXPECT_TRUE(read_only.contains(QString::fromLocal8Bit(std::strerror(EROFS)))) << read_only.toStdString();
    EXPECT_TRUE(read_only.contains("Save As")) << read_only.toStdString();
    EXPECT_FALSE(read_only.contains("admin")) << read_only.toStdString();
    w.session()->adopt(std::make_unique<RefusedArchive>(ENOSPC), path);
    w.session()->add_file("x.ini", "x");
    EXPECT_FALSE(w.lifecycle()->save());
    EXPECT_TRUE(dialogs.take("critical", "Failed")
                    .text.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))));
    // After every refused save the work is still unsaved.
    EXPECT_TRUE(w.session()->unsaved());
}

// With no owner write bit, save fails with the permissions text, and neither the session nor the
// file on disk changes. Save As to a new path then succeeds and clears the unsaved state.
TEST_P(ModeWindowTest, AReadOnlyArchiveShowsThePermissionsTextAndKeepsTheWork)
{
    const QString path = write_archive("locked.big", SAMPLE);
    MainWindow &w = make_window(path);
    // The mode bits are judged as they stand, also for root.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    w.session()->add_file("mine.ini", "m");
    EXPECT_FALSE(w.lifecycle()->save());
    EXPECT_EQ(dialogs.take("critical", "Failed").text,
              "Could not save due to missing permissions. Use Save As to save it somewhere this "
              "application has access to.");
    EXPECT_TRUE(w.session()->unsaved());
    EXPECT_EQ(w.session()->read_file("mine.ini"), "m");
    EXPECT_EQ(w.session()->path(), path);
    // Reopening from disk confirms that mine.ini never reached the locked file.
    EXPECT_FALSE(kistlib::InMemoryArchive::open(path)->file_exists("mine.ini"));

    // Saved elsewhere, the work is kept there.
    const QString copy = folder.filePath("copy.big");
    dialogs.answer_file(copy);
    EXPECT_TRUE(w.lifecycle()->save_as());
    dialogs.take("save_file", "Save archive");
    EXPECT_EQ(window->statusBar()->currentMessage(), "Archive has been saved");
    EXPECT_FALSE(w.session()->unsaved());
    EXPECT_TRUE(kistlib::InMemoryArchive::open(copy)->file_exists("mine.ini"));
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TEST_P(ModeWindowTest, ExtractAllPassesOverRefusedNamesAndListsThem)
{
    // Written with harmless names, then patched to names that would leave
    // the folder, as a hostile archive holds them.
    auto image = kistlib::InMemoryArchive::empty();
    image->add_file("a.txt", "A");
    image->add_file("xx\\xx\\evil.txt", "evil");
    image->add_file("z\\z.txt", "Z");
    QByteArray bytes = image->bytes();
    bytes.replace("xx\\xx\\evil.txt", "..\\..\\evil.txt");
    MainWindow &w = make_window(write_text("odd.big", bytes));

    const QString out = folder.filePath("out/inner");
    const DialogCall report = extract_all_incomplete(w, dialogs, out);
    EXPECT_TRUE(report.text.startsWith("2 files were extracted. This file was not:"))
        << report.text.toStdString();
    EXPECT_TRUE(report.text.contains("<b>..\\..\\evil.txt</b>"));
    EXPECT_TRUE(report.text.contains("leave the target folder"));
    EXPECT_TRUE(QFile::exists(out + "/a.txt"));
    EXPECT_TRUE(QFile::exists(out + "/z/z.txt"));
    EXPECT_FALSE(QFile::exists(folder.filePath("evil.txt")));
    // last_dir is set to the chosen folder even though the extraction was incomplete.
    EXPECT_EQ(w.settings()->last_dir(), out);
}

// "xx\evil.ini" and "..\evil.ini" are both 11 characters. Of the 303 entries, the file data and
// the 300 more files are extracted (301), while data\inside.ini and ..\evil.ini are not (2).
TEST_P(ModeWindowTest, ExtractAllWritesPastAFileWhereAFolderGoes)
{
    // `data` is a file, so `data\inside.ini` has no folder to go in; the
    // hostile name is patched in as above. Runs of files are written
    // together: the 300 others span more than one.
    auto image = kistlib::InMemoryArchive::empty();
    image->add_file("data", "D");
    image->add_file("data\\inside.ini", "I");
    image->add_file("xx\\evil.ini", "E");
    for (int i = 0; i < 300; ++i)
        image->add_file(QStringLiteral("more\\%1.ini").arg(i, 3, 10, QLatin1Char('0')), "M");
    QByteArray bytes = image->bytes();
    bytes.replace("xx\\evil.ini", "..\\evil.ini");
    MainWindow &w = make_window(write_text("clash.big", bytes));

    const QString out = folder.filePath("out");
    const DialogCall report = extract_all_incomplete(w, dialogs, out);
    EXPECT_TRUE(report.text.startsWith("301 files were extracted. These 2 files were not:"))
        << report.text.toStdString();
    // The clash is reported with the full folder path that could not be made and the system's
    // reason.
    EXPECT_TRUE(report.text.contains("<b>data\\inside.ini</b>: Could not create the folder '"
                                     + out + "/data': Not a directory"))
        << report.text.toStdString();
    EXPECT_TRUE(report.text.contains("<b>..\\evil.ini</b>")) << report.text.toStdString();
    // All 300 files arrive despite the earlier failures, so a failed name does not stop the runs
    // after it.
    EXPECT_EQ(QDir(out + "/more").entryList(QDir::Files).size(), 300);
    EXPECT_TRUE(QFileInfo(out + "/data").isFile());
    EXPECT_FALSE(QFile::exists(folder.filePath("evil.ini")));
}

// After another program rewrites a.big, the two modes differ. Memory mode asks before saving over
// it; large mode refuses, since its entries are read from that file. The 5 ms pause puts the
// rewrite after the open in time.
TEST_P(ModeWindowTest, AnArchiveChangedByAnotherProgramIsNoticed)
{
    const QString path = write_archive("a.big", SAMPLE);
    MainWindow &w = make_window(path);
    w.session()->add_file("mine.ini", "m");
    QThread::msleep(5);
    const QByteArray theirs =
        kistlib::InMemoryArchive::open(write_archive("theirs.big", {{"their.ini", "t"}}))
            ->archive();
    write_text("a.big", theirs);

    // GetParam() true is large-archive mode. Clicking the first file warns and opens no tab, and
    // save also only warns, with no question to answer.
    if (GetParam()) {
        // Its files are read from there: nothing is read from the changed file.
        active()->setCurrentIndex(active()->model()->index(0, 0));
        emit active()->file_single_clicked();
        EXPECT_TRUE(dialogs.take("warning", "Archive changed").text.contains("a.big"));
        EXPECT_EQ(w.tabs()->count(), 0);
        EXPECT_FALSE(w.lifecycle()->save());
        dialogs.take("warning", "Archive changed");
        return;
    }
    dialogs.answer_question(QMessageBox::No);
    EXPECT_FALSE(w.lifecycle()->save());
    const DialogCall asked = dialogs.take("question", "Archive changed");
    EXPECT_EQ(asked.text, "<b>a.big</b> was changed by another program since it was opened. "
                          "Save over it and lose those changes?");
    // No is the default button. Answering No leaves the other program's bytes on disk, which
    // reading the file back confirms.
    EXPECT_EQ(asked.default_button, QMessageBox::No);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), theirs);
    file.close();

    // Yes saves over the changed file, and reopening it shows mine.ini inside.
    dialogs.answer_question(QMessageBox::Yes);
    EXPECT_TRUE(w.lifecycle()->save());
    dialogs.take("question", "Archive changed");
    EXPECT_EQ(window->statusBar()->currentMessage(), "Archive has been saved");
    EXPECT_TRUE(kistlib::InMemoryArchive::open(path)->file_exists("mine.ini"));
}

// Each parameterised test runs twice, named with the suffix Memory for false and Large for true.
INSTANTIATE_TEST_SUITE_P(Modes, ModeWindowTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Large" : "Memory"; });
