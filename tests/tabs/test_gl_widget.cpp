#include "model/w3d/import_w3d.h"
#include "tabs/gl_view_state.h"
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

// A state fitted to a model whose largest extent is `extent`.
GLViewState fitted(float extent)
{
    GLViewState state;
    state.compute_bounding_box({make_mesh({{0, 0, 0}, {extent, 1, 1}})});
    return state;
}

TEST(GLViewState, FitCentresOnTheBoxOfEveryVertexAndFacesFront)
{
    GLViewState state;
    state.rot_x = 33;
    state.rot_y = -12.5;
    // Two meshes, no triangles: vertices count whether or not a triangle uses them.
    state.compute_bounding_box({make_mesh({{-1, 0, 0}, {3, 2, 1}}), make_mesh({{0, 1, 10}})});
    EXPECT_FLOAT_EQ(state.bbox_center[0], 1.0f);
    EXPECT_FLOAT_EQ(state.bbox_center[1], 1.0f);
    EXPECT_FLOAT_EQ(state.bbox_center[2], 5.0f);
    EXPECT_NEAR(state.zoom, -18.107, 0.001);
    EXPECT_EQ(state.rot_x, 0);
    EXPECT_EQ(state.rot_y, 0);

    // Outside the controls' range both ways: fitting applies no limit.
    EXPECT_NEAR(fitted(300).zoom, -543.2, 0.05);
    EXPECT_NEAR(fitted(2).zoom, -3.621, 0.001);
}

