// The top-level walk: dispatch, first-one-wins, skipped chunks and failures.

#include "support/chunk_writer.h"

#include "model/w3d/chunk_types.h"
#include "model/w3d/import_w3d.h"
#include "utils/errors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace model;
using namespace w3dtest;

namespace {

// A bit-31-flagged mesh chunk that contains one vertex whose x is given, so tests can tell meshes
// apart by their first vertex.
QByteArray mesh_with_vertex(float x)
{
    return chunk(W3D_CHUNK_MESH, chunk(W3D_CHUNK_VERTICES, floats({x, 0, 0})), true);
}

// A hierarchy holding only a header, with a pivot count of zero and no pivot chunk.
QByteArray hierarchy(const QByteArray &name)
{
    return chunk(W3D_CHUNK_HIERARCHY,
                 chunk(W3D_CHUNK_HIERARCHY_HEADER, u32(0x40001) + fixed(name) + u32(0) + floats({0, 0, 0})), true);
}

// An HLod holding only a header that names the model and the "SKL" hierarchy.
QByteArray hlod(const QByteArray &name)
{
    return chunk(W3D_CHUNK_HLOD, chunk(W3D_CHUNK_HLOD_HEADER, u32(0x10000) + u32(1) + fixed(name) + fixed("SKL")),
                 true);
}

// An animation holding only a header: version, name, hierarchy name and two 32-bit values.
QByteArray animation(const QByteArray &name)
{
    return chunk(W3D_CHUNK_ANIMATION,
                 chunk(W3D_CHUNK_ANIMATION_HEADER, u32(0x40001) + fixed(name) + fixed("SKL") + u32(1) + u32(30)), true);
}

// A compressed animation header that differs from the plain one by ending in a 32-bit value and
// two 16-bit values.
QByteArray compressed(const QByteArray &name)
{
    return chunk(W3D_CHUNK_COMPRESSED_ANIMATION,
                 chunk(W3D_CHUNK_COMPRESSED_ANIMATION_HEADER,
                       u32(0x10000) + fixed(name) + fixed("SKL") + u32(1) + u16(30) + u16(0)),
                 true);
}

}  // namespace

// Empty input is no error: nothing is added and not even an info entry is logged.
TEST(W3dLoader, EmptyDataLeavesTheContainerEmpty)
{
    LogCapture log;
    DataContext ctx;
    load_file(ctx, QByteArray());
    EXPECT_TRUE(ctx.meshes.empty());
    EXPECT_FALSE(ctx.hierarchy || ctx.hlod || ctx.animation || ctx.compressed_animation);
    EXPECT_TRUE(log.entries().isEmpty());
}

// Each case repeats a singleton and then adds a mesh. The second singleton is skipped with a
// warning, and the trailing mesh is still read, which shows the skip consumes the whole chunk.
// Animation and compressed animation share a single slot, so whichever comes first blocks the
// other kind too.
TEST(W3dLoader, FirstOfEachSingletonWins)
{
    const struct {
        QByteArray data;
        QString warning;
    } cases[] = {
        {hierarchy("ONE") + hierarchy("TWO") + mesh_with_vertex(1),
         "-> already got one hierarchy chunk (skipping this one)!"},
        {hlod("ONE") + hlod("TWO") + mesh_with_vertex(1), "-> already got one hlod chunk (skipping this one)!"},
        {animation("ONE") + compressed("TWO") + mesh_with_vertex(1),
         "-> already got one animation chunk (skipping this one)!"},
        {compressed("ONE") + animation("TWO") + mesh_with_vertex(1),
         "-> already got one animation chunk (skipping this one)!"},
        {animation("ONE") + animation("TWO") + mesh_with_vertex(1),
         "-> already got one animation chunk (skipping this one)!"},
    };
    for (const auto &c : cases) {
        LogCapture log;
        DataContext ctx;
        load_file(ctx, c.data);
        EXPECT_EQ(log.warnings(), QStringList{c.warning});
        EXPECT_EQ(ctx.meshes.size(), 1u);
        // Only the singleton kind that the case loaded is present, so each name check is guarded.
        if (ctx.hierarchy) {
            EXPECT_EQ(ctx.hierarchy->header->name, "ONE");
        }
        if (ctx.hlod) {
            EXPECT_EQ(ctx.hlod->header->model_name, "ONE");
        }
        EXPECT_FALSE(ctx.animation && ctx.compressed_animation);
        if (ctx.animation) {
            EXPECT_EQ(ctx.animation->header->name, "ONE");
        }
        if (ctx.compressed_animation) {
            EXPECT_EQ(ctx.compressed_animation->header->name, "ONE");
        }
    }
}

