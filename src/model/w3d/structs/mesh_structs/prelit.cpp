/*
 * Reads one prelit material set and records the chunk type it came from. Material info, shaders,
 * vertex materials and textures are each kept as one value or list that a repeated chunk replaces.
 * Material passes accumulate in file order, and unknown sub-chunks are skipped with a warning.
 */
#include "model/w3d/structs/mesh_structs/prelit.h"

#include "model/w3d/chunk_types.h"
#include "model/w3d/utils/helpers.h"

namespace model {

PrelitBase PrelitBase::read(Stream &s, qint64 chunk_end, quint32 chunk_type)
{
    PrelitBase prelit;
    prelit.type = chunk_type;
    while (s.tell() < chunk_end) {
        const ChunkHead head = read_chunk_head(s);
        switch (head.chunk_type) {
        case W3D_CHUNK_MATERIAL_INFO:
            prelit.mat_info = MaterialInfo::read(s);
            break;
        case W3D_CHUNK_SHADERS:
            // Shaders are a flat run of 16-byte records.
            prelit.shaders = read_list(s, head.chunk_end, Shader::SIZE, Shader::read);
            break;
        case W3D_CHUNK_VERTEX_MATERIALS:
            // Vertex materials and textures are nested chunks, each read by its own reader.
            prelit.vert_materials = read_chunk_array(s, head.chunk_end, W3D_CHUNK_VERTEX_MATERIAL,
                                                     VertexMaterial::read);
            break;
        case W3D_CHUNK_TEXTURES:
            prelit.textures = read_chunk_array(s, head.chunk_end, W3D_CHUNK_TEXTURE, Texture::read);
            break;
        case W3D_CHUNK_MATERIAL_PASS:
            prelit.material_passes.push_back(MaterialPass::read(s, head.chunk_end));
            break;
        default:
            skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
        }
    }
    return prelit;
}

}  // namespace model
