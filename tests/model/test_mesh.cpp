// Meshes and their AABB trees.

#include "support/chunk_writer.h"

#include "model/common/structs/mesh.h"
#include "model/w3d/chunk_types.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

using namespace model;
using namespace w3dtest;

namespace {

// Reads the whole payload as one mesh's contents, passing its size as the mesh's size. When end is
// given it receives the stream position afterwards, so tests can check whether the reader stopped
// at, or went past, the payload's end.
Mesh read_mesh(const QByteArray &payload, qint64 *end = nullptr)
{
    Stream s(payload);
    Mesh mesh = Mesh::read(s, payload.size());
    if (end)
        *end = s.tell();
    return mesh;
}

// Writes the header's fields in file order: a version word, the attribute flags, two 16-byte
// names, nine counts and flags, the two box corners, the sphere centre and its radius. That is 4 +
// 4 + 32 + 36 + 24 + 12 + 4 = 116 bytes.
QByteArray mesh_header()
{
    return u32(0x40002) + u32(MeshHeader::GEOMETRY_TYPE_SKIN | MeshHeader::PRELIT_VERTEX) + fixed("BODY")
           + fixed("UNIT_SKN") + u32(12) + u32(8) + u32(1) + u32(2) + u32(3) + u32(4) + u32(5) + u32(3) + u32(1)
           + floats({-1, -2, -3}) + floats({1, 2, 3}) + floats({0, 0.5f, 0}) + f32(4.0f);
}

}  // namespace

TEST(W3dMesh, EmptyMeshHasNoHeaderAndEmptyLists)
{
    // An empty payload holds no chunks, so every optional stays unset and every list stays empty;
    // reading nothing is not an error.
    const Mesh m = read_mesh({});
    EXPECT_FALSE(m.header.has_value());
    EXPECT_TRUE(m.user_text.isEmpty());
    EXPECT_TRUE(m.verts.empty() && m.triangles.empty() && m.material_passes.empty());
    EXPECT_FALSE(m.aabbtree || m.prelit_unlit || m.prelit_vertex || m.mat_info);
}

TEST(W3dMesh, HeaderFieldsInOrder)
{
    const QByteArray header = mesh_header();
    ASSERT_EQ(header.size(), 116);
    const Mesh m = read_mesh(chunk(W3D_CHUNK_MESH_HEADER, header));
    ASSERT_TRUE(m.header.has_value());
    const MeshHeader &h = *m.header;
    // The version word 0x40002 splits into major 4 from its high 16 bits and minor 2 from its low
    // 16 bits.
    EXPECT_EQ(h.version, (Version{4, 2}));
    // The expected value is the OR of the two flags mesh_header writes, read back unchanged.
    EXPECT_EQ(h.attrs, 0x2020000u);
    EXPECT_EQ(h.mesh_name, "BODY");
    EXPECT_EQ(h.container_name, "UNIT_SKN");
    // The nine counts must come back in the order written, so a reader that swapped two fields
    // fails here.
    EXPECT_EQ((std::tuple{h.face_count, h.vert_count, h.matl_count, h.damage_stage_count, h.sort_level,
                          h.prelit_version, h.future_count, h.vert_channel_flags, h.face_channel_flags}),
              (std::tuple{12u, 8u, 1u, 2u, 3u, 4u, 5u, 3u, 1u}));
    EXPECT_EQ(h.min_corner.z, -3.f);
    EXPECT_EQ(h.max_corner.y, 2.f);
    EXPECT_EQ(h.sph_center.y, 0.5f);
    EXPECT_EQ(h.sph_radius, 4.f);
}

