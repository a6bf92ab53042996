// The session: its unsaved state through every path, its observers, its jobs
// and the commands it refuses while a job runs.

#include "session_fixture.h"

#include "session/smart_replace.h"

#include "kistlib/disk_archive.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <unistd.h>

namespace {

const Files SAMPLE{{"data\\ini\\weapon.ini", "Weapon"}, {"data\\ini\\armor.ini", "Armor"}};

// Large-archive mode or not, as the test's parameter says.
class ModeTest : public SessionTest, public ::testing::WithParamInterface<bool> {
protected:
    // Every test here runs twice, with the parameter false and then true. SetUp hands the session
    // the scripted questions, so any question with no queued answer fails the test.
    void SetUp() override { session.set_questions(&questions); }
    bool large() const { return GetParam(); }
};

// Runs the event loop in 20 ms slices so the worker's queued signals reach their slots, giving up
// after 20 s. A timeout is not reported here; the checks after it fail instead.
void wait_until_idle(ArchiveSession &session)
{
    QElapsedTimer clock;
    clock.start();
    while (session.busy() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

TEST_P(ModeTest, ObserversHearOfEveryChangeAndTheUnsavedCountFollows)
{
    Observer observer(session);
    const QString path = write_archive("a.big", SAMPLE);
    session.open(path, large());
    EXPECT_EQ(observer.take(), QStringList({"opened a.big"}));
    EXPECT_FALSE(session.unsaved());

    session.add_file("new.ini", "n");
    session.add_file("data\\ini\\weapon.ini", "Weapon 2");
    session.rename_file("data\\ini\\armor.ini", "data\\ini\\mail.ini");
    session.remove_files({"new.ini"});
    // Each unsaved line comes before the change it follows. Worked: new.ini makes 1 and weapon.ini
    // makes 2. The rename counts both armor.ini and mail.ini, for 4. Removing new.ini leaves 4, so
    // no unsaved line follows it.
    EXPECT_EQ(observer.take(), QStringList({"unsaved 1", "added new.ini", "unsaved 2",
                                            "replaced data\\ini\\weapon.ini", "unsaved 4",
                                            "renamed data\\ini\\armor.ini>data\\ini\\mail.ini",
                                            "removed new.ini"}));
    // Removing a file added since the save still counts its name once.
    EXPECT_EQ(session.unsaved_count(), 4);

    // A refused name changes nothing and tells nobody.
    EXPECT_THROW(session.add_file("a/b.ini", "x"), InvalidNameError);
    // Renaming onto a name that already exists is refused as well, and mail.ini keeps its content.
    EXPECT_THROW(session.rename_file("data\\ini\\mail.ini", "data\\ini\\weapon.ini"), QuenbarError);
    EXPECT_EQ(session.read_file("data\\ini\\mail.ini"), "Armor");
    EXPECT_TRUE(observer.take().isEmpty());

    // A file tab's store is heard at once; a name already changed counts once.
    session.store_file("data\\ini\\mail.ini", "Mail");
    session.store_file("data\\ini\\weapon.ini", "stored");
    EXPECT_EQ(observer.take(), QStringList({"stored data\\ini\\mail.ini",
                                            "stored data\\ini\\weapon.ini"}));
    // Both stored names were already counted, so no unsaved line was logged and the count stays 4.
    EXPECT_EQ(session.unsaved_count(), 4);

    ASSERT_TRUE(session.save());
    EXPECT_EQ(observer.take(), QStringList({"saved a.big", "unsaved 0"}));
    EXPECT_FALSE(session.unsaved());
    session.close();
    EXPECT_EQ(observer.take(), QStringList({"closed"}));
    EXPECT_FALSE(session.is_open());

    // Reopened in the other mode, so what one mode saved must read back in the other.
    session.open(path, !large());
    EXPECT_EQ(session.read_file("data\\ini\\weapon.ini"), "stored");
    EXPECT_EQ(session.file_list(), QStringList({"data\\ini\\mail.ini", "data\\ini\\weapon.ini"}));
}

TEST_P(ModeTest, AFailedSaveKeepsTheWorkUnsaved)
{
    session.open(write_archive("a.big", SAMPLE), large());
    session.add_file("more.ini", "m");
    // The folder gone does not exist, so this Save As fails. The path, the count and the added
    // content must all stay as they were.
    EXPECT_THROW(session.save(folder.filePath("gone/out.big")), FileSystemError);
    EXPECT_TRUE(session.unsaved());
    EXPECT_EQ(session.unsaved_count(), 1);
    EXPECT_EQ(QFileInfo(session.path()).fileName(), "a.big");
    EXPECT_EQ(session.read_file("more.ini"), "m");
}

TEST_P(ModeTest, ASaveJobHoldsTheArchiveUntilWrittenAndAFailureKeepsTheWork)
{
    session.open(write_archive("a.big", SAMPLE), large());
    session.add_file("more.ini", "m");
    // Observed only from here, after the open and the edit, so the log holds just the saves'
    // signals.
    Observer observer(session);

    // A failed save: its error is the job's, and the work stays unsaved.
    Job *job = session.start_save(folder.filePath("gone/out.big"));
    ASSERT_TRUE(job);
    job->wait();
    // The job keeps its error, and rethrow raises it once wait() has returned.
    EXPECT_THROW(job->rethrow(), FileSystemError);
    EXPECT_FALSE(session.busy());
    EXPECT_EQ(session.unsaved_count(), 1);
    EXPECT_EQ(QFileInfo(session.path()).fileName(), "a.big");

    const QString target = folder.filePath("out.big");
    job = session.start_save(target);
    ASSERT_TRUE(job);
    // Running on its worker when it is handed out: edits wait for it.
    EXPECT_TRUE(session.busy());
    EXPECT_TRUE(session.writing());
    EXPECT_THROW(session.add_file("x.ini", "x"), SessionBusyError);
    job->wait();
    job->rethrow();
    EXPECT_FALSE(session.busy());
    // Only the second save is logged; the failed one emitted nothing.
    EXPECT_EQ(observer.take(), QStringList({"saved out.big", "unsaved 0"}));
    EXPECT_EQ(session.path(), target);
    // Read back with a separate in-memory archive, not through the session.
    EXPECT_EQ(kistlib::InMemoryArchive::open(target)->read_file("more.ini"), "m");
}

TEST_P(ModeTest, ANewArchiveIsUnsavedUntilSavedToTheUsersFile)
{
    Observer observer(session);
    session.create(QStringLiteral("BIGF"), large());
    EXPECT_EQ(observer.take(), QStringList({"created"}));
    EXPECT_TRUE(session.path().isEmpty());
    // A created archive has no path, so a plain save is refused.
    EXPECT_THROW(session.save(), ValueError);

    // A merge above the threshold rewrites the new archive where it lives
    // (memory, or its scratch file); the merged files stay unsaved.
    const QString other = write_archive("other.big", {{"x\\a.bin", QByteArray(60, 'a')},
                                                      {"x\\b.bin", QByteArray(40, 'b')}});
    // Worked: x\a.bin's 60 bytes pass the threshold of 50 and the archive is rewritten, leaving
    // only x\b.bin's 40 bytes as a modified entry. The count stays 2 because neither name has
    // reached the user's file.
    session.merge_save_threshold = 50;
    const MergeResult result = session.merge(other, large());
    EXPECT_EQ(result.merged, QStringList({"x\\a.bin", "x\\b.bin"}));
    EXPECT_EQ(session.archive()->modified_entries().size(), 1);
    EXPECT_EQ(session.unsaved_count(), 2);

    const QString target = folder.filePath("new.big");
    ASSERT_TRUE(session.save(target));
    EXPECT_FALSE(session.unsaved());
    EXPECT_EQ(session.path(), target);
    // The first four bytes are the kind passed to create.
    EXPECT_EQ(read_bytes(target).left(4), "BIGF");
    EXPECT_EQ(kistlib::InMemoryArchive::open(target)->read_file("x\\b.bin"), QByteArray(40, 'b'));
}

TEST_P(ModeTest, MergeSavesToTheUsersFileAndAFailedSaveStopsItUnsaved)
{
    const QString path = write_archive("a.big", SAMPLE);
    const QString other = write_archive("other.big", {{"x\\a.bin", QByteArray(60, 'a')},
                                                      {"x\\b.bin", QByteArray(40, 'b')}});
    session.open(path, large());
    session.merge_save_threshold = 50;
    // Same threshold: after x\a.bin the archive is saved to path, which leaves x\b.bin as the one
    // unsaved name.
    MergeResult result = session.merge(other, large());
    // Saved after the first file, the second is pending again.
    EXPECT_EQ(kistlib::InMemoryArchive::open(path)->read_file("x\\a.bin"), QByteArray(60, 'a'));
    EXPECT_EQ(session.unsaved_count(), 1);
    EXPECT_TRUE(result.save_error.isEmpty());

    // The archive's folder goes away: the intermediate save fails, the merge
    // stops there and keeps what it took, unsaved.
    session.close();
    QDir(folder.filePath("sub")).mkpath(".");
    const QString moved = folder.filePath("sub/a.big");
    QFile::copy(path, moved);
    // This copy is opened in memory mode whatever the parameter, and its folder is removed while
    // it is open.
    session.open(moved, false);
    QDir(folder.filePath("sub")).removeRecursively();
    const QString third = write_archive("third.big", {{"y\\a.bin", QByteArray(60, 'y')},
                                                      {"y\\b.bin", QByteArray(1, 'z')}});
    // y\a.bin's 60 bytes call for a save into the removed folder. That save fails, so y\b.bin is
    // never merged and y\a.bin stays unsaved.
    result = session.merge(third, large());
    EXPECT_FALSE(result.save_error.isEmpty());
    EXPECT_EQ(result.merged, QStringList{"y\\a.bin"});
    EXPECT_TRUE(session.unsaved());
    EXPECT_EQ(session.read_file("y\\a.bin"), QByteArray(60, 'y'));
    EXPECT_FALSE(session.file_exists("y\\b.bin"));
}

TEST_P(ModeTest, CommandsAreRefusedWhileAJobRunsAndQueuedWorkWaits)
{
    session.open(write_archive("a.big", SAMPLE), large());
    const QString other = write_archive("other.big", {{"x\\1.ini", "1"}, {"x\\2.ini", "2"}});
    int refused = 0;
    QStringList order;
    // The slot runs on the first progress report, while the merge is still going. Each of the six
    // commands must throw SessionBusyError, and the work handed to when_idle must run before
    // merge() returns.
    QObject::connect(&session, &ArchiveSession::job_progress, &session,
                     [&](qint64 done, qint64, const QString &) {
                         if (done != 1)
                             return;
                         for (auto command : std::vector<std::function<void()>>{
                                  [&] { session.close(); },
                                  [&] { session.add_file("z.ini", "z"); },
                                  [&] { session.remove_files({"data\\ini\\armor.ini"}); },
                                  [&] { session.save(); },
                                  [&] { session.merge(other, false); },
                                  [&] { session.store_file("data\\ini\\armor.ini", "a"); },
                              }) {
                             try {
                                 command();
                             } catch (const SessionBusyError &) {
                                 ++refused;
                             }
                         }
                         session.when_idle([&] { order << "queued work"; });
                         EXPECT_TRUE(session.busy());
                     });
    session.merge(other, large());
    order << "merge returned";
    // Nothing refused took effect: the archive is still open, there is no z.ini and armor.ini is
    // unchanged. The merge itself finished with x\2.ini.
    EXPECT_EQ(refused, 6);
    EXPECT_EQ(order, QStringList({"queued work", "merge returned"}));
    EXPECT_TRUE(session.is_open());
    EXPECT_FALSE(session.file_exists("z.ini"));
    EXPECT_EQ(session.read_file("data\\ini\\armor.ini"), "Armor");
    EXPECT_TRUE(session.file_exists("x\\2.ini"));
    EXPECT_FALSE(session.busy());
}

TEST_P(ModeTest, MergeAsksPerArchiveAndCanBeCancelled)
{
    session.open(write_archive("a.big", SAMPLE), large());
    const QString other = write_archive("other.big", {{"data\\ini\\armor.ini", "new armor"},
                                                      {"data\\ini\\weapon.ini", "new weapon"},
                                                      {"z\\1.ini", "1"}});
    // One answer per clashing name, in the order asked: No keeps armor.ini and Yes takes
    // weapon.ini. z\1.ini clashes with nothing, so it asks nothing.
    questions.overwrite_answers = {SessionQuestions::Answer::No, SessionQuestions::Answer::Yes};
    MergeResult result = session.merge(other, false);
    EXPECT_EQ(result.merged, QStringList({"data\\ini\\weapon.ini", "z\\1.ini"}));
    EXPECT_EQ(questions.asked, QStringList({"overwrite data\\ini\\armor.ini",
                                            "overwrite data\\ini\\weapon.ini"}));
    EXPECT_EQ(session.read_file("data\\ini\\armor.ini"), "Armor");

    // Cancelled at the second name: the first stays merged.
    questions.asked.clear();
    // The single YesToAll must cover both clashes, since a second question would find the queue
    // empty.
    questions.overwrite_answers = {SessionQuestions::Answer::YesToAll};
    auto cancel = QObject::connect(&session, &ArchiveSession::job_progress, &session,
                                   [&](qint64 done, qint64, const QString &) {
                                       // Cancelled at the second report, after armor.ini went in;
                                       // weapon.ini is not merged again.
                                       if (done == 2)
                                           session.cancel_job();
                                   });
    result = session.merge(other, false);
    QObject::disconnect(cancel);
    EXPECT_EQ(result.merged, QStringList{"data\\ini\\armor.ini"});
    EXPECT_EQ(session.read_file("data\\ini\\armor.ini"), "new armor");
    EXPECT_EQ(session.read_file("data\\ini\\weapon.ini"), "new weapon"); // from the first merge
}

TEST_P(ModeTest, AMergeJobRunsOnAWorkerAsksOnTheSessionsThreadAndStopsWhenCancelled)
{
    session.open(write_archive("a.big", SAMPLE), large());
    Files files{{"data\\ini\\armor.ini", "new armor"}};
    // Zero-padded to two digits, z\00.ini to z\39.ini, each holding 5 bytes.
    for (int i = 0; i < 40; ++i)
        files.push_back({QStringLiteral("z\\%1.ini").arg(i, 2, 10, QLatin1Char('0')), "12345"});
    const QString other = write_archive("other.big", files);
    Observer observer(session);
    questions.overwrite_answers = {SessionQuestions::Answer::Yes};

    Job *job = session.start_merge(other, large());
    ASSERT_TRUE(job);
    EXPECT_TRUE(session.busy());
    EXPECT_EQ(session.current_job(), job);
    EXPECT_THROW(session.add_file("x.ini", "x"), SessionBusyError);
    const QThread *asked_on = nullptr;
    // Connected with the job as context. The thread the question ran on must be the session's, not
    // the worker's.
    QObject::connect(job, &Job::question, job, [&] { asked_on = QThread::currentThread(); });
    // Kept from the last progress report: done and total count files, bytes counts content.
    // Worked: 9 bytes of new armor plus 40 files of 5 is 209, and less the last file's 5 that
    // gives 204.
    qint64 last_done = 0, last_total = 0, last_bytes = 0;
    QObject::connect(job, &Job::progress, job, [&](qint64 done, qint64 total, qint64 bytes) {
        last_done = done;
        last_total = total;
        last_bytes = bytes;
    });
    job->wait();
    EXPECT_EQ(asked_on, session.thread());
    EXPECT_EQ(questions.asked, QStringList{"overwrite data\\ini\\armor.ini"});
    EXPECT_FALSE(session.busy());
    EXPECT_EQ(last_done, 41);
    EXPECT_EQ(last_total, 41);
    EXPECT_EQ(last_bytes, 9 + 40 * 5 - 5); // the last file's bytes come after its report
    const MergeResult &result = job->value<MergeResult>();
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.merged.size(), 41);
    EXPECT_EQ(session.unsaved_count(), 41);
    EXPECT_TRUE(observer.take().contains("unsaved 41"));

    // Cancelled from the first report on: what went in before stays.
    session.close();
    session.open(write_archive("b.big", SAMPLE), large());
    questions.overwrite_answers = {SessionQuestions::Answer::No};
    // The No is queued in case armor.ini's clash is reached before the cancel takes hold.
    job = session.start_merge(other, large());
    // Cancelled right after the start, so how much went in depends on timing. That is why only
    // fewer than 40 names, and a count matching the merged names, are checked.
    job->cancel();
    job->wait();
    EXPECT_TRUE(job->outcome().cancelled);
    EXPECT_TRUE(job->value<MergeResult>().cancelled);
    EXPECT_LT(job->value<MergeResult>().merged.size(), 40);
    EXPECT_EQ(session.unsaved_count(), job->value<MergeResult>().merged.size());
    EXPECT_FALSE(session.busy());
}

TEST_P(ModeTest, ExtractAllGoesOnPastAFileAndAFolderOfOneName)
{
    // data is both a file and the folder of data\inside.ini, which a disk cannot hold at once.
    // data\inside.ini is refused with a message, and extraction goes on through the 300 z files,
    // for 301 written.
    Files files{{"data", "a file"}, {"data\\inside.ini", "inside"}};
    for (int i = 0; i < 300; ++i)
        files.push_back({QStringLiteral("z\\%1.ini").arg(i), "z"});
    session.open(write_archive("a.big", files), large());
    const QString out = folder.filePath("out");
    const ExtractReport report = session.extract_all(out);
    EXPECT_EQ(report.written, 301);
    ASSERT_EQ(report.refused.size(), 1);
    EXPECT_EQ(report.refused.first().first, "data\\inside.ini");
    EXPECT_FALSE(report.refused.first().second.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(out + "/z/299.ini"));
}

TEST_P(ModeTest, ExtractAllWritesEveryFileItCanAndNamesTheOthers)
{
    // Names that would leave the target folder sit between good ones; the
    // archive is written with harmless names, then patched, as a hostile
    // archive holds them.
    auto archive = kistlib::InMemoryArchive::empty();
    archive->add_file("a.txt", "A");
    archive->add_file("dir\\xx\\xx\\evil.txt", "evil");
    archive->add_file("m\\x", "dot");
    archive->add_file("z\\z.txt", "Z");
    QByteArray image = archive->bytes();
    // Each patched name has the same length as the name it replaces, so nothing else in the image
    // moves.
    image.replace("dir\\xx\\xx\\evil.txt", "dir\\..\\..\\evil.txt");
    image.replace("m\\x", "m\\.");
    const QString path = folder.filePath("odd.big");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(image);
    }
    session.open(path, large());

    const QString out = folder.filePath("out");
    const ExtractReport report = session.extract_all(out);
    // Only a.txt and z\z.txt are written; both patched names are refused, the first for leaving
    // the target folder.
    EXPECT_EQ(report.written, 2);
    ASSERT_EQ(report.refused.size(), 2);
    EXPECT_EQ(report.refused.at(0).first, "dir\\..\\..\\evil.txt");
    EXPECT_TRUE(report.refused.at(0).second.contains("leave the target folder"));
    EXPECT_EQ(report.refused.at(1).first, "m\\.");
    EXPECT_EQ(read_bytes(out + "/a.txt"), "A");
    EXPECT_EQ(read_bytes(out + "/z/z.txt"), "Z");
    // evil.txt would land in folder, the parent of out, had the .. parts been followed.
    EXPECT_FALSE(QFile::exists(folder.filePath("evil.txt")));
}

TEST_P(ModeTest, AnArchiveChangedByAnotherProgramIsNotWrittenOverUnasked)
{
    const QString path = write_archive("a.big", SAMPLE);
    session.open(path, large());
    session.add_file("mine.ini", "m");
    // Another program writes the file (a different size, a new time).
    QThread::msleep(5);
    const QString theirs = write_archive("theirs.big", {{"their.ini", "t"}});
    const QByteArray their_bytes = read_bytes(theirs);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(their_bytes);
    }
    EXPECT_TRUE(session.file_changed());

