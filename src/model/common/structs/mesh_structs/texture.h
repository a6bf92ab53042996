#pragma once

#include "model/w3d/io_binary.h"

#include <optional>

namespace model {

struct TextureInfo {
    quint16 attributes = 0;
    quint16 animation_type = 0;
    quint32 frame_count = 0;
    float frame_rate = 0.0f;

    static TextureInfo read(Stream &s);
};

struct Texture {
    QString file;  // the file name as the model stores it
    QString id;    // the same text as file
    std::optional<TextureInfo> texture_info;

    static Texture read(Stream &s, qint64 chunk_end);
};

}  // namespace model
