/*
 * Reads four little-endian 32-bit counts, 16 bytes in all, in field order.
 */
#include "model/w3d/structs/mesh_structs/material_info.h"

namespace model {

MaterialInfo MaterialInfo::read(Stream &s)
{
    MaterialInfo info;
    info.pass_count = read_ulong(s);
    info.vert_matl_count = read_ulong(s);
    info.shader_count = read_ulong(s);
    info.texture_count = read_ulong(s);
    return info;
}

}  // namespace model
