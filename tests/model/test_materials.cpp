// Material records of a mesh: vertex materials, shaders, textures, passes,
// shader materials and prelit sets.

#include "support/chunk_writer.h"

#include "model/w3d/chunk_types.h"
#include "model/w3d/structs/mesh_structs/prelit.h"
#include "model/common/structs/mesh_structs/shader_material.h"
#include "model/w3d/utils/helpers.h"

#include <gtest/gtest.h>

using namespace model;
using namespace w3dtest;

namespace {

// Reads a record made of sub-chunks from its payload and checks it ends where it should.
template <class Reader>
auto read_payload(const QByteArray &payload, Reader reader, qint64 expected_end = -1)
{
    // A negative expected_end, the default, means the reader must consume the whole payload.
    Stream s(payload);
    auto record = reader(s, payload.size());
    EXPECT_EQ(s.tell(), expected_end < 0 ? payload.size() : expected_end);
    return record;
}

}  // namespace

TEST(W3dMaterials, FixedRecordsReadTheirFieldsInOrder)
{
    // The three fixed records are laid out back to back: MaterialInfo as four u32 counts;
    // VertexMaterialInfo as an i32 attribute word, four RGBA colours (ambient first, emissive
    // last) and three floats; TextureInfo as u16, u16, u32, f32.
    const QByteArray data = u32(1) + u32(2) + u32(3) + u32(4)                       // MaterialInfo
                            + i32(0xFF01) + bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
                            + floats({0.5f, 0.75f, 0.25f})                          // VertexMaterialInfo
                            + u16(1) + u16(2) + u32(3) + f32(15.0f);                // TextureInfo
    Stream s(data);
    const MaterialInfo mi = MaterialInfo::read(s);
    EXPECT_EQ((std::tuple{mi.pass_count, mi.vert_matl_count, mi.shader_count, mi.texture_count}),
              (std::tuple{1u, 2u, 3u, 4u}));
    const VertexMaterialInfo vi = VertexMaterialInfo::read(s);
    EXPECT_EQ(vi.attributes, 0xFF01);
    EXPECT_EQ(vi.ambient, (RGBA{1, 2, 3, 4}));
    EXPECT_EQ(vi.emissive, (RGBA{13, 14, 15, 16}));
    EXPECT_EQ((std::tuple{vi.shininess, vi.opacity, vi.translucency}), (std::tuple{0.5f, 0.75f, 0.25f}));
    const TextureInfo ti = TextureInfo::read(s);
    EXPECT_EQ((std::tuple{ti.attributes, ti.animation_type, ti.frame_count, ti.frame_rate}),
              (std::tuple{quint16(1), quint16(2), 3u, 15.0f}));
    // Reading the three records in order must consume the buffer exactly, with no padding between
    // them.
    EXPECT_EQ(s.tell(), data.size());
}

TEST(W3dMaterials, ShadersListKeepsEverySixteenthByte)
{
    QByteArray payload;
    // Every byte holds its own offset, so each field's value reveals its position. src_blend is
    // byte 7 of a record, post_detail_alpha_func byte 14, and pad byte 15.
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 16; ++b)
            payload += char(i * 16 + b);
    Stream s(payload);
    // read_list cuts the payload into payload.size() / Shader::SIZE records: 48 / 16 = 3 shaders.
    const auto shaders = read_list(s, payload.size(), Shader::SIZE, Shader::read);
    ASSERT_EQ(shaders.size(), 3u);
    EXPECT_EQ(shaders[0].depth_compare, 0);
    EXPECT_EQ(shaders[1].src_blend, 16 + 7);
    EXPECT_EQ(shaders[2].post_detail_alpha_func, 32 + 14);
    EXPECT_EQ(shaders[2].pad, 32 + 15);
}

TEST(W3dMaterials, VertexMaterialLastSubChunkWins)
{
    // Two name chunks interleave with the two mapper-argument chunks. The name is overwritten,
    // each argument chunk fills its own field, and the absent info chunk leaves vm_info empty.
    const QByteArray payload = chunk(W3D_CHUNK_VERTEX_MATERIAL_NAME, cstr("first"))
                               + chunk(W3D_CHUNK_VERTEX_MAPPER_ARGS0, cstr("UPerSec=1"))
                               + chunk(W3D_CHUNK_VERTEX_MATERIAL_NAME, cstr("second"))
                               + chunk(W3D_CHUNK_VERTEX_MAPPER_ARGS1, cstr("VPerSec=2"));
    const VertexMaterial vm = read_payload(payload, VertexMaterial::read);
    EXPECT_EQ(vm.vm_name, "second");
    EXPECT_EQ(vm.vm_args_0, "UPerSec=1");
    EXPECT_EQ(vm.vm_args_1, "VPerSec=2");
    EXPECT_FALSE(vm.vm_info.has_value());
}