TEST(W3dMesh, GeometryTrianglesInfluencesAndText)
{
    // The chunks are not in the mesh's field order, which shows that each one is routed by its
    // type. Influences are two 8-byte records: bone 3, extra 4, weights 100 and 0; then bone 1,
    // extra 2, weights 35 and 65. The triangle is 32 bytes: corners 0, 1, 7, surface type 2,
    // normal (0, 1, 0) and distance 2.5.
    const QByteArray payload =
        chunk(W3D_CHUNK_VERTICES, floats({1, 2, 3, 4, 5, 6})) + chunk(W3D_CHUNK_VERTEX_NORMALS, floats({0, 0, 1}))
        + chunk(W3D_CHUNK_MESH_USER_TEXT, cstr("LOD = 1"))
        + chunk(W3D_CHUNK_VERTEX_INFLUENCES, u16(3) + u16(4) + u16(100) + u16(0) + u16(1) + u16(2) + u16(35) + u16(65))
        + chunk(W3D_CHUNK_TRIANGLES, u32(0) + u32(1) + u32(7) + u32(2) + floats({0, 1, 0}) + f32(2.5f))
        + chunk(W3D_CHUNK_VERTEX_SHADE_INDICES, i32(0) + i32(-1))
        + chunk(W3D_CHUNK_MATERIAL_INFO, u32(1) + u32(1) + u32(1) + u32(0));
    qint64 end = 0;
    const Mesh m = read_mesh(payload, &end);
    // When every chunk's declared size matches its data, the reader finishes exactly at the
    // payload's end.
    EXPECT_EQ(end, payload.size());
    ASSERT_EQ(m.verts.size(), 2u);
    EXPECT_EQ(m.verts[1].x, 4.f);
    ASSERT_EQ(m.normals.size(), 1u);
    EXPECT_EQ(m.user_text, "LOD = 1");
    ASSERT_EQ(m.vert_infs.size(), 2u);
    EXPECT_EQ((std::tuple{m.vert_infs[0].bone_idx, m.vert_infs[0].xtra_idx}), (std::tuple{quint16(3), quint16(4)}));
    // Weights are stored as whole percentages and divided by 100: 100 becomes 1.0 and 35 becomes
    // 0.35.
    EXPECT_FLOAT_EQ(m.vert_infs[0].bone_inf, 1.0f);
    EXPECT_FLOAT_EQ(m.vert_infs[0].xtra_inf, 0.0f);
    EXPECT_FLOAT_EQ(m.vert_infs[1].bone_inf, 0.35f);
    ASSERT_EQ(m.triangles.size(), 1u);
    // Corner indices are kept even when they point past the vertices.
    EXPECT_EQ(m.triangles[0].vert_ids, (std::array<quint32, 3>{0, 1, 7}));
    EXPECT_EQ(m.triangles[0].surface_type, 2u);
    EXPECT_EQ(m.triangles[0].normal.y, 1.f);
    EXPECT_EQ(m.triangles[0].distance, 2.5f);
    // Shade indices are read signed, so -1 comes back as -1 and not as a large unsigned value.
    EXPECT_EQ(m.shade_ids, (std::vector<qint32>{0, -1}));
    ASSERT_TRUE(m.mat_info.has_value());
    EXPECT_EQ(m.mat_info->shader_count, 1u);
}

TEST(W3dMesh, RepeatsReplaceExceptMaterialPasses)
{
    // A material pass holding one shader-id chunk, used twice below.
    const QByteArray pass = chunk(W3D_CHUNK_MATERIAL_PASS, chunk(W3D_CHUNK_SHADER_IDS, u32(0)), true);
    const QByteArray payload = chunk(W3D_CHUNK_VERTICES, floats({1, 1, 1, 2, 2, 2})) + pass
                               + chunk(W3D_CHUNK_VERTICES, floats({9, 9, 9})) + pass;
    // A second vertex chunk replaces the first list wholesale, while each material pass chunk is
    // appended.
    const Mesh m = read_mesh(payload);
    ASSERT_EQ(m.verts.size(), 1u);
    EXPECT_EQ(m.verts[0].x, 9.f);
    // Both copies of the identical pass are kept, so duplicates are not merged.
    EXPECT_EQ(m.material_passes.size(), 2u);
}

TEST(W3dMesh, ShortListReadsIntoTheNextBytes)
{
    // A 13-byte vertex chunk reads two vertices and the next header 11 bytes past its end.
    const QByteArray payload = chunk_sized(W3D_CHUNK_VERTICES, 13, floats({1, 2, 3, 4, 5, 6}))
                               + chunk(W3D_CHUNK_MESH_USER_TEXT, cstr("after"));
    qint64 end = 0;
    // The vertex list stops 11 bytes past its declared end, and the mesh reader continues from
    // there instead of from the declared end. The user-text chunk written right after the 24 data
    // bytes is therefore read, and the reader finishes at the payload's end.
    const Mesh m = read_mesh(payload, &end);
    EXPECT_EQ(m.verts.size(), 2u);
    EXPECT_EQ(m.user_text, "after");
    EXPECT_EQ(end, payload.size());
}

