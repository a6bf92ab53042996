#pragma once

#include "model/common/structs/mesh_structs/texture.h"
#include "model/w3d/structs/mesh_structs/material_info.h"
#include "model/w3d/structs/mesh_structs/material_pass.h"
#include "model/w3d/structs/mesh_structs/shader.h"
#include "model/w3d/structs/mesh_structs/vertex_material.h"

#include <vector>

namespace model {

// One prelit material set; `type` is the chunk it came from (35 to 38).
struct PrelitBase {
    quint32 type = 35;
    MaterialInfo mat_info;
    std::vector<MaterialPass> material_passes;
    std::vector<VertexMaterial> vert_materials;
    std::vector<Texture> textures;
    std::vector<Shader> shaders;

    static PrelitBase read(Stream &s, qint64 chunk_end, quint32 chunk_type);
};

}  // namespace model
