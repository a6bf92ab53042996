/*
 * Maps the byte codes of a W3D shader record to OpenGL blend factors and depth tests, and computes
 * triangle normals for the drawing code. A code without a case of its own falls to a default:
 * GL_ONE for the source, GL_ZERO for the destination, and the first-pass test for depth.
 */
#include "tabs/w3d_materials.h"

#include <cmath>

namespace w3d_gl {

GLenum source_blend(quint8 value)
{
    switch (value) {
    case 0: return GL_ZERO;
    case 2: return GL_SRC_ALPHA;
    case 3: return GL_ONE_MINUS_SRC_ALPHA;
    default: return GL_ONE;
    }
}

GLenum dest_blend(quint8 value)
{
    switch (value) {
    case 1: return GL_ONE;
    case 2: case 6: return GL_SRC_COLOR;
    case 3: return GL_ONE_MINUS_SRC_COLOR;
    case 4: return GL_SRC_ALPHA;
    case 5: return GL_ONE_MINUS_SRC_ALPHA;
    default: return GL_ZERO;
    }
}

GLenum depth_function(quint8 value, bool over_earlier_pass)
{
    switch (value) {
    case 2: return GL_EQUAL;
    case 3: return GL_LEQUAL;
    case 4: return GL_GREATER;
    case 5: return GL_NOTEQUAL;
    case 6: return GL_GEQUAL;
    case 7: return GL_ALWAYS;
    default: return over_earlier_pass ? GL_LEQUAL : GL_LESS;
    }
}

model::Vector face_normal(const model::Vector &a, const model::Vector &b, const model::Vector &c)
{
    const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    model::Vector n(uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx);
    const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // A degenerate triangle, whose cross product has zero length, keeps its zero vector instead of
    // being divided by zero.
    if (len > 0)
        n = {n.x / len, n.y / len, n.z / len};
    return n;
}

}  // namespace w3d_gl
