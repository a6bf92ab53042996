#pragma once

#include "model/common/structs/rgba.h"
#include "model/w3d/io_binary.h"
#include "model/w3d/structs/version.h"

namespace model {

struct CollisionBox {
    static constexpr quint32 ATTRIBUTE_MASK = 0xF;
    static constexpr quint32 COLLISION_TYPE_MASK = 0xFF0;
    static constexpr quint32 COLLISION_TYPE_PHYSICAL = 0x10;
    static constexpr quint32 COLLISION_TYPE_PROJECTILE = 0x20;
    static constexpr quint32 COLLISION_TYPE_VIS = 0x40;
    static constexpr quint32 COLLISION_TYPE_CAMERA = 0x80;
    static constexpr quint32 COLLISION_TYPE_VEHICLE = 0x100;

    Version version;
    quint32 box_type = 0;
    quint32 collision_types = 0;  // bits 4 to 11, not shifted
    QString name_;
    RGBA color;
    Vector center;
    Vector extend;

    // Reads the fixed 68-byte record whatever size its chunk declares.
    static CollisionBox read(Stream &s);
};

}  // namespace model
