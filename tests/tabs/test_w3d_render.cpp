// The model view as modders read it: the front view shows a unit's face, skeletons
// draw as bones, parts can be hidden and house colours tinted; and `quenbar
// --render` with its usage, ARCHIVE:NAME models and places to look things up in.

#include "support/scene_fixtures.h"
#include "support/w3d_files.h"

#include "kistlib/memory_archive.h"
#include "tabs/gl_widget.h"
#include "tabs/w3d_render_command.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QOpenGLContext>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// SIZE is the side of every view render() grabs and of the --size given to most command runs; the
// pixel probes are offsets from its middle, so CENTRE is (32, 32).
constexpr int SIZE = 64;
// The tests count any pixel of exactly this colour as empty background, so a view with no
// set_background call is expected to clear to it; it is also the dark colour tried in
// UntexturedShapeReadsInBothThemes.
const QColor BACKGROUND{51, 51, 51};
const QPoint CENTRE{SIZE / 2, SIZE / 2};

// The mesh drawn in one colour, through its vertex material.
model::Mesh coloured(model::Mesh mesh, quint8 r, quint8 g, quint8 b)
{
    model::VertexMaterial material;
    model::VertexMaterialInfo info;
    info.diffuse = {r, g, b, 255};
    material.vm_info = info;
    // The pass names the material by index 0, which is only right while the mesh had no vertex
    // materials before, as with the fresh fixture quads passed in here.
    mesh.vert_materials.push_back(material);
    model::MaterialPass pass;
    pass.vertex_material_ids = {0};
    mesh.material_passes.push_back(pass);
    return mesh;
}

// A quad on the unit's right side (-y), facing out.
model::Mesh right_side_quad()
{
    model::Mesh mesh = fixtures::quad(-1, 1, -1, 1);
    // The fixture quad is kept only for its triangles; all four corners are moved onto the plane y
    // = -1.
    mesh.verts = {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}};
    // Vertex and triangle normals both point to -y so lighting treats the quad as facing out of
    // that side, not into the unit.
    mesh.normals.assign(4, model::Vector(0, -1, 0));
    for (model::Triangle &tri : mesh.triangles)
        tri.normal = {0, -1, 0};
    return mesh;
}

model::DataContext context_of(std::vector<model::Mesh> meshes)
{
    // Only the meshes are set; the hierarchy and everything else stay at their defaults.
    model::DataContext context;
    context.meshes = std::move(meshes);
    return context;
}

bool has_colour_other_than(const QImage &image, const QColor &colour)
{
    // Scans row by row and stops at the first pixel that differs exactly; a null image, such as
    // QImage of a file the command never wrote, has no pixels and gives false.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != colour)
                return true;
    return false;
}

class GLRenderViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip comes before any widget is built, so no test body runs on a platform that
        // cannot draw.
        if (QGuiApplication::platformName() == "offscreen")
            GTEST_SKIP() << "the offscreen Qt platform has no OpenGL; drawing needs a display (xcb under Xvfb)";
    }

    QImage render(GLWidget &view)
    {
        view.resize(SIZE, SIZE);
        // Showing the widget is what lets it make its context; grabFramebuffer then draws one
        // frame at the current size.
        view.show();
        QImage image = view.grabFramebuffer();
        // A null grab or a missing or invalid context gives a null image, which RENDER_OR_SKIP
        // turns into a skip rather than a failure.
        if (image.isNull() || !view.context() || !view.context()->isValid())
            return {};
        // Converting to RGB32 makes pixelColor give opaque colours, so exact comparisons with
        // BACKGROUND do not depend on the alpha of the framebuffer format.
        return image.convertToFormat(QImage::Format_RGB32);
    }
};

// A macro and not a helper because GTEST_SKIP returns only from the function it is written in;
// here that is the test body itself, and it also declares image as a const local there.
#define RENDER_OR_SKIP(image, view)                                                      \
    const QImage image = render(view);                                                   \
    if (image.isNull())                                                                  \
        GTEST_SKIP() << "no OpenGL context could be created";

