// Saves onto the files a modder really has: links, read-only files, other
// users' files, read-only folders, and archives another program is changing.

#include "archive_fixtures.h"
#include "kistlib/archive_lock.h"
#include "kistlib/file_io.h"
#include "utils/errors.h"

#include <QDir>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kistlib;
using namespace fixtures;

namespace {

class SaveTargets : public ::testing::TestWithParam<Kind> {
protected:
    const QByteArray old_image = image_of({{"a.txt", "A"}, {"b.txt", "B"}});
    const QByteArray new_image = image_of({{"a.txt", "A"}, {"b.txt", "B"}, {"c.txt", "C"}});

    // Opens `path` (written with the old image unless `write` is false) in
    // the kind under test, adds c.txt and saves back to `path`.
    std::unique_ptr<BaseArchive> open_at(const QString &path)
    {
        if (GetParam() == Kind::Memory)
            return InMemoryArchive::open(path);
        return std::make_unique<InDiskArchive>(path);
    }
    void save_to(BaseArchive &archive, const QString &path)
    {
        if (GetParam() == Kind::Memory)
            archive.save(path);
        else
            archive.save();
    }
    QStringList files_in(const QString &folder) const
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    QTemporaryDir dir;
};

INSTANTIATE_TEST_SUITE_P(Both, SaveTargets, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const auto &info) { return std::string(kind_name(info.param)); });

struct stat stat_of(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

TEST_P(SaveTargets, SaveThroughALinkWritesItsTargetAndKeepsTheLink)
{
    QDir().mkpath(dir.filePath("real"));
    const QString real = dir.filePath("real/archive.big");
    write_all(real, old_image);
    const QString link = dir.filePath("link.big");
    ASSERT_EQ(::symlink("real/archive.big", QFile::encodeName(link).constData()), 0);

    auto archive = open_at(link);
    archive->add_file("c.txt", "C");
    save_to(*archive, link);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(read_all(real), new_image);
    EXPECT_EQ(files_in(dir.filePath("real")), QStringList{"archive.big"});
    // The link goes on working for the next edit.
    archive->remove_file("c.txt");
    save_to(*archive, link);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(read_all(real), old_image);
}

TEST_P(SaveTargets, FileWithoutWritePermissionIsRefusedEvenForRoot)
{
    const QString path = dir.filePath("archive.big");
    write_all(path, old_image);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    auto archive = open_at(path);
    archive->add_file("c.txt", "C");
    try {
        save_to(*archive, path);
        ADD_FAILURE() << "a read-only archive was replaced";
    } catch (const FileError &error) {
        EXPECT_TRUE(error.access_refused());
        EXPECT_EQ(error.message(), "Could not write '" + path + "': Permission denied");
    }
    EXPECT_EQ(read_all(path), old_image);
    EXPECT_EQ(stat_of(path).st_mode & 07777, 0444u);
    EXPECT_EQ(archive->modified_entries().size(), 1); // the edit waits for a save elsewhere
    EXPECT_EQ(files_in(dir.path()), QStringList{"archive.big"});
}

TEST_P(SaveTargets, ReplacedFileKeepsOwnerGroupAndMode)
{
    const QString path = dir.filePath("archive.big");
    write_all(path, old_image);
    const QByteArray encoded = QFile::encodeName(path);
    // Another user's archive, readable by its group only.
    ASSERT_EQ(::chown(encoded.constData(), 4321, 4322), 0);
    ASSERT_EQ(::chmod(encoded.constData(), 0640), 0);
    auto archive = open_at(path);
    archive->add_file("c.txt", "C");
    save_to(*archive, path);
    const struct stat st = stat_of(path);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4322u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_all(path), new_image);
}

TEST_P(SaveTargets, FolderWithoutWritePermissionGetsACopyThatIsNotAtomic)
{
    const QString folder = dir.filePath("locked");
    const QString path = folder + "/archive.big";
    write_all(path, old_image);
    const ino_t inode = stat_of(path).st_ino;
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    auto archive = open_at(path);
    archive->add_file("c.txt", "C");
    save_to(*archive, path);
    EXPECT_FALSE(archive->last_save_atomic());
    EXPECT_EQ(read_all(path), new_image);
    EXPECT_EQ(stat_of(path).st_ino, inode); // copied over, not replaced
    EXPECT_EQ(files_in(folder), QStringList{"archive.big"});
    EXPECT_EQ(archive->read_file("c.txt"), "C");

    // No file to copy over: a new archive there is refused.
    EXPECT_THROW(archive->save(folder + "/new.big"), FileError);
    EXPECT_EQ(files_in(folder), QStringList{"archive.big"});
    ::chmod(QFile::encodeName(folder).constData(), 0755);

    // A writable folder gives an atomic save again.
    archive->add_file("d.txt", "D");
    save_to(*archive, path);
    EXPECT_TRUE(archive->last_save_atomic());
}

