#pragma once
// Compressed animations: time-coded keys or a start value with blocks of raw deltas.
// Everything is kept as stored; no delta is decoded.

#include "model/w3d/io_binary.h"
#include "model/w3d/structs/version.h"

#include <optional>
#include <variant>
#include <vector>

namespace model {

inline constexpr quint16 TIME_CODED_FLAVOR = 0;
inline constexpr quint16 ADAPTIVE_DELTA_FLAVOR = 1;

struct CompressedAnimationHeader {
    Version version{0, 1};
    QString name;
    QString hierarchy_name;
    quint32 num_frames = 0;
    quint16 frame_rate = 0;
    quint16 flavor = 0;

    static CompressedAnimationHeader read(Stream &s);
};

struct TimeCodedDatum {
    qint32 time_code = 0;
    bool interpolated = false;  // bit 31 of a stored 32-bit time code
    ChannelValue value = 0.0f;

    static TimeCodedDatum read(Stream &s, int type);
};

struct TimeCodedAnimationChannel {
    quint32 num_time_codes = 0;
    qint32 pivot = -1;
    quint8 vector_len = 0;
    quint8 type = 0;
    std::vector<TimeCodedDatum> time_codes;

    static TimeCodedAnimationChannel read(Stream &s);
};

struct AdaptiveDeltaBlock {
    int vector_index = 0;  // the component, given by the reader
    quint8 block_index = 0;
    std::vector<qint8> delta_bytes;

    static AdaptiveDeltaBlock read(Stream &s, int vector_index, int bits);
};

struct AdaptiveDeltaData {
    ChannelValue initial_value = 0.0f;
    int bit_count = 0;
    std::vector<AdaptiveDeltaBlock> delta_blocks;  // group by group, component by component

    // The channel supplies type, num_time_codes and vector_len.
    template <class Channel>
    static AdaptiveDeltaData read(Stream &s, const Channel &channel, int bits)
    {
        return read_blocks(s, channel.type, qint64(channel.num_time_codes), channel.vector_len, bits);
    }
    static AdaptiveDeltaData read_blocks(Stream &s, int type, qint64 num_time_codes, int vector_len, int bits);
};

struct AdaptiveDeltaAnimationChannel {
    quint32 num_time_codes = 0;
    qint32 pivot = -1;
    quint8 vector_len = 0;
    quint8 type = 0;
    float scale = 0.0f;
    std::optional<AdaptiveDeltaData> data;

    static AdaptiveDeltaAnimationChannel read(Stream &s);
};

struct TimeCodedBitDatum {
    qint32 time_code = 0;
    bool value = false;  // bit 31 of the stored word

    static TimeCodedBitDatum read(Stream &s);
};

struct TimeCodedBitChannel {
    quint32 num_time_codes = 0;
    qint16 pivot = 0;
    quint8 type = 0;
    quint8 default_value = 0;  // the byte as stored, not a truth value
    std::vector<TimeCodedBitDatum> time_codes;

    static TimeCodedBitChannel read(Stream &s);
};

struct AdaptiveDeltaMotionAnimationChannel {
    float scale = 0.0f;
    AdaptiveDeltaData data;

    template <class Channel>
    static AdaptiveDeltaMotionAnimationChannel read(Stream &s, const Channel &channel, int bits)
    {
        AdaptiveDeltaMotionAnimationChannel m;
        m.scale = read_float(s);
        m.data = AdaptiveDeltaData::read(s, channel, bits);
        return m;
    }
};

struct MotionChannel {
    quint8 delta_type = 0;  // 0: time-coded keys, d: deltas of d * 4 bits
    quint8 vector_len = 0;
    quint8 type = 0;
    qint16 num_time_codes = 0;  // signed: a negative count reads nothing
    qint16 pivot = 0;
    std::variant<std::vector<TimeCodedDatum>, AdaptiveDeltaMotionAnimationChannel> data;

    static MotionChannel read(Stream &s);
    std::vector<TimeCodedDatum> read_time_coded_data(Stream &s) const;
};

struct CompressedAnimation {
    std::optional<CompressedAnimationHeader> header;
    std::vector<TimeCodedAnimationChannel> time_coded_channels;
    std::vector<AdaptiveDeltaAnimationChannel> adaptive_delta_channels;
    std::vector<TimeCodedBitChannel> time_coded_bit_channels;
    std::vector<MotionChannel> motion_channels;

    static CompressedAnimation read(Stream &s, qint64 chunk_end);
};

}  // namespace model
