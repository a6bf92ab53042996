#pragma once
// A loaded model as it is drawn: which meshes make up each level of detail, where
// each sits on the skeleton, and where every vertex lands in a given pose.

#include "model/common/structs/data_context.h"
#include "model/view/animation_clip.h"
#include "model/view/math3d.h"

#include <QString>

#include <optional>
#include <vector>

namespace model {

struct ScenePart {
    size_t mesh = 0;     // index into the model's meshes
    int bone = -1;       // the pivot that places a rigid mesh; -1: left where it is
    bool skinned = false;  // every vertex follows its own bone
};

struct SceneLevel {
    QString name;
    std::vector<ScenePart> parts;
    qint64 triangles = 0;
};

class ModelScene {
public:
    // `context` must outlive the scene. `hierarchy` is the skeleton to place the meshes
    // by: the file's own, or one found elsewhere; none leaves them unplaced.
    ModelScene(const DataContext &context, std::optional<Hierarchy> hierarchy);

    const DataContext &context() const { return *m_context; }
    const std::optional<Hierarchy> &hierarchy() const { return m_hierarchy; }
    // At least one level; levels of an HLod in file order.
    const std::vector<SceneLevel> &levels() const { return m_levels; }
    // The level with the most triangles.
    int most_detailed_level() const;
    // The HLod names a skeleton, needs it for placing and it was not found.
    bool hierarchy_missing() const { return m_missing; }
    // The skeleton's name as the HLod gives it (may be empty).
    QString hierarchy_name() const;

    // Every pivot's model-space transform at rest, or under an animation's pose.
    std::vector<Mat4> bone_transforms(const std::vector<PivotPose> &pose = {}) const;
    // Where a rigid part sits; identity when it is unplaced or skinned.
    Mat4 part_transform(const ScenePart &part, const std::vector<Mat4> &bones) const;
    // A part's vertex positions (and normals, when asked) in model space.
    void posed_vertices(const ScenePart &part, const std::vector<Mat4> &bones, std::vector<Vector> &positions,
                        std::vector<Vector> *normals = nullptr) const;
    // Whether the pose shows the part: its pivot may be hidden by the animation.
    bool part_visible(const ScenePart &part, const std::vector<PivotPose> &pose) const;

private:
    const DataContext *m_context;
    std::optional<Hierarchy> m_hierarchy;
    std::vector<SceneLevel> m_levels;
    bool m_missing = false;
};

// Geometry type of a mesh (a field of its attributes, not single bits).
bool mesh_is_skin(const Mesh &mesh);
bool mesh_is_two_sided(const Mesh &mesh);
bool mesh_is_hidden(const Mesh &mesh);
// Meshes the game turns to face the camera (their local x towards the eye).
bool mesh_faces_camera(const Mesh &mesh);
// Meshes the game tints with the owning player's colour (named HOUSECOLOR...).
bool mesh_takes_house_colour(const Mesh &mesh);
// The diffuse texture named by a mesh's shader material, for meshes that use one
// in place of fixed-function passes; empty when none.
QString shader_material_texture(const Mesh &mesh);

}  // namespace model
