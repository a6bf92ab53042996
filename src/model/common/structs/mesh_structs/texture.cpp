/*
 * Parses a texture chunk. Texture::read walks the subchunks up to chunk_end, taking the name,
 * which sets both file and id, and an optional info record.
 */
#include "model/common/structs/mesh_structs/texture.h"

#include "model/w3d/chunk_types.h"
#include "model/w3d/utils/helpers.h"

namespace model {

TextureInfo TextureInfo::read(Stream &s)
{
    TextureInfo info;
    // Fields are read in record order: two 16-bit words, a 32-bit count, then a float.
    info.attributes = read_ushort(s);
    info.animation_type = read_ushort(s);
    info.frame_count = read_ulong(s);
    info.frame_rate = read_float(s);
    return info;
}

Texture Texture::read(Stream &s, qint64 chunk_end)
{
    Texture texture;
    while (s.tell() < chunk_end) {
        const ChunkHead head = read_chunk_head(s);
        switch (head.chunk_type) {
        case W3D_CHUNK_TEXTURE_NAME:
            // A later name chunk overwrites both file and id.
            texture.file = read_string(s);
            texture.id = texture.file;
            break;
        case W3D_CHUNK_TEXTURE_INFO:
            texture.texture_info = TextureInfo::read(s);
            break;
        default:
            skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
        }
    }
    return texture;
}

}  // namespace model
