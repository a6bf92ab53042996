#pragma once

#include "model/w3d/io_binary.h"

namespace model {

// Bone binding of one vertex; the weights are stored in hundredths in the file.
struct VertexInfluence {
    static constexpr qint64 SIZE = 8;

    quint16 bone_idx = 0;
    quint16 xtra_idx = 0;
    float bone_inf = 0.0f;
    float xtra_inf = 0.0f;

    static VertexInfluence read(Stream &s);
};

}  // namespace model
