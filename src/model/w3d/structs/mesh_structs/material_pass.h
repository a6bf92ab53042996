#pragma once

#include "model/common/structs/rgba.h"
#include "model/w3d/io_binary.h"

#include <vector>

namespace model {

// One inner list per sub-chunk read, in file order.
struct TextureStage {
    std::vector<std::vector<qint32>> tx_ids;
    std::vector<std::vector<Vector>> tx_coords;
    std::vector<std::vector<Vector>> per_face_tx_coords;

    static TextureStage read(Stream &s, qint64 chunk_end);
};

// Ids are kept as read; none is resolved against the mesh's lists.
struct MaterialPass {
    std::vector<quint32> vertex_material_ids;
    std::vector<quint32> shader_ids;
    std::vector<RGBA> dcg;
    std::vector<RGBA> dig;
    std::vector<RGBA> scg;
    std::vector<quint32> shader_material_ids;
    std::vector<TextureStage> tx_stages;
    std::vector<Vector> tx_coords;

    static MaterialPass read(Stream &s, qint64 chunk_end);
};

}  // namespace model
