// Plain and compressed animations.

#include "support/chunk_writer.h"

#include "model/common/structs/animation.h"
#include "model/w3d/chunk_types.h"
#include "model/w3d/structs/compressed_animation.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <functional>

using namespace model;
using namespace w3dtest;

namespace {

// Builds W3D animation bytes by hand with the chunk writer helpers and reads them back through the
// plain and compressed animation readers. The tests check field values and, through Stream::tell,
// exactly how many bytes each reader consumes. These helpers lay out channel heads and whole
// chunks. CompressedAnimation reads depend on a header chunk coming before the channel chunks it
// governs, since its flavor decides how they are read.
QByteArray channel_head(quint16 first, quint16 last, quint16 vector_len, quint16 type = 0)
{
    // The fifth field is the pivot, which ValueChannelLayouts expects to read back as 3; first and
    // last give the frame range.
    return u16(first) + u16(last) + u16(vector_len) + u16(type) + u16(3) + u16(0);
}

QByteArray compressed_header(quint16 flavor)
{
    // Fields in order: a version, two 16-byte names, a u32, a u16, and the flavor last.
    return chunk(W3D_CHUNK_COMPRESSED_ANIMATION_HEADER,
                 u32(0x10000) + fixed("RUN") + fixed("SKL") + u32(20) + u16(30) + u16(flavor));
}

QByteArray time_coded_channel(quint32 keys)
{
    // Key count, pivot 1, vector length 1 and type 0, then per key a u32 time code and one float:
    // 8 bytes a key, which matches the 24 bytes ChannelSizes expects for three keys.
    QByteArray body = u32(keys) + u16(1) + u8(1) + u8(0);
    for (quint32 i = 0; i < keys; ++i)
        body += u32(i) + f32(float(i));
    return chunk(W3D_CHUNK_COMPRESSED_ANIMATION_CHANNEL, body);
}

QByteArray motion_head(quint8 delta_type, quint8 vector_len, quint8 type, qint16 keys)
{
    // A zero byte, the delta type, vector length, channel type, a signed key count and the pivot,
    // which MotionKeysAreInterpolatedAndUnmasked reads back as 4.
    return u8(0) + u8(delta_type) + u8(vector_len) + u8(type) + i16(keys) + i16(4);
}

}  // namespace

TEST(W3dAnimation, HeaderFields)
{
    // 0x40001 splits into major 4 in the high half and minor 1 in the low half. The header is 4 +
    // 16 + 16 + 4 + 4 = 44 bytes, so both names are 16-byte fields.
    const QByteArray data = u32(0x40001) + fixed("WALK") + fixed("SKL") + u32(30) + u32(15);
    Stream s(data);
    const AnimationHeader h = AnimationHeader::read(s);
    EXPECT_EQ(s.tell(), 44);
    EXPECT_EQ(h.version, (Version{4, 1}));
    EXPECT_EQ((std::tuple{h.name, h.hierarchy_name, h.num_frames, h.frame_rate}),
              (std::tuple{QString("WALK"), QString("SKL"), 30u, 15u}));
}

TEST(W3dAnimation, ValueChannelLayouts)
{
    // Bodies follow the 12-byte channel head. Frames 0 to 9 with one float each take 40 bytes, so
    // 42 leaves 2 bytes of padding. 64 bytes over four frames are read as quaternions. A last
    // frame below the first gives no values, and the three bytes left become padding.
    const struct {
        QByteArray body;
        size_t values;
        bool quaternions;
        size_t pad;
    } cases[] = {
        {channel_head(0, 9, 1) + QByteArray(40, '\0'), 10, false, 0},
        {channel_head(0, 9, 1) + QByteArray(42, '\0'), 10, false, 2},
        {channel_head(0, 3, 4, 6) + QByteArray(64, '\0'), 4, true, 0},
        {channel_head(0, 3, 3) + QByteArray(64, '\0'), 4, true, 0},
        {channel_head(5, 2, 1) + "abc"_b, 0, false, 3},
    };
    for (const auto &c : cases) {
        Stream s(c.body);
        const AnimationChannel ch = AnimationChannel::read(s, c.body.size());
        EXPECT_EQ(ch.data.size(), c.values);
        if (!ch.data.empty()) {
            EXPECT_EQ(std::holds_alternative<Quaternion>(ch.data[0]), c.quaternions);
        }
        EXPECT_EQ(ch.pad_bytes.size(), c.pad);
        EXPECT_EQ(s.tell(), c.body.size());
        EXPECT_EQ(ch.pivot, 3);
    }
}