TEST(W3dMaterials, TexturesArrayReadsNameInfoAndSkipsStrangers)
{
    LogCapture log;
    // The second texture chunk lacks the bit-31 flag and is still read as a container. The unknown
    // 0x99 chunk between the two textures is warned about and skipped.
    const QByteArray first = chunk(W3D_CHUNK_TEXTURE, chunk(W3D_CHUNK_TEXTURE_NAME, cstr("tree.tga")), true);
    const QByteArray second =
        chunk(W3D_CHUNK_TEXTURE, chunk(W3D_CHUNK_TEXTURE_NAME, cstr("rock.dds"))
                                     + chunk(W3D_CHUNK_TEXTURE_INFO, u16(0) + u16(0) + u32(4) + f32(2.f)));
    const QByteArray payload = first + chunk(0x99, "abc"_b) + second;
    Stream s(payload);
    const auto textures = read_chunk_array(s, payload.size(), W3D_CHUNK_TEXTURE, Texture::read);
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0].file, "tree.tga");
    // id is set from the same name string as file.
    EXPECT_EQ(textures[0].id, "tree.tga");
    EXPECT_FALSE(textures[0].texture_info.has_value());
    EXPECT_EQ(textures[1].file, "rock.dds");
    ASSERT_TRUE(textures[1].texture_info.has_value());
    EXPECT_EQ(textures[1].texture_info->frame_count, 4u);
    EXPECT_EQ(log.warnings(), QStringList{"unknown chunk_type in io_stream: 0x99"});
}

TEST(W3dMaterials, StringsRunToTheirZeroByteWhateverTheChunkSize)
{
    // A name chunk declaring 2 bytes still reads to its zero byte; the next header
    // is read right after that zero.
    const QByteArray payload = chunk_sized(W3D_CHUNK_TEXTURE_NAME, 2, cstr("long_name.tga"))
                               + chunk(W3D_CHUNK_TEXTURE_INFO, u16(7) + u16(0) + u32(0) + f32(0));
    // The texture-info fields are intact after the name chunk, which shows the next header was
    // found right after the string's zero byte.
    const Texture t = read_payload(payload, Texture::read);
    EXPECT_EQ(t.file, "long_name.tga");
    ASSERT_TRUE(t.texture_info.has_value());
    EXPECT_EQ(t.texture_info->attributes, 7);
}

