// Painting a textured W3D model of 200,000 triangles in the view at 800x600, from
// the view's GPU buffers, beside the same model sent vertex by vertex in immediate
// mode (the way the view drew before) and a frame that only clears, in the same run.
// Every frame turns the model a little, as a drag does, so nothing can be reused
// from the frame before. Run under a display with OpenGL, e.g.:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench_w3d_render
//       --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
// (one command line).
// Each iteration is one frame drawn into the view's framebuffer and finished. "fps"
// is frames per second of wall time; "CPU" is the time of every thread of the
// process (the software renderer's own threads too) per frame, which a busy machine
// disturbs less.

#include "tabs/gl_widget.h"

#include <QApplication>
#include <QKeyEvent>
#include <QOpenGLContext>

#include <GL/gl.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

constexpr int VIEW_WIDTH = 800;
constexpr int VIEW_HEIGHT = 600;

// A 64x64 checker texture as an uncompressed TGA.
QByteArray checker_tga()
{
    QByteArray tga(18, '\0');
    tga[2] = 2;
    tga[12] = 64;
    tga[14] = 64;
    tga[16] = 24;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool dark = ((x / 8) + (y / 8)) % 2;
            tga.append(dark ? "\x40\x60\x30" : "\xd0\xc0\xa0", 3);
        }
    return tga;
}

// A closed sphere of rings x segments quads, two triangles each, corners
// counter-clockwise from outside, face normals as the reader would give them: one
// single-sided, opaque, textured mesh of a named model, with its shader, vertex
// material and texture stage, as an exported unit has them.
model::DataContext sphere(int rings, int segments)
{
    model::Mesh mesh;
    std::vector<model::Vector> uv;
    for (int r = 0; r <= rings; ++r) {
        const double theta = std::numbers::pi * r / rings;
        for (int s = 0; s <= segments; ++s) {
            const double phi = 2 * std::numbers::pi * s / segments;
            const model::Vector n(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                                  float(std::cos(theta)));
            mesh.verts.emplace_back(n.x * 20.0f, n.y * 20.0f, n.z * 20.0f);
            mesh.normals.push_back(n);
            uv.emplace_back(float(s) / float(segments) * 8.0f, float(r) / float(rings) * 4.0f, 0.0f);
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
            add(i, i + row, i + 1);
            add(i + 1, i + row, i + row + 1);
        }
    }
    model::MeshHeader header;
    header.container_name = QStringLiteral("BENCHUNIT");
    header.mesh_name = QStringLiteral("BODY");
    header.face_count = quint32(mesh.triangles.size());
    header.vert_count = quint32(mesh.verts.size());
    mesh.header = header;
    model::Shader shader;
    shader.depth_compare = 3; // pass when nearer or equal
    shader.depth_mask = 1;
    shader.dest_blend = 0; // opaque: one, zero
    shader.src_blend = 1;
    shader.pri_gradient = 1; // modulate
    shader.texturing = 1;
    mesh.shaders.push_back(shader);
    model::VertexMaterial material;
    material.vm_name = QStringLiteral("Body");
    model::VertexMaterialInfo info;
    info.ambient = info.diffuse = {255, 255, 255, 255};
    material.vm_info = info;
    mesh.vert_materials.push_back(material);
    model::Texture texture;
    texture.file = QStringLiteral("checker.tga");
    mesh.textures.push_back(texture);
    model::MaterialPass pass;
    pass.vertex_material_ids = {0};
    pass.shader_ids = {0};
    model::TextureStage stage;
    stage.tx_ids.push_back({0});
    stage.tx_coords.push_back(uv);
    pass.tx_stages.push_back(stage);
    mesh.material_passes.push_back(pass);
    model::DataContext context;
    context.meshes.push_back(std::move(mesh));
    return context;
}

class BenchView : public GLWidget
{
public:
    using GLWidget::GLWidget;
    using GLWidget::paintGL;

    // Turns the model as the arrow key does, between frames.
    void turn()
    {
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        keyPressEvent(&right);
    }
};

// One shown view for the whole run, dropped by main before the application goes.
std::unique_ptr<BenchView> shared_view;
bool view_tried = false;

