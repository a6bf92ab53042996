/*
 * Builds the drawable levels of detail of a loaded W3D model and poses its vertices. The
 * constructor matches each HLod sub-object to a mesh, first by full name and then by bare mesh
 * name, and groups the matches into SceneLevels. If there are no usable HLod levels, it falls back
 * to one level holding every shown mesh. bone_transforms turns the hierarchy and an optional pose
 * into model-space matrices, which part_transform, posed_vertices and part_visible then use for
 * each ScenePart. The scene keeps only a pointer to the DataContext.
 */
#include "model/view/model_scene.h"

#include <QHash>

#include <algorithm>

namespace model {

namespace {

// The geometry type is one value held in these bits of attrs, so types are compared after masking
// instead of being tested bit by bit.
constexpr quint32 GEOMETRY_TYPE_MASK = 0xFF0000;

// The key for HLod lookup is CONTAINER.MESH in upper case, or just MESH when there is no
// container; a mesh without a header gives an empty key.
QString full_name(const Mesh &mesh)
{
    if (!mesh.header)
        return QString();
    if (mesh.header->container_name.isEmpty())
        return mesh.header->mesh_name.toUpper();
    return (mesh.header->container_name + QLatin1Char('.') + mesh.header->mesh_name).toUpper();
}

}  // namespace

bool mesh_is_skin(const Mesh &mesh)
{
    // A skin also needs vertex influences; a skin-typed mesh without them counts as rigid.
    return mesh.header && (mesh.header->attrs & GEOMETRY_TYPE_MASK) == MeshHeader::GEOMETRY_TYPE_SKIN &&
           !mesh.vert_infs.empty();
}

bool mesh_is_two_sided(const Mesh &mesh)
{
    if (!mesh.header)
        return false;
    const quint32 type = mesh.header->attrs & GEOMETRY_TYPE_MASK;
    // Camera-facing quads turn towards the eye in the game; here they stay put, so
    // show them from both sides.
    return (mesh.header->attrs & MeshHeader::GEOMETRY_TYPE_TWO_SIDED) ||
           type == MeshHeader::GEOMETRY_TYPE_CAMERA_ALIGNED || type == MeshHeader::GEOMETRY_TYPE_CAMERA_ORIENTED ||
           type == 0x70000;  // oriented about z only
}

bool mesh_faces_camera(const Mesh &mesh)
{
    if (!mesh.header)
        return false;
    const quint32 type = mesh.header->attrs & GEOMETRY_TYPE_MASK;
    return type == MeshHeader::GEOMETRY_TYPE_CAMERA_ALIGNED || type == MeshHeader::GEOMETRY_TYPE_CAMERA_ORIENTED;
}

bool mesh_is_hidden(const Mesh &mesh)
{
    return mesh.header && (mesh.header->attrs & MeshHeader::GEOMETRY_TYPE_HIDDEN);
}

bool mesh_takes_house_colour(const Mesh &mesh)
{
    return mesh.header && mesh.header->mesh_name.startsWith(QLatin1String("HOUSECOLOR"), Qt::CaseInsensitive);
}

QString shader_material_texture(const Mesh &mesh)
{
    // Materials are searched in order. Within one material, DiffuseTexture wins at once; failing
    // that, the first non-empty property whose name contains Texture is used. The first material
    // that has either settles the result.
    for (const auto &material : mesh.shader_materials) {
        QString fallback;
        for (const auto &property : material.properties) {
            // Only non-empty string values count; other property types are skipped.
            const auto *text = std::get_if<QString>(&property.value);
            if (!text || text->isEmpty())
                continue;
            if (property.name.compare(QLatin1String("DiffuseTexture"), Qt::CaseInsensitive) == 0)
                return *text;
            if (fallback.isEmpty() && property.name.contains(QLatin1String("Texture"), Qt::CaseInsensitive))
                fallback = *text;
        }
        if (!fallback.isEmpty())
            return fallback;
    }
    return QString();
}

ModelScene::ModelScene(const DataContext &context, std::optional<Hierarchy> hierarchy)
    : m_context(&context), m_hierarchy(std::move(hierarchy))
{
    const auto &meshes = context.meshes;
    // Hidden meshes (collision shapes, bounding boxes) are not shown by the game;
    // a model made of nothing else still shows them.
    const bool all_hidden = std::all_of(meshes.begin(), meshes.end(), mesh_is_hidden);
    auto shown = [&](size_t i) { return all_hidden || !mesh_is_hidden(meshes[i]); };

    QHash<QString, size_t> by_full_name;
    QHash<QString, size_t> by_name;
    // Iterating backwards makes the lowest index the last one inserted, so it replaces the others
    // and duplicate names resolve to the first such mesh in the file.
    for (size_t i = meshes.size(); i-- > 0;) {
        by_full_name.insert(full_name(meshes[i]), i);
        if (meshes[i].header)
            by_name.insert(meshes[i].header->mesh_name.toUpper(), i);
    }

    bool uses_bones = false;
    if (context.hlod) {
        int number = 0;
        for (const HLodLodArray &array : context.hlod->lod_arrays) {
            SceneLevel level;
            for (const HLodSubObject &sub : array.sub_objects) {
                // meshes.size() is the not-found sentinel, since no real index can equal it.
                const size_t none = meshes.size();
                size_t index = by_full_name.value(sub.identifier.toUpper(), none);
                if (index == none)
                    index = by_name.value(sub.name.toUpper(), none);
                if (index == none || !shown(index))
                    continue;
                ScenePart part;
                part.mesh = index;
                part.skinned = mesh_is_skin(meshes[index]);
                // Rigid parts keep the HLod's bone index; skinned parts get -1 because each vertex
                // names its own bone.
                part.bone = part.skinned ? -1 : int(sub.bone_index);
                // A rigid part on bone 0 alone does not mark the scene as needing a skeleton.
                uses_bones = uses_bones || part.skinned || part.bone > 0;
                level.triangles += qint64(meshes[index].triangles.size());
                level.parts.push_back(part);
            }
            // number counts every LOD array, including the empty ones skipped below, so names keep
            // the file's numbering. For example, if only arrays 1 and 3 match meshes, the levels
            // are named Level 1 and Level 3.
            ++number;
            if (level.parts.empty())
                continue;
            level.name = QStringLiteral("Level %1 (%2 triangles)").arg(number).arg(level.triangles);
            m_levels.push_back(std::move(level));
        }
    }
    if (m_levels.empty()) {
        // No HLod, or one that names none of the meshes: every mesh as it is stored.
        SceneLevel level;
        level.name = QStringLiteral("All meshes");
        for (size_t i = 0; i < meshes.size(); ++i) {
            if (!shown(i))
                continue;
            ScenePart part;
            part.mesh = i;
            // In this fallback a skin is skinned only when a skeleton exists; otherwise it is
            // drawn as stored and does not set uses_bones.
            part.skinned = mesh_is_skin(meshes[i]) && m_hierarchy.has_value();
            uses_bones = uses_bones || part.skinned;
            level.triangles += qint64(meshes[i].triangles.size());
            level.parts.push_back(part);
        }
        m_levels.push_back(std::move(level));
    }
    // An animation without its skeleton shows nothing at all.
    const bool animation_only = meshes.empty() && (context.animation || context.compressed_animation);
    m_missing = (uses_bones || animation_only) && !m_hierarchy;
}

int ModelScene::most_detailed_level() const
{
    int best = 0;
    // Using >= makes the last of equally large levels win: triangle counts 100, 300, 300 pick
    // index 2. An empty list is never seen, since the constructor always adds a level.
    for (size_t i = 1; i < m_levels.size(); ++i)
        if (m_levels[i].triangles >= m_levels[size_t(best)].triangles)
            best = int(i);
    return best;
}

QString ModelScene::hierarchy_name() const
{
    // The order is the HLod header, then the hierarchy's own name, then the plain and then the
    // compressed animation header.
    if (m_context->hlod && m_context->hlod->header)
        return m_context->hlod->header->hierarchy_name;
    if (m_hierarchy && m_hierarchy->header)
        return m_hierarchy->header->name;
    if (context().animation && context().animation->header)
        return context().animation->header->hierarchy_name;
    if (context().compressed_animation && context().compressed_animation->header)
        return context().compressed_animation->header->hierarchy_name;
    return QString();
}

std::vector<Mat4> ModelScene::bone_transforms(const std::vector<PivotPose> &pose) const
{
    std::vector<Mat4> bones;
    if (!m_hierarchy)
        return bones;
    const auto &pivots = m_hierarchy->pivots;
    bones.resize(pivots.size());
    for (size_t i = 0; i < pivots.size(); ++i) {
        const HierarchyPivot &p = pivots[i];
        // The rest transform rotates about the pivot first and then moves it by its offset from
        // the parent.
        Mat4 local = Mat4::translation(p.translation.x, p.translation.y, p.translation.z) * Mat4::rotation(p.rotation);
        if (i < pose.size()) {
            const PivotPose &a = pose[i];
            // The pose is applied inside the rest frame, so it is relative to the pivot's rest
            // placement; pivots past the end of the pose stay at rest.
            local = local * Mat4::translation(a.translation.x, a.translation.y, a.translation.z) *
                    Mat4::rotation(a.rotation);
        }
        // Parents come before their children; anything else (a loop, a bad index)
        // hangs the pivot from the model's origin.
        const bool has_parent = p.parent_id >= 0 && size_t(p.parent_id) < i;
        // Because a parent's index must be smaller, bones[parent] is already final when it is read
        // here.
        bones[i] = has_parent ? bones[size_t(p.parent_id)] * local : local;
    }
    return bones;
}

Mat4 ModelScene::part_transform(const ScenePart &part, const std::vector<Mat4> &bones) const
{
    // Skinned parts, unplaced parts and bone indices past the list all get the identity.
    if (part.skinned || part.bone < 0 || size_t(part.bone) >= bones.size())
        return Mat4();
    return bones[size_t(part.bone)];
}

void ModelScene::posed_vertices(const ScenePart &part, const std::vector<Mat4> &bones, std::vector<Vector> &positions,
                                std::vector<Vector> *normals) const
{
    const Mesh &mesh = m_context->meshes[part.mesh];
    positions.resize(mesh.verts.size());
    if (normals)
        normals->resize(mesh.verts.size());
    // Vertices without a stored normal default to +z.
    auto normal_of = [&](size_t i) { return i < mesh.normals.size() ? mesh.normals[i] : Vector(0, 0, 1); };
    // A skin with no bones (no hierarchy) is posed like a rigid part, and part_transform gives it
    // the identity.
    if (!part.skinned || bones.empty()) {
        const Mat4 m = part_transform(part, bones);
        for (size_t i = 0; i < mesh.verts.size(); ++i) {
            positions[i] = m.map_point(mesh.verts[i]);
            if (normals)
                (*normals)[i] = m.map_vector(normal_of(i));
        }
        return;
    }
    const Mat4 identity;
    // An influence index past the bone list uses the identity, so the vertex stays unmoved instead
    // of reading out of range.
    auto bone = [&](quint16 index) -> const Mat4 & { return index < bones.size() ? bones[index] : identity; };
    for (size_t i = 0; i < mesh.verts.size(); ++i) {
        const Vector &v = mesh.verts[i];
        // Vertices past the end of the influence list are copied unchanged.
        if (i >= mesh.vert_infs.size()) {
            positions[i] = v;
            if (normals)
                (*normals)[i] = normal_of(i);
            continue;
        }
        // Skin vertices are stored in their bone's space; a second bone, where one
        // is weighted, pulls the vertex by its share.
        const VertexInfluence &inf = mesh.vert_infs[i];
        const Mat4 &a = bone(inf.bone_idx);
        Vector p = a.map_point(v);
        Vector n = a.map_vector(normal_of(i));
        // Blends only for a weight strictly between 0 and 1 and a distinct second bone. For
        // example, xtra_inf 0.25 takes 0.75 of bone A's result plus 0.25 of bone B's. Blended
        // normals are not renormalised.
        if (inf.xtra_inf > 0.0f && inf.xtra_inf < 1.0f && inf.xtra_idx != inf.bone_idx) {
            const float wb = inf.xtra_inf;
            const float wa = 1.0f - wb;
            const Mat4 &b = bone(inf.xtra_idx);
            const Vector pb = b.map_point(v), nb = b.map_vector(normal_of(i));
            p = {p.x * wa + pb.x * wb, p.y * wa + pb.y * wb, p.z * wa + pb.z * wb};
            n = {n.x * wa + nb.x * wb, n.y * wa + nb.y * wb, n.z * wa + nb.z * wb};
        }
        positions[i] = p;
        if (normals)
            (*normals)[i] = n;
    }
}

bool ModelScene::part_visible(const ScenePart &part, const std::vector<PivotPose> &pose) const
{
    // Only rigid parts whose bone has a pose entry can be hidden; every other part counts as
    // visible.
    if (part.skinned || part.bone < 0 || size_t(part.bone) >= pose.size())
        return true;
    return pose[size_t(part.bone)].visible;
}

}  // namespace model
