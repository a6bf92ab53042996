// Painting a W3D model of 200,000 triangles in the view, beside a frame that only
// clears, in the same run. Run under a display with OpenGL, e.g.:
//   xvfb-run -a -s "-screen 0 1280x800x24" build-bench/bench/bench_w3d_render
// Each iteration is one frame drawn into the view's framebuffer and finished.

#include "tabs/gl_widget.h"

#include <QApplication>
#include <QOpenGLContext>

#include <GL/gl.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

constexpr int VIEW_WIDTH = 800;
constexpr int VIEW_HEIGHT = 600;

// A sphere of rings x segments quads, two triangles each, corners counter-clockwise
// from outside, face normals as the reader would give them.
model::DataContext sphere(int rings, int segments)
{
    model::Mesh mesh;
    for (int r = 0; r <= rings; ++r) {
        const double theta = std::numbers::pi * r / rings;
        for (int s = 0; s <= segments; ++s) {
            const double phi = 2 * std::numbers::pi * s / segments;
            mesh.verts.emplace_back(float(std::sin(theta) * std::cos(phi)) * 20.0f,
                                    float(std::cos(theta)) * 20.0f,
                                    float(std::sin(theta) * std::sin(phi)) * 20.0f);
        }
    }
    auto add = [&](quint32 a, quint32 b, quint32 c) {
        const model::Vector &p = mesh.verts[a], &q = mesh.verts[b], &t = mesh.verts[c];
        const float ux = q.x - p.x, uy = q.y - p.y, uz = q.z - p.z;
        const float vx = t.x - p.x, vy = t.y - p.y, vz = t.z - p.z;
        float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (len > 0) {
            nx /= len;
            ny /= len;
            nz /= len;
        }
        model::Triangle tri;
        tri.vert_ids = {a, b, c};
        tri.normal = {nx, ny, nz};
        mesh.triangles.push_back(tri);
    };
    const quint32 row = quint32(segments + 1);
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const quint32 i = quint32(r) * row + quint32(s);
            add(i, i + 1, i + row);
            add(i + 1, i + row + 1, i + row);
        }
    }
    model::DataContext context;
    context.meshes.push_back(std::move(mesh));
    return context;
}

class BenchView : public GLWidget
{
public:
    using GLWidget::GLWidget;
    using GLWidget::paintGL;
};

// One shown view for the whole run, dropped by main before the application goes.
std::unique_ptr<BenchView> shared_view;
bool view_tried = false;

// Null when no GL context can be had.
BenchView *view()
{
    if (!view_tried) {
        view_tried = true;
        shared_view = std::make_unique<BenchView>(nullptr, sphere(250, 400));
        shared_view->resize(VIEW_WIDTH, VIEW_HEIGHT);
        shared_view->show();
        shared_view->grabFramebuffer(); // creates the context and sets the projection
        if (!shared_view->context() || !shared_view->context()->isValid())
            shared_view.reset();
    }
    return shared_view.get();
}

void BM_PaintModel(benchmark::State &state)
{
    BenchView *v = view();
    if (!v) {
        state.SkipWithError("no OpenGL context; run under a display (xvfb-run)");
        return;
    }
    v->makeCurrent();
    for (auto _ : state) {
        v->paintGL();
        glFinish();
    }
    v->doneCurrent();
    state.counters["triangles"] = double(v->data_context().meshes[0].triangles.size());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PaintModel)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: a frame of the same size that only clears.
void BM_ClearOnly(benchmark::State &state)
{
    BenchView *v = view();
    if (!v) {
        state.SkipWithError("no OpenGL context; run under a display (xvfb-run)");
        return;
    }
    v->makeCurrent();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
    }
    v->doneCurrent();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    // Drawing needs a windowing platform; offscreen has no OpenGL.
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
    else
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    shared_view.reset();
    return 0;
}
