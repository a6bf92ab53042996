/*
 * Copies the sixteen bytes of a shader record into its fields in file order. take throws a
 * FormatError when fewer than sixteen bytes remain, before any field is set.
 */
#include "model/w3d/structs/mesh_structs/shader.h"

namespace model {

Shader Shader::read(Stream &s)
{
    const auto *p = reinterpret_cast<const quint8 *>(s.take(SIZE));
    Shader sh;
    sh.depth_compare = p[0];
    sh.depth_mask = p[1];
    sh.color_mask = p[2];
    sh.dest_blend = p[3];
    sh.fog_func = p[4];
    sh.pri_gradient = p[5];
    sh.sec_gradient = p[6];
    sh.src_blend = p[7];
    sh.texturing = p[8];
    sh.detail_color_func = p[9];
    sh.detail_alpha_func = p[10];
    sh.shader_preset = p[11];
    sh.alpha_test = p[12];
    sh.post_detail_color_func = p[13];
    sh.post_detail_alpha_func = p[14];
    sh.pad = p[15];
    return sh;
}

}  // namespace model
