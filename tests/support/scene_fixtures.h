#pragma once
// Small models built in memory for the view's tests: quads facing the front camera,
// named meshes, skeletons and HLods.

#include "model/common/structs/data_context.h"

#include <vector>

namespace fixtures {

// A quad facing +x, the way units face: in the y-z plane at height x, spanning
// s0..s1 across the screen of the front camera (which looks at the unit's face,
// along -x, with +y to its right and z up) and z0..z1 up; corners counter-clockwise
// seen from that camera.
inline model::Mesh quad(float s0, float s1, float z0, float z1, float depth = 0.0f)
{
    model::Mesh mesh;
    const float x = -depth;
    mesh.verts = {{x, s0, z0}, {x, s1, z0}, {x, s1, z1}, {x, s0, z1}};
    mesh.normals = std::vector<model::Vector>(4, model::Vector(1, 0, 0));
    for (const std::array<quint32, 3> ids : {std::array<quint32, 3>{0, 1, 2}, std::array<quint32, 3>{0, 2, 3}}) {
        model::Triangle tri;
        tri.vert_ids = ids;
        tri.normal = {1, 0, 0};
        mesh.triangles.push_back(tri);
    }
    return mesh;
}

inline model::Mesh named(model::Mesh mesh, const QString &name, quint32 attrs = 0)
{
    model::MeshHeader header;
    header.container_name = QStringLiteral("UNIT");
    header.mesh_name = name;
    header.attrs = attrs;
    mesh.header = header;
    return mesh;
}

struct Bone {
    qint32 parent;
    model::Vector translation;
    model::Quaternion rotation{1, 0, 0, 0};
};

inline model::Hierarchy skeleton(const QString &name, const std::vector<Bone> &bones)
{
    model::Hierarchy h;
    model::HierarchyHeader header;
    header.name = name;
    header.num_pivots = quint32(bones.size());
    h.header = header;
    for (size_t i = 0; i < bones.size(); ++i) {
        model::HierarchyPivot pivot;
        pivot.name = QStringLiteral("BONE%1").arg(i);
        pivot.parent_id = bones[i].parent;
        pivot.translation = bones[i].translation;
        pivot.rotation = bones[i].rotation;
        h.pivots.push_back(pivot);
    }
    return h;
}

// One level of detail per list of (bone, mesh name) pairs; meshes live in UNIT.
inline model::HLod hlod(const QString &hierarchy_name, const std::vector<std::vector<std::pair<quint32, QString>>> &levels)
{
    model::HLod h;
    model::HLodHeader header;
    header.model_name = QStringLiteral("UNIT");
    header.hierarchy_name = hierarchy_name;
    header.lod_count = quint32(levels.size());
    h.header = header;
    for (const auto &level : levels) {
        model::HLodLodArray array;
        for (const auto &[bone, name] : level) {
            model::HLodSubObject sub;
            sub.bone_index = bone;
            sub.identifier = QStringLiteral("UNIT.") + name;
            sub.name = name;
            array.sub_objects.push_back(sub);
        }
        h.lod_arrays.push_back(array);
    }
    return h;
}

// A plain animation moving one pivot along x: one value per frame.
inline model::Animation slide_x(const QString &hierarchy_name, quint16 pivot, const std::vector<float> &xs)
{
    model::Animation animation;
    model::AnimationHeader header;
    header.name = QStringLiteral("SLIDE");
    header.hierarchy_name = hierarchy_name;
    header.num_frames = quint32(xs.size());
    header.frame_rate = 30;
    animation.header = header;
    model::AnimationChannel channel;
    channel.first_frame = 0;
    channel.last_frame = quint16(xs.size() - 1);
    channel.type = model::CHANNEL_X;
    channel.pivot = pivot;
    for (float x : xs)
        channel.data.push_back(x);
    animation.channels.push_back(channel);
    return animation;
}

}  // namespace fixtures
