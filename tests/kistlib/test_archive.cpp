// The pending-edit model and extraction, for both archive kinds.

#include "archive_fixtures.h"
#include "kistlib/progress.h"
#include "utils/errors.h"

#include <QFileInfo>

using namespace kistlib;
using namespace fixtures;

// Parameterised by Kind, so each TEST_P runs once on an in-memory archive and once on one read
// from disk.
class ArchiveKinds : public ::testing::TestWithParam<Kind> {
protected:
    // Builds a packed image of `files`; for Kind::Disk it is first written to dir/archive.big and
    // opened from there.
    std::unique_ptr<BaseArchive> open(const Files &files)
    {
        return open_kind(GetParam(), image_of(files), dir.path());
    }
    QTemporaryDir dir;
};

// The name generator gives each instance a readable suffix, Memory or Disk.
INSTANTIATE_TEST_SUITE_P(Both, ArchiveKinds, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const auto &info) { return std::string(kind_name(info.param)); });

// Passes only when `action` throws Error, or a type derived from it, with exactly `message`. No
// throw records a failure; any other exception escapes and fails the test.
template <typename Error>
static void expect_error(const std::function<void()> &action, const QString &message)
{
    try {
        action();
        ADD_FAILURE() << "expected " << message.toStdString();
    } catch (const Error &error) {
        EXPECT_EQ(error.message(), message);
    }
}

TEST_P(ArchiveKinds, EditsArePendingUntilRewrite)
{
    auto archive = open({{"keep", "k"}, {"edit", "old"}, {"gone", "g"}});
    archive->edit_file("edit", "new!");
    archive->remove_file("gone");
    archive->add_file("data\\added.ini", "added");

    // The listing shows pending edits and is sorted by name, not in the order the files were
    // added.
    EXPECT_EQ(archive->file_list(), (QStringList{"data\\added.ini", "edit", "keep"}));
    EXPECT_FALSE(archive->file_exists("gone"));
    EXPECT_EQ(archive->read_file("edit"), "new!");
    // A pending file has no stored position, shown as -1, and the size of its new content.
    EXPECT_EQ(archive->get_file_entry("edit"), (Entry{"edit", -1, 4}));
    // Counts only the bytes held for pending files: 4 for "new!" plus 5 for "added". Unchanged and
    // removed files add nothing.
    EXPECT_EQ(archive->archive_memory_size(), 4 + 5);
    EXPECT_EQ(archive->entries().size(), 3); // the stored index is untouched

    // Applies the edits to the stored image and empties the pending list.
    archive->repack();
    EXPECT_TRUE(archive->modified_entries().isEmpty());
    EXPECT_EQ(archive->read_file("edit"), "new!");
    EXPECT_EQ(archive->read_file("keep"), "k");
    const Entry added = archive->get_file_entry("data\\added.ini");
    EXPECT_EQ(added.position, 20 + 3 * 9 + 14 + 4 + 4 + 1);
    // After the rewrite the image equals a fresh build of the same files.
    EXPECT_EQ(archive->bytes(), image_of({{"keep", "k"}, {"edit", "new!"}, {"data\\added.ini", "added"}}));
}

TEST_P(ArchiveKinds, ErrorsAndTheirOrder)
{
    auto archive = open({{"a\\b", "1"}});
    expect_error<LookupError>([&] { archive->read_file("missing"); }, "File 'missing' does not exist.");
    expect_error<LookupError>([&] { archive->remove_file("missing"); }, "File 'missing' does not exist.");
    expect_error<LookupError>([&] { archive->get_file_entry("missing"); }, "File 'missing' does not exist.");
    // The duplicate check comes first for a name already present.
    expect_error<LookupError>([&] { archive->add_file("a\\b", "x"); }, "File 'a\\b' already exists.");
    expect_error<InvalidNameError>([&] { archive->add_file("a/c", "x"); },
                                   "File 'a/c' cannot contain '/', use '\\' instead.");
    // Names are case-sensitive: "A\B" is another file.
    archive->add_file("A\\B", "2");
    // The new "A\B" sits beside "a\b" and leaves its content alone.
    EXPECT_EQ(archive->read_file("a\\b"), "1");
    EXPECT_TRUE(archive->modified_entries().contains("A\\B"));
}

TEST(ArchiveOrder, DuplicateIsCheckedBeforeSlash)
{
    // A stored name with "/" (some tools write them) is a duplicate, not an invalid name.
    auto stored = InMemoryArchive::empty();
    stored->add_file("dir\\f", "1");
    QByteArray image = stored->bytes();
    // Same-length replacement, so the offsets in the index stay valid.
    image.replace("dir\\f", "dir/f");
    InMemoryArchive with_slash(image);
    // The duplicate lookup runs before the slash check, so LookupError is raised, not
    // InvalidNameError.
    expect_error<LookupError>([&] { with_slash.add_file("dir/f", "2"); }, "File 'dir/f' already exists.");
}