TEST_F(GLRenderViewTest, FrontViewLooksAtTheUnitsFace)
{
    // Units face +x: a red face there, a blue right flank at -y.
    model::DataContext context;
    context.meshes = {coloured(fixtures::quad(-1, 1, -1, 1, -1), 255, 0, 0), coloured(right_side_quad(), 0, 0, 255)};
    GLWidget view(nullptr, std::move(context));
    RENDER_OR_SKIP(front, view);
    const QColor face = front.pixelColor(CENTRE);
    EXPECT_GT(face.red(), 150);
    EXPECT_LT(face.blue(), 60);

    // The same widget is drawn again, so only the camera preset differs between the two probes of
    // the centre pixel.
    view.set_camera_preset("right");
    RENDER_OR_SKIP(right, view);
    const QColor flank = right.pixelColor(CENTRE);
    EXPECT_GT(flank.blue(), 150);
    EXPECT_LT(flank.red(), 60);
}

TEST_F(GLRenderViewTest, SkeletonWithoutMeshesDrawsItsBones)
{
    model::DataContext context;
    // The first pivot has parent -1 and the second hangs from pivot 0 ten units up the z axis, so
    // the bone between them crosses the middle of the view.
    context.hierarchy = fixtures::skeleton("SKL", {{-1, {0, 0, 0}}, {0, {0, 0, 10}}});
    GLWidget view(nullptr, std::move(context));
    // A context with a hierarchy and no meshes starts with bones shown, before any frame is drawn.
    EXPECT_TRUE(view.renderer().show_bones());
    RENDER_OR_SKIP(bones, view);
    EXPECT_NE(bones.pixelColor(CENTRE), BACKGROUND) << "the bone runs through the middle";
    view.set_show_bones(false);
    RENDER_OR_SKIP(none, view);
    // With bones off nothing is left to draw, so every pixel must be background.
    EXPECT_FALSE(has_colour_other_than(none, BACKGROUND));
}

TEST_F(GLRenderViewTest, HiddenPartsAndHouseColour)
{
    model::DataContext context;
    // HULL spans x from -2 to -0.5 and HOUSECOLOR01 from 0.5 to 2; the probes 12 pixels either
    // side of the centre land one on each quad, and the gap between them stays empty.
    context.meshes = {fixtures::named(fixtures::quad(-2, -0.5f, -1, 1), "HULL"),
                      fixtures::named(fixtures::quad(0.5f, 2, -1, 1), "HOUSECOLOR01")};
    GLWidget view(nullptr, std::move(context));
    view.set_house_colour(QColor(0, 255, 0));
    RENDER_OR_SKIP(both, view);
    const QPoint hull{SIZE / 2 - 12, SIZE / 2}, tinted{SIZE / 2 + 12, SIZE / 2};
    EXPECT_GT(both.pixelColor(hull).red(), 150) << "untinted: white";
    EXPECT_GT(both.pixelColor(tinted).green(), 150);
    EXPECT_LT(both.pixelColor(tinted).red(), 60) << "tinted with the house colour";

    // Index 0 is HULL, following the order of context.meshes.
    view.set_mesh_visible(0, false);
    RENDER_OR_SKIP(one, view);
    EXPECT_EQ(one.pixelColor(hull), BACKGROUND);
    EXPECT_NE(one.pixelColor(tinted), BACKGROUND);
}

TEST_F(GLRenderViewTest, UntexturedShapeReadsInBothThemes)
{
    // Two faces of a roof, one towards the key light and one away from it, must
    // differ from each other and from either background.
    model::Mesh roof = fixtures::quad(-2, 0, -1, 1);
    model::Mesh other = fixtures::quad(0, 2, -1, 1);
    for (model::Vector &n : roof.normals)
        n = {0.7f, 0.7f, 0};
    for (model::Vector &n : other.normals)
        n = {0.7f, -0.7f, 0};
    // A fresh view is built for each background; the two colours are a dark and a light theme, and
    // each check must hold against both.
    for (const QColor background : {QColor(51, 51, 51), QColor(190, 196, 204)}) {
        GLWidget view(nullptr, context_of({roof, other}));
        view.set_background(background);
        RENDER_OR_SKIP(image, view);
        // The probes sit 8 pixels either side of the centre, one on each quad, which meet at x =
        // 0.
        const QColor left = image.pixelColor(SIZE / 2 - 8, SIZE / 2), right = image.pixelColor(SIZE / 2 + 8, SIZE / 2);
        // For example, lightness 120 and 80 differ by 40 and pass; 120 and 100 differ by 20 and
        // fail.
        EXPECT_GT(std::abs(left.lightness() - right.lightness()), 30);
        for (const QColor c : {left, right}) {
            EXPECT_GT(std::abs(c.lightness() - background.lightness()), 15) << background.name().toStdString();
            EXPECT_LT(c.lightness(), 255) << "not clipped to white";
        }
    }
}