TEST(GLViewState, FitWithoutMeshesOrVerticesKeepsADefinedCamera)
{
    GLViewState state;
    state.zoom = -30;
    state.rot_y = 45;
    state.compute_bounding_box({});
    EXPECT_EQ(state.zoom, -30.0f) << "no meshes: nothing changes";
    EXPECT_EQ(state.rot_y, 45);

    state.bbox_center = {1, 2, 3};
    state.compute_bounding_box({make_mesh({}), make_mesh({})});
    EXPECT_EQ(state.zoom, GLViewState::DEFAULT_ZOOM);
    EXPECT_EQ(state.bbox_center, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(state.rot_y, 0);

    // A broken coordinate must not turn the whole fit into NaN.
    state.compute_bounding_box({make_mesh({{0, 0, 0}, {NAN, 0, 0}, {0, 0, INFINITY}, {2, 2, 2}})});
    EXPECT_FLOAT_EQ(state.bbox_center[0], 1.0f);
    EXPECT_NEAR(state.zoom, -3.621, 0.001);
}

TEST(GLViewState, EachZoomControlAppliesOnlyItsOwnLimit)
{
    using Action = std::function<void(GLViewState &)>;
    const Action key_plus = [](GLViewState &s) { s.key_press(Qt::Key_Plus); };
    const Action key_minus = [](GLViewState &s) { s.key_press(Qt::Key_Minus); };
    const Action button_in = [](GLViewState &s) { s.zoom_in(); };
    const Action button_out = [](GLViewState &s) { s.zoom_out(); };
    const Action notch_nearer = [](GLViewState &s) { s.wheel(120); };
    const Action notch_farther = [](GLViewState &s) { s.wheel(-120); };
    struct Case {
        const char *what;
        float start;
        Action action;
        float expected;
    };
    const Case cases[] = {
        {"wheel from -543.2 clamps up", -543.2f, notch_nearer, -400.0f},
        {"Minus from -543.2 caps far side", -543.2f, key_minus, -400.0f},
        {"Plus from -543.2 only nears", -543.2f, key_plus, -541.2f},
        {"Zoom In from -450 only nears", -450.0f, button_in, -445.0f},
        {"Zoom In at -6", -6.0f, button_in, -5.0f},
        {"Zoom Out at -398", -398.0f, button_out, -400.0f},
        {"Zoom Out from -3 only moves away", -3.0f, button_out, -8.0f},
        {"Minus from -2 only moves away", -2.0f, key_minus, -4.0f},
        {"Zoom In from -3 caps near side", -3.0f, button_in, -5.0f},
        {"wheel from -3 clamps to the near side", -3.0f, notch_nearer, -5.0f},
        {"wheel far at -399", -399.0f, notch_farther, -400.0f},
        {"plain Plus", -50.0f, key_plus, -48.0f},
        {"Equal", -50.0f, [](GLViewState &s) { s.key_press(Qt::Key_Equal); }, -48.0f},
        {"Page Up", -6.0f, [](GLViewState &s) { s.key_press(Qt::Key_PageUp); }, -5.0f},
        {"Underscore", -50.0f, [](GLViewState &s) { s.key_press(Qt::Key_Underscore); }, -52.0f},
        {"Page Down", -399.0f, [](GLViewState &s) { s.key_press(Qt::Key_PageDown); }, -400.0f},
        {"high-resolution wheel step", -50.0f, [](GLViewState &s) { s.wheel(30); }, -49.5f},
    };
    for (const Case &c : cases) {
        GLViewState state;
        state.zoom = c.start;
        c.action(state);
        EXPECT_NEAR(state.zoom, c.expected, 1e-3) << c.what;
    }

    GLViewState state = fitted(300);
    state.wheel(120);
    EXPECT_EQ(state.zoom, -400.0f) << "fitted -543.2, then one notch nearer";
}

TEST(GLViewState, PresetsAndArrowKeysTurnWithoutMovingTheCamera)
{
    GLViewState state;
    state.zoom = -77;
    ASSERT_TRUE(state.set_camera_preset("top"));
    EXPECT_EQ(state.rot_x, -90);
    EXPECT_EQ(state.rot_y, 0);
    EXPECT_EQ(state.zoom, -77.0f);
    state.set_camera_preset("bottom");
    EXPECT_EQ(state.rot_x, 90);
    EXPECT_EQ(state.rot_y, 0);

    EXPECT_FALSE(state.set_camera_preset("Top")) << "the tab passes names in lower case";
    EXPECT_FALSE(state.set_camera_preset("diagonal"));
    EXPECT_EQ(state.rot_x, 90);

    state.set_camera_preset("back");
    for (int i = 0; i < 3; ++i)
        state.key_press(Qt::Key_Right);
    EXPECT_EQ(state.rot_y, 195) << "angles are never wrapped";
    state.key_press(Qt::Key_Left);
    state.key_press(Qt::Key_Up);
    state.key_press(Qt::Key_Up);
    state.key_press(Qt::Key_Down);
    EXPECT_EQ(state.rot_y, 190);
    EXPECT_EQ(state.rot_x, -5);

    EXPECT_FALSE(state.key_press(Qt::Key_A));
    EXPECT_EQ(state.rot_x, -5);
    EXPECT_EQ(state.zoom, -77.0f);
}

TEST(GLViewState, OnlyALeftButtonDragTurnsTheModel)
{
    GLViewState state;
    state.mouse_press(Qt::RightButton, {10, 10});
    EXPECT_FALSE(state.mouse_move({20, 14}));
    state.mouse_release();
    EXPECT_EQ(state.rot_x, 0);
    EXPECT_EQ(state.rot_y, 0);

    state.mouse_press(Qt::LeftButton, {10, 10});
    EXPECT_TRUE(state.mouse_move({20, 14}));
    EXPECT_EQ(state.rot_y, 5);
    EXPECT_EQ(state.rot_x, 2);
    state.mouse_move({21, 13.5});  // each step counts from where the last one ended
    EXPECT_EQ(state.rot_y, 5.5);
    EXPECT_EQ(state.rot_x, 1.75);

    state.mouse_release();
    EXPECT_FALSE(state.mouse_move({100, 100}));
    EXPECT_EQ(state.rot_y, 5.5);
}

TEST(LightingPresets, ListNamesInOrderAndUnknownNamesFindNothing)
{
    QStringList names;
    for (const LightingPreset &preset : LIGHTING_PRESETS)
        names << preset.name;
    EXPECT_EQ(names, (QStringList{"Default", "Bright", "Moody", "Top Light", "Side Light"}));
    EXPECT_EQ(find_lighting_preset("Moody"), &LIGHTING_PRESETS[2]);
    EXPECT_EQ(find_lighting_preset("moody"), nullptr);
    EXPECT_EQ(find_lighting_preset(""), nullptr);
}

class GLWidgetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_tabs";
            static char *argv[] = {name, nullptr};
            new QApplication(argc, argv); // lives until the process ends
        }
    }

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

    // The test runner asks for the offscreen platform, which cannot draw. When this
    // process has a display and no application yet, take xcb and fall back if it fails.
    static void SetUpTestSuite()
    {
        if (!QApplication::instance() && !qEnvironmentVariableIsEmpty("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
        GLWidgetTest::SetUpTestSuite();
    }

    void SetUp() override
    {
        if (QGuiApplication::platformName() == "offscreen")
            GTEST_SKIP() << "the offscreen Qt platform has no OpenGL; drawing needs a display "
                            "(xcb, e.g. under Xvfb) and an application made by this suite";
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

// A triangle facing the camera, corners counter-clockwise, covering the centre.
const std::vector<model::Vector> FACING{{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}};

TEST_F(GLRenderTest, FrontFaceIsLitByTheChosenPreset)
{
    // White surface: global ambient 0.2 + light ambient + diffuse * max(0, n.l).
    struct Case {
        const char *preset;
        model::Vector normal;
        QColor expected;
    };
    const Case cases[] = {
        {"Default", {0, 0, 1}, {238, 238, 238}},
        {"Bright", {0, 0, 1}, {255, 255, 255}},
        {"Moody", {0, 0, 1}, {90, 90, 121}},
        {"Top Light", {0, 0.6f, 0.8f}, {199, 199, 184}},
        {"Side Light", {0.6f, 0, 0.8f}, {184, 199, 199}},
    };
    for (const Case &c : cases) {
        GLWidget view(nullptr, context_of({make_mesh(FACING, {{0, 1, 2}}, c.normal)}));
        view.set_lighting(c.preset);
        RENDER_OR_SKIP(image, view);
        expect_colour(image, CENTRE, c.expected, c.preset);
        expect_colour(image, {1, 1}, BACKGROUND, "corner");
    }

    // A name that is no preset keeps the light of the one before.
    GLWidget view(nullptr, context_of({make_mesh(FACING, {{0, 1, 2}})}));
    view.set_lighting("Moody");
    RENDER_OR_SKIP(moody, view);
    view.set_lighting("Candle");
    RENDER_OR_SKIP(image, view);
    expect_colour(image, CENTRE, {90, 90, 121}, "after an unknown name");
}

TEST_F(GLRenderTest, ClockwiseTriangleIsCulledAndShowsFromBehind)
{
    GLWidget view(nullptr, context_of({make_mesh(FACING, {{0, 2, 1}})}));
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
    const model::Mesh left = make_mesh({{-2, -1, 0}, {-0.2f, -1, 0}, {-1, 1, 0}}, {{0, 1, 2}});
    const model::Mesh right = make_mesh({{0, 0, 0}, {0, 0, 0}, {0.2f, -1, 0}, {2, -1, 0}, {1, 1, 0}},
                                        {{2, 3, 0xFFFFFFFFu}, {2, 5, 4}, {2, 3, 4}});
    GLWidget view(nullptr, context_of({left, right}));
    RENDER_OR_SKIP(image, view);
    const QColor lit{238, 238, 238};
    expect_colour(image, {SIZE / 2 - 10, SIZE / 2 + 4}, lit, "left mesh");
    expect_colour(image, {SIZE / 2 + 10, SIZE / 2 + 4}, lit, "right mesh");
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
    EXPECT_EQ(view.state().rot_x, -90) << "nothing to fit: the camera stays";
    RENDER_OR_SKIP(image, view);
    for (const QPoint at : {QPoint{0, 0}, CENTRE, QPoint{SIZE - 1, SIZE - 1}})
        expect_colour(image, at, BACKGROUND, "empty view");
}

} // namespace
