/*
 * Implements W3DRenderer, which draws a model scene with OpenGL's fixed-function pipeline. The
 * constructor picks the scene's most detailed level and its rest-pose bone matrices, then
 * build_cpu makes CPU-side PartBuffers for each part of that level and decodes the textures they
 * name into m_images. GL objects are made lazily inside paint_gl, which needs initialize_gl to
 * have run first: it deletes buffers queued in m_dead_buffers, uploads dirty parts, then draws the
 * visible parts in an opaque pass and a blended pass. texture_for turns each decoded image into a
 * GL texture once per name, and set_pose refills only the skinned parts and marks them dirty for
 * the next paint.
 */
#include "tabs/w3d_renderer.h"

#include "tabs/image_decoder.h"
#include "tabs/w3d_materials.h"
#include "tabs/w3d_part_buffers.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <optional>

#ifndef GL_GENERATE_MIPMAP
// Supplies these enums when the system's gl.h lacks them, so the texture setup still compiles
// against it.
#define GL_GENERATE_MIPMAP 0x8191
#endif
#ifndef GL_LIGHT_MODEL_COLOR_CONTROL
#define GL_LIGHT_MODEL_COLOR_CONTROL 0x81F8
#endif

using model::Mesh;
using namespace w3d_gl;
using model::Vector;

namespace {

// Sets GL_LIGHT0 from the preset and GL_LIGHT1 as a fill light. With a preset position of (1, 2,
// 3, 0), the fill sits at (-1, -2, 0.3, 0): the x and y are mirrored, and a w of 0 keeps it a
// directional light. The fill has no ambient or specular part, so ambient light comes only from
// the key light and the light model.
void apply_light(const LightingPreset &preset)
{
    glLightfv(GL_LIGHT0, GL_POSITION, preset.position.data());
    glLightfv(GL_LIGHT0, GL_AMBIENT, preset.ambient.data());
    glLightfv(GL_LIGHT0, GL_DIFFUSE, preset.diffuse.data());
    // A weaker fill from the other side and below, so faces turned from the key
    // light still show their shape instead of one flat shadow.
    const std::array<float, 4> fill_position{-preset.position[0], -preset.position[1], 0.3f, 0.0f};
    // Takes a quarter of the key light's diffuse colour. For example, a diffuse of 0.8 in each
    // channel gives 0.2, and the alpha stays 1.
    const std::array<float, 4> fill{0.25f * preset.diffuse[0], 0.25f * preset.diffuse[1], 0.25f * preset.diffuse[2], 1};
    const std::array<float, 4> none{0, 0, 0, 1};
    glLightfv(GL_LIGHT1, GL_POSITION, fill_position.data());
    glLightfv(GL_LIGHT1, GL_AMBIENT, none.data());
    glLightfv(GL_LIGHT1, GL_DIFFUSE, fill.data());
    glLightfv(GL_LIGHT1, GL_SPECULAR, none.data());
}

}  // namespace

// The list is built once and kept. Its order must match the Shading enum, because the tab casts a
// combo index straight to Shading.
const QStringList &shading_names()
{
    static const QStringList names{QStringLiteral("Textured"), QStringLiteral("Plain"), QStringLiteral("Wireframe")};
    return names;
}

// The order of these steps matters: build_cpu calls fill_positions with m_bones, so the level and
// the rest-pose bones must be set before it runs.
W3DRenderer::W3DRenderer(const model::ModelScene &scene, const model::AssetResolver *resolver)
    : m_scene(scene), m_resolver(resolver)
{
    m_level = scene.most_detailed_level();
    m_bones = scene.bone_transforms();
    build_cpu();
}

W3DRenderer::~W3DRenderer() = default;

// Ignores an out-of-range level and the current one. For example, with three levels, set_level(3)
// and set_level(-1) change nothing; any other change rebuilds every part's buffers.
void W3DRenderer::set_level(int level)
{
    if (level < 0 || size_t(level) >= m_scene.levels().size() || level == m_level)
        return;
    m_level = level;
    build_cpu();
}

// Only skinned parts get their vertex positions refilled on the CPU. Rigid parts are placed at
// draw time by part_transform from m_bones, so a new pose reaches them without a refill. Being
// dirty makes the next paint re-upload the skinned parts.
void W3DRenderer::set_pose(std::vector<model::PivotPose> pose)
{
    m_pose = std::move(pose);
    m_bones = m_scene.bone_transforms(m_pose);
    for (auto &part : m_parts) {
        if (part->part.skinned) {
            fill_positions(m_scene, m_bones, *part);
            part->dirty = true;
        }
    }
}

