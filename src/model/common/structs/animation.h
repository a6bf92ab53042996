#pragma once

#include "model/w3d/io_binary.h"
#include "model/w3d/structs/version.h"

#include <optional>
#include <variant>
#include <vector>

namespace model {

inline constexpr int CHANNEL_X = 0;
inline constexpr int CHANNEL_Y = 1;
inline constexpr int CHANNEL_Z = 2;
inline constexpr int CHANNEL_VIS = 15;

struct AnimationHeader {
    Version version{4, 1};
    QString name;
    QString hierarchy_name;
    quint32 num_frames = 0;
    quint32 frame_rate = 0;

    static AnimationHeader read(Stream &s);
};

// One value per frame: a float when vector_len is 1, a quaternion otherwise.
struct AnimationChannel {
    quint16 first_frame = 0;
    quint16 last_frame = 0;
    quint16 vector_len = 1;
    quint16 type = 0;
    quint16 pivot = 0;
    quint16 unknown = 0;
    std::vector<ChannelValue> data;
    std::vector<quint8> pad_bytes;  // whatever follows the values up to the chunk end

    static AnimationChannel read(Stream &s, qint64 chunk_end);
};

struct AnimationBitChannel {
    quint16 first_frame = 0;
    quint16 last_frame = 0;
    quint16 type = 0;
    quint16 pivot = 0;
    float default_ = 1.0f;  // the stored byte as a fraction of 255
    std::vector<bool> data;

    static AnimationBitChannel read(Stream &s);
};

struct Animation {
    std::optional<AnimationHeader> header;
    std::vector<std::variant<AnimationChannel, AnimationBitChannel>> channels;  // file order

    static Animation read(Stream &s, qint64 chunk_end);
};

}  // namespace model
