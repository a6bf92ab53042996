// A failed save must leave the user's archive as it was.

#include "archive_fixtures.h"
#include "kistlib/file_io.h"
#include "utils/errors.h"

#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kistlib;
using namespace fixtures;

// Runs `body` in a child process whose files may not grow past `limit` bytes
// (the test runs as root, so permissions cannot make the write fail). The
// child's exit status is 0 when `body` returned true.
static int run_with_file_size_limit(rlim_t limit, const std::function<bool()> &body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        bool ok = false;
        try {
            ok = body();
        } catch (...) {
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(SaveSafety, FailedWriteKeepsTheOldFile)
{
    for (Kind kind : {Kind::Memory, Kind::Disk}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("archive.big");
        const QByteArray old_image = image_of({{"a", QByteArray(4000, 'a')}});
        write_all(path, old_image);
        const int status = run_with_file_size_limit(6000, [&] {
            auto archive = open_kind(kind, old_image, dir.path());
            archive->add_file("big", QByteArray(10000, 'b'));
            try {
                if (kind == Kind::Memory)
                    archive->save(path);
                else
                    archive->save();
            } catch (const FileSystemError &) {
                // The disk archive still reads from the old file with its edit pending.
                return archive->read_file("a") == QByteArray(4000, 'a')
                       && (kind == Kind::Memory || archive->modified_entries().size() == 1);
            }
            return false;
        });
        EXPECT_EQ(status, 0) << kind_name(kind);
        EXPECT_EQ(read_all(path), old_image) << kind_name(kind);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"archive.big"})
            << kind_name(kind);
    }
}

// An archive file of just over 4 GiB that costs no disk space: a real header
// and index, then a hole.
static QString sparse_archive(const QTemporaryDir &dir, qint64 stored_size)
{
    const QString path = dir.filePath("huge.big");
    auto model = InMemoryArchive::empty();
    model->add_file("huge", QByteArray());
    QByteArray head = model->bytes();
    const qint64 index_size = head.size() - 1;
    qToBigEndian<quint32>(quint32(stored_size), head.data() + 16 + 4);
    write_all(path, head);
    EXPECT_EQ(::truncate(QFile::encodeName(path).constData(), index_size + 1 + stored_size), 0);
    return path;
}

TEST(SaveSafety, TooLargeLeavesEditsAndFile)
{
    QTemporaryDir dir;
    // "huge" alone fills the format to its last byte: 20 + 4 + 1 + 8 index bytes.
    const qint64 stored_size = 4294967295LL - 33 - 1;
    const QString path = sparse_archive(dir, stored_size);
    InDiskArchive disk(path);
    disk.add_file("x", "1");
    EXPECT_THROW(disk.save(), MaxSizeError);
    EXPECT_EQ(disk.modified_entries().size(), 1);
    EXPECT_EQ(QFileInfo(path).size(), 33 + 1 + stored_size);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"huge.big"});

    // The in-memory kind over the same bytes, mapped rather than read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    const qint64 length = QFileInfo(path).size();
    void *mapped = ::mmap(nullptr, size_t(length), PROT_READ, MAP_PRIVATE, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    {
        InMemoryArchive memory(QByteArray::fromRawData(static_cast<const char *>(mapped), length));
        memory.add_file("x", "1");
        EXPECT_THROW(memory.repack(), MaxSizeError);
        EXPECT_EQ(memory.modified_entries().size(), 1);
        EXPECT_EQ(memory.archive().size(), length);
        memory.remove_file("x");
        EXPECT_EQ(memory.archive_memory_size(), 0);
    }
    ::munmap(mapped, size_t(length));
    ::close(fd);
}

TEST(SaveSafety, FileTooLargeIsRefusedByNameBeforeItIsRead)
{
    QTemporaryDir dir;
    const QString big = dir.filePath("big.bin");
    write_all(big, QByteArray());
    ASSERT_EQ(::truncate(QFile::encodeName(big).constData(), 5LL << 30), 0);
    auto memory = InMemoryArchive::empty();
    memory->add_file("small.ini", QByteArray(100, 's'));
    // What is left: the format's limit less the header, both records and the file there.
    EXPECT_EQ(memory->room_for("data\\big.bin"), 4294967295LL - 21 - (9 + 9) - (9 + 12) - 100);
    EXPECT_EQ(memory->room_for("small.ini", true), 4294967295LL - 21 - (9 + 9));
    try {
        memory->add_local_file("data\\big.bin", big);
        ADD_FAILURE() << "a 5 GiB file was added";
    } catch (const MaxSizeError &error) {
        EXPECT_EQ(error.message(), "'data\\big.bin' is too big: a BIG archive holds at most 4 GiB");
    }
    EXPECT_FALSE(memory->file_exists("data\\big.bin"));
}