// `quenbar --render ...` run in this process; its messages are returned.
struct RenderRun {
    // The value render_command returns: these tests take 0 as success, 1 as failure and 2 as wrong
    // usage.
    int status;
    QString messages;
};

RenderRun run_render(QStringList args)
{
    // After these two steps args reads "quenbar --render <args...>", the argv the command would
    // see from main.
    args.prepend("quenbar");
    args.insert(1, "--render");
    // bytes holds the encoded strings whose data pointers argv points at, so it has to outlive the
    // render_command call; argv is filled only after bytes is complete.
    std::vector<QByteArray> bytes;
    for (const QString &arg : args)
        bytes.push_back(arg.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    // The capture covers only the command; GetCapturedStderr ends it and returns everything
    // written meanwhile.
    testing::internal::CaptureStderr();
    // args.mid(1) drops the program name, so the list passed in starts with "--render".
    const int status = render_command(args.mid(1), int(argv.size()), argv.data());
    return {status, QString::fromStdString(testing::internal::GetCapturedStderr())};
}

void write(const QString &path, const QByteArray &bytes)
{
    // Parent folders are made first so nested paths like units/unit_skn.w3d can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // ASSERT_TRUE in a void helper returns only from write, so the calling test carries on after a
    // failed open.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(W3DRenderCommandTest, WrongUsageExitsWithTwo)
{
    // The cases are: no output path, an unknown view name, an unknown option, and --size and
    // --animation each given without a value.
    for (const QStringList &args : {QStringList{"model.w3d"}, QStringList{"m.w3d", "o.png", "--view", "sideways"},
                                    QStringList{"m.w3d", "o.png", "--bogus"}, QStringList{"m.w3d", "o.png", "--size"},
                                    QStringList{"m.w3d", "o.png", "--animation"}}) {
        const RenderRun run = run_render(args);
        EXPECT_EQ(run.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.messages.startsWith("quenbar: ")) << run.messages.toStdString();
    }
    // The usage here is valid, so a model that does not exist must give status 1 and not 2.
    EXPECT_EQ(run_render({"none.w3d", "o.png"}).status, 1) << "a missing model is a failure, not wrong usage";
}

// A root pivot at the origin and ARM, a child of pivot 0, two units up the z axis.
const std::vector<w3dtest::PivotSpec> TWO_BONES{{"ROOTTRANSFORM", -1, {0, 0, 0}}, {"ARM", 0, {0, 0, 2}}};

QByteArray skinned_unit()
{
    w3dtest::MeshSpec skin = w3dtest::quad_mesh("BODY");
    skin.attrs = 0x20000;
    // One entry per vertex of the quad: the first two vertices follow pivot 0, the last two pivot
    // 1.
    skin.bones = {0, 0, 1, 1};
    // The HLOD names UNIT_SKL as its skeleton, so a render must find unit_skl.w3d to place the
    // skinned mesh.
    return w3dtest::mesh_chunk(skin) + w3dtest::hlod_chunk("UNIT_SKL", {{{0, "BODY"}}});
}

TEST_F(GLRenderViewTest, RenderFindsTheSkeletonBesideTheModelOrInItsArchive)
{
    QTemporaryDir dir;
    write(dir.filePath("units/unit_skn.w3d"), skinned_unit());
    write(dir.filePath("units/unit_skl.w3d"), w3dtest::skeleton_chunk("UNIT_SKL", TWO_BONES));
    auto archive = kistlib::InMemoryArchive::empty();
    archive->add_file("art\\w3d\\unit_skn.w3d", skinned_unit());
    archive->add_file("art\\w3d\\unit_skl.w3d", w3dtest::skeleton_chunk("UNIT_SKL", TWO_BONES));
    archive->save(dir.filePath("game.big"));

    // The same model is read as a plain file and as ARCHIVE:NAME, where the name is given in upper
    // case with forward slashes while the archive stores it in lower case with backslashes.
    for (const QString &model : {dir.filePath("units/unit_skn.w3d"), dir.filePath("game.big") + ":ART/W3D/UNIT_SKN.W3D"}) {
        const RenderRun run = run_render({model, dir.filePath("out.png"), "--size", "64x64"});
        // A message naming OpenGL is taken to mean no context could be made, so the test skips
        // rather than fails.
        if (run.messages.contains("OpenGL"))
            GTEST_SKIP() << run.messages.toStdString();
        EXPECT_EQ(run.status, 0) << run.messages.toStdString();
        // No message mentions the skeleton, which the test reads as the skeleton being found
        // beside the model or in the archive.
        EXPECT_FALSE(run.messages.contains("skeleton")) << run.messages.toStdString();
        EXPECT_TRUE(has_colour_other_than(QImage(dir.filePath("out.png")), BACKGROUND));
    }
}

TEST_F(GLRenderViewTest, RenderDrawsASkeletonFileAndTakesAnAnimationByName)
{
    QTemporaryDir dir;
    write(dir.filePath("unit_skl.w3d"), w3dtest::skeleton_chunk("UNIT_SKL", TWO_BONES));
    write(dir.filePath("unit_wave.w3d"), w3dtest::plain_animation_chunk("UNIT_WAVE", "UNIT_SKL", 15, 1, 1, {0, 5}));
    write(dir.filePath("unit_nod.w3d"), w3dtest::plain_animation_chunk("UNIT_NOD", "UNIT_SKL", 15, 1, 0, {0, 5}));
    const QString out = dir.filePath("out.png");
    RenderRun run = run_render({dir.filePath("unit_skl.w3d"), out, "--size", "64x64"});
    if (run.messages.contains("OpenGL"))
        GTEST_SKIP() << run.messages.toStdString();
    EXPECT_EQ(run.status, 0) << run.messages.toStdString();
    EXPECT_TRUE(has_colour_other_than(QImage(out), BACKGROUND)) << "the bones are drawn";

    // The animation is named in lower case although the file declares UNIT_WAVE, and it is looked
    // up beside the skeleton file.
    run = run_render({dir.filePath("unit_skl.w3d"), out, "--animation", "unit_wave", "--frame", "1"});
    EXPECT_EQ(run.status, 0) << run.messages.toStdString();
    // An animation absent from the folder is a failure, and the message must name it.
    run = run_render({dir.filePath("unit_skl.w3d"), out, "--animation", "UNIT_DANCE"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.messages.contains("UNIT_DANCE")) << run.messages.toStdString();
}

TEST_F(GLRenderViewTest, RelativeTexturesFolderWorksAsAnAbsoluteOne)
{
    QTemporaryDir dir;
    w3dtest::MeshSpec mesh = w3dtest::quad_mesh("A");
    mesh.texture = "skin.tga";
    write(dir.filePath("model/unit.w3d"), w3dtest::mesh_chunk(mesh) + w3dtest::hlod_chunk("UNIT_SKL", {{{1, "A"}}}));
    // An 18-byte TGA header: image type 2 is uncompressed true-colour, width and height are 1 and
    // 24 is the bits per pixel.
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = 1;
    tga[14] = 1;
    tga[16] = 24;
    // The three bytes appended are that single pixel's colour.
    write(dir.filePath("rtex/art/textures/skin.tga"), tga + QByteArray("\0\0\xff", 3));
    // The skeleton sits under the same textures root, at art/w3d, where the command is expected to
    // look for it too.
    write(dir.filePath("rtex/art/w3d/unit_skl.w3d"), w3dtest::skeleton_chunk("UNIT_SKL", TWO_BONES));
    const QString before = QDir::currentPath();
    // Both the model path and "rtex" are relative, so they resolve against the temporary folder
    // only while it is the current one.
    QDir::setCurrent(dir.path());
    const RenderRun run = run_render({"model/unit.w3d", "out.png", "--size", "64x64", "--textures", "rtex"});
    // The folder is restored before the skip check below, because GTEST_SKIP returns at once and
    // would leave the process in the deleted temporary folder.
    QDir::setCurrent(before);
    if (run.messages.contains("OpenGL"))
        GTEST_SKIP() << run.messages.toStdString();
    EXPECT_EQ(run.status, 0);
    // Empty output means neither a missing texture nor a missing skeleton was reported.
    EXPECT_EQ(run.messages, "") << "texture and skeleton found";
}

}  // namespace
