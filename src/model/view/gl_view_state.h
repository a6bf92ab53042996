#pragma once
// The W3D view's camera, light choice and input rules, apart from any GL drawing so
// that they can be driven and checked without a display.

#include "model/common/structs/mesh.h"

#include <span>

#include <QPointF>
#include <Qt>
#include <QString>

#include <array>
#include <map>
#include <optional>
#include <vector>

struct CameraAngles {
    double rot_x;
    double rot_y;
};

struct LightingPreset {
    const char *name;
    std::array<float, 4> position; // w = 0: a directional light from this side
    std::array<float, 4> ambient;
    std::array<float, 4> diffuse;
};

// The five light set-ups in the order the lighting list shows them.
extern const std::array<LightingPreset, 5> LIGHTING_PRESETS;

// The preset of that name, or null for a name that is not one of the five.
const LightingPreset *find_lighting_preset(const QString &name);

class GLViewState
{
public:
    static constexpr float DEFAULT_ZOOM = -50.0f;
    static constexpr float NEAREST_ZOOM = -5.0f;
    static constexpr float FARTHEST_ZOOM = -400.0f;
    static constexpr float FIELD_OF_VIEW = 45.0f;

    double rot_x = 0;
    double rot_y = 0;
    float zoom = DEFAULT_ZOOM;
    std::array<float, 3> bbox_center{0.0f, 0.0f, 0.0f};
    float extent = 0.0f;  // largest side of the fitted box
    std::optional<QPointF> last_mouse_pos;
    QString lighting_preset = QStringLiteral("Default");
    const std::map<QString, CameraAngles> camera_presets{
        {QStringLiteral("front"), {0, 0}},   {QStringLiteral("back"), {0, 180}},
        {QStringLiteral("left"), {0, -90}},  {QStringLiteral("right"), {0, 90}},
        // Models stand with z up; "top" tips the top towards the eye.
        {QStringLiteral("top"), {90, 0}},    {QStringLiteral("bottom"), {-90, 0}},
    };

    // Fits centre and distance to every vertex of the meshes and turns to the front.
    // No meshes: nothing changes. Meshes without a single vertex: the default centre
    // and distance, front view.
    void compute_bounding_box(const std::vector<model::Mesh> &meshes);
    // The same over points already placed in the model (an empty list fits the
    // defaults).
    void fit_points(std::span<const model::Vector> points);

    // The far clipping plane: far enough for the whole fitted model.
    double far_plane() const;

    // False for a name that is not a preset; the angles are then unchanged.
    bool set_camera_preset(const QString &name);

    // The buttons: each caps only the side it moves towards.
    void zoom_in();
    void zoom_out();

    // A key of the view; false for keys it does not use.
    bool key_press(int key);
    // Vertical angle delta as the wheel reports it; 120 is one notch.
    void wheel(int angle_delta_y);
    void mouse_press(Qt::MouseButton button, QPointF pos);
    // True when the angles changed.
    bool mouse_move(QPointF pos);
    void mouse_release();
};
