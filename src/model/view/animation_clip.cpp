/*
 * Decodes a file's animation, plain or compressed, into dense tracks holding one sample per frame
 * for one pivot and channel, then samples those tracks into per-pivot poses. from_context prefers
 * the plain animation over the compressed one. Both builders start from with_header, which sets
 * the capped frame count, and then append tracks. add_keys and add_deltas expand keys or deltas
 * into max(num_frames, 1) samples. pose reads the tracks in the order they were appended, so a
 * later track for the same pivot and channel overwrites an earlier one.
 */
#include "model/view/animation_clip.h"

#include "model/common/structs/data_context.h"
#include "model/view/math3d.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace model {

namespace {

// Frames are kept dense; a damaged count must not make them huge.
constexpr int MAX_FRAMES = 100000;

// Index 0 to 2 select x, y and z; every other index, 3 included, selects w.
float component(const Quaternion &q, int index)
{
    switch (index) {
    case 0: return q.x;
    case 1: return q.y;
    case 2: return q.z;
    default: return q.w;
    }
}

// Same index mapping as component, so a read and a write of one index touch the same field.
void set_component(Quaternion &q, int index, float value)
{
    switch (index) {
    case 0: q.x = value; break;
    case 1: q.y = value; break;
    case 2: q.z = value; break;
    default: q.w = value; break;
    }
}

// Translation axes and rotation count as values; visibility is built separately, and any other
// channel type is dropped by every builder.
bool is_value_type(int type)
{
    return type == CHANNEL_X || type == CHANNEL_Y || type == CHANNEL_Z || type == CHANNEL_Q;
}

}  // namespace

// A negative index gives the full scale of 1.
float adaptive_delta_filter(int block_index)
{
    // The first 240 steps shrink along a quarter sine from the full scale; the last
    // sixteen are fine steps for nearly still channels.
    if (block_index < 0)
        return 1.0f;
    // Block 0 gives 1, block 120 gives 1 − sin(π/4) ≈ 0.293, and block 239 gives about 0.00002.
    if (block_index < 240)
        return float(1.0 - std::sin(std::numbers::pi / 2.0 * block_index / 240.0));
    // Block 240 gives 10^−0.5 × 0.01 ≈ 0.00316, and each following block divides by √10, so block
    // 255 gives 10^−10.
    return float(std::pow(10.0, -(block_index - 240 + 1) / 2.0) * 0.01);
}

// Both animation kinds carry a header of the same shape.
template <typename Header>
AnimationClip AnimationClip::with_header(const std::optional<Header> &header)
{
    AnimationClip clip;
    if (header) {
        clip.name = header->name;
        clip.hierarchy_name = header->hierarchy_name;
        // Capped so that a damaged count cannot make every track allocate millions of samples.
        // Without a header the clip keeps zero frames, and the fillers still make one sample.
        clip.num_frames = int(std::min<quint32>(header->num_frames, MAX_FRAMES));
        clip.frame_rate = header->frame_rate;
    }
    return clip;
}

AnimationClip AnimationClip::from_plain(const Animation &animation)
{
    AnimationClip clip = with_header(animation.header);
    // At least one sample per track, so pose always has a frame 0 to read.
    const int n = std::max(clip.num_frames, 1);
    for (const auto &variant : animation.channels) {
        if (const auto *channel = std::get_if<AnimationChannel>(&variant)) {
            // An empty channel is skipped because the clamp below needs at least one datum to
            // index.
            if (!is_value_type(channel->type) || channel->data.empty())
                continue;
            Track track;
            track.pivot = channel->pivot;
            track.type = channel->type;
            // The first datum decides whether the channel is read as rotations or scalars; a
            // channel whose data kind disagrees with its type is dropped.
            const bool quaternion = std::holds_alternative<Quaternion>(channel->data.front());
            if (quaternion != (channel->type == CHANNEL_Q))
                continue;
            for (int f = 0; f < n; ++f) {
                // Frames before first_frame hold the first datum and frames past the data hold the
                // last. With first_frame 10 and 5 data, frame 3 reads 0, frame 12 reads 2, and
                // frame 20 reads 4.
                const qint64 i = std::clamp<qint64>(qint64(f) - channel->first_frame, 0,
                                                    qint64(channel->data.size()) - 1);
                if (quaternion)
                    track.rotations.push_back(std::get<Quaternion>(channel->data[size_t(i)]));
                else
                    track.values.push_back(std::get<float>(channel->data[size_t(i)]));
            }
            clip.m_tracks.push_back(std::move(track));
        } else if (const auto *bits = std::get_if<AnimationBitChannel>(&variant)) {
            if (bits->type != CHANNEL_VIS)
                continue;
            Track track;
            track.pivot = bits->pivot;
            track.type = CHANNEL_VIS;
            for (int f = 0; f < n; ++f) {
                // Outside the stored bits the channel's default decides: visible at 0.5 or above.
                const qint64 i = qint64(f) - bits->first_frame;
                track.visible.push_back(i >= 0 && i < qint64(bits->data.size()) ? bool(bits->data[size_t(i)])
                                                                               : bits->default_ >= 0.5f);
            }
            clip.m_tracks.push_back(std::move(track));
        }
    }
    return clip;
}

