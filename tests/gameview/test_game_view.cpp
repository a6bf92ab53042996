// The game's view of a folder: which source provides each name.

#include "support/game_fixtures.h"

#include "gameview/game_search.h"
#include "gameview/game_view.h"
#include "utils/errors.h"

#include <algorithm>
#include <sys/resource.h>
#include <unistd.h>
#include <atomic>
#include <map>

using namespace gameview;
using fixtures::Files;
using fixtures::GameFolder;

namespace {

// The holders of a name as source names, winner first.
QStringList holder_names(const GameView &view, const QString &name)
{
    QStringList names;
    // An unknown name gives an empty list, which is how NameHeldNowhere expects no holders.
    const auto id = view.find(name);
    if (!id)
        return names;
    for (const Holder &holder : view.holders(*id))
        names.append(view.sources()[size_t(holder.source)].name);
    return names;
}

QStringList names_of(const GameView &view, std::vector<qsizetype> ids)
{
    QStringList names;
    for (qsizetype id : ids)
        names.append(view.name(id));
    // Sorted so that the tests compare sets of names without depending on id order.
    names.sort();
    return names;
}

int source_named(const GameView &view, const QString &name)
{
    // Returns the index into sources(), or -1 after recording a test failure, so a missing source
    // fails the test instead of silently matching nothing.
    for (size_t i = 0; i < view.sources().size(); ++i) {
        if (view.sources()[i].name == name)
            return int(i);
    }
    ADD_FAILURE() << "no source " << name.toStdString();
    return -1;
}

// The files written into a GameFolder for one precedence case: named archives, loose files and,
// optionally, one unreadable archive.
struct Layout {
    std::vector<std::pair<QString, Files>> archives;
    Files loose;
    QByteArray garbage_archive; // written as "0bad.big" when not empty
};

// One precedence rule: the folder layout, the view options, the name asked for, and the holders
// expected with the spelling the winner uses.
struct PrecedenceCase {
    const char *label;
    Layout layout;
    Options options;
    QString query;
    QStringList holders; // winner first
    QString spelling;    // the winner's spelling of the name
};

class Precedence : public ::testing::TestWithParam<PrecedenceCase> {};

TEST_P(Precedence, HoldersInOrder)
{
    const PrecedenceCase &c = GetParam();
    GameFolder folder;
    for (const auto &[name, files] : c.layout.archives)
        folder.archive(name, files);
    for (const auto &[name, content] : c.layout.loose)
        folder.loose(name, content);
    if (!c.layout.garbage_archive.isEmpty())
        folder.loose("0bad.big", c.layout.garbage_archive);

    // The same checks run for every case; when holders is empty, only the absence of the name is
    // checked.
    const GameView view(folder.path(), c.options);
    EXPECT_EQ(holder_names(view, c.query), c.holders);
    if (!c.holders.isEmpty()) {
        const qsizetype id = *view.find(c.query);
        EXPECT_EQ(view.name(id), c.spelling);
        // The winner must be the first holder, and holder_count must agree with the length of the
        // holder list.
        EXPECT_EQ(view.sources()[size_t(view.winner(id))].name, c.holders.first());
        EXPECT_EQ(view.holder_count(id), c.holders.size());
    }
}

const Files ONE_A = {{"data\\ini\\a.ini", "A"}};

// In the cases without user order, archives rank "!" names before capitals before small letters,
// as byte values do; for example "B.big" beats "a.big". A subfolder archive ranks by its file
// name, so "mods/!a.big" beats "B.big". Options{true, {...}} puts the listed archives first and
// includes subfolders; false leaves them out.
INSTANTIATE_TEST_SUITE_P(
    Rule, Precedence,
    ::testing::Values(
        PrecedenceCase{"LooseFileBeforeArchives",
                       {{{"!first.big", ONE_A}}, {{"data/ini/a.ini", "loose"}}, {}},
                       {}, "data\\ini\\a.ini", {LOOSE_FILES, "!first.big"}, "data\\ini\\a.ini"},
        PrecedenceCase{"ModArchiveNamedFirstWins",
                       {{{"INIZH.big", ONE_A}, {"!mymod.big", ONE_A}}, {}, {}},
                       {}, "data\\ini\\a.ini", {"!mymod.big", "INIZH.big"}, "data\\ini\\a.ini"},
        PrecedenceCase{"ByteOrderPutsCapitalsFirst",
                       {{{"a.big", ONE_A}, {"B.big", ONE_A}}, {}, {}},
                       {}, "data\\ini\\a.ini", {"B.big", "a.big"}, "data\\ini\\a.ini"},
        PrecedenceCase{"FirstOfThreeHolders",
                       {{{"c.big", ONE_A}, {"a.big", ONE_A}, {"b.big", {{"other", "x"}}}, {"d.big", ONE_A}}, {}, {}},
                       {}, "data\\ini\\a.ini", {"a.big", "c.big", "d.big"}, "data\\ini\\a.ini"},
        PrecedenceCase{"CaseAndSeparatorsIgnored",
                       {{{"b.big", {{"data\\ini\\weapon.ini", "b"}}}, {"a.big", {{"Data\\INI\\Weapon.ini", "a"}}}},
                        {},
                        {}},
                       {}, "DATA/ini/WEAPON.INI", {"a.big", "b.big"}, "Data\\INI\\Weapon.ini"},
        PrecedenceCase{"UserOrderFirst",
                       {{{"a.big", ONE_A}, {"b.big", ONE_A}, {"z.big", ONE_A}}, {}, {}},
                       {true, {"z.big", "b.big"}}, "data\\ini\\a.ini", {"z.big", "b.big", "a.big"},
                       "data\\ini\\a.ini"},
        PrecedenceCase{"SubfolderArchiveByItsFileName",
                       {{{"mods/!a.big", ONE_A}, {"B.big", ONE_A}}, {}, {}},
                       {}, "data\\ini\\a.ini", {"mods/!a.big", "B.big"}, "data\\ini\\a.ini"},
        PrecedenceCase{"SubfoldersLeftOut",
                       {{{"mods/!a.big", ONE_A}, {"B.big", ONE_A}}, {}, {}},
                       {false, {}}, "data\\ini\\a.ini", {"B.big"}, "data\\ini\\a.ini"},
        PrecedenceCase{"UnreadableArchiveLeftOut",
                       {{{"a.big", ONE_A}}, {}, QByteArray("BIG4\0\0\0\0\x7f\xff\xff\xff\0\0\0\x10", 16)},
                       {}, "data\\ini\\a.ini", {"a.big"}, "data\\ini\\a.ini"},
        PrecedenceCase{"NameHeldNowhere", {{{"a.big", ONE_A}}, {}, {}}, {}, "data\\ini\\b.ini", {}, {}}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(GameView, ALinkNamedAsAnArchiveThatLeadsNowhereIsListedWithItsError)
{
    GameFolder folder;
    folder.archive("good.big", {{"a.ini", "A"}});
    ASSERT_TRUE(QFile::link("loop_b.big", folder.path("loop_a.big")));
    ASSERT_TRUE(QFile::link("loop_a.big", folder.path("loop_b.big")));
    ASSERT_TRUE(QFile::link("gone.big", folder.path("dangling.big")));
    ASSERT_TRUE(QFile::link("gone.ini", folder.path("dangling.ini")));
    // loop_a.big and loop_b.big point at each other and dangling.big at a missing target; each is
    // named as an archive, so it is listed as a source with its error.
    const GameView view(folder.path());
    // The dangling loose file is no archive: passed over as before.
    ASSERT_EQ(view.sources().size(), 4u);
    EXPECT_TRUE(view.sources()[size_t(source_named(view, "loop_a.big"))].error.contains(
        "Too many levels of symbolic links"));
    EXPECT_TRUE(view.sources()[size_t(source_named(view, "dangling.big"))].error.contains(
        "No such file or directory"));
    // Only good.big contributes a name; broken sources add none.
    EXPECT_EQ(view.name_count(), 1);
}

TEST(GameView, UnreadableArchiveListedWithItsError)
{
    GameFolder folder;
    folder.archive("good.big", {{"a.ini", "A"}});
    folder.loose("short.big", "BIG");
    folder.loose("0count.big", QByteArray("BIG4\0\0\0\0\x7f\xff\xff\xff\0\0\0\x10", 16));
    // A zip renamed: its bytes 8..11 would announce millions of entries.
    folder.loose("zipped.big", QByteArray("PK\x03\x04\x14\0\0\0\x08\0\x74\x5a\x6e\x20\0\0\0\0data.ini", 26));
    const GameView view(folder.path());
    // All four files are listed as sources; only good.big has an empty error and yields names.
    ASSERT_EQ(view.sources().size(), 4u);
    EXPECT_EQ(view.sources()[size_t(source_named(view, "zipped.big"))].error,
              "Not a BIG archive (no BIG4/BIGF magic).");
    EXPECT_EQ(view.sources()[size_t(source_named(view, "short.big"))].error,
              "Not a BIG archive: 3 bytes are too few for the 16-byte header.");
    EXPECT_TRUE(view.sources()[size_t(source_named(view, "0count.big"))].error.startsWith(
        "Corrupt archive index: 2147483647 entries announced"));
    EXPECT_TRUE(view.sources()[size_t(source_named(view, "good.big"))].error.isEmpty());
    EXPECT_EQ(view.name_count(), 1);
    // Broken neighbours do not stop the good archive from being read.
    EXPECT_EQ(view.read(*view.find("a.ini")), "A");
}

// Reads `folder` in a process limited to 512 MiB: true when every archive
// gave its one name.
static bool view_fits_in_little_memory(const QString &folder, int archives)
{
    // 512u << 20 is 536870912 bytes, both the soft and the hard limit.
    const rlimit limit{512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &limit);
    // Built after the limit is set, so every allocation made while reading the archives counts
    // against it.
    const GameView view(folder);
    for (const Source &source : view.sources())
        if (!source.error.isEmpty())
            return false;
    return view.name_count() == archives;
}

TEST(GameView, IndexSizeFieldsDoNotDecideWhatIsRead)
{
    // Archives of one record each whose fields claim 64 MiB indexes, in
    // sparse files that hold as much: the view reads the records, not the
    // claims, which together pass what the process may hold.
    GameFolder folder;
    // 24 archives, each claiming 64 MiB, make 1536 MiB of claims, three times the 512 MiB limit,
    // so trusting the claims would fail.
    constexpr int ARCHIVES = 24;
    for (int i = 0; i < ARCHIVES; ++i) {
        const QString name = QStringLiteral("%1.big").arg(i, 2, 10, QLatin1Char('0'));
        QByteArray image = fixtures::big_image({{QStringLiteral("n%1.ini").arg(i), "x"}});
        // Overwrites the header field at byte offset 12 with the 64 MiB claim.
        qToBigEndian<quint32>(64u << 20, image.data() + 12);
        folder.loose(name, image);
        // Extends each file to 80 MiB as a sparse file, so the claimed index fits within the
        // file's size and only the claim, not a short file, could cause a failure.
        ASSERT_EQ(::truncate(QFile::encodeName(folder.path(name)).constData(), 80 << 20), 0);
    }
    // Run in a child process so the address-space limit does not carry over to the rest of the
    // test run.
    EXPECT_EXIT(std::exit(view_fits_in_little_memory(folder.path(), ARCHIVES) ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
}

TEST(GameView, HoldersOfOneNameMatchTheWholeView)
{
    GameFolder folder;
    // Spellings differ in case and separators across archives, and "mods/c.big" sits in a
    // subfolder.
    folder.archive("a.big", {{"Data\\INI\\A.ini", "a1"}, {"data\\ini\\b.ini", "b"}, {"data/ini/a.ini", "a2"}});
    folder.archive("B.big", {{"data\\ini\\a.ini", "a33"}, {"c.ini", "c"}});
    folder.archive("mods/c.big", {{"DATA\\ini\\A.INI", "a444"}});
    folder.archive("d.big", {{QString::fromLatin1("\xc4rger.ini"), "d1"}, {"c.ini", "c2"}, {"C.INI", "c3"}});
    // An index-size field that says less than the records take: the quick
    // walk runs out of bytes and the records are read as the view reads them.
    QByteArray short_field = fixtures::big_image({{"data\\ini\\a.ini", "e5555"}, {"x.ini", "x"}});
    // 16 + 9 claims an index far smaller than the two records need.
    qToBigEndian<quint32>(16 + 9, short_field.data() + 12);
    folder.loose("e.big", short_field);
    folder.loose("f.big", QByteArray("PK\x03\x04 not an archive at all"));
    folder.loose("data/ini/a.ini", "loose");
    // Repeated with the default order and with a user order, so the holders from a lean view must
    // follow a changed ranking too.
    for (const QStringList &order : {QStringList(), QStringList{"c.big", "a.big"}}) {
        Options whole;
        whole.order = order;
        Options lean = whole;
        lean.keep_names = false;
        // The lean view keeps no name table and answers only holders_of, which must give what the
        // full view gives.
        lean.lookup_only = true;
        const GameView full(folder.path(), whole);
        const GameView view(folder.path(), lean);
        // Includes near misses that share bytes with held names: a folder prefix, a longer or
        // changed extension, a name missing its first letter, the empty string and a Latin-1
        // capital that must fold to the held lower-case letter.
        for (const QString name : {"data\\ini\\a.ini", "DATA/INI/A.INI", "c.ini", "data\\ini\\b.ini", "data\\ini",
                                   "data\\ini\\a.ini2", "data\\ini\\a.inj", "C.INI", "nowhere", "",
                                   "\u00e4RGER.INI", "x.ini", "ata\\ini\\a.ini"}) {
            const auto id = full.find(name);
            // A name the full view does not hold must give no holders from either lean view.
            const std::vector<Holder> expected = id ? full.holders(*id) : std::vector<Holder>();
            // Asked of a view that keeps all records, and of one that kept
            // only those of the name.
            Options named_options = lean;
            // The named view reads only records of this one name.
            named_options.lookup_name = name;
            const GameView named(folder.path(), named_options);
            for (const GameView *lookup : {&view, &named}) {
                const std::vector<Holder> got = lookup->holders_of(name);
                ASSERT_EQ(got.size(), expected.size()) << name.toStdString();
                for (size_t i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(lookup->sources()[size_t(got[i].source)].name,
                              full.sources()[size_t(expected[i].source)].name)
                        << name.toStdString();
                    EXPECT_EQ(got[i].name, expected[i].name) << name.toStdString();
                    EXPECT_EQ(got[i].size, expected[i].size) << name.toStdString();
                }
                // Compared index by index, so the lean views must also list the sources in the
                // same order and keep the same errors as the full view.
                for (size_t i = 0; i < full.sources().size(); ++i)
                    EXPECT_EQ(lookup->sources()[i].error, full.sources()[i].error) << i;
            }
        }
    }
}

TEST(GameView, MissingFolderIsAnError)
{
    // A folder that does not exist is refused when the view is built.
    EXPECT_THROW(GameView("/nonexistent/game"), ValueError);
}

TEST(GameView, NameTwiceInOneArchiveIsHeldOnce)
{
    GameFolder folder;
    // "X.ini" and "x.ini" fold to one name inside a.big, so a.big holds it once and counts one
    // name.
    folder.archive("a.big", {{"X.ini", "upper"}, {"x.ini", "lower"}});
    folder.archive("b.big", {{"x.ini", "b"}});
    const GameView view(folder.path());
    EXPECT_EQ(view.name_count(), 1);
    EXPECT_EQ(holder_names(view, "x.ini"), QStringList({"a.big", "b.big"}));
    EXPECT_EQ(view.sources()[size_t(source_named(view, "a.big"))].name_count, 1);
}

// How the generated archives list their names.
enum class Listing { AsMade, InByteOrder, InNameOrder };

struct ManyNamesCase {
    const char *label;
    int per_archive;
    Listing listing;
};

class ManyNames : public ::testing::TestWithParam<ManyNamesCase> {};

TEST_P(ManyNames, GroupedAndNumberedInNameOrder)
{
    // Long shared folder prefixes, names that are prefixes of others,
    // letter case, "/" against "\", Latin-1 capitals, names twice in one
    // archive (the later record counts), archives listed in no order, in
    // byte order (runs in order that letter case breaks) or in name order,
    // few records and enough for the work to be split. Checked against a
    // plain map.
    const ManyNamesCase &param = GetParam();
    GameFolder folder;
    // Listed in byte order, which is also their ranking, so appending holders per archive in this
    // loop yields winner-first lists.
    const QStringList archives = {"!a.big", "b.big", "c.big", "d.big"};
    // The stems give long shared prefixes, a stem that is a prefix of another, Latin-1 letters, a
    // one-letter stem and the empty stem.
    const QStringList stems = {"data\\ini\\object\\goodfaction\\units\\", "data\\ini\\object\\goodfact",
                               "art\\textures\\", QString::fromLatin1("art\\textures\\\xc9t\xe9\\"), "a", ""};
    // The oracle: each folded name maps to its holders in rank order with each holder's spelling.
    std::map<QByteArray, std::vector<std::pair<QString, QString>>> expected; // folded -> (archive, spelling)
    std::map<QByteArray, QByteArray> contents;                                   // archive + folded -> bytes
    quint32 seed = 7;
    // A fixed linear congruential generator seeded with 7, so every run builds the same archives;
    // the shift drops the weakest low bits before the modulo.
    auto random = [&seed](quint32 bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    auto fold = [](const QString &name) {
        QByteArray folded = name.toLatin1();
        for (char &c : folded)
            c = char(fold_byte(static_cast<unsigned char>(c)));
        return folded;
    };
    // Numbers drawn below per_archive * 2 / 5 (120 for 300 records, 600 for 1500), so names repeat
    // within and across archives.
    const quint32 numbers = quint32(param.per_archive) * 2 / 5;
    for (const QString &archive : archives) {
        Files files;
        for (int i = 0; i < param.per_archive; ++i) {
            QString name = stems[int(random(quint32(stems.size())))] + QString::number(random(numbers));
            if (random(4) == 0)
                name += QStringLiteral(".ini");
            if (random(5) == 0)
                name = name.toUpper();
            if (random(6) == 0)
                name.replace(QLatin1Char('\\'), QLatin1Char('/'));
            // Contents are the archive name plus the record index, so reading a winner shows which
            // record was taken.
            files.emplace_back(name, archive.toLatin1() + QByteArray::number(i));
        }
        // The byte-order sort keeps spellings apart that case folding would merge, so equal names
        // may be split across runs.
        if (param.listing == Listing::InByteOrder)
            std::stable_sort(files.begin(), files.end(),
                             [](const auto &a, const auto &b) { return a.first.toLatin1() < b.first.toLatin1(); });
        if (param.listing == Listing::InNameOrder)
            std::stable_sort(files.begin(), files.end(),
                             [&fold](const auto &a, const auto &b) { return fold(a.first) < fold(b.first); });
        for (const auto &[name, bytes] : files) {
            auto &holders = expected[fold(name)];
            // A second record of the same name in one archive replaces the spelling rather than
            // adding a holder, matching the rule that the later record counts.
            if (!holders.empty() && holders.back().first == archive)
                holders.back().second = name;
            else
                holders.emplace_back(archive, name);
            // The later record's bytes also replace the earlier ones.
            contents[archive.toLatin1() + '|' + fold(name)] = bytes;
        }
        folder.archive(archive, files);
    }
    const GameView view(folder.path());
    ASSERT_EQ(size_t(view.name_count()), expected.size());
    qsizetype id = 0;
    // Ids are expected to run from 0 in folded-name order, and the name at each id is its winner's
    // spelling.
    for (const auto &[folded, holders] : expected) {
        // std::map orders the folded bytes as the game compares names.
        ASSERT_EQ(view.find(holders.front().second), id) << folded.toStdString();
        EXPECT_EQ(view.name(id), holders.front().second);
        const std::vector<Holder> found = view.holders(id);
        ASSERT_EQ(found.size(), holders.size()) << folded.toStdString();
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(view.sources()[size_t(found[i].source)].name, holders[i].first);
            EXPECT_EQ(found[i].name, holders[i].second);
        }
        // read() must return the winner's bytes for that name.
        EXPECT_EQ(view.read(id), contents[holders.front().first.toLatin1() + '|' + folded]);
        ++id;
    }
    // Each source's name_count must equal the number of folded names it holds, duplicates within
    // one archive counted once.
    for (const QString &archive : archives) {
        qsizetype held = 0;
        for (const auto &[folded, holders] : expected)
            held += std::count_if(holders.begin(), holders.end(), [&](const auto &h) { return h.first == archive; });
        EXPECT_EQ(view.sources()[size_t(source_named(view, archive))].name_count, held);
    }
    // A prefix of held names, without any number, is not a name itself.
    EXPECT_FALSE(view.find(QStringLiteral("data\\ini\\object\\goodfac")));

    // Streamed without keeping the names: the same names and holders in the
    // same order, every name of the first worker before the second's.
    Options streaming;
    streaming.keep_names = false;
    const GameView streamed(folder.path(), streaming);
    // Without kept names, name_count is 0, and names are reachable only through stream_names.
    EXPECT_EQ(streamed.name_count(), 0);
    std::vector<std::vector<std::pair<QString, QString>>> groups[2];
    // Each call passes a worker number and one name's holder entries; holder_source and
    // holder_name decode an entry.
    streamed.stream_names([&](int worker, const quint64 *holders, size_t count) {
        std::vector<std::pair<QString, QString>> group;
        for (size_t i = 0; i < count; ++i)
            group.emplace_back(streamed.sources()[size_t(GameView::holder_source(holders[i]))].name,
                               QString::fromLatin1(streamed.holder_name(holders[i])));
        groups[worker].push_back(group);
    });
    // 300 records in each of 4 archives give 1200, fewer than 4096, so only worker 0 runs; 1500
    // give 6000, so work is split between two workers.
    EXPECT_EQ(groups[1].empty(), param.per_archive * archives.size() < 4096);
    groups[0].insert(groups[0].end(), groups[1].begin(), groups[1].end());
    std::vector<std::vector<std::pair<QString, QString>>> wanted;
    for (const auto &[folded, holders] : expected)
        wanted.push_back(holders);
    // Worker 0's groups followed by worker 1's must reproduce the full name order exactly.
    EXPECT_EQ(groups[0], wanted);
}

INSTANTIATE_TEST_SUITE_P(GameView, ManyNames,
                         ::testing::Values(ManyNamesCase{"FewAsMade", 300, Listing::AsMade},
                                           ManyNamesCase{"SplitAsMade", 1500, Listing::AsMade},
                                           ManyNamesCase{"SplitInByteOrder", 1500, Listing::InByteOrder},
                                           ManyNamesCase{"SplitInNameOrder", 1500, Listing::InNameOrder}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(GameView, SameBytesComparesInChunks)
{
    GameFolder folder;
    // Twice COMPARE_CHUNK plus 3 bytes spans two full chunks and a partial one, so differences in
    // the first and last chunk are both reached.
    const QByteArray big(int(COMPARE_CHUNK) * 2 + 3, 'x');
    QByteArray last = big;
    last[last.size() - 1] = 'y';
    QByteArray first = big;
    first[0] = 'y';
    folder.loose("same", big);
    folder.loose("a", big);
    folder.loose("last", last);
    folder.loose("first", first);
    // Builds a loose-file location for a folder entry with a chosen size, which may differ from
    // the real file size.
    const auto at = [&folder](const QString &name, qint64 size) {
        Location where;
        where.path = folder.path(name);
        where.size = size;
        where.name = name;
        where.source_name = LOOSE_FILES;
        return where;
    };
    const qint64 size = big.size();
    EXPECT_TRUE(same_bytes(at("a", size), at("same", size)));
    EXPECT_FALSE(same_bytes(at("a", size), at("last", size)));
    EXPECT_FALSE(same_bytes(at("a", size), at("first", size)));
    // Different sizes compare unequal.
    EXPECT_FALSE(same_bytes(at("a", size), at("a", size - 1)));
    const std::atomic<bool> cancelled{true};
    // A cancel flag already set makes even identical files compare false.
    EXPECT_FALSE(same_bytes(at("a", size), at("same", size), &cancelled));
    // A size one byte past the end of the files makes the read fail with a format error instead of
    // comparing.
    EXPECT_THROW(same_bytes(at("a", size + 1), at("same", size + 1)), FormatError);
}

// mod.big overrides part of base.big and patch.big; "!patch.big" beats both.
class SmallGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mod.big repeats base's armor bytes exactly, so its armor holder compares equal with the
        // winner.
        folder.archive("base.big", {{"data\\ini\\weapon.ini", "base weapon"},
                                    {"data\\ini\\armor.ini", "base armor"},
                                    {"data\\ini\\only_base.ini", "only base"},
                                    {"art\\tex.tga", "base tex"}});
        folder.archive("mod.big", {{"DATA\\INI\\WEAPON.INI", "mod weapon"},
                                   {"data\\ini\\armor.ini", "base armor"},
                                   {"data\\ini\\only_mod.ini", "only mod"}});
        folder.archive("!patch.big", {{"data/ini/weapon.ini", "patch weapon"}, {"art\\tex.tga", "patch tex"}});
        // Ranked "!patch.big", "base.big", "mod.big" by byte order.
        view.emplace(folder.path());
    }
    GameFolder folder;
    std::optional<GameView> view;
};

TEST_F(SmallGame, ConflictsAndOverriddenByMe)
{
    // Conflicts are names held by more than one source; the weapon shows the winner's spelling,
    // and "/" sorts before "\\", which puts it before armor.
    EXPECT_EQ(names_of(*view, view->conflicts()),
              QStringList({"art\\tex.tga", "data/ini/weapon.ini", "data\\ini\\armor.ini"}));
    // mod.big ranks last, so every name it shares is lost and none is won.
    const Overridden mod = view->overridden_by(source_named(*view, "mod.big"));
    EXPECT_EQ(names_of(*view, mod.loses), QStringList({"data/ini/weapon.ini", "data\\ini\\armor.ini"}));
    EXPECT_EQ(names_of(*view, mod.wins), QStringList());
    const Overridden base = view->overridden_by(source_named(*view, "base.big"));
    EXPECT_EQ(names_of(*view, base.loses), QStringList({"art\\tex.tga", "data/ini/weapon.ini"}));
    // base.big wins armor against mod.big but loses the texture and weapon to "!patch.big".
    EXPECT_EQ(names_of(*view, base.wins), QStringList({"data\\ini\\armor.ini"}));
    const Overridden patch = view->overridden_by(source_named(*view, "!patch.big"));
    EXPECT_EQ(names_of(*view, patch.wins), QStringList({"art\\tex.tga", "data/ini/weapon.ini"}));
    EXPECT_TRUE(patch.loses.empty());
}

TEST_F(SmallGame, HoldersComparedWithTheWinner)
{
    const qsizetype armor = *view->find("data\\ini\\armor.ini");
    EXPECT_TRUE(view->same_as_winner(armor, source_named(*view, "mod.big")));
    const qsizetype weapon = *view->find("data\\ini\\weapon.ini");
    const std::vector<Holder> holders = view->holders(weapon);
    ASSERT_EQ(holders.size(), 3u);
    EXPECT_EQ(holders[1].name, "data\\ini\\weapon.ini");
    EXPECT_EQ(holders[2].name, "DATA\\INI\\WEAPON.INI");
    // 10 is the length of "mod weapon", the lowest-ranked holder's data.
    EXPECT_EQ(holders[2].size, 10);
    EXPECT_FALSE(view->same_as_winner(weapon, holders[1].source));
    EXPECT_EQ(view->read(weapon), "patch weapon");
    EXPECT_EQ(view->read(weapon, holders[2].source), "mod weapon");
    // Asking for a name's bytes from a source that does not hold it is a lookup error.
    EXPECT_THROW(view->read(*view->find("data\\ini\\only_mod.ini"), source_named(*view, "base.big")),
                 LookupError);
}

TEST_F(SmallGame, ReorderingChangesWinnersWithoutReading)
{
    // Archives named in the order go first; the rest follow in byte order.
    view->set_order({"base.big"});
    EXPECT_EQ(view->archive_order(), QStringList({"base.big", "!patch.big", "mod.big"}));
    EXPECT_EQ(view->read(*view->find("data\\ini\\weapon.ini")), "base weapon");
    // Moves the source at rank 2 to rank 0, and the winners follow at once.
    view->move_source(2, 0);
    EXPECT_EQ(view->archive_order(), QStringList({"mod.big", "base.big", "!patch.big"}));
    EXPECT_EQ(view->read(*view->find("data\\ini\\weapon.ini")), "mod weapon");
    // An order naming only unknown archives is kept as unknown names, and the ranking falls back
    // to byte order.
    view->set_order({"nothing.big"});
    EXPECT_EQ(view->unknown_order_names(), QStringList({"nothing.big"}));
    EXPECT_EQ(view->archive_order(), QStringList({"!patch.big", "base.big", "mod.big"}));
}

TEST_F(SmallGame, ExtractionTakesEachWinner)
{
    folder.loose("data/ini/armor.ini", "loose armor");
    // Rebuilt because the loose file was added after SetUp built the view.
    view.emplace(folder.path());
    QTemporaryDir out;
    // Five distinct names, each written once from its winner.
    EXPECT_EQ(view->extract(out.path()).count, 5);
    // The names as their winners spell them; each file once.
    EXPECT_EQ(fixtures::read_all(out.filePath("data/ini/weapon.ini")), "patch weapon");
    EXPECT_EQ(fixtures::read_all(out.filePath("data/ini/armor.ini")), "loose armor");
    EXPECT_EQ(fixtures::read_all(out.filePath("data/ini/only_base.ini")), "only base");
    EXPECT_EQ(fixtures::read_all(out.filePath("data/ini/only_mod.ini")), "only mod");
    EXPECT_EQ(fixtures::read_all(out.filePath("art/tex.tga")), "patch tex");
    // mod.big's "DATA\\INI\\..." spelling loses, so no "DATA" folder appears.
    EXPECT_FALSE(QFileInfo::exists(out.filePath("DATA")));

    QTemporaryDir some;
    // Extracting one id writes only its path, creating the folders it needs.
    view->extract(some.path(), std::vector<qsizetype>{*view->find("ART/TEX.TGA")});
    EXPECT_EQ(QDir(some.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"art"}));
    EXPECT_EQ(fixtures::read_all(some.filePath("art/tex.tga")), "patch tex");
}

TEST(GameView, ExtractionWritesOneFolderPerNameWhateverItsCase)
{
    GameFolder folder;
    folder.archive("a.big", {{"Data\\a.ini", "A"}, {"DATA\\Sub\\c.ini", "C"}, {"art\\t.tga", "T"}});
    folder.archive("b.big", {{"data\\b.ini", "B"}, {"data\\sub\\d.ini", "D"}, {"data\\Sub\\e.ini", "E"}});
    const GameView view(folder.path());
    QTemporaryDir out;
    const ExtractResult result = view.extract(out.path());
    // Six names over two archives, with folders spelled "Data", "DATA" and "data" and "Sub" and
    // "sub".
    EXPECT_EQ(result.count, 6);
    const auto entries = [](const QString &path) {
        QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    };
    // Each folder as the first name (in name order) spells it.
    EXPECT_EQ(entries(out.path()), QStringList({"Data", "art"}));
    EXPECT_EQ(entries(out.filePath("Data")), QStringList({"Sub", "a.ini", "b.ini"}));
    for (const auto &[path, content] : {std::pair{"Data/a.ini", "A"}, {"Data/b.ini", "B"}, {"Data/Sub/c.ini", "C"},
                                        {"Data/Sub/d.ini", "D"}, {"Data/Sub/e.ini", "E"}, {"art/t.tga", "T"}})
        EXPECT_EQ(fixtures::read_all(out.filePath(path)), content) << path;
    // A spelling is named once, where it parts from the kept one.
    ASSERT_EQ(result.merged.size(), 2u);
    // "DATA\\Sub\\c.ini" is listed once, under "Data\\"; its "Sub" matches the kept spelling, so
    // it adds nothing under "Data\\Sub\\".
    EXPECT_EQ(result.merged[0].written, "Data\\");
    EXPECT_EQ(result.merged[0].spellings, QStringList({"data\\", "DATA\\"}));
    EXPECT_EQ(result.merged[1].written, "Data\\Sub\\");
    EXPECT_EQ(result.merged[1].spellings, QStringList({"data\\sub\\"}));

    QTemporaryDir one_case;
    // One name with a single spelling of its folder merges nothing.
    EXPECT_TRUE(view.extract(one_case.path(), std::vector<qsizetype>{*view.find("art\\t.tga")}).merged.empty());
}

TEST(GameView, NewArchivesTakeTheirPlaceByName)
{
    struct Case {
        QStringList order;
        QStringList added;
        QStringList expected;
    };
    // Each case gives the current order, the archives added and the order expected after placing
    // them by name.
    const Case cases[] = {
        // A mod moved first by hand stays first.
        {{"mymod.big", "!a.big", "b.big", "c.big"}, {"bb.big"}, {"mymod.big", "!a.big", "b.big", "bb.big", "c.big"}},
        // Byte order: "!" before capitals before small letters.
        {{"z.big", "B.big"}, {"!new.big", "C.big"}, {"!new.big", "z.big", "B.big", "C.big"}},
        {{"b.big", "a.big"}, {"zz.big"}, {"b.big", "a.big", "zz.big"}},
        // By file name first, whatever the subfolder.
        {{"a.big", "c.big"}, {"mods/b.big"}, {"a.big", "mods/b.big", "c.big"}},
        {{}, {"a.big"}, {"a.big"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GameView::place_by_name(c.order, c.added), c.expected) << c.added.join(',').toStdString();

    GameFolder folder;
    for (const char *name : {"a.big", "b.big", "c.big"})
        folder.archive(name, {{"x.ini", name}});
    GameView view(folder.path(), Options{true, {"c.big", "a.big"}});
    // b.big is in the folder but not in the user order.
    EXPECT_EQ(view.unordered_archives(), QStringList({"b.big"}));
    // An empty order leaves no archive unordered.
    view.set_order({});
    EXPECT_TRUE(view.unordered_archives().isEmpty());
}

TEST(GameView, ExtractionRefusesNamesLeavingTheFolder)
{
    GameFolder folder;
    folder.archive("a.big", {{"a.ini", "A"}, {"..\\escape.ini", "bad"}});
    const GameView view(folder.path());
    QTemporaryDir out;
    // The target folder "inner" does not exist yet.
    EXPECT_THROW(view.extract(out.path() + "/inner"), InvalidNameError);
    EXPECT_FALSE(QFileInfo::exists(out.filePath("escape.ini")));
    // Nothing is written, not even the allowed a.ini, so names are checked before any file is
    // written.
    EXPECT_FALSE(QFileInfo::exists(out.filePath("inner/a.ini")));
}

TEST(GameView, TruncatedArchiveDataIsAnError)
{
    GameFolder folder;
    folder.archive("a.big", {{"a.ini", "0123456789"}});
    QFile file(folder.path("a.big"));
    // Cuts four bytes off the end, inside a.ini's data; the index stays readable, so the view is
    // still built.
    ASSERT_TRUE(file.resize(file.size() - 4));
    const GameView view(folder.path());
    EXPECT_THROW(view.read(0), FormatError);
}

TEST_F(SmallGame, SearchReadsTheProvidingVersions)
{
    std::vector<qsizetype> all(size_t(view->name_count()));
    for (qsizetype id = 0; id < view->name_count(); ++id)
        all[size_t(id)] = id;
    // Matching runs on each name's winning bytes; the last argument chooses a regular expression
    // over plain text.
    GameSearchResult result = search_names(*view, all, "base", "latin_1", false);
    // "base weapon" and "base tex" lose, so only the armor and only_base match.
    EXPECT_EQ(names_of(*view, result.ids), QStringList({"data\\ini\\armor.ini", "data\\ini\\only_base.ini"}));
    EXPECT_EQ(result.count, 2);
    // "patch weapon" starts with p and ends with n; "patch tex" does not end with n.
    result = search_names(*view, all, "^p.*n$", "latin_1", true);
    EXPECT_EQ(names_of(*view, result.ids), QStringList({"data/ini/weapon.ini"}));
    // An invalid regular expression is refused as a value error.
    EXPECT_THROW(search_names(*view, all, "[", "latin_1", true), ValueError);
}

} // namespace

#include "gameview/line_diff.h"

namespace {

// Each row as "l:r" with a "*" for a changed one.
QStringList rows_of(const QStringList &left, const QStringList &right)
{
    QStringList rows;
    for (const gameview::DiffRow &row : gameview::line_diff(left, right))
        rows.append(QStringLiteral("%1:%2%3").arg(row.left).arg(row.right).arg(row.changed ? "*" : ""));
    return rows;
}

TEST(LineDiff, PairsEqualLinesAndMarksChanges)
{
    // Equal lines pair index to index; a replaced line pairs with its counterpart and is marked
    // changed.
    EXPECT_EQ(rows_of({"a", "b", "c"}, {"a", "b", "c"}), QStringList({"0:0", "1:1", "2:2"}));
    EXPECT_EQ(rows_of({"a", "b", "c"}, {"a", "B", "c"}), QStringList({"0:0", "1:1*", "2:2"}));
    EXPECT_EQ(rows_of({"a", "c"}, {"a", "b", "c"}), QStringList({"0:0", "-1:1*", "1:2"}));
    // "a" and "b" pair across the lists; x and y have no right partner, and z has no left partner.
    EXPECT_EQ(rows_of({"x", "a", "y", "b"}, {"a", "b", "z"}),
              QStringList({"0:-1*", "1:0", "2:-1*", "3:1", "-1:2*"}));
    // An empty left side gives one inserted row.
    EXPECT_EQ(rows_of({}, {"a"}), QStringList({"-1:0*"}));
}

} // namespace
