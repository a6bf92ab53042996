#include "model/w3d/import_w3d.h"
#include "support/chunk_writer.h"
#include "support/scene_fixtures.h"
#include "model/w3d/chunk_types.h"
#include "model/view/gl_view_state.h"
#include "tabs/gl_widget.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

model::Mesh make_mesh(std::vector<model::Vector> verts,
                      std::vector<std::array<quint32, 3>> corners = {},
                      model::Vector normal = {0.0f, 0.0f, 1.0f})
{
    model::Mesh mesh;
    mesh.verts = std::move(verts);
    for (const auto &ids : corners) {
        model::Triangle tri;
        tri.vert_ids = ids;
        tri.normal = normal;
        mesh.triangles.push_back(tri);
    }
    return mesh;
}

// The application is made by the suite's main.
class GLWidgetTest : public ::testing::Test
{
protected:
    static model::DataContext context_of(std::vector<model::Mesh> meshes)
    {
        model::DataContext context;
        context.meshes = std::move(meshes);
        return context;
    }
};

// The widget's own event handlers, without a display: events go straight to it.
TEST_F(GLWidgetTest, EventsReachTheCameraRules)
{
    QWidget tab;
    auto *other_input = new QLineEdit(&tab);
    auto *view_ptr = new GLWidget(&tab, context_of({make_mesh({{-1, 0, 0}, {3, 2, 10}})}));
    GLWidget &view = *view_ptr;
    EXPECT_EQ(view.focusPolicy(), Qt::StrongFocus);
    EXPECT_NEAR(view.state().zoom, -18.107, 0.001) << "fitted on construction";

    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    other.ignore();
    QApplication::sendEvent(&view, &right);
    QApplication::sendEvent(&view, &other);
    EXPECT_EQ(view.state().rot_y, 5);
    EXPECT_TRUE(other.isAccepted()) << "keys are not handed on to the tab";

    auto mouse = [&](QEvent::Type type, Qt::MouseButton button, QPointF pos) {
        QMouseEvent event(type, pos, pos, button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                          Qt::NoModifier);
        QApplication::sendEvent(&view, &event);
    };
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, {10, 10});
    mouse(QEvent::MouseMove, Qt::LeftButton, {20, 14});
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {20, 14});
    other_input->setFocus();
    ASSERT_EQ(tab.focusWidget(), other_input);
    mouse(QEvent::MouseButtonPress, Qt::RightButton, {10, 10});
    EXPECT_EQ(tab.focusWidget(), view_ptr) << "any button press takes the keyboard";
    mouse(QEvent::MouseMove, Qt::RightButton, {40, 40});
    mouse(QEvent::MouseButtonRelease, Qt::RightButton, {40, 40});
    EXPECT_EQ(view.state().rot_y, 10);
    EXPECT_EQ(view.state().rot_x, 2);

    QWheelEvent wheel({5, 5}, {5, 5}, {}, {0, 240}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    EXPECT_NEAR(view.state().zoom, -14.107, 0.001);

    view.zoom_in();
    view.zoom_out();
    view.zoom_out();
    EXPECT_NEAR(view.state().zoom, -19.107, 0.001);
    view.set_camera_preset("left");
    EXPECT_EQ(view.state().rot_y, -90);
    view.reset_camera();
    EXPECT_EQ(view.state().rot_y, 0);
    EXPECT_NEAR(view.state().zoom, -18.107, 0.001);

    view.set_lighting("Moody");
    view.set_lighting("no such light");
    EXPECT_EQ(view.state().lighting_preset, "no such light") << "stored as given";
}

// Draws into the widget's framebuffer and reads pixels back. Needs a platform with
// OpenGL (xcb under Xvfb); the offscreen platform has none.
class GLRenderTest : public GLWidgetTest
{
protected:
    static constexpr int SIZE = 64;

    void SetUp() override
    {
        if (QGuiApplication::platformName() == "offscreen")
            GTEST_SKIP() << "the offscreen Qt platform has no OpenGL; drawing needs a display "
                            "(xcb, e.g. under Xvfb)";
    }

