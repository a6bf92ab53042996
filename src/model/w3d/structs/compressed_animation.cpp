/*
 * Parses the sub-chunks of a compressed animation into one CompressedAnimation, keeping every
 * value as stored. The header must come before any animation channel, because its flavor picks
 * between time-coded keys and adaptive-delta blocks. Bit and motion channels are read whatever the
 * flavor. Each list is checked against the bytes left before it is read. Delta bytes are copied
 * and never decoded.
 */
#include "model/w3d/structs/compressed_animation.h"

#include "model/w3d/chunk_types.h"
#include "model/w3d/utils/helpers.h"

#include "utils/errors.h"

namespace model {

namespace {

// A quaternion is four floats (16 bytes), and every other channel value is one float (4 bytes).
// The result sizes records for the length checks.
qint64 value_size(int type) { return type == CHANNEL_Q ? 16 : 4; }

}  // namespace

CompressedAnimationHeader CompressedAnimationHeader::read(Stream &s)
{
    CompressedAnimationHeader h;
    h.version = Version::read(s);
    h.name = read_fixed_string(s);
    h.hierarchy_name = read_fixed_string(s);
    h.num_frames = read_ulong(s);
    h.frame_rate = read_ushort(s);
    h.flavor = read_ushort(s);
    return h;
}

TimeCodedDatum TimeCodedDatum::read(Stream &s, int type)
{
    TimeCodedDatum d;
    const quint32 word = read_ulong(s);
    d.value = read_channel_value(s, type);
    // Bit 31 is the interpolation flag and the low 31 bits are the time. For example, 0x8000000A
    // gives interpolated with time 10.
    d.interpolated = (word & 0x80000000u) != 0;
    d.time_code = qint32(word & 0x7FFFFFFFu);
    return d;
}

TimeCodedAnimationChannel TimeCodedAnimationChannel::read(Stream &s)
{
    TimeCodedAnimationChannel ch;
    ch.num_time_codes = read_ulong(s);
    ch.pivot = read_ushort(s);
    ch.vector_len = read_ubyte(s);
    ch.type = read_ubyte(s);
    const int type = ch.type;
    // Each record is a 4-byte word plus one value, so it is 8 bytes, or 20 bytes for a quaternion
    // channel.
    ch.time_codes = read_fixed_list(s, ch.num_time_codes, 4 + value_size(type),
                                    [type](Stream &st) { return TimeCodedDatum::read(st, type); });
    return ch;
}

AdaptiveDeltaBlock AdaptiveDeltaBlock::read(Stream &s, int vector_index, int bits)
{
    AdaptiveDeltaBlock block;
    block.vector_index = vector_index;
    block.block_index = read_ubyte(s);
    // Each block is 2 * bits bytes: 8 bytes at 4 bits, 16 bytes at 8 bits.
    const qint64 n = 2 * qint64(bits);
    const auto *p = reinterpret_cast<const qint8 *>(s.take(n));
    block.delta_bytes.assign(p, p + n);
    return block;
}

AdaptiveDeltaData AdaptiveDeltaData::read_blocks(Stream &s, int type, qint64 num_time_codes, int vector_len,
                                                 int bits)
{
    AdaptiveDeltaData data;
    data.initial_value = read_channel_value(s, type);
    data.bit_count = bits;
    // With no keys or no components, only the initial value is read.
    if (num_time_codes <= 0 || vector_len <= 0)
        return data;
    // Keys are grouped by 16, rounded up. For example, 17 keys make 2 groups, and with vector_len
    // 3 that is 6 blocks.
    const qint64 groups = (num_time_codes + 15) >> 4;
    const qint64 blocks = groups * vector_len;
    // The whole block list is checked against the data before reserving, so a huge count fails
    // here instead of allocating.
    require_records(s, blocks, 1 + 2 * qint64(bits), "delta block list");
    data.delta_blocks.reserve(size_t(blocks));
    for (qint64 g = 0; g < groups; ++g)
        for (int j = 0; j < vector_len; ++j)
            data.delta_blocks.push_back(AdaptiveDeltaBlock::read(s, j, bits));
    return data;
}

AdaptiveDeltaAnimationChannel AdaptiveDeltaAnimationChannel::read(Stream &s)
{
    AdaptiveDeltaAnimationChannel ch;
    ch.num_time_codes = read_ulong(s);
    ch.pivot = read_ushort(s);
    ch.vector_len = read_ubyte(s);
    ch.type = read_ubyte(s);
    ch.scale = read_float(s);
    // Animation channels always use 4-bit deltas.
    ch.data = AdaptiveDeltaData::read(s, ch, 4);
    // Three bytes follow the blocks and are consumed.
    read_padding(s, 3);
    return ch;
}

TimeCodedBitDatum TimeCodedBitDatum::read(Stream &s)
{
    const quint32 word = read_ulong(s);
    return {qint32(word & 0x7FFFFFFFu), (word & 0x80000000u) != 0};
}

TimeCodedBitChannel TimeCodedBitChannel::read(Stream &s)
{
    TimeCodedBitChannel ch;
    ch.num_time_codes = read_ulong(s);
    // Unlike the other channels, the pivot here is a signed 16-bit value.
    ch.pivot = read_short(s);
    ch.type = read_ubyte(s);
    ch.default_value = read_ubyte(s);
    ch.time_codes = read_fixed_list(s, ch.num_time_codes, 4, TimeCodedBitDatum::read);
    return ch;
}

// All 2-byte time codes come first, then 2 bytes of padding when the count is odd, then all
// values. For example, 3 float keys take 6 + 2 + 12 bytes.
std::vector<TimeCodedDatum> MotionChannel::read_time_coded_data(Stream &s) const
{
    std::vector<TimeCodedDatum> keys;
    const qint64 n = num_time_codes;
    if (n > 0) {
        // The check covers codes and values together; the padding is not counted.
        require_records(s, n, 2 + value_size(type), "motion key list");
        keys.resize(size_t(n));
        for (auto &key : keys) {
            key.time_code = read_short(s);
            // No flag is stored for motion keys, so each key is marked interpolated.
            key.interpolated = true;
        }
    }
    if (n % 2 != 0)
        read_padding(s, 2);
    for (auto &key : keys)
        key.value = read_channel_value(s, type);
    return keys;
}

MotionChannel MotionChannel::read(Stream &s)
{
    MotionChannel ch;
    // The first byte is read and discarded.
    read_ubyte(s);
    ch.delta_type = read_ubyte(s);
    ch.vector_len = read_ubyte(s);
    ch.type = read_ubyte(s);
    ch.num_time_codes = read_short(s);
    ch.pivot = read_short(s);
    // A delta_type of 0 means time-coded keys. Any other value d means deltas of d * 4 bits, so 2
    // gives 8 bits.
    if (ch.delta_type == 0)
        ch.data = ch.read_time_coded_data(s);
    else
        ch.data = AdaptiveDeltaMotionAnimationChannel::read(s, ch, ch.delta_type * 4);
    return ch;
}

CompressedAnimation CompressedAnimation::read(Stream &s, qint64 chunk_end)
{
    CompressedAnimation anim;
    while (s.tell() < chunk_end) {
        const ChunkHead head = read_chunk_head(s);
        switch (head.chunk_type) {
        case W3D_CHUNK_COMPRESSED_ANIMATION_HEADER:
            anim.header = CompressedAnimationHeader::read(s);
            break;
        case W3D_CHUNK_COMPRESSED_ANIMATION_CHANNEL:
            // The header's flavor says how value channels are laid out.
            if (!anim.header)
                throw FormatError(QStringLiteral("W3D compressed animation channel at offset %1 comes before its header")
                                      .arg(s.tell() - HEAD));
            if (anim.header->flavor == TIME_CODED_FLAVOR)
                anim.time_coded_channels.push_back(TimeCodedAnimationChannel::read(s));
            else if (anim.header->flavor == ADAPTIVE_DELTA_FLAVOR)
                anim.adaptive_delta_channels.push_back(AdaptiveDeltaAnimationChannel::read(s));
            else
                skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
            break;
        case W3D_CHUNK_COMPRESSED_BIT_CHANNEL:
            anim.time_coded_bit_channels.push_back(TimeCodedBitChannel::read(s));
            break;
        case W3D_CHUNK_COMPRESSED_ANIMATION_MOTION_CHANNEL:
            anim.motion_channels.push_back(MotionChannel::read(s));
            break;
        default:
            skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
        }
    }
    return anim;
}

}  // namespace model