// Holds the archive lock in a child process until the returned pipe end is
// closed; the lock is held when this returns.
pid_t hold_lock_in_child(const QString &path, int *release)
{
    int locked[2], done[2];
    EXPECT_EQ(::pipe(locked), 0);
    EXPECT_EQ(::pipe(done), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(locked[0]);
        ::close(done[1]);
        {
            const ArchiveLock lock(path);
            char c = 'x';
            (void)!::write(locked[1], &c, 1);
            (void)!::read(done[0], &c, 1);
        }
        ::_exit(0);
    }
    ::close(locked[1]);
    ::close(done[0]);
    char c;
    EXPECT_EQ(::read(locked[0], &c, 1), 1);
    ::close(locked[0]);
    *release = done[1];
    return pid;
}

TEST_P(SaveTargets, SecondWriterWaitsThenFailsWhileAnotherHoldsTheArchive)
{
    const QString path = dir.filePath("archive.big");
    write_all(path, old_image);
    auto archive = open_at(path);
    archive->add_file("c.txt", "C");

    ArchiveLock::set_wait_ms(300);
    int release = -1;
    const pid_t holder = hold_lock_in_child(path, &release);
    try {
        save_to(*archive, path);
        ADD_FAILURE() << "saved while another program held the archive";
    } catch (const ArchiveBusyError &error) {
        EXPECT_EQ(error.message(), "The archive '" + path
                                       + "' is being changed by another program. Try again when "
                                         "it has finished.");
    }
    EXPECT_EQ(read_all(path), old_image);
    EXPECT_EQ(archive->modified_entries().size(), 1);

    // Once the other program is done, the save goes through; a lock this
    // program holds itself does not stop its own save.
    ::close(release);
    ::waitpid(holder, nullptr, 0);
    {
        const ArchiveLock mine(path);
        save_to(*archive, path);
    }
    ArchiveLock::set_wait_ms(5000);
    EXPECT_EQ(read_all(path), new_image);
}

TEST(SaveSafety, ExtractionOntoAFullDiskLeavesNoTruncatedFileAndWritesWhatFits)
{
    QTemporaryDir dir;
    InMemoryArchive archive(image_of({{"f1.bin", QByteArray(1000, '1')}, {"f6.bin", QByteArray(10000, '6')},
                                      {"f9.bin", QByteArray(100, '9')}}));
    const QString out = dir.filePath("out");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The disk fills up at 6000 bytes a file (root ignores permissions).
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{6000, 6000};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        // The file that does not fit is listed; the smaller one after it is written.
        try {
            archive.extract(out);
        } catch (const ExtractionError &error) {
            ::_exit(error.refused().size() == 1 && error.refused()[0].name == "f6.bin" ? 0 : 2);
        }
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the full disk was not reported";
    EXPECT_EQ(read_all(out + "/f1.bin"), QByteArray(1000, '1'));
    EXPECT_EQ(read_all(out + "/f9.bin"), QByteArray(100, '9'));
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"f1.bin", "f9.bin"}));
}

} // namespace

// An output named as a pipe or a device (/dev/stdout) is written into: a new
// file moved over it would leave a plain file where the pipe was.
TEST(SaveSafety, APipeIsWrittenIntoAndStaysAPipe)
{
    QTemporaryDir folder;
    const QByteArray fifo = QFile::encodeName(folder.filePath("pipe"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0644), 0);
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        AtomicFile file(folder.filePath("pipe"));
        file.write(QByteArray("picture"));
        file.commit();
    }
    char bytes[16] = {};
    EXPECT_EQ(::read(reader, bytes, sizeof bytes), 7);
    EXPECT_EQ(QByteArray(bytes), "picture");
    ::close(reader);
    struct stat st;
    ASSERT_EQ(::stat(fifo.constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"pipe"});
}
