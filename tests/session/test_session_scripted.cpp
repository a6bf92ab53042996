// The session as a script drives it: one edit under the archive's lock, local
// files streamed from disk, renames that leave the bytes where they are.

#include "session_fixture.h"

#include "kistlib/archive_lock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const Files SAMPLE{{"data\\ini\\weapon.ini", "Weapon"}, {"data\\ini\\armor.ini", "Armor"}};

class ScriptedTest : public SessionTest, public ::testing::WithParamInterface<bool> {
protected:
    bool large() const { return GetParam(); }
    QString local_file(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
};

// Whether another program could take the archive's lock now.
bool lock_is_free(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

} // namespace

TEST_P(ScriptedTest, TheLockIsHeldFromTheReadThroughTheSave)
{
    const QString path = write_archive("a.big", SAMPLE);
    session.open_locked(path, large());
    EXPECT_FALSE(lock_is_free(path));
    session.remove_files({"data\\ini\\armor.ini"});
    EXPECT_FALSE(lock_is_free(path));
    ASSERT_TRUE(session.save());
    session.close();
    EXPECT_TRUE(lock_is_free(path));

    // Without the lock, nothing is held once the archive is read.
    session.open(path, large());
    EXPECT_TRUE(lock_is_free(path));
}

TEST_P(ScriptedTest, LocalFilesAreAddedWithTheLibrarysChecksAndStreamedOnDisk)
{
    Observer observer(session);
    const QString path = write_archive("a.big", SAMPLE);
    session.open_locked(path, large());
    observer.take();
    const QString file = local_file("new.ini", "New");
    session.add_local_file("data\\new.ini", file, false);
    session.add_local_file("data\\ini\\weapon.ini", file, true);
    EXPECT_EQ(observer.take(), QStringList({"unsaved 1", "added data\\new.ini", "unsaved 2",
                                            "replaced data\\ini\\weapon.ini"}));
    // On disk nothing of the file is held until the save reads it.
    EXPECT_EQ(session.archive()->archive_memory_size(), large() ? 0 : 6);

    // Refused before anything changes: a name taken, a name extraction would
    // refuse, a folder, and a file the format cannot hold (5 GB, sparse).
    const QString huge = local_file("huge.bin", "");
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), 5LL << 30), 0);
    EXPECT_THROW(session.add_local_file("data\\new.ini", file, false), LookupError);
    EXPECT_THROW(session.add_local_file("..\\x.ini", file, false), InvalidNameError);
    EXPECT_THROW(session.add_local_file("x.ini", folder.path(), false), FileSystemError);
    EXPECT_THROW(session.add_local_file("data\\ini\\armor.ini", huge, true), MaxSizeError);
    EXPECT_TRUE(observer.take().isEmpty());
    EXPECT_EQ(session.read_file("data\\ini\\armor.ini"), "Armor");

    ASSERT_TRUE(session.save());
    auto expected = kistlib::InMemoryArchive::empty();
    expected->add_file("data\\ini\\armor.ini", "Armor");
    expected->add_file("data\\ini\\weapon.ini", "New");
    expected->add_file("data\\new.ini", "New");
    EXPECT_EQ(read_bytes(path), expected->bytes());
}

TEST_P(ScriptedTest, AMoveLeavesStoredBytesWhereTheyAreUntilTheSave)
{
    Observer observer(session);
    const QString path = write_archive("a.big", SAMPLE);
    session.open_locked(path, large());
    observer.take();
    session.move_file("data\\ini\\armor.ini", "data\\ini\\mail.ini");
    EXPECT_EQ(observer.take(), QStringList({"unsaved 2", "renamed data\\ini\\armor.ini>data\\ini\\mail.ini"}));
    EXPECT_EQ(session.archive()->archive_memory_size(), 0);
    EXPECT_THROW(session.move_file("data\\ini\\mail.ini", "data\\ini\\weapon.ini"), LookupError);
    EXPECT_THROW(session.move_file("data\\ini\\mail.ini", "C:\\mail.ini"), InvalidNameError);
    EXPECT_THROW(session.move_file("missing.ini", "x.ini"), LookupError);
    ASSERT_TRUE(session.save());
    EXPECT_EQ(read_bytes(path), [] {
        auto expected = kistlib::InMemoryArchive::empty();
        expected->add_file("data\\ini\\mail.ini", "Armor");
        expected->add_file("data\\ini\\weapon.ini", "Weapon");
        return expected->bytes();
    }());
}

INSTANTIATE_TEST_SUITE_P(Modes, ScriptedTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "OnDisk" : "InMemory"; });
