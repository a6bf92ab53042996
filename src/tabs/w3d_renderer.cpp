#include "tabs/w3d_renderer.h"

#include "tabs/image_decoder.h"
#include "tabs/w3d_materials.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <optional>

#ifndef GL_GENERATE_MIPMAP
#define GL_GENERATE_MIPMAP 0x8191
#endif
#ifndef GL_LIGHT_MODEL_COLOR_CONTROL
#define GL_LIGHT_MODEL_COLOR_CONTROL 0x81F8
#endif

using model::Mesh;
using namespace w3d_gl;
using model::Vector;

namespace {

void apply_light(const LightingPreset &preset)
{
    glLightfv(GL_LIGHT0, GL_POSITION, preset.position.data());
    glLightfv(GL_LIGHT0, GL_AMBIENT, preset.ambient.data());
    glLightfv(GL_LIGHT0, GL_DIFFUSE, preset.diffuse.data());
}

}  // namespace

const QStringList &shading_names()
{
    static const QStringList names{QStringLiteral("Textured"), QStringLiteral("Plain"), QStringLiteral("Wireframe")};
    return names;
}

struct W3DRenderer::Batch {
    int first = 0;
    int count = 0;
    QString texture;  // key into the images; empty: none
    std::array<float, 4> emissive{0, 0, 0, 1};
    bool blended = false;
    GLenum src = GL_ONE;
    GLenum dst = GL_ZERO;
    bool alpha_test = false;
    bool depth_write = true;
};

// Two layouts of one part in one buffer: every corner on its own with the face's
// normal, for the plain and wire drawing; and the mesh's shared vertices with their
// own normals, texture coordinates and colours, indexed, for the textured drawing.
struct W3DRenderer::PartBuffers {
    model::ScenePart part;
    bool two_sided = false;
    bool faces_camera = false;
    std::vector<quint32> corners;     // vertex index of each corner, in batch order
    std::vector<Vector> file_normals; // the file's face normal of each corner
    std::vector<float> positions, face_normals;        // per corner
    std::vector<float> vertex_positions, vertex_normals; // per vertex
    std::vector<float> uv;                               // per vertex
    std::vector<quint8> colour;                          // per vertex
    std::vector<Batch> batches;
    GLuint vbo = 0;
    GLuint ibo = 0;
    bool dirty = true;

    qsizetype count() const { return qsizetype(corners.size()); }
    qsizetype vertex_count() const { return qsizetype(uv.size() / 2); }
    qsizetype corner_bytes() const { return count() * 3 * qsizetype(sizeof(float)); }
    qsizetype vertex_bytes() const { return vertex_count() * 3 * qsizetype(sizeof(float)); }
    // Where each array starts in the buffer.
    qsizetype face_normals_at() const { return corner_bytes(); }
    qsizetype vertex_positions_at() const { return 2 * corner_bytes(); }
    qsizetype vertex_normals_at() const { return vertex_positions_at() + vertex_bytes(); }
    qsizetype uv_at() const { return vertex_normals_at() + vertex_bytes(); }
    qsizetype colour_at() const { return uv_at() + vertex_count() * 2 * qsizetype(sizeof(float)); }
    qsizetype total_bytes() const { return colour_at() + vertex_count() * 4; }
};

W3DRenderer::W3DRenderer(const model::ModelScene &scene, const model::AssetResolver *resolver)
    : m_scene(scene), m_resolver(resolver)
{
    m_level = scene.most_detailed_level();
    m_bones = scene.bone_transforms();
    build_cpu();
}

W3DRenderer::~W3DRenderer() = default;

void W3DRenderer::set_level(int level)
{
    if (level < 0 || size_t(level) >= m_scene.levels().size() || level == m_level)
        return;
    m_level = level;
    build_cpu();
}

void W3DRenderer::set_pose(std::vector<model::PivotPose> pose)
{
    m_pose = std::move(pose);
    m_bones = m_scene.bone_transforms(m_pose);
    for (auto &part : m_parts) {
        if (part->part.skinned) {
            fill_positions(*part);
            part->dirty = true;
        }
    }
}

std::vector<Vector> W3DRenderer::placed_points() const
{
    std::vector<Vector> all, positions;
    for (const model::ScenePart &part : m_scene.levels()[size_t(m_level)].parts) {
        m_scene.posed_vertices(part, m_bones, positions);
        all.insert(all.end(), positions.begin(), positions.end());
    }
    return all;
}

