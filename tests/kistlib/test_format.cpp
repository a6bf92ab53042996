// Byte layout of written archives and reading of stored ones.

#include "archive_fixtures.h"
#include "utils/errors.h"

#include <sys/resource.h>
#include <unistd.h>

using namespace kistlib;
using namespace fixtures;

static QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

TEST(Format, GoldenImages)
{
    // Empty archive: magic, size 21 (LE), count 0, index size 20, "L253", NUL.
    EXPECT_EQ(image_of({}), QByteArray("BIG4") + hex("15000000 00000000 00000014") + "L253"
                                + QByteArray(1, '\0'));

    // One file a.txt = "abc": 38 bytes, index size 34, position 35.
    const QByteArray one = image_of({{"a.txt", "abc"}});
    EXPECT_EQ(one, QByteArray("BIG4") + hex("26000000 00000001 00000022 00000023 00000003")
                       + QByteArray("a.txt", 6) + QByteArray("L253", 5) + "abc");
    EXPECT_EQ(one.size(), 38);

    // "A" sorts before "b"; positions 41 and 42 after an index of 40 bytes.
    const QByteArray two = image_of({{"b", "bb"}, {"A", "a"}});
    InMemoryArchive parsed(two);
    EXPECT_EQ(parsed.get_file_entry("A"), (Entry{"A", 41, 1}));
    EXPECT_EQ(parsed.get_file_entry("b"), (Entry{"b", 42, 2}));
    EXPECT_EQ(two.mid(12, 4), hex("00000028"));
    EXPECT_EQ(two.mid(16 + 8, 2), QByteArray("A", 2));
}

TEST(Format, NamesSortByCodePoint)
{
    // Upper case < "\" < lower case; U+FF5E sorts before U+1F600 although its
    // UTF-16 unit is larger than the surrogate's.
    auto archive = InMemoryArchive::empty();
    for (const char *name : {"b", "a\\z", "B", "aa", "a", "Z", "aZ"})
        archive->add_file(QString::fromUtf8(name), "x");
    archive->add_file(QString::fromUtf8("\xF0\x9F\x98\x80"), "x");
    archive->add_file(QString::fromUtf8("\xEF\xBD\x9E"), "x");
    const QStringList expected = {"B", "Z", "a", "aZ", "a\\z", "aa", "b", QString::fromUtf8("\xEF\xBD\x9E"),
                                  QString::fromUtf8("\xF0\x9F\x98\x80")};
    EXPECT_EQ(archive->file_list(), expected);
}

TEST(Format, ReadsWhatIsStored)
{
    const QByteArray image = image_of({{"data\\ini\\weapon.ini", "Weapon X\nEnd\n"}, {"b", "bb"}}, "BIGF");
    InMemoryArchive archive(image);
    EXPECT_EQ(archive.header, "BIGF");
    EXPECT_EQ(archive.read_file("data\\ini\\weapon.ini"), "Weapon X\nEnd\n");
    // Rewritten unchanged, it is the same image, magic included.
    EXPECT_EQ(archive.bytes(), image);
    archive.repack();
    EXPECT_EQ(archive.archive(), image);
}

TEST(Format, IndexSizeFieldNeedNotBeExact)
{
    const QByteArray image = image_of({{"a", "1"}, {"b", "22"}});
    QTemporaryDir dir;
    const QString path = dir.filePath("field.big");
    // The real index is 40 bytes; the field decides nothing: records are read
    // as far as the count goes, whether it says more, less or nothing.
    for (quint32 index_size : {0u, 17u, 28u, 200u, 0xFFFFFFFFu}) {
        QByteArray changed = image;
        qToBigEndian<quint32>(index_size, changed.data() + 12);
        InMemoryArchive archive(changed);
        EXPECT_EQ(archive.read_file("b"), "22") << index_size;
        write_all(path, changed);
        InDiskArchive on_disk(path);
        EXPECT_EQ(on_disk.read_file("b"), "22") << index_size;
        EXPECT_EQ(on_disk.file_list(), QStringList({"a", "b"})) << index_size;
    }
}

// Opens the one-file archive at `path` in a process limited to 512 MiB.
static bool opens_in_little_memory(const QString &path)
{
    const rlimit limit{512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &limit);
    InDiskArchive archive(path);
    return archive.file_list() == QStringList{"a.ini"} && archive.read_file("a.ini") == "A";
}

