/*
 * Turns one mesh of a model scene into the arrays the GPU draws it from. build_part drops
 * triangles whose corners fall outside the vertex list and gives each remaining triangle a
 * material state for each pass. It sorts them into batches and appends each pass's texture
 * coordinates and colours. fill_positions then writes positions and normals for a pose, and upload
 * copies everything into one vertex buffer and one index buffer, at the offsets PartBuffers
 * computes. upload reads the sizes the other two set, so it must run after them.
 */
#include "tabs/w3d_part_buffers.h"

#include "tabs/w3d_materials.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

using model::Mesh;
using model::Vector;

namespace w3d_gl {

namespace {

// The lists of one material pass the drawing reads. A mesh without passes is drawn
// as one pass with none of them.
struct PassLists {
    // Pointers into the mesh or into the function-local empty lists; they stay valid as long as
    // the mesh does.
    const std::vector<qint32> *texture_ids;
    const std::vector<Vector> *coords;
    const std::vector<quint32> *shader_ids;
    const std::vector<quint32> *material_ids;
    const std::vector<model::RGBA> *dcg;
};

// Only the first id list and the first coordinate list of the first texture stage are read. A pass
// index past the mesh's list gets the shared empty lists, so callers can index without checking.
PassLists pass_lists(const Mesh &mesh, size_t index)
{
    static const std::vector<qint32> no_ids;
    static const std::vector<Vector> no_coords;
    static const std::vector<quint32> no_uids;
    static const std::vector<model::RGBA> no_colours;
    if (index >= mesh.material_passes.size())
        return {&no_ids, &no_coords, &no_uids, &no_uids, &no_colours};
    const model::MaterialPass &pass = mesh.material_passes[index];
    const model::TextureStage *stage = pass.tx_stages.empty() ? nullptr : &pass.tx_stages[0];
    // With no stage, or a stage without coordinate lists, the pass's own tx_coords are used.
    PassLists lists{stage && !stage->tx_ids.empty() ? &stage->tx_ids[0] : &no_ids,
                    stage && !stage->tx_coords.empty() ? &stage->tx_coords[0] : &pass.tx_coords,
                    &pass.shader_ids, &pass.vertex_material_ids, &pass.dcg};
    // A later pass without coordinates of its own maps its texture as the first does.
    if (lists.coords->empty() && index > 0)
        lists.coords = pass_lists(mesh, 0).coords;
    return lists;
}

// The material state of triangle `t` in one pass.
Batch triangle_state(const Mesh &mesh, const PassLists &lists, size_t t, int pass, const QString &fx_texture)
{
    Batch key;
    key.pass = pass;
    // The default test is depth_function's answer for code 0: GL_LESS in pass 0 and GL_LEQUAL in
    // later passes. A shader record overrides it below.
    key.depth_func = depth_function(0, pass > 0);
    const std::optional<quint32> shader_id = model::list_entry(*lists.shader_ids, t);
    const model::Shader *shader = shader_id && *shader_id < mesh.shaders.size() ? &mesh.shaders[*shader_id] : nullptr;
    // A triangle without a valid shader counts as textured; a shader whose texturing is 0 gets no
    // texture, even when the triangle names one.
    const bool texturing = !shader || shader->texturing != 0;
    // A texture id must be non-negative and inside mesh.textures. Otherwise the shader-material
    // texture is used, which the caller only passes for pass 0 when that pass has no texture ids.
    if (const auto tex = model::list_entry(*lists.texture_ids, t); tex && *tex >= 0 && size_t(*tex) < mesh.textures.size()) {
        if (texturing)
            key.texture = mesh.textures[size_t(*tex)].file.toLower();
    } else if (!fx_texture.isEmpty()) {
        key.texture = fx_texture.toLower();
    }
    if (shader) {
        key.src = source_blend(shader->src_blend);
        key.dst = dest_blend(shader->dest_blend);
        // Anything but ONE/ZERO counts as blended. For example, source code 2 with destination
        // code 5 gives SRC_ALPHA/ONE_MINUS_SRC_ALPHA, which is blended.
        key.blended = !(key.src == GL_ONE && key.dst == GL_ZERO);
        key.alpha_test = shader->alpha_test != 0;
        key.depth_write = shader->depth_mask != 0;
        key.depth_func = depth_function(shader->depth_compare, pass > 0);
    }
    const auto &ids = mesh.triangles[t].vert_ids;
    // Emissive comes only from the vertex material of the triangle's first corner.
    if (const auto vm = model::list_entry(*lists.material_ids, ids[0]); vm && *vm < mesh.vert_materials.size()) {
        if (const auto &info = mesh.vert_materials[*vm].vm_info)
            key.emissive = {info->emissive.r / 255.0f, info->emissive.g / 255.0f, info->emissive.b / 255.0f, 1};
    }
    return key;
}

// The order in which states are compared for sorting and batching. blended comes first, so opaque
// triangles (false) sort before blended ones; the texture name and the remaining state follow.
// first, count and pass are not part of it.
auto state_tie(const Batch &b)
{
    return std::tie(b.blended, b.texture, b.src, b.dst, b.alpha_test, b.depth_write, b.depth_func, b.emissive);
}

// Texture coordinates and colours of every vertex in one pass, appended.
void add_vertex_arrays(const Mesh &mesh, const PassLists &lists, PartBuffers &out)
{
    // Appends exactly one uv pair and four colour bytes for each mesh vertex, so pass p's block
    // starts at p times the vertex count, which is where uv_at and colour_at point.
    const std::vector<Vector> &coords = *lists.coords;
    const std::vector<model::RGBA> &dcg = *lists.dcg;
    for (size_t id = 0; id < mesh.verts.size(); ++id) {
        // A vertex without coordinates in this pass gets (0,0).
        const Vector uv = id < coords.size() ? coords[id] : Vector();
        out.uv.push_back(uv.x);
        out.uv.push_back(uv.y);
        // The colour starts white. The vertex material's diffuse and clamped opacity replace it,
        // and the dcg colour then multiplies it. For example, diffuse 255,128,0 with opacity 0.5
        // and dcg 255,255,255,128 gives 1, 0.502, 0, 0.251, stored as bytes 255,128,0,64.
        std::array<float, 4> c{1, 1, 1, 1};
        if (const auto vm = model::list_entry(*lists.material_ids, id); vm && *vm < mesh.vert_materials.size()) {
            if (const auto &info = mesh.vert_materials[*vm].vm_info)
                c = {info->diffuse.r / 255.0f, info->diffuse.g / 255.0f, info->diffuse.b / 255.0f,
                     std::clamp(info->opacity, 0.0f, 1.0f)};
        }
        if (id < dcg.size())
            c = {c[0] * dcg[id].r / 255.0f, c[1] * dcg[id].g / 255.0f, c[2] * dcg[id].b / 255.0f,
                 c[3] * dcg[id].a / 255.0f};
        for (float v : c)
            out.colour.push_back(quint8(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)));
    }
}

}  // namespace