// The set is keyed by the mesh index in the model, not by the part, and build_cpu leaves it alone.
// Hidden meshes therefore stay hidden when the level changes.
void W3DRenderer::set_mesh_visible(size_t mesh, bool visible)
{
    if (visible)
        m_hidden_meshes.remove(mesh);
    else
        m_hidden_meshes.insert(mesh);
}

// Each bone matrix maps the origin to its joint's posed position, so the result has one point per
// bone, in bone order.
std::vector<Vector> W3DRenderer::joints() const
{
    std::vector<Vector> points;
    for (const model::Mat4 &bone : m_bones)
        points.push_back(bone.map_point({0, 0, 0}));
    return points;
}

// With no parts on the level, there is nothing to fit except the skeleton. Otherwise the posed
// vertices of every part are joined into one list, with the positions vector passed back to
// posed_vertices for each part.
std::vector<Vector> W3DRenderer::placed_points() const
{
    if (m_scene.levels()[size_t(m_level)].parts.empty())
        return joints();
    std::vector<Vector> all, positions;
    for (const model::ScenePart &part : m_scene.levels()[size_t(m_level)].parts) {
        m_scene.posed_vertices(part, m_bones, positions);
        all.insert(all.end(), positions.begin(), positions.end());
    }
    return all;
}

// Builds the new level's parts in full before swapping them in. Each part's buffers are built, its
// positions are filled for the current bones, and its textures are decoded.
void W3DRenderer::build_cpu()
{
    for (auto &part : m_parts)
        part->dirty = true;
    std::vector<std::unique_ptr<PartBuffers>> parts;
    for (const model::ScenePart &part : m_scene.levels()[size_t(m_level)].parts) {
        auto buffers = std::make_unique<PartBuffers>();
        build_part(m_scene, part, *buffers);
        fill_positions(m_scene, m_bones, *buffers);
        load_images(*buffers);
        parts.push_back(std::move(buffers));
    }
    // GL buffers of the old level are dropped at the next paint, when the context
    // is current.
    for (auto &old : m_parts)
        if (old->vbo) {
            // No context is current here, so the old level's buffer ids are only queued; paint_gl
            // deletes them.
            m_dead_buffers.push_back(old->vbo);
            m_dead_buffers.push_back(old->ibo);
        }
    m_parts = std::move(parts);
}

// Decodes each texture the part's batches name once; what cannot be had is noted.
void W3DRenderer::load_images(const PartBuffers &buffers)
{
    for (const w3d_gl::Batch &batch : buffers.batches) {
        // Entries that are present but null count as already seen. This way a missing texture is
        // searched for once and listed in m_missing once.
        if (batch.texture.isEmpty() || m_images.contains(batch.texture))
            continue;
        QImage image;
        if (m_resolver) {
            if (const auto bytes = model::find_texture(*m_resolver, batch.texture)) {
                // Data beginning with the "DDS " magic is decoded as DDS whatever its name says.
                // Otherwise the text after the last dot is used as the extension, so "skin.tga"
                // gives "tga".
                const QString ext = bytes->startsWith("DDS ") ? QStringLiteral("dds")
                                                             : batch.texture.section(QLatin1Char('.'), -1);
                // A decoder exception leaves a null image, so the texture is noted as missing
                // instead of stopping the build.
                try {
                    image = DecodedImage::decode(*bytes, ext).to_qimage();
                } catch (const std::exception &) {
                    image = QImage();
                }
            }
        }
        m_images.insert(batch.texture, image);
        if (image.isNull())
            m_missing << batch.texture;
    }
}