    if (large()) {
        // The archive reads its files from there: nothing is read or written.
        EXPECT_THROW(session.read_file("data\\ini\\weapon.ini"), ArchiveChangedError);
        EXPECT_THROW(session.save(), ArchiveChangedError);
        EXPECT_THROW(session.extract_all(folder.filePath("out")), ArchiveChangedError);
        // No question is asked in this mode; the refusal comes as an exception.
        EXPECT_TRUE(questions.asked.isEmpty());
        EXPECT_EQ(read_bytes(path), their_bytes);
        return;
    }
    // The first changed-file question is answered false, so save() returns false and the other
    // program's bytes stay. The true is left for the later save.
    questions.changed_answers = {false, true};
    EXPECT_FALSE(session.save());
    EXPECT_EQ(read_bytes(path), their_bytes);
    EXPECT_TRUE(session.unsaved());
    // Saving elsewhere asks nothing.
    ASSERT_TRUE(session.save(folder.filePath("copy.big")));
    EXPECT_EQ(questions.asked, QStringList{"changed a.big"});
    session.add_file("again.ini", "a");
    // Closed with the again.ini edit unsaved; the reopen starts from their bytes.
    session.close();
    session.open(path, false);
    session.add_file("mine.ini", "m");
    QThread::msleep(5);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(their_bytes);
    }
    // This save asks again and takes the queued true, so mine.ini is written over their bytes.
    EXPECT_TRUE(session.save());
    EXPECT_TRUE(kistlib::InMemoryArchive::open(path)->file_exists("mine.ini"));
    // Our own save is not a change by someone else.
    EXPECT_FALSE(session.file_changed());
}

