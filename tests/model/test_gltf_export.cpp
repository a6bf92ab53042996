// quenbar-cli w3d export: glTF files of game-shaped models, checked by the Khronos
// validator and read back with tinygltf against the view's own scene.

#include "support/w3d_files.h"

#include "cli/commands.h"
#include "kistlib/memory_archive.h"
#include "model/view/model_assets.h"
#include "model/view/model_scene.h"
#include "model/w3d/import_w3d.h"

#include <tiny_gltf.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace w3dtest;
using model::Mat4;
using model::Vector;

namespace {

// Runs the w3d export command on W3D files written to a temporary folder or to an in-memory
// archive. Each output is checked three ways: the Khronos validator must report no errors,
// tinygltf must load it back, and node positions computed from the glTF must match ModelScene's
// bone transforms after z up is turned into y up. Most tests use write, export_model, expect_valid
// and read_back in that order. world_matrix and accessor_values recompute poses and read raw
// buffer data.
void write(const QString &path, const QByteArray &bytes)
{
    // Parent folders are made first, since tests write to nested paths such as units/ and
    // work/rtex/art/textures/.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A TGA of two pixels, red then blue, top row first.
QByteArray red_blue_tga()
{
    // The TGA header sets image type 2, width 2, height 1, 24 bits per pixel, and the
    // top-row-first flag. Pixels are stored blue, green, red, so 0, 0, 255 is red.
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 1;
    tga[16] = 24;
    tga[17] = 0x20;
    return tga + bytes({0, 0, 255, 255, 0, 0});
}

// Runs the command; its warnings (standard error) are returned.
QString export_model(const QStringList &args)
{
    testing::internal::CaptureStderr();
    try {
        EXPECT_EQ(w3d_command(QStringList{"export"} + args), 0);
    } catch (...) {
        // The capture is ended before rethrowing, so a throwing export does not leave standard
        // error captured for the next one.
        testing::internal::GetCapturedStderr();
        throw;
    }
    // Only the command's own lines: the libraries' information messages are
    // dropped by the program, not here.
    QStringList lines = QString::fromStdString(testing::internal::GetCapturedStderr()).split('\n');
    lines.removeIf([](const QString &line) { return !line.startsWith("quenbar-cli: "); });
    return lines.join('\n');
}

// The Khronos validator over the file: every error fails the test. A validator
// that is not installed fails it too, saying so.
void expect_valid(const QString &path)
{
    // node finds the validator package through NODE_PATH, set to the same folder checked here.
    ASSERT_TRUE(QFileInfo(QStringLiteral(QUENBAR_GLTF_VALIDATOR_DIR "/gltf-validator/package.json")).isFile())
        << "the glTF validator is not installed in " QUENBAR_GLTF_VALIDATOR_DIR
           " (npm install failed at build time: see " QUENBAR_GLTF_VALIDATOR_DIR "/../npm-install.log)";
    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NODE_PATH", QStringLiteral(QUENBAR_GLTF_VALIDATOR_DIR));
    node.setProcessEnvironment(env);
    // Merged channels put the error report and the summary line in one buffer; the process gets 60
    // seconds.
    node.setProcessChannelMode(QProcess::MergedChannels);
    node.start(QStringLiteral(QUENBAR_NODE), {QStringLiteral(QUENBAR_GLTF_VALIDATE_SCRIPT), path});
    ASSERT_TRUE(node.waitForFinished(60000)) << "node did not run: " << node.errorString().toStdString();
    const QByteArray out = node.readAll();
    EXPECT_EQ(node.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(" 0 errors")) << out.toStdString();
}

tinygltf::Model read_back(const QString &path)
{
    tinygltf::TinyGLTF loader;
    tinygltf::Model gltf;
    std::string error, warning;
    // The extension picks the loader: .glb as binary, anything else as JSON text.
    const bool ok = path.endsWith(".glb") ? loader.LoadBinaryFromFile(&gltf, &error, &warning, path.toStdString())
                                          : loader.LoadASCIIFromFile(&gltf, &error, &warning, path.toStdString());
    EXPECT_TRUE(ok) << error;
    return gltf;
}

int node_named(const tinygltf::Model &gltf, const std::string &name)
{
    for (size_t i = 0; i < gltf.nodes.size(); ++i)
        if (gltf.nodes[i].name == name)
            return int(i);
    // -1 lets a caller assert before indexing nodes.
    ADD_FAILURE() << "no node " << name;
    return -1;
}

Mat4 local_matrix(const std::vector<double> &t, const std::vector<double> &r)
{
    Mat4 m;
    // Translation then rotation, as glTF composes a node's T and R; empty arrays leave the
    // identity. glTF stores a quaternion as x, y, z, w, so w is moved to the front for
    // Mat4::rotation.
    if (!t.empty())
        m = Mat4::translation(float(t[0]), float(t[1]), float(t[2]));
    if (!r.empty())
        m = m * Mat4::rotation({float(r[3]), float(r[0]), float(r[1]), float(r[2])});
    return m;
}

// A node's place in the scene, each node taking its translation and rotation from
// `overrides` where given (an animation's keys).
Mat4 world_matrix(const tinygltf::Model &gltf, int node,
                  const std::map<int, std::pair<std::vector<double>, std::vector<double>>> &overrides = {})
{
    // Parents come from each node's children list. The walk goes from the node up to the root,
    // putting each ancestor's matrix on the left, so the result is root × … × node.
    std::map<int, int> parent;
    for (size_t i = 0; i < gltf.nodes.size(); ++i)
        for (int child : gltf.nodes[i].children)
            parent[child] = int(i);
    Mat4 m;
    for (int n = node; n >= 0; n = parent.count(n) ? parent[n] : -1) {
        const auto &gn = gltf.nodes[size_t(n)];
        auto t = gn.translation, r = gn.rotation;
        // An override replaces translation and rotation separately; an empty vector in it keeps
        // the node's own.
        if (const auto it = overrides.find(n); it != overrides.end()) {
            if (!it->second.first.empty())
                t = it->second.first;
            if (!it->second.second.empty())
                r = it->second.second;
        }
        m = local_matrix(t, r) * m;
    }
    return m;
}

template <class T>
std::vector<T> accessor_values(const tinygltf::Model &gltf, int index)
{
    // Copies count × components values of T from the accessor's offsets. The caller picks T to
    // match the component type: quint16 for joints, float for samplers.
    const auto &accessor = gltf.accessors[size_t(index)];
    const auto &view = gltf.bufferViews[size_t(accessor.bufferView)];
    const auto *p = gltf.buffers[size_t(view.buffer)].data.data() + view.byteOffset + accessor.byteOffset;
    const size_t components = size_t(tinygltf::GetNumComponentsInType(accessor.type));
    std::vector<T> out(accessor.count * components);
    std::memcpy(out.data(), p, out.size() * sizeof(T));
    return out;
}

size_t triangle_count(const tinygltf::Model &gltf)
{
    size_t n = 0;
    for (const auto &mesh : gltf.meshes)
        for (const auto &primitive : mesh.primitives)
            n += gltf.accessors[size_t(primitive.indices)].count / 3;
    return n;
}

// Game z up is glTF y up: (x, y, z) goes to (x, z, -y).
void expect_y_up(const Vector &gltf_point, const Vector &game_point)
{
    EXPECT_NEAR(gltf_point.x, game_point.x, 1e-4);
    EXPECT_NEAR(gltf_point.y, game_point.z, 1e-4);
    EXPECT_NEAR(gltf_point.z, -game_point.y, 1e-4);
}

Vector origin_of(const Mat4 &m)
{
    return m.map_point({0, 0, 0});
}

model::DataContext load(const QString &path)
{
    model::DataContext context;
    model::load_path(context, path);
    return context;
}

class GltfExportTest : public ::testing::Test {
protected:
    // A fresh temporary folder per test, removed with the fixture.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
};

TEST_F(GltfExportTest, RigidPartsHangOnTheirBonesOfANamedNodeTree)
{
    // A hull, a turret turned a quarter about z on it and a barrel on the turret.
    const std::vector<PivotSpec> pivots{{"ROOTTRANSFORM", -1, {0, 0, 0}},
                                        {"TURRET", 0, {1, 0, 2}, {0, 0, 0.70710678f, 0.70710678f}},
                                        {"BARREL", 1, {2, 0, 0}}};
    // BARREL's 2 along x in turret space turns a quarter about z to 2 along y. With the turret at
    // (1, 0, 2), the barrel lands at (1, 2, 2) in the game and (1, 2, -2) in glTF.
    write(path("tank.w3d"), skeleton_chunk("TANK", pivots) + mesh_chunk(quad_mesh("HULL")) +
                                mesh_chunk(quad_mesh("TURRET")) + mesh_chunk(quad_mesh("BARREL")) +
                                hlod_chunk("TANK", {{{0, "HULL"}, {1, "TURRET"}, {2, "BARREL"}}}));
    // Both .glb and .gltf must validate and carry the same three meshes of two triangles each.
    for (const QString &out : {path("tank.glb"), path("tank.gltf")}) {
        EXPECT_EQ(export_model({path("tank.w3d"), out}), "");
        expect_valid(out);
        const tinygltf::Model gltf = read_back(out);
        EXPECT_EQ(gltf.meshes.size(), 3u);
        EXPECT_EQ(triangle_count(gltf), 6u);
        EXPECT_TRUE(gltf.asset.extras.Has("units"));

        // The barrel mesh sits on the barrel pivot, which sits where the view puts it.
        const int barrel = node_named(gltf, "BARREL");
        ASSERT_GE(barrel, 0);
        const auto &children = gltf.nodes[size_t(barrel)].children;
        // The mesh hangs on a child of the bone node rather than on the bone itself.
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(gltf.meshes[size_t(gltf.nodes[size_t(children[0])].mesh)].name, "BARREL");
        const model::DataContext context = load(path("tank.w3d"));
        const model::ModelScene scene(context, context.hierarchy);
        const Vector game = origin_of(scene.bone_transforms()[2]);
        EXPECT_NEAR(game.y, 2.0f, 1e-5);  // turned by the turret
        expect_y_up(origin_of(world_matrix(gltf, barrel)), game);
    }
}

TEST_F(GltfExportTest, SkinnedModelTakesItsSkeletonAndAnimationFromSiblingFiles)
{
    const std::vector<PivotSpec> pivots{{"ROOTTRANSFORM", -1, {0, 0, 0}}, {"ARM", 0, {0, 0, 2}}};
    MeshSpec skin = quad_mesh("BODY");
    skin.attrs = 0x20000;
    // Bone ids per vertex: the first two on ROOTTRANSFORM, the last two on ARM.
    skin.bones = {0, 0, 1, 1};
    write(path("units/unit_skn.w3d"), mesh_chunk(skin) + hlod_chunk("UNIT_SKL", {{{0, "BODY"}}}));
    write(path("units/unit_skl.w3d"), skeleton_chunk("UNIT_SKL", pivots));
    write(path("units/unit_wave.w3d"), plain_animation_chunk("UNIT_WAVE", "UNIT_SKL", 15, 1, 0, {0, 1, 2, 3}));

    const QString out = path("unit.glb");
    EXPECT_EQ(export_model({path("units/unit_skn.w3d"), out, "--animation", "unit_wave"}), "");
    expect_valid(out);
    const tinygltf::Model gltf = read_back(out);
    ASSERT_EQ(gltf.skins.size(), 1u);
    EXPECT_EQ(gltf.skins[0].joints.size(), 2u);
    EXPECT_EQ(triangle_count(gltf), 2u);
    const auto &primitive = gltf.meshes.at(0).primitives.at(0);
    ASSERT_TRUE(primitive.attributes.count("JOINTS_0") && primitive.attributes.count("WEIGHTS_0"));
    // JOINTS_0 holds four joints per vertex, so index 8 is the third vertex's first joint.
    EXPECT_EQ(accessor_values<quint16>(gltf, primitive.attributes.at("JOINTS_0"))[8], 1);  // third vertex, on ARM

    // The arm at frame 2, from the samplers, where the view poses it.
    ASSERT_EQ(gltf.animations.size(), 1u);
    const auto &animation = gltf.animations[0];
    EXPECT_EQ(animation.name, "UNIT_WAVE");
    const int arm = node_named(gltf, "ARM");
    std::map<int, std::pair<std::vector<double>, std::vector<double>>> pose;
    for (const auto &channel : animation.channels) {
        const auto &sampler = animation.samplers[size_t(channel.sampler)];
        const std::vector<float> times = accessor_values<float>(gltf, sampler.input);
        ASSERT_EQ(times.size(), 4u);
        // At 15 frames a second, frame 2 falls at 2/15 s.
        EXPECT_NEAR(times[2], 2.0 / 15.0, 1e-6);
        const std::vector<float> values = accessor_values<float>(gltf, sampler.output);
        const size_t width = channel.target_path == "rotation" ? 4 : 3;
        // Each sampler has one key per frame. Frame 2's value is the slice from 2 × width to 3 ×
        // width: four floats for rotation, three for translation. It becomes that node's override.
        std::vector<double> key(values.begin() + long(2 * width), values.begin() + long(3 * width));
        (channel.target_path == "rotation" ? pose[channel.target_node].second : pose[channel.target_node].first) = key;
    }
    EXPECT_TRUE(pose.count(arm));

    model::DataContext context = load(path("units/unit_skn.w3d"));
    const auto skeleton = load(path("units/unit_skl.w3d")).hierarchy;
    const model::ModelScene scene(context, skeleton);
    const auto clip = model::AnimationClip::from_context(load(path("units/unit_wave.w3d")));
    ASSERT_TRUE(clip);
    // The view's pose of ARM at the same frame, compared with the glTF world position under those
    // keys.
    const Vector game = origin_of(scene.bone_transforms(clip->pose(2, 2))[1]);
    EXPECT_NEAR(game.x, 2.0f, 1e-5);
    expect_y_up(origin_of(world_matrix(gltf, arm, pose)), game);
}

TEST_F(GltfExportTest, AnimationFileExportsItsSkeletonFoundBesideIt)
{
    const std::vector<PivotSpec> pivots{{"ROOTTRANSFORM", -1, {0, 0, 0}}, {"ARM", 0, {0, 0, 2}}};
    write(path("unit_skl.w3d"), skeleton_chunk("UNIT_SKL", pivots));
    // Time-coded keys: z rises from 0 at frame 0 to 4 at frame 4.
    write(path("unit_jump.w3d"), time_coded_animation_chunk("UNIT_JUMP", "UNIT_SKL", 5, 30, 1, 2, {{0, 0}, {4, 4}}));
    const QString out = path("jump.glb");
    EXPECT_EQ(export_model({path("unit_jump.w3d"), out}), "");
    expect_valid(out);
    const tinygltf::Model gltf = read_back(out);
    // An animation file alone yields no meshes, only the skeleton found beside it and the
    // animation.
    EXPECT_EQ(gltf.meshes.size(), 0u);
    ASSERT_EQ(gltf.animations.size(), 1u);
    const auto &sampler = gltf.animations[0].samplers.at(0);
    const std::vector<float> values = accessor_values<float>(gltf, sampler.output);
    // The 15 values are five frames of three components, so the keys at frames 0 and 4 are filled
    // in for every frame. Index 11 is frame 3's third component.
    ASSERT_EQ(values.size(), 15u);
    EXPECT_NEAR(values[3 * 3 + 2], 2.0f + 3.0f, 1e-5);  // rest height plus frame 3's key
}

TEST_F(GltfExportTest, LevelOfDetailIsTheMostDetailedUnlessChosen)
{
    write(path("two.w3d"), mesh_chunk(quad_mesh("FAR")) + mesh_chunk(quad_mesh("NEAR_A")) +
                               mesh_chunk(quad_mesh("NEAR_B")) +
                               hlod_chunk("", {{{0, "FAR"}}, {{0, "NEAR_A"}, {0, "NEAR_B"}}}));
    // With no --lod the second level, NEAR_A and NEAR_B, gives 4 triangles; --lod 1 is FAR alone
    // and --lod 2 the same 4. The same output path is overwritten each time.
    const struct {
        QStringList options;
        size_t triangles;
    } cases[] = {{{}, 4}, {{"--lod", "1"}, 2}, {{"--lod", "2"}, 4}};
    for (const auto &c : cases) {
        const QString out = path("two.glb");
        export_model(QStringList{path("two.w3d"), out} + c.options);
        expect_valid(out);
        EXPECT_EQ(triangle_count(read_back(out)), c.triangles) << c.options.join(' ').toStdString();
    }
    // A level past the two, a non-glTF extension and a non-numeric level each throw, and x.glb is
    // never written.
    EXPECT_THROW(export_model({path("two.w3d"), path("x.glb"), "--lod", "3"}), ValueError);
    EXPECT_THROW(export_model({path("two.w3d"), path("x.obj")}), UsageError);
    EXPECT_THROW(export_model({path("two.w3d"), path("x.glb"), "--lod", "zero"}), UsageError);
    EXPECT_FALSE(QFileInfo::exists(path("x.glb")));
}

TEST_F(GltfExportTest, MaterialsCarryColoursModesAndTheTextureAsPng)
{
    MeshSpec plain = quad_mesh("PLAIN");
    plain.diffuse = {255, 0, 0};
    plain.emissive = {0, 0, 255};
    MeshSpec textured = quad_mesh("PAINTED");
    textured.texture = "paint.tga";
    MeshSpec glass = quad_mesh("GLASS");
    // GLASS's blend settings must give alphaMode BLEND.
    glass.src_blend = 2;
    glass.dest_blend = 5;
    MeshSpec leaves = quad_mesh("LEAVES");
    // LEAVES, with alpha test and its attrs, must come out MASK and double-sided.
    leaves.alpha_test = 1;
    leaves.attrs = 0x2000;
    MeshSpec lost = quad_mesh("LOST");
    lost.texture = "gone.tga";
    write(path("work/prop.w3d"), mesh_chunk(plain) + mesh_chunk(textured) + mesh_chunk(glass) + mesh_chunk(leaves) +
                                     mesh_chunk(lost));
    // The texture is looked up under art/textures inside the given textures folder.
    write(path("work/rtex/art/textures/paint.tga"), red_blue_tga());

    // A textures folder given relative to the working folder.
    const QString before = QDir::currentPath();
    // The working folder is changed so the relative "rtex" and file names resolve against it, then
    // restored before any check.
    QDir::setCurrent(path("work"));
    const QString warnings = export_model({"prop.w3d", "prop.glb", "--textures", "rtex"});
    QDir::setCurrent(before);
    // Only the missing texture is reported; the one found gives no warning.
    EXPECT_TRUE(warnings.contains("texture 'gone.tga' not found")) << warnings.toStdString();
    EXPECT_FALSE(warnings.contains("paint.tga")) << warnings.toStdString();

    const QString out = path("work/prop.glb");
    expect_valid(out);
    const tinygltf::Model gltf = read_back(out);
    std::map<std::string, const tinygltf::Material *> by_mesh;
    for (const auto &mesh : gltf.meshes)
        by_mesh[mesh.name] = &gltf.materials.at(size_t(mesh.primitives.at(0).material));
    ASSERT_EQ(by_mesh.size(), 5u);
    EXPECT_EQ(by_mesh["PLAIN"]->pbrMetallicRoughness.baseColorFactor, (std::vector<double>{1, 0, 0, 1}));
    EXPECT_EQ(by_mesh["PLAIN"]->emissiveFactor, (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(by_mesh["PLAIN"]->alphaMode, "OPAQUE");
    EXPECT_EQ(by_mesh["GLASS"]->alphaMode, "BLEND");
    EXPECT_EQ(by_mesh["LEAVES"]->alphaMode, "MASK");
    EXPECT_TRUE(by_mesh["LEAVES"]->doubleSided);
    EXPECT_FALSE(by_mesh["PLAIN"]->doubleSided);
    // A missing texture leaves the material without a base colour texture rather than failing the
    // export.
    EXPECT_EQ(by_mesh["LOST"]->pbrMetallicRoughness.baseColorTexture.index, -1);

    const int texture = by_mesh["PAINTED"]->pbrMetallicRoughness.baseColorTexture.index;
    ASSERT_GE(texture, 0);
    const tinygltf::Image &image = gltf.images.at(size_t(gltf.textures.at(size_t(texture)).source));
    EXPECT_EQ(image.mimeType, "image/png");
    ASSERT_EQ(image.width, 2);
    ASSERT_EQ(image.height, 1);
    EXPECT_EQ(image.image[0], 255);  // red first
    // image.component is the channel count per pixel, so this is the blue channel of the second
    // pixel.
    EXPECT_EQ(image.image[size_t(image.component) + 2], 255);  // then blue
    // Meshes keep file order, so meshes[1] is PAINTED.
    EXPECT_TRUE(gltf.meshes[1].primitives[0].attributes.count("TEXCOORD_0"));
}

TEST_F(GltfExportTest, ModelInsideAnArchiveFindsItsSkeletonThere)
{
    MeshSpec skin = quad_mesh("BODY");
    skin.attrs = 0x20000;
    skin.bones = {1, 1, 1, 1};
    auto archive = kistlib::InMemoryArchive::empty();
    archive->add_file("art\\w3d\\unit_skn.w3d", mesh_chunk(skin) + hlod_chunk("UNIT_SKL", {{{0, "BODY"}}}));
    archive->add_file("art\\w3d\\unit_skl.w3d",
                      skeleton_chunk("UNIT_SKL", {{"ROOTTRANSFORM", -1, {0, 0, 0}}, {"ARM", 0, {0, 0, 2}}}));
    archive->save(path("game.big"));

    const QString out = path("unit.glb");
    // The archive path and the inner path are joined by a colon. The inner name matches despite
    // differences in case and slash, and the skeleton is found in the same archive.
    EXPECT_EQ(export_model({path("game.big") + ":ART/W3D/UNIT_SKN.W3D", out}), "");
    expect_valid(out);
    EXPECT_EQ(read_back(out).skins.at(0).joints.size(), 2u);

    // A missing inner file is a LookupError, a missing archive a FileSystemError.
    EXPECT_THROW(export_model({path("game.big:art\\w3d\\none.w3d"), out}), LookupError);
    EXPECT_THROW(export_model({path("none.big:unit.w3d"), out}), FileSystemError);
}

}  // namespace
