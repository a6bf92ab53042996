/*
 * Parses a mesh's axis-aligned bounding-box tree. AABBTree::read walks its subchunks up to
 * chunk_end, reads the header, the polygon index list and the 32-byte node list, and skips other
 * types.
 */
#include "model/common/structs/mesh_structs/aabbtree.h"

#include "model/w3d/chunk_types.h"
#include "model/w3d/utils/helpers.h"

namespace model {

AABBTreeHeader AABBTreeHeader::read(Stream &s)
{
    AABBTreeHeader header;
    header.node_count = read_ulong(s);
    header.poly_count = read_ulong(s);
    // The header record is two counts followed by 24 padding bytes. These bytes are consumed so
    // that the next subchunk header is read after the record.
    read_padding(s, 24);
    return header;
}

AABBTreeNode AABBTreeNode::read(Stream &s)
{
    AABBTreeNode node;
    node.min = read_vector(s);
    node.max = read_vector(s);
    node.children.front = read_long(s);
    node.children.back = read_long(s);
    return node;
}

AABBTree AABBTree::read(Stream &s, qint64 chunk_end)
{
    AABBTree tree;
    while (s.tell() < chunk_end) {
        const ChunkHead head = read_chunk_head(s);
        switch (head.chunk_type) {
        case W3D_CHUNK_AABBTREE_HEADER:
            tree.header = AABBTreeHeader::read(s);
            break;
        case W3D_CHUNK_AABBTREE_POLYINDICES:
            tree.poly_indices = read_list(s, head.chunk_end, 4, read_long);
            break;
        case W3D_CHUNK_AABBTREE_NODES:
            tree.nodes = read_list(s, head.chunk_end, AABBTreeNode::SIZE, AABBTreeNode::read);
            break;
        default:
            skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
        }
    }
    return tree;
}

}  // namespace model