TEST_P(ModeTest, AnArchiveDeletedOrReplacedByAnotherProgramSavesElsewhere)
{
    // Deleted, or another file moved over it: the work is saved with Save As,
    // the unchanged files read from the file that was opened.
    for (const bool replaced : {false, true}) {
        // Runs twice: first with the file deleted, then deleted with another archive renamed into
        // its place.
        const QString path = write_archive("a.big", SAMPLE);
        session.open(path, large());
        session.add_file("mine.ini", "m");
        ASSERT_TRUE(QFile::remove(path));
        if (replaced) {
            ASSERT_TRUE(QFile::rename(write_archive("theirs.big", {{"their.ini", "t"}}), path));
        }
        EXPECT_EQ(session.read_file("data\\ini\\weapon.ini"), "Weapon");
        const QString copy = folder.filePath("kept.big");
        ASSERT_TRUE(session.save(copy));
        const auto saved = kistlib::InMemoryArchive::open(copy);
        EXPECT_EQ(saved->read_file("data\\ini\\armor.ini"), "Armor") << replaced;
        EXPECT_EQ(saved->read_file("mine.ini"), "m") << replaced;
        EXPECT_FALSE(session.unsaved());
        // Neither case asks about a changed file, since the work goes to a new path.
        EXPECT_TRUE(questions.asked.isEmpty());
        // Closing and removing the copy lets the second pass start fresh, and write_archive
        // replaces a.big.
        session.close();
        QFile::remove(copy);
    }
}