TEST_P(ArchiveKinds, RemoveThenAddOverwrites)
{
    auto archive = open({{"f", "old"}});
    archive->remove_file("f");
    // A removed file can no longer be edited; only add_file brings it back.
    expect_error<LookupError>([&] { archive->edit_file("f", "x"); }, "File 'f' does not exist.");
    archive->add_file("f", "new");
    // Remove followed by add leaves one pending ADD for the name, not a removal and an addition.
    EXPECT_EQ(archive->modified_entries().size(), 1);
    EXPECT_EQ(archive->modified_entries()["f"].action, FileAction::ADD);
    EXPECT_EQ(archive->read_file("f"), "new");

    // Added then removed again: nothing of it survives a rewrite.
    archive->add_file("temp", "t");
    archive->remove_file("temp");
    // Adding then removing "temp" drops its held bytes; only the 3 bytes of "new" remain.
    EXPECT_EQ(archive->archive_memory_size(), 3);
    archive->remove_file("f");
    EXPECT_EQ(archive->archive_memory_size(), 0);
    archive->repack();
    EXPECT_TRUE(archive->file_list().isEmpty());
    // With every file gone the rewrite gives exactly the empty image.
    EXPECT_EQ(archive->bytes(), image_of({}));
}

TEST_P(ArchiveKinds, NonLatin1NameStopsRewriteWithEditsKept)
{
    auto archive = open({{"a", "1"}});
    archive->add_file(QString::fromUtf8("\xE2\x82\xAC.txt"), "euro");
    // The rewrite throws on a name outside Latin-1 and leaves both the pending edits and the
    // stored content as they were.
    EXPECT_THROW(archive->repack(), EncodingError);
    EXPECT_EQ(archive->modified_entries().size(), 1);
    EXPECT_EQ(archive->read_file("a"), "1");
    archive->remove_file(QString::fromUtf8("\xE2\x82\xAC.txt"));
    // Once the offending name is removed, the same rewrite succeeds.
    archive->repack();
    EXPECT_EQ(archive->file_list(), QStringList{"a"});
}

TEST_P(ArchiveKinds, ExtractWritesNestedFiles)
{
    auto archive = open({{"data\\ini\\weapon.ini", "W"}, {"top.txt", "T"}});
    archive->edit_file("top.txt", "edited");
    QTemporaryDir out;
    // Backslashes in names become nested folders, and a pending edit is written instead of the
    // stored bytes.
    archive->extract(out.path());
    EXPECT_EQ(read_all(out.path() + "/data/ini/weapon.ini"), "W");
    EXPECT_EQ(read_all(out.path() + "/top.txt"), "edited");
    // A chosen subset, over existing files.
    archive->edit_file("top.txt", "again");
    // A subset overwrites files already present in the target.
    archive->extract(out.path(), QStringList{"top.txt"});
    EXPECT_EQ(read_all(out.path() + "/top.txt"), "again");
    // A missing name is reported after the others are written.
    archive->edit_file("top.txt", "third");
    // The missing name is reported only after the valid names are written, which is why top.txt
    // holds "third" afterwards.
    expect_error<ExtractionError>([&] { archive->extract(out.path(), QStringList{"nope", "top.txt"}); },
                                  "File 'nope' does not exist.");
    EXPECT_EQ(read_all(out.path() + "/top.txt"), "third");
}

TEST_P(ArchiveKinds, ExtractSkipsRefusedNamesAndWritesTheRest)
{
    // Archives made by other tools may hold names that would leave the folder;
    // "" and "." sort first, so stopping at the first would extract nothing.
    const QStringList bad = {"", ".", "..\\evil.txt", "sub\\..\\..\\evil.txt", "\\abs.txt", "/abs.txt",
                             "C:\\evil.txt", "c:evil.txt", "dir\\", "dir\\.."};
    Files files = {{"a.txt", "A"}, {"z\\z.txt", "Z"}};
    for (const QString &name : bad)
        files.push_back({name, "bad"});
    // raw_image bypasses add_file's name checks, so the refused names really are stored.
    auto archive = open_kind(GetParam(), raw_image(files), dir.path());
    QTemporaryDir out;
    const QString target = out.path() + "/target";
    // Extraction writes every acceptable file, then throws one ExtractionError listing each
    // refusal.
    try {
        archive->extract(target);
        ADD_FAILURE() << "refused names were not reported";
    } catch (const ExtractionError &error) {
        QStringList refused;
        for (const RefusedFile &file : error.refused()) {
            refused.append(file.name);
            EXPECT_TRUE(file.reason.startsWith("Cannot extract '" + file.name + "': "))
                << file.reason.toStdString();
        }
        // Both lists are sorted because the order of refusals is not part of the contract checked
        // here.
        refused.sort();
        QStringList expected = bad;
        expected.sort();
        EXPECT_EQ(refused, expected);
        // The message has one line per refused name: ten names give nine newlines.
        EXPECT_EQ(error.message().count('\n'), bad.size() - 1);
    }
    EXPECT_EQ(read_all(target + "/a.txt"), "A");
    EXPECT_EQ(read_all(target + "/z/z.txt"), "Z");
    // Nothing lands outside the target folder.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"target"});
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"a.txt", "z"}));
}