TEST(W3dMaterials, MaterialPassReplacesListsAndAppendsStages)
{
    // Within a stage, each texture-id chunk appends its own list, while the coordinate chunks hold
    // two floats (one UV pair) and three floats (one per-face vector).
    const QByteArray stage1 = chunk(W3D_CHUNK_TEXTURE_STAGE,
                                    chunk(W3D_CHUNK_TEXTURE_IDS, i32(1) + i32(-1))
                                        + chunk(W3D_CHUNK_TEXTURE_IDS, i32(5))
                                        + chunk(W3D_CHUNK_STAGE_TEXCOORDS, floats({0.5f, 0.25f}))
                                        + chunk(W3D_CHUNK_PER_FACE_TEXCOORD_IDS, floats({1, 2, 3})),
                                    true);
    const QByteArray stage2 = chunk(W3D_CHUNK_TEXTURE_STAGE, chunk(W3D_CHUNK_TEXTURE_IDS, i32(9)), true);
    // The two DCG chunks show that a later list chunk replaces an earlier one. The pass-level
    // coordinate chunk at the end holds four floats, that is, two UV pairs.
    const QByteArray payload = chunk(W3D_CHUNK_VERTEX_MATERIAL_IDS, u32(0) + u32(1))
                               + chunk(W3D_CHUNK_SHADER_IDS, u32(2))
                               + chunk(W3D_CHUNK_DCG, bytes({1, 1, 1, 1}))
                               + chunk(W3D_CHUNK_DCG, bytes({2, 2, 2, 2, 3, 3, 3, 3}))
                               + chunk(W3D_CHUNK_DIG, bytes({4, 4, 4, 4}))
                               + chunk(W3D_CHUNK_SCG, bytes({5, 5, 5, 5}))
                               + chunk(0x3D, "??"_b)  // type 61 has no reader
                               + chunk(W3D_CHUNK_SHADER_MATERIAL_ID, u32(7)) + stage1 + stage2
                               + chunk(W3D_CHUNK_STAGE_TEXCOORDS, floats({1, 2, 3, 4}));
    LogCapture log;
    const MaterialPass pass = read_payload(payload, MaterialPass::read);
    EXPECT_EQ(pass.vertex_material_ids, (std::vector<quint32>{0, 1}));
    EXPECT_EQ(pass.shader_ids, (std::vector<quint32>{2}));
    // Only the second DCG chunk's two colours remain.
    EXPECT_EQ(pass.dcg, (std::vector<RGBA>{{2, 2, 2, 2}, {3, 3, 3, 3}}));
    EXPECT_EQ(pass.dig, (std::vector<RGBA>{{4, 4, 4, 4}}));
    EXPECT_EQ(pass.scg, (std::vector<RGBA>{{5, 5, 5, 5}}));
    EXPECT_EQ(pass.shader_material_ids, (std::vector<quint32>{7}));
    ASSERT_EQ(pass.tx_stages.size(), 2u);
    EXPECT_EQ(pass.tx_stages[0].tx_ids, (std::vector<std::vector<qint32>>{{1, -1}, {5}}));
    ASSERT_EQ(pass.tx_stages[0].tx_coords.size(), 1u);
    EXPECT_EQ(pass.tx_stages[0].tx_coords[0][0].y, 0.25f);
    ASSERT_EQ(pass.tx_stages[0].per_face_tx_coords.size(), 1u);
    EXPECT_EQ(pass.tx_stages[0].per_face_tx_coords[0][0].z, 3.f);
    // Stages are appended in order rather than replaced.
    EXPECT_EQ(pass.tx_stages[1].tx_ids, (std::vector<std::vector<qint32>>{{9}}));
    ASSERT_EQ(pass.tx_coords.size(), 2u);
    EXPECT_EQ(pass.tx_coords[1].x, 3.f);
    EXPECT_EQ(log.warnings(), QStringList{"unknown chunk_type in io_stream: 0x3d"});
}

TEST(W3dShaderMaterial, PropertiesOfEveryType)
{
    // A property chunk is a type code, the name length counting its zero byte, the zero-terminated
    // name, and then a value whose layout depends on the type.
    auto prop = [](qint32 type, const QByteArray &name, const QByteArray &value) {
        return chunk(W3D_CHUNK_SHADER_MATERIAL_PROPERTY, i32(type) + i32(name.size() + 1) + cstr(name) + value);
    };
    // The header is a byte version, a 32-byte type name and an i32 technique. The property types,
    // traced from the checks below, are: 1 a 32-bit value followed by a string; 2 a float; 3 to 5
    // two, three or four floats read into a Vector; 6 an i32; 7 a byte read as a bool.
    const QByteArray payload =
        chunk(W3D_CHUNK_SHADER_MATERIAL_HEADER, u8(2) + fixed("NormalMapped.fx", 32) + i32(3))
        + prop(1, "DiffuseTexture", i32(9) + cstr("tex.dds")) + prop(2, "Shininess", f32(0.5f))
        + prop(3, "UVScale", floats({2, 3})) + prop(4, "Color", floats({0.5f, 0.25f, 1.0f}))
        + prop(5, "Ambient", floats({1, 2, 3, 4})) + prop(6, "Mode", i32(-7)) + prop(7, "Alpha", u8(2))
        + prop(7, "Off", u8(0));
    const ShaderMaterial sm = read_payload(payload, ShaderMaterial::read);
    ASSERT_TRUE(sm.header.has_value());
    EXPECT_EQ(sm.header->version, 2);
    EXPECT_EQ(sm.header->type_name, "NormalMapped.fx");
    EXPECT_EQ(sm.header->technique, 3);
    ASSERT_EQ(sm.properties.size(), 8u);
    EXPECT_EQ(sm.properties[0].name, "DiffuseTexture");
    EXPECT_EQ(std::get<QString>(sm.properties[0].value), "tex.dds");
    EXPECT_EQ(std::get<float>(sm.properties[1].value), 0.5f);
    const Vector v2 = std::get<Vector>(sm.properties[2].value);
    // A two-float value leaves z at 0.
    EXPECT_EQ((std::tuple{v2.x, v2.y, v2.z}), (std::tuple{2.f, 3.f, 0.f}));
    const Vector v3 = std::get<Vector>(sm.properties[3].value);
    EXPECT_EQ((std::tuple{v3.x, v3.y, v3.z}), (std::tuple{0.5f, 0.25f, 1.f}));
    const Vector v4 = std::get<Vector>(sm.properties[4].value);
    EXPECT_EQ((std::tuple{v4.x, v4.y, v4.z, v4.w}), (std::tuple{1.f, 2.f, 3.f, 4.f}));
    EXPECT_EQ(std::get<qint32>(sm.properties[5].value), -7);
    // The byte 2 reads as true, so any non-zero byte counts as true, not only 1.
    EXPECT_TRUE(std::get<bool>(sm.properties[6].value));
    EXPECT_FALSE(std::get<bool>(sm.properties[7].value));
}