void AnimationClip::add_keys(int pivot, int type, const std::vector<TimeCodedDatum> &keys)
{
    if (!is_value_type(type) || keys.empty())
        return;
    // Only keys whose value kind matches the channel type are kept. The stable sort keeps equal
    // time codes in file order, so the last of them in the file wins below.
    std::vector<const TimeCodedDatum *> sorted;
    for (const TimeCodedDatum &key : keys)
        if (std::holds_alternative<Quaternion>(key.value) == (type == CHANNEL_Q))
            sorted.push_back(&key);
    if (sorted.empty())
        return;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TimeCodedDatum *a, const TimeCodedDatum *b) { return a->time_code < b->time_code; });
    Track track;
    track.pivot = pivot;
    track.type = type;
    const int n = std::max(num_frames, 1);
    size_t next = 0;
    for (int f = 0; f < n; ++f) {
        // Time codes are compared with frame indices, so a key at time code 10 is reached at frame
        // 10.
        while (next < sorted.size() && sorted[next]->time_code <= f)
            ++next;
        // sorted[next - 1] is the last key at or before f; sorted[next] the one after.
        const TimeCodedDatum *before = next > 0 ? sorted[next - 1] : sorted.front();
        const TimeCodedDatum *after = next < sorted.size() ? sorted[next] : sorted.back();
        float t = 0;
        // Before the first key, before and after are both the first key, and past the last both
        // are the last, so t stays 0 and the end value is held. With keys 0→0 and 10→5, frame 4
        // gives t = 0.4 and value 2.
        if (after != before && after->time_code > before->time_code && next > 0)
            t = float(f - before->time_code) / float(after->time_code - before->time_code);
        if (type == CHANNEL_Q)
            track.rotations.push_back(
                slerp(std::get<Quaternion>(before->value), std::get<Quaternion>(after->value), t));
        else {
            const float a = std::get<float>(before->value), b = std::get<float>(after->value);
            track.values.push_back(a + (b - a) * t);
        }
    }
    m_tracks.push_back(std::move(track));
}

void AnimationClip::add_deltas(int pivot, int type, int vector_len, float scale, const AdaptiveDeltaData &data,
                               qint64 num_time_codes)
{
    if (!is_value_type(type) || vector_len <= 0)
        return;
    const bool quaternion = type == CHANNEL_Q;
    // A channel whose initial value kind disagrees with its type is ignored entirely.
    if (std::holds_alternative<Quaternion>(data.initial_value) != quaternion)
        return;
    const int components = quaternion ? 4 : 1;
    // Decoded frames are clamped to 1 through MAX_FRAMES.
    const qint64 count = std::clamp<qint64>(num_time_codes, 1, MAX_FRAMES);
    Quaternion current = quaternion ? std::get<Quaternion>(data.initial_value) : Quaternion{};
    float value = quaternion ? 0.0f : std::get<float>(data.initial_value);
    std::vector<Quaternion> rotations{current};
    std::vector<float> values{value};
    rotations.reserve(size_t(count));
    values.reserve(size_t(count));

    // Frame 0 is the initial value; each block carries sixteen deltas of one
    // component for the next sixteen frames.
    const int per_block = 16;
    for (qint64 frame = 1; frame < count; ++frame) {
        // Blocks are grouped per sixteen frames, vector_len blocks per group with one per
        // component. With vector_len 4, frame 17 is group 1, slot 0, and reads blocks 4 to 7.
        const qint64 group = (frame - 1) / per_block;
        const int slot = int((frame - 1) % per_block);
        for (int j = 0; j < std::min(vector_len, components); ++j) {
            const size_t b = size_t(group * vector_len + j);
            // Once blocks run out, the remaining frames repeat the last value.
            if (b >= data.delta_blocks.size())
                break;
            const AdaptiveDeltaBlock &block = data.delta_blocks[b];
            int delta = 0;
            if (data.bit_count == 4) {
                const size_t byte = size_t(slot / 2);
                if (byte >= block.delta_bytes.size())
                    continue;
                const int raw = quint8(block.delta_bytes[byte]);
                // Two four-bit deltas share a byte, the even slot in the low nibble. A nibble of 8
                // or above is negative, so 0xB gives −5.
                delta = (slot % 2 == 0) ? (raw & 0x0F) : (raw >> 4);
                if (delta >= 8)
                    delta -= 16;
            } else {
                if (size_t(slot) >= block.delta_bytes.size())
                    continue;
                delta = block.delta_bytes[size_t(slot)];
            }
            // With scale 0.5, block index 0 and delta 3, a four-bit step is 1.5 and an eight-bit
            // step is 0.09375.
            float step = scale * adaptive_delta_filter(block.block_index) * float(delta);
            // Eight-bit deltas are sixteen times finer than four-bit ones.
            if (data.bit_count != 4)
                step /= 16.0f;
            if (quaternion)
                set_component(current, j, component(current, j) + step);
            else
                value += step;
        }
        // Only the stored copy is normalised; current keeps summing raw components.
        rotations.push_back(normalized(current));
        values.push_back(value);
    }

    Track track;
    track.pivot = pivot;
    track.type = type;
    const int n = std::max(num_frames, 1);
    for (int f = 0; f < n; ++f) {
        // Frames beyond the decoded count hold the last decoded value.
        const size_t i = size_t(std::min<qint64>(f, count - 1));
        if (quaternion)
            track.rotations.push_back(rotations[i]);
        else
            track.values.push_back(values[i]);
    }
    m_tracks.push_back(std::move(track));
}

