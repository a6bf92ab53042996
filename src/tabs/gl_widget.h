#pragma once
// The OpenGL view of a W3D model: its meshes placed on their skeleton, textured,
// plain or as wires, posed by an animation frame, and turned and moved by the keys,
// the mouse, the wheel and the public controls below.

#include "model/common/structs/data_context.h"
#include "model/view/asset_resolver.h"
#include "model/view/gl_view_state.h"
#include "model/view/model_scene.h"
#include "tabs/w3d_renderer.h"

#include <QOpenGLWidget>

#include <memory>
#include <optional>

class GLWidget : public QOpenGLWidget
{
    Q_OBJECT

public:
    // `resolver` finds the skeleton and textures the file does not hold (may be
    // null); `model_name` is the model's own name there, for looking beside it.
    GLWidget(QWidget *parent, model::DataContext data_context,
             std::shared_ptr<const model::AssetResolver> resolver = nullptr, const QString &model_name = QString());
    ~GLWidget() override;

    const model::DataContext &data_context() const { return *data_context_; }
    const GLViewState &state() const { return state_; }
    const model::ModelScene &scene() const { return *scene_; }
    // Why the skeleton's file, found, gave no skeleton; empty otherwise.
    const QString &hierarchy_unread() const { return hierarchy_unread_; }
    const W3DRenderer &renderer() const { return *renderer_; }

    // Fits the camera to the model as it is drawn now; angles back to the front view.
    void compute_bounding_box();
    // "front", "back", "left", "right", "top", "bottom"; other names do nothing.
    void set_camera_preset(const QString &name);
    void reset_camera();
    // The name is kept as given; one that is not a preset leaves the light as it was.
    void set_lighting(const QString &preset);
    void zoom_in();
    void zoom_out();

    Shading shading() const { return shading_; }
    void set_shading(Shading shading);
    // A level of detail of the scene; the camera is fitted to it.
    void set_level(int level);
    // The animation that poses the model; none: the rest pose.
    void set_animation(std::optional<model::AnimationClip> clip);
    const std::optional<model::AnimationClip> &animation() const { return animation_; }
    void set_frame(double frame);
    double frame() const { return frame_; }

    // The skeleton drawn over the meshes; on from the start for a file with a
    // skeleton and no meshes.
    void set_show_bones(bool show);
    // A mesh of the model (by its index) shown or left out.
    void set_mesh_visible(size_t mesh, bool visible);
    void set_house_colour(const QColor &colour);
    void set_background(const QColor &colour);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;

    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void release_gl();

    std::unique_ptr<model::DataContext> data_context_;
    std::shared_ptr<const model::AssetResolver> resolver_;
    std::unique_ptr<model::ModelScene> scene_;
    QString hierarchy_unread_;
    std::unique_ptr<W3DRenderer> renderer_;
    GLViewState state_;
    Shading shading_ = Shading::Textured;
    std::optional<model::AnimationClip> animation_;
    double frame_ = 0;
};
