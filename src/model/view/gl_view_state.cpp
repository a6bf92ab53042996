/*
 * Holds the model view's camera: rotation angles, a zoom that is the negated camera distance, and
 * the centre and largest side of the model's box. It turns key, wheel and mouse-drag input into
 * changes of those values. fit_points resets rotation and sets the zoom so the model fits, and
 * far_plane derives from zoom and extent. Input zoom stays between FARTHEST_ZOOM and NEAREST_ZOOM.
 * A drag rotates only between a left-button press and a release.
 */
#include "model/view/gl_view_state.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

// The default key light comes from above, right and front at different slopes, so
// that the front, top and side faces of a box each get their own shade.
const std::array<LightingPreset, 5> LIGHTING_PRESETS{{
    {"Default", {0.6f, 1.0f, 0.8f, 0.0f}, {0.2f, 0.2f, 0.2f, 1.0f}, {0.8f, 0.8f, 0.8f, 1.0f}},
    {"Bright", {0.6f, 1.0f, 0.8f, 0.0f}, {0.4f, 0.4f, 0.4f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
    {"Moody", {-0.2f, 0.5f, 0.2f, 0.0f}, {0.05f, 0.05f, 0.1f, 1.0f}, {0.3f, 0.3f, 0.5f, 1.0f}},
    {"Top Light", {0.0f, 2.0f, 0.0f, 0.0f}, {0.1f, 0.1f, 0.1f, 1.0f}, {0.8f, 0.8f, 0.7f, 1.0f}},
    {"Side Light", {2.0f, 0.0f, 0.0f, 0.0f}, {0.1f, 0.1f, 0.1f, 1.0f}, {0.7f, 0.8f, 0.8f, 1.0f}},
}};

// Exact, case-sensitive name match. Returns null when no preset matches; otherwise a pointer into
// the static table, valid for the whole run.
const LightingPreset *find_lighting_preset(const QString &name)
{
    for (const LightingPreset &preset : LIGHTING_PRESETS) {
        if (name == QLatin1String(preset.name))
            return &preset;
    }
    return nullptr;
}

void GLViewState::compute_bounding_box(const std::vector<model::Mesh> &meshes)
{
    // With no meshes the view is left as it was, whereas fit_points on no finite point resets it.
    if (meshes.empty())
        return;
    std::vector<model::Vector> points;
    for (const model::Mesh &mesh : meshes)
        points.insert(points.end(), mesh.verts.begin(), mesh.verts.end());
    fit_points(points);
}

void GLViewState::fit_points(std::span<const model::Vector> points)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    std::array<float, 3> lo{inf, inf, inf};
    std::array<float, 3> hi{-inf, -inf, -inf};
    bool any = false;
    for (const model::Vector &v : points) {
        // A NaN or infinite coordinate would turn the whole fit into NaN.
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            continue;
        const std::array<float, 3> p{v.x, v.y, v.z};
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], p[i]);
            hi[i] = std::max(hi[i], p[i]);
        }
        any = true;
    }

    // Rotation is reset whether or not any point was usable.
    rot_x = 0;
    rot_y = 0;
    // No finite point: the view centres on the origin at the default zoom.
    if (!any) {
        bbox_center = {0.0f, 0.0f, 0.0f};
        zoom = DEFAULT_ZOOM;
        extent = 0.0f;
        return;
    }
    extent = 0.0f;
    for (int i = 0; i < 3; ++i) {
        bbox_center[i] = (lo[i] + hi[i]) / 2.0f;
        extent = std::max(extent, hi[i] - lo[i]);
    }
    const double half_fov = FIELD_OF_VIEW / 2.0 * std::numbers::pi / 180.0;
    // The distance at which 1.5 times the largest side fills the field of view, negated. With a
    // 60° field and extent 10, zoom is about −13. This zoom is not clamped to the input limits.
    zoom = float(-(extent * 1.5) / (2.0 * std::tan(half_fov)));
}

double GLViewState::far_plane() const
{
    // At least 1000; otherwise twice the camera distance plus the extent, so zoom −800 and extent
    // 300 give 2200.
    return std::max(1000.0, 2.0 * (double(-zoom) + double(extent)));
}

// An unknown name returns false and changes nothing; a preset sets only rotation, not zoom.
bool GLViewState::set_camera_preset(const QString &name)
{
    const auto it = camera_presets.find(name);
    if (it == camera_presets.end())
        return false;
    rot_x = it->second.rot_x;
    rot_y = it->second.rot_y;
    return true;
}

void GLViewState::zoom_in()
{
    zoom = std::min(NEAREST_ZOOM, zoom + 5.0f);
}

void GLViewState::zoom_out()
{
    zoom = std::max(FARTHEST_ZOOM, zoom - 5.0f);
}

// Returns whether the key was used. Arrows turn the view by 5 and zoom keys step it by 2.
bool GLViewState::key_press(int key)
{
    switch (key) {
    case Qt::Key_Left:
        rot_y -= 5;
        return true;
    case Qt::Key_Right:
        rot_y += 5;
        return true;
    case Qt::Key_Up:
        rot_x -= 5;
        return true;
    case Qt::Key_Down:
        rot_x += 5;
        return true;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
    case Qt::Key_PageUp:
        zoom = std::min(NEAREST_ZOOM, zoom + 2.0f);
        return true;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
    case Qt::Key_PageDown:
        zoom = std::max(FARTHEST_ZOOM, zoom - 2.0f);
        return true;
    default:
        return false;
    }
}

void GLViewState::wheel(int angle_delta_y)
{
    // One wheel notch of 120 moves the zoom by 2.
    zoom += float(angle_delta_y) / 120.0f * 2.0f;
    zoom = std::clamp(zoom, FARTHEST_ZOOM, NEAREST_ZOOM);
}

void GLViewState::mouse_press(Qt::MouseButton button, QPointF pos)
{
    // Only the left button starts a drag.
    if (button == Qt::LeftButton)
        last_mouse_pos = pos;
}

bool GLViewState::mouse_move(QPointF pos)
{
    // Moves without a held left button return false and change nothing.
    if (!last_mouse_pos)
        return false;
    const QPointF d = pos - *last_mouse_pos;
    // Half a unit per pixel; vertical movement turns about x and horizontal movement about y.
    rot_x += d.y() * 0.5;
    rot_y += d.x() * 0.5;
    // The next move is measured from here.
    last_mouse_pos = pos;
    return true;
}

void GLViewState::mouse_release()
{
    last_mouse_pos.reset();
}