AnimationClip AnimationClip::from_compressed(const CompressedAnimation &animation)
{
    AnimationClip clip = with_header(animation.header);
    // Time-coded, then adaptive-delta, then motion channels; this order decides which track wins
    // in pose when two target the same pivot and channel.
    for (const auto &channel : animation.time_coded_channels)
        clip.add_keys(channel.pivot, channel.type, channel.time_codes);
    for (const auto &channel : animation.adaptive_delta_channels)
        if (channel.data)
            clip.add_deltas(channel.pivot, channel.type, channel.vector_len, channel.scale, *channel.data,
                            channel.num_time_codes);
    for (const auto &channel : animation.motion_channels) {
        if (const auto *keys = std::get_if<std::vector<TimeCodedDatum>>(&channel.data))
            clip.add_keys(channel.pivot, channel.type, *keys);
        else if (const auto *deltas = std::get_if<AdaptiveDeltaMotionAnimationChannel>(&channel.data))
            clip.add_deltas(channel.pivot, channel.type, channel.vector_len, deltas->scale, deltas->data,
                            channel.num_time_codes);
    }
    const int n = std::max(clip.num_frames, 1);
    for (const auto &channel : animation.time_coded_bit_channels) {
        if (channel.type != CHANNEL_VIS)
            continue;
        Track track;
        track.pivot = channel.pivot;
        track.type = CHANNEL_VIS;
        for (int f = 0; f < n; ++f) {
            // The key with the greatest time code at or before the frame wins, the later one in
            // the list on a tie. Before any key, the channel default applies.
            bool visible = channel.default_value != 0;
            qint32 best = -1;
            for (const auto &key : channel.time_codes)
                if (key.time_code <= f && key.time_code >= best) {
                    best = key.time_code;
                    visible = key.value;
                }
            track.visible.push_back(visible);
        }
        clip.m_tracks.push_back(std::move(track));
    }
    return clip;
}

std::optional<AnimationClip> AnimationClip::from_context(const DataContext &context)
{
    // When the context has both kinds, the plain animation is used.
    if (context.animation)
        return from_plain(*context.animation);
    if (context.compressed_animation)
        return from_compressed(*context.compressed_animation);
    return std::nullopt;
}

std::vector<PivotPose> AnimationClip::pose(double frame, size_t pivot_count) const
{
    // Pivots without tracks keep the rest values: no translation, identity rotation, visible.
    std::vector<PivotPose> poses(pivot_count);
    const int n = std::max(num_frames, 1);
    if (!std::isfinite(frame))
        frame = 0;
    // A non-finite frame becomes 0. With 30 frames, frame 12.25 gives i0 12, i1 13 and t 0.25, and
    // frame 40 clamps to 29 with t 0.
    frame = std::clamp(frame, 0.0, double(n - 1));
    const int i0 = int(std::floor(frame));
    const int i1 = std::min(i0 + 1, n - 1);
    const float t = float(frame - i0);
    for (const Track &track : m_tracks) {
        // Tracks naming a pivot outside pivot_count are ignored.
        if (track.pivot < 0 || size_t(track.pivot) >= pivot_count)
            continue;
        PivotPose &pose = poses[size_t(track.pivot)];
        if (track.type == CHANNEL_VIS) {
            // Visibility is not blended; it switches at whole frames.
            if (size_t(i0) < track.visible.size())
                pose.visible = track.visible[size_t(i0)];
        } else if (track.type == CHANNEL_Q) {
            // Checking i1 also covers i0, since i0 ≤ i1.
            if (size_t(i1) < track.rotations.size())
                pose.rotation = slerp(track.rotations[size_t(i0)], track.rotations[size_t(i1)], t);
        } else if (size_t(i1) < track.values.size()) {
            // Each translation track sets only its own axis, so X, Y and Z tracks combine on one
            // pivot.
            const float v = track.values[size_t(i0)] + (track.values[size_t(i1)] - track.values[size_t(i0)]) * t;
            (track.type == CHANNEL_X ? pose.translation.x
                                     : track.type == CHANNEL_Y ? pose.translation.y : pose.translation.z) = v;
        }
    }
    return poses;
}

}  // namespace model