void build_part(const model::ModelScene &scene, const model::ScenePart &part, PartBuffers &out)
{
    const Mesh &mesh = scene.context().meshes[part.mesh];
    out.part = part;
    out.two_sided = model::mesh_is_two_sided(mesh);
    out.faces_camera = model::mesh_faces_camera(mesh);
    out.vertices = mesh.verts.size();
    // There is at least one pass, so a mesh without material passes still gets its batches and one
    // block of vertex arrays.
    out.passes = std::max<size_t>(1, mesh.material_passes.size());

    // Corner indices come from the file unchecked; a triangle naming a corner that
    // is not there is left out rather than read past the list.
    std::vector<size_t> drawn;
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto &ids = mesh.triangles[t].vert_ids;
        if (ids[0] < out.vertices && ids[1] < out.vertices && ids[2] < out.vertices)
            drawn.push_back(t);
    }

    struct Tri {
        size_t index;
        Batch key;
    };
    // Every pass covers the whole mesh, drawn after the ones before it.
    for (size_t pass = 0; pass < out.passes; ++pass) {
        const PassLists lists = pass_lists(mesh, pass);
        // The shader-material texture is looked up only for the first pass, and only when that
        // pass has no texture ids.
        const QString fx_texture =
            pass == 0 && lists.texture_ids->empty() ? model::shader_material_texture(mesh) : QString();
        std::vector<Tri> tris;
        tris.reserve(drawn.size());
        for (const size_t t : drawn)
            tris.push_back({t, triangle_state(mesh, lists, t, int(pass), fx_texture)});
        // Opaque batches first, then the blended ones; like materials together.
        std::stable_sort(tris.begin(), tris.end(),
                         [](const Tri &a, const Tri &b) { return state_tie(a.key) < state_tie(b.key); });

        // The first pass's corners also make the plain drawing, each with its face normal.
        std::vector<quint32> &indices = pass == 0 ? out.corners : out.later_corners;
        // The indices of later passes sit after all first-pass indices in the index buffer, so
        // their batch offsets start at corners.size(). For example, 30 first-pass corners put pass
        // 1's first batch at 30.
        const int base = pass == 0 ? 0 : int(out.corners.size());
        for (const Tri &tri : tris) {
            const model::Triangle &triangle = mesh.triangles[tri.index];
            // A batch starts when the pass changes or the state differs from the previous
            // triangle's. Since tris is sorted, each distinct state within a pass becomes exactly
            // one batch.
            if (out.batches.empty() || out.batches.back().pass != int(pass) ||
                state_tie(out.batches.back()) != state_tie(tri.key)) {
                Batch batch = tri.key;
                batch.first = base + int(indices.size());
                out.batches.push_back(batch);
            }
            // count is in indices, three for each triangle.
            out.batches.back().count += 3;
            for (const quint32 id : triangle.vert_ids) {
                indices.push_back(id);
                // file_normals stays parallel to corners, with one entry for each first-pass
                // corner.
                if (pass == 0)
                    out.file_normals.push_back(triangle.normal);
            }
        }
        // Called once per pass, so the uv and colour blocks follow pass order.
        add_vertex_arrays(mesh, lists, out);
    }
}