void W3DRenderer::build_cpu()
{
    for (auto &part : m_parts)
        part->dirty = true;
    std::vector<std::unique_ptr<PartBuffers>> parts;
    for (const model::ScenePart &part : m_scene.levels()[size_t(m_level)].parts) {
        auto buffers = std::make_unique<PartBuffers>();
        build_part(part, *buffers);
        parts.push_back(std::move(buffers));
    }
    // GL buffers of the old level are dropped at the next paint, when the context
    // is current.
    for (auto &old : m_parts)
        if (old->vbo) {
            m_dead_buffers.push_back(old->vbo);
            m_dead_buffers.push_back(old->ibo);
        }
    m_parts = std::move(parts);
}

void W3DRenderer::build_part(const model::ScenePart &part, PartBuffers &out)
{
    const Mesh &mesh = m_scene.context().meshes[part.mesh];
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
        if (!tri.key.texture.isEmpty() && !m_images.contains(tri.key.texture)) {
            QImage image;
            if (m_resolver) {
                if (const auto bytes = model::find_texture(*m_resolver, tri.key.texture)) {
                    const QString ext = bytes->startsWith("DDS ") ? QStringLiteral("dds")
                                                                 : tri.key.texture.section(QLatin1Char('.'), -1);
                    try {
                        image = DecodedImage::decode(*bytes, ext).to_qimage();
                    } catch (const std::exception &) {
                        image = QImage();
                    }
                }
            }
            m_images.insert(tri.key.texture, image);
            if (image.isNull())
                m_missing << tri.key.texture;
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
    fill_positions(out);
}

void W3DRenderer::fill_positions(PartBuffers &buffers) const
{
    std::vector<Vector> positions, normals;
    const Mesh &mesh = m_scene.context().meshes[buffers.part.mesh];
    if (buffers.part.skinned) {
        m_scene.posed_vertices(buffers.part, m_bones, positions, &normals);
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

void W3DRenderer::upload(PartBuffers &buffers, bool positions_only)
{
    if (!buffers.vbo) {
        m_gl.glGenBuffers(1, &buffers.vbo);
        m_gl.glGenBuffers(1, &buffers.ibo);
        positions_only = false;
    }
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, buffers.vbo);
    if (!positions_only) {
        m_gl.glBufferData(GL_ARRAY_BUFFER, buffers.total_bytes(), nullptr,
                          buffers.part.skinned ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
        m_gl.glBufferSubData(GL_ARRAY_BUFFER, buffers.uv_at(), buffers.vertex_count() * 2 * qsizetype(sizeof(float)),
                             buffers.uv.data());
        m_gl.glBufferSubData(GL_ARRAY_BUFFER, buffers.colour_at(), buffers.vertex_count() * 4, buffers.colour.data());
        m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers.ibo);
        m_gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, buffers.count() * qsizetype(sizeof(quint32)),
                          buffers.corners.data(), GL_STATIC_DRAW);
        m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    m_gl.glBufferSubData(GL_ARRAY_BUFFER, 0, buffers.corner_bytes(), buffers.positions.data());
    m_gl.glBufferSubData(GL_ARRAY_BUFFER, buffers.face_normals_at(), buffers.corner_bytes(),
                         buffers.face_normals.data());
    m_gl.glBufferSubData(GL_ARRAY_BUFFER, buffers.vertex_positions_at(), buffers.vertex_bytes(),
                         buffers.vertex_positions.data());
    m_gl.glBufferSubData(GL_ARRAY_BUFFER, buffers.vertex_normals_at(), buffers.vertex_bytes(),
                         buffers.vertex_normals.data());
    buffers.dirty = false;
}

unsigned W3DRenderer::texture_for(const QString &name)
{
    if (name.isEmpty())
        return 0;
    if (const auto it = m_textures.constFind(name); it != m_textures.constEnd())
        return *it;
    const QImage image = m_images.value(name);
    GLuint id = 0;
    if (!image.isNull()) {
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
        // The first row goes first: v = 0 is the top of the picture, as the models
        // expect.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, rgba.width(), rgba.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     rgba.constBits());
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    m_textures.insert(name, id);
    return id;
}

void W3DRenderer::initialize_gl()
{
    m_gl.initializeOpenGLFunctions();
    m_gl_ready = true;
    // Buffers and textures of an earlier context are gone with it.
    for (auto &part : m_parts) {
        part->vbo = part->ibo = 0;
        part->dirty = true;
    }
    m_dead_buffers.clear();
    m_textures.clear();

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    apply_light(LIGHTING_PRESETS[0]);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void W3DRenderer::resize_gl(int w, int h, const GLViewState &state)
{
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(GLViewState::FIELD_OF_VIEW, double(w) / double(std::max(h, 1)), 0.1, state.far_plane());
    glMatrixMode(GL_MODELVIEW);
}

void W3DRenderer::release_gl()
{
    if (!m_gl_ready)
        return;
    for (auto &part : m_parts)
        if (part->vbo) {
            const GLuint ids[2] = {part->vbo, part->ibo};
            m_gl.glDeleteBuffers(2, ids);
            part->vbo = part->ibo = 0;
            part->dirty = true;
        }
    for (const unsigned id : std::as_const(m_textures))
        if (id)
            glDeleteTextures(1, &id);
    m_textures.clear();
}

void W3DRenderer::paint_gl(const GLViewState &state, Shading shading)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();

    // Set under the identity, so the light stays fixed to the camera.
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    if (const LightingPreset *preset = find_lighting_preset(state.lighting_preset))
        apply_light(*preset);

    // The box centre goes to the origin, the model stands z up, turns about that
    // centre and is pushed away from the eye.
    const auto &c = state.bbox_center;
    glTranslatef(0.0f, 0.0f, state.zoom);
    glRotated(state.rot_x, 1.0, 0.0, 0.0);
    glRotated(state.rot_y, 0.0, 1.0, 0.0);
    glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
    glTranslatef(-c[0], -c[1], -c[2]);

    if (!m_gl_ready)
        return;
    if (!m_dead_buffers.empty()) {
        m_gl.glDeleteBuffers(GLsizei(m_dead_buffers.size()), m_dead_buffers.data());
        m_dead_buffers.clear();
    }
    for (auto &part : m_parts)
        if (part->dirty && part->count() > 0)
            upload(*part, part->vbo != 0);

    if (shading == Shading::Wireframe) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glDisable(GL_LIGHTING);
        glColor4f(0.85f, 0.85f, 0.85f, 1.0f);
    } else {
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    for (bool blended_pass : {false, true})
        for (const auto &part : m_parts)
            if (part->count() > 0 && m_scene.part_visible(part->part, m_pose))
                draw_part(*part, shading, blended_pass);

    m_gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    const float black[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
}

void W3DRenderer::draw_part(const PartBuffers &buffers, Shading shading, bool blended_pass)
{
    const bool textured = shading == Shading::Textured;
    if (!textured && blended_pass)
        return;
    if (textured && std::none_of(buffers.batches.begin(), buffers.batches.end(),
                                 [&](const Batch &b) { return b.blended == blended_pass; }))
        return;

    glPushMatrix();
    glMultMatrixf(m_scene.part_transform(buffers.part, m_bones).m.data());
    if (buffers.faces_camera) {
        // Keep where the mesh is, turn it so its x axis points at the eye, y right and
        // z up, as the game does.
        std::array<float, 16> m;
        glGetFloatv(GL_MODELVIEW_MATRIX, m.data());
        const float turn[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row)
                m[size_t(col * 4 + row)] = turn[col * 3 + row];
        glLoadMatrixf(m.data());
    }
    const auto offset = [](qsizetype bytes) { return reinterpret_cast<const void *>(bytes); };
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, buffers.vbo);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, offset(textured ? buffers.vertex_positions_at() : 0));
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, offset(textured ? buffers.vertex_normals_at() : buffers.face_normals_at()));
    if (buffers.two_sided || shading == Shading::Wireframe)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, buffers.two_sided ? GL_TRUE : GL_FALSE);

    if (!textured) {
        // Every corner of a triangle has its face's normal, so flat shading gives
        // the same picture with less work per pixel.
        glShadeModel(GL_FLAT);
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(buffers.count()));
        glShadeModel(GL_SMOOTH);
    } else {
        m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers.ibo);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, 0, offset(buffers.uv_at()));
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, offset(buffers.colour_at()));
        for (const Batch &batch : buffers.batches) {
            if (batch.blended != blended_pass)
                continue;
            const unsigned texture = texture_for(batch.texture);
            if (texture) {
                glEnable(GL_TEXTURE_2D);
                glBindTexture(GL_TEXTURE_2D, texture);
            } else {
                glDisable(GL_TEXTURE_2D);
            }
            glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, batch.emissive.data());
            if (batch.blended) {
                glEnable(GL_BLEND);
                glBlendFunc(batch.src, batch.dst);
            } else {
                glDisable(GL_BLEND);
            }
            if (batch.alpha_test) {
                glEnable(GL_ALPHA_TEST);
                glAlphaFunc(GL_GEQUAL, 0.5f);
            } else {
                glDisable(GL_ALPHA_TEST);
            }
            glDepthMask(batch.depth_write ? GL_TRUE : GL_FALSE);
            glDrawElements(GL_TRIANGLES, batch.count, GL_UNSIGNED_INT,
                           offset(qsizetype(batch.first) * qsizetype(sizeof(quint32))));
        }
        m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
}