// The first-one-wins rule holds across calls on the same context. A hierarchy kept from an earlier
// load_file blocks a later one, while that later call still appends its meshes.
TEST(W3dLoader, ContainerThatAlreadyHoldsAHierarchyKeepsIt)
{
    LogCapture log;
    DataContext ctx;
    load_file(ctx, hierarchy("FIRST"));
    load_file(ctx, hierarchy("SECOND") + mesh_with_vertex(2));
    EXPECT_EQ(ctx.hierarchy->header->name, "FIRST");
    EXPECT_EQ(ctx.meshes.size(), 1u);
    EXPECT_EQ(log.warnings(), QStringList{"-> already got one hierarchy chunk (skipping this one)!"});
}

// Each unsupported type logs its own message verbatim at info level, not as a warning. The chunk
// is skipped by its declared size.
TEST(W3dLoader, UnsupportedChunksAreSkippedWithTheirMessage)
{
    const struct {
        quint32 type;
        const char *text;
    } cases[] = {
        {W3D_CHUNK_MORPH_ANIMATION, "-> morph animation chunk is not supported"},
        {W3D_CHUNK_HMODEL, "-> hmodel chnuk is not supported"},
        {W3D_CHUNK_LODMODEL, "-> lodmodel chunk is not supported"},
        {W3D_CHUNK_COLLECTION, "-> collection chunk not supported"},
        {W3D_CHUNK_POINTS, "-> points chunk is not supported"},
        {W3D_CHUNK_LIGHT, "-> light chunk is not supported"},
        {W3D_CHUNK_EMITTER, "-> emitter chunk is not supported"},
        {W3D_CHUNK_AGGREGATE, "-> aggregate chunk is not supported"},
        {W3D_CHUNK_NULL_OBJECT, "-> null object chunkt is not supported"},
        {W3D_CHUNK_LIGHTSCAPE, "-> lightscape chunk is not supported"},
        {W3D_CHUNK_SOUNDROBJ, "-> soundobj chunk is not supported"},
    };
    for (const auto &c : cases) {
        LogCapture log;
        DataContext ctx;
        // The unsupported chunk is placed between two meshes. The second mesh's vertex x of 2
        // proves the walk resumed exactly after the skipped 10 bytes.
        load_file(ctx, mesh_with_vertex(1) + chunk(c.type, QByteArray(10, '\0')) + mesh_with_vertex(2));
        ASSERT_EQ(ctx.meshes.size(), 2u) << c.text;
        EXPECT_EQ(ctx.meshes[1].verts[0].x, 2.f);
        EXPECT_EQ(log.infos(), QStringList{c.text});
        EXPECT_TRUE(log.warnings().isEmpty());
    }
}

TEST(W3dLoader, UnknownChunkWarnsAndTheNextIsRead)
{
    LogCapture log;
    DataContext ctx;
    // An unknown top-level type is warned in hex and skipped by its size, and the mesh that
    // follows is still loaded.
    load_file(ctx, chunk(0x12345, "abcdef"_b) + mesh_with_vertex(3));
    ASSERT_EQ(ctx.meshes.size(), 1u);
    EXPECT_EQ(log.warnings(), QStringList{"unknown chunk_type in io_stream: 0x12345"});
}

// The same mesh payload is wrapped with and without bit 31 in its size. Both walks find two
// meshes, so the flag does not change the length used.
TEST(W3dLoader, SizeBit31IsIgnored)
{
    DataContext plain, flagged;
    const QByteArray payload = chunk(W3D_CHUNK_VERTICES, floats({1, 2, 3}));
    load_file(plain, chunk(W3D_CHUNK_MESH, payload, false) + mesh_with_vertex(5));
    load_file(flagged, chunk(W3D_CHUNK_MESH, payload, true) + mesh_with_vertex(5));
    EXPECT_EQ(plain.meshes.size(), 2u);
    EXPECT_EQ(flagged.meshes.size(), 2u);
}

