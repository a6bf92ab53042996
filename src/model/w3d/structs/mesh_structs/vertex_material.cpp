/*
 * Reads a vertex material's sub-chunks: its name and two mapper argument texts as zero-terminated
 * strings, and one fixed info record. A repeated chunk replaces the earlier value, and unknown
 * chunks are skipped with a warning.
 */
#include "model/w3d/structs/mesh_structs/vertex_material.h"

#include "model/w3d/chunk_types.h"
#include "model/w3d/utils/helpers.h"

namespace model {

VertexMaterialInfo VertexMaterialInfo::read(Stream &s)
{
    VertexMaterialInfo info;
    // The info record is 32 bytes: a 4-byte attribute word, four 4-byte colors and three floats.
    info.attributes = read_long(s);
    info.ambient = RGBA::read(s);
    info.diffuse = RGBA::read(s);
    info.specular = RGBA::read(s);
    info.emissive = RGBA::read(s);
    info.shininess = read_float(s);
    info.opacity = read_float(s);
    info.translucency = read_float(s);
    return info;
}

VertexMaterial VertexMaterial::read(Stream &s, qint64 chunk_end)
{
    VertexMaterial vm;
    while (s.tell() < chunk_end) {
        const ChunkHead head = read_chunk_head(s);
        switch (head.chunk_type) {
        case W3D_CHUNK_VERTEX_MATERIAL_NAME:
            vm.vm_name = read_string(s);
            break;
        case W3D_CHUNK_VERTEX_MATERIAL_INFO:
            vm.vm_info = VertexMaterialInfo::read(s);
            break;
        case W3D_CHUNK_VERTEX_MAPPER_ARGS0:
            vm.vm_args_0 = read_string(s);
            break;
        case W3D_CHUNK_VERTEX_MAPPER_ARGS1:
            vm.vm_args_1 = read_string(s);
            break;
        default:
            skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
        }
    }
    return vm;
}

}  // namespace model
