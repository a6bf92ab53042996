// What the on-disk archive does beyond the shared model: reading through its
// file, rewriting it, and leaving it alone when it should.

#include "archive_fixtures.h"
#include "utils/errors.h"

#include <QDirIterator>

using namespace kistlib;
using namespace fixtures;

// Saving in place writes the pending edit and addition into a.big itself, giving the same bytes as
// a fresh image of the three files. The archive then reads the new contents back.
TEST(DiskArchive, SaveInPlaceRewritesTheFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.big");
    write_all(path, image_of({{"a", "1"}, {"b", "2"}}));
    InDiskArchive archive(path);
    archive.edit_file("a", "changed");
    archive.add_file("c", "3");
    archive.save();
    EXPECT_EQ(archive.read_file("a"), "changed");
    EXPECT_EQ(archive.read_file("b"), "2");
    const QByteArray expected = image_of({{"a", "changed"}, {"b", "2"}, {"c", "3"}});
    EXPECT_EQ(read_all(path), expected);
    // The index in the file matches the entries.
    InDiskArchive reread(path);
    // Each entry's name, position and size, as the saved archive holds them, must equal what a
    // fresh open parses from the written index.
    for (const Entry &entry : archive.entries())
        EXPECT_EQ(*reread.entries().find(entry.name), entry);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"a.big"});
}

TEST(DiskArchive, FileDeletedOrReplacedStillSavesElsewhere)
{
    // Another program deletes the archive, or moves another file over it:
    // the stored files come from the file that was opened, still held.
    for (const bool replaced : {false, true}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("a.big");
        write_all(path, image_of({{"a", "1"}, {"b", "22"}}));
        InDiskArchive archive(path);
        archive.add_file("c", "3");
        // The file is removed while the archive is still open; reads and the save that follow must
        // still succeed.
        ASSERT_TRUE(QFile::remove(path));
        if (replaced) {
            write_all(dir.filePath("other.big"), image_of({{"x", "other"}}));
            ASSERT_TRUE(QFile::rename(dir.filePath("other.big"), path));
        }
        EXPECT_EQ(archive.read_file("b"), "22") << replaced;
        const QString copy = dir.filePath("saved.big");
        // The copy holds all three files, the two stored ones intact despite the deletion or
        // replacement of the original path.
        archive.save(copy);
        EXPECT_EQ(read_all(copy), image_of({{"a", "1"}, {"b", "22"}, {"c", "3"}})) << replaced;
        // It now reads from the file it wrote.
        EXPECT_EQ(archive.file_path(), copy);
        EXPECT_EQ(archive.read_file("a"), "1");
    }
}

TEST(DiskArchive, SaveElsewhereMovesToTheNewFile)
{
    QTemporaryDir dir;
    const QString original = dir.filePath("orig.big");
    const QByteArray original_bytes = image_of({{"keep", "kept"}, {"x", "1"}});
    write_all(original, original_bytes);
    InDiskArchive archive(original);
    archive.edit_file("x", "2");
    const QString copy = dir.filePath("sub/copy.big");
    QDir().mkpath(dir.filePath("sub"));
    archive.save(copy);
    // The first save leaves the original file byte for byte as written and switches the archive to
    // the copy.
    EXPECT_EQ(archive.file_path(), copy);
    EXPECT_EQ(read_all(original), original_bytes);
    archive.edit_file("x", "3");
    // This save writes over the very file the archive now reads from. Yet "keep" still reads back,
    // and the copy equals an in-memory archive given the same final edit.
    archive.save(copy);
    EXPECT_EQ(archive.read_file("keep"), "kept");

    InMemoryArchive memory(original_bytes);
    memory.edit_file("x", "3");
    EXPECT_EQ(read_all(copy), memory.bytes());
}

TEST(DiskArchive, BytesLeavesEverythingInPlace)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.big");
    const QByteArray stored = image_of({{"a", "1"}});
    write_all(path, stored);
    InDiskArchive archive(path);
    archive.add_file("b", "2");
    // bytes builds the full image including the pending "b" without writing it. The file keeps the
    // stored image and the addition stays pending.
    EXPECT_EQ(archive.bytes(), image_of({{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(read_all(path), stored);
    EXPECT_EQ(archive.modified_entries().size(), 1);
}

TEST(DiskArchive, NewArchiveMatchesMemoryAndDropsItsPlaceholder)
{
    QTemporaryDir dir;
    const QString placeholder = dir.filePath("new.big");
    {
        // empty creates a zero-length file at the placeholder path, and saving to another path
        // removes it.
        auto archive = InDiskArchive::empty(placeholder, "BIGF");
        EXPECT_EQ(QFileInfo(placeholder).size(), 0);
        archive->add_file("one", "1");
        archive->add_file("Two", "22");
        archive->save(dir.filePath("chosen.big"));
        EXPECT_FALSE(QFile::exists(placeholder));
    }
    auto memory = InMemoryArchive::empty("BIGF");
    memory->add_file("one", "1");
    memory->add_file("Two", "22");
    // A new disk archive and a new memory archive given the same additions yield the same bytes.
    EXPECT_EQ(read_all(dir.filePath("chosen.big")), memory->bytes());

    // A new archive dropped unsaved leaves no empty file behind.
    { auto unused = InDiskArchive::empty(placeholder); }
    EXPECT_FALSE(QFile::exists(placeholder));
}

TEST(DiskArchive, ErrorsOnOpenAndBuild)
{
    try {
        InDiskArchive archive("/nonexistent/x.big");
        FAIL();
    } catch (const ValueError &error) {
        EXPECT_EQ(error.message(), "File /nonexistent/x.big not found");
    }
    try {
        // An empty output path is refused with its own message.
        InDiskArchive::from_directory("/tmp", "BIG4", "");
        FAIL();
    } catch (const ValueError &error) {
        EXPECT_EQ(error.message(), "Please specify a file path");
    }
}

TEST(FromDirectory, BothKindsPackTheSameFolderAlike)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("mod");
    write_all(folder + "/data/ini/weapon.ini", "Weapon");
    write_all(folder + "/data/ini/object/hero.ini", "Hero");
    write_all(folder + "/Art/t.tga", QByteArray(1000, 'x'));
    write_all(folder + "/.hidden", "h");
    auto memory = InMemoryArchive::from_directory(folder, "BIGF");
    // Names are joined with backslashes and listed in code-point order, so ".hidden" comes first
    // and "Art" before "data". Hidden files are included, and a freshly packed memory archive has
    // nothing pending.
    EXPECT_EQ(memory->file_list(), (QStringList{".hidden", "Art\\t.tga", "data\\ini\\object\\hero.ini",
                                                "data\\ini\\weapon.ini"}));
    EXPECT_TRUE(memory->modified_entries().isEmpty());
    // Packing to disk writes out.big with the same bytes as the memory archive, and the 1000-byte
    // file reads back whole.
    auto disk = InDiskArchive::from_directory(folder, "BIGF", dir.filePath("out.big"));
    EXPECT_EQ(read_all(dir.filePath("out.big")), memory->archive());
    EXPECT_EQ(disk->read_file("Art\\t.tga"), QByteArray(1000, 'x'));
    // Streamed straight to a file, the same bytes.
    write_directory_archive(folder, "BIGF", dir.filePath("streamed.big"));
    EXPECT_EQ(read_all(dir.filePath("streamed.big")), memory->archive());
}