TEST(Format, IndexSizeFieldDoesNotDecideWhatIsRead)
{
    // One record, a field claiming 4 GiB, in a 3 GiB file that takes no disk
    // space: opening it reads the record, not the claim, so it works in a
    // process that cannot hold the claim.
    QTemporaryDir dir;
    const QString path = dir.filePath("claim.big");
    QByteArray image = image_of({{"a.ini", "A"}});
    qToBigEndian<quint32>(0xFFFFFFFFu, image.data() + 12);
    write_all(path, image);
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 3LL << 30), 0);
    EXPECT_EXIT(std::exit(opens_in_little_memory(path) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(Format, StoredQuirks)
{
    // Hand-made index: a name stored twice (the later record wins, keeping
    // its first place), and an entry running past the end of the file.
    QByteArray image = QByteArray("BIGF") + hex("00000000 00000003 00000032");
    image += hex("00000033 00000002") + QByteArray("x", 2);
    image += hex("00000035 00000001") + QByteArray("y", 2);
    image += hex("00000036 00000064") + QByteArray("x", 2);
    image += QByteArray("L253", 5);
    ASSERT_EQ(image.size(), 0x33);
    image += "PQRS";
    InMemoryArchive archive(image);
    EXPECT_EQ(archive.entries().size(), 2);
    EXPECT_EQ(archive.entries().begin()->name, "x");
    EXPECT_EQ(archive.read_file("x"), "S"); // 100 bytes wanted, 1 there
    EXPECT_EQ(archive.read_file("y"), "R");
    // A rewrite keeps what could be read, so the new index matches its data.
    archive.repack();
    EXPECT_EQ(InMemoryArchive(archive.archive()).read_file("x"), "S");
    EXPECT_EQ(archive.get_file_entry("x").size, 1);
}

TEST(Format, CorruptInputFailsClearly)
{
    const QByteArray good = image_of({{"name.ini", "content"}});
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    QByteArray huge_count = good;
    qToBigEndian<quint32>(0xFFFFFFFFu, huge_count.data() + 8);
    QByteArray no_nul = good.left(16 + 8 + 4); // name cut before its NUL
    qToBigEndian<quint32>(200u, no_nul.data() + 12);
    QByteArray bad_magic = good;
    bad_magic[0] = char(0xFF);
    const std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"short header", good.left(15)},
        {"count beyond the file", huge_count},
        {"record cut short", good.left(16 + 5)},
        {"name without end", no_nul},
    };
    for (const Case &c : cases) {
        EXPECT_THROW(InMemoryArchive{c.bytes}, FormatError) << c.what;
    }
    // A count the file cannot hold is refused by what the file holds.
    try {
        InMemoryArchive{huge_count};
        ADD_FAILURE() << "a count of 4294967295 read";
    } catch (const FormatError &error) {
        EXPECT_EQ(error.message(), "Corrupt archive index: 4294967295 entries announced, but the index holds "
                                   "at most 3.");
    }
    EXPECT_THROW(InMemoryArchive{bad_magic}, EncodingError);
}

TEST(Format, SizeLimitIsFourGibibytesMinusOne)
{
    // Header and index only: the limit is decided before any data is touched.
    std::vector<PackItem> items = {{"a", 0, nullptr, nullptr}, {"b", 0, nullptr, nullptr}};
    const qint64 index_size = 20 + 2 * (1 + 1 + 8);
    items[0].size = 4294967295LL - index_size - 1 - 10;
    items[1].size = 10;
    const PackedIndex at_limit = BaseArchive::_pack_file_list("BIG4", items);
    EXPECT_EQ(at_limit.archive_size, 4294967295LL);
    EXPECT_EQ(at_limit.bytes.mid(4, 4), hex("ffffffff"));
    EXPECT_EQ(at_limit.entries.find("b")->position, index_size + 1 + items[0].size);

    items[1].size += 1;
    try {
        BaseArchive::_pack_file_list("BIG4", items);
        FAIL() << "no MaxSizeError";
    } catch (const MaxSizeError &error) {
        EXPECT_EQ(error.message(), "The archive is too big: a BIG archive holds at most 4 GiB");
    }
}
