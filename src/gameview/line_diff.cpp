/*
 * Pairs the lines of two texts into diff rows: equal leading and trailing lines are matched
 * directly, and the middle is aligned with a longest-common-subsequence table filled from the end.
 * Lines between two matches become changed rows, where a removed and an added line share a row
 * while both sides last and -1 marks the side that ran out. Past MAX_CELLS table cells, the whole
 * middle is one changed block.
 */
#include "line_diff.h"

#include <algorithm>

namespace gameview {

namespace {

// Beyond this many cells the table of common lengths would take too much memory.
constexpr qint64 MAX_CELLS = 16 * 1024 * 1024;

void changed_block(std::vector<DiffRow> &rows, int left_begin, int left_end, int right_begin, int right_end)
{
    // Removed and added lines face each other where they can.
    const int count = std::max(left_end - left_begin, right_end - right_begin);
    for (int i = 0; i < count; ++i) {
        // Example: left 3 to 6 against right 3 to 5 (ends exclusive) gives rows (3,3), (4,4) and
        // (5,-1).
        const int l = left_begin + i < left_end ? left_begin + i : -1;
        const int r = right_begin + i < right_end ? right_begin + i : -1;
        rows.push_back(DiffRow{l, r, true});
    }
}

} // namespace

std::vector<DiffRow> line_diff(const QStringList &left, const QStringList &right)
{
    std::vector<DiffRow> rows;
    const int n = int(left.size());
    const int m = int(right.size());
    int prefix = 0;
    while (prefix < n && prefix < m && left[prefix] == right[prefix])
        ++prefix;
    int suffix = 0;
    // Bounded by n - prefix and m - prefix, so no line counted in the prefix is counted again in
    // the suffix.
    while (suffix < n - prefix && suffix < m - prefix && left[n - 1 - suffix] == right[m - 1 - suffix])
        ++suffix;
    for (int i = 0; i < prefix; ++i)
        rows.push_back(DiffRow{i, i, false});

    const int a = n - prefix - suffix;
    const int b = m - prefix - suffix;
    // The cell count is computed in 64 bits so that two long middles cannot overflow int.
    if (qint64(a + 1) * qint64(b + 1) > MAX_CELLS) {
        changed_block(rows, prefix, prefix + a, prefix, prefix + b);
    } else if (a > 0 || b > 0) {
        // lcs[i][j]: common length of the middles from i and j on.
        std::vector<int> lcs(size_t(a + 1) * size_t(b + 1), 0);
        auto at = [&](int i, int j) -> int & { return lcs[size_t(i) * size_t(b + 1) + size_t(j)]; };
        for (int i = a - 1; i >= 0; --i) {
            for (int j = b - 1; j >= 0; --j) {
                at(i, j) = left[prefix + i] == right[prefix + j] ? at(i + 1, j + 1) + 1
                                                                 : std::max(at(i + 1, j), at(i, j + 1));
            }
        }
        int i = 0, j = 0, block_i = 0, block_j = 0;
        while (i < a || j < b) {
            if (i < a && j < b && left[prefix + i] == right[prefix + j]) {
                changed_block(rows, prefix + block_i, prefix + i, prefix + block_j, prefix + j);
                rows.push_back(DiffRow{prefix + i, prefix + j, false});
                block_i = ++i;
                block_j = ++j;
            } else if (j >= b || (i < a && at(i + 1, j) >= at(i, j + 1))) {
                ++i;
            } else {
                ++j;
            }
        }
        changed_block(rows, prefix + block_i, prefix + a, prefix + block_j, prefix + b);
    }
    for (int k = 0; k < suffix; ++k)
        rows.push_back(DiffRow{n - suffix + k, m - suffix + k, false});
    return rows;
}

} // namespace gameview
