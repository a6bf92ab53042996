// Editing in the default application: the copy, the opener, changes taken
// back through the folder watcher, and disposal.

#include "tab_fixture.h"

#include "tabs/folder_watcher.h"
#include "tabs/save_event_handler.h"
#include "tabs/url_opener.h"
#include "utils/errors.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>

namespace {

// A name with an extension; the copy's folder name and the messages checked below depend on it.
const QString NAME = QStringLiteral("data\\ini\\weapon.ini");

// add() in SetUp leaves the file as a pending edit, not settled, so pending() starts as the
// original text rather than null.
class ExternalTest : public TabTest {
protected:
    void SetUp() override
    {
        TabTest::SetUp();
        // A temporary location of our own, so the folders can be counted.
        old_tmp = qgetenv("TMPDIR");
        // QDir::tempPath() follows TMPDIR on Unix, so every copy lands in a fresh folder of our
        // own that tests can list.
        qputenv("TMPDIR", tmp_root.path().toLocal8Bit());
        // Records each URL instead of launching a program.
        set_url_opener([this](const QUrl &url) { opened << url; });
        add(NAME, "Weapon Sword\nEnd\n");
    }
    void TearDown() override
    {
        // Fails the test if a dialog is still queued, then restores TMPDIR and runs the deferred
        // deletes from deleteLater before tmp_root is removed.
        host->scripted.expect_idle();
        set_url_opener({});
        if (old_tmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", old_tmp);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    GenericTab *open(const QString &name = NAME)
    {
        // The caller owns the tab; open_externally() copies the file out, starts the watcher and
        // calls the opener.
        auto *tab = new GenericTab(host.get(), &session, name, false);
        tab->open_externally();
        return tab;
    }

    QByteArray pending(const QString &name = NAME) const
    {
        // value() yields a default entry for a name not pending, whose content is a null
        // QByteArray; SavesDuringAJob relies on that.
        return archive()->modified_entries().value(name).content;
    }

    QTemporaryDir tmp_root;
    QByteArray old_tmp;
    QList<QUrl> opened;
};

// A tab that also copies out companions, like the map tab.
class CompanionTab : public GenericTab {
public:
    using GenericTab::GenericTab;
    QStringList companions;
    // The tab's own file comes first; only that first file is watched and taken back, companions
    // are just copied.
    QStringList gather_files() const override { return QStringList{name} + companions; }
};

} // namespace

TEST_F(ExternalTest, CopiesTheFileAndOpensIt)
{
    GenericTab *tab = open();
    ASSERT_TRUE(tab->path);
    const QFileInfo copy(*tab->path);
    EXPECT_EQ(copy.fileName(), "weapon.ini");
    // A name with an extension gets a folder starting ".-", one without gets "-", and that folder
    // sits directly in the temp location.
    EXPECT_TRUE(copy.dir().dirName().startsWith(".-")) << copy.dir().dirName().toStdString();
    EXPECT_EQ(QDir(copy.absolutePath()).absolutePath(),
              QDir(QDir::tempPath()).absoluteFilePath(copy.dir().dirName()));
    QFile file(*tab->path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("Weapon Sword\nEnd\n"));
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(*tab->path)});
    EXPECT_TRUE(tab->external);
    auto *box = tab->findChild<QTextEdit *>();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->toPlainText(), "File opened externally");
    // The show_folder button appears only when the opener fails, as in
    // NoProgramForTheTypeSaysSoAndOffersTheFolder.
    EXPECT_FALSE(tab->findChild<QPushButton *>("show_folder"));
    EXPECT_TRUE(tab->observer && tab->observer->isRunning());
    delete tab;
}

TEST_F(ExternalTest, NameWithoutExtensionGetsBareDash)
{
    add("data\\readme", "x");
    GenericTab *tab = open("data\\readme");
    EXPECT_TRUE(QFileInfo(*tab->path).dir().dirName().startsWith("-"));
    EXPECT_EQ(QFileInfo(*tab->path).fileName(), "readme");
    delete tab;
}

TEST_F(ExternalTest, EditorWritesAreTakenBack)
{
    GenericTab *tab = open();
    const QString copy = *tab->path;
    const QString folder = QFileInfo(copy).absolutePath();

    // A file created next to the copy changes nothing.
    write_file(folder + "/notes.txt", "scratch");
    // A short timeout, since nothing should happen; wait_for returns false when the condition
    // never holds in 300 ms.
    EXPECT_FALSE(wait_for([&] { return pending() != "Weapon Sword\nEnd\n"; }, 300));

    // Writing the copy in place.
    write_file(copy, "Weapon Axe\nEnd\n");
    EXPECT_TRUE(wait_for([&] { return pending() == "Weapon Axe\nEnd\n"; }));

    // Writing a new file and renaming it over the copy.
    write_file(folder + "/.weapon.ini.swp", "Weapon Bow\nEnd\n");
    // Remove then rename, as editors that save through a swap file do; the move onto the copy's
    // name counts as a change.
    ASSERT_TRUE(QFile::remove(copy));
    ASSERT_TRUE(QFile::rename(folder + "/.weapon.ini.swp", copy));
    EXPECT_TRUE(wait_for([&] { return pending() == "Weapon Bow\nEnd\n"; }));

    // Renaming the copy away is no change to take back.
    archive()->edit_file(NAME, "reset");
    ASSERT_TRUE(QFile::rename(copy, folder + "/moved.ini"));
    EXPECT_FALSE(wait_for([&] { return pending() != "reset"; }, 300));
    delete tab;
}

