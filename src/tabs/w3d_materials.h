#pragma once
// How a W3D mesh's material records turn into OpenGL state: blend factors and
// depth test of the shader record, and per-item lists.

#include "model/common/structs/mesh.h"

#include <GL/gl.h>

#include <QString>

#include <optional>
#include <vector>

namespace w3d_gl {

// Blend factors of the shader record's source and destination codes.
GLenum source_blend(quint8 value);
GLenum dest_blend(quint8 value);
// The depth test of the shader record's compare code. A pass drawn over an earlier
// one passes at equal depth, so it lands on the same surface; an unknown code, or
// one that never passes (a record left zero), tests as the first pass does.
GLenum depth_function(quint8 value, bool over_earlier_pass);

// The unit normal of a triangle whose corners run counter-clockwise.
model::Vector face_normal(const model::Vector &a, const model::Vector &b, const model::Vector &c);

}  // namespace w3d_gl
