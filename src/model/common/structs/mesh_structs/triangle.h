#pragma once

#include "model/w3d/io_binary.h"

#include <array>

namespace model {

struct Triangle {
    static constexpr qint64 SIZE = 32;

    std::array<quint32, 3> vert_ids{};  // indices into the mesh's verts, unchecked
    quint32 surface_type = 13;
    Vector normal;
    float distance = 0.0f;

    static Triangle read(Stream &s);
};

}  // namespace model
