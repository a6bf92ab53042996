// The commands that change the archive or copy out of it, drag and drop, and
// the content search, with the archive in memory and on disk.

#include "window_fixture.h"

#include "kistlib/disk_archive.h"
#include "tabs/generic_tab.h"
#include "tabs/wrapping_input_dialog.h"
#include "utils/errors.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace {

// Two entries share the data\ini folder and one lies under lang. The tests need this mix for name
// guessing, for extraction into folders and for content search.
const Files SAMPLE{
    {"data\\ini\\weapon.ini", "Weapon Sword\nEnd\n"},
    {"data\\ini\\armor.ini", "Armor Mail\nEnd\n"},
    {"lang\\english.str", "NAME:Sword\n"},
};

// An archive that can never be rewritten: the format's size limit.
class FullArchive : public kistlib::InMemoryArchive {
public:
    // Both save and _pack throw MaxSizeError, so any write the session attempts fails with the
    // size error, whichever way it goes.
    explicit FullArchive(const QByteArray &image) : InMemoryArchive(image) {}
    void save(const QString &) override { throw MaxSizeError(QStringLiteral("too big")); }

protected:
    void _pack(const QString &) override { throw MaxSizeError(QStringLiteral("too big")); }
};

// The bool parameter selects large-archive mode. The suite is instantiated with false and true,
// named Memory and Large.
class EditTest : public WindowTest, public ::testing::WithParamInterface<bool> {
protected:
    // Opens an archive of `files`, in large-archive mode when the test's parameter says so.
    MainWindow &open_window(const Files &files = SAMPLE)
    {
        // The mode is stored before the window is made, so the window opens the archive in that
        // mode.
        Settings().set_large_archive(GetParam());
        archive_path = write_archive("edit.big", files);
        // The bytes on disk just after writing are kept so that expect_file_untouched can compare
        // against them.
        original = read_bytes(archive_path);
        return make_window(archive_path);
    }
    static QByteArray read_bytes(const QString &path)
    {
        QFile file(path);
        // An unreadable file reads as empty, which differs from any non-empty original.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Clears the list's selection, then selects each name's row. Each row also becomes current
    // without changing the selection, so the last name given ends up current.
    void select(const QStringList &names)
    {
        FileList *list = active();
        list->clearSelection();
        for (const QString &name : names) {
            // row_of maps the name to its row in the list's own model, whatever order the list
            // shows.
            const QModelIndex index = list->model()->index(list->model_of()->row_of(name), 0);
            list->selectionModel()->select(index, QItemSelectionModel::Select);
            list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
    }
    // Nothing reaches the archive file before a save.
    void expect_file_untouched() { EXPECT_EQ(read_bytes(archive_path), original); }

    QString archive_path;
    QByteArray original;
};

} // namespace

// Answers are queued before each command and used in order by the dialogs it raises. Each take
// then checks the next dialog the command raised, by kind and title, in order.
TEST_P(EditTest, AddFileAsksTheNameAndTheOverwrite)
{
    MainWindow &w = open_window();
    const QString local = write_text("weapon.ini", "Weapon Axe\n");
    w.settings()->set_smart_replace_enabled(true);

    // No: nothing changes.
    dialogs.answer_file(local);
    dialogs.answer_text("data\\ini\\weapon.ini");
    dialogs.answer_question(QMessageBox::No);
    w.edits()->add_file();
    dialogs.take("open_file", "Add file");
    const DialogCall name = dialogs.take("get_wrapped_text", "Filename");
    // The report field holds the proposed default. The guess is the archive entry whose last
    // component equals the local file's name, here weapon.ini.
    EXPECT_EQ(name.text, "Save the file under the following name:");
    // The guess: the archive's weapon.ini, not superweapon or the local path.
    EXPECT_EQ(name.report, "data\\ini\\weapon.ini");
    const DialogCall overwrite = dialogs.take("question", "Overwrite file?");
    EXPECT_EQ(overwrite.text, "<b>data\\ini\\weapon.ini</b> already exists, overwrite?");
    EXPECT_EQ(overwrite.default_button, QMessageBox::No);
    EXPECT_TRUE(w.session()->archive()->modified_entries().isEmpty());
    // The folder of the chosen local file becomes last_dir even though the overwrite was refused.
    EXPECT_EQ(w.settings()->last_dir(), folder.path());

    // Yes replaces; a new name joins the lists, trimmed.
    dialogs.answer_text("data\\ini\\weapon.ini");
    dialogs.answer_question(QMessageBox::Yes);
    // add_local_file starts at the name question, skipping the open-file dialog.
    EXPECT_TRUE(w.edits()->add_local_file(local).added);
    dialogs.take("get_wrapped_text", "Filename");
    dialogs.take("question", "Overwrite file?");
    EXPECT_EQ(w.session()->archive()->read_file("data\\ini\\weapon.ini"), "Weapon Axe\n");

    // Leading and trailing spaces are trimmed, so the entry is stored as new\axe.ini.
    dialogs.answer_text("  new\\axe.ini  ");
    EXPECT_TRUE(w.edits()->add_local_file(local).added);
    dialogs.take("get_wrapped_text", "Filename");
    EXPECT_TRUE(active()->files_list().contains("new\\axe.ini"));

    // Cancel, or only spaces: nothing.
    dialogs.answer_text(std::nullopt);
    // A nullopt answer stands for Cancel, which the result reports as its answer. A name of only
    // spaces asks once and adds nothing.
    EXPECT_EQ(w.edits()->add_local_file(local).answer, QMessageBox::Cancel);
    dialogs.answer_text("   ");
    EXPECT_FALSE(w.edits()->add_local_file(local).added);
    dialogs.take("get_wrapped_text", "Filename");
    dialogs.take("get_wrapped_text", "Filename");

    // A new empty file.
    dialogs.answer_text("blank.ini");
    // new_file asks only for a name and stores empty content under it.
    w.edits()->new_file();
    dialogs.take("get_wrapped_text", "Filename");
    EXPECT_EQ(w.session()->archive()->read_file("blank.ini"), "");
    // Every change so far lives in the session; the file on disk still holds the original bytes.
    expect_file_untouched();
}

TEST_P(EditTest, FailedAdditionLeavesTheArchiveAsItWas)
{
    // A stored name with "/" exists but cannot be added again (the archive
    // is written with "\" and the index byte patched).
    Settings().set_large_archive(GetParam());
    // The name with "\" has the same length as its "/" form, so replacing the bytes keeps every
    // offset in the written index valid.
    auto image = kistlib::InMemoryArchive::empty();
    image->add_file("odd\\name.txt", "old");
    image->add_file("a.txt", "A");
    QByteArray bytes = image->bytes();
    bytes.replace("odd\\name.txt", "odd/name.txt");
    archive_path = write_text("slash.big", bytes);
    MainWindow &w = make_window(archive_path);
    const QString local = write_text("new.txt", "new");

    // The first case pairs an unreadable local file with a name that exists. The second pairs a
    // readable file with a stored name the archive refuses.
    const struct {
        QString url;
        QString name;
    } cases[] = {
        {folder.filePath("missing.txt"), "a.txt"}, // unreadable local file
        {local, "odd/name.txt"},                   // a name the archive refuses
    };
    for (const auto &c : cases) {
        // Both target names already exist, so the overwrite question comes before the failure and
        // needs its Yes.
        dialogs.answer_question(QMessageBox::Yes);
        const auto result = w.edits()->add_file_to_archive(c.url, c.name);
        EXPECT_FALSE(result.added);
        dialogs.take("question", "Overwrite file?");
        dialogs.take("warning", "Error");
    }
    // The failed additions leave both entries' contents as they were and leave no pending entry
    // behind.
    EXPECT_EQ(w.session()->archive()->read_file("a.txt"), "A");
    EXPECT_EQ(w.session()->archive()->read_file("odd/name.txt"), "old");
    EXPECT_TRUE(w.session()->archive()->modified_entries().isEmpty());
}

TEST_P(EditTest, AddFolderNamesFilesFromTheChosenFolderAndAsksOncePerAnswer)
{
    // The archive holds a, b and c under data\ini with "old" content, so each of them conflicts
    // with a file in the added folder.
    MainWindow &w = open_window({{"data\\ini\\a.ini", "old a"},
                                 {"data\\ini\\b.ini", "old b"},
                                 {"data\\ini\\c.ini", "old c"}});
    // These files get flattened names such as mod_data_ini_a.ini and sit outside the chosen
    // folder, so they must not be added.
    for (const char *name : {"a.ini", "b.ini", "c.ini"})
        write_text(QStringLiteral("mod/data/ini/%1").arg(name).replace("/", "_"), "");
    QDir(folder.path()).mkpath("mod/data/ini/deep");
    for (const char *name : {"a.ini", "b.ini", "c.ini", "deep/new.ini"}) {
        QFile file(folder.filePath(QStringLiteral("mod/data/ini/%1").arg(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each real file holds "new " followed by its relative path, so its content shows which
        // file it came from.
        file.write(QByteArray("new ") + name);
    }

    // The first question answered No, the second Yes to All: no third one.
    dialogs.answer_file(folder.filePath("mod/data"));
    // The No keeps only the file named in the first question. YesToAll replaces the next one and
    // covers the third without asking.
    dialogs.answer_question(QMessageBox::No);
    dialogs.answer_question(QMessageBox::YesToAll);
    w.edits()->add_folder();
    dialogs.take("existing_directory", "Add directory");
    const DialogCall first = dialogs.take("question", "Overwrite file?");
    dialogs.take("question", "Overwrite file?");
    dialogs.expect_idle();

    int kept = 0;
    for (const char *letter : {"a", "b", "c"}) {
        const QString name = QStringLiteral("data\\ini\\%1.ini").arg(letter);
        // The order of the questions is not fixed, so the file that was kept is found from the
        // first question's text. Exactly one of the three keeps its "old" content.
        const bool asked_first = first.text.contains(name);
        EXPECT_EQ(w.session()->archive()->read_file(name).startsWith("old"), asked_first) << letter;
        kept += asked_first;
    }
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(w.session()->archive()->read_file("data\\ini\\deep\\new.ini"), "new deep/new.ini");
    EXPECT_TRUE(active()->files_list().contains("data\\ini\\deep\\new.ini"));
    EXPECT_EQ(w.settings()->last_dir(), folder.filePath("mod/data"));
    expect_file_untouched();
}

TEST_P(EditTest, DeleteAsksPerFileUntilYesToAll)
{
    MainWindow &w = open_window();
    const QStringList all{"data\\ini\\armor.ini", "data\\ini\\weapon.ini", "lang\\english.str"};

    select(all);
    // One No per selected file: the command asks three times and deletes none.
    for (int i = 0; i < 3; ++i)
        dialogs.answer_question(QMessageBox::No);
    w.edits()->delete_selection();
    const DialogCall question = dialogs.take("question", "Delete file?");
    EXPECT_TRUE(question.text.startsWith("Are you sure you want to delete <b>"));
    dialogs.take("question", "Delete file?");
    dialogs.take("question", "Delete file?");
    EXPECT_EQ(w.session()->archive()->file_list().size(), 3);

    // A tab is opened on one of the files so the test can check that it closes when its file is
    // deleted.
    w.tabs()->open_tab("lang\\english.str");
    select(all);
    // A single YesToAll answers for all three files, so only one question is raised.
    dialogs.answer_question(QMessageBox::YesToAll);
    w.edits()->delete_selection();
    dialogs.take("question", "Delete file?");
    EXPECT_EQ(dialogs.take("information", "Done").text, "File selection has been deleted");
    EXPECT_TRUE(w.session()->archive()->file_list().isEmpty());
    EXPECT_TRUE(active()->files_list().isEmpty());
    EXPECT_EQ(w.tabs()->count(), 0);

    // Nothing selected.
    w.edits()->delete_selection();
    EXPECT_EQ(dialogs.take("warning", "No file selected").text, "You have not selected a file");
    expect_file_untouched();
}

TEST_P(EditTest, RenameKeepsTheContentUnderTheNewName)
{
    MainWindow &w = open_window();
    const QString old_name = "data\\ini\\armor.ini";

    // Same name, empty name, Cancel: nothing.
    for (const std::optional<QString> &answer :
         {std::optional<QString>(old_name), std::optional<QString>("  "),
          std::optional<QString>()}) {
        select({old_name});
        dialogs.answer_text(answer);
        w.edits()->rename();
        const DialogCall call = dialogs.take("get_wrapped_text", "Filename");
        EXPECT_EQ(call.text, "Rename data\\ini\\armor.ini as:");
        EXPECT_EQ(call.report, old_name);
    }
    EXPECT_TRUE(w.session()->archive()->modified_entries().isEmpty());

    // A name that is taken or has "/": a plain warning, the file keeps its
    // name and its tab.
    w.tabs()->open_tab(old_name);
    for (const QString &bad : {QStringLiteral("lang\\english.str"), QStringLiteral("a/b.ini")}) {
        select({old_name});
        dialogs.answer_text(bad);
        w.edits()->rename();
        dialogs.take("get_wrapped_text", "Filename");
        EXPECT_FALSE(dialogs.take("warning", "Error").text.isEmpty());
        EXPECT_EQ(w.session()->archive()->read_file(old_name), "Armor Mail\nEnd\n");
        EXPECT_EQ(w.tabs()->count(), 1);
    }

    // The file is opened again so the successful rename has a tab to carry along.
    w.tabs()->open_tab(old_name);
    select({old_name});
    dialogs.answer_text("data\\ini\\mail.ini");
    w.edits()->rename();
    dialogs.take("get_wrapped_text", "Filename");
    EXPECT_EQ(dialogs.take("information", "Done").text, "File renamed");
    EXPECT_FALSE(w.session()->archive()->file_exists(old_name));
    EXPECT_EQ(w.session()->archive()->read_file("data\\ini\\mail.ini"), "Armor Mail\nEnd\n");
    EXPECT_FALSE(active()->files_list().contains(old_name));
    EXPECT_TRUE(active()->files_list().contains("data\\ini\\mail.ini"));
    // The tab followed the file to its new name.
    ASSERT_EQ(w.tabs()->count(), 1);
    // The tab now carries the new name, not the old one.
    EXPECT_EQ(w.tabs()->file_tab(0)->name, "data\\ini\\mail.ini");
    expect_file_untouched();
}

TEST_P(EditTest, ExtractCopyNameAndDump)
{
    MainWindow &w = open_window();
    // last_dir is set so the proposed target lands in a known folder.
    w.settings()->set_last_dir(folder.path());

    // One file: its last component proposed in the last folder.
    select({"data\\ini\\weapon.ini"});
    const QString one = folder.filePath("out/weapon-copy.ini");
    QDir(folder.path()).mkpath("out");
    dialogs.answer_file(one);
    w.edits()->extract();
    // The proposal is last_dir plus the entry's last component. The user picks out/weapon-copy.ini
    // instead, and its folder, out, becomes last_dir.
    EXPECT_EQ(dialogs.take("save_file", "Extract file").report, folder.filePath("weapon.ini"));
    EXPECT_EQ(dialogs.take("information", "Done").text, "File selection has been extracted");
    EXPECT_EQ(read_bytes(one), "Weapon Sword\nEnd\n");
    EXPECT_EQ(w.settings()->last_dir(), folder.filePath("out"));

    // Several: into a folder, following the backslashes.
    select({"data\\ini\\weapon.ini", "lang\\english.str"});
    dialogs.answer_file(folder.filePath("many"));
    w.edits()->extract();
    dialogs.take("existing_directory", "Extract filtered files to directory");
    dialogs.take("information", "Done");
    EXPECT_EQ(read_bytes(folder.filePath("many/lang/english.str")), "NAME:Sword\n");
    EXPECT_FALSE(QFile::exists(folder.filePath("many/data/ini/armor.ini")));

    dialogs.answer_file(folder.filePath("all"));
    w.edits()->extract_all();
    dialogs.take("existing_directory", "Extract all files to directory");
    EXPECT_EQ(dialogs.take("information", "Done").text, "All files have been extracted");
    EXPECT_EQ(read_bytes(folder.filePath("all/data/ini/armor.ini")), "Armor Mail\nEnd\n");

    // copy_name copies the current name, which select made the last one given, armor.ini.
    select({"lang\\english.str", "data\\ini\\armor.ini"});
    w.edits()->copy_name();
    EXPECT_EQ(QApplication::clipboard()->text(), "data\\ini\\armor.ini");

    // The whole list, then a filtered list with every item hidden.
    dialogs.answer_file(folder.filePath("dump.txt"));
    w.edits()->dump_list(false);
    dialogs.take("save_file", "Save dump");
    EXPECT_EQ(dialogs.take("information", "Dump Generated").text,
              "File list dump has been created");
    // The dump joins the list's names with "\n", in the list's order, with no newline at the end.
    EXPECT_EQ(read_bytes(folder.filePath("dump.txt")),
              "data\\ini\\armor.ini\ndata\\ini\\weapon.ini\nlang\\english.str");
    // With every item hidden, the filtered dump still writes a file, and it is empty. Extracting
    // the filtered list also reports success with nothing to write.
    active()->set_hidden([](const QString &, bool) { return true; });
    dialogs.answer_file(folder.filePath("hidden.txt"));
    w.edits()->dump_list(true);
    dialogs.take("save_file", "Save dump");
    dialogs.take("information", "Dump Generated");
    EXPECT_TRUE(QFile::exists(folder.filePath("hidden.txt")));
    EXPECT_EQ(read_bytes(folder.filePath("hidden.txt")), "");
    dialogs.answer_file(folder.filePath("none"));
    w.edits()->extract_filtered();
    dialogs.take("existing_directory", "Extract filtered files to directory");
    EXPECT_EQ(dialogs.take("information", "Done").text, "Filtered files have been extracted");
    expect_file_untouched();
}

TEST_P(EditTest, ExpectedErrorsOfCommandsSayWhyInAPlainBox)
{
    MainWindow &w = open_window();
    const QString local = write_text("local.ini", "local");
    const QString locked = write_text("locked.ini", "locked");
    // Refused by its permission bits, also to root.
    QFile::setPermissions(locked, QFileDevice::Permissions());
    const QString not_an_archive = write_text("notes.big", "just some notes");
    // A name shown in a list that the archive does not hold, as a favorite may be.
    auto missing = [&] {
        w.lists()->add_favorites({"data\\gone.ini"});
        select({"data\\gone.ini"});
    };
    // armor switches to the first list other than the favorites before selecting armor.ini.
    auto armor = [&] {
        w.lists()->setCurrentIndex(w.lists()->indexOf(w.lists()->all_but_favorite().first()));
        select({"data\\ini\\armor.ini"});
    };

    // Each before entry is split at its first colon into a dialog kind and a title.
    struct Case {
        const char *what;
        std::function<void()> act;
        // The dialogs before the warning, "kind:title".
        QStringList before;
        QString says;
    };
    // An empty says matches any text, so those cases check only that a plain warning came.
    const std::vector<Case> cases{
        {"rename onto a taken name",
         [&] { armor(); dialogs.answer_text("lang\\english.str"); w.edits()->rename(); },
         {"get_wrapped_text:Filename"}, "File 'lang\\english.str' already exists."},
        {"rename to a name Latin-1 cannot hold",
         [&] { armor(); dialogs.answer_text("data\\ini\\броня.ini"); w.edits()->rename(); },
         {"get_wrapped_text:Filename"}, "'б' is not one of them"},
        {"rename a name the archive lacks",
         [&] { missing(); dialogs.answer_text("data\\back.ini"); w.edits()->rename(); },
         {"get_wrapped_text:Filename"}, "File 'data\\gone.ini' does not exist."},
        {"delete a name the archive lacks",
         [&] { missing(); dialogs.answer_question(QMessageBox::Yes); w.edits()->delete_selection(); },
         {"question:Delete file?"}, "File 'data\\gone.ini' does not exist."},
        {"extract a name the archive lacks",
         [&] { missing(); dialogs.answer_file(folder.filePath("gone.ini")); w.edits()->extract(); },
         {"save_file:Extract file"}, "File 'data\\gone.ini' does not exist."},
        {"open a name the archive lacks",
         [&] { missing(); emit active()->file_double_clicked(QModelIndex()); }, {},
         "File 'data\\gone.ini' does not exist."},
        {"add a file whose permissions forbid reading",
         [&] { w.edits()->add_file_to_archive(locked, "data\\locked.ini"); }, {},
         "its permissions do not allow reading it."},
        {"add a folder as a file",
         [&] { w.edits()->add_file_to_archive(folder.path(), "data\\folder.ini"); }, {},
         "it is a folder, not a file."},
        {"add a file that vanished",
         [&] { w.edits()->add_file_to_archive(folder.filePath("vanished.ini"), "data\\v.ini"); }, {},
         "the file does not exist (any more)."},
        {"merge a file that is not an archive",
         [&] { dialogs.answer_file(not_an_archive); w.edits()->merge_archives(); },
         {"open_files:Select an archive to merge"}, ""},
        {"dump the list onto a folder",
         [&] { dialogs.answer_file(folder.path()); w.edits()->dump_list(false); },
         {"save_file:Save dump"}, ""},
    };
    // For each case, the command must not throw and the warning must not carry a call trace. No
    // dialog may be left over, and no edit may stay pending.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NO_THROW(c.act());
        for (const QString &call : c.before)
            dialogs.take(call.section(':', 0, 0), call.section(':', 1));
        const DialogCall warning = dialogs.take("warning", "Error");
        EXPECT_TRUE(warning.text.contains(c.says)) << warning.text.toStdString();
        EXPECT_FALSE(warning.text.contains("Call trace"));
        dialogs.expect_idle();
        EXPECT_TRUE(w.session()->archive()->modified_entries().isEmpty());
    }

    // Add File proposes the file's own name; a name Latin-1 cannot hold is
    // asked again with the reason, and Cancel ends the command.
    dialogs.answer_file(local);
    dialogs.answer_text("data\\ini\\щит.ini");
    dialogs.answer_text(std::nullopt);
    w.edits()->add_file();
    dialogs.take("open_file", "Add file");
    // The first proposal is the local file's own name, local.ini.
    EXPECT_EQ(dialogs.take("get_wrapped_text", "Filename").report, QFileInfo(local).fileName());
    const DialogCall again = dialogs.take("get_wrapped_text", "Filename");
    EXPECT_TRUE(again.text.contains("'щ' is not one of them")) << again.text.toStdString();
    EXPECT_EQ(again.report, "data\\ini\\щит.ini");
    EXPECT_FALSE(w.session()->file_exists("data\\ini\\щит.ini"));
    EXPECT_EQ(w.session()->archive()->read_file("data\\ini\\armor.ini"), "Armor Mail\nEnd\n");
    expect_file_untouched();
}

TEST_P(EditTest, DraggedNamesLeaveAsFilesWithTheirFolders)
{
    MainWindow &w = open_window();
    // A pending edit leaves as it is now.
    w.session()->add_file("data\\ini\\weapon.ini", "Weapon Axe\n");
    select({"data\\ini\\weapon.ini", "lang\\english.str"});
    // drag_data writes the selected files under a temporary root and returns one URL for each
    // distinct top-level folder, here data and lang.
    std::unique_ptr<QMimeData> data(active()->drag_data());
    ASSERT_TRUE(data);
    const QList<QUrl> urls = data->urls();
    ASSERT_EQ(urls.size(), 2);
    const QString root = QFileInfo(urls.first().toLocalFile()).absolutePath();
    EXPECT_EQ(urls.at(0).toLocalFile(), root + "/data");
    EXPECT_EQ(urls.at(1).toLocalFile(), root + "/lang");
    EXPECT_EQ(read_bytes(root + "/data/ini/weapon.ini"), "Weapon Axe\n");
    EXPECT_EQ(read_bytes(root + "/lang/english.str"), "NAME:Sword\n");
    // Only the selected files are written, so armor.ini is absent.
    EXPECT_FALSE(QFileInfo::exists(root + "/data/ini/armor.ini"));

    // The next drag writes into a folder of its own.
    select({"data\\ini\\armor.ini"});
    // A later drag uses a new root, and the files of the earlier root remain.
    std::unique_ptr<QMimeData> next(active()->drag_data());
    ASSERT_TRUE(next);
    ASSERT_EQ(next->urls().size(), 1);
    EXPECT_NE(QFileInfo(next->urls().first().toLocalFile()).absolutePath(), root);
    EXPECT_EQ(read_bytes(root + "/data/ini/weapon.ini"), "Weapon Axe\n");

    // Dropped back onto the window, they are not added to the archive again.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    w.dropEvent(&drop);
    EXPECT_EQ(w.session()->file_list().size(), 3);

    // The copies go with the window.
    window.reset();
    EXPECT_FALSE(QFileInfo::exists(root));
}

TEST_P(EditTest, MergeAsksAgainForEachArchive)
{
    MainWindow &w = open_window();
    const QString first = write_archive("first.big", {{"data\\ini\\weapon.ini", "first"},
                                                      {"data\\ini\\armor.ini", "first"},
                                                      {"new\\one.ini", "1"}});
    const QString second = write_archive("second.big", {{"data\\ini\\weapon.ini", "second"},
                                                        {"new\\two.ini", "2"}});

    // Only weapon.ini conflicts in second.big, so YesToAll is asked once. merged returns the names
    // it added or replaced.
    dialogs.answer_question(QMessageBox::YesToAll);
    EXPECT_EQ(merged(w, second), QStringList({"data\\ini\\weapon.ini", "new\\two.ini"}));
    dialogs.take("question", "Overwrite file?");
    EXPECT_EQ(w.session()->archive()->read_file("data\\ini\\weapon.ini"), "second");
    // Yes to All held for one archive: first.big asks again.
    dialogs.answer_question(QMessageBox::No);
    dialogs.answer_question(QMessageBox::Yes);
    EXPECT_EQ(merged(w, first), QStringList({"data\\ini\\weapon.ini", "new\\one.ini"}));
    EXPECT_TRUE(dialogs.take("question", "Overwrite file?").text.contains("armor.ini"));
    dialogs.take("question", "Overwrite file?");
    EXPECT_EQ(w.session()->archive()->read_file("data\\ini\\armor.ini"), "Armor Mail\nEnd\n");
    EXPECT_EQ(w.session()->archive()->read_file("data\\ini\\weapon.ini"), "first");
    EXPECT_FALSE(w.progress_view()->isVisible());
    expect_file_untouched();

    // Through the menu command: the names reach the lists.
    const QString third = write_archive("third.big", {{"new\\three.ini", "3"}});
    dialogs.answer_file(third);
    w.edits()->merge_archives();
    dialogs.take("open_files", "Select an archive to merge");
    EXPECT_TRUE(active()->files_list().contains("new\\three.ini"));
}

TEST_P(EditTest, MergeSavesWhenPendingAdditionsPassTheThreshold)
{
    MainWindow &w = open_window();
    const QString other = write_archive("other.big", {{"x\\a.bin", QByteArray(60, 'a')},
                                                      {"x\\b.bin", QByteArray(40, 'b')}});
    // Exactly at the threshold: no save.
    w.session()->merge_save_threshold = 100;
    merged(w, other);
    EXPECT_EQ(w.session()->archive()->modified_entries().size(), 2);
    expect_file_untouched();

    // One byte above: the archive is saved to its path during the merge.
    dialogs.answer_question(QMessageBox::No);
    w.lifecycle()->close_archive();
    dialogs.take("question", "Close unsaved?");
    w.open_path(archive_path);
    // With the threshold at 99, the 100 pending bytes exceed it, so the merge saves to the
    // archive's path and leaves nothing pending.
    w.session()->merge_save_threshold = 99;
    merged(w, other);
    EXPECT_TRUE(w.session()->archive()->modified_entries().isEmpty());
    auto reopened = kistlib::InMemoryArchive::open(archive_path);
    EXPECT_EQ(reopened->read_file("x\\b.bin"), QByteArray(40, 'b'));
}

TEST_P(EditTest, MergeStoppedByTheSizeLimitDropsTheEditsAndTheirNames)
{
    MainWindow &w = open_window();
    const QString other = write_archive("other.big", {{"x\\a.bin", "aaaa"}, {"x\\b.bin", "bbbb"}});
    // The session adopts an archive that refuses every write, built from the original bytes.
    w.session()->adopt(std::make_unique<FullArchive>(original), archive_path);
    // The user's own unsaved addition goes too.
    w.session()->add_file("user.txt", "u");
    w.lists()->add_files({"user.txt"});
    // A threshold of 3 is passed by the first four-byte entry, which triggers the save that fails.
    w.session()->merge_save_threshold = 3;
    dialogs.answer_file(other);
    w.edits()->merge_archives();
    dialogs.take("open_files", "Select an archive to merge");
    const DialogCall full = dialogs.take("warning", "File Size Error");
    EXPECT_EQ(full.text, "File has reached maximum size, the BIG format only supports up to "
                         "4.3GB per archive.");
    EXPECT_TRUE(w.session()->archive()->modified_entries().isEmpty());
    EXPECT_FALSE(active()->files_list().contains("x\\a.bin"));
    EXPECT_FALSE(active()->files_list().contains("user.txt"));
    // Everything pending is dropped, including user.txt, and the list falls back to the three
    // SAMPLE names.
    EXPECT_EQ(active()->files_list().size(), 3);
}

TEST_P(EditTest, DropsOpenArchivesAndAddFiles)
{
    // The window opens with no archive. The mode is set afterwards, before the drop opens one.
    MainWindow &w = make_window();
    Settings().set_large_archive(GetParam());
    const QString big = write_archive("drop.big", SAMPLE);
    const QString other = write_archive("other.big", {{"z.txt", "z"}});
    const QString upper = write_text("UPPER.BIG", "not opened");
    const QString text = write_text("note.txt", "note");
    auto drop = [&](const QStringList &files) {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &file : files)
            urls << QUrl::fromLocalFile(file);
        data.setUrls(urls);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        w.dropEvent(&event);
        EXPECT_TRUE(event.isAccepted());
    };

    // No archive: files are ignored, an archive opens (only the first).
    drop({text, big, other});
    ASSERT_TRUE(w.session()->is_open());
    EXPECT_EQ(w.session()->path(), big);

    // ".BIG" is an ordinary file; Yes to All stops the name questions.
    w.session()->add_file("dup.txt", "old");
    const QString dup = write_text("dup.txt", "new");
    dialogs.answer_text("dup.txt");
    // YesToAll also stops the name question for UPPER.BIG. Since ".BIG" in capitals is treated as
    // an ordinary file, its proposed name is its absolute path.
    dialogs.answer_question(QMessageBox::YesToAll);
    drop({dup, upper});
    dialogs.take("get_wrapped_text", "Filename");
    dialogs.take("question", "Overwrite file?");
    EXPECT_EQ(w.session()->archive()->read_file("dup.txt"), "new");
    // Named by its absolute path, the dropped file could never be extracted: refused.
    const QString upper_name = QString(upper).replace('/', '\\');
    EXPECT_EQ(dialogs.take("warning", "Error").text,
              "The name '" + upper_name + "' cannot be used: an absolute name would leave the target folder.");
    EXPECT_FALSE(w.session()->archive()->file_exists(upper_name));
    // The archive path is still big, so UPPER.BIG was not opened.
    EXPECT_EQ(w.session()->path(), big);
}

TEST_P(EditTest, ContentSearchNarrowsTheListAndKeepsTheArchive)
{
    MainWindow &w = open_window();
    // pending.ini exists only in the session, and lang\english.str is hidden.
    w.session()->add_file("pending.ini", "Sword of pending");
    active()->add_files({"pending.ini"});
    active()->set_hidden([](const QString &name, bool) { return name == "lang\\english.str"; });

    dialogs.answer_text("Sword");
    w.edits()->search_archive(false);
    const DialogCall ask = dialogs.take("get_text", "Search archive");
    EXPECT_EQ(ask.text, "This searches the contents of every file in the archive and keeps the "
                        "matching files in the current list. Search keyword:");
    EXPECT_EQ(dialogs.take("information", "Search finished").text,
              "Found <b>3</b> instances over <b>3</b> files. Filtering list.");
    EXPECT_EQ(active()->visible_names(), QStringList({"data\\ini\\weapon.ini", "pending.ini"}));
    EXPECT_TRUE(active()->is_hidden("lang\\english.str"));
    EXPECT_FALSE(w.progress_view()->isVisible());
    EXPECT_TRUE(w.session()->archive()->file_exists("pending.ini"));
    EXPECT_EQ(w.session()->archive()->modified_entries().size(), 1);

    // A match lies inside one file: a name in the index and a text running
    // from one file into the next are found nowhere, and the list is emptied.
    for (const QString &text : {QStringLiteral("english"), QStringLiteral("End\nNAME")}) {
        active()->set_hidden([](const QString &, bool) { return false; });
        dialogs.answer_text(text);
        w.edits()->search_archive(false);
        dialogs.take("get_text", "Search archive");
        EXPECT_EQ(dialogs.take("information", "Search finished").text,
                  "Found <b>0</b> instances over <b>0</b> files. Filtering list.");
        EXPECT_TRUE(active()->visible_names().isEmpty());
    }

    // Errors: nothing hidden, the box closed, a message.
    w.settings()->set_encoding_name("ascii");
    w.session()->add_file("binary.bin", "\xFF");
    active()->set_hidden([](const QString &, bool) { return false; });
    for (const auto &[text, regex] : {std::pair{QStringLiteral("x"), false},
                                      std::pair{QStringLiteral("(x"), true}}) {
        dialogs.answer_text(text);
        w.edits()->search_archive(regex);
        // The prompt ends with " (Regex):" for an expression and with "keyword:" for plain text.
        EXPECT_TRUE(dialogs.take("get_text", "Search archive").text.endsWith(regex ? " (Regex):" : "keyword:"));
        dialogs.take("warning", "Search failed");
        EXPECT_EQ(active()->visible_names().size(), 5); // binary.bin joined the lists
        EXPECT_FALSE(w.progress_view()->isVisible());
    }
    expect_file_untouched();
}

TEST_P(EditTest, SaveFromExternalEditingWaitsForTheSearch)
{
    MainWindow &w = open_window();
    int runs = 0;
    dialogs.answer_text(std::nullopt);
    // A cancelled search never marks the session busy, so when_idle runs its job at once.
    w.edits()->search_archive(false); // cancelled: nothing held
    dialogs.take("get_text", "Search archive");
    w.session()->when_idle([&] { ++runs; });
    EXPECT_EQ(runs, 1);

    // A job posted while the search holds the archive runs after the result.
    dialogs.answer_text("Sword");
    // The zero-delay timer fires inside the running search, while the session is busy. The job
    // posted there waits until the search has finished.
    QTimer::singleShot(0, &w, [&] {
        EXPECT_TRUE(w.session()->busy());
        w.session()->when_idle([&] { ++runs; });
        EXPECT_EQ(runs, 1);
    });
    w.edits()->search_archive(false);
    dialogs.take("get_text", "Search archive");
    dialogs.take("information", "Search finished");
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(w.session()->busy());
}

TEST_P(EditTest, NewLargeArchiveLivesInATemporaryFileUntilSaved)
{
    MainWindow &w = make_window();
    Settings().set_large_archive(GetParam());
    // Answering the item question picks the BIG4 kind for the new archive.
    dialogs.answer_item(QStringLiteral("BIG4 (for BFME games)"));
    ASSERT_TRUE(w.lifecycle()->create_archive());
    dialogs.take("get_item", "New Archive");
    auto *disk = dynamic_cast<const kistlib::InDiskArchive *>(w.session()->archive());
    // Only large mode keeps the new archive in a temporary file on disk.
    EXPECT_EQ(disk != nullptr, GetParam());
    const QString scratch = disk ? disk->file_path() : QString();
    w.session()->add_file("a.txt", "A");
    const QString target = folder.filePath("saved.big");
    dialogs.answer_file(target);
    ASSERT_TRUE(w.lifecycle()->save_as());
    dialogs.take("save_file", "Save archive");
    EXPECT_EQ(window->statusBar()->currentMessage(), "Archive has been saved");
    EXPECT_EQ(kistlib::InMemoryArchive::open(target)->read_file("a.txt"), "A");
    // After Save As in large mode, the temporary file is removed.
    if (disk) {
        EXPECT_FALSE(QFile::exists(scratch));
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, EditTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Large" : "Memory"; });

TEST(WrappingInputDialog, ALongLabelIsReadInFull)
{
    // Why a name was refused comes before the question: all of it is read.
    const QString label = "The name 'x.ini' cannot be stored: archive names hold Latin-1 "
                          "characters only, and this one holds others. Save the file under "
                          "the following name:";
    WrappingInputDialog dialog("Filename", label);
    // Showing the dialog and processing events applies its layout, so the geometries read below
    // are final.
    dialog.show();
    QCoreApplication::processEvents();
    auto *shown = dialog.findChild<QLabel *>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(dialog.width(), 500);
    EXPECT_LE(shown->geometry().right(), dialog.rect().right());
    // A rectangle 10000 high lets the wrapped label take all the height it needs. The label must
    // be at least that tall so no line is cut off.
    const QRect needed = shown->fontMetrics().boundingRect(
        QRect(0, 0, shown->contentsRect().width(), 10000), Qt::TextWordWrap, label);
    EXPECT_GE(shown->contentsRect().height(), needed.height());
}

TEST(WrappingInputDialog, EnterAcceptsAndTheBoxGrowsWithItsText)
{
    WrappingInputDialog dialog("Filename", "Name:");
    EXPECT_EQ(dialog.width(), 500);
    const int one_line = dialog.textEdit->height();
    // The empty edit shows at least 1.6 line spacings.
    EXPECT_GE(one_line, int(dialog.textEdit->fontMetrics().lineSpacing() * 1.6));
    // 400 characters wrap onto more lines and make the edit taller. 20000 characters stop its
    // growth at 300.
    dialog.textEdit->setPlainText(QString(400, 'x'));
    EXPECT_GT(dialog.textEdit->height(), one_line);
    dialog.textEdit->setPlainText(QString(20000, 'x'));
    EXPECT_EQ(dialog.textEdit->height(), 300);

    dialog.textEdit->setPlainText("name");
    // Return with Shift accepts the dialog, and the text stays "name" without a line break added.
    QTest::keyClick(dialog.textEdit, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.textEdit->toPlainText(), "name");
}
