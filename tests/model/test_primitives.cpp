// Chunk headers, value encodings, names, texts and list readers.

#include "support/chunk_writer.h"

#include "model/common/structs/rgba.h"
#include "model/w3d/structs/version.h"
#include "model/w3d/utils/helpers.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <functional>

using namespace model;
using namespace w3dtest;

TEST(W3dChunkHead, MasksBit31AndComputesTheEnd)
{
    const struct {
        quint32 word;
        quint32 size;
    } cases[] = {{16, 16}, {0x80000010u, 16}, {0xFFFFFFFFu, 2147483647u}, {0, 0}};
    for (const auto &c : cases) {
        const QByteArray data = "xx"_b + u32(0x99) + u32(c.word);
        Stream s(data);
        // Starting 2 bytes in shows that chunk_end is measured from the stream position (2 + 8
        // header bytes = 10), not from zero.
        s.skip(2);
        const ChunkHead head = read_chunk_head(s);
        EXPECT_EQ(head.chunk_type, 0x99u);
        EXPECT_EQ(head.chunk_size, c.size) << c.word;
        EXPECT_EQ(head.chunk_end, 10 + qint64(c.size));
        EXPECT_EQ(s.tell(), 10);
    }
}

TEST(W3dChunkHead, FailsOnAShortHeader)
{
    // Seven bytes: the size word is cut after three bytes, so reading the head throws.
    const QByteArray data = u32(0) + "abc"_b;
    Stream s(data);
    EXPECT_THROW(read_chunk_head(s), FormatError);
}

TEST(W3dStream, ReadsFewerBytesAtTheEndAndSkipsPastIt)
{
    const QByteArray data = "abcde"_b;
    Stream s(data);
    EXPECT_EQ(s.read(3), "abc"_b);
    // Reading past the end returns what is left rather than failing.
    EXPECT_EQ(s.read(10), "de"_b);
    EXPECT_TRUE(s.read(1).isEmpty());
    // Skipping may move the position past the length. Later reads then return nothing, while the
    // length stays 5.
    s.skip(100);
    EXPECT_EQ(s.tell(), 105);
    EXPECT_TRUE(s.read(4).isEmpty());
    EXPECT_EQ(s.length(), 5);
    // Fixed-width readers, unlike read, throw when the bytes run out.
    EXPECT_THROW(read_ubyte(s), FormatError);
}

TEST(W3dScalars, ReadLittleEndianValuesOfTheirWidth)
{
    const QByteArray data = i32(-2) + u32(0xFFFFFFFEu) + i16(-3) + u16(65533) + u8(0xFF) + u8(0xFF) + f32(1.5f);
    Stream s(data);
    EXPECT_EQ(read_long(s), -2);
    EXPECT_EQ(read_ulong(s), 0xFFFFFFFEu);
    EXPECT_EQ(read_short(s), -3);
    EXPECT_EQ(read_ushort(s), 65533);
    // The same byte 0xFF reads as -1 signed and as 255 unsigned.
    EXPECT_EQ(read_byte(s), -1);
    EXPECT_EQ(read_ubyte(s), 255);
    EXPECT_EQ(read_float(s), 1.5f);
    EXPECT_EQ(s.tell(), data.size());
}

TEST(W3dScalars, FailWhenTheDataEndsInsideAValue)
{
    const QByteArray three = "abc"_b;
    // Every reader here needs at least four bytes, so three bytes always end inside a value.
    const std::function<void(Stream &)> readers[] = {
        [](Stream &s) { read_long(s); },   [](Stream &s) { read_float(s); },
        [](Stream &s) { read_vector(s); }, [](Stream &s) { read_quaternion(s); },
        [](Stream &s) { RGBA::read(s); },  [](Stream &s) { Version::read(s); },
    };
    for (const auto &reader : readers) {
        Stream s(three);
        EXPECT_THROW(reader(s), FormatError);
    }
}

