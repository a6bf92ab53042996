#pragma once

#include "model/w3d/io_binary.h"

namespace model {

// A fixed-function shader: sixteen bytes kept as stored, the pad byte included.
struct Shader {
    static constexpr qint64 SIZE = 16;

    quint8 depth_compare = 0;
    quint8 depth_mask = 0;
    quint8 color_mask = 0;
    quint8 dest_blend = 0;
    quint8 fog_func = 0;
    quint8 pri_gradient = 0;
    quint8 sec_gradient = 0;
    quint8 src_blend = 0;
    quint8 texturing = 0;
    quint8 detail_color_func = 0;
    quint8 detail_alpha_func = 0;
    quint8 shader_preset = 0;
    quint8 alpha_test = 0;
    quint8 post_detail_color_func = 0;
    quint8 post_detail_alpha_func = 0;
    quint8 pad = 0;

    static Shader read(Stream &s);
};

}  // namespace model
