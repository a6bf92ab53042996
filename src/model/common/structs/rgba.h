/*
 * Declares a four-byte color; the defaulted equality compares all four channels.
 */
#pragma once

#include "model/w3d/io_binary.h"

namespace model {

struct RGBA {
    quint8 r = 0;
    quint8 g = 0;
    quint8 b = 0;
    quint8 a = 0;

    static RGBA read(Stream &s);
    bool operator==(const RGBA &) const = default;
};

}  // namespace model
