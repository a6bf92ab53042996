/*
 * Parses a shader material. ShaderMaterial::read walks the subchunks up to chunk_end, keeping the
 * last header and appending each property in file order. A property is a type word, a
 * length-prefixed name and a value whose encoding the type selects.
 */
#include "model/common/structs/mesh_structs/shader_material.h"

#include "model/w3d/chunk_types.h"
#include "model/w3d/utils/helpers.h"

namespace model {

ShaderMaterialHeader ShaderMaterialHeader::read(Stream &s)
{
    ShaderMaterialHeader header;
    header.version = read_ubyte(s);
    header.type_name = read_long_fixed_string(s);
    header.technique = read_long(s);
    return header;
}

ShaderMaterialProperty ShaderMaterialProperty::read(Stream &s)
{
    ShaderMaterialProperty prop;
    prop.type = read_long(s);
    read_long(s);  // the name's length; the text ends at its zero byte anyway
    prop.name = read_string(s);
    switch (prop.type) {
    case STRING_PROPERTY:
        // String values carry their own length word too, which is discarded the same way.
        read_long(s);
        prop.value = read_string(s);
        break;
    case FLOAT_PROPERTY:
        prop.value = read_float(s);
        break;
    case VEC2_PROPERTY:
        prop.value = read_vector2(s);
        break;
    case VEC3_PROPERTY:
        prop.value = read_vector(s);
        break;
    case VEC4_PROPERTY:
        prop.value = read_vector4(s);
        break;
    case LONG_PROPERTY:
        prop.value = read_long(s);
        break;
    case BOOL_PROPERTY:
        // Any nonzero byte reads as true. This value takes one byte, unlike the four-byte long.
        prop.value = read_ubyte(s) != 0;
        break;
    default:
        // An unknown type logs a warning, leaves value at its default and consumes no value bytes.
        log_warning(QStringLiteral("unknown property type '%1' in shader material").arg(prop.type));
    }
    return prop;
}

ShaderMaterial ShaderMaterial::read(Stream &s, qint64 chunk_end)
{
    ShaderMaterial material;
    while (s.tell() < chunk_end) {
        const ChunkHead head = read_chunk_head(s);
        switch (head.chunk_type) {
        case W3D_CHUNK_SHADER_MATERIAL_HEADER:
            material.header = ShaderMaterialHeader::read(s);
            break;
        case W3D_CHUNK_SHADER_MATERIAL_PROPERTY:
            material.properties.push_back(ShaderMaterialProperty::read(s));
            break;
        default:
            skip_unknown_chunk(s, head.chunk_type, head.chunk_size);
        }
    }
    return material;
}

}  // namespace model
