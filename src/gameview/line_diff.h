#pragma once
// Lines of two texts paired for a side-by-side view.

#include <QStringList>

#include <vector>

namespace gameview {

// One row of the side-by-side view: a line of each side (-1 where that side
// has none) and whether the row differs.
struct DiffRow {
    int left = -1;
    int right = -1;
    bool changed = false;
};

// Pairs equal lines by a longest common subsequence, after the common start
// and end; a middle too large to pair line by line is shown as one change.
std::vector<DiffRow> line_diff(const QStringList &left, const QStringList &right);

} // namespace gameview
