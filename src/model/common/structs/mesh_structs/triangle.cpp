/*
 * Decodes one 32-byte triangle record from a single take of SIZE bytes, reading little-endian
 * values at fixed offsets.
 */
#include "model/common/structs/mesh_structs/triangle.h"

namespace model {

Triangle Triangle::read(Stream &s)
{
    const char *p = s.take(SIZE);
    Triangle t;
    t.vert_ids = {qFromLittleEndian<quint32>(p), qFromLittleEndian<quint32>(p + 4),
                  qFromLittleEndian<quint32>(p + 8)};
    t.surface_type = qFromLittleEndian<quint32>(p + 12);
    t.normal = Vector(float_at(p + 16), float_at(p + 20), float_at(p + 24));
    t.distance = float_at(p + 28);
    return t;
}

}  // namespace model
