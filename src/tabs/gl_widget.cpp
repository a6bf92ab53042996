#include "tabs/gl_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <utility>

namespace {

void apply_light(const LightingPreset &preset)
{
    glLightfv(GL_LIGHT0, GL_POSITION, preset.position.data());
    glLightfv(GL_LIGHT0, GL_AMBIENT, preset.ambient.data());
    glLightfv(GL_LIGHT0, GL_DIFFUSE, preset.diffuse.data());
}

} // namespace

GLWidget::GLWidget(QWidget *parent, model::DataContext data_context)
    : QOpenGLWidget(parent), data_context_(std::move(data_context))
{
    setFocusPolicy(Qt::StrongFocus);
    compute_bounding_box();
}

void GLWidget::compute_bounding_box()
{
    state_.compute_bounding_box(data_context_.meshes);
}

void GLWidget::set_camera_preset(const QString &name)
{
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

void GLWidget::initializeGL()
{
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    apply_light(LIGHTING_PRESETS[0]);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
}

void GLWidget::resizeGL(int w, int h)
{
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(GLViewState::FIELD_OF_VIEW, double(w) / double(std::max(h, 1)), 0.1, 1000.0);
    glMatrixMode(GL_MODELVIEW);
}

void GLWidget::paintGL()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();

    // Set under the identity, so the light stays fixed to the camera.
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    if (const LightingPreset *preset = find_lighting_preset(state_.lighting_preset))
        apply_light(*preset);

    // Turn about the box centre, then push the model away from the eye.
    const auto &c = state_.bbox_center;
    glTranslatef(0.0f, 0.0f, state_.zoom);
    glTranslatef(c[0], c[1], c[2]);
    glRotated(state_.rot_x, 1.0, 0.0, 0.0);
    glRotated(state_.rot_y, 0.0, 1.0, 0.0);
    glTranslatef(-c[0], -c[1], -c[2]);

    for (const model::Mesh &mesh : data_context_.meshes) {
        const size_t count = mesh.verts.size();
        glBegin(GL_TRIANGLES);
        for (const model::Triangle &tri : mesh.triangles) {
            // Corner indices come from the file unchecked; a triangle naming a corner
            // that is not there is left out rather than read past the list.
            if (tri.vert_ids[0] >= count || tri.vert_ids[1] >= count || tri.vert_ids[2] >= count)
                continue;
            for (const quint32 id : tri.vert_ids) {
                const model::Vector &v = mesh.verts[id];
                glNormal3f(tri.normal.x, tri.normal.y, tri.normal.z);
                glVertex3f(v.x, v.y, v.z);
            }
        }
        glEnd();
    }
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
    state_.mouse_press(event->button(), event->position());
    setFocus(Qt::MouseFocusReason);
}

void GLWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (state_.mouse_move(event->position()))
        update();
}

void GLWidget::mouseReleaseEvent(QMouseEvent *)
{
    state_.mouse_release();
}

void GLWidget::wheelEvent(QWheelEvent *event)
{
    state_.wheel(event->angleDelta().y());
    update();
}