TEST(W3dAnimation, ValuesRunningPastTheChunkReadNoPadding)
{
    // The chunk claims 14 bytes, but the 12-byte head plus two floats needs 20. The reader still
    // takes both values, reads no padding, and stops before "next" at byte 20.
    const QByteArray body = channel_head(0, 1, 1) + floats({1, 2}) + "next"_b;
    Stream s(body);
    const AnimationChannel ch = AnimationChannel::read(s, 14);
    EXPECT_EQ(ch.data.size(), 2u);
    EXPECT_TRUE(ch.pad_bytes.empty());
    EXPECT_EQ(s.tell(), 20);
}

TEST(W3dAnimation, BitChannelUnpacksLowBitFirst)
{
    // Frames 0 to 9 give ten bits, and the default byte 255 reads as 1.0. Bits go low bit first:
    // 0x05 sets bits 0 and 2, and 0x02 sets bit 1 of the second byte, which is bit 9. The 8-byte
    // head, the default byte and the two bit bytes make 11, leaving "zz" unread.
    const QByteArray data = u16(0) + u16(9) + u16(15) + u16(2) + u8(255) + bytes({0x05, 0x02}) + "zz"_b;
    Stream s(data);
    const AnimationBitChannel ch = AnimationBitChannel::read(s);
    EXPECT_EQ(s.tell(), 11);
    EXPECT_EQ(ch.default_, 1.0f);
    const std::vector<bool> expected = {true, false, true, false, false, false, false, false, false, true};
    EXPECT_EQ(ch.data, expected);

    // First 4 after last 3 gives no bits, and a default byte of 0 reads as 0.0.
    const QByteArray zero = u16(4) + u16(3) + u16(15) + u16(2) + u8(0);
    Stream z(zero);
    const AnimationBitChannel empty = AnimationBitChannel::read(z);
    EXPECT_EQ(empty.default_, 0.0f);
    EXPECT_TRUE(empty.data.empty());
}

TEST(W3dAnimation, ChannelsKeepFileOrder)
{
    // With no header chunk the header stays empty; both channel kinds go into one list in the
    // order the chunks appear.
    const QByteArray bit = chunk(W3D_CHUNK_ANIMATION_BIT_CHANNEL, u16(0) + u16(0) + u16(15) + u16(0) + u8(0) + u8(1));
    const QByteArray payload = bit + chunk(W3D_CHUNK_ANIMATION_CHANNEL, channel_head(0, 0, 1) + f32(1)) + bit;
    Stream s(payload);
    const Animation a = Animation::read(s, payload.size());
    EXPECT_FALSE(a.header.has_value());
    ASSERT_EQ(a.channels.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<AnimationBitChannel>(a.channels[0]));
    EXPECT_TRUE(std::holds_alternative<AnimationChannel>(a.channels[1]));
    EXPECT_TRUE(std::holds_alternative<AnimationBitChannel>(a.channels[2]));
}

TEST(W3dCompressed, ChannelSizes)
{
    // Each channel consumes exactly its layout; a trailing marker shows where it stopped.
    const struct {
        const char *what;
        QByteArray body;
        // Time-coded keys take a u32 time code plus the values: 3 × (4 + 4) = 24 and 3 × (4 + 16)
        // = 60. Seventeen adaptive keys form two groups, with a 9-byte block per group for each of
        // four components: 2 × 4 × 9 = 72. Keyed motion time codes are i16 padded to four bytes,
        // so 3 keys take 6 + 2 and 4 keys take 8.
        std::function<void(Stream &)> read;
    } cases[] = {
        {"time coded, type 0, 3 keys", u32(3) + u16(0) + u8(1) + u8(0) + QByteArray(24, '\0'),
         [](Stream &s) { TimeCodedAnimationChannel::read(s); }},
        {"time coded, type 6, 3 keys", u32(3) + u16(0) + u8(4) + u8(6) + QByteArray(60, '\0'),
         [](Stream &s) { TimeCodedAnimationChannel::read(s); }},
        {"adaptive, type 6, 4 components, 17 keys",
         u32(17) + u16(0) + u8(4) + u8(6) + f32(1) + QByteArray(16 + 72 + 3, '\0'),
         [](Stream &s) { AdaptiveDeltaAnimationChannel::read(s); }},
        {"bit channel, 2 keys", u32(2) + i16(0) + u8(15) + u8(7) + QByteArray(8, '\0'),
         [](Stream &s) { TimeCodedBitChannel::read(s); }},
        {"motion, keys, 3", motion_head(0, 1, 0, 3) + QByteArray(6 + 2 + 12, '\0'),
         [](Stream &s) { MotionChannel::read(s); }},
        {"motion, keys, 4", motion_head(0, 1, 0, 4) + QByteArray(8 + 16, '\0'),
         [](Stream &s) { MotionChannel::read(s); }},
        {"motion, keys, -1", motion_head(0, 1, 0, -1) + QByteArray(2, '\0'),
         [](Stream &s) { MotionChannel::read(s); }},
        {"motion, 8-bit deltas, 16 keys", motion_head(2, 1, 0, 16) + QByteArray(4 + 4 + 17, '\0'),
         [](Stream &s) { MotionChannel::read(s); }},
        {"motion, 4-bit deltas, 17 keys, type 6", motion_head(1, 2, 6, 17) + QByteArray(4 + 16 + 4 * 9, '\0'),
         [](Stream &s) { MotionChannel::read(s); }},
    };
    for (const auto &c : cases) {
        // "MARK" would be swallowed by a reader that takes too much, so tell must land exactly on
        // the body's end.
        const QByteArray data = c.body + "MARK"_b;
        Stream s(data);
        c.read(s);
        EXPECT_EQ(s.tell(), c.body.size()) << c.what;
    }
}