// A save of a 24 MB archive in a child process, sent `signal_number` `delay_ms`
// after it starts. Whatever the moment, the archive holds the old bytes or the
// new ones, and no temporary file stays behind: unnamed files leave none even
// after kill -9, named ones are removed on SIGINT and SIGTERM.
TEST(SaveSafety, InterruptedSaveLeavesOldOrNewBytesAndNoTemporaryFile)
{
    const QByteArray old_image = image_of({{"keep", QByteArray(1 << 20, 'k')}, {"old", "o"}});
    const QByteArray added(24 << 20, 'n');
    const QByteArray new_image = image_of({{"added", added}, {"keep", QByteArray(1 << 20, 'k')}, {"old", "o"}});
    QTemporaryDir probe;
    const bool unnamed = AtomicFile::unnamed_files_work(probe.path());
    int interrupted = 0;
    for (int signal_number : {SIGKILL, SIGTERM, SIGINT}) {
        for (Kind kind : {Kind::Memory, Kind::Disk}) {
            for (int delay_ms : {0, 3, 10, 30, 100}) {
                QTemporaryDir dir;
                const QString path = dir.filePath("archive.big");
                write_all(path, old_image);
                int ready[2];
                ASSERT_EQ(::pipe(ready), 0);
                const pid_t pid = ::fork();
                if (pid == 0) {
                    // Named temporary files for the signals that can clean them up.
                    AtomicFile::allow_unnamed_files(signal_number == SIGKILL);
                    auto archive = open_kind(kind, old_image, dir.path());
                    archive->add_file("added", added);
                    char c = 'x';
                    (void)!::write(ready[1], &c, 1);
                    try {
                        archive->save(path);
                    } catch (...) {
                        ::_exit(1);
                    }
                    ::_exit(0);
                }
                ::close(ready[1]);
                char c;
                ASSERT_EQ(::read(ready[0], &c, 1), 1);
                ::close(ready[0]);
                ::usleep(useconds_t(delay_ms) * 1000);
                ::kill(pid, signal_number);
                int status = 0;
                ::waitpid(pid, &status, 0);
                const QString when = QStringLiteral("signal %1, %2, %3 ms")
                                         .arg(signal_number)
                                         .arg(kind_name(kind))
                                         .arg(delay_ms);
                const QByteArray now = read_all(path);
                EXPECT_TRUE(now == old_image || now == new_image) << when.toStdString();
                if (now == old_image)
                    ++interrupted;
                if (signal_number != SIGKILL || unnamed) {
                    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                              QStringList{"archive.big"})
                        << when.toStdString();
                }
            }
        }
    }
    // Some of the signals must have met a save under way, or nothing was tested.
    EXPECT_GT(interrupted, 0);
}

// A copy-over save (the archive's folder takes no new files) killed while it
// copies: the complete new archive stays under a name in the temporary
// folder, and the warning said where, so the save can be finished by hand.
TEST(SaveSafety, InterruptedCopyOverKeepsTheNewBytesUnderTheirName)
{
    for (bool unnamed : {true, false}) {
        QTemporaryDir dir;
        QTemporaryDir temporary;
        const QString folder = dir.filePath("locked");
        const QString path = folder + "/archive.big";
        const QByteArray old_image = image_of({{"old", "o"}});
        const QByteArray new_image = image_of({{"added", QByteArray(48 << 20, 'n')}, {"old", "o"}});
        write_all(path, old_image);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
        const QString log = dir.filePath("stderr.txt");
        const pid_t pid = ::fork();
        if (pid == 0) {
            AtomicFile::allow_unnamed_files(unnamed);
            qputenv("TMPDIR", QFile::encodeName(temporary.path()));
            const int err = ::open(QFile::encodeName(log).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            InDiskArchive archive(path);
            archive.add_file("added", QByteArray(48 << 20, 'n'));
            try {
                archive.save();
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        // Killed as soon as a file shows in the temporary folder that is
        // named for the archive and the warning has said where it is (the
        // two come one after the other, and a busy machine may stop the
        // save between them), or once the save has ended.
        QString kept;
        int status = 0;
        bool ended = false;
        for (int wait = 0; wait < 20000; ++wait) {
            const QStringList names = QDir(temporary.path()).entryList({"quenbar-save-archive.big.*"}, QDir::Files);
            if (!names.isEmpty()) {
                kept = temporary.filePath(names.first());
                if (read_all(log).contains(QFile::encodeName(kept)))
                    break;
            }
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                ended = true;
                break;
            }
            ::usleep(500);
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        ASSERT_FALSE(kept.isEmpty()) << "unnamed " << unnamed;
        const QByteArray now = read_all(path);
        if (QFileInfo::exists(kept)) {
            EXPECT_EQ(read_all(kept), new_image) << "unnamed " << unnamed;
            EXPECT_TRUE(read_all(log).contains(QFile::encodeName(kept))) << read_all(log).toStdString();
        } else {
            EXPECT_EQ(now, new_image);
        }
        EXPECT_TRUE(now == old_image || now == new_image || QFileInfo::exists(kept)) << "unnamed " << unnamed;
    }
}
