#pragma once
// The game view's name index, built from every source's index records: equal
// names (letter case folded, "/" as "\") grouped, the groups numbered in the
// order the game compares names, each group's holders in precedence order.
//
// Archives mostly list their names in order already. Names are read eight
// bytes at a time and folded in the same pass that checks the records, which
// also compares each name with the one before it: an archive becomes a few
// runs of names in order, each name knowing how many bytes it shares with the
// one before it, and every run of every archive is merged at once, equal
// names meeting on the way. Every buffer of records is followed by
// RECORD_SLACK readable bytes. The work is shared between two threads.

#include <QString>
#include <QtGlobal>

#include "large_pages.h"

#include <functional>
#include <memory>
#include <vector>

namespace gameview::detail {

inline constexpr qsizetype RECORD_SLACK = 8;

// One source's records as read: 8 bytes (position and size, or a loose
// file's size), the name, a NUL; RECORD_SLACK bytes readable after the end.
struct Records {
    char *data = nullptr;
    qsizetype size = 0;
    // The bytes, when they are not in a block shared with other sources.
    std::unique_ptr<char[]> own;
    // Where each record starts, and how many folded bytes its name shares
    // with the name before it (its NUL counted: equal names share all),
    // `count` each; in memory the caller gives, or in `own_table`.
    quint32 *offsets = nullptr;
    quint32 *shared = nullptr;
    size_t count = 0;
    std::vector<quint32> own_table;
    // The records whose name is smaller than the one before: each starts a
    // run of names in order (the first run, at 0, is not listed).
    std::vector<quint32> breaks;

    const char *begin() const { return data; }
    const char *end() const { return data + size; }
    // Gives the records a buffer of their own of `bytes`, slack zeroed.
    void own_buffer(qsizetype bytes);
};

// Walks `count` records in `records.data[0 .. size)`, sets the size to the
// records' and fills the offsets, shared lengths and breaks; false when the
// bytes do not hold them all (offsets then room for `count` still).
bool parse_records(Records &records, quint64 count);
// As parse_records, with the offsets alone: no shared lengths, no runs.
bool walk_records(Records &records, quint64 count);

// Reads and checks the index records of the archives at `paths` into
// `records` (one a path), on two threads, the records of most in `block` and
// their offsets and shared lengths in `table` (needed until the index is
// built).
// An archive that cannot be read gets its error in `errors` and no records.
// With `offsets_only` the records are walked (walk_records), not parsed.
void read_indexes(const std::vector<QString> &paths, std::vector<Records> &records, std::vector<QString> &errors,
                  Block &block, Block &table, bool offsets_only = false);

// As read_indexes(), for one name: each archive's index is read and walked,
// only names as long as `wanted` are compared with it (folded as the game
// folds names), and of each archive only its last record of that name is
// kept (or none). Each worker reads every archive it takes into one buffer.
void find_in_indexes(const std::vector<QString> &paths, const QByteArray &wanted, std::vector<Records> &records,
                     std::vector<QString> &errors);

// One holder in the index: the source id in the high 32 bits, the offset of
// its record in that source's records in the low 32.
inline quint64 pack_holder(int source, quint32 offset)
{
    return (quint64(quint32(source)) << 32) | offset;
}

struct NameIndex {
    // Holders grouped by name id: holders[starts[id] .. starts[id + 1]).
    PageVector<quint32> starts;
    PageVector<quint64> holders;
    // Per source id: the names it holds.
    std::vector<qsizetype> name_counts;
};

// Groups the records of every source (`by_rank`: source ids in precedence
// order, `records` indexed by source id). A name twice in one source is held
// once, by its later record.
NameIndex build_name_index(const std::vector<Records> &records, const std::vector<int> &by_rank);

// Gets each name's holders (see pack_holder), in precedence order, as the
// names are merged: from worker 0 and worker 1 at once, each in name order,
// every name of worker 0 before every name of worker 1.
using NameSink = std::function<void(int worker, const quint64 *holders, size_t count)>;

// The names build_name_index() would group, handed on one at a time instead
// of kept.
void stream_names(const std::vector<Records> &records, const std::vector<int> &by_rank, const NameSink &sink);

// Runs `work(0)` and `work(1)` at once, on this thread and one other (both
// here, one after the other, on a single core). The first exception is
// thrown again after both ended.
void run_on_two(const std::function<void(int worker)> &work);

// Compares two names as the game does; both must be followed by
// RECORD_SLACK readable bytes past their NUL.
int compare_folded_words(const char *a, const char *b);

} // namespace gameview::detail