// Needs a current context and is called while drawing. Every name is cached, including a 0 for an
// image that is missing, so a failed name is never retried. A 0 result makes draw_part draw that
// batch untextured.
unsigned W3DRenderer::texture_for(const QString &name)
{
    if (name.isEmpty())
        return 0;
    if (const auto it = m_textures.constFind(name); it != m_textures.constEnd())
        return *it;
    const QImage image = m_images.value(name);
    GLuint id = 0;
    if (!image.isNull()) {
        // The conversion makes the bytes match the GL_RGBA / GL_UNSIGNED_BYTE upload below.
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        // This is set before glTexImage2D so the driver builds the mipmap levels that the
        // GL_LINEAR_MIPMAP_LINEAR minifying filter samples.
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

// Runs for each new context. Ids from an earlier context are only forgotten here, never deleted,
// and marking every part dirty makes the first paint upload them again.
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
    // The first preset is the starting light; paint_gl applies whichever preset the view state
    // names.
    apply_light(LIGHTING_PRESETS[0]);
    glEnable(GL_COLOR_MATERIAL);
    // This lets the vertex colours, or the house colour set by glColor, drive the material's
    // ambient and diffuse.
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void W3DRenderer::resize_gl(int w, int h, const GLViewState &state)
{
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The max keeps the aspect ratio finite for a zero-height view. For example, 800×600 gives
    // 1.333.
    gluPerspective(GLViewState::FIELD_OF_VIEW, double(w) / double(std::max(h, 1)), 0.1, state.far_plane());
    glMatrixMode(GL_MODELVIEW);
}

// Does nothing before initialize_gl. Parts are marked dirty so that a later paint uploads them
// again. Texture entries of 0 stand for missing images and have nothing to delete.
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
    glClearColor(m_background.redF(), m_background.greenF(), m_background.blueF(), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();

    // Set under the identity, so the light stays fixed to the camera.
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glEnable(GL_NORMALIZE);
    // Half OpenGL's default ambient: white materials keep their shading instead of
    // every lit face clipping to the same white.
    const float ambient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    if (const LightingPreset *preset = find_lighting_preset(state.lighting_preset))
        apply_light(*preset);

    // The box centre goes to the origin, the model stands z up, turns about that
    // centre and is pushed away from the eye.
    const auto &c = state.bbox_center;
    // The fixed pipeline applies these to vertices in reverse order: first the box centre is moved
    // to the origin, then the model is turned, and last it is pushed out by zoom.
    glTranslatef(0.0f, 0.0f, state.zoom);
    glRotated(state.rot_x, 1.0, 0.0, 0.0);
    glRotated(state.rot_y, 0.0, 1.0, 0.0);
    glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
    // Units face +x: turn that towards the eye, so the front view shows their face.
    glRotatef(-90.0f, 0.0f, 0.0f, 1.0f);
    glTranslatef(-c[0], -c[1], -c[2]);

    // Without a ready context only the clear and the matrix setup happen.
    if (!m_gl_ready)
        return;
    if (!m_dead_buffers.empty()) {
        m_gl.glDeleteBuffers(GLsizei(m_dead_buffers.size()), m_dead_buffers.data());
        m_dead_buffers.clear();
    }
    // The last argument tells upload whether the part already owns buffers. Parts with no vertices
    // are skipped.
    for (auto &part : m_parts)
        if (part->dirty && part->count() > 0)
            upload(m_gl, *part, part->vbo != 0);

    if (shading == Shading::Wireframe) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glDisable(GL_LIGHTING);
        // Wires stand out from either theme's background.
        const float wire = m_background.lightnessF() > 0.5f ? 0.15f : 0.85f;
        glColor4f(wire, wire, wire, 1.0f);
    } else {
        // Not quite white, so the lit side keeps its shading instead of clipping.
        glColor4f(0.8f, 0.8f, 0.8f, 1.0f);
    }
    // Blended batches are drawn after every opaque one, so they blend over depth and colour
    // already written. A part is skipped if the pose hides it or its mesh is unchecked.
    for (bool blended_pass : {false, true})
        for (const auto &part : m_parts)
            if (part->count() > 0 && m_scene.part_visible(part->part, m_pose) && mesh_visible(part->part.mesh))
                draw_part(*part, shading, blended_pass);
    if (m_show_bones)
        draw_bones();

    // Restores the state the batches may have changed, including emission, which each batch sets,
    // so the next frame starts from the same defaults.
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    const float black[4] = {0, 0, 0, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, black);
}

void W3DRenderer::draw_part(const PartBuffers &buffers, Shading shading, bool blended_pass)
{
    const bool textured = shading == Shading::Textured;
    // Plain and wireframe shading use no batches, so they draw everything in the opaque pass only.
    // Textured shading skips a part that has no batch for this pass.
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
        // The turn is column-major. Its columns send x to the eye's +z (towards the viewer), y to
        // the eye's +x and z to the eye's +y. Overwriting the upper 3×3 drops any rotation and
        // scale but keeps the translation column.
        const float turn[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row)
                m[size_t(col * 4 + row)] = turn[col * 3 + row];
        glLoadMatrixf(m.data());
    }
    // Client-array calls take byte offsets into the bound VBO in place of pointers.
    const auto offset = [](qsizetype bytes) { return reinterpret_cast<const void *>(bytes); };
    m_gl.glBindBuffer(GL_ARRAY_BUFFER, buffers.vbo);
    glEnableClientState(GL_VERTEX_ARRAY);
    // Plain and wireframe shading read a separate unindexed layout that starts at offset 0, with
    // face normals, and draw it with glDrawArrays. Textured shading uses the indexed layout with
    // vertex normals.
    glVertexPointer(3, GL_FLOAT, 0, offset(textured ? buffers.vertex_positions_at() : 0));
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, offset(textured ? buffers.vertex_normals_at() : buffers.face_normals_at()));
    if (buffers.two_sided || shading == Shading::Wireframe)
        glDisable(GL_CULL_FACE);
    else
        glEnable(GL_CULL_FACE);
    // Two-sided lighting lights back faces with their normals flipped, to match the disabled
    // culling.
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
        // The game tints these meshes with the player's colour in place of their own.
        const bool tinted = model::mesh_takes_house_colour(m_scene.context().meshes[buffers.part.mesh]);
        if (tinted)
            glColor4f(m_house_colour.redF(), m_house_colour.greenF(), m_house_colour.blueF(), 1.0f);
        else
            glEnableClientState(GL_COLOR_ARRAY);
        // Starting at -1 forces the arrays to be set on the first batch. After that, UV and colour
        // pointers change only when the batch's pass changes.
        int pass = -1;
        for (const Batch &batch : buffers.batches) {
            if (batch.blended != blended_pass)
                continue;
            if (batch.pass != pass) {
                pass = batch.pass;
                glTexCoordPointer(2, GL_FLOAT, 0, offset(buffers.uv_at(pass)));
                if (!tinted)
                    glColorPointer(4, GL_UNSIGNED_BYTE, 0, offset(buffers.colour_at(pass)));
            }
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
                // Fragments with alpha of at least 0.5 are kept, and the others are discarded.
                glAlphaFunc(GL_GEQUAL, 0.5f);
            } else {
                glDisable(GL_ALPHA_TEST);
            }
            glDepthMask(batch.depth_write ? GL_TRUE : GL_FALSE);
            glDepthFunc(batch.depth_func);
            // batch.first counts indices, so it is scaled to bytes. For example, a first of 300
            // becomes a 1200-byte offset.
            glDrawElements(GL_TRIANGLES, batch.count, GL_UNSIGNED_INT,
                           offset(qsizetype(batch.first) * qsizetype(sizeof(quint32))));
        }
        m_gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        // Resets the colour that the house colour tint may have left.
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
}