TEST_P(ArchiveKinds, NamesExtractionRefusesCannotBeAddedOrRenamedTo)
{
    auto archive = open({{"a.txt", "A"}});
    // Each name extraction would refuse is also refused by add_file, by rename_file and by
    // check_new_name. The message embeds extraction_refusal's reason, so the checks stay in step.
    for (const char *bad : {"", ".", "..\\x", "\\abs.txt", "C:\\x.txt", "data\\", "a\\..\\..\\x"}) {
        const QString name = QString::fromLatin1(bad);
        expect_error<InvalidNameError>([&] { archive->add_file(name, "x"); },
                                       "The name '" + name + "' cannot be used: " + extraction_refusal(name) + ".");
        expect_error<InvalidNameError>([&] { archive->rename_file("a.txt", name); },
                                       "The name '" + name + "' cannot be used: " + extraction_refusal(name) + ".");
        EXPECT_THROW(BaseArchive::check_new_name(name), InvalidNameError) << bad;
    }
    // Failed attempts leave neither the listing nor the pending edits changed.
    EXPECT_EQ(archive->file_list(), QStringList{"a.txt"});
    EXPECT_TRUE(archive->modified_entries().isEmpty());
}

TEST_P(ArchiveKinds, RenameMovesStoredBytesAtTheRewrite)
{
    auto archive = open({{"a.txt", "AAA"}, {"b.txt", "B"}});
    // A rename moves no bytes: the entry keeps its size of 3, loses its stored position, and
    // nothing is read into memory.
    archive->rename_file("a.txt", "z\\a.txt");
    EXPECT_EQ(archive->file_list(), QStringList({"b.txt", "z\\a.txt"}));
    EXPECT_EQ(archive->read_file("z\\a.txt"), "AAA");
    EXPECT_EQ(archive->get_file_entry("z\\a.txt").position, -1);
    EXPECT_EQ(archive->get_file_entry("z\\a.txt").size, 3);
    EXPECT_EQ(archive->archive_memory_size(), 0); // nothing read into memory
    expect_error<LookupError>([&] { archive->rename_file("b.txt", "z\\a.txt"); },
                              "File 'z\\a.txt' already exists.");
    // Renamed twice, and a pending file renamed.
    archive->rename_file("z\\a.txt", "c.txt");
    archive->add_file("new", "N");
    archive->rename_file("new", "d.txt");
    // bytes() already gives the final image before the rewrite, with a file renamed twice and a
    // renamed pending file included.
    EXPECT_EQ(archive->bytes(), image_of({{"b.txt", "B"}, {"c.txt", "AAA"}, {"d.txt", "N"}}));
    archive->repack();
    EXPECT_EQ(archive->read_file("c.txt"), "AAA");
    EXPECT_EQ(archive->bytes(), image_of({{"b.txt", "B"}, {"c.txt", "AAA"}, {"d.txt", "N"}}));
}

// A save says how far it has come: every file and every byte by its end.
TEST_P(ArchiveKinds, SavesReportTheirProgress)
{
    // Keeps the totals announced at the start and the last counts reported.
    struct Recorder : ProgressObserver {
        qint64 total_files = -1, total_bytes = -1, files = 0, bytes = 0;
        void started(qint64 f, qint64 b) override { total_files = f, total_bytes = b; }
        void advanced(qint64 f, qint64 b) override { files = f, bytes = b; }
    } recorder;
    auto archive = open({{"a.txt", "AAA"}, {"b.txt", "B"}});
    archive->add_file("c.txt", "CC");
    // The save runs while `scope` is alive, so its progress reaches `recorder`.
    const ProgressScope scope(&recorder);
    archive->save(dir.filePath("saved.big"));
    const qint64 size = QFileInfo(dir.filePath("saved.big")).size();
    EXPECT_EQ(recorder.total_files, 3);
    // The announced byte total must equal the size of the saved file, and the final counts must
    // reach both totals.
    EXPECT_EQ(recorder.total_bytes, size);
    EXPECT_EQ(recorder.files, 3);
    EXPECT_EQ(recorder.bytes, size);
}

