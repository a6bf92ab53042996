/*
 * Reads the name and type name of a dazzle, each a zero-terminated text. A repeated sub-chunk
 * replaces the earlier text, and other sub-chunks are skipped with a warning.
 */
#include "model/w3d/structs/dazzle.h"

#include "model/w3d/chunk_types.h"
#include "model/w3d/utils/helpers.h"

namespace model {

Dazzle Dazzle::read(Stream &s, qint64 chunk_end)
{
    Dazzle dazzle;
    while (s.tell() < chunk_end) {
        const ChunkHead head = read_chunk_head(s);
        switch (head.chunk_type) {
        case W3D_CHUNK_DAZZLE_NAME:
            dazzle.name_ = read_string(s);
            break;
        case W3D_CHUNK_DAZZLE_TYPENAME:
            dazzle.type_name = read_string(s);
            break;
        default:
            skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
        }
    }
    return dazzle;
}

}  // namespace model
