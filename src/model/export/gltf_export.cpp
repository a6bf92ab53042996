/*
 * Builds a tinygltf model from a ModelScene and writes it as JSON glTF or binary GLB.
 * GltfBuilder::build fixes the order: a root node that turns Z up into Y up, the skeleton's pivot
 * nodes under it, a skin when the chosen level has skinned parts, one mesh per part, then one
 * animation per clip. All binary data goes into the single buffer 0 through add_view: vertex
 * arrays, indices, PNG images, inverse bind matrices and keyframes. Each add_* helper returns the
 * index of what it appended. Textures and materials are cached so that parts sharing them reuse
 * one entry, and missing textures, undecodable textures and unusable animations become warnings
 * while the rest is written.
 */
#include "model/export/gltf_export.h"

#include "kistlib/atomic_file.h"
#include "model/export/texture_png.h"
#include "model/view/model_assets.h"
#include "model/w3d/import_w3d.h"
#include "utils/errors.h"

#include <tiny_gltf.h>

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <tuple>

namespace model {

namespace {

// The root's quaternion (x, y, z, w) = (-SQRT_HALF, 0, 0, SQRT_HALF) is a −90° turn about x, which
// sends the game's up (0, 0, 1) to glTF's up (0, 1, 0).
constexpr float SQRT_HALF = 0.70710678f;

// glTF names are UTF-8, and QString::toStdString encodes to UTF-8.
std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Replaces NaN and infinite components with 0, so bounds, normals, texture coordinates and
// keyframes in the file hold only finite numbers.
Vector finite(const Vector &v)
{
    auto f = [](float x) { return std::isfinite(x) ? x : 0.0f; };
    return {f(v.x), f(v.y), f(v.z)};
}

// Normalises after making the vector finite. A length at or below 1e-6 gives (0, 0, 1), so a
// vertex whose face normals cancel still gets a valid unit normal; e.g. (3, 0, 4) gives (0.6, 0,
// 0.8).
Vector unit(const Vector &v)
{
    const Vector f = finite(v);
    const float len = std::sqrt(f.x * f.x + f.y * f.y + f.z * f.z);
    if (!(len > 1e-6f))
        return {0, 0, 1};
    return {f.x / len, f.y / len, f.z / len};
}

// Hamilton product a·b with components in w, x, y, z order; the result applies b's turn first and
// then a's.
Quaternion multiply(const Quaternion &a, const Quaternion &b)
{
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// The inverse of a bone's transform: a rotation and a translation.
Mat4 rigid_inverse(const Mat4 &m)
{
    // Uses the transpose of the upper-left 3×3 as the inverse rotation, which holds only when that
    // block is orthonormal; the bottom row stays as Mat4 constructs it.
    Mat4 r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            r.at(row, col) = m.at(col, row);
    // The new translation is −Rᵀt, so r undoes m: with no rotation and t = (1, 2, 3), the result's
    // translation is (−1, −2, −3).
    for (int row = 0; row < 3; ++row)
        r.at(row, 3) = -(r.at(row, 0) * m.at(0, 3) + r.at(row, 1) * m.at(1, 3) + r.at(row, 2) * m.at(2, 3));
    return r;
}

// A pivot's place under its parent, as glTF's translation and rotation.
struct LocalPose {
    Vector translation;
    Quaternion rotation{1, 0, 0, 0};
};

// The bind pose written on each pivot node, and the reference against which add_animation judges
// whether a bone moves or turns.
LocalPose rest_pose(const HierarchyPivot &pivot)
{
    return {finite(pivot.translation), normalized(pivot.rotation)};
}

// The view turns the animation's translation by the rest rotation and adds its
// rotation after the rest one.
LocalPose animated_pose(const HierarchyPivot &pivot, const PivotPose &pose)
{
    // Translation = rest translation + rest rotation applied to the animation's offset, and
    // rotation = rest·animation, so the animation acts inside the bone's rest frame. E.g. a rest
    // turn of 90° about z with an offset of (1, 0, 0) moves the pivot by (0, 1, 0).
    const LocalPose rest = rest_pose(pivot);
    const Vector moved = Mat4::rotation(rest.rotation).map_vector(finite(pose.translation));
    return {{rest.translation.x + moved.x, rest.translation.y + moved.y, rest.translation.z + moved.z},
            normalized(multiply(rest.rotation, normalized(pose.rotation)))};
}

std::vector<double> to_vector(const Vector &v)
{
    return {v.x, v.y, v.z};
}

// glTF stores quaternions as x, y, z, w, while Quaternion here is built w first.
std::vector<double> to_vector(const Quaternion &q)
{
    return {q.x, q.y, q.z, q.w};
}

// Whether the shader's blend factors are anything but "replace".
bool shader_blends(const Shader &shader)
{
    // Returns false only when src_blend is none of 0, 2 and 3 and dest_blend lies outside 1..6.
    // E.g. src_blend 1 with dest_blend 0 counts as opaque, while src_blend 2 with any dest_blend
    // makes the material BLEND.
    const bool source_one = !(shader.src_blend == 0 || shader.src_blend == 2 || shader.src_blend == 3);
    const bool dest_zero = !(shader.dest_blend >= 1 && shader.dest_blend <= 6);
    return !(source_one && dest_zero);
}

// What makes one material of a mesh: the first pass's texture, shader and
// vertex material of a triangle.
struct MaterialKey {
    // An empty texture means untextured; -1 for shader or vertex_material means the triangle had
    // no usable index.
    QString texture;
    int shader = -1;
    int vertex_material = -1;
    // Lets std::map in add_part gather triangles with equal keys into one primitive and visit the
    // groups in a fixed order.
    bool operator<(const MaterialKey &o) const
    {
        return std::tie(texture, shader, vertex_material) < std::tie(o.texture, o.shader, o.vertex_material);
    }
};

// Single use: build appends to m_model, so a second call would add a second scene and root. The
// builder holds the scene and the warnings list by reference, so both must outlive it.
class GltfBuilder {
public:
    GltfBuilder(const ModelScene &scene, const AssetResolver *resolver, QStringList &warnings)
        : m_scene(scene), m_resolver(resolver), m_warnings(warnings)
    {
        // Buffer 0 exists from the start because add_view always writes into it; build removes it
        // again if nothing was written.
        m_model.buffers.emplace_back();
        m_model.asset.version = "2.0";
        m_model.asset.generator = "Quenbar";
        tinygltf::Value::Object extras;
        // The extras record in the file that coordinates are not rescaled and how the axis change
        // is done, because glTF readers assume metres and Y up.
        extras["units"] = tinygltf::Value(std::string("game units, as the W3D file stores them (not rescaled to metres)"));
        extras["upAxis"] = tinygltf::Value(std::string("Z up in the game, turned to glTF's Y up by the root node"));
        m_model.asset.extras = tinygltf::Value(std::move(extras));
    }

    tinygltf::Model build(const GltfOptions &options);

private:
    // Appends the bytes to buffer 0 at a four-aligned offset and returns the new view's index.
    // Target 0 is used for data that is neither a vertex nor an index array: images, keyframes and
    // inverse bind matrices.
    int add_view(const void *data, size_t bytes, int target);
    // min and max are written only when given; add_part passes them for POSITION and add_animation
    // for the time input.
    int add_accessor(int view, int component, int type, size_t count, std::vector<double> min = {},
                     std::vector<double> max = {}, bool normalized = false);
    // count is in elements of `type`, not in entries of `values`: n vertices of VEC3 pass count n
    // with 3n floats.
    template <class T>
    int add_array(const std::vector<T> &values, int component, int type, size_t count, int target,
                  bool normalized = false)
    {
        return add_accessor(add_view(values.data(), values.size() * sizeof(T), target), component, type, count, {}, {},
                            normalized);
    }
    int add_node(const QString &name, int parent);
    void add_skeleton();
    void add_part(const ScenePart &part);
    int material_for(const Mesh &mesh, const MaterialKey &key);
    int texture_for(const QString &name);
    void add_animation(const AnimationClip &clip);

    const ModelScene &m_scene;
    const AssetResolver *m_resolver;
    QStringList &m_warnings;
    tinygltf::Model m_model;
    // Index of the root node that carries the axis turn; -1 until build adds it.
    int m_root = -1;
    // Node index of each pivot in hierarchy order; a position in this list is the joint index used
    // by JOINTS_0 and the skin.
    std::vector<int> m_pivot_nodes;
    // Rest-pose bone matrices from the scene, used both to pose skinned vertices and to make the
    // inverse bind matrices.
    std::vector<Mat4> m_rest_bones;
    // -1 when no skin was made; add_part gives this index to skinned mesh nodes.
    int m_skin = -1;
    std::map<std::string, int> m_materials;  // by their serialised description
    QHash<QString, int> m_textures;          // by lower-case name; -1: missing
};

int GltfBuilder::add_view(const void *data, size_t bytes, int target)
{
    auto &buffer = m_model.buffers[0].data;
    // Every accessor's components start on their own size; four covers them all.
    buffer.resize((buffer.size() + 3) & ~size_t(3), 0);
    tinygltf::BufferView view;
    view.buffer = 0;
    // The offset is taken after padding, so it is always a multiple of four: a 10-byte buffer is
    // first zero-filled to 12, and the view starts at 12.
    view.byteOffset = buffer.size();
    view.byteLength = bytes;
    view.target = target;
    const auto *p = static_cast<const unsigned char *>(data);
    buffer.insert(buffer.end(), p, p + bytes);
    m_model.bufferViews.push_back(view);
    return int(m_model.bufferViews.size() - 1);
}

int GltfBuilder::add_accessor(int view, int component, int type, size_t count, std::vector<double> min,
                              std::vector<double> max, bool normalized)
{
    tinygltf::Accessor accessor;
    accessor.bufferView = view;
    accessor.componentType = component;
    accessor.type = type;
    accessor.count = count;
    accessor.minValues = std::move(min);
    accessor.maxValues = std::move(max);
    accessor.normalized = normalized;
    m_model.accessors.push_back(accessor);
    return int(m_model.accessors.size() - 1);
}

// A parent of -1 leaves the node unattached, so the caller must list it in a scene, as build does
// for the root and add_part does for skinned meshes.
int GltfBuilder::add_node(const QString &name, int parent)
{
    tinygltf::Node node;
    node.name = utf8(name);
    m_model.nodes.push_back(node);
    const int index = int(m_model.nodes.size() - 1);
    if (parent >= 0)
        m_model.nodes[size_t(parent)].children.push_back(index);
    return index;
}

void GltfBuilder::add_skeleton()
{
    // Without a hierarchy no pivot nodes are made, which later turns off skinning, the skin and
    // every animation.
    const auto &hierarchy = m_scene.hierarchy();
    if (!hierarchy)
        return;
    const auto &pivots = hierarchy->pivots;
    // The bone matrices are kept for add_part and build, which run after this.
    m_rest_bones = m_scene.bone_transforms();
    for (size_t i = 0; i < pivots.size(); ++i) {
        const HierarchyPivot &pivot = pivots[i];
        // Parents come first; anything else hangs from the root, as in the view.
        const bool has_parent = pivot.parent_id >= 0 && size_t(pivot.parent_id) < i;
        // Indexing m_pivot_nodes by parent_id stays in range because only parents with a smaller
        // index are accepted, and their nodes were pushed earlier. A pivot at index 3 with
        // parent_id 5 hangs from the root instead.
        const int node = add_node(pivot.name, has_parent ? m_pivot_nodes[size_t(pivot.parent_id)] : m_root);
        const LocalPose rest = rest_pose(pivot);
        // The node holds only the rest pose; animation channels override it over time.
        m_model.nodes[size_t(node)].translation = to_vector(rest.translation);
        m_model.nodes[size_t(node)].rotation = to_vector(rest.rotation);
        m_pivot_nodes.push_back(node);
    }
}

// Returns the glTF texture index for a name, or -1 when it was not found or not decoded. Each
// result, including -1, is cached under the lower-case name, so every name is looked up, converted
// and warned about once per export.
int GltfBuilder::texture_for(const QString &name)
{
    const QString key = name.toLower();
    if (const auto it = m_textures.constFind(key); it != m_textures.constEnd())
        return *it;
    int index = -1;
    // Without a resolver, every texture is reported as not found.
    const std::optional<QByteArray> bytes = m_resolver ? find_texture(*m_resolver, name) : std::nullopt;
    if (!bytes) {
        m_warnings << QStringLiteral("texture '%1' not found").arg(name);
    } else {
        try {
            // texture_to_png may throw; the image is added only after it returns, so a failed
            // decode adds nothing but the warning.
            const QByteArray png = texture_to_png(*bytes, name);
            tinygltf::Image image;
            image.name = utf8(name);
            image.mimeType = "image/png";
            image.bufferView = add_view(png.constData(), size_t(png.size()), 0);
            m_model.images.push_back(image);
            // One sampler, made with the first texture, serves every texture as sampler 0.
            if (m_model.samplers.empty()) {
                tinygltf::Sampler sampler;
                sampler.magFilter = TINYGLTF_TEXTURE_FILTER_LINEAR;
                sampler.minFilter = TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR;
                sampler.wrapS = sampler.wrapT = TINYGLTF_TEXTURE_WRAP_REPEAT;
                m_model.samplers.push_back(sampler);
            }
            tinygltf::Texture texture;
            texture.name = image.name;
            texture.source = int(m_model.images.size() - 1);
            texture.sampler = 0;
            m_model.textures.push_back(texture);
            index = int(m_model.textures.size() - 1);
        } catch (const std::exception &e) {
            m_warnings << QStringLiteral("texture '%1' not decoded: %2").arg(name, QString::fromLocal8Bit(e.what()));
        }
    }
    m_textures.insert(key, index);
    return index;
}

// Builds the glTF material for one key of a mesh and returns its index, reusing an existing
// material when its written description matches.
int GltfBuilder::material_for(const Mesh &mesh, const MaterialKey &key)
{
    tinygltf::Material material;
    // add_part checked these indices against the mesh's lists, so the lookups stay in range.
    const VertexMaterial *vm = key.vertex_material >= 0 ? &mesh.vert_materials[size_t(key.vertex_material)] : nullptr;
    const Shader *shader = key.shader >= 0 ? &mesh.shaders[size_t(key.shader)] : nullptr;
    // The vertex material's name comes first. Next is the last backslash-separated part of the
    // texture name ("art\rock.tga" gives "rock.tga"), and last "<mesh name> material".
    QString name = vm ? vm->vm_name : QString();
    if (name.isEmpty())
        name = key.texture.isEmpty() ? QStringLiteral("%1 material").arg(mesh.header ? mesh.header->mesh_name : QString())
                                     : key.texture.section(QLatin1Char('\\'), -1);
    material.name = utf8(name);
    auto &pbr = material.pbrMetallicRoughness;
    // The games light with plain diffuse colour: no metal, no shine.
    pbr.metallicFactor = 0.0;
    pbr.roughnessFactor = 1.0;
    if (vm && vm->vm_info) {
        const auto &info = *vm->vm_info;
        // Diffuse bytes 0..255 become factors 0..1 (128 gives about 0.502), and opacity is clamped
        // to 0..1 as alpha. Without vertex-material info, tinygltf's default factors remain.
        pbr.baseColorFactor = {info.diffuse.r / 255.0, info.diffuse.g / 255.0, info.diffuse.b / 255.0,
                               std::clamp(double(info.opacity), 0.0, 1.0)};
        material.emissiveFactor = {info.emissive.r / 255.0, info.emissive.g / 255.0, info.emissive.b / 255.0};
    }
    // Blending takes precedence when a shader also alpha-tests; MASK cuts at alpha 0.5.
    if (shader && shader_blends(*shader)) {
        material.alphaMode = "BLEND";
    } else if (shader && shader->alpha_test) {
        material.alphaMode = "MASK";
        material.alphaCutoff = 0.5;
    }
    material.doubleSided = mesh_is_two_sided(mesh);
    // A texture that failed yields -1, the same as leaving the index unset.
    if (!key.texture.isEmpty())
        pbr.baseColorTexture.index = texture_for(key.texture);

    // Meshes share a material when everything written of it is alike.
    std::ostringstream description;
    // The description leaves out metallic and roughness, which are the same for every material,
    // and alphaCutoff, which follows from alphaMode. Keys whose written fields are identical share
    // one material, even across meshes.
    description << material.name << '|' << material.alphaMode << '|' << material.doubleSided << '|'
                << pbr.baseColorTexture.index;
    for (double v : pbr.baseColorFactor)
        description << '|' << v;
    for (double v : material.emissiveFactor)
        description << '|' << v;
    // emplace keeps the first index for a description, and the material is pushed only when its
    // description is new, so the stored index equals its position in m_model.materials.
    const auto [it, added] = m_materials.emplace(description.str(), int(m_model.materials.size()));
    if (added)
        m_model.materials.push_back(material);
    return it->second;
}

// Writes one part of the chosen level as a glTF mesh and a node that places it. The mesh has one
// primitive per material key, and all primitives share a single set of vertex arrays.
void GltfBuilder::add_part(const ScenePart &part)
{
    const Mesh &mesh = m_scene.context().meshes[part.mesh];
    const size_t n = mesh.verts.size();
    std::vector<size_t> triangles;
    // Triangles with any vertex index at or past the vertex count are dropped; a part left with
    // none writes nothing, not even a node.
    for (size_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto &ids = mesh.triangles[t].vert_ids;
        if (ids[0] < n && ids[1] < n && ids[2] < n)
            triangles.push_back(t);
    }
    if (triangles.empty())
        return;
    // A part marked skinned is still written as rigid when the scene has no hierarchy or no pivot
    // nodes were made.
    const bool skinned = part.skinned && m_scene.hierarchy() && !m_pivot_nodes.empty();

    // Skinned vertices go out where the rest pose puts them, for the skin to move.
    std::vector<Vector> positions, normals;
    if (skinned) {
        // posed_vertices gives positions and normals in the rest pose. The normals are kept only
        // when the mesh has one per vertex; otherwise they are recomputed below from the posed
        // positions.
        m_scene.posed_vertices(part, m_rest_bones, positions, &normals);
        if (mesh.normals.size() < n)
            normals.clear();
    } else {
        positions = mesh.verts;
        if (mesh.normals.size() >= n)
            normals.assign(mesh.normals.begin(), mesh.normals.begin() + qsizetype(n));
    }
    if (normals.empty()) {
        // Without normals of its own, a vertex takes the sum of its faces'.
        normals.assign(n, Vector(0, 0, 0));
        for (size_t t : triangles) {
            const auto &ids = mesh.triangles[t].vert_ids;
            const Vector &a = positions[ids[0]], &b = positions[ids[1]], &c = positions[ids[2]];
            const Vector u(b.x - a.x, b.y - a.y, b.z - a.z), v(c.x - a.x, c.y - a.y, c.z - a.z);
            // The cross product's length is twice the triangle's area, so larger faces weigh more
            // in the sum. unit() normalises it later, and a vertex in no kept triangle keeps (0,
            // 0, 0) and ends as (0, 0, 1).
            const Vector f(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
            for (quint32 id : ids)
                normals[id] = {normals[id].x + f.x, normals[id].y + f.y, normals[id].z + f.z};
        }
    }

    std::vector<float> position_data, normal_data;
    // The bounds start at ±1e30 and shrink to the finite positions; a kept triangle guarantees n >
    // 0, so they always end as real values.
    std::vector<double> lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
    for (size_t i = 0; i < n; ++i) {
        const Vector p = finite(positions[i]);
        const Vector q = unit(normals[i]);
        const float pv[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            lo[size_t(k)] = std::min(lo[size_t(k)], double(pv[k]));
            hi[size_t(k)] = std::max(hi[size_t(k)], double(pv[k]));
        }
        position_data.insert(position_data.end(), {p.x, p.y, p.z});
        normal_data.insert(normal_data.end(), {q.x, q.y, q.z});
    }
    tinygltf::Primitive base;
    base.mode = TINYGLTF_MODE_TRIANGLES;
    // Only POSITION gets min and max; the other attributes go without.
    base.attributes["POSITION"] =
        add_accessor(add_view(position_data.data(), position_data.size() * sizeof(float), TINYGLTF_TARGET_ARRAY_BUFFER),
                     TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, n, lo, hi);
    base.attributes["NORMAL"] =
        add_array(normal_data, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, n, TINYGLTF_TARGET_ARRAY_BUFFER);

    // The first material pass: its texture coordinates, colours and per-triangle state.
    static const MaterialPass no_pass;
    // Only the first material pass and its first texture stage are exported.
    const MaterialPass &pass = mesh.material_passes.empty() ? no_pass : mesh.material_passes[0];
    const TextureStage *stage = pass.tx_stages.empty() ? nullptr : &pass.tx_stages[0];
    static const std::vector<qint32> no_ids;
    const std::vector<qint32> &texture_ids = stage && !stage->tx_ids.empty() ? stage->tx_ids[0] : no_ids;
    // Coordinates come from the stage's first set, or else from the pass. When there are fewer
    // coordinates than vertices, the rest get (0, 0), and only x and y are written.
    const std::vector<Vector> &coords = stage && !stage->tx_coords.empty() ? stage->tx_coords[0] : pass.tx_coords;
    if (!coords.empty()) {
        std::vector<float> uv;
        for (size_t i = 0; i < n; ++i) {
            const Vector c = i < coords.size() ? finite(coords[i]) : Vector();
            uv.insert(uv.end(), {c.x, c.y});
        }
        base.attributes["TEXCOORD_0"] =
            add_array(uv, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC2, n, TINYGLTF_TARGET_ARRAY_BUFFER);
    }
    if (!pass.dcg.empty()) {
        std::vector<quint8> colours;
        for (size_t i = 0; i < n; ++i) {
            // Missing vertex colours are padded with opaque white; normalized unsigned bytes let
            // readers read 255 as 1.0.
            const RGBA c = i < pass.dcg.size() ? pass.dcg[i] : RGBA{255, 255, 255, 255};
            colours.insert(colours.end(), {c.r, c.g, c.b, c.a});
        }
        base.attributes["COLOR_0"] = add_array(colours, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4, n,
                                               TINYGLTF_TARGET_ARRAY_BUFFER, true);
    }
    if (skinned) {
        std::vector<quint16> joints;
        std::vector<float> weights;
        const size_t bones = m_pivot_nodes.size();
        for (size_t i = 0; i < n; ++i) {
            // Weighted as the view poses them: a second bone only with a share below one.
            VertexInfluence inf = i < mesh.vert_infs.size() ? mesh.vert_infs[i] : VertexInfluence{};
            // A bone index past the pivot count falls back to joint 0 instead of pointing past the
            // skin's joints.
            const quint16 a = inf.bone_idx < bones ? inf.bone_idx : 0;
            const quint16 b = inf.xtra_idx < bones ? inf.xtra_idx : 0;
            // E.g. bone 3, extra bone 5 and xtra_inf 0.25 give joints (3, 5, 0, 0) and weights
            // (0.75, 0.25, 0, 0). xtra_inf of 0 or 1, or both indices resolving to one joint, puts
            // weight 1 on the first.
            const bool two = inf.xtra_inf > 0.0f && inf.xtra_inf < 1.0f && inf.xtra_idx != inf.bone_idx && a != b;
            joints.insert(joints.end(), {a, two ? b : quint16(0), 0, 0});
            weights.insert(weights.end(), {two ? 1.0f - inf.xtra_inf : 1.0f, two ? inf.xtra_inf : 0.0f, 0.0f, 0.0f});
        }
        base.attributes["JOINTS_0"] = add_array(joints, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4, n,
                                                TINYGLTF_TARGET_ARRAY_BUFFER);
        base.attributes["WEIGHTS_0"] =
            add_array(weights, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, n, TINYGLTF_TARGET_ARRAY_BUFFER);
    }

    // The shader-material texture is a fallback only when the stage has no per-triangle texture
    // ids; otherwise a triangle without a valid id stays untextured.
    const QString fx_texture = texture_ids.empty() ? shader_material_texture(mesh) : QString();
    std::map<MaterialKey, std::vector<quint32>> groups;
    for (size_t t : triangles) {
        const auto &ids = mesh.triangles[t].vert_ids;
        MaterialKey key;
        // A shader id is used only when list_entry yields one within mesh.shaders; otherwise
        // key.shader stays -1 and the triangle counts as texturing.
        const std::optional<quint32> shader_id = model::list_entry(pass.shader_ids, t);
        if (shader_id && *shader_id < mesh.shaders.size())
            key.shader = int(*shader_id);
        // A shader whose texturing field is 0 drops the triangle's own texture.
        const bool texturing = key.shader < 0 || mesh.shaders[size_t(key.shader)].texturing != 0;
        if (const auto tex = model::list_entry(texture_ids, t); tex && *tex >= 0 && size_t(*tex) < mesh.textures.size()) {
            if (texturing)
                key.texture = mesh.textures[size_t(*tex)].file;
        } else {
            key.texture = fx_texture;
        }
        // The vertex material comes from the triangle's first vertex and decides for the whole
        // triangle.
        if (const auto vm = model::list_entry(pass.vertex_material_ids, ids[0]); vm && *vm < mesh.vert_materials.size())
            key.vertex_material = int(*vm);
        auto &indices = groups[key];
        // Each group collects its triangles' vertex ids in order, and these become that
        // primitive's index list.
        indices.insert(indices.end(), ids.begin(), ids.end());
    }

    tinygltf::Mesh out;
    out.name = utf8(mesh.header ? mesh.header->mesh_name : QStringLiteral("mesh"));
    for (const auto &[key, indices] : groups) {
        // Every primitive copies base, so all of them reference the same vertex accessors and
        // differ only in indices and material.
        tinygltf::Primitive primitive = base;
        primitive.indices = add_array(indices, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR,
                                      indices.size(), TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
        primitive.material = material_for(mesh, key);
        out.primitives.push_back(primitive);
    }
    m_model.meshes.push_back(out);

    // A rigid part hangs from its bone's node so it follows that bone's rest pose and animation; a
    // part with no valid bone sits under the root.
    const int parent = skinned ? -1
                       : part.bone >= 0 && size_t(part.bone) < m_pivot_nodes.size() ? m_pivot_nodes[size_t(part.bone)]
                                                                                    : m_root;
    const int node = add_node(QString::fromStdString(out.name), parent);
    m_model.nodes[size_t(node)].mesh = int(m_model.meshes.size() - 1);
    if (skinned) {
        // A skinned mesh sits at the scene's top: its joints alone place it.
        m_model.nodes[size_t(node)].skin = m_skin;
        m_model.scenes[0].nodes.push_back(node);
    }
}

// Samples every frame of a clip for each pivot and gives a pivot a translation or rotation channel
// only when that value strays from the rest pose. A clip that moves nothing is dropped with a
// warning. It is only called when pivot nodes exist, so the hierarchy is present to dereference.
void GltfBuilder::add_animation(const AnimationClip &clip)
{
    const auto &pivots = m_scene.hierarchy()->pivots;
    // At least one frame, and 30 per second when no rate is given: 31 frames at 30 run from 0 to 1
    // second.
    const int frames = std::max(clip.num_frames, 1);
    const double rate = clip.frame_rate > 0 ? clip.frame_rate : 30.0;
    std::vector<std::vector<LocalPose>> samples(pivots.size());
    for (int f = 0; f < frames; ++f) {
        // The whole clip is sampled at whole frames into samples[pivot][frame] before any data is
        // written.
        const std::vector<PivotPose> pose = clip.pose(f, pivots.size());
        for (size_t p = 0; p < pivots.size(); ++p)
            samples[p].push_back(animated_pose(pivots[p], pose[p]));
    }

    tinygltf::Animation animation;
    animation.name = utf8(clip.name);
    int times = -1;
    auto add_channel = [&](int node, const char *path, const std::vector<float> &values, int type) {
        // The time accessor is made at the first channel and shared by all of them, so a clip with
        // no channels adds nothing to the buffer.
        if (times < 0) {
            std::vector<float> t;
            for (int f = 0; f < frames; ++f)
                t.push_back(float(f / rate));
            // min and max are the first and last times, as glTF requires for a sampler's input.
            times = add_accessor(add_view(t.data(), t.size() * sizeof(float), 0), TINYGLTF_COMPONENT_TYPE_FLOAT,
                                 TINYGLTF_TYPE_SCALAR, t.size(), {t.front()}, {t.back()});
        }
        tinygltf::AnimationSampler sampler;
        sampler.input = times;
        sampler.output = add_array(values, TINYGLTF_COMPONENT_TYPE_FLOAT, type, size_t(frames), 0);
        // LINEAR between whole frames; for rotations, glTF readers treat this as spherical
        // interpolation.
        sampler.interpolation = "LINEAR";
        animation.samplers.push_back(sampler);
        tinygltf::AnimationChannel channel;
        channel.sampler = int(animation.samplers.size() - 1);
        channel.target_node = node;
        channel.target_path = path;
        animation.channels.push_back(channel);
    };
    for (size_t p = 0; p < pivots.size(); ++p) {
        const LocalPose rest = rest_pose(pivots[p]);
        bool moves = false, turns = false;
        std::vector<float> translations, rotations;
        // Starting from the rest rotation puts the first sample in the rest rotation's hemisphere
        // as well.
        Quaternion previous = rest.rotation;
        for (const LocalPose &s : samples[p]) {
            const Vector &t = s.translation;
            // A channel is kept only if some frame differs from rest by more than 1e-5, summed
            // over components; a bone that never moves keeps its node's rest values.
            moves = moves || std::abs(t.x - rest.translation.x) + std::abs(t.y - rest.translation.y) +
                                     std::abs(t.z - rest.translation.z) > 1e-5f;
            Quaternion q = s.rotation;
            // The same turn with the other sign would make the samplers spin the long way.
            if (q.w * previous.w + q.x * previous.x + q.y * previous.y + q.z * previous.z < 0)
                q = {-q.w, -q.x, -q.y, -q.z};
            previous = q;
            turns = turns || std::abs(q.w - rest.rotation.w) + std::abs(q.x - rest.rotation.x) +
                                     std::abs(q.y - rest.rotation.y) + std::abs(q.z - rest.rotation.z) > 1e-5f;
            translations.insert(translations.end(), {t.x, t.y, t.z});
            rotations.insert(rotations.end(), {q.x, q.y, q.z, q.w});
        }
        if (moves)
            add_channel(m_pivot_nodes[p], "translation", translations, TINYGLTF_TYPE_VEC3);
        if (turns)
            add_channel(m_pivot_nodes[p], "rotation", rotations, TINYGLTF_TYPE_VEC4);
    }
    if (animation.channels.empty()) {
        m_warnings << QStringLiteral("animation '%1' moves no bone of the skeleton: left out").arg(clip.name);
        return;
    }
    m_model.animations.push_back(animation);
}

// The order matters: the skeleton and rest bones must exist before the skin, the skin before the
// parts that point to it, and the pivot nodes before animations target them.
tinygltf::Model GltfBuilder::build(const GltfOptions &options)
{
    m_model.scenes.emplace_back();
    m_model.defaultScene = 0;
    m_root = add_node(options.name.isEmpty() ? QStringLiteral("model") : options.name, -1);
    // The game stands models on z; glTF on y. One turn about x for the whole scene.
    m_model.nodes[size_t(m_root)].rotation = {-SQRT_HALF, 0.0, 0.0, SQRT_HALF};
    m_model.scenes[0].nodes.push_back(m_root);
    add_skeleton();

    const auto &levels = m_scene.levels();
    // A negative or out-of-range level falls back to the scene's most detailed one.
    const int level = options.level >= 0 && size_t(options.level) < levels.size() ? options.level
                                                                                  : m_scene.most_detailed_level();
    const bool any_skinned = std::any_of(levels[size_t(level)].parts.begin(), levels[size_t(level)].parts.end(),
                                         [](const ScenePart &p) { return p.skinned; });
    // The skin lists every pivot node as a joint in hierarchy order, so a vertex's bone index is
    // also its joint index.
    if (any_skinned && !m_pivot_nodes.empty()) {
        tinygltf::Skin skin;
        skin.name = utf8(m_scene.hierarchy_name());
        skin.skeleton = m_root;
        skin.joints = m_pivot_nodes;
        std::vector<float> inverse;
        for (const Mat4 &bone : m_rest_bones) {
            // One inverse bind matrix per rest bone, in the same order as the joints;
            // rigid_inverse assumes each bone is a rotation plus a translation.
            const Mat4 inv = rigid_inverse(bone);
            inverse.insert(inverse.end(), inv.m.begin(), inv.m.end());
        }
        skin.inverseBindMatrices = add_array(inverse, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4,
                                             m_rest_bones.size(), 0);
        m_model.skins.push_back(skin);
        m_skin = 0;
    }
    for (const ScenePart &part : levels[size_t(level)].parts)
        add_part(part);

    // With no skeleton to animate, all clips are dropped with a single warning.
    if (!options.animations.empty() && m_pivot_nodes.empty())
        m_warnings << QStringLiteral("the model has no skeleton: its animations are left out");
    else
        for (const AnimationClip &clip : options.animations)
            add_animation(clip);

    // An empty buffer is removed, since glTF does not allow a zero-length buffer; otherwise its
    // length is padded to a multiple of four, e.g. 4098 bytes become 4100.
    if (m_model.buffers[0].data.empty())
        m_model.buffers.clear();
    else
        m_model.buffers[0].data.resize((m_model.buffers[0].data.size() + 3) & ~size_t(3), 0);
    return m_model;
}

}  // namespace

QByteArray gltf_bytes(const ModelScene &scene, const AssetResolver *resolver, const GltfOptions &options, bool binary,
                      QStringList &warnings)
{
    tinygltf::Model gltf = GltfBuilder(scene, resolver, warnings).build(options);
    std::ostringstream stream;
    tinygltf::TinyGLTF writer;
    // The third argument asks for pretty-printed JSON and the fourth for GLB; a writer failure
    // throws ValueError and returns nothing.
    if (!writer.WriteGltfSceneToStream(&gltf, stream, !binary, binary))
        throw ValueError(QStringLiteral("the glTF writer failed"));
    const std::string bytes = stream.str();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

void write_gltf(const ModelScene &scene, const AssetResolver *resolver, const GltfOptions &options,
                const QString &path, QStringList &warnings)
{
    // Any other suffix, such as .gltf, gives JSON.
    const bool binary = QFileInfo(path).suffix().compare(QLatin1String("glb"), Qt::CaseInsensitive) == 0;
    // The bytes are built before the file is opened, so a failure while building leaves `path`
    // untouched.
    const QByteArray bytes = gltf_bytes(scene, resolver, options, binary, warnings);
    kistlib::AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

}  // namespace model
