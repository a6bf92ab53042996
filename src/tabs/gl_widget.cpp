/*
 * Shows a model in a QOpenGLWidget. The constructor builds a scene from the data and the skeleton
 * found through the resolver, puts a W3DRenderer over it, and fits the camera. Each public control
 * changes the renderer, the GLViewState or the shading and then calls update(), so paintGL draws
 * the new state on the next frame; input events go to the view state the same way. GL resources
 * are freed by release_gl, with the context made current, both when the context is about to go and
 * in the destructor.
 */
#include "tabs/gl_widget.h"

#include "model/view/model_assets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QWheelEvent>

#include <utility>

GLWidget::GLWidget(QWidget *parent, model::DataContext data_context,
                   std::shared_ptr<const model::AssetResolver> resolver, const QString &model_name)
    : QOpenGLWidget(parent),
      data_context_(std::make_unique<model::DataContext>(std::move(data_context))),
      resolver_(std::move(resolver))
{
    // Strong focus lets the view take keys after a click or a Tab press.
    setFocusPolicy(Qt::StrongFocus);
    scene_ = std::make_unique<model::ModelScene>(
        *data_context_, model::find_model_hierarchy(*data_context_, resolver_.get(), model_name, &hierarchy_unread_));
    renderer_ = std::make_unique<W3DRenderer>(*scene_, resolver_.get());
    renderer_->set_show_bones(data_context_->meshes.empty() && scene_->hierarchy());
    // No context exists yet, so only the camera state is fitted and the resize_gl step is skipped.
    compute_bounding_box();
}

GLWidget::~GLWidget()
{
    release_gl();
    // The base class destroys the context later, when this part is gone.
    if (context())
        disconnect(context(), nullptr, this, nullptr);
}

void GLWidget::release_gl()
{
    // Nothing was created without a context or a renderer, and makeCurrent needs a context.
    if (!context() || !renderer_)
        return;
    makeCurrent();
    renderer_->release_gl();
    doneCurrent();
}

void GLWidget::compute_bounding_box()
{
    // Nothing drawn (no meshes, no skeleton): the camera keeps what it has.
    if (data_context_->meshes.empty() && !scene_->hierarchy())
        return;
    // The fit uses the renderer's placed points, so it follows the current level and pose.
    state_.fit_points(renderer_->placed_points());
    // The far plane follows the fitted size.
    if (context() && isValid()) {
        makeCurrent();
        // The size is given in device pixels: a 400×300 widget at ratio 2 gives 800×600.
        renderer_->resize_gl(int(width() * devicePixelRatio()), int(height() * devicePixelRatio()), state_);
        doneCurrent();
    }
}

void GLWidget::set_camera_preset(const QString &name)
{
    // A name that is not a preset returns false and skips the repaint.
    if (state_.set_camera_preset(name))
        update();
}

void GLWidget::reset_camera()
{
    compute_bounding_box();
    update();
}

void GLWidget::set_lighting(const QString &preset)
{
    state_.lighting_preset = preset;
    update();
}

void GLWidget::zoom_in()
{
    state_.zoom_in();
    update();
}

void GLWidget::zoom_out()
{
    state_.zoom_out();
    update();
}

void GLWidget::set_shading(Shading shading)
{
    shading_ = shading;
    update();
}

void GLWidget::set_level(int level)
{
    renderer_->set_level(level);
    // Levels differ in what is drawn, so the camera is fitted again.
    compute_bounding_box();
    update();
}

void GLWidget::set_animation(std::optional<model::AnimationClip> clip)
{
    animation_ = std::move(clip);
    // The new clip is posed at frame 0 at once, and with no clip the pose is empty.
    set_frame(0);
}

void GLWidget::set_frame(double frame)
{
    frame_ = frame;
    // The pose is built for the skeleton's pivot count, which is 0 without a skeleton.
    const size_t pivots = scene_->hierarchy() ? scene_->hierarchy()->pivots.size() : 0;
    renderer_->set_pose(animation_ ? animation_->pose(frame, pivots) : std::vector<model::PivotPose>{});
    update();
}

void GLWidget::set_show_bones(bool show)
{
    renderer_->set_show_bones(show);
    update();
}

void GLWidget::set_mesh_visible(size_t mesh, bool visible)
{
    renderer_->set_mesh_visible(mesh, visible);
    update();
}

void GLWidget::set_house_colour(const QColor &colour)
{
    renderer_->set_house_colour(colour);
    update();
}

void GLWidget::set_background(const QColor &colour)
{
    renderer_->set_background(colour);
    update();
}

void GLWidget::initializeGL()
{
    // A new context (the widget moved to another window) starts with no buffers.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &GLWidget::release_gl, Qt::UniqueConnection);
    renderer_->initialize_gl();
}

void GLWidget::resizeGL(int w, int h)
{
    renderer_->resize_gl(w, h, state_);
}

void GLWidget::paintGL()
{
    renderer_->paint_gl(state_, shading_);
}

void GLWidget::keyPressEvent(QKeyEvent *event)
{
    state_.key_press(event->key());
    // Every key ends here, used or not, so the tab's shortcuts never see the view's keys.
    event->accept();
    update();
}

void GLWidget::mousePressEvent(QMouseEvent *event)
{
    // Any button takes focus, so keys go to the view after a click.
    state_.mouse_press(event->button(), event->position());
    setFocus(Qt::MouseFocusReason);
}

void GLWidget::mouseMoveEvent(QMouseEvent *event)
{
    // Only moves that the state reports as changing the view repaint it.
    if (state_.mouse_move(event->position()))
        update();
}

void GLWidget::mouseReleaseEvent(QMouseEvent *)
{
    state_.mouse_release();
}

void GLWidget::wheelEvent(QWheelEvent *event)
{
    // Qt gives the wheel in eighths of a degree, 120 for a usual notch.
    state_.wheel(event->angleDelta().y());
    update();
}