void fill_positions(const model::ModelScene &scene, const std::vector<model::Mat4> &bones, PartBuffers &buffers)
{
    std::vector<Vector> positions, normals;
    const Mesh &mesh = scene.context().meshes[buffers.part.mesh];
    if (buffers.part.skinned) {
        // Skinned parts take their positions and normals from the posed skeleton.
        scene.posed_vertices(buffers.part, bones, positions, &normals);
    } else {
        positions = mesh.verts;
        // Unskinned parts use the file's positions. Normals are copied where the file has them,
        // and (0,0,1) fills the rest.
        normals.resize(positions.size(), Vector(0, 0, 1));
        std::copy_n(mesh.normals.begin(), std::min(mesh.normals.size(), normals.size()), normals.begin());
    }
    // The file's normals are used only when there are at least as many as there are vertices.
    // Otherwise they are zeroed and rebuilt from face normals below.
    const bool has_normals = mesh.normals.size() >= mesh.verts.size();
    if (!has_normals)
        std::fill(normals.begin(), normals.end(), Vector(0, 0, 0));

    const size_t n = buffers.corners.size();
    buffers.positions.resize(n * 3);
    buffers.face_normals.resize(n * 3);
    for (size_t i = 0; i < n; ++i) {
        const Vector &p = positions[buffers.corners[i]];
        Vector face = buffers.file_normals[i];
        if (buffers.part.skinned) {
            // t is the first corner of the triangle that holds corner i: corner 7 gives 6, so the
            // triangle is corners 6, 7 and 8. A skinned face's normal is recomputed from the posed
            // positions, because the file's normal belongs to the rest pose.
            const size_t t = i - i % 3;
            face = face_normal(positions[buffers.corners[t]], positions[buffers.corners[t + 1]],
                               positions[buffers.corners[t + 2]]);
        }
        // Without normals of its own, a vertex takes the sum of its faces'.
        if (!has_normals) {
            // Each first-pass corner adds its face normal to its vertex, so every triangle counts
            // once at each of its three vertices.
            Vector &sum = normals[buffers.corners[i]];
            sum = {sum.x + face.x, sum.y + face.y, sum.z + face.z};
        }
        const float values[6] = {p.x, p.y, p.z, face.x, face.y, face.z};
        std::copy_n(values, 3, &buffers.positions[i * 3]);
        std::copy_n(values + 3, 3, &buffers.face_normals[i * 3]);
    }
    buffers.vertex_positions.resize(positions.size() * 3);
    buffers.vertex_normals.resize(positions.size() * 3);
    for (size_t v = 0; v < positions.size(); ++v) {
        Vector nv = normals[v];
        if (!has_normals) {
            const float len = std::sqrt(nv.x * nv.x + nv.y * nv.y + nv.z * nv.z);
            // The summed normal is normalized; a vertex that no drawn triangle touches sums to
            // zero and gets (0,0,1).
            nv = len > 0 ? Vector(nv.x / len, nv.y / len, nv.z / len) : Vector(0, 0, 1);
        }
        const float values[6] = {positions[v].x, positions[v].y, positions[v].z, nv.x, nv.y, nv.z};
        std::copy_n(values, 3, &buffers.vertex_positions[v * 3]);
        std::copy_n(values + 3, 3, &buffers.vertex_normals[v * 3]);
    }
}

