#pragma once
// Draws a model scene with OpenGL's fixed-function pipeline from buffers built once
// per model: rigid meshes are placed by a matrix, skinned ones refilled when the
// pose changes. Textures are found through a resolver and decoded once.

#include "model/view/asset_resolver.h"
#include "model/view/gl_view_state.h"
#include "model/view/model_scene.h"

#include <QHash>
#include <QImage>
#include <QOpenGLFunctions>
#include <QStringList>

#include <memory>
#include <vector>

namespace w3d_gl {
struct PartBuffers;
}

enum class Shading { Textured, Plain, Wireframe };

// "Textured", "Plain", "Wireframe" in the order the shading list shows them.
const QStringList &shading_names();

class W3DRenderer {
public:
    // `scene` must outlive the renderer; `resolver` may be null (no textures).
    W3DRenderer(const model::ModelScene &scene, const model::AssetResolver *resolver);
    ~W3DRenderer();
    W3DRenderer(const W3DRenderer &) = delete;
    W3DRenderer &operator=(const W3DRenderer &) = delete;

    int level() const { return m_level; }
    void set_level(int level);
    // The animation pose to draw; empty: the rest pose.
    void set_pose(std::vector<model::PivotPose> pose);
    // Every vertex of the shown level where it is drawn, for fitting the camera.
    std::vector<model::Vector> placed_points() const;
    // Texture names the model asks for that were not found or not decoded.
    QStringList missing_textures() const { return m_missing; }

    // The GL calls below need the context current. Buffers and textures are made
    // at the first paint and kept until release().
    void initialize_gl();
    void resize_gl(int w, int h, const GLViewState &state);
    void paint_gl(const GLViewState &state, Shading shading);
    void release_gl();

private:
    using PartBuffers = w3d_gl::PartBuffers;

    void build_cpu();
    void load_images(const PartBuffers &buffers);
    unsigned texture_for(const QString &name);
    void draw_part(const PartBuffers &buffers, Shading shading, bool blended_pass);

    const model::ModelScene &m_scene;
    const model::AssetResolver *m_resolver;
    int m_level = 0;
    std::vector<model::PivotPose> m_pose;
    std::vector<model::Mat4> m_bones;
    std::vector<std::unique_ptr<PartBuffers>> m_parts;
    QHash<QString, QImage> m_images;  // by lower-case name; null: missing
    QHash<QString, unsigned> m_textures;
    std::vector<unsigned> m_dead_buffers;
    QStringList m_missing;
    QOpenGLFunctions m_gl;
    bool m_gl_ready = false;
};
