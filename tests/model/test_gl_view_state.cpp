// The model view's camera: fitting, presets, zoom limits and input rules, without a display.

#include "model/view/gl_view_state.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Drives GLViewState directly, with no window. It checks how fitting to a model's vertices sets
// the centre and zoom, and how presets, keys, buttons, the wheel and mouse drags change rotation
// and zoom. make_mesh and fitted build the meshes to fit; each test sets fields, calls a method,
// and reads the fields back.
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
    // x runs -1 to 3, y 0 to 2 and z 0 to 10, so the centre is (1, 1, 5). The largest extent, 10,
    // gives zoom -18.107, about -1.8107 per unit, as extents 300 (-543.2) and 2 (-3.621) do below.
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
    // Meshes with no vertices reset to the default zoom, the origin and a front view.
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
    // Keys step by 2, buttons by 5, and a 120 wheel notch by 2, with 30 giving 0.5. The wheel
    // clamps to -400 to -5 both ways. Nearing keys and Zoom In stop at -5; Minus, Page Down and
    // Zoom Out stop at -400. Each checks only its own limit, so Plus from -543.2 is not pulled to
    // -400.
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

    // Fitting a 300-unit model gives -543.2, past the wheel's range; one notch lands on -400.
    GLViewState state = fitted(300);
    state.wheel(120);
    EXPECT_EQ(state.zoom, -400.0f) << "fitted -543.2, then one notch nearer";
}

TEST(GLViewState, PresetsAndArrowKeysTurnWithoutMovingTheCamera)
{
    GLViewState state;
    state.zoom = -77;
    // Presets set rotation only, and names must match exactly.
    ASSERT_TRUE(state.set_camera_preset("top"));
    EXPECT_EQ(state.rot_x, 90) << "models stand z up: the top tips towards the eye";
    EXPECT_EQ(state.rot_y, 0);
    EXPECT_EQ(state.zoom, -77.0f);
    state.set_camera_preset("bottom");
    EXPECT_EQ(state.rot_x, -90);
    EXPECT_EQ(state.rot_y, 0);

    EXPECT_FALSE(state.set_camera_preset("Top")) << "the tab passes names in lower case";
    EXPECT_FALSE(state.set_camera_preset("diagonal"));
    EXPECT_EQ(state.rot_x, -90);

    // back sets rot_y to 180, since three 5-degree Right presses reach 195, and rot_x to 0. Left
    // takes 5 off rot_y; Up takes 5 off rot_x and Down adds 5, so two Ups and a Down give -5.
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

    // An unhandled key reports false and leaves rotation and zoom as they were.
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
    // A move of (10, 4) pixels turns rot_y by 5 and rot_x by 2: half a degree per pixel.
    EXPECT_TRUE(state.mouse_move({20, 14}));
    EXPECT_EQ(state.rot_y, 5);
    EXPECT_EQ(state.rot_x, 2);
    state.mouse_move({21, 13.5});  // each step counts from where the last one ended
    EXPECT_EQ(state.rot_y, 5.5);
    EXPECT_EQ(state.rot_x, 1.75);

    state.mouse_release();
    // After release, moves report false and change nothing.
    EXPECT_FALSE(state.mouse_move({100, 100}));
    EXPECT_EQ(state.rot_y, 5.5);
}

TEST(LightingPresets, ListNamesInOrderAndUnknownNamesFindNothing)
{
    QStringList names;
    for (const LightingPreset &preset : LIGHTING_PRESETS)
        names << preset.name;
    EXPECT_EQ(names, (QStringList{"Default", "Bright", "Moody", "Top Light", "Side Light"}));
    // Lookup is case-sensitive and returns a pointer into LIGHTING_PRESETS itself.
    EXPECT_EQ(find_lighting_preset("Moody"), &LIGHTING_PRESETS[2]);
    EXPECT_EQ(find_lighting_preset("moody"), nullptr);
    EXPECT_EQ(find_lighting_preset(""), nullptr);
}

} // namespace