TEST(W3dMesh, SkippedSubChunksAndTheirMessages)
{
    const struct {
        quint32 type;
        QString info;
        QString warning;
    } cases[] = {
        {W3D_CHUNK_DEFORM, "-> deform chunk is not supported", {}},
        {W3D_CHUNK_TANGENTS, "-> tangents are computed in blender", {}},
        {W3D_CHUNK_BITANGENTS, "-> bitangents are computed in blender", {}},
        {W3D_CHUNK_PS2_SHADERS, "-> ps2 shaders chunk is not supported", {}},
        {W3D_CHUNK_VERTICES_2, "-> vertices 2 chunk is not supported", {}},
        {W3D_CHUNK_NORMALS_2, "-> normals 2 chunk is not supported", {}},
        {0x99, {}, "unknown chunk_type in io_stream: 0x99"},
    };
    // Each case puts a 120-byte chunk of one skipped type between a vertex chunk and a normals
    // chunk. The normals are read only if all 120 bytes were passed over.
    for (const auto &c : cases) {
        // The capture is made inside the loop, so each case sees only its own messages.
        LogCapture log;
        const QByteArray payload = chunk(W3D_CHUNK_VERTICES, floats({1, 2, 3}))
                                   + chunk(c.type, QByteArray(120, '\x07'))
                                   + chunk(W3D_CHUNK_VERTEX_NORMALS, floats({0, 0, 1}));
        const Mesh m = read_mesh(payload);
        EXPECT_EQ(m.verts.size(), 1u) << c.type;
        EXPECT_EQ(m.normals.size(), 1u) << c.type;
        // Known but unsupported types log one info line and no warning; the unknown type logs one
        // warning, with its type in hex, and no info.
        EXPECT_EQ(log.infos(), c.info.isEmpty() ? QStringList{} : QStringList{c.info});
        EXPECT_EQ(log.warnings(), c.warning.isEmpty() ? QStringList{} : QStringList{c.warning});
    }
}

TEST(W3dMesh, PrelitSetsGoToTheirFields)
{
    // Two empty prelit containers. Only the two matching optional fields are set, and each keeps
    // its own type value, so the two sets cannot have been swapped.
    const QByteArray payload = chunk(W3D_CHUNK_PRELIT_VERTEX, {}, true)
                               + chunk(W3D_CHUNK_PRELIT_LIGHTMAP_MULTI_TEXTURE, {}, true);
    const Mesh m = read_mesh(payload);
    EXPECT_FALSE(m.prelit_unlit.has_value());
    ASSERT_TRUE(m.prelit_vertex.has_value());
    EXPECT_EQ(m.prelit_vertex->type, 36u);
    EXPECT_FALSE(m.prelit_lightmap_multi_pass.has_value());
    ASSERT_TRUE(m.prelit_lightmap_multi_texture.has_value());
    EXPECT_EQ(m.prelit_lightmap_multi_texture->type, 38u);
}

TEST(W3dMesh, TruncatedDataFails)
{
    // Each payload ends inside a value: the header is cut to 100 of its 116 bytes, the triangle
    // chunk holds 20 of the 32 bytes one triangle needs, and the user text has no terminating zero
    // byte.
    const QByteArray cases[] = {
        chunk(W3D_CHUNK_MESH_HEADER, mesh_header().left(100)),
        chunk(W3D_CHUNK_TRIANGLES, QByteArray(20, '\0')),
        chunk(W3D_CHUNK_MESH_USER_TEXT, "no zero"_b),
        // A vertex list declaring far more than the data holds fails at once.
        chunk_sized(W3D_CHUNK_VERTICES, 0x7FFFFFF0u, floats({1, 2, 3})),
    };
    // Every case must throw FormatError rather than return a partial mesh; the hex dump names the
    // failing case.
    for (const QByteArray &payload : cases)
        EXPECT_THROW(read_mesh(payload), FormatError) << payload.toHex().constData();
}