TEST_F(ExternalTest, HandlerPostsOnlyForTheCopy)
{
    GenericTab *tab = open();
    // With the watcher stopped, only the events dispatched by hand reach the handler.
    tab->observer->stop(); // events are fed by hand here
    const QString copy = *tab->path;
    const QString other = QFileInfo(copy).absolutePath() + "/other.ini";
    SaveEventHandler handler(tab, copy);
    struct Case {
        FolderEvent event;
        bool saves;
    };
    const Case cases[] = {
        {{FolderEvent::Modified, copy, {}}, true},
        {{FolderEvent::Moved, other, copy}, true},
        {{FolderEvent::Moved, {}, copy}, true},
        {{FolderEvent::Moved, copy, other}, false},
        {{FolderEvent::Modified, other, {}}, false},
        {{FolderEvent::Created, copy, {}}, false},
        {{FolderEvent::Deleted, copy, {}}, false},
    };
    int n = 0;
    for (const Case &c : cases) {
        // Each pass writes its own number into the copy, so a save shows which pass caused it.
        write_file(copy, QByteArray::number(++n));
        archive()->edit_file(NAME, "before");
        // A save counts only for a Modified event on the copy, or a Moved event whose destination
        // is the copy; Created, Deleted and moves away save nothing.
        handler.dispatch(c.event);
        // Posted, never run on the spot.
        EXPECT_EQ(pending(), "before") << n;
        QCoreApplication::processEvents();
        EXPECT_EQ(pending(), c.saves ? QByteArray::number(n) : QByteArray("before")) << n;
    }

    // A save that arrives after disposal does nothing.
    archive()->edit_file(NAME, "before");
    handler.dispatch({FolderEvent::Modified, copy, {}});
    tab->deleteLater();
    QCoreApplication::processEvents();
    EXPECT_EQ(pending(), "before");
}

TEST_F(ExternalTest, DisposalStopsTheWatcherAndDeletesTheFolder)
{
    GenericTab *first = open();
    GenericTab *second = open();
    const QString folder = QFileInfo(*first->path).absolutePath();
    EXPECT_NE(folder, QFileInfo(*second->path).absolutePath());
    QPointer<QThread> watcher = first->observer.get();

    // The external program still has the file open.
    QFile held(*first->path);
    ASSERT_TRUE(held.open(QIODevice::ReadWrite));
    QPointer<GenericTab> gone = first;
    first->deleteLater();
    // Right after deleteLater(), before any deferred delete runs, the watcher thread is gone and
    // the folder is deleted, even with the copy held open.
    EXPECT_TRUE(watcher.isNull());
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(*second->path));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The tab object itself lasts until the DeferredDelete events are sent.
    EXPECT_TRUE(gone.isNull());
    delete second;
}

TEST_F(ExternalTest, UnsafeNamesWriteNothing)
{
    // Temp folders listed beforehand, to show that refused names leave no folder behind.
    const QStringList before = QDir::temp().entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &bad : {QStringLiteral("data\\"), QStringLiteral("data\\."),
                               QStringLiteral("data\\.."), QStringLiteral("..")}) {
        // Made by another tool: add_file refuses such names.
        std::vector<kistlib::PackItem> items{kistlib::PackItem{bad, 1, nullptr, nullptr}};
        // Packed directly because add_file refuses these names.
        session.adopt(std::make_unique<kistlib::InMemoryArchive>(
                          kistlib::BaseArchive::_pack_file_list("BIG4", items).bytes + "x"),
                      QString());
        GenericTab tab(host.get(), &session, bad, false);
        // The name is refused before anything is written: external stays false and tmp stays
        // empty.
        EXPECT_THROW(tab.open_externally(), InvalidNameError) << bad.toStdString();
        EXPECT_FALSE(tab.external);
        EXPECT_FALSE(tab.tmp);
    }
    // A companion with such a name is refused the same way.
    session.adopt(kistlib::InMemoryArchive::empty(), QString());
    add(NAME, "Weapon Sword\nEnd\n");
    CompanionTab tab(host.get(), &session, NAME, false);
    tab.companions = {"maps\\.."};
    EXPECT_THROW(tab.open_externally(), InvalidNameError);
    // The companion check also runs before any copy, so the temp location looks as it did and the
    // opener was never called.
    EXPECT_EQ(QDir::temp().entryList(QDir::Dirs | QDir::NoDotAndDotDot), before);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ExternalTest, CompanionsAreCopiedButNotTakenBack)
{
    add("maps\\m\\m.map", "map");
    add("maps\\m\\m.tga", "picture");
    add("other\\m.tga", "later one wins");
    auto *tab = new CompanionTab(host.get(), &session, "maps\\m\\m.map", false);
    // A missing companion is skipped, and of the two named m.tga the later one is copied.
    tab->companions = {"maps\\m\\missing.ini", "maps\\m\\m.tga", "other\\m.tga"};
    tab->open_externally();
    const QDir dir = QFileInfo(*tab->path).dir();
    EXPECT_EQ(dir.entryList(QDir::Files), QStringList({"m.map", "m.tga"}));
    QFile picture(dir.filePath("m.tga"));
    ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
    EXPECT_EQ(picture.readAll(), "later one wins");
    picture.close();

    write_file(dir.filePath("m.tga"), "changed");
    // Changing a companion saves nothing: the map stays as it was and the archive's m.tga is still
    // "picture".
    EXPECT_FALSE(wait_for([&] { return !archive()->modified_entries().value("maps\\m\\m.map").content.startsWith("map"); }, 300));
    EXPECT_EQ(archive()->read_file("maps\\m\\m.tga"), "picture");
    delete tab;
}