TEST(W3dComposites, VectorsQuaternionsColoursAndVersions)
{
    const QByteArray data = floats({1, 2, 3}) + floats({4, 5}) + floats({6, 7, 8, 9}) + floats({1, 2, 3, 4})
                            + bytes({10, 20, 30, 40}) + u32(327681);
    Stream s(data);
    const Vector v = read_vector(s);
    EXPECT_EQ((std::tuple{v.x, v.y, v.z}), (std::tuple{1.f, 2.f, 3.f}));
    // read_vector2 reads two floats and sets z to 0.
    const Vector v2 = read_vector2(s);
    EXPECT_EQ((std::tuple{v2.x, v2.y, v2.z}), (std::tuple{4.f, 5.f, 0.f}));
    const Vector v4 = read_vector4(s);
    EXPECT_EQ((std::tuple{v4.x, v4.y, v4.z, v4.w}), (std::tuple{6.f, 7.f, 8.f, 9.f}));
    const Quaternion q = read_quaternion(s);
    EXPECT_EQ((std::tuple{q.x, q.y, q.z, q.w}), (std::tuple{1.f, 2.f, 3.f, 4.f}));
    EXPECT_EQ(RGBA::read(s), (RGBA{10, 20, 30, 40}));
    // The version word 327681 is 0x50001: its high 16 bits give major 5 and its low 16 bits give
    // minor 1.
    EXPECT_EQ(Version::read(s), (Version{5, 1}));
    EXPECT_EQ(s.tell(), data.size());
}

TEST(W3dComposites, ChannelValueWidthFollowsTheType)
{
    const QByteArray data = floats({1, 2, 3, 4, 5});
    // Type 6 reads a 16-byte quaternion; each of the other types tested reads one 4-byte float.
    for (int type : {0, 1, 2, 6, 15}) {
        Stream s(data);
        const ChannelValue value = read_channel_value(s, type);
        EXPECT_EQ(s.tell(), type == 6 ? 16 : 4) << type;
        EXPECT_EQ(std::holds_alternative<Quaternion>(value), type == 6);
    }
}

TEST(W3dFixedString, TakesThePrintableRunAndAdvancesTheWholeField)
{
    const struct {
        QByteArray field;
        QString name;
    } cases[] = {
        {fixed("ABCDE"), "ABCDE"},
        {"ABCDEFGHIJKLMNOP"_b, "ABCDEFGHIJKLMNOP"},
        {fixed("ab"_b + bytes({0xE9}) + "cd"_b), "ab"},
        {fixed("a\\bcd"), "a"},
        {fixed("ab\tcd"), "ab"},
        {fixed("it's"), "it's"},
        {fixed("it's \"x\""), "it"},
        // Both quotation marks anywhere in the field, padding included, cut at the single one.
        {fixed("it's"_b + bytes({0}) + "\""_b), "it"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(c.field.size(), 16);
        const QByteArray data = c.field + "tail"_b;
        Stream s(data);
        EXPECT_EQ(read_fixed_string(s), c.name) << c.field.toHex().constData();
        // The position always moves the full 16 bytes, whatever the name's length.
        EXPECT_EQ(s.tell(), 16);
    }
}

TEST(W3dFixedString, LongFieldsAndShortData)
{
    const QByteArray data = fixed("X", 32) + "rest"_b;
    Stream s(data);
    // The long form reads a 32-byte field by the same rules.
    EXPECT_EQ(read_long_fixed_string(s), "X");
    EXPECT_EQ(s.tell(), 32);
    // At the end of the data the name is what was there, without failing.
    Stream short_data("NAME"_b);
    EXPECT_EQ(read_fixed_string(short_data), "NAME");
    EXPECT_EQ(short_data.tell(), 4);
}

TEST(W3dString, ReadsUpToTheZeroByte)
{
    const struct {
        QByteArray data;
        QString text;
        qint64 end;
    } cases[] = {
        {"abc\0zz"_b, "abc", 4},
        {"\0"_b, "", 1},
        {"caf\xc3\xa9\0"_b, QString::fromUtf8("caf\xc3\xa9"), 6},
    };
    // The zero byte is consumed, so the position ends one past the text. The bytes are decoded as
    // UTF-8, so the two-byte é becomes one character.
    for (const auto &c : cases) {
        Stream s(c.data);
        EXPECT_EQ(read_string(s), c.text);
        EXPECT_EQ(s.tell(), c.end);
    }
}

TEST(W3dString, FailsWithoutAZeroByteOrOnInvalidUtf8)
{
    Stream unterminated("abc"_b);
    // Without a zero byte the read fails with FormatError; an invalid UTF-8 sequence fails with
    // EncodingError instead.
    EXPECT_THROW(read_string(unterminated), FormatError);
    Stream invalid("\xc3\x28\0"_b);
    EXPECT_THROW(read_string(invalid), EncodingError);
}

TEST(W3dLists, ReadListStopsAtTheFirstBoundaryAtOrPastTheEnd)
{
    const QByteArray data = floats({1, 2, 3, 4, 5, 6}) + "xx"_b;
    {
        Stream s(data);
        // A size of 0 reads nothing and leaves the position untouched.
        EXPECT_TRUE(read_list(s, 0, 12, read_vector).empty());
        EXPECT_EQ(s.tell(), 0);
    }
    {
        // A 14-byte payload of 12-byte vectors reads two, 10 bytes past its end.
        Stream s(data);
        const auto list = read_list(s, 14, 12, read_vector);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[1].x, 4.f);
        EXPECT_EQ(s.tell(), 24);
    }
    {
        // A list that reaches past the data fails instead of reading short.
        Stream s(data);
        // 30 bytes are declared but the data holds only 26, so the read throws.
        EXPECT_THROW(read_list(s, 30, 12, read_vector), FormatError);
    }
}

