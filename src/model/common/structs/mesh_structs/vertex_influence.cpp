/*
 * Reads one 8-byte vertex influence as four 16-bit words and scales the two weights, so a stored
 * 75 becomes 0.75.
 */
#include "model/common/structs/mesh_structs/vertex_influence.h"

namespace model {

VertexInfluence VertexInfluence::read(Stream &s)
{
    VertexInfluence inf;
    inf.bone_idx = read_ushort(s);
    inf.xtra_idx = read_ushort(s);
    inf.bone_inf = read_ushort(s) / 100.0f;
    inf.xtra_inf = read_ushort(s) / 100.0f;
    return inf;
}

}  // namespace model