void W3DRenderer::draw_bones()
{
    const std::vector<Vector> points = joints();
    if (points.empty())
        return;
    const auto &pivots = m_scene.hierarchy()->pivots;
    // Over everything, unlit: the skeleton is a guide, not part of the model.
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glLineWidth(2.0f);
    glColor4f(1.0f, 0.75f, 0.2f, 1.0f);
    glBegin(GL_LINES);
    for (size_t i = 0; i < points.size() && i < pivots.size(); ++i) {
        const qint32 parent = pivots[i].parent_id;
        // Draws only parents that come earlier in the list. This skips roots (a negative parent)
        // and any parent index at or past the child, so points[parent] is always in range. For
        // example, pivot 3 with parent 1 gives a line from point 1 to point 3.
        if (parent < 0 || size_t(parent) >= i)
            continue;
        const Vector &a = points[size_t(parent)], &b = points[i];
        glVertex3f(a.x, a.y, a.z);
        glVertex3f(b.x, b.y, b.z);
    }
    glEnd();
    glPointSize(6.0f);
    glColor4f(1.0f, 0.35f, 0.2f, 1.0f);
    glBegin(GL_POINTS);
    for (const Vector &p : points)
        glVertex3f(p.x, p.y, p.z);
    glEnd();
    glPointSize(1.0f);
    glLineWidth(1.0f);
    // Turns depth testing and lighting back on for what paint_gl draws or resets after this.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}
