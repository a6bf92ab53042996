// Searching the contents of an archive: counts, placing matches in files,
// encodings, expressions, and archives with pending edits.

#include "archive_fixtures.h"

#include "kistlib/content_search.h"
#include "utils/errors.h"

using namespace fixtures;
using kistlib::search_image;

namespace {

// "Sauron" appears once in a.ini and twice in b.ini, and "english" appears only in a stored name.
// empty.ini holds no bytes, so it can match nothing, not even the empty text.
const Files FILES{
    {"data\\a.ini", "Object Sauron\nEnd\n"},
    {"data\\b.ini", "; Sauron and Sauron again\n"},
    {"data\\empty.ini", ""},
    {"lang\\english.str", "NAME:Gandalf\n"},
};

// One expected outcome: the search text, whether it is an expression, the total number of matches,
// and the names of the files holding at least one match, in archive order.
struct Case {
    const char *what;
    QString text;
    bool regex;
    qint64 count;
    QStringList names;
};

TEST(ContentSearch, CountsTheMatchesInsideFilesAndNamesTheFilesThatHoldOne)
{
    const QByteArray image = image_of(FILES);
    // Matches are counted per file. "End\n;" spans the end of a.ini and the start of b.ini, so it
    // finds nothing. "S[a-z]+n|Gand" finds the three Saurons plus the one Gandalf, 3 + 1 = 4, over
    // three files.
    const std::vector<Case> cases{
        {"twice in one file, once in another", "Sauron", false, 3, {"data\\a.ini", "data\\b.ini"}},
        {"only in the index of names", "english", false, 0, {}},
        {"from the end of one file into the next", "End\n;", false, 0, {}},
        {"a regex from one file into the next", "End\\s+;", true, 0, {}},
        {"nowhere", "Saruman", false, 0, {}},
        {"case matters", "sauron", false, 0, {}},
        {"a regex", "S[a-z]+n|Gand", true, 4,
         {"data\\a.ini", "data\\b.ini", "lang\\english.str"}},
        {"a regex matching nowhere", "^zz{3}$", true, 0, {}},
        {"matches do not overlap", "aa", false, 0, {}},
    };
    for (const Case &c : cases) {
        // In latin_1 each byte is one character, so byte and character positions agree throughout
        // this test.
        const auto result = search_image(image, c.text, QStringLiteral("latin_1"), c.regex);
        EXPECT_EQ(result.count, c.count) << c.what;
        EXPECT_EQ(result.names, c.names) << c.what;
    }
}

TEST(ContentSearch, NonOverlappingMatchesAndTheEmptyMatchStep)
{
    const QByteArray image = image_of({{"x", "aaaaa"}});
    // "aa" in "aaaaa" twice.
    EXPECT_EQ(search_image(image, "aa", "latin_1", false).count, 2);
    // The expression counts as the plain text does: after the match at 0 the search resumes at 2,
    // and the lone "a" at 4 is too short.
    EXPECT_EQ(search_image(image, "aa", "latin_1", true).count, 2);
    // "a*" is empty everywhere but at the run, which it takes whole; the
    // four positions inside the run start no match.
    const qint64 stars = search_image(image, "a*", "latin_1", true).count;
    const qint64 empties = search_image(image, "", "latin_1", false).count;
    // The empty text matches once before each of the five bytes and not after the last, giving 5,
    // so "a*" must give 5 - 4 = 1.
    EXPECT_EQ(empties, 5);
    EXPECT_EQ(stars, empties - 4);

    // After the empty match before "ab" the search steps to the "b", which
    // matches on its own; the longer "ab" at the same place never counts.
    const QByteArray text = image_of({{"y", "xabxab"}});
    const qint64 b = search_image(text, "b", "latin_1", false).count;
    const qint64 ab = search_image(text, "ab", "latin_1", false).count;
    // In "xabxab" the plain counts are 2 and 2. The expression matches empty before each "ab" and
    // then "b" alone, giving 2 + 2 = 4.
    EXPECT_EQ(search_image(text, "(?=ab)|ab|b", "latin_1", true).count, b + ab);
}

TEST(ContentSearch, EmptyTextMatchesBeforeEveryByteOfTheFiles)
{
    const QByteArray image = image_of(FILES);
    qint64 bytes = 0;
    // Worked: 18 + 26 + 0 + 13 = 57 bytes, so 57 empty matches. empty.ini adds none and is left
    // out of the names.
    for (const auto &file : FILES)
        bytes += file.second.size();
    for (const bool regex : {false, true}) {
        const auto result = search_image(image, "", "latin_1", regex);
        EXPECT_EQ(result.count, bytes);
        EXPECT_EQ(result.names,
                  QStringList({"data\\a.ini", "data\\b.ini", "lang\\english.str"}));
    }
}

TEST(ContentSearch, MultiByteTextIsSearchedInItsOwnFile)
{
    // Two-byte letters before the match: a position counted in characters
    // would fall inside the first file.
    const QByteArray image = image_of({{"a", "\xC3\xA9\xC3\xA9\xC3\xA9"}, {"b", "xq"}});
    for (const bool regex : {false, true}) {
        const auto result = search_image(image, "x", "utf_8", regex);
        EXPECT_EQ(result.count, 1);
        EXPECT_EQ(result.names, QStringList({"b"}));
    }
    const auto letters = search_image(image, QString::fromUtf8("\xC3\xA9"), "utf_8", false);
    EXPECT_EQ(letters.count, 3);
    EXPECT_EQ(letters.names, QStringList({"a"}));
}

TEST(ContentSearch, SingleByteEncodingsSearchTheirOwnCharacters)
{
    // In cp1252 the byte 0x80 is the euro sign, so "5€" is encoded to "5\x80". It matches in
    // price.txt, while other.txt has the euro without the 5.
    const QByteArray image = image_of({{"price.txt", "cost: 5\x80"}, {"other.txt", "\x80"}});
    const auto euro = search_image(image, QString::fromUtf8("5\xE2\x82\xAC"), "cp1252", false);
    EXPECT_EQ(euro.count, 1);
    EXPECT_EQ(euro.names, QStringList({"price.txt"}));
    // A character the encoding cannot hold is found nowhere.
    EXPECT_EQ(search_image(image, QString::fromUtf8("\xE2\x98\x83"), "cp1252", false).count, 0);
}

TEST(ContentSearch, UndecodableFilesArePassedOverAndBadExpressionsRaise)
{
    // The bytes 0xFF and 0xFE are not valid ASCII or UTF-8. So "bin" is skipped and counted once
    // as undecodable, and its "x" goes unreported.
    const QByteArray image = image_of({{"bin", "\xFF\xFEx"}, {"text", "x"}});
    for (const bool regex : {false, true}) {
        for (const char *encoding : {"ascii", "utf_8"}) {
            const auto result = search_image(image, "x", encoding, regex);
            EXPECT_EQ(result.names, QStringList({"text"})) << encoding;
            EXPECT_EQ(result.undecodable, 1) << encoding;
        }
    }
    // An unclosed group is rejected with ValueError rather than counted as no match.
    EXPECT_THROW(search_image(image_of(FILES), "(unclosed", "latin_1", true), ValueError);
}

class SearchKinds : public ::testing::TestWithParam<Kind> {};

TEST_P(SearchKinds, SeesPendingEditsAndKeepsThem)
{
    QTemporaryDir folder;
    const QByteArray image = image_of(FILES);
    // After these three edits only new.ini holds "Sauron": a.ini was rewritten without it and
    // b.ini is gone.
    auto archive = open_kind(GetParam(), image, folder.path());
    archive->add_file("new.ini", "Sauron");
    archive->edit_file("data\\a.ini", "nothing here");
    archive->remove_file("data\\b.ini");

    const auto result = kistlib::search_archive(*archive, "Sauron", "latin_1", false);
    EXPECT_EQ(result.count, 1);
    EXPECT_EQ(result.names, QStringList({"new.ini"}));
    // Searching leaves the three pending edits in place. For a disk archive, it also leaves the
    // stored archive.big byte for byte as it was.
    EXPECT_EQ(archive->modified_entries().size(), 3);
    if (GetParam() == Kind::Disk) {
        EXPECT_EQ(read_all(folder.filePath("archive.big")), image);
    }
}

TEST_P(SearchKinds, AMatchLiesInsideOneFile)
{
    QTemporaryDir folder;
    // One file ends in "ab" and the next begins with "cd", so "abcd" and "ab.d" span the join and
    // find nothing. "b$" and "^c" show that anchors hold at each file's own end and start.
    auto archive = open_kind(GetParam(), image_of({{"one.txt", "xxab"}, {"two.txt", "cdyy"}}), folder.path());
    const struct {
        const char *text;
        bool regex;
        qint64 count;
        QStringList names;
    } cases[] = {
        {"abcd", false, 0, {}},
        {"ab.d", true, 0, {}},
        {"x", false, 2, {"one.txt"}},
        {"x", true, 2, {"one.txt"}},
        {"t", false, 0, {}}, // only in the names
        {"b$", true, 1, {"one.txt"}},
        {"^c", true, 1, {"two.txt"}},
    };
    for (const auto &c : cases) {
        // Every case runs with and without ignore_case. The contents are all lower case, so the
        // expected counts stay the same.
        for (const bool ignore_case : {false, true}) {
            const auto result = kistlib::search_archive(*archive, c.text, "latin_1", c.regex, ignore_case);
            EXPECT_EQ(result.count, c.count) << c.text << ignore_case;
            EXPECT_EQ(result.names, c.names) << c.text << ignore_case;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Both, SearchKinds, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const auto &info) { return std::string(kind_name(info.param)); });

} // namespace
