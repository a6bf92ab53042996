#pragma once
// Draws a model scene with OpenGL's fixed-function pipeline from buffers built once
// per model: rigid meshes are placed by a matrix, skinned ones refilled when the
// pose changes. Textures are found through a resolver and decoded once.

#include "model/view/asset_resolver.h"
#include "model/view/gl_view_state.h"
#include "model/view/model_scene.h"

#include <QColor>
#include <QHash>
#include <QSet>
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
    // Every vertex of the shown level where it is drawn, for fitting the camera; a
    // model without meshes gives its joints.
    std::vector<model::Vector> placed_points() const;
    // Lines from each joint to its parent and a dot on each joint, over the meshes.
    bool show_bones() const { return m_show_bones; }
    void set_show_bones(bool show) { m_show_bones = show; }
    // Meshes (by their index in the model) left out of the drawing.
    bool mesh_visible(size_t mesh) const { return !m_hidden_meshes.contains(mesh); }
    void set_mesh_visible(size_t mesh, bool visible);
    // The player's colour that tints the meshes the game tints (HOUSECOLOR...).
    QColor house_colour() const { return m_house_colour; }
    void set_house_colour(const QColor &colour) { m_house_colour = colour; }
    void set_background(const QColor &colour) { m_background = colour; }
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
    void draw_bones();
    std::vector<model::Vector> joints() const;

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
    bool m_show_bones = false;
    QSet<size_t> m_hidden_meshes;
    QColor m_house_colour{40, 90, 220};
    QColor m_background{51, 51, 51};
    QOpenGLFunctions m_gl;
    bool m_gl_ready = false;
};