TEST(ExtractionPath, KeepsInsideTheFolder)
{
    EXPECT_EQ(extraction_path("data\\ini\\weapon.ini"), "data/ini/weapon.ini");
    // ".." cancels the folder before it, so "a\..\b.txt" extracts as "b.txt".
    EXPECT_EQ(extraction_path("a\\..\\b.txt"), "b.txt");
    // Empty components and "." are dropped.
    EXPECT_EQ(extraction_path("a\\\\.\\b.txt"), "a/b.txt");
    // Forward slashes pass through unchanged.
    EXPECT_EQ(extraction_path("art/image.txt"), "art/image.txt");
}

TEST(InMemoryBytes, AnImageOfAnotherLayoutIsRepacked)
{
    // The held image is returned as it is only when a rewrite would give it.
    const QByteArray packed = image_of({{"a", "first"}, {"b", "second"}});
    // An already packed image comes back byte for byte.
    EXPECT_EQ(InMemoryArchive(packed).bytes(), packed);
    // Trailing bytes beyond the last file are dropped, because a rewrite would not produce them.
    EXPECT_EQ(InMemoryArchive(packed + "junk").bytes(), packed);
    // The same index with the two files' data swapped round.
    InMemoryArchive swapped(image_of({{"a", "secon"}, {"b", "dfirst"}}));
    QByteArray odd = packed;
    const Entry a = swapped.get_file_entry("a");
    const Entry b = swapped.get_file_entry("b");
    // The 11 data bytes become "secondfirst", so "first" now starts 6 bytes later.
    odd.replace(int(a.position), int(a.size + b.size), "second" "first");
    // The first index entry's position is pointed at "first"; the second entry, which starts 10
    // bytes later, is pointed at "second".
    qToBigEndian<quint32>(quint32(a.position + 6), odd.data() + HEADER_SIZE);
    qToBigEndian<quint32>(quint32(a.position), odd.data() + HEADER_SIZE + 10);
    const InMemoryArchive reordered(odd);
    EXPECT_EQ(reordered.read_file("a"), "first");
    // The contents read correctly, but bytes() repacks them into the layout a fresh build gives.
    EXPECT_EQ(reordered.bytes(), packed);
}

TEST(InMemoryRepack, MatchesAFreshBuildForEveryShapeOfEdit)
{
    // The rewrite rearranges the image where it lies when it can; whatever
    // the edits, the result must be the image a fresh build gives.
    const Files base = {{"b\\one", "1111"}, {"b\\two", QByteArray(300, '2')}, {"c", "33"},
                        {"d\\four", QByteArray(50, '4')}, {"e", "5"}};
    // Each case grows, shrinks, removes or adds files at the front, middle or end of the image.
    const std::vector<std::pair<const char *, std::function<void(BaseArchive &)>>> cases = {
        {"grow a middle file", [](BaseArchive &a) { a.edit_file("c", QByteArray(1000, 'c')); }},
        {"shrink a middle file", [](BaseArchive &a) { a.edit_file("b\\two", "x"); }},
        {"remove the first file", [](BaseArchive &a) { a.remove_file("b\\one"); }},
        {"add a long name first", [](BaseArchive &a) { a.add_file(QString(200, 'A'), "new"); }},
        {"add last, remove first", [](BaseArchive &a) {
             a.add_file("z", "zz");
             a.remove_file("b\\one");
         }},
        {"mixed", [](BaseArchive &a) {
             a.remove_file("c");
             a.edit_file("e", QByteArray(70, 'e'));
             a.add_file("a", "");
             a.edit_file("b\\one", "");
         }},
        {"remove everything", [](BaseArchive &a) {
             for (const QString &name : a.file_list())
                 a.remove_file(name);
         }},
    };
    for (const auto &[what, edit] : cases) {
        // A fresh archive for each case, so the edits never accumulate.
        InMemoryArchive archive(image_of(base));
        edit(archive);
        // The expected image is taken from bytes() before the in-place rewrite runs.
        const QByteArray expected = archive.bytes();
        archive.repack();
        // archive() is the held image after the rewrite; it must match the fresh build byte for
        // byte.
        EXPECT_EQ(archive.archive(), expected) << what;
        for (const QString &name : archive.file_list())
            EXPECT_EQ(archive.read_file(name), InMemoryArchive(expected).read_file(name)) << what;
    }

    // An image shared with a caller is left alone.
    InMemoryArchive shared(image_of(base));
    // This copy shares its data with the archive's image (QByteArray is implicitly shared). The
    // rewrite must not change it through that sharing.
    const QByteArray held = shared.archive();
    shared.edit_file("c", "changed");
    shared.repack();
    EXPECT_EQ(held, image_of(base));
    EXPECT_EQ(shared.read_file("c"), "changed");
}
