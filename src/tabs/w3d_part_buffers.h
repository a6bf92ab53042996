#pragma once
// The CPU side of a drawn mesh: its triangles sorted into batches of like material,
// the vertex arrays the GPU buffer is filled from, and the upload itself.

#include "model/view/model_scene.h"

#include <GL/gl.h>

#include <QOpenGLFunctions>
#include <QString>

#include <array>
#include <vector>

namespace w3d_gl {

// A run of indices drawn with one material state.
struct Batch {
    int first = 0;
    int count = 0;
    QString texture;  // lower-case name; empty: none
    std::array<float, 4> emissive{0, 0, 0, 1};
    bool blended = false;
    GLenum src = GL_ONE;
    GLenum dst = GL_ZERO;
    bool alpha_test = false;
    bool depth_write = true;
    GLenum depth_func = GL_LESS;
    int pass = 0;  // the material pass: its texture coordinates and colours
};

// Two layouts of one part in one buffer: every corner on its own with the face's
// normal, for the plain and wire drawing; and the mesh's shared vertices with their
// own normals, indexed, for the textured drawing, with texture coordinates and
// colours for each material pass.
struct PartBuffers {
    model::ScenePart part;
    bool two_sided = false;
    bool faces_camera = false;
    std::vector<quint32> corners;     // vertex index of each corner, in batch order
    std::vector<quint32> later_corners; // the same for the passes after the first
    std::vector<model::Vector> file_normals; // the file's face normal of each corner
    std::vector<float> positions, face_normals;        // per corner
    std::vector<float> vertex_positions, vertex_normals; // per vertex
    std::vector<float> uv;                               // per pass and vertex
    std::vector<quint8> colour;                          // per pass and vertex
    size_t vertices = 0;
    size_t passes = 1;
    std::vector<Batch> batches;
    GLuint vbo = 0;
    GLuint ibo = 0;
    bool dirty = true;

    qsizetype count() const { return qsizetype(corners.size()); }
    qsizetype vertex_count() const { return qsizetype(vertices); }
    qsizetype index_count() const { return count() + qsizetype(later_corners.size()); }
    qsizetype corner_bytes() const { return count() * 3 * qsizetype(sizeof(float)); }
    qsizetype vertex_bytes() const { return vertex_count() * 3 * qsizetype(sizeof(float)); }
    // Where each array starts in the buffer.
    qsizetype face_normals_at() const { return corner_bytes(); }
    qsizetype vertex_positions_at() const { return 2 * corner_bytes(); }
    qsizetype vertex_normals_at() const { return vertex_positions_at() + vertex_bytes(); }
    qsizetype uv_bytes() const { return vertex_count() * 2 * qsizetype(sizeof(float)); }
    qsizetype uv_at(int pass = 0) const { return vertex_normals_at() + vertex_bytes() + pass * uv_bytes(); }
    qsizetype colour_at(int pass = 0) const { return uv_at(int(passes)) + pass * vertex_count() * 4; }
    qsizetype total_bytes() const { return colour_at(int(passes)); }
};

// Sorts the part's triangles into batches and fills every array but the positions.
void build_part(const model::ModelScene &scene, const model::ScenePart &part, PartBuffers &out);
// Fills the positions and normals for the pose given by `bones`.
void fill_positions(const model::ModelScene &scene, const std::vector<model::Mat4> &bones, PartBuffers &buffers);
// Copies the arrays to the GPU, only the positions and normals when `positions_only`
// and the buffers exist. Needs the context current.
void upload(QOpenGLFunctions &gl, PartBuffers &buffers, bool positions_only);

}  // namespace w3d_gl
