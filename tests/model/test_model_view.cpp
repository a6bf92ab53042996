// The model view's logic without a display: finding textures and skeletons by the
// game's rules, which meshes make up a level and where bones put them, and decoding
// animations of every kind.

#include "support/chunk_writer.h"
#include "support/scene_fixtures.h"

#include "model/view/animation_clip.h"
#include "model/view/asset_resolver.h"
#include "model/view/model_assets.h"
#include "model/view/model_scene.h"

#include <gtest/gtest.h>

#include <map>

using namespace w3dtest;

namespace {

// A resolver whose files hold their own names as bytes.
std::shared_ptr<model::IndexedResolver> names_resolver(const QStringList &names,
                                                       std::map<QString, QByteArray> contents = {})
{
    // contents is captured by value, so the lookup outlives the caller's map. Every listed name
    // yields bytes: either its mapped contents or its own name as UTF-8.
    return std::make_shared<model::IndexedResolver>(names, [contents](const QString &name) {
        const auto it = contents.find(name);
        return std::optional<QByteArray>(it != contents.end() ? it->second : name.toUtf8());
    });
}

TEST(AssetResolver, TexturesAndSkeletonsAreFoundByTheGamesRules)
{
    auto resolver = names_resolver({"Art\\Textures\\Tank.DDS", "art/w3d/SKL.W3D", "art\\textures\\tank.tga.bak",
                                    "mods\\deep\\Tree.tga", "Grass.TGA", "art\\textures\\grass.tga"});
    struct Case {
        const char *asked;
        std::optional<QByteArray> found;
    };
    const Case textures[] = {
        {"tank.tga", "Art\\Textures\\Tank.DDS"},             // .tga found as .dds in art\textures
        {"ART/TEXTURES/TANK.DDS", "Art\\Textures\\Tank.DDS"}, // case and slashes do not matter
        {"tree.tga", "mods\\deep\\Tree.tga"},                // the file name in any folder, at last
        {"grass.tga", "Grass.TGA"},                           // the name as given comes first
        {"none.tga", std::nullopt},
        {"", std::nullopt},
    };
    // find_texture returns the listed name with its stored case and slashes, not the name that was
    // asked for.
    for (const Case &c : textures)
        EXPECT_EQ(model::find_texture(*resolver, c.asked), c.found) << c.asked;

    // The skeleton name is matched regardless of case and slash direction, with the .w3d extension
    // added. A model path may be passed as a second argument, and the lookup also succeeds without
    // it.
    EXPECT_EQ(model::find_hierarchy(*resolver, "skl", "art\\w3d\\unit.w3d"), QByteArray("art/w3d/SKL.W3D"));
    EXPECT_EQ(model::find_hierarchy(*resolver, "SKL"), QByteArray("art/w3d/SKL.W3D"));
    EXPECT_EQ(model::find_hierarchy(*resolver, "OTHER"), std::nullopt);

    // The chain holds two places in the order they were added.
    model::ResolverChain chain;
    chain.add(names_resolver({"a\\x.tga"}));
    chain.add(names_resolver({"art\\textures\\x.tga", "y.tga"}));
    EXPECT_EQ(model::find_texture(chain, "x.tga"), QByteArray("art\\textures\\x.tga"))
        << "an exact name in a later place beats the first place's other folder";
    // A name held only by the second place is still found through the chain.
    EXPECT_EQ(model::find_texture(chain, "y.tga"), QByteArray("y.tga"));
}

TEST(ModelScene, LevelsHiddenMeshesAndTheMissingSkeleton)
{
    using fixtures::named;
    using fixtures::quad;
    model::DataContext context;
    // Four meshes built on the same unit quad, two triangles each; BOX is marked hidden.
    context.meshes = {named(quad(0, 1, 0, 1), "LOW"), named(quad(0, 1, 0, 1), "HIGH"),
                      named(quad(0, 1, 0, 1), "HIGH2"),
                      named(quad(0, 1, 0, 1), "BOX", model::MeshHeader::GEOMETRY_TYPE_HIDDEN)};
    // The HLod names skeleton SKL and two levels: LOW on bone 0; then HIGH on bone 1, HIGH2 on
    // bone 2, and BOX and ELSEWHERE on bone 0. ELSEWHERE names no loaded mesh.
    context.hlod = fixtures::hlod("SKL", {{{0, "LOW"}}, {{1, "HIGH"}, {2, "HIGH2"}, {0, "BOX"}, {0, "ELSEWHERE"}}});

    const model::ModelScene unplaced(context, std::nullopt);
    ASSERT_EQ(unplaced.levels().size(), 2u);
    // The most detailed level is the last one, index 1.
    EXPECT_EQ(unplaced.most_detailed_level(), 1);
    EXPECT_EQ(unplaced.levels()[1].parts.size(), 2u) << "hidden and unknown sub-objects left out";
    // Levels are numbered from 1 in their names, and the count covers only the two kept parts: 2
    // quads × 2 triangles = 4.
    EXPECT_EQ(unplaced.levels()[1].name, "Level 2 (4 triangles)");
    // The HLod names SKL but no skeleton was given, so the scene reports it missing and keeps the
    // name.
    EXPECT_TRUE(unplaced.hierarchy_missing());
    EXPECT_EQ(unplaced.hierarchy_name(), "SKL");

    // Pivot 0 is the root, pivot 1 sits 1 along x from it, and pivot 2 sits 2 along y from pivot
    // 1.
    const model::ModelScene placed(context, fixtures::skeleton("SKL", {{-1, {}}, {0, {1, 0, 0}}, {1, {0, 2, 0}}}));
    EXPECT_FALSE(placed.hierarchy_missing());
    const auto bones = placed.bone_transforms();
    std::vector<model::Vector> points;
    // Parts keep the HLod's order, so parts[1] is HIGH2. Its first point is expected at (1, 2),
    // the sum of the offsets of pivots 1 and 2.
    placed.posed_vertices(placed.levels()[1].parts[1], bones, points);  // HIGH2 on bone 2
    EXPECT_FLOAT_EQ(points[0].x, 1.0f);
    EXPECT_FLOAT_EQ(points[0].y, 2.0f);

    // No HLod: every shown mesh as stored, and nothing to miss.
    context.hlod.reset();
    // Without an HLod there is one level holding every mesh not marked hidden: LOW, HIGH and
    // HIGH2.
    const model::ModelScene plain(context, std::nullopt);
    ASSERT_EQ(plain.levels().size(), 1u);
    EXPECT_EQ(plain.levels()[0].parts.size(), 3u);
    EXPECT_FALSE(plain.hierarchy_missing());
}

TEST(ModelScene, ChainedRotationsAndBadParentsStayDefined)
{
    // A quarter turn about z at the parent turns the child's offset; a parent index
    // that is not before the pivot hangs it from the origin instead of looping.
    const float s = std::sqrt(0.5f);
    // Pivot 1 carries the rotation, and pivot 2 sits 3 along x under it, so its origin lands at
    // (0, 3, 0). Pivot 3 names parent 5, which is beyond itself, so it sits at its own offset (7,
    // 0, 0). Pivot 4 hangs from pivot 3 and adds 1, giving 8.
    const model::Hierarchy h = fixtures::skeleton(
        "SKL", {{-1, {}}, {0, {0, 0, 0}, {s, 0, 0, s}}, {1, {3, 0, 0}}, {5, {7, 0, 0}}, {3, {1, 0, 0}}});
    model::DataContext context;
    // An empty data context is enough, since the bone transforms come from the hierarchy alone.
    const model::ModelScene scene(context, h);
    const auto bones = scene.bone_transforms();
    const model::Vector child = bones[2].map_point({0, 0, 0});
    EXPECT_NEAR(child.x, 0.0f, 1e-5);
    EXPECT_NEAR(child.y, 3.0f, 1e-5);
    EXPECT_FLOAT_EQ(bones[3].map_point({0, 0, 0}).x, 7.0f);
    EXPECT_FLOAT_EQ(bones[4].map_point({0, 0, 0}).x, 8.0f);
}

TEST(AnimationClip, PlainChannelsInterpolateAndHoldTheirEnds)
{
    // slide_x gives pivot 1 an x channel with values 0, 4 and 8. The clip is lengthened to 5
    // frames, so frames 3 and 4 lie past the channel's end.
    model::Animation animation = fixtures::slide_x("SKL", 1, {0, 4, 8});
    animation.header->num_frames = 5;
    model::AnimationBitChannel vis;
    vis.first_frame = 1;
    vis.last_frame = 2;
    vis.type = model::CHANNEL_VIS;
    vis.pivot = 1;
    vis.default_ = 1.0f;
    // The bit data covers frames 1 and 2 in order: hidden at frame 1, shown at frame 2. The
    // default of 1.0 means shown.
    vis.data = {false, true};
    animation.channels.push_back(vis);
    const model::AnimationClip clip = model::AnimationClip::from_plain(animation);
    EXPECT_EQ(clip.num_frames, 5);
    EXPECT_EQ(clip.frame_rate, 30);
    // Frame 1.5 lies halfway between the values 4 and 8, giving 6, so fractional frames
    // interpolate linearly.
    EXPECT_FLOAT_EQ(clip.pose(1.5, 2)[1].translation.x, 6.0f);
    EXPECT_FLOAT_EQ(clip.pose(4, 2)[1].translation.x, 8.0f) << "past the channel: its last value";
    EXPECT_FLOAT_EQ(clip.pose(99, 2)[1].translation.x, 8.0f) << "past the clip: its last frame";
    EXPECT_TRUE(clip.pose(0, 2)[1].visible);
    EXPECT_FALSE(clip.pose(1, 2)[1].visible);
    EXPECT_TRUE(clip.pose(3, 2)[1].visible) << "outside the bit channel: its default";
    // The second argument is the skeleton's pivot count; with only one pivot, pivot 1's channels
    // have nowhere to go.
    EXPECT_EQ(clip.pose(1, 1).size(), 1u) << "channels of pivots the skeleton lacks are dropped";
}

TEST(AnimationClip, CompressedKeysAndDeltasDecodeToFrames)
{
    model::CompressedAnimation animation;
    model::CompressedAnimationHeader header;
    header.num_frames = 11;
    header.frame_rate = 15;
    animation.header = header;
    model::TimeCodedAnimationChannel keys;
    keys.pivot = 1;
    keys.type = model::CHANNEL_Z;
    // Pivot 1's z goes from 2 at frame 0 to 12 at frame 10, so frame 5, halfway, gives 7.
    keys.time_codes = {{0, false, 2.0f}, {10, true, 12.0f}};
    animation.time_coded_channels.push_back(keys);
    model::TimeCodedAnimationChannel turns;
    turns.pivot = 2;
    turns.type = model::CHANNEL_Q;
    const float s = std::sqrt(0.5f);
    // Pivot 2 turns from no rotation to a quarter turn about z. Halfway it has turned an eighth,
    // whose z part is sin(π/8), about 0.383.
    turns.time_codes = {{0, false, model::Quaternion{1, 0, 0, 0}}, {10, true, model::Quaternion{s, 0, 0, s}}};
    animation.time_coded_channels.push_back(turns);

    // Deltas: frame 0 is the start value, each later frame adds scale * filter * delta.
    model::MotionChannel motion;
    motion.delta_type = 1;
    motion.vector_len = 1;
    motion.type = model::CHANNEL_X;
    motion.num_time_codes = 4;
    motion.pivot = 1;
    model::AdaptiveDeltaMotionAnimationChannel deltas;
    deltas.scale = 0.5f;
    deltas.data.initial_value = 1.0f;
    deltas.data.bit_count = 4;
    model::AdaptiveDeltaBlock block;
    block.block_index = 0;  // full scale
    // Four-bit deltas are taken low nibble first: 0x22 gives 2 and 2, and 0x0F gives -1 (15 as a
    // signed 4-bit value) and then 0.
    block.delta_bytes = {qint8(0x22), qint8(0x0F), 0, 0, 0, 0, 0, 0};  // +2, +2, -1, 0, ...
    deltas.data.delta_blocks.push_back(block);
    motion.data = deltas;
    animation.motion_channels.push_back(motion);

    const model::AnimationClip clip = model::AnimationClip::from_compressed(animation);
    EXPECT_EQ(clip.num_frames, 11);
    // Three pivots, so that both pivot 1 and pivot 2 are posed.
    const auto mid = clip.pose(5, 3);
    EXPECT_FLOAT_EQ(mid[1].translation.z, 7.0f);
    EXPECT_NEAR(mid[2].rotation.z, std::sin(M_PI / 8), 1e-4) << "half of a quarter turn";
    EXPECT_FLOAT_EQ(model::adaptive_delta_filter(0), 1.0f);
    // With scale 0.5 and filter 1.0 the frames are: 1; 1 + 0.5·2 = 2; 2 + 1 = 3; 3 − 0.5 = 2.5;
    // then 2.5 again while the deltas are zero.
    const float xs[] = {1.0f, 2.0f, 3.0f, 2.5f, 2.5f};
    for (int f = 0; f < 5; ++f)
        EXPECT_FLOAT_EQ(clip.pose(f, 3)[1].translation.x, xs[f]) << "frame " << f;
}

// W3D bytes of a skeleton of two pivots, the second 5 units along x.
QByteArray skeleton_file(const QByteArray &name)
{
    // Each pivot record is a 16-byte name, a parent index (-1 for the first, 0 for the second), a
    // translation, a zero vector and a quaternion.
    QByteArray pivots;
    for (int i = 0; i < 2; ++i)
        pivots += fixed("P" + QByteArray::number(i)) + i32(i - 1) + floats({i * 5.0f, 0, 0}) + floats({0, 0, 0}) +
                  floats({0, 0, 0, 1});
    // A container holding a header chunk (version word, skeleton name, pivot count 2, a zero
    // vector) followed by the pivot chunk.
    return chunk(0x100, chunk(0x101, u32(0x40001) + fixed(name) + u32(2) + floats({0, 0, 0})) + chunk(0x102, pivots),
                 true);
}

QByteArray animation_file(const QByteArray &name, const QByteArray &skeleton)
{
    // One channel on pivot 1's x over frames 0 to 1, with values 0 and 3.
    const QByteArray channel = u16(0) + u16(1) + u16(1) + u16(model::CHANNEL_X) + u16(1) + u16(0) + floats({0, 3});
    // The header names the animation and its skeleton, with 2 frames at 30 per second.
    return chunk(0x200, chunk(0x201, u32(0x40001) + fixed(name) + fixed(skeleton) + u32(2) + u32(30)) +
                            chunk(0x202, channel),
                 true);
}

TEST(ModelAssets, SkeletonAndAnimationsAreFoundForTheModel)
{
    model::DataContext context;
    context.meshes = {fixtures::named(fixtures::quad(0, 1, 0, 1), "A")};
    // The HLod names INF_SKL, which the lookup must find as art\w3d\inf_skl.w3d.
    context.hlod = fixtures::hlod("INF_SKL", {{{1, "A"}}});
    auto resolver = names_resolver(
        {"art\\w3d\\inf_skl.w3d", "art\\w3d\\inf_walk.w3d", "art\\w3d\\tank_move.w3d", "art\\w3d\\broken.w3d",
         "art\\w3d\\readme.txt"},
        {{"art\\w3d\\inf_skl.w3d", skeleton_file("INF_SKL")},
         {"art\\w3d\\inf_walk.w3d", animation_file("INF_WALK", "inf_skl")},
         {"art\\w3d\\tank_move.w3d", animation_file("TANK_MOVE", "TANK_SKL")},
         {"art\\w3d\\broken.w3d", animation_file("X", "INF_SKL").left(40)}});

    const auto hierarchy = model::find_model_hierarchy(context, resolver.get(), "art\\w3d\\inf_skn.w3d");
    ASSERT_TRUE(hierarchy.has_value());
    EXPECT_EQ(hierarchy->pivots.size(), 2u);
    // Without a resolver no skeleton can be found, and the result is empty rather than an error.
    EXPECT_FALSE(model::find_model_hierarchy(context, nullptr).has_value());

    // Only inf_walk names this skeleton, and in a different case. tank_move names another
    // skeleton, broken.w3d cannot be read, and the other files yield no animation of INF_SKL.
    const auto clips = model::find_animations(*resolver, "INF_SKL");
    ASSERT_EQ(clips.size(), 1u) << "other skeletons' and unreadable files are passed over";
    EXPECT_EQ(clips[0].source, "art\\w3d\\inf_walk.w3d");
    EXPECT_EQ(clips[0].clip.name, "INF_WALK");
    // Frame 1 of the clip is the channel's second value, 3.
    EXPECT_FLOAT_EQ(clips[0].clip.pose(1, 2)[1].translation.x, 3.0f);
}

}  // namespace