TEST(W3dAABBTree, HeaderIndicesAndNodes)
{
    // Each node is 32 bytes: a min corner, a max corner and two signed child words. Node 1's front
    // bytes 03 00 00 80, read little-endian, give 0x80000003, which as a signed 32-bit value is
    // -2147483645. Its back bytes FF FF FF FF give -1.
    const QByteArray node1 = floats({0, 0, 0, 1, 1, 1}) + bytes({3, 0, 0, 0x80}) + bytes({0xFF, 0xFF, 0xFF, 0xFF});
    const QByteArray node2 = floats({-1, -1, -1, 2, 2, 2}) + i32(1) + i32(2);
    // The header chunk declares 40 bytes but holds only node count 2, poly count 3 and 24 filler
    // bytes, 32 in all. Chunk type 0x94 is not one the tree reader handles, so it must be skipped
    // with a warning.
    const QByteArray payload = chunk_sized(W3D_CHUNK_AABBTREE_HEADER, 40, u32(2) + u32(3) + QByteArray(24, '\x55'))
                               + chunk(W3D_CHUNK_AABBTREE_POLYINDICES, i32(0) + i32(2) + i32(1))
                               + chunk(0x94, "zz"_b) + chunk(W3D_CHUNK_AABBTREE_NODES, node1 + node2);
    LogCapture log;
    Stream s(payload);
    const AABBTree tree = AABBTree::read(s, payload.size());
    // The header consumes 32 bytes whatever it declares; the next header follows them.
    ASSERT_TRUE(tree.header.has_value());
    EXPECT_EQ((std::tuple{tree.header->node_count, tree.header->poly_count}), (std::tuple{2u, 3u}));
    // Poly indices are signed 32-bit values kept in file order.
    EXPECT_EQ(tree.poly_indices, (std::vector<qint32>{0, 2, 1}));
    ASSERT_EQ(tree.nodes.size(), 2u);
    EXPECT_EQ(tree.nodes[0].children.front, -2147483645);
    EXPECT_EQ(tree.nodes[0].children.back, -1);
    EXPECT_EQ(tree.nodes[0].max.z, 1.f);
    EXPECT_EQ(tree.nodes[1].min.x, -1.f);
    EXPECT_EQ((std::tuple{tree.nodes[1].children.front, tree.nodes[1].children.back}), (std::tuple{1, 2}));
    EXPECT_EQ(log.warnings(), QStringList{"unknown chunk_type in io_stream: 0x94"});
}

TEST(W3dAABBTree, NodesOnlyAndAShortNodesChunk)
{
    // 40 declared bytes hold one node and a part: two nodes, 24 bytes past the end.
    const QByteArray nodes = QByteArray(64, '\0');
    // 64 zero bytes form two whole nodes, but the chunk declares only 40.
    const QByteArray payload = chunk_sized(W3D_CHUNK_AABBTREE_NODES, 40, nodes);
    Stream s(payload);
    // The tree's size is its 8-byte chunk header plus the declared 40 bytes. The first node ends
    // at 32, before 40, so a second node is read, which ends at 64.
    const AABBTree tree = AABBTree::read(s, 8 + 40);
    EXPECT_FALSE(tree.header.has_value());
    EXPECT_TRUE(tree.poly_indices.empty());
    EXPECT_EQ(tree.nodes.size(), 2u);
    // The stream ends at 8 + 64 = 72, which is 24 bytes past the declared end.
    EXPECT_EQ(s.tell(), 8 + 40 + 24);
}

TEST(W3dAABBTree, MeshKeepsItsTree)
{
    // A tree container holding only a poly-index chunk; the mesh must read it as a tree and keep
    // the result.
    const QByteArray tree = chunk(W3D_CHUNK_AABBTREE, chunk(W3D_CHUNK_AABBTREE_POLYINDICES, i32(4)), true);
    const Mesh m = read_mesh(tree);
    ASSERT_TRUE(m.aabbtree.has_value());
    EXPECT_EQ(m.aabbtree->poly_indices, (std::vector<qint32>{4}));
}