TEST(W3dShaderMaterial, UnknownPropertyTypeReadsNoValue)
{
    LogCapture log;
    // The value bytes of the unknown property are read as the next sub-chunk header.
    const QByteArray next = chunk(W3D_CHUNK_SHADER_MATERIAL_PROPERTY, i32(6) + i32(2) + cstr("n") + i32(42));
    // The declared size covers the 8-byte type and length fields, the 2-byte name "x" and the
    // whole nested chunk, so the nested property lies inside the outer chunk's bounds.
    const QByteArray payload =
        chunk_sized(W3D_CHUNK_SHADER_MATERIAL_PROPERTY, 8 + 2 + quint32(next.size()), i32(9) + i32(2) + cstr("x") + next);
    const ShaderMaterial sm = read_payload(payload, ShaderMaterial::read);
    ASSERT_EQ(sm.properties.size(), 2u);
    // The unknown type still produces a property, with the default value of (1, 1, 1) and no value
    // bytes consumed.
    const Vector v = std::get<Vector>(sm.properties[0].value);
    EXPECT_EQ((std::tuple{v.x, v.y, v.z}), (std::tuple{1.f, 1.f, 1.f}));
    EXPECT_EQ(std::get<qint32>(sm.properties[1].value), 42);
    EXPECT_EQ(log.warnings(), QStringList{"unknown property type '9' in shader material"});
}

TEST(W3dPrelit, ReadsItsSetAndKeepsItsType)
{
    const QByteArray vm = chunk(W3D_CHUNK_VERTEX_MATERIAL, chunk(W3D_CHUNK_VERTEX_MATERIAL_NAME, cstr("vm")), true);
    const QByteArray tex = chunk(W3D_CHUNK_TEXTURE, chunk(W3D_CHUNK_TEXTURE_NAME, cstr("lm.tga")), true);
    const QByteArray pass = chunk(W3D_CHUNK_MATERIAL_PASS, chunk(W3D_CHUNK_SHADER_IDS, u32(0)), true);
    // 32 bytes of shaders make two records, and the two pass chunks are appended. No material-info
    // chunk is present, which leaves mat_info's counts at zero.
    const QByteArray payload = chunk(W3D_CHUNK_SHADERS, QByteArray(32, '\0'))
                               + chunk(W3D_CHUNK_VERTEX_MATERIALS, vm, true)
                               + chunk(W3D_CHUNK_TEXTURES, tex, true) + pass + pass;
    const PrelitBase p = read_payload(payload, [](Stream &s, qint64 end) {
        return PrelitBase::read(s, end, W3D_CHUNK_PRELIT_LIGHTMAP_MULTI_PASS);
    });
    // type is the chunk type passed to PrelitBase::read, here 37, and not something read from the
    // payload.
    EXPECT_EQ(p.type, 37u);
    EXPECT_EQ((std::tuple{p.mat_info.pass_count, p.mat_info.texture_count}), (std::tuple{0u, 0u}));
    EXPECT_EQ(p.shaders.size(), 2u);
    ASSERT_EQ(p.vert_materials.size(), 1u);
    EXPECT_EQ(p.vert_materials[0].vm_name, "vm");
    ASSERT_EQ(p.textures.size(), 1u);
    EXPECT_EQ(p.textures[0].file, "lm.tga");
    EXPECT_EQ(p.material_passes.size(), 2u);
}
