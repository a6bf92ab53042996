/*
 * Reads an animation chunk's sub-chunks: a header with names, frame count and rate, and channels
 * holding either per-frame floats or quaternions, or packed one-bit-per-frame flags. Both kinds of
 * channel are collected in one list. Unknown sub-chunks are skipped by their size.
 */
#include "model/common/structs/animation.h"

#include "model/w3d/chunk_types.h"
#include "model/w3d/utils/helpers.h"

namespace model {

AnimationHeader AnimationHeader::read(Stream &s)
{
    AnimationHeader h;
    h.version = Version::read(s);
    h.name = read_fixed_string(s);
    h.hierarchy_name = read_fixed_string(s);
    h.num_frames = read_ulong(s);
    h.frame_rate = read_ulong(s);
    return h;
}

AnimationChannel AnimationChannel::read(Stream &s, qint64 chunk_end)
{
    AnimationChannel ch;
    ch.first_frame = read_ushort(s);
    ch.last_frame = read_ushort(s);
    ch.vector_len = read_ushort(s);
    ch.type = read_ushort(s);
    ch.pivot = read_ushort(s);
    ch.unknown = read_ushort(s);
    // Inclusive frame range, computed in 64 bits: frames 0 to 9 give 10 values.
    const qint64 count = qint64(ch.last_frame) - ch.first_frame + 1;
    if (ch.vector_len == 1)
        ch.data = read_fixed_list(s, count, 4, [](Stream &st) { return ChannelValue(read_float(st)); });
    else
        ch.data = read_fixed_list(s, count, 16, [](Stream &st) { return ChannelValue(read_quaternion(st)); });
    // Bytes between the values and the chunk's end are kept as pad_bytes rather than dropped.
    if (s.tell() < chunk_end) {
        const qint64 n = chunk_end - s.tell();
        require_records(s, n, 1, "channel padding");
        const auto *p = reinterpret_cast<const quint8 *>(s.take(n));
        ch.pad_bytes.assign(p, p + n);
    }
    return ch;
}

AnimationBitChannel AnimationBitChannel::read(Stream &s)
{
    AnimationBitChannel ch;
    ch.first_frame = read_ushort(s);
    ch.last_frame = read_ushort(s);
    ch.type = read_ushort(s);
    ch.pivot = read_ushort(s);
    // Scaled from a byte to the range 0 to 1: 255 gives 1.0.
    ch.default_ = read_ubyte(s) / 255.0f;
    const qint64 count = qint64(ch.last_frame) - ch.first_frame + 1;
    if (count <= 0)
        return ch;
    // Bits are packed least significant first: 10 frames take 2 bytes, and frame 9 is bit 1 of the
    // second byte.
    const qint64 bytes = (count + 7) / 8;
    require_records(s, bytes, 1, "bit channel");
    const auto *p = reinterpret_cast<const quint8 *>(s.take(bytes));
    ch.data.resize(size_t(count));
    for (qint64 i = 0; i < count; ++i)
        ch.data[size_t(i)] = (p[i / 8] >> (i % 8)) & 1;
    return ch;
}

Animation Animation::read(Stream &s, qint64 chunk_end)
{
    Animation anim;
    while (s.tell() < chunk_end) {
        const ChunkHead head = read_chunk_head(s);
        switch (head.chunk_type) {
        case W3D_CHUNK_ANIMATION_HEADER:
            anim.header = AnimationHeader::read(s);
            break;
        case W3D_CHUNK_ANIMATION_CHANNEL:
            // Takes the sub-chunk's end, so trailing bytes after the values are consumed.
            anim.channels.emplace_back(AnimationChannel::read(s, head.chunk_end));
            break;
        case W3D_CHUNK_ANIMATION_BIT_CHANNEL:
            anim.channels.emplace_back(AnimationBitChannel::read(s));
            break;
        default:
            skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
        }
    }
    return anim;
}

}  // namespace model
