#pragma once
// The OpenGL view of a W3D model: every mesh as plain lit triangles, turned and moved
// by the keys, the mouse, the wheel and the public controls below.

#include "model/common/structs/data_context.h"
#include "tabs/gl_view_state.h"

#include <QOpenGLWidget>

class GLWidget : public QOpenGLWidget
{
    Q_OBJECT

public:
    GLWidget(QWidget *parent, model::DataContext data_context);

    const model::DataContext &data_context() const { return data_context_; }
    const GLViewState &state() const { return state_; }

    // Fits the camera to the model again; angles back to the front view.
    void compute_bounding_box();
    // "front", "back", "left", "right", "top", "bottom"; other names do nothing.
    void set_camera_preset(const QString &name);
    void reset_camera();
    // The name is kept as given; one that is not a preset leaves the light as it was.
    void set_lighting(const QString &preset);
    void zoom_in();
    void zoom_out();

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
    model::DataContext data_context_;
    GLViewState state_;
};
