// RefPack on streams made by hand: each command kind, copies that overlap what
// they write, and streams that try to read or write out of bounds.

#include "maps/refpack.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

using maps::refpack_decode;

namespace {

// Checks refpack_decode against hand-built streams in two tables. The first pairs streams with the
// output they must decode to. The second holds malformed streams, each of which must raise
// FormatError with a given message fragment. The helper builds the streams byte by byte, and
// HEADER_8 is the common start for streams that declare eight output bytes.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += char(v);
    return out;
}

// The magic pair 0x10 0xFB, then a three-byte big-endian size: 0, 0, 8 declares 8 bytes, the count
// the 'ends after 4 of the 8 bytes' case reports.
const QByteArray HEADER_8 = bytes({0x10, 0xFB, 0, 0, 8});

} // namespace

TEST(RefPack, EachCommandKind)
{
    // In the four-byte case the size bytes 0x00 0x01 0x36 read as 310, which is 4 + 301 + 5, the
    // length of the expected output. The 0x81 case reads four-byte fields, and its 0, 0, 0, 3
    // matches the three output bytes.
    const struct {
        const char *what;
        QByteArray stream;
        QByteArray expected;
    } cases[] = {
        // 3 literals, then 5 bytes from 3 back: the copy reads what it writes.
        {"two-byte command", HEADER_8 + bytes({0x0B, 0x02}) + "abc" + bytes({0xFC}), "abcabcab"},
        {"three-byte command", HEADER_8 + bytes({0x82, 0x80, 0x01}) + "xy" + bytes({0xFC}), "xyxyxyxy"},
        // 4 literals; 1 literal and 300 copies of it; 5 bytes from 305 back (offset high byte set).
        {"four-byte command",
         bytes({0x10, 0xFB, 0, 0x01, 0x36, 0xE0}) + "wxyz" + bytes({0xC5, 0, 0, 39}) + "q"
             + bytes({0xC0, 1, 48, 0, 0xFC}),
         "wxyz" + QByteArray(301, 'q') + "wxyzq"},
        {"literal commands", bytes({0x10, 0xFB, 0, 0, 116, 0xE0}) + "abcd" + bytes({0xFB}) + QByteArray(112, 'z') + bytes({0xFC}),
         "abcd" + QByteArray(112, 'z')},
        {"end command with literals", bytes({0x10, 0xFB, 0, 0, 3, 0xFF}) + "end", "end"},
        {"four-byte sizes after a compressed size", bytes({0x81, 0xFB, 0, 0, 0, 9, 0, 0, 0, 3, 0xFF}) + "abc", "abc"},
        {"no end command once the size is reached", bytes({0x10, 0xFB, 0, 0, 4, 0xE0}) + "abcd", "abcd"},
        {"nothing at all", bytes({0x10, 0xFB, 0, 0, 0, 0xFC}), ""},
    };
    // Streaming c.what after the check names the failing case, since all cases share one loop.
    for (const auto &c : cases)
        EXPECT_EQ(refpack_decode(c.stream), c.expected) << c.what;
}

TEST(RefPack, HostileStreamsAreClearErrors)
{
    const struct {
        const char *what;
        QByteArray stream;
        const char *message;
    } cases[] = {
        {"empty", QByteArray(), "lacks its header"},
        {"another magic", bytes({0x10, 0xFA, 0, 0, 1, 0xFD, 'a'}), "lacks its header"},
        {"cut header", bytes({0x10, 0xFB, 0}), "ends inside its header"},
        {"copy before the start", HEADER_8 + bytes({0x00, 0x05}), "points 6 bytes back before its start, with 0 bytes written"},
        {"copy one byte too far back", HEADER_8 + bytes({0x0B, 0x03}) + "abc", "points 4 bytes back"},
        {"cut command", HEADER_8 + bytes({0x82}), "ends inside a command at byte 5"},
        {"cut literals", HEADER_8 + bytes({0xE0}) + "ab", "ends inside the literal bytes"},
        {"promises more than it gives", bytes({0x10, 0xFB, 0, 0, 16, 0xFF}) + "abc", "ends after 3 of the 16 bytes"},
        {"stops short without an end", HEADER_8 + bytes({0xE0}) + "abcd", "ends after 4 of the 8 bytes"},
        {"literals past the size", bytes({0x10, 0xFB, 0, 0, 2, 0xFF}) + "abc", "gives more than the 2 bytes"},
        {"copy past the size", bytes({0x10, 0xFB, 0, 0, 4, 0x0B, 0x02}) + "abc" + bytes({0xFC}), "gives more than the 4 bytes"},
        {"a size no stream that short can give", bytes({0x90, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC}), "declares 4294967295 bytes"},
    };
    // Each stream must throw. ADD_FAILURE records a stream that decodes and lets the loop go on to
    // the rest. The message is matched with contains, so only the quoted fragment is fixed. An
    // exception other than FormatError leaves the test.
    for (const auto &c : cases) {
        try {
            refpack_decode(c.stream);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const FormatError &error) {
            EXPECT_TRUE(error.message().contains(QLatin1String(c.message)))
                << c.what << ": " << error.message().toStdString();
        }
    }
}
