// The window while jobs run and around unsaved work: what it says, what it
// refuses, and how a job is stopped.

#include "window_fixture.h"

#include "app/job_progress_view.h"
#include "tabs/editor.h"
#include "tabs/text_tab.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace {

// Two ini files under backslashed archive paths, the form that names take inside the archive.
const Files SAMPLE{{"data\\ini\\weapon.ini", "Weapon Sword\nEnd\n"},
                   {"data\\ini\\armor.ini", "Armor Mail\nEnd\n"}};

// currentMessage() gives only the temporary message, so permanent counters such as "1 unsaved tab"
// are found by reading every QLabel in the status bar.
QStringList status_labels(MainWindow &w)
{
    QStringList labels;
    for (QLabel *label : w.statusBar()->findChildren<QLabel *>())
        labels << label->text();
    return labels;
}

} // namespace

TEST_F(WindowTest, CommandsDuringAJobSayTheWindowIsBusy)
{
    MainWindow &w = make_window(write_archive("a.big", SAMPLE));
    const QString other = write_archive("other.big", {{"x\\1.ini", "1"}});
    QString said;
    bool saved = true;
    // A zero-delay single shot runs on the next pass of the event loop, which comes while merged()
    // runs the merge job, so the save is tried mid-job.
    QTimer::singleShot(0, &w, [&] {
        saved = w.lifecycle()->save();
        said = w.statusBar()->currentMessage();
    });
    EXPECT_EQ(merged(w, other), QStringList{"x\\1.ini"});
    // The refused save returns false, and the status bar names the running job.
    EXPECT_FALSE(saved);
    EXPECT_EQ(said, "Busy: merging an archive; try again when it has finished");
}

TEST_F(WindowTest, ASaveIsAJobTheWindowAnswersDuring)
{
    MainWindow &w = make_window(write_archive("a.big", SAMPLE));
    // Adding a file leaves the session with unsaved work, so save() has something to write.
    w.session()->add_file("new.ini", "n");
    // The window runs its events while the archive is written; a second
    // save waits its turn.
    QString said;
    bool saved_meanwhile = true;
    // The window processes events while the outer save writes, so this lambda's save_to runs
    // during it and is refused.
    QTimer::singleShot(0, &w, [&] {
        saved_meanwhile = w.lifecycle()->save_to(folder.filePath("b.big"));
        said = w.statusBar()->currentMessage();
    });
    // The outer save still completes after refusing the inner one.
    EXPECT_TRUE(w.lifecycle()->save());
    EXPECT_EQ(said, "Busy: saving; try again when it has finished");
    EXPECT_FALSE(saved_meanwhile);
    // A refused save creates no file at all.
    EXPECT_FALSE(QFile::exists(folder.filePath("b.big")));
    EXPECT_FALSE(w.session()->unsaved());
    EXPECT_FALSE(w.progress_view()->isVisible());
    EXPECT_EQ(w.statusBar()->currentMessage(), "Archive has been saved");
}

TEST_F(WindowTest, CancelStopsAMergeThatKeepsWhatItAddedAndSaysSo)
{
    MainWindow &w = make_window(write_archive("a.big", SAMPLE));
    // armor.ini clashes with SAMPLE and asks to overwrite; the two z files are new.
    const QString other = write_archive("other.big", {{"data\\ini\\armor.ini", "new armor"},
                                                      {"z\\1.ini", "1"},
                                                      {"z\\2.ini", "2"}});
    // Cancel pressed while the first name's question is up.
    QObject::connect(w.session(), &ArchiveSession::job_started, &w, [&] {
        Job *job = w.session()->current_job();
        ASSERT_TRUE(job);
        QObject::connect(job, &Job::question, &w,
                         [&] { w.progress_view()->cancel_button()->click(); });
    });
    // Answering Yes lets armor.ini be merged before the cancel takes effect, so the job stops
    // before the z files.
    dialogs.answer_question(QMessageBox::Yes);
    const std::optional<MergeResult> result = w.edits()->merge_archive(other);
    // take() removes recorded dialogs in the order they were shown; TearDown's expect_idle fails
    // if any is left.
    dialogs.take("question", "Overwrite file?");
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->cancelled);
    EXPECT_EQ(result->merged, QStringList{"data\\ini\\armor.ini"});
    const DialogCall told = dialogs.take("information", "Merge cancelled");
    EXPECT_TRUE(told.text.contains("1 file merged")) << told.text.toStdString();
    EXPECT_EQ(w.session()->read_file("data\\ini\\armor.ini"), "new armor");
    // The cancel stops the merge before this file.
    EXPECT_FALSE(w.session()->file_exists("z\\1.ini"));
    EXPECT_FALSE(w.progress_view()->isVisible());
    EXPECT_FALSE(w.session()->busy());
}

