/*
 * Parses an HLod chunk, which holds the LOD, aggregate and proxy sub-object arrays. HLod::read
 * walks the subchunks up to chunk_end. Each array subchunk is walked again by the shared
 * read_into, which collects an array header and the sub-objects. LOD arrays accumulate in file
 * order, while a later header, aggregate array or proxy array replaces an earlier one.
 */
#include "model/common/structs/hlod.h"

#include "model/w3d/chunk_types.h"
#include "model/w3d/utils/helpers.h"

namespace model {

HLodHeader HLodHeader::read(Stream &s)
{
    HLodHeader h;
    h.version = Version::read(s);
    h.lod_count = read_ulong(s);
    h.model_name = read_fixed_string(s);
    h.hierarchy_name = read_fixed_string(s);
    return h;
}

HLodArrayHeader HLodArrayHeader::read(Stream &s)
{
    HLodArrayHeader h;
    h.model_count = read_ulong(s);
    h.max_screen_size = read_float(s);
    return h;
}

HLodSubObject HLodSubObject::read(Stream &s)
{
    HLodSubObject sub;
    sub.bone_index = read_ulong(s);
    sub.identifier = read_long_fixed_string(s);
    // The name is the text after the first dot, so "A.B.C" gives "B.C". An identifier without a
    // dot is kept whole.
    const qsizetype dot = sub.identifier.indexOf(QLatin1Char('.'));
    sub.name = dot < 0 ? sub.identifier : sub.identifier.mid(dot + 1);
    return sub;
}

void HLodBaseArray::read_into(Stream &s, qint64 chunk_end, HLodBaseArray &array)
{
    while (s.tell() < chunk_end) {
        const ChunkHead head = read_chunk_head(s);
        switch (head.chunk_type) {
        case W3D_CHUNK_HLOD_SUB_OBJECT_ARRAY_HEADER:
            array.header = HLodArrayHeader::read(s);
            break;
        case W3D_CHUNK_HLOD_SUB_OBJECT:
            // Sub-objects are appended in file order; a repeated array header replaces the earlier
            // one.
            array.sub_objects.push_back(HLodSubObject::read(s));
            break;
        default:
            skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
        }
    }
}

HLod HLod::read(Stream &s, qint64 chunk_end)
{
    HLod hlod;
    while (s.tell() < chunk_end) {
        const ChunkHead head = read_chunk_head(s);
        switch (head.chunk_type) {
        case W3D_CHUNK_HLOD_HEADER:
            hlod.header = HLodHeader::read(s);
            break;
        case W3D_CHUNK_HLOD_LOD_ARRAY:
            hlod.lod_arrays.push_back(HLodLodArray::read(s, head.chunk_end));
            break;
        case W3D_CHUNK_HLOD_AGGREGATE_ARRAY:
            hlod.aggregate_array = HLodAggregateArray::read(s, head.chunk_end);
            break;
        case W3D_CHUNK_HLOD_PROXY_ARRAY:
            hlod.proxy_array = HLodProxyArray::read(s, head.chunk_end);
            break;
        default:
            skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
        }
    }
    return hlod;
}

}  // namespace model
