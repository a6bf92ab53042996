#pragma once

#include "model/w3d/io_binary.h"

#include <optional>
#include <vector>

namespace model {

struct AABBTreeHeader {
    quint32 node_count = 0;
    quint32 poly_count = 0;

    static AABBTreeHeader read(Stream &s);
};

// The two link words of a node, kept as stored: nothing here decides whether
// they name children or a triangle range.
struct Children {
    qint32 front = 0;
    qint32 back = 0;
};

struct AABBTreeNode {
    static constexpr qint64 SIZE = 32;

    Vector min;
    Vector max;
    Children children;

    static AABBTreeNode read(Stream &s);
};

struct AABBTree {
    std::optional<AABBTreeHeader> header;
    std::vector<qint32> poly_indices;
    std::vector<AABBTreeNode> nodes;

    static AABBTree read(Stream &s, qint64 chunk_end);
};

}  // namespace model