TEST(W3dLists, FixedListAndPadding)
{
    const QByteArray data = u32(7) + u32(8) + u32(9);
    Stream s(data);
    const auto list = read_fixed_list(s, 2, 4, read_ulong);
    EXPECT_EQ(list, (std::vector<quint32>{7, 8}));
    // Padding that runs past the data stops at its end: from position 8, ten bytes would reach 18,
    // but the stream holds only 12.
    read_padding(s, 10);
    EXPECT_EQ(s.tell(), 12);
    Stream s2(data);
    // A count the remaining bytes cannot hold fails before anything is allocated.
    EXPECT_THROW(read_fixed_list(s2, 0x7FFFFFFF, 4, read_ulong), FormatError);
}

TEST(W3dSkip, UnknownChunkWarnsInHexAndSkipsItsSize)
{
    const struct {
        quint32 type;
        const char *text;
    } cases[] = {{153, "unknown chunk_type in io_stream: 0x99"},
                 {0, "unknown chunk_type in io_stream: 0x0"},
                 {0x12345, "unknown chunk_type in io_stream: 0x12345"}};
    for (const auto &c : cases) {
        LogCapture log;
        const QByteArray data(30, '\0');
        Stream s(data);
        s.skip(8);
        // The skip is measured from the current position: 8 + 20 = 28.
        skip_unknown_chunk(s, c.type, 20);
        EXPECT_EQ(s.tell(), 28);
        // The type is printed in lowercase hex with 0x and no leading zeros, so 153 becomes 0x99.
        EXPECT_EQ(log.warnings(), QStringList{c.text});
    }
}

TEST(W3dChunkArray, ReadsTheWantedTypeAndSkipsOthers)
{
    LogCapture log;
    const QByteArray payload = chunk(5, u32(1)) + chunk(0x99, "abcd"_b) + chunk(5, u32(2));
    const QByteArray data = payload + "tail"_b;
    Stream s(data);
    // The reader is called on each chunk of type 5, and chunks of other types are skipped with a
    // warning. Reading stops at the payload's end, leaving "tail" unread.
    const auto list = read_chunk_array(s, payload.size(), 5, [](Stream &st, qint64) { return read_ulong(st); });
    EXPECT_EQ(list, (std::vector<quint32>{1, 2}));
    EXPECT_EQ(s.tell(), payload.size());
    EXPECT_EQ(log.warnings(), QStringList{"unknown chunk_type in io_stream: 0x99"});
}

TEST(W3dVector, BuiltFromValuesIgnoresAFourth)
{
    const Vector v{1.0f, 2.0f, 3.0f, 4.0f};
    // The fourth value is dropped and w stays 0; a default-built vector is all zeros.
    EXPECT_EQ((std::tuple{v.x, v.y, v.z, v.w}), (std::tuple{1.f, 2.f, 3.f, 0.f}));
    const Vector empty;
    EXPECT_EQ((std::tuple{empty.x, empty.y, empty.z}), (std::tuple{0.f, 0.f, 0.f}));
}