// The box chunk is read as a flat 68-byte record with no sub-chunks, while the dazzle is a
// container. Unlike the singletons, each occurrence of either is appended.
TEST(W3dLoader, BoxesAndDazzlesAccumulate)
{
    const QByteArray box = chunk(W3D_CHUNK_BOX, u32(0x10000) + u32(0x123) + fixed("UNIT.PICKBOX", 32)
                                                    + bytes({1, 2, 3, 4}) + floats({0, 0, 1, 2, 2, 2}));
    const QByteArray dazzle = chunk(W3D_CHUNK_DAZZLE, chunk(W3D_CHUNK_DAZZLE_NAME, cstr("UNIT.LIGHT")), true);
    DataContext ctx;
    load_file(ctx, box + dazzle + box + dazzle);
    EXPECT_EQ(ctx.collision_boxes.size(), 2u);
    EXPECT_EQ(ctx.dazzles.size(), 2u);
}

TEST(W3dLoader, ALongBoxChunkShiftsTheNextHeader)
{
    // The box reads its 68 bytes; the four extra bytes are read as the next header.
    const QByteArray box = chunk(W3D_CHUNK_BOX, QByteArray(68, '\0') + u32(0x12345));
    // The loader reports this misalignment by throwing FormatError rather than skipping.
    DataContext ctx;
    EXPECT_THROW(load_file(ctx, box), FormatError);
}

TEST(W3dLoader, StrayTrailingBytesFailTheLoad)
{
    // Any 1 to 7 leftover bytes after the last chunk are too short for a chunk header and make the
    // load throw.
    for (int stray = 1; stray <= 7; ++stray) {
        DataContext ctx;
        EXPECT_THROW(load_file(ctx, mesh_with_vertex(1) + QByteArray(stray, '\0')), FormatError) << stray;
    }
}

TEST(W3dLoader, OversizedSkipEndsQuietly)
{
    LogCapture log;
    DataContext ctx;
    // The light chunk declares 1000 bytes but carries only 10. Skipping past the end of the data
    // ends the walk without an exception, and the earlier mesh and the info message remain.
    load_file(ctx, mesh_with_vertex(1) + chunk_sized(W3D_CHUNK_LIGHT, 1000, QByteArray(10, '\0')));
    EXPECT_EQ(ctx.meshes.size(), 1u);
    EXPECT_EQ(log.infos(), QStringList{"-> light chunk is not supported"});
}

TEST(W3dLoader, EveryMeshChunkGivesAMesh)
{
    DataContext ctx;
    // Empty mesh chunks still produce a Mesh each, kept in file order, so indices match chunk
    // positions.
    load_file(ctx, chunk(W3D_CHUNK_MESH, {}, true) + mesh_with_vertex(1) + chunk(W3D_CHUNK_MESH, {}, true));
    ASSERT_EQ(ctx.meshes.size(), 3u);
    EXPECT_TRUE(ctx.meshes[0].verts.empty());
    EXPECT_EQ(ctx.meshes[1].verts.size(), 1u);
}

TEST(W3dLoader, FromAPath)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("m.w3d");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(mesh_with_vertex(1));
    file.close();
    DataContext ctx;
    // load_path reads the file's bytes and walks them like load_file. A path that does not exist
    // throws FileSystemError instead.
    load_path(ctx, path);
    EXPECT_EQ(ctx.meshes.size(), 1u);
    DataContext missing;
    EXPECT_THROW(load_path(missing, dir.filePath("none.w3d")), FileSystemError);
}