TEST_P(ModeTest, ContentSearchHoldsTheArchiveUntilItsResultArrives)
{
    session.open(write_archive("a.big", SAMPLE), large());
    // pending.ini exists only as an unsaved edit, yet the search must find it.
    session.add_file("pending.ini", "Weapon pending");
    QStringList found;
    qint64 count = -1;
    QObject::connect(&session, &ArchiveSession::search_finished, &session,
                     [&](const QStringList &names, qint64 n) {
                         found = names;
                         count = n;
                     });
    int waited = 0;
    session.start_search("Weapon", "latin_1", false);
    EXPECT_TRUE(session.busy());
    EXPECT_THROW(session.add_file("x.ini", "x"), SessionBusyError);
    // Queued while the search runs. It must run exactly once, after search_finished has delivered
    // the count of 2.
    session.when_idle([&] {
        ++waited;
        EXPECT_EQ(count, 2);
    });
    wait_until_idle(session);
    EXPECT_EQ(found, QStringList({"data\\ini\\weapon.ini", "pending.ini"}));
    EXPECT_EQ(waited, 1);
    EXPECT_EQ(session.unsaved_count(), 1);

    QString failure;
    QObject::connect(&session, &ArchiveSession::search_failed, &session,
                     [&](const QString &message) { failure = message; });
    // The unbalanced "(x" with the last flag set must fail, reported through search_failed rather
    // than an exception.
    session.start_search("(x", "latin_1", true);
    session.wait_for_job();
    EXPECT_FALSE(failure.isEmpty());
    EXPECT_FALSE(session.busy());
}