TEST(W3dCompressed, TimeCodesSplitBit31)
{
    // Bytes 5, 0, 0, 0x80 are the little-endian u32 0x80000005. Bit 31 becomes the interpolated
    // flag and the low bits the time code 5; a plain 5 has the flag clear.
    const QByteArray body = u32(2) + u16(9) + u8(1) + u8(0) + bytes({5, 0, 0, 0x80}) + f32(1.5f) + u32(5) + f32(2.5f);
    Stream s(body);
    const TimeCodedAnimationChannel ch = TimeCodedAnimationChannel::read(s);
    EXPECT_EQ(ch.pivot, 9);
    ASSERT_EQ(ch.time_codes.size(), 2u);
    EXPECT_EQ((std::tuple{ch.time_codes[0].time_code, ch.time_codes[0].interpolated}), (std::tuple{5, true}));
    EXPECT_EQ(std::get<float>(ch.time_codes[0].value), 1.5f);
    EXPECT_EQ((std::tuple{ch.time_codes[1].time_code, ch.time_codes[1].interpolated}), (std::tuple{5, false}));

    // In a bit channel the same bit 31 is the key's value. The pivot is a signed i16, so -2 comes
    // back as -2.
    const QByteArray bits = u32(2) + i16(-2) + u8(15) + u8(7) + bytes({5, 0, 0, 0x80}) + u32(5);
    Stream b(bits);
    const TimeCodedBitChannel bc = TimeCodedBitChannel::read(b);
    EXPECT_EQ(bc.pivot, -2);
    EXPECT_EQ(bc.default_value, 7);
    EXPECT_EQ((std::tuple{bc.time_codes[0].time_code, bc.time_codes[0].value}), (std::tuple{5, true}));
    EXPECT_EQ((std::tuple{bc.time_codes[1].time_code, bc.time_codes[1].value}), (std::tuple{5, false}));
}

TEST(W3dCompressed, AdaptiveBlocksGoGroupByGroup)
{
    QByteArray blocks;
    // Each block is an index byte g * 10 + j followed by eight bytes of -1 - j, so its group and
    // component can be read off. The expected order is group by group, then component by
    // component.
    for (int g = 0; g < 2; ++g)
        for (int j = 0; j < 2; ++j)
            blocks += u8(quint8(g * 10 + j)) + QByteArray(8, char(-1 - j));
    const QByteArray body = u32(17) + u16(2) + u8(2) + u8(0) + f32(0.25f) + f32(3.f) + blocks + "pad"_b;
    Stream s(body);
    const AdaptiveDeltaAnimationChannel ch = AdaptiveDeltaAnimationChannel::read(s);
    EXPECT_EQ(ch.scale, 0.25f);
    ASSERT_TRUE(ch.data.has_value());
    EXPECT_EQ(std::get<float>(ch.data->initial_value), 3.f);
    EXPECT_EQ(ch.data->bit_count, 4);
    // 17 keys make two groups, times two components, so four blocks. Block 2 is the first
    // component of the second group, index 10.
    ASSERT_EQ(ch.data->delta_blocks.size(), 4u);
    EXPECT_EQ((std::tuple{ch.data->delta_blocks[1].vector_index, ch.data->delta_blocks[1].block_index}),
              (std::tuple{1, quint8(1)}));
    EXPECT_EQ((std::tuple{ch.data->delta_blocks[2].vector_index, ch.data->delta_blocks[2].block_index}),
              (std::tuple{0, quint8(10)}));
    EXPECT_EQ(ch.data->delta_blocks[3].delta_bytes, std::vector<qint8>(8, -2));
}

