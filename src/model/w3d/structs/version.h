#pragma once

#include "model/w3d/io_binary.h"

namespace model {

// A version word: major in the high 16 bits, minor in the low 16.
struct Version {
    quint16 major = 0;
    quint16 minor = 0;

    static Version read(Stream &s);
    QString to_string() const { return QStringLiteral("%1.%2").arg(major).arg(minor); }
    bool operator==(const Version &) const = default;
};

}  // namespace model
