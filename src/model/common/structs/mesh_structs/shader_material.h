/*
 * Declares the shader material records. Each property's type code picks which alternative of Value
 * its read stores.
 */
#pragma once

#include "model/w3d/io_binary.h"

#include <optional>
#include <variant>
#include <vector>

namespace model {

struct ShaderMaterialHeader {
    quint8 version = 1;
    QString type_name;
    qint32 technique = 0;

    static ShaderMaterialHeader read(Stream &s);
};

struct ShaderMaterialProperty {
    static constexpr qint32 STRING_PROPERTY = 1;
    static constexpr qint32 FLOAT_PROPERTY = 2;
    static constexpr qint32 VEC2_PROPERTY = 3;
    static constexpr qint32 VEC3_PROPERTY = 4;
    static constexpr qint32 VEC4_PROPERTY = 5;
    static constexpr qint32 LONG_PROPERTY = 6;
    static constexpr qint32 BOOL_PROPERTY = 7;

    // Vectors carry x, y (VEC2), x, y, z (VEC3) or all four (VEC4); `type` tells which.
    using Value = std::variant<QString, float, Vector, qint32, bool>;

    // The type code as read, which may be one of the seven codes above or any other value.
    qint32 type = 0;
    QString name;
    // Stays at this default when read meets an unknown type code.
    Value value = Vector{1.0f, 1.0f, 1.0f};

    static ShaderMaterialProperty read(Stream &s);
};

struct ShaderMaterial {
    std::optional<ShaderMaterialHeader> header;
    std::vector<ShaderMaterialProperty> properties;

    static ShaderMaterial read(Stream &s, qint64 chunk_end);
};

}  // namespace model
