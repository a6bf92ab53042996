/*
 * Parses a skeleton chunk. Hierarchy::read walks the subchunks up to chunk_end and hands each
 * known type to the header, pivot or fixup reader, and skips the others. Every reader consumes
 * bytes from the shared stream in file order, and the next subchunk header is read wherever the
 * previous reader stopped.
 */
#include "model/common/structs/hierarchy.h"

#include "model/w3d/chunk_types.h"
#include "model/w3d/utils/helpers.h"

namespace model {

HierarchyHeader HierarchyHeader::read(Stream &s)
{
    HierarchyHeader h;
    h.version = Version::read(s);
    h.name = read_fixed_string(s);
    h.num_pivots = read_ulong(s);
    h.center_pos = read_vector(s);
    return h;
}

HierarchyPivot HierarchyPivot::read(Stream &s)
{
    HierarchyPivot p;
    p.name = read_fixed_string(s);
    p.parent_id = read_long(s);
    p.translation = read_vector(s);
    p.euler_angles = read_vector(s);
    p.rotation = read_quaternion(s);
    return p;
}

Hierarchy Hierarchy::read(Stream &s, qint64 chunk_end)
{
    Hierarchy hierarchy;
    // A later subchunk of the same kind replaces the earlier result rather than adding to it.
    while (s.tell() < chunk_end) {
        const ChunkHead head = read_chunk_head(s);
        switch (head.chunk_type) {
        case W3D_CHUNK_HIERARCHY_HEADER:
            hierarchy.header = HierarchyHeader::read(s);
            break;
        case W3D_CHUNK_PIVOTS:
            hierarchy.pivots = read_list(s, head.chunk_end, HierarchyPivot::SIZE, HierarchyPivot::read);
            break;
        case W3D_CHUNK_PIVOT_FIXUPS:
            // Each fixup is one 12-byte vector, read up to the subchunk end.
            hierarchy.pivot_fixups = read_list(s, head.chunk_end, 12, read_vector);
            break;
        default:
            skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
        }
    }
    return hierarchy;
}

}  // namespace model
