/*
 * Declares a vertex material whose info record is present only when its chunk was read, next to
 * its name and mapper-argument texts.
 */
#pragma once

#include "model/common/structs/rgba.h"
#include "model/w3d/io_binary.h"

#include <optional>

namespace model {

struct VertexMaterialInfo {
    // The low four bits of attributes are flags. Stage 0 mapping sits in bits 16 to 23 and stage 1
    // mapping in bits 8 to 15.
    static constexpr qint32 USE_DEPTH_CUE = 0x1;
    static constexpr qint32 ARGB_EMISSIVE_ONLY = 0x2;
    static constexpr qint32 COPY_SPECULAR_TO_DIFFUSE = 0x4;
    static constexpr qint32 DEPTH_CUE_TO_ALPHA = 0x8;
    static constexpr qint32 STAGE0_MAPPING_MASK = 0xFF0000;
    static constexpr qint32 STAGE1_MAPPING_MASK = 0xFF00;

    qint32 attributes = 0;
    RGBA ambient;
    RGBA diffuse;
    RGBA specular;
    RGBA emissive;
    float shininess = 0.0f;
    float opacity = 1.0f;
    float translucency = 0.0f;

    static VertexMaterialInfo read(Stream &s);
};

struct VertexMaterial {
    QString vm_name;
    std::optional<VertexMaterialInfo> vm_info;
    QString vm_args_0;
    QString vm_args_1;

    static VertexMaterial read(Stream &s, qint64 chunk_end);
};

}  // namespace model
