#pragma once

#include "model/common/structs/animation.h"
#include "model/common/structs/collision_box.h"
#include "model/common/structs/hierarchy.h"
#include "model/common/structs/hlod.h"
#include "model/common/structs/mesh.h"
#include "model/w3d/structs/compressed_animation.h"
#include "model/w3d/structs/dazzle.h"

#include <optional>
#include <vector>

namespace model {

// Everything one load took from a W3D file. Only the loader fills it.
struct DataContext {
    std::vector<Mesh> meshes;
    std::optional<Hierarchy> hierarchy;  // the file's first
    std::optional<HLod> hlod;            // the file's first
    // At most one of the two animations: the first animation chunk of either kind.
    std::optional<Animation> animation;
    std::optional<CompressedAnimation> compressed_animation;
    std::vector<CollisionBox> collision_boxes;
    std::vector<Dazzle> dazzles;
};

}  // namespace model
