/*
 * Parses a mesh chunk into a Mesh. MeshHeader::read takes the fixed header fields in file order.
 * Mesh::read walks the subchunks up to chunk_end and sends each known type to its reader, passing
 * the subchunk end to readers of lists or nested chunks. Deform, tangent, bitangent, PS2 shader,
 * second vertex and second normal chunks are logged and skipped by their declared size. Any other
 * type goes to skip_unknown_chunk.
 */
#include "model/common/structs/mesh.h"

#include "model/w3d/chunk_types.h"
#include "model/w3d/utils/helpers.h"

namespace model {

MeshHeader MeshHeader::read(Stream &s)
{
    MeshHeader h;
    // The order of these calls is the byte order of the header record; reordering them shifts
    // every later field.
    h.version = Version::read(s);
    h.attrs = read_ulong(s);
    h.mesh_name = read_fixed_string(s);
    h.container_name = read_fixed_string(s);
    h.face_count = read_ulong(s);
    h.vert_count = read_ulong(s);
    h.matl_count = read_ulong(s);
    h.damage_stage_count = read_ulong(s);
    h.sort_level = read_ulong(s);
    h.prelit_version = read_ulong(s);
    h.future_count = read_ulong(s);
    h.vert_channel_flags = read_ulong(s);
    h.face_channel_flags = read_ulong(s);
    h.min_corner = read_vector(s);
    h.max_corner = read_vector(s);
    h.sph_center = read_vector(s);
    h.sph_radius = read_float(s);
    return h;
}

Mesh Mesh::read(Stream &s, qint64 chunk_end)
{
    Mesh mesh;
    // The walk reads each next header where the last reader stopped; only skipped
    // chunks move by their declared size.
    while (s.tell() < chunk_end) {
        const ChunkHead head = read_chunk_head(s);
        const qint64 end = head.chunk_end;
        switch (head.chunk_type) {
        case W3D_CHUNK_VERTICES:
            // Vertices and normals are 12-byte vectors. A repeated chunk of the same type replaces
            // the list rather than appending to it.
            mesh.verts = read_list(s, end, 12, read_vector);
            break;
        case W3D_CHUNK_VERTEX_NORMALS:
            mesh.normals = read_list(s, end, 12, read_vector);
            break;
        case W3D_CHUNK_MESH_USER_TEXT:
            // User text is read up to its terminating zero byte, not to end; the next header is
            // read wherever that stops.
            mesh.user_text = read_string(s);
            break;
        case W3D_CHUNK_VERTEX_INFLUENCES:
            mesh.vert_infs = read_list(s, end, VertexInfluence::SIZE, VertexInfluence::read);
            break;
        case W3D_CHUNK_MESH_HEADER:
            mesh.header = MeshHeader::read(s);
            break;
        case W3D_CHUNK_TRIANGLES:
            mesh.triangles = read_list(s, end, Triangle::SIZE, Triangle::read);
            break;
        case W3D_CHUNK_VERTEX_SHADE_INDICES:
            mesh.shade_ids = read_list(s, end, 4, read_long);
            break;
        case W3D_CHUNK_PRELIT_UNLIT:
            // The four prelit chunks share PrelitBase::read, which also receives the chunk type.
            // Each result lands in its own field.
            mesh.prelit_unlit = PrelitBase::read(s, end, head.chunk_type);
            break;
        case W3D_CHUNK_PRELIT_VERTEX:
            mesh.prelit_vertex = PrelitBase::read(s, end, head.chunk_type);
            break;
        case W3D_CHUNK_PRELIT_LIGHTMAP_MULTI_PASS:
            mesh.prelit_lightmap_multi_pass = PrelitBase::read(s, end, head.chunk_type);
            break;
        case W3D_CHUNK_PRELIT_LIGHTMAP_MULTI_TEXTURE:
            mesh.prelit_lightmap_multi_texture = PrelitBase::read(s, end, head.chunk_type);
            break;
        case W3D_CHUNK_MATERIAL_INFO:
            mesh.mat_info = MaterialInfo::read(s);
            break;
        case W3D_CHUNK_SHADERS:
            mesh.shaders = read_list(s, end, Shader::SIZE, Shader::read);
            break;
        case W3D_CHUNK_VERTEX_MATERIALS:
            // Vertex materials, textures and shader materials are container chunks.
            // read_chunk_array is given the inner chunk type that each entry carries, and it reads
            // up to end.
            mesh.vert_materials = read_chunk_array(s, end, W3D_CHUNK_VERTEX_MATERIAL, VertexMaterial::read);
            break;
        case W3D_CHUNK_TEXTURES:
            mesh.textures = read_chunk_array(s, end, W3D_CHUNK_TEXTURE, Texture::read);
            break;
        case W3D_CHUNK_MATERIAL_PASS:
            // Material passes are the only list here that appends: each pass chunk adds one entry,
            // in file order.
            mesh.material_passes.push_back(MaterialPass::read(s, end));
            break;
        case W3D_CHUNK_SHADER_MATERIALS:
            mesh.shader_materials = read_chunk_array(s, end, W3D_CHUNK_SHADER_MATERIAL, ShaderMaterial::read);
            break;
        case W3D_CHUNK_AABBTREE:
            mesh.aabbtree = AABBTree::read(s, end);
            break;
        case W3D_CHUNK_DEFORM:
            log_info(QStringLiteral("-> deform chunk is not supported"));
            // The chunk is skipped by chunk_size, so the walk resumes at the next header even
            // though nothing is parsed.
            s.skip(head.chunk_size);
            break;
        case W3D_CHUNK_TANGENTS:
            log_info(QStringLiteral("-> tangents are computed in blender"));
            s.skip(head.chunk_size);
            break;
        case W3D_CHUNK_BITANGENTS:
            log_info(QStringLiteral("-> bitangents are computed in blender"));
            s.skip(head.chunk_size);
            break;
        case W3D_CHUNK_PS2_SHADERS:
            log_info(QStringLiteral("-> ps2 shaders chunk is not supported"));
            s.skip(head.chunk_size);
            break;
        case W3D_CHUNK_VERTICES_2:
            log_info(QStringLiteral("-> vertices 2 chunk is not supported"));
            s.skip(head.chunk_size);
            break;
        case W3D_CHUNK_NORMALS_2:
            log_info(QStringLiteral("-> normals 2 chunk is not supported"));
            s.skip(head.chunk_size);
            break;
        default:
            skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
        }
    }
    return mesh;
}

}  // namespace model
