/*
 * Reads a material pass and its nested texture stages. Both walk sub-chunks up to their end and
 * read each known list up to that sub-chunk's end in fixed-size records, skipping other sub-chunks
 * with a warning. In a pass, a repeated list chunk replaces the earlier list, while texture stages
 * accumulate. Inside a stage, every list chunk appends a new inner list.
 */
#include "model/w3d/structs/mesh_structs/material_pass.h"

#include "model/w3d/chunk_types.h"
#include "model/w3d/utils/helpers.h"

namespace model {

TextureStage TextureStage::read(Stream &s, qint64 chunk_end)
{
    TextureStage stage;
    while (s.tell() < chunk_end) {
        const ChunkHead head = read_chunk_head(s);
        switch (head.chunk_type) {
        case W3D_CHUNK_TEXTURE_IDS:
            // Texture ids are signed 4-byte values, and each chunk becomes its own inner list.
            stage.tx_ids.push_back(read_list(s, head.chunk_end, 4, read_long));
            break;
        case W3D_CHUNK_STAGE_TEXCOORDS:
            // Texture coordinates are 8-byte pairs whose z is 0.
            stage.tx_coords.push_back(read_list(s, head.chunk_end, 8, read_vector2));
            break;
        case W3D_CHUNK_PER_FACE_TEXCOORD_IDS:
            // Per-face entries are read as 12-byte triples of floats.
            stage.per_face_tx_coords.push_back(read_list(s, head.chunk_end, 12, read_vector));
            break;
        default:
            skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
        }
    }
    return stage;
}

MaterialPass MaterialPass::read(Stream &s, qint64 chunk_end)
{
    MaterialPass pass;
    while (s.tell() < chunk_end) {
        const ChunkHead head = read_chunk_head(s);
        switch (head.chunk_type) {
        case W3D_CHUNK_VERTEX_MATERIAL_IDS:
            pass.vertex_material_ids = read_list(s, head.chunk_end, 4, read_ulong);
            break;
        case W3D_CHUNK_SHADER_IDS:
            pass.shader_ids = read_list(s, head.chunk_end, 4, read_ulong);
            break;
        case W3D_CHUNK_DCG:
            // Colors are 4-byte RGBA records.
            pass.dcg = read_list(s, head.chunk_end, 4, RGBA::read);
            break;
        case W3D_CHUNK_DIG:
            pass.dig = read_list(s, head.chunk_end, 4, RGBA::read);
            break;
        case W3D_CHUNK_SCG:
            pass.scg = read_list(s, head.chunk_end, 4, RGBA::read);
            break;
        case W3D_CHUNK_SHADER_MATERIAL_ID:
            pass.shader_material_ids = read_list(s, head.chunk_end, 4, read_ulong);
            break;
        case W3D_CHUNK_TEXTURE_STAGE:
            pass.tx_stages.push_back(TextureStage::read(s, head.chunk_end));
            break;
        case W3D_CHUNK_STAGE_TEXCOORDS:
            // Pass-level coordinates are a single list, and a later chunk replaces it.
            pass.tx_coords = read_list(s, head.chunk_end, 8, read_vector2);
            break;
        default:
            skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
        }
    }
    return pass;
}

}  // namespace model