void upload(QOpenGLFunctions &gl, PartBuffers &buffers, bool positions_only)
{
    // The first upload creates both buffers and forces a full upload, because a positions-only
    // upload would write into storage that was never allocated.
    if (!buffers.vbo) {
        gl.glGenBuffers(1, &buffers.vbo);
        gl.glGenBuffers(1, &buffers.ibo);
        positions_only = false;
    }
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffers.vbo);
    if (!positions_only) {
        // glBufferData with null data sizes the whole layout at once, and the pieces are written
        // at PartBuffers' offsets. Skinned parts are hinted as dynamic because their positions are
        // rewritten for each pose.
        gl.glBufferData(GL_ARRAY_BUFFER, buffers.total_bytes(), nullptr,
                        buffers.part.skinned ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        // Every pass's coordinates, then every pass's colours, one after the other.
        gl.glBufferSubData(GL_ARRAY_BUFFER, buffers.uv_at(), qsizetype(buffers.uv.size() * sizeof(float)),
                           buffers.uv.data());
        gl.glBufferSubData(GL_ARRAY_BUFFER, buffers.colour_at(), qsizetype(buffers.colour.size()),
                           buffers.colour.data());
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers.ibo);
        // The first-pass corners go at offset 0 and the later passes' corners follow them,
        // matching the batch offsets build_part gave.
        const qsizetype first_bytes = buffers.count() * qsizetype(sizeof(quint32));
        gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, buffers.index_count() * qsizetype(sizeof(quint32)), nullptr,
                        GL_STATIC_DRAW);
        gl.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, first_bytes, buffers.corners.data());
        if (!buffers.later_corners.empty())
            gl.glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, first_bytes,
                               qsizetype(buffers.later_corners.size() * sizeof(quint32)), buffers.later_corners.data());
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    // Positions and normals are written on every call; the uv and colour ranges, and the index
    // buffer, only on a full upload.
    gl.glBufferSubData(GL_ARRAY_BUFFER, 0, buffers.corner_bytes(), buffers.positions.data());
    gl.glBufferSubData(GL_ARRAY_BUFFER, buffers.face_normals_at(), buffers.corner_bytes(),
                       buffers.face_normals.data());
    gl.glBufferSubData(GL_ARRAY_BUFFER, buffers.vertex_positions_at(), buffers.vertex_bytes(),
                       buffers.vertex_positions.data());
    gl.glBufferSubData(GL_ARRAY_BUFFER, buffers.vertex_normals_at(), buffers.vertex_bytes(),
                       buffers.vertex_normals.data());
    buffers.dirty = false;
}

}  // namespace w3d_gl
