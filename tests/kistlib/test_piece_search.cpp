// Searching an archive piece by piece: the same answers as a search of the
// whole image, wherever the pieces happen to end.

#include "archive_fixtures.h"

#include "kistlib/byte_search.h"
#include "kistlib/content_search.h"
#include "kistlib/progress.h"
#include "utils/errors.h"

#include <QRegularExpression>

#include <random>

using namespace fixtures;
using kistlib::ByteSearcher;

namespace {

// Leftmost, non-overlapping starts of `needle` in `hay`, one place at a time.
std::vector<qint64> plain_starts(const QByteArray &hay, const QByteArray &needle)
{
    std::vector<qint64> starts;
    for (qint64 at = 0; at + needle.size() <= hay.size();) {
        if (hay.mid(at, needle.size()) == needle) {
            starts.push_back(at);
            at += needle.size();
        } else {
            ++at;
        }
    }
    return starts;
}

std::vector<qint64> fed_in_pieces(ByteSearcher searcher, const QByteArray &hay, std::mt19937 &random,
                                  int largest_piece)
{
    std::vector<qint64> starts;
    for (qint64 at = 0; at < hay.size();) {
        const qint64 size = std::min<qint64>(hay.size() - at, random() % (largest_piece + 1));
        searcher.feed(hay.constData() + at, size, [&](qint64 offset) { starts.push_back(offset); });
        at += size;
    }
    return starts;
}

TEST(ByteSearcher, PiecesOfAnySizeFindWhatTheWholeTextHolds)
{
    std::mt19937 random(11);
    // Two letters make overlapping and touching matches common; the long
    // text runs through the sixteen-byte scan and its tail.
    for (const QByteArray &needle : {QByteArray("a"), QByteArray("aa"), QByteArray("aba"),
                                    QByteArray("abaab"), QByteArray("bbbbbbbbbbbbbbbbbba")}) {
        for (int round = 0; round < 40; ++round) {
            QByteArray hay;
            const int length = round < 20 ? int(random() % 40) : int(random() % 3000);
            for (int i = 0; i < length; ++i)
                hay += (random() % 3 == 0) ? 'b' : 'a';
            const auto expected = plain_starts(hay, needle);
            const int largest = round % 2 ? 5 : 700;
            EXPECT_EQ(fed_in_pieces(ByteSearcher(needle), hay, random, largest), expected)
                << needle.constData() << " in " << hay.constData();
            // The same pattern as sets of one byte each, and as sets that
            // also take capitals, over a text in capitals.
            std::vector<ByteSearcher::ByteSet> places, any_case;
            for (const char c : needle) {
                ByteSearcher::ByteSet set{};
                set[uchar(c)] = true;
                places.push_back(set);
                set[uchar(c - 'a' + 'A')] = true;
                any_case.push_back(set);
            }
            EXPECT_EQ(fed_in_pieces(ByteSearcher(places), hay, random, largest), expected);
            EXPECT_EQ(fed_in_pieces(ByteSearcher(any_case), hay.toUpper(), random, largest), expected);
        }
    }
}

// Reports of a search, kept for the checks.
struct Recorder : kistlib::ProgressObserver {
    qint64 total_files = -1, total_bytes = -1, files = 0, bytes = 0;
    void started(qint64 f, qint64 b) override { total_files = f, total_bytes = b; }
    void advanced(qint64 f, qint64 b) override { files = f, bytes = b; }
};

class StreamedSearch : public ::testing::TestWithParam<Kind> {};

TEST_P(StreamedSearch, AnswersAsTheWholeImageAndItsExpression)
{
    // A match that runs from one file into the next, capitals and accented letters.
    const Files files{
        {"a", "uron and SAURON, \xC9owyn and \xE9OWYN; Saur"},
        {"b", "on sauron \xFF\xFFsauron"},
        {"c", "xx"},
        {"d", ""},
    };
    QTemporaryDir folder;
    auto archive = open_kind(GetParam(), image_of(files), folder.path());
    archive->add_file("e", "pending Sauron");
    const QByteArray image = archive->bytes();
    for (const char *text : {"Sauron", "aSa", "a", "\xC9OWYN", "\xFF", "x", "", "ron and"}) {
        const QString literal = QString::fromLatin1(text);
        for (const bool ignore_case : {false, true}) {
            Recorder recorder;
            kistlib::SearchResult streamed;
            {
                const kistlib::ProgressScope scope(&recorder);
                streamed = kistlib::search_archive(*archive, literal, "latin_1", false, ignore_case);
            }
            const auto whole = kistlib::search_image(image, QRegularExpression::escape(literal), "latin_1",
                                                     true, ignore_case);
            EXPECT_EQ(streamed.count, whole.count) << text << ignore_case;
            EXPECT_EQ(streamed.names, whole.names) << text << ignore_case;
            EXPECT_EQ(streamed.counts, whole.counts) << text << ignore_case;
            EXPECT_EQ(recorder.total_bytes, image.size());
            EXPECT_EQ(recorder.bytes, image.size());
            EXPECT_EQ(recorder.files, 5);
        }
    }
    // "Saur" ending a and "on" starting b are no match.
    EXPECT_EQ(kistlib::search_archive(*archive, "Sauron", "latin_1", false).names, QStringList({"e"}));
}

TEST_P(StreamedSearch, MatchAcrossTheEndOfAPieceReadFromDisk)
{
    QByteArray large(5 << 20, 'x');
    large.replace((4 << 20) - 6, 6, "Sauron"); // three bytes before and after the end of a piece
    QTemporaryDir folder;
    auto archive = open_kind(GetParam(), image_of({{"a", "Sau"}, {"big.dat", large}}), folder.path());
    const auto result = kistlib::search_archive(*archive, "sauron", "latin_1", false, true);
    EXPECT_EQ(result.count, 1);
    EXPECT_EQ(result.names, QStringList({"big.dat"}));
    // Expressions are matched as the pieces arrive: a match that reaches the
    // end of a piece waits for the next, and looks behind into the last.
    const struct {
        const char *pattern;
        qint64 count;
    } expressions[] = {
        {"Sau\\w+n", 1},  // from the end of one piece into the next, and not from "a"
        {"x[xSauron]+", 1}, // the whole file at once
        {"(?<=Sau)ron", 1},
        {"x+", 2},
        {"x\\z", 1},
        {"^x", 1},
    };
    for (const auto &e : expressions) {
        const auto found = kistlib::search_archive(*archive, e.pattern, "latin_1", true);
        EXPECT_EQ(found.count, e.count) << e.pattern;
        EXPECT_EQ(found.names, QStringList({"big.dat"})) << e.pattern;
    }
}

INSTANTIATE_TEST_SUITE_P(Both, StreamedSearch, ::testing::Values(Kind::Memory, Kind::Disk),
                         [](const auto &info) { return std::string(kind_name(info.param)); });

TEST(ArchiveSearch, PassesOverFilesThatDoNotDecode)
{
    const QByteArray bom("\xFF\xFE");
    const Files files{
        {"a.str", bom + QByteArray("S\0a\0m\0 \0s\0a\0m\0", 14)},
        {"b.bin", QByteArray("\x00\xD8\x41\x00", 4)}, // a lone surrogate
        {"c.str", QByteArray("s\0a\0m\0", 6)},
        {"d.bin", QByteArray("odd", 3)},
        {"e.str", QByteArray()},
    };
    QTemporaryDir folder;
    const auto archive = open_kind(Kind::Disk, image_of(files), folder.path());
    auto result = kistlib::search_archive(*archive, "sam", "utf_16", false);
    EXPECT_EQ(result.names, QStringList({"a.str", "c.str"}));
    EXPECT_EQ(result.counts, (std::vector<qint64>{1, 1}));
    EXPECT_EQ(result.count, 2);
    EXPECT_EQ(result.undecodable, 2);
    result = kistlib::search_archive(*archive, "SAM", "utf_16", false, true);
    EXPECT_EQ(result.count, 3);
    // The empty text: every character of the files with any, none at their ends.
    result = kistlib::search_archive(*archive, "", "utf_16", false);
    EXPECT_EQ(result.counts, (std::vector<qint64>{7, 3}));
    EXPECT_THROW(kistlib::search_archive(*archive, "(", "ascii", true), ValueError);
    // A single-byte encoding with bytes that decode to nothing searches the
    // bytes of the files that decode.
    const auto cp1252 = open_kind(Kind::Memory, image_of({{"a.txt", "5\x80 and \xC9owyn"}, {"b.bin", "\x81\x80"},
                                                           {"c.txt", "\xE9owyn \x80"}}), folder.path());
    const QString euro = QString::fromUtf8("\xE2\x82\xAC");
    result = kistlib::search_archive(*cp1252, euro, "cp1252", false);
    EXPECT_EQ(result.names, QStringList({"a.txt", "c.txt"}));
    EXPECT_EQ(result.undecodable, 1);
    EXPECT_EQ(kistlib::search_archive(*cp1252, QString::fromUtf8("\xC3\xA9OWYN"), "cp1252", false, true).count, 2);
    EXPECT_EQ(kistlib::search_archive(*cp1252, "", "cp1252", false).counts, (std::vector<qint64>{12, 7}));
}

} // namespace