TEST(W3dCompressed, MotionKeysAreInterpolatedAndUnmasked)
{
    // Time codes 0, -5 and 7 take six bytes, so "xx" pads to four before the three floats. The
    // negative code carries the high bit, which marks it interpolated yet stays in the time code.
    const QByteArray body = motion_head(0, 1, 0, 3) + i16(0) + i16(-5) + i16(7) + "xx"_b + floats({1, 2, 3});
    Stream s(body);
    const MotionChannel ch = MotionChannel::read(s);
    const auto &keys = std::get<std::vector<TimeCodedDatum>>(ch.data);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[1].time_code, -5);
    EXPECT_TRUE(keys[1].interpolated);
    EXPECT_EQ(std::get<float>(keys[2].value), 3.f);
    EXPECT_EQ(ch.pivot, 4);
}

TEST(W3dCompressed, FlavorChoosesTheValueChannelKind)
{
    // Each header replaces the last, and the last one's flavor 2 is kept. Under flavor 0 the
    // channel chunks read as time-coded, under flavor 1 as adaptive. Under flavor 2 the time-coded
    // chunk is skipped with the single warning naming its type 0x282, while the motion chunk is
    // read.
    LogCapture log;
    const QByteArray motion = chunk(W3D_CHUNK_COMPRESSED_ANIMATION_MOTION_CHANNEL,
                                    motion_head(0, 1, 0, 2) + i16(0) + i16(1) + floats({1, 2}));
    const QByteArray adaptive =
        chunk(W3D_CHUNK_COMPRESSED_ANIMATION_CHANNEL, u32(1) + u16(0) + u8(1) + u8(0) + f32(1) + f32(0)
                                                          + QByteArray(9, '\0') + QByteArray(3, '\0'));
    const QByteArray payload = compressed_header(0) + time_coded_channel(2) + time_coded_channel(1)
                               + compressed_header(1) + adaptive + compressed_header(2) + time_coded_channel(1)
                               + motion;
    Stream s(payload);
    const CompressedAnimation a = CompressedAnimation::read(s, payload.size());
    EXPECT_EQ(s.tell(), payload.size());
    EXPECT_EQ(a.header->flavor, 2);
    EXPECT_EQ(a.time_coded_channels.size(), 2u);
    EXPECT_EQ(a.adaptive_delta_channels.size(), 1u);
    EXPECT_EQ(a.motion_channels.size(), 1u);
    EXPECT_EQ(log.warnings(), QStringList{"unknown chunk_type in io_stream: 0x282"});
}

TEST(W3dCompressed, FailuresAndHugeCounts)
{
    const QByteArray cases[] = {
        // A value channel before any header has no layout.
        time_coded_channel(1),
        // Counts the data cannot hold fail at once instead of allocating.
        compressed_header(0) + chunk(W3D_CHUNK_COMPRESSED_ANIMATION_CHANNEL, u32(0xFFFFFFFF) + u16(0) + u8(1) + u8(6)),
        compressed_header(1)
            + chunk(W3D_CHUNK_COMPRESSED_ANIMATION_CHANNEL, u32(0xFFFFFFFF) + u16(0) + u8(255) + u8(0) + f32(1) + f32(0)),
        chunk(W3D_CHUNK_COMPRESSED_BIT_CHANNEL, u32(0x40000000) + i16(0) + u8(0) + u8(0)),
        chunk(W3D_CHUNK_COMPRESSED_ANIMATION_MOTION_CHANNEL, motion_head(255, 255, 0, 32767) + f32(1) + f32(0)),
        chunk(W3D_CHUNK_COMPRESSED_ANIMATION_MOTION_CHANNEL, motion_head(0, 1, 6, 32767)),
    };
    for (const QByteArray &payload : cases) {
        Stream s(payload);
        EXPECT_THROW(CompressedAnimation::read(s, payload.size()), FormatError) << payload.toHex().constData();
    }
}