TEST_F(WindowTest, TheProgressViewCountsFilesAndBytes)
{
    MainWindow &w = make_window(write_archive("a.big", SAMPLE));
    // The last report of 3 of 3 files and 2048 bytes shows as "2.00 KB", since 2048 / 1024 = 2.
    Job job(QStringLiteral("test"), [](Job::Control &control) {
        control.progress(0, 3, 0);
        control.progress(3, 3, 2048, QStringLiteral("last.ini"));
        return std::any();
    }, nullptr);
    // When run() returns, the view holds the job's last counts and is hidden again.
    w.progress_view()->run(&job, QStringLiteral("Working"), QStringLiteral("Working hard"));
    EXPECT_EQ(w.progress_view()->counts(), "3 of 3 files, 2.00 KB");
    EXPECT_FALSE(w.progress_view()->isVisible());

    // Bytes are whole, as in the list: "0 B", not "0.00 B".
    const struct {
        // done is the file count and bytes the byte count, both reported against a total of 3
        // files.
        qint64 done, bytes;
        const char *counts;
    } steps[] = {{0, 0, "0 of 3 files, 0 B"}, {1, 900, "1 of 3 files, 900 B"}};
    for (const auto &step : steps) {
        // step is captured by reference; each job runs to its end inside run(), before the loop
        // moves to the next step.
        Job partial(QStringLiteral("test"), [&step](Job::Control &control) {
            control.progress(step.done, 3, step.bytes);
            return std::any();
        }, nullptr);
        w.progress_view()->run(&partial, QStringLiteral("Working"), QStringLiteral("Working hard"));
        EXPECT_EQ(w.progress_view()->counts().toStdString(), step.counts);
    }
}

TEST_F(WindowTest, AnUnsavedTabMarksTheTitleAndTheStatusBar)
{
    // The title is the archive's file name followed by the program name.
    MainWindow &w = make_window(write_archive("a.big", SAMPLE));
    EXPECT_EQ(w.windowTitle(), "a.big - Quenbar v2");
    w.tabs()->open_tab("data\\ini\\weapon.ini", false);
    auto *text = qobject_cast<TextTab *>(w.tabs()->file_tab(w.tabs()->currentIndex()));
    ASSERT_TRUE(text && text->text_widget);
    text->text_widget->setText("Weapon Axe\nEnd\n");
    // Text typed in a tab is not yet the archive's, so the session is not unsaved; only the
    // title's " * " and the tab counter show it.
    EXPECT_FALSE(w.session()->unsaved());
    EXPECT_EQ(w.windowTitle(), "a.big * - Quenbar v2");
    EXPECT_TRUE(status_labels(w).contains("1 unsaved tab")) << status_labels(w).join('|').toStdString();

    // Stored in the archive: the archive's change is counted instead.
    w.tabs()->save_editor();
    // save_editor moves the edit into the archive, so the counter switches from tabs to changes.
    EXPECT_TRUE(status_labels(w).contains("1 unsaved change"));
    EXPECT_FALSE(status_labels(w).contains("1 unsaved tab"));
    // The archive is still unsaved on disk, so the title keeps its mark.
    EXPECT_EQ(w.windowTitle(), "a.big * - Quenbar v2");
}

TEST_F(WindowTest, QuitAsksAboutUnsavedWorkAndASaveIsSaidInTheStatusBar)
{
    const QString path = write_archive("a.big", SAMPLE);
    MainWindow &w = make_window(path);
    QAction *quit = nullptr;
    // Matches the menu text with its & accelerator; the last action with that text wins.
    for (QAction *action : w.all_actions()) {
        if (action->text() == "&Quit")
            quit = action;
    }
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    w.show();
    w.session()->add_file("new.ini", "n");
    // Cancel at "Close unsaved?" keeps the window open.
    dialogs.answer_question(QMessageBox::Cancel);
    quit->trigger();
    dialogs.take("question", "Close unsaved?");
    EXPECT_TRUE(w.isVisible());

    // Ctrl+S: no box, the words in the status bar.
    EXPECT_TRUE(w.lifecycle()->save());
    // A save shows no dialog, so there is nothing to take and TearDown's expect_idle still holds.
    EXPECT_EQ(w.statusBar()->currentMessage(), "Archive has been saved");
    EXPECT_EQ(w.windowTitle(), "a.big - Quenbar v2");
    // With nothing unsaved, Quit asks no question and closes the window.
    quit->trigger();
    EXPECT_FALSE(w.isVisible());
}