    // Renders the model once; a null picture means no GL context could be made.
    QImage render(GLWidget &view)
    {
        // Shown, so that the projection is set up as in the tab.
        view.resize(SIZE, SIZE);
        view.show();
        QImage image = view.grabFramebuffer();
        if (image.isNull() || !view.context() || !view.context()->isValid())
            return {};
        if (qEnvironmentVariableIsSet("QUENBAR_TEST_SHOTS"))
            image.save(QStringLiteral("%1/%2.png").arg(qEnvironmentVariable("QUENBAR_TEST_SHOTS"),
                                                         ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        return image.convertToFormat(QImage::Format_RGB32);
    }

    static void expect_colour(const QImage &image, QPoint at, QColor expected, const char *what)
    {
        const QColor got = image.pixelColor(at);
        EXPECT_NEAR(got.red(), expected.red(), 3) << what << " at " << at.x() << "," << at.y();
        EXPECT_NEAR(got.green(), expected.green(), 3) << what << " at " << at.x() << "," << at.y();
        EXPECT_NEAR(got.blue(), expected.blue(), 3) << what << " at " << at.x() << "," << at.y();
    }

    static inline const QColor BACKGROUND{51, 51, 51};
    static inline const QPoint CENTRE{SIZE / 2, SIZE / 2};
};

#define RENDER_OR_SKIP(image, view)                                                      \
    const QImage image = render(view);                                                   \
    if (image.isNull())                                                                  \
        GTEST_SKIP() << "no OpenGL context could be created";

// A triangle facing the front camera (which looks at a unit's face: along -x, with
// +y to its right and z up), corners counter-clockwise, covering the centre.
const std::vector<model::Vector> FACING{{0, -1, -1}, {0, 1, -1}, {0, 0, 1}};
const model::Vector TOWARDS_CAMERA{1, 0, 0};
// White lit by the default key light, plus a little of the fill from below left.
const QColor LIT{205, 205, 205};
// The plain drawing's grey under the same lights.
const QColor PLAIN_LIT{164, 164, 164};

TEST_F(GLRenderTest, FrontFaceIsLitByTheChosenPreset)
{
    // White surface: global ambient 0.1 + light ambient + diffuse * max(0, n.l), and a
    // fill light a quarter as strong from the opposite side.
    // Normals in the model: +x faces the camera, z is up, y is right.
    struct Case {
        const char *preset;
        model::Vector normal;
        QColor expected;
    };
    const Case cases[] = {
        {"Default", TOWARDS_CAMERA, LIT},
        {"Bright", TOWARDS_CAMERA, {255, 255, 255}},
        {"Moody", TOWARDS_CAMERA, {74, 74, 111}},
        {"Top Light", {0.8f, 0, 0.6f}, {173, 173, 158}},
        {"Side Light", {0.8f, 0.6f, 0}, {158, 173, 173}},
    };
    for (const Case &c : cases) {
        GLWidget view(nullptr, context_of({make_mesh(FACING, {{0, 1, 2}}, c.normal)}));
        view.set_lighting(c.preset);
        RENDER_OR_SKIP(image, view);
        expect_colour(image, CENTRE, c.expected, c.preset);
        expect_colour(image, {1, 1}, BACKGROUND, "corner");
    }

    // A name that is no preset keeps the light of the one before.
    GLWidget view(nullptr, context_of({make_mesh(FACING, {{0, 1, 2}}, TOWARDS_CAMERA)}));
    view.set_lighting("Moody");
    RENDER_OR_SKIP(moody, view);
    view.set_lighting("Candle");
    RENDER_OR_SKIP(image, view);
    expect_colour(image, CENTRE, {74, 74, 111}, "after an unknown name");
}

TEST_F(GLRenderTest, ClockwiseTriangleIsCulledAndShowsFromBehind)
{
    GLWidget view(nullptr, context_of({make_mesh(FACING, {{0, 2, 1}}, TOWARDS_CAMERA)}));
    RENDER_OR_SKIP(front, view);
    expect_colour(front, CENTRE, BACKGROUND, "clockwise seen from the front");

    view.set_camera_preset("back");
    RENDER_OR_SKIP(back, view);
    EXPECT_NE(back.pixelColor(CENTRE), BACKGROUND) << "drawn when seen from behind";
}

TEST_F(GLRenderTest, EveryMeshDrawsWithItsOwnVertices)
{
    // Left and right halves in separate meshes; the right one's corners sit after
    // filler vertices, so indexing the wrong list would miss. Its triangles naming a
    // corner that does not exist (far out, or one past the end) are left out and the
    // rest still draws.
    const model::Mesh left =
        make_mesh({{0, -2, -1}, {0, -0.2f, -1}, {0, -1, 1}}, {{0, 1, 2}}, TOWARDS_CAMERA);
    const model::Mesh right = make_mesh({{0, 0, 0}, {0, 0, 0}, {0, 0.2f, -1}, {0, 2, -1}, {0, 1, 1}},
                                        {{2, 3, 0xFFFFFFFFu}, {2, 5, 4}, {2, 3, 4}}, TOWARDS_CAMERA);
    GLWidget view(nullptr, context_of({left, right}));
    RENDER_OR_SKIP(image, view);
    expect_colour(image, {SIZE / 2 - 10, SIZE / 2 + 4}, LIT, "left mesh");
    expect_colour(image, {SIZE / 2 + 10, SIZE / 2 + 4}, LIT, "right mesh");
    expect_colour(image, CENTRE, BACKGROUND, "gap between the meshes");
}

TEST_F(GLRenderTest, ModelWithoutMeshesShowsAnEmptyViewWhoseControlsWork)
{
    model::DataContext zero_bytes;
    model::load_file(zero_bytes, QByteArrayView());
    GLWidget view(nullptr, std::move(zero_bytes));
    view.zoom_in();
    view.set_camera_preset("top");
    view.set_lighting("Bright");
    view.reset_camera();
    EXPECT_EQ(view.state().rot_x, 90) << "nothing to fit: the camera stays";
    RENDER_OR_SKIP(image, view);
    for (const QPoint at : {QPoint{0, 0}, CENTRE, QPoint{SIZE - 1, SIZE - 1}})
        expect_colour(image, at, BACKGROUND, "empty view");
}

TEST_F(GLRenderTest, ModelsStandZUpFrontUprightTopFromAbove)
{
    // A tall post and a floor tile facing up (+z), both at the origin.
    model::Mesh floor;
    floor.verts = {{-3, -3, -5}, {3, -3, -5}, {3, 3, -5}, {-3, 3, -5}};
    for (const std::array<quint32, 3> ids : {std::array<quint32, 3>{0, 1, 2}, std::array<quint32, 3>{0, 2, 3}}) {
        model::Triangle tri;
        tri.vert_ids = ids;
        tri.normal = {0, 0, 1};
        floor.triangles.push_back(tri);
    }
    GLWidget view(nullptr, context_of({fixtures::quad(-0.5f, 0.5f, -5, 5), floor}));
    RENDER_OR_SKIP(front, view);
    expect_colour(front, {SIZE / 2, SIZE / 2 - 12}, LIT, "front: the post reaches up");
    expect_colour(front, {SIZE / 2 - 12, SIZE / 2}, BACKGROUND, "front: nothing beside the post");

    view.set_camera_preset("top");
    RENDER_OR_SKIP(top, view);
    EXPECT_NE(top.pixelColor({SIZE / 2 - 8, SIZE / 2 - 8}), BACKGROUND) << "top: the floor seen from above";
    view.set_camera_preset("bottom");
    RENDER_OR_SKIP(bottom, view);
    expect_colour(bottom, {SIZE / 2 - 8, SIZE / 2 - 8}, BACKGROUND, "bottom: the floor's back is culled");
}

TEST_F(GLRenderTest, MeshOnATranslatedBoneAppearsRightOfCentre)
{
    // A on the root; B on a bone that ends up 10 units along +y (right of a unit
    // facing the camera) only when the chain is followed: its parent sits at
    // (0, 4, 0) turned half round the x axis, and B's own pivot is 6 units along the
    // parent's -y.
    const model::Quaternion half_turn_about_x{0, 1, 0, 0};
    model::DataContext context;
    context.meshes = {fixtures::named(fixtures::quad(-1, 1, -1, 1), "A"),
                      fixtures::named(fixtures::quad(-1, 1, -1, 1), "B")};
    context.hierarchy =
        fixtures::skeleton("SKL", {{-1, {0, 0, 0}}, {0, {0, 4, 0}, half_turn_about_x}, {1, {0, -6, 0}}});
    context.hlod = fixtures::hlod("SKL", {{{0, "A"}, {2, "B"}}});
    GLWidget view(nullptr, std::move(context));
    RENDER_OR_SKIP(image, view);
    // The pair spans y -1..11, centred at 5: A left of centre, B right, a gap between.
    expect_colour(image, CENTRE, BACKGROUND, "gap between the meshes");
    EXPECT_NE(image.pixelColor({SIZE / 2 + 16, SIZE / 2}), BACKGROUND) << "B on its bone, right of centre";
    EXPECT_NE(image.pixelColor({SIZE / 2 - 16, SIZE / 2}), BACKGROUND) << "A at the root, left of centre";
}

TEST_F(GLRenderTest, SkinnedVertexFollowsItsBone)
{
    // One skinned mesh: a quad on the root and a quad whose vertices, stored around
    // the origin, belong to a bone at (0, 10, 0).
    model::Mesh skin = fixtures::quad(-1, 1, -1, 1);
    const model::Mesh second = fixtures::quad(-1, 1, -1, 1);
    for (const model::Vector &v : second.verts)
        skin.verts.push_back(v);
    for (model::Triangle tri : second.triangles) {
        for (quint32 &id : tri.vert_ids)
            id += 4;
        skin.triangles.push_back(tri);
    }
    for (int i = 0; i < 8; ++i) {
        model::VertexInfluence inf;
        inf.bone_idx = i < 4 ? 0 : 1;
        inf.bone_inf = 1.0f;
        skin.vert_infs.push_back(inf);
    }
    model::DataContext context;
    context.meshes = {fixtures::named(skin, "SKIN", model::MeshHeader::GEOMETRY_TYPE_SKIN)};
    context.hierarchy = fixtures::skeleton("SKL", {{-1, {0, 0, 0}}, {0, {0, 10, 0}}});
    context.hlod = fixtures::hlod("SKL", {{{0, "SKIN"}}});
    GLWidget view(nullptr, std::move(context));
    RENDER_OR_SKIP(image, view);
    expect_colour(image, CENTRE, BACKGROUND, "nothing left in the middle");
    EXPECT_NE(image.pixelColor({SIZE / 2 + 16, SIZE / 2}), BACKGROUND) << "the bone's vertices moved right";
    EXPECT_NE(image.pixelColor({SIZE / 2 - 16, SIZE / 2}), BACKGROUND) << "the root's vertices stay left";
}

TEST_F(GLRenderTest, ModelFarFromTheOriginFillsTheView)
{
    GLWidget view(nullptr, context_of({fixtures::quad(4000, 4002, 300, 302, 5000)}));
    RENDER_OR_SKIP(image, view);
    expect_colour(image, CENTRE, LIT, "centre");
    // The fit leaves a margin: the quad covers about two thirds of the view.
    expect_colour(image, {SIZE / 2 + 18, SIZE / 2 - 18}, LIT, "near a corner of the quad");
    expect_colour(image, {2, 2}, BACKGROUND, "view corner");
}

TEST_F(GLRenderTest, AnimationFrameMovesABone)
{
    // A wide strip on the root keeps the fit; B starts above its middle and slides right.
    model::DataContext context;
    context.meshes = {fixtures::named(fixtures::quad(-10, 10, -10, -8), "FLOOR"),
                      fixtures::named(fixtures::quad(-1, 1, -1, 1), "B")};
    context.hierarchy = fixtures::skeleton("SKL", {{-1, {0, 0, 0}}, {0, {0, 0, 0}}});
    context.hlod = fixtures::hlod("SKL", {{{0, "FLOOR"}, {1, "B"}}});
    // Slides along y: to the right of the front view.
    model::Animation slide = fixtures::slide_x("SKL", 1, {0, 6});
    std::get<model::AnimationChannel>(slide.channels[0]).type = model::CHANNEL_Y;
    const model::AnimationClip clip = model::AnimationClip::from_plain(slide);
    GLWidget view(nullptr, std::move(context));
    view.set_animation(clip);
    RENDER_OR_SKIP(rest, view);
    // The box spans z -10..1, so B's row is 4.5 units (about 10 pixels) above the
    // centre; 6 units right is about 13 pixels.
    const QPoint middle{SIZE / 2, SIZE / 2 - 10};
    const QPoint right{SIZE / 2 + 13, SIZE / 2 - 10};
    EXPECT_NE(rest.pixelColor(middle), BACKGROUND) << "frame 0: B in the middle";
    expect_colour(rest, right, BACKGROUND, "frame 0: nothing right");
    view.set_frame(1);
    RENDER_OR_SKIP(moved, view);
    expect_colour(moved, middle, BACKGROUND, "frame 1: B has left the middle");
    EXPECT_NE(moved.pixelColor(right), BACKGROUND) << "frame 1: B right of centre";
}

TEST_F(GLRenderTest, TwoSidedQuadIsSeenFromBothSides)
{
    for (const bool two_sided : {true, false}) {
        const quint32 attrs = two_sided ? model::MeshHeader::GEOMETRY_TYPE_TWO_SIDED : 0;
        GLWidget view(nullptr, context_of({fixtures::named(fixtures::quad(-1, 1, -1, 1), "Q", attrs)}));
        RENDER_OR_SKIP(front, view);
        EXPECT_NE(front.pixelColor(CENTRE), BACKGROUND) << "front, two-sided " << two_sided;
        view.set_camera_preset("back");
        RENDER_OR_SKIP(back, view);
        EXPECT_EQ(back.pixelColor(CENTRE) != BACKGROUND, two_sided) << "back, two-sided " << two_sided;
    }
}

// An uncompressed 24-bit TGA of one row of pixels, each given as blue, green, red.
QByteArray row_tga(std::initializer_list<const char *> bgr_pixels)
{
    QByteArray tga(18, '\0');
    tga[2] = 2;  // true colour
    tga[12] = char(bgr_pixels.size()); // width
    tga[14] = 1; // height
    tga[16] = 24;
    for (const char *bgr : bgr_pixels)
        tga.append(bgr, 3);
    return tga;
}

// Four pixels in a row: red, red, blue, blue.
QByteArray red_blue_tga()
{
    return row_tga({"\x00\x00\xff", "\x00\x00\xff", "\xff\x00\x00", "\xff\x00\x00"});
}

model::Mesh textured_quad(const QString &texture)
{
    model::Mesh mesh = fixtures::quad(-1, 1, -1, 1);
    model::Texture tex;
    tex.file = texture;
    mesh.textures.push_back(tex);
    model::MaterialPass pass;
    model::TextureStage stage;
    stage.tx_ids.push_back({0});
    stage.tx_coords.push_back({{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}});
    pass.tx_stages.push_back(stage);
    mesh.material_passes.push_back(pass);
    return mesh;
}

TEST_F(GLRenderTest, TexturedQuadShowsBothColoursInTheRightHalves)
{
    // The model names the bare file in lower case; the archive keeps it under
    // art\textures\ in other case.
    const QByteArray tga = red_blue_tga();
    auto resolver = std::make_shared<model::IndexedResolver>(
        QStringList{"Art\\Textures\\RedBlue.TGA"}, [tga](const QString &) { return std::optional<QByteArray>(tga); });
    GLWidget view(nullptr, context_of({textured_quad("redblue.tga")}), resolver);
    EXPECT_TRUE(view.renderer().missing_textures().isEmpty());
    RENDER_OR_SKIP(image, view);
    const QColor left = image.pixelColor({SIZE / 2 - 8, SIZE / 2});
    const QColor right = image.pixelColor({SIZE / 2 + 8, SIZE / 2});
    EXPECT_GT(left.red(), 150);
    EXPECT_LT(left.blue(), 60);
    EXPECT_GT(right.blue(), 150);
    EXPECT_LT(right.red(), 60);

    view.set_shading(Shading::Plain);
    RENDER_OR_SKIP(plain, view);
    expect_colour(plain, {SIZE / 2 - 8, SIZE / 2}, PLAIN_LIT, "plain: lit grey, the texture left out");

    view.set_shading(Shading::Wireframe);
    RENDER_OR_SKIP(wires, view);
    expect_colour(wires, {SIZE / 2 - 8, SIZE / 2 + 4}, BACKGROUND, "wireframe: inside the quad is empty");
}

TEST_F(GLRenderTest, MissingTextureLeavesTheMaterialColourAndIsListed)
{
    GLWidget view(nullptr, context_of({textured_quad("gone.tga")}),
                  std::make_shared<model::IndexedResolver>(QStringList{}, [](const QString &) {
                      return std::optional<QByteArray>();
                  }));
    EXPECT_EQ(view.renderer().missing_textures(), QStringList{"gone.tga"});
    RENDER_OR_SKIP(image, view);
    expect_colour(image, CENTRE, LIT, "untextured white material");
}

// A quad read from W3D bytes with two material passes: the first draws blue.tga
// opaque, the second adds halfred.tga (red on its left half, black on its right)
// with blend one/one and no depth write. The second pass has mirrored texture
// coordinates of its own, or none.
QByteArray two_pass_quad_w3d(bool second_has_coords)
{
    using namespace w3dtest;
    QByteArray triangles;
    for (const auto &ids : {std::array<quint32, 3>{0, 1, 2}, std::array<quint32, 3>{0, 2, 3}})
        triangles += u32(ids[0]) + u32(ids[1]) + u32(ids[2]) + u32(0) + floats({1, 0, 0}) + f32(0);
    // depth compare, depth write, colour mask, dest blend, fog, gradients, src blend,
    // texturing, the rest zero
    const QByteArray opaque = bytes({3, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0});
    const QByteArray additive = bytes({3, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0});
    const auto texture = [](const QByteArray &name) {
        return chunk(model::W3D_CHUNK_TEXTURE, chunk(model::W3D_CHUNK_TEXTURE_NAME, cstr(name)), true);
    };
    const auto pass = [](quint32 shader, qint32 tex, const QByteArray &coords) {
        QByteArray stage = chunk(model::W3D_CHUNK_TEXTURE_IDS, i32(tex));
        if (!coords.isEmpty())
            stage += chunk(model::W3D_CHUNK_STAGE_TEXCOORDS, coords);
        return chunk(model::W3D_CHUNK_MATERIAL_PASS,
                     chunk(model::W3D_CHUNK_SHADER_IDS, u32(shader)) +
                         chunk(model::W3D_CHUNK_TEXTURE_STAGE, stage, true),
                     true);
    };
    const QByteArray coords = floats({0, 1, 1, 1, 1, 0, 0, 0});
    const QByteArray mirrored = floats({1, 1, 0, 1, 0, 0, 1, 0});
    return chunk(model::W3D_CHUNK_MESH,
                 chunk(model::W3D_CHUNK_VERTICES, floats({0, -1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1})) +
                     chunk(model::W3D_CHUNK_TRIANGLES, triangles) +
                     chunk(model::W3D_CHUNK_SHADERS, opaque + additive) +
                     chunk(model::W3D_CHUNK_TEXTURES, texture("blue.tga") + texture("halfred.tga"), true) +
                     pass(0, 0, coords) + pass(1, 1, second_has_coords ? mirrored : QByteArray()),
                 true);
}

TEST_F(GLRenderTest, SecondPassAddsItsTextureOverTheFirst)
{
    const QHash<QString, QByteArray> files{
        {"blue.tga", row_tga({"\xff\x00\x00"})},
        {"halfred.tga", row_tga({"\x00\x00\xff", "\x00\x00\xff", "\x00\x00\x00", "\x00\x00\x00"})}};
    auto resolver = std::make_shared<model::IndexedResolver>(files.keys(), [files](const QString &name) {
        return std::optional<QByteArray>(files.value(name));
    });
    // Without coordinates of its own, the second pass maps its texture as the first.
    for (const bool own_coords : {true, false}) {
        model::DataContext context;
        model::load_file(context, two_pass_quad_w3d(own_coords));
        ASSERT_EQ(context.meshes.size(), 1u);
        ASSERT_EQ(context.meshes[0].material_passes.size(), 2u);
        GLWidget view(nullptr, context, resolver);
        EXPECT_TRUE(view.renderer().missing_textures().isEmpty());
        RENDER_OR_SKIP(image, view);
        const QPoint left{SIZE / 2 - 8, SIZE / 2}, right{SIZE / 2 + 8, SIZE / 2};
        const QColor red_side = image.pixelColor(own_coords ? right : left);
        const QColor blue_side = image.pixelColor(own_coords ? left : right);
        EXPECT_GT(red_side.red(), 150) << "own coordinates " << own_coords;
        EXPECT_GT(red_side.blue(), 150) << "own coordinates " << own_coords;
        EXPECT_LT(red_side.green(), 60) << "own coordinates " << own_coords;
        EXPECT_LT(blue_side.red(), 60) << "own coordinates " << own_coords;
        EXPECT_GT(blue_side.blue(), 150) << "own coordinates " << own_coords;

        view.set_shading(Shading::Plain);
        RENDER_OR_SKIP(plain, view);
        expect_colour(plain, left, PLAIN_LIT, "plain: lit grey, the passes left out");
    }
}

} // namespace
