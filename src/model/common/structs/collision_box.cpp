/*
 * Reads one collision box record in file order, splitting a single flags word into two masked
 * fields.
 */
#include "model/common/structs/collision_box.h"

namespace model {

CollisionBox CollisionBox::read(Stream &s)
{
    CollisionBox box;
    box.version = Version::read(s);
    const quint32 flags = read_ulong(s);
    // For example, flags 0x31 gives box_type 1 and collision_types 0x30.
    box.box_type = flags & ATTRIBUTE_MASK;
    box.collision_types = flags & COLLISION_TYPE_MASK;
    box.name_ = read_long_fixed_string(s);
    box.color = RGBA::read(s);
    box.center = read_vector(s);
    box.extend = read_vector(s);
    return box;
}

}  // namespace model