class UnsavedTabTest : public WindowTest {
protected:
    // Returns null when the tab is not a text tab, so callers ASSERT on the result; EXPECT is used
    // here because a fatal assertion cannot return a pointer.
    TextTab *edit(MainWindow &w, const QString &name, const QString &text)
    {
        w.tabs()->open_tab(name, false);
        auto *tab = qobject_cast<TextTab *>(w.tabs()->file_tab(w.tabs()->currentIndex()));
        EXPECT_TRUE(tab && tab->text_widget);
        if (tab && tab->text_widget)
            tab->text_widget->setText(text);
        return tab;
    }
    // row_of turns the archive name into a model row. ClearAndSelect leaves that row as the only
    // selection, and NoUpdate moves the current index there without changing the selection again.
    void select(const QString &name)
    {
        FileList *list = active();
        const QModelIndex index = list->model()->index(list->model_of()->row_of(name), 0);
        list->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
        list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    }
};

TEST_F(UnsavedTabTest, RenameCarriesTheEditsAndMergeKeepsThem)
{
    MainWindow &w = make_window(write_archive("a.big", SAMPLE));
    ASSERT_TRUE(edit(w, "data\\ini\\weapon.ini", "Weapon Axe\nEnd\n"));
    select("data\\ini\\weapon.ini");
    // The scripted text answers the "Filename" prompt that rename shows.
    dialogs.answer_text("data\\ini\\weapon2.ini");
    w.edits()->rename();
    dialogs.take("get_wrapped_text", "Filename");
    dialogs.take("information", "Done");
    EXPECT_EQ(w.session()->read_file("data\\ini\\weapon2.ini"), "Weapon Axe\nEnd\n");
    // The rename moves the open tab to the new name instead of opening a second one.
    ASSERT_EQ(w.tabs()->count(), 1);
    EXPECT_EQ(w.tabs()->file_tab(0)->name, "data\\ini\\weapon2.ini");

    // A merge that replaces the file of an unsaved tab leaves the tab's edits.
    TextTab *tab = edit(w, "data\\ini\\armor.ini", "Armor Plate\nEnd\n");
    ASSERT_TRUE(tab);
    const QString other = write_archive("other.big", {{"data\\ini\\armor.ini", "merged"}});
    // Yes at "Overwrite file?" lets the merge replace armor.ini in the archive.
    dialogs.answer_question(QMessageBox::Yes);
    EXPECT_EQ(merged(w, other), QStringList{"data\\ini\\armor.ini"});
    dialogs.take("question", "Overwrite file?");
    // The tab keeps its object and its place, and its typed text is not replaced by the merged
    // file.
    ASSERT_EQ(w.tabs()->file_tab(w.tabs()->currentIndex()), tab);
    EXPECT_TRUE(tab->unsaved);
    EXPECT_EQ(tab->text_widget->text(), "Armor Plate\nEnd\n");
    // The status message names the file whose tab kept its edits.
    EXPECT_TRUE(w.statusBar()->currentMessage().contains("data\\ini\\armor.ini"));

    // Delete says what is lost with the file.
    select("data\\ini\\armor.ini");
    // Answering No deletes nothing; only the question's text is checked.
    dialogs.answer_question(QMessageBox::No);
    w.edits()->delete_selection();
    EXPECT_TRUE(dialogs.take("question", "Delete file?").text.contains("unsaved edits"));
}

TEST_F(WindowTest, AMissingPathIsSaidInTheStatusBar)
{
    const QString missing = folder.filePath("missing.big");
    MainWindow &w = make_window(missing);
    // A path that does not exist leaves no archive open and is reported only in the status bar.
    EXPECT_FALSE(w.session()->is_open());
    EXPECT_EQ(w.statusBar()->currentMessage(), "No such file: " + missing);
}

// counted() uses the singular only for 1, and 0 is plural; its optional third argument is the
// plural wording.
TEST(Wording, OneIsSingularEveryOtherCountPlural)
{
    EXPECT_EQ(counted(1, "file"), "1 file");
    EXPECT_EQ(counted(0, "file"), "0 files");
    EXPECT_EQ(counted(2, "file is", "files are"), "2 files are");
    EXPECT_EQ(found_text(1, 1), "Found <b>1</b> instance over <b>1</b> file. Filtering list.");
    EXPECT_EQ(found_text(3, 2), "Found <b>3</b> instances over <b>2</b> files. Filtering list.");
}