// One whole small model through the loader: every top-level reader and the
// records the viewer relies on.
TEST(W3dLoader, WholeModel)
{
    const QByteArray header = u32(0x40002) + u32(0) + fixed("BOX") + fixed("CRATE") + u32(1) + u32(3) + u32(1)
                              + u32(0) + u32(0) + u32(0) + u32(0) + u32(3) + u32(1) + floats({0, 0, 0, 1, 1, 0})
                              + floats({0.5f, 0.5f, 0}) + f32(1);
    // The info chunk is a 32-bit attribute word, 16 bytes of colour (four RGBA values, here all
    // 128), then three floats.
    const QByteArray vm = chunk(W3D_CHUNK_VERTEX_MATERIAL,
                                chunk(W3D_CHUNK_VERTEX_MATERIAL_NAME, cstr("Material"))
                                    + chunk(W3D_CHUNK_VERTEX_MATERIAL_INFO, i32(0) + QByteArray(16, '\x80')
                                                                                + floats({1, 1, 0})),
                                true);
    const QByteArray mesh = chunk(
        W3D_CHUNK_MESH,
        chunk(W3D_CHUNK_MESH_HEADER, header) + chunk(W3D_CHUNK_VERTICES, floats({0, 0, 0, 1, 0, 0, 0, 1, 0}))
            + chunk(W3D_CHUNK_VERTEX_NORMALS, floats({0, 0, 1, 0, 0, 1, 0, 0, 1}))
            + chunk(W3D_CHUNK_TRIANGLES, u32(0) + u32(1) + u32(2) + u32(13) + floats({0, 0, 1}) + f32(0))
            + chunk(W3D_CHUNK_MATERIAL_INFO, u32(1) + u32(1) + u32(1) + u32(1))
            + chunk(W3D_CHUNK_SHADERS, QByteArray(16, '\x01')) + chunk(W3D_CHUNK_VERTEX_MATERIALS, vm, true)
            + chunk(W3D_CHUNK_TEXTURES,
                    chunk(W3D_CHUNK_TEXTURE, chunk(W3D_CHUNK_TEXTURE_NAME, cstr("crate.dds")), true), true)
            + chunk(W3D_CHUNK_MATERIAL_PASS,
                    chunk(W3D_CHUNK_VERTEX_MATERIAL_IDS, u32(0)) + chunk(W3D_CHUNK_SHADER_IDS, u32(0))
                        + chunk(W3D_CHUNK_TEXTURE_STAGE,
                                chunk(W3D_CHUNK_TEXTURE_IDS, i32(0))
                                    + chunk(W3D_CHUNK_STAGE_TEXCOORDS, floats({0, 0, 1, 0, 0, 1})),
                                true),
                    true),
        true);
    // Ten floats: translation, Euler angles and a quaternion whose w of 1 is the last float.
    const QByteArray pivot = fixed("ROOTTRANSFORM") + i32(-1) + floats({0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    const QByteArray skeleton = chunk(
        W3D_CHUNK_HIERARCHY,
        chunk(W3D_CHUNK_HIERARCHY_HEADER, u32(0x40001) + fixed("CRATE") + u32(1) + floats({0, 0, 0}))
            + chunk(W3D_CHUNK_PIVOTS, pivot),
        true);
    const QByteArray lod = chunk(
        W3D_CHUNK_HLOD,
        chunk(W3D_CHUNK_HLOD_HEADER, u32(0x10000) + u32(1) + fixed("CRATE") + fixed("CRATE"))
            + chunk(W3D_CHUNK_HLOD_LOD_ARRAY,
                    chunk(W3D_CHUNK_HLOD_SUB_OBJECT_ARRAY_HEADER, u32(1) + f32(0))
                        + chunk(W3D_CHUNK_HLOD_SUB_OBJECT, u32(0) + fixed("CRATE.BOX", 32)),
                    true),
        true);
    const QByteArray anim = chunk(
        W3D_CHUNK_COMPRESSED_ANIMATION,
        chunk(W3D_CHUNK_COMPRESSED_ANIMATION_HEADER, u32(0x10000) + fixed("CRATE_OPEN") + fixed("CRATE") + u32(2)
                                                         + u16(15) + u16(0))
            + chunk(W3D_CHUNK_COMPRESSED_ANIMATION_CHANNEL,
                    u32(2) + u16(0) + u8(1) + u8(0) + u32(0) + f32(0) + u32(0x80000001) + f32(1)),
        true);

    LogCapture log;
    DataContext ctx;
    load_file(ctx, mesh + skeleton + lod + anim);
    // Every chunk in this model is recognised, so nothing at all is logged.
    EXPECT_TRUE(log.entries().isEmpty());

    ASSERT_EQ(ctx.meshes.size(), 1u);
    const Mesh &m = ctx.meshes[0];
    ASSERT_TRUE(m.header.has_value());
    EXPECT_EQ(m.header->mesh_name, "BOX");
    EXPECT_EQ(m.header->container_name, "CRATE");
    ASSERT_EQ(m.verts.size(), 3u);
    EXPECT_EQ(m.verts[2].y, 1.f);
    EXPECT_EQ(m.normals.size(), 3u);
    ASSERT_EQ(m.triangles.size(), 1u);
    EXPECT_EQ(m.triangles[0].vert_ids, (std::array<quint32, 3>{0, 1, 2}));
    EXPECT_EQ(m.triangles[0].normal.z, 1.f);
    EXPECT_EQ(m.shaders.size(), 1u);
    ASSERT_EQ(m.vert_materials.size(), 1u);
    EXPECT_EQ(m.vert_materials[0].vm_name, "Material");
    EXPECT_EQ(m.vert_materials[0].vm_info->diffuse, (RGBA{128, 128, 128, 128}));
    ASSERT_EQ(m.textures.size(), 1u);
    EXPECT_EQ(m.textures[0].file, "crate.dds");
    ASSERT_EQ(m.material_passes.size(), 1u);
    ASSERT_EQ(m.material_passes[0].tx_stages.size(), 1u);
    EXPECT_EQ(m.material_passes[0].tx_stages[0].tx_coords[0].size(), 3u);

    ASSERT_TRUE(ctx.hierarchy.has_value());
    ASSERT_EQ(ctx.hierarchy->pivots.size(), 1u);
    EXPECT_EQ(ctx.hierarchy->pivots[0].name, "ROOTTRANSFORM");
    EXPECT_EQ(ctx.hierarchy->pivots[0].parent_id, -1);
    EXPECT_EQ(ctx.hierarchy->pivots[0].rotation.w, 1.f);

    ASSERT_TRUE(ctx.hlod.has_value());
    ASSERT_EQ(ctx.hlod->lod_arrays.size(), 1u);
    // The identifier "CRATE.BOX" yields the name "BOX" after its first dot.
    EXPECT_EQ(ctx.hlod->lod_arrays[0].sub_objects[0].name, "BOX");

    // Only a compressed animation was given, so the shared animation slot holds that kind and the
    // plain one stays empty.
    EXPECT_FALSE(ctx.animation.has_value());
    ASSERT_TRUE(ctx.compressed_animation.has_value());
    EXPECT_EQ(ctx.compressed_animation->header->name, "CRATE_OPEN");
    ASSERT_EQ(ctx.compressed_animation->time_coded_channels.size(), 1u);
    const auto &keys = ctx.compressed_animation->time_coded_channels[0].time_codes;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].time_code, 1);
    EXPECT_TRUE(keys[1].interpolated);
    EXPECT_EQ(std::get<float>(keys[1].value), 1.f);
}

TEST(W3dLoader, OnlyAModelChunkStartsAModel)
{
    const struct {
        QByteArray data;
        bool model;
    } cases[] = {
        {mesh_with_vertex(1), true},
        {hierarchy("SKL"), true},
        {compressed("RUN"), true},
        {QByteArray(), false},
        {mesh_with_vertex(1).left(7), false},                     // cut inside the first header
        {"DDS |" + QByteArray(124, '\0'), false},                  // a texture named .w3d
        {QByteArray::fromHex("000002000000000000000000"), false},  // a TGA's header
    };
    // Only data that begins with a complete header of a model chunk type counts. Empty data, a
    // header cut at 7 bytes, and other file kinds give false, and the failure message prints the
    // first 8 bytes in hex.
    for (const auto &c : cases)
        EXPECT_EQ(starts_with_model_chunk(c.data), c.model) << c.data.left(8).toHex().toStdString();
}