// Names the two runs Memory and Large, after the parameter.
INSTANTIATE_TEST_SUITE_P(Modes, ModeTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Large" : "Memory"; });

TEST(SmartReplace, GuessesTheArchiveNameALocalFileReplaces)
{
    const QStringList archive{"data\\ini\\superweapon.ini", "data\\ini\\weapon.ini",
                              "lang\\english.str", "maps\\a\\english.str"};
    const struct {
        QString proposed;
        QString expected;
    } cases[] = {
        // weapon.ini fits both; ini\weapon.ini only the second.
        {"C:\\mod\\data\\ini\\weapon.ini", "data\\ini\\weapon.ini"},
        {"\\home\\me\\lang\\english.str", "lang\\english.str"},
        {"\\home\\me\\x\\english.str", "lang\\english.str"}, // no folder narrows: the first
        {"C:\\mod\\unknown.ini", "C:\\mod\\unknown.ini"},    // no candidate
        {"weapon.ini", "weapon.ini"},                        // no "\": unchanged
    };
    // Each proposed path comes out either as an archive name or unchanged.
    for (const auto &c : cases)
        EXPECT_EQ(smart_replace_guess(c.proposed, archive), c.expected) << c.proposed.toStdString();
}

TEST_P(ModeTest, AnArchiveBehindASymbolicLinkIsSavedThroughIt)
{
    const QString target = write_archive("real.big", SAMPLE);
    QDir(folder.path()).mkpath("links");
    // Tried with an absolute target and a relative one, which resolves from the links folder to
    // real.big.
    for (const QString &pointing : {target, QStringLiteral("../real.big")}) {
        SCOPED_TRACE(pointing.toStdString());
        const QString link = folder.filePath("links/link.big");
        // Removing the previous pass's link keeps symlink() from failing on an existing name; it
        // returns 0 on success.
        QFile::remove(link);
        ASSERT_EQ(::symlink(QFile::encodeName(pointing).constData(), QFile::encodeName(link).constData()), 0);
        session.open(link, large());
        session.add_file("new.ini", pointing.toUtf8());
        // No question: the archive was not changed by anybody else.
        ASSERT_TRUE(session.save());
        // Saving must write through the link and leave it a link. The path must stay the link, and
        // the session's own write must not count as a change.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(session.path(), link);
        EXPECT_FALSE(session.file_changed());
        EXPECT_EQ(session.read_file("new.ini"), pointing.toUtf8());
        session.add_file("more.ini", pointing.toUtf8());
        ASSERT_TRUE(session.save());
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        // The second save also reaches real.big through the link.
        EXPECT_EQ(kistlib::InMemoryArchive::open(target)->read_file("more.ini"), pointing.toUtf8());
        EXPECT_TRUE(questions.asked.isEmpty()) << questions.asked.join(',').toStdString();
        session.close();
    }
}
