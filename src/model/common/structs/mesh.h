/*
 * Declares the mesh header and the Mesh container that Mesh::read fills, plus list_entry for
 * per-item material-pass lists. The header constants are bit values to test against attrs and the
 * channel flag words. Every Mesh field starts empty and stays empty when its chunk is absent.
 */
#pragma once

#include "model/common/structs/mesh_structs/aabbtree.h"
#include "model/common/structs/mesh_structs/shader_material.h"
#include "model/common/structs/mesh_structs/texture.h"
#include "model/common/structs/mesh_structs/triangle.h"
#include "model/common/structs/mesh_structs/vertex_influence.h"
#include "model/w3d/structs/mesh_structs/material_info.h"
#include "model/w3d/structs/mesh_structs/material_pass.h"
#include "model/w3d/structs/mesh_structs/prelit.h"
#include "model/w3d/structs/mesh_structs/shader.h"
#include "model/w3d/structs/mesh_structs/vertex_material.h"
#include "model/w3d/structs/version.h"

#include <optional>
#include <vector>

namespace model {

// The entry of a per-item list of a material pass: the single entry when there is
// one (it stands for every item), else the i-th.
template <class T>
std::optional<T> list_entry(const std::vector<T> &list, size_t i)
{
    // A single entry wins even for an index past the end: for a list of one, list_entry(list, 5)
    // returns list[0]. For a list of three, index 5 gives nullopt, as does any index on an empty
    // list.
    if (list.size() == 1)
        return list[0];
    if (i < list.size())
        return list[i];
    return std::nullopt;
}

// Counts and flags are kept as read; no list is sized or checked against them.
struct MeshHeader {
    static constexpr quint32 GEOMETRY_TYPE_NORMAL = 0x0;
    static constexpr quint32 GEOMETRY_TYPE_HIDDEN = 0x1000;
    static constexpr quint32 GEOMETRY_TYPE_TWO_SIDED = 0x2000;
    static constexpr quint32 GEOMETRY_TYPE_CAST_SHADOW = 0x8000;
    static constexpr quint32 GEOMETRY_TYPE_CAMERA_ALIGNED = 0x10000;
    static constexpr quint32 GEOMETRY_TYPE_SKIN = 0x20000;
    // This value spans two bits, 0x20000 (the skin value) and 0x40000, so attrs & 0x60000 is
    // nonzero for a skin mesh too. An exact match needs (attrs & 0x60000) == 0x60000.
    static constexpr quint32 GEOMETRY_TYPE_CAMERA_ORIENTED = 0x60000;
    // The four prelit values are single bits inside this mask; for example, attrs 0x2000000 &
    // PRELIT_MASK gives PRELIT_VERTEX.
    static constexpr quint32 PRELIT_MASK = 0xF000000;
    static constexpr quint32 PRELIT_UNLIT = 0x1000000;
    static constexpr quint32 PRELIT_VERTEX = 0x2000000;
    static constexpr quint32 PRELIT_LIGHTMAP_MULTI_PASS = 0x4000000;
    static constexpr quint32 PRELIT_LIGHTMAP_MULTI_TEXTURE = 0x8000000;

    static constexpr quint32 VERTEX_CHANNEL_LOCATION = 0x1;
    static constexpr quint32 VERTEX_CHANNEL_NORMAL = 0x2;
    static constexpr quint32 VERTEX_CHANNEL_BONE_ID = 0x10;
    static constexpr quint32 VERTEX_CHANNEL_TANGENT = 0x20;
    static constexpr quint32 VERTEX_CHANNEL_BITANGENT = 0x40;

    // These defaults apply only to a header built in code, because MeshHeader::read overwrites
    // every field.
    Version version{4, 2};
    quint32 attrs = 0;
    QString mesh_name;
    QString container_name;
    quint32 face_count = 0;
    quint32 vert_count = 0;
    quint32 matl_count = 0;
    quint32 damage_stage_count = 0;
    quint32 sort_level = 0;
    quint32 prelit_version = 0;
    quint32 future_count = 0;
    quint32 vert_channel_flags = 0;
    quint32 face_channel_flags = 1;
    Vector min_corner;
    Vector max_corner;
    Vector sph_center;
    float sph_radius = 0.0f;

    static MeshHeader read(Stream &s);
};

struct Mesh {
    std::optional<MeshHeader> header;
    QString user_text;
    std::vector<Vector> verts;
    std::vector<Vector> normals;
    std::vector<VertexInfluence> vert_infs;
    std::vector<Triangle> triangles;
    std::vector<qint32> shade_ids;
    std::optional<MaterialInfo> mat_info;
    std::vector<Shader> shaders;
    std::vector<VertexMaterial> vert_materials;
    std::vector<Texture> textures;
    std::vector<ShaderMaterial> shader_materials;
    std::vector<MaterialPass> material_passes;
    std::optional<AABBTree> aabbtree;
    std::optional<PrelitBase> prelit_unlit;
    std::optional<PrelitBase> prelit_vertex;
    std::optional<PrelitBase> prelit_lightmap_multi_pass;
    std::optional<PrelitBase> prelit_lightmap_multi_texture;

    static Mesh read(Stream &s, qint64 chunk_end);
};

}  // namespace model
