/*
 * Holds a dazzle's two texts; each stays empty when its chunk is absent.
 */
#pragma once

#include "model/w3d/io_binary.h"

namespace model {

struct Dazzle {
    QString name_;
    QString type_name;

    static Dazzle read(Stream &s, qint64 chunk_end);
};

}  // namespace model