// Null when no GL context can be had.
BenchView *view()
{
    if (!view_tried) {
        view_tried = true;
        const QByteArray tga = checker_tga();
        auto resolver = std::make_shared<model::IndexedResolver>(
            QStringList{QStringLiteral("checker.tga")}, [tga](const QString &) { return std::optional(tga); });
        shared_view = std::make_unique<BenchView>(nullptr, sphere(250, 400), resolver);
        shared_view->resize(VIEW_WIDTH, VIEW_HEIGHT);
        shared_view->show();
        shared_view->grabFramebuffer(); // creates the context, the buffers and the projection
        if (!shared_view->context() || !shared_view->context()->isValid())
            shared_view.reset();
    }
    return shared_view.get();
}

template <class Frame>
void run_frames(benchmark::State &state, Frame frame)
{
    BenchView *v = view();
    if (!v) {
        state.SkipWithError("no OpenGL context; run under a display (xvfb-run)");
        return;
    }
    v->makeCurrent();
    for (auto _ : state) {
        v->turn();
        frame(*v);
        glFinish();
    }
    v->doneCurrent();
    state.counters["triangles"] = double(v->data_context().meshes[0].triangles.size());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The view as the user sees it: textured, from its buffers.
void BM_PaintTexturedFromBuffers(benchmark::State &state)
{
    run_frames(state, [](BenchView &v) {
        v.set_shading(Shading::Textured);
        v.paintGL();
    });
}
BENCHMARK(BM_PaintTexturedFromBuffers)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_PaintPlainFromBuffers(benchmark::State &state)
{
    run_frames(state, [](BenchView &v) {
        v.set_shading(Shading::Plain);
        v.paintGL();
    });
}
BENCHMARK(BM_PaintPlainFromBuffers)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The baseline: the plain lit triangles sent one vertex at a time, as the view did
// before it kept buffers.
void immediate_frame(BenchView &v)
{
    // The same frame set-up as the view's: light, camera, z up.
    const GLViewState &s = v.state();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glTranslatef(0.0f, 0.0f, s.zoom);
    glRotated(s.rot_x, 1.0, 0.0, 0.0);
    glRotated(s.rot_y, 0.0, 1.0, 0.0);
    glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
    glTranslatef(-s.bbox_center[0], -s.bbox_center[1], -s.bbox_center[2]);
    for (const model::Mesh &mesh : v.data_context().meshes) {
        const size_t count = mesh.verts.size();
        glBegin(GL_TRIANGLES);
        for (const model::Triangle &tri : mesh.triangles) {
            if (tri.vert_ids[0] >= count || tri.vert_ids[1] >= count || tri.vert_ids[2] >= count)
                continue;
            for (const quint32 id : tri.vert_ids) {
                const model::Vector &p = mesh.verts[id];
                glNormal3f(tri.normal.x, tri.normal.y, tri.normal.z);
                glVertex3f(p.x, p.y, p.z);
            }
        }
        glEnd();
    }
}

void BM_PaintPlainImmediate(benchmark::State &state)
{
    run_frames(state, immediate_frame);
}
BENCHMARK(BM_PaintPlainImmediate)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Where the time goes: the same two frames with every pixel cut away by a one-pixel
// scissor, so the vertices are sent, lit and set up as triangles but the software
// renderer fills (almost) nothing. What is left of a full frame is pixel work.
void BM_PaintTexturedNoPixels(benchmark::State &state)
{
    run_frames(state, [](BenchView &v) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
        v.set_shading(Shading::Textured);
        v.paintGL();
        glDisable(GL_SCISSOR_TEST);
    });
}
BENCHMARK(BM_PaintTexturedNoPixels)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_PaintPlainImmediateNoPixels(benchmark::State &state)
{
    run_frames(state, [](BenchView &v) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
        immediate_frame(v);
        glDisable(GL_SCISSOR_TEST);
    });
}
BENCHMARK(BM_PaintPlainImmediateNoPixels)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The floor: a frame of the same size that only clears.
void BM_ClearOnly(benchmark::State &state)
{
    run_frames(state, [](BenchView &) { glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); });
}
BENCHMARK(BM_ClearOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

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
