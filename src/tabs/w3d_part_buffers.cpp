#include "tabs/w3d_part_buffers.h"

#include "tabs/w3d_materials.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

using model::Mesh;
using model::Vector;

namespace w3d_gl {

void build_part(const model::ModelScene &scene, const model::ScenePart &part, PartBuffers &out)
{
    const Mesh &mesh = scene.context().meshes[part.mesh];
    out.part = part;
    out.two_sided = model::mesh_is_two_sided(mesh);
    out.faces_camera = model::mesh_faces_camera(mesh);
    const model::MaterialPass *pass = mesh.material_passes.empty() ? nullptr : &mesh.material_passes[0];
    static const std::vector<qint32> no_ids;
    static const std::vector<Vector> no_coords;
    static const std::vector<quint32> no_uids;
    static const std::vector<model::RGBA> no_colours;
    const std::vector<qint32> &texture_ids =
        pass && !pass->tx_stages.empty() && !pass->tx_stages[0].tx_ids.empty() ? pass->tx_stages[0].tx_ids[0] : no_ids;
    const std::vector<Vector> &coords = pass && !pass->tx_stages.empty() && !pass->tx_stages[0].tx_coords.empty()
                                            ? pass->tx_stages[0].tx_coords[0]
                                            : (pass ? pass->tx_coords : no_coords);
    const std::vector<quint32> &shader_ids = pass ? pass->shader_ids : no_uids;
    const std::vector<quint32> &material_ids = pass ? pass->vertex_material_ids : no_uids;
    const std::vector<model::RGBA> &dcg = pass ? pass->dcg : no_colours;
    const QString fx_texture = texture_ids.empty() ? shader_material_texture(mesh) : QString();

    struct Tri {
        size_t index;
        Batch key;
        int order;
    };
    std::vector<Tri> tris;
    const size_t count = mesh.verts.size();
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto &ids = mesh.triangles[t].vert_ids;
        // Corner indices come from the file unchecked; a triangle naming a corner
        // that is not there is left out rather than read past the list.
        if (ids[0] >= count || ids[1] >= count || ids[2] >= count)
            continue;
        Batch key;
        const std::optional<quint32> shader_id = entry(shader_ids, t);
        const model::Shader *shader =
            shader_id && *shader_id < mesh.shaders.size() ? &mesh.shaders[*shader_id] : nullptr;
        const bool texturing = !shader || shader->texturing != 0;
        if (const auto tex = entry(texture_ids, t); tex && *tex >= 0 && size_t(*tex) < mesh.textures.size()) {
            if (texturing)
                key.texture = mesh.textures[size_t(*tex)].file.toLower();
        } else if (!fx_texture.isEmpty()) {
            key.texture = fx_texture.toLower();
        }
        if (shader) {
            key.src = source_blend(shader->src_blend);
            key.dst = dest_blend(shader->dest_blend);
            key.blended = !(key.src == GL_ONE && key.dst == GL_ZERO);
            key.alpha_test = shader->alpha_test != 0;
            key.depth_write = shader->depth_mask != 0;
        }
        if (const auto vm = entry(material_ids, ids[0]); vm && *vm < mesh.vert_materials.size()) {
            if (const auto &info = mesh.vert_materials[*vm].vm_info)
                key.emissive = {info->emissive.r / 255.0f, info->emissive.g / 255.0f, info->emissive.b / 255.0f, 1};
        }
        tris.push_back({t, key, 0});
    }
    // Opaque batches first, then the blended ones; like materials together.
    std::stable_sort(tris.begin(), tris.end(), [](const Tri &a, const Tri &b) {
        return std::tie(a.key.blended, a.key.texture, a.key.src, a.key.dst, a.key.alpha_test, a.key.depth_write,
                        a.key.emissive) < std::tie(b.key.blended, b.key.texture, b.key.src, b.key.dst,
                                                   b.key.alpha_test, b.key.depth_write, b.key.emissive);
    });

    for (const Tri &tri : tris) {
        const model::Triangle &triangle = mesh.triangles[tri.index];
        auto same = [&](const Batch &b) {
            return b.texture == tri.key.texture && b.blended == tri.key.blended && b.src == tri.key.src &&
                   b.dst == tri.key.dst && b.alpha_test == tri.key.alpha_test &&
                   b.depth_write == tri.key.depth_write && b.emissive == tri.key.emissive;
        };
        if (out.batches.empty() || !same(out.batches.back())) {
            Batch batch = tri.key;
            batch.first = int(out.corners.size());
            out.batches.push_back(batch);
        }
        out.batches.back().count += 3;
        for (const quint32 id : triangle.vert_ids) {
            out.corners.push_back(id);
            out.file_normals.push_back(triangle.normal);
        }
    }
    // Texture coordinates and colours belong to the vertices.
    for (size_t id = 0; id < mesh.verts.size(); ++id) {
        const Vector uv = id < coords.size() ? coords[id] : Vector();
        out.uv.push_back(uv.x);
        out.uv.push_back(uv.y);
        std::array<float, 4> c{1, 1, 1, 1};
        if (const auto vm = entry(material_ids, id); vm && *vm < mesh.vert_materials.size()) {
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

void fill_positions(const model::ModelScene &scene, const std::vector<model::Mat4> &bones, PartBuffers &buffers)
{
    std::vector<Vector> positions, normals;
    const Mesh &mesh = scene.context().meshes[buffers.part.mesh];
    if (buffers.part.skinned) {
        scene.posed_vertices(buffers.part, bones, positions, &normals);
    } else {
        positions = mesh.verts;
        normals.resize(positions.size(), Vector(0, 0, 1));
        std::copy_n(mesh.normals.begin(), std::min(mesh.normals.size(), normals.size()), normals.begin());
    }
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
            const size_t t = i - i % 3;
            face = face_normal(positions[buffers.corners[t]], positions[buffers.corners[t + 1]],
                               positions[buffers.corners[t + 2]]);
        }
        // Without normals of its own, a vertex takes the sum of its faces'.
        if (!has_normals) {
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
            nv = len > 0 ? Vector(nv.x / len, nv.y / len, nv.z / len) : Vector(0, 0, 1);
        }
        const float values[6] = {positions[v].x, positions[v].y, positions[v].z, nv.x, nv.y, nv.z};
        std::copy_n(values, 3, &buffers.vertex_positions[v * 3]);
        std::copy_n(values + 3, 3, &buffers.vertex_normals[v * 3]);
    }
}

void upload(QOpenGLFunctions &gl, PartBuffers &buffers, bool positions_only)
{
    if (!buffers.vbo) {
        gl.glGenBuffers(1, &buffers.vbo);
        gl.glGenBuffers(1, &buffers.ibo);
        positions_only = false;
    }
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffers.vbo);
    if (!positions_only) {
        gl.glBufferData(GL_ARRAY_BUFFER, buffers.total_bytes(), nullptr,
                          buffers.part.skinned ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        gl.glBufferSubData(GL_ARRAY_BUFFER, buffers.uv_at(), buffers.vertex_count() * 2 * qsizetype(sizeof(float)),
                             buffers.uv.data());
        gl.glBufferSubData(GL_ARRAY_BUFFER, buffers.colour_at(), buffers.vertex_count() * 4, buffers.colour.data());
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers.ibo);
        gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, buffers.count() * qsizetype(sizeof(quint32)),
                          buffers.corners.data(), GL_STATIC_DRAW);
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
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
