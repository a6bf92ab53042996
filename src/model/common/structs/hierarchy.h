/*
 * Declares the skeleton records and the Hierarchy container that collects them, each with a static
 * read from a Stream.
 */
#pragma once

#include "model/w3d/io_binary.h"
#include "model/w3d/structs/version.h"

#include <optional>
#include <vector>

namespace model {

struct HierarchyHeader {
    Version version;
    QString name;
    quint32 num_pivots = 0;  // as the file states it, never compared with the pivots read
    Vector center_pos;

    static HierarchyHeader read(Stream &s);
};

struct HierarchyPivot {
    // Byte size of one pivot record, handed to read_list when walking a pivots chunk.
    static constexpr qint64 SIZE = 60;

    QString name;
    qint32 parent_id = -1;
    Vector translation;
    Vector euler_angles;
    Quaternion rotation;

    static HierarchyPivot read(Stream &s);
};

struct Hierarchy {
    std::optional<HierarchyHeader> header;
    std::vector<HierarchyPivot> pivots;
    std::vector<Vector> pivot_fixups;

    static Hierarchy read(Stream &s, qint64 chunk_end);
};

}  // namespace model