TEST_F(ExternalTest, NoProgramForTheTypeSaysSoAndOffersTheFolder)
{
    // The system opens nothing; whether it can show folders varies by case.
    bool folders_open = true;
    // Opening a file always fails; a folder opens only while folders_open is true.
    set_url_opener([&](const QUrl &url) {
        opened << url;
        return QFileInfo(url.toLocalFile()).isDir() && folders_open;
    });
    host->scripted.answer_question(QMessageBox::Yes);
    GenericTab *tab = open();
    const QString folder = QFileInfo(*tab->path).absolutePath();
    const DialogCall asked = host->scripted.take("question", "Open Externally");
    EXPECT_EQ(asked.text, "The system could not open \"weapon.ini\": no program is set up for "
                          "this type of file.\n\nShow the folder that holds the copy?");
    EXPECT_EQ(asked.default_button, QMessageBox::Yes);
    // Answering Yes opens the copy's folder after the failed file.
    EXPECT_EQ(opened, (QList<QUrl>{QUrl::fromLocalFile(*tab->path), QUrl::fromLocalFile(folder)}));
    const QString said = tab->findChild<QTextEdit *>()->toPlainText();
    EXPECT_TRUE(said.startsWith("No program opened weapon.ini")) << said.toStdString();
    EXPECT_TRUE(said.contains(QDir::toNativeSeparators(folder)));
    // The copy is still watched: a program the user picks gets its saves taken back.
    EXPECT_TRUE(tab->external);
    write_file(*tab->path, "Weapon Axe\nEnd\n");
    EXPECT_TRUE(wait_for([&] { return pending() == "Weapon Axe\nEnd\n"; }));

    // The tab keeps the offer; a folder that cannot be shown either is named.
    auto *button = tab->findChild<QPushButton *>("show_folder");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Show Folder");
    // With folders failing too, the button falls back to a warning that names the folder.
    folders_open = false;
    button->click();
    EXPECT_EQ(host->scripted.take("warning", "Show Folder").text,
              "The folder could not be shown. The copy is in:\n" + QDir::toNativeSeparators(folder));
    delete tab;

    // Declined: nothing more is opened.
    opened.clear();
    host->scripted.answer_question(QMessageBox::No);
    tab = open();
    host->scripted.take("question", "Open Externally");
    // After No, only the first attempt on the file was made.
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(*tab->path)});
    delete tab;
}

TEST_F(ExternalTest, SavesDuringAJobAreRefusedOrWaitForIt)
{
    // Settled so pending() is null until the watcher's save arrives.
    settle();
    QStringList heard;
    QObject::connect(&session, &ArchiveSession::content_stored, &session,
                     [&](const QString &name) { heard << name; });
    GenericTab *tab = open();
    const QString copy = *tab->path;
    auto other = kistlib::InMemoryArchive::empty();
    other->add_file("data\\ini\\other.ini", "Other");
    const QString other_path = tmp_root.filePath("other.big");
    write_file(other_path, other->bytes());

    bool ran = false;
    QObject::connect(&session, &ArchiveSession::job_progress, &session, [&](qint64 done) {
        // Acts only at progress 1, while the merge is under way.
        if (done != 1)
            return;
        ran = true;
        // Asked straight, the save is refused and the tab keeps its work.
        tab->become_unsaved();
        EXPECT_THROW(tab->save(), SessionBusyError);
        EXPECT_TRUE(tab->unsaved);
        // The external program's save waits until the merge is done.
        write_file(copy, "Weapon Axe\nEnd\n");
        // wait_for pumps events here, so the watcher's save arrives during the merge; it is held,
        // leaving pending() null and no content_stored signal.
        EXPECT_FALSE(wait_for([&] { return !pending().isNull(); }, 500));
        EXPECT_TRUE(heard.isEmpty());
    });
    session.merge(other_path, false);
    // merge() has returned by now: the held save is applied once, heard names NAME once, and the
    // merged entry exists.
    EXPECT_TRUE(ran);
    EXPECT_EQ(pending(), "Weapon Axe\nEnd\n");
    EXPECT_EQ(heard, QStringList{NAME});
    EXPECT_TRUE(session.file_exists("data\\ini\\other.ini"));
    delete tab;
}
