#pragma once

#include "model/w3d/io_binary.h"

namespace model {

// Material counts of a mesh or prelit set, kept as the file states them.
struct MaterialInfo {
    quint32 pass_count = 0;
    quint32 vert_matl_count = 0;
    quint32 shader_count = 0;
    quint32 texture_count = 0;

    static MaterialInfo read(Stream &s);
};

}  // namespace model
