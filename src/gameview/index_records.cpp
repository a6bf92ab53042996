// Walking an archive's index records for the merge, and putting records
// that come in no order in name order.

#include "folded_words.h"
#include "name_index.h"

#include "kistlib/big_format.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace gameview::detail {

void Records::own_buffer(qsizetype bytes)
{
    own.reset(new char[size_t(bytes + RECORD_SLACK)]);
    std::memset(own.get() + bytes, 0, size_t(RECORD_SLACK));
    data = own.get();
}

namespace {

// One record while an archive's records are sorted: its name, eight folded
// bytes of it from some position on (see load_key) and where it starts.
struct Item {
    const char *name;
    quint64 key;
    quint32 offset;
};

struct Range {
    size_t begin, end;
    size_t depth;     // the names of the range share their bytes before this position
    size_t key_depth; // where their keys start
};

constexpr size_t SMALL_RANGE = 16;

// Loads the keys of `count` items from `depth` on. Once spread, the names
// lie all over the records, so each is fetched some items ahead.
void load_keys(Item *items, size_t count, size_t depth)
{
    constexpr size_t AHEAD = 12;
    for (size_t i = 0; i < count; ++i) {
        if (i + AHEAD < count)
            __builtin_prefetch(items[i + AHEAD].name + depth);
        items[i].key = load_key(items[i].name + depth);
    }
}

// One step of a most-significant-byte radix sort over names: sorts a small
// range outright, or spreads a range by its first byte that differs
// (skipping the bytes all its names share eight at a time) and adds the
// parts still to sort to `work`. Every step keeps the order of equal names,
// so they stay in record order.
void sort_step(Item *items, Item *buffer, const Range &range, std::vector<Range> &work)
{
    Item *const first = items + range.begin;
    const size_t size = range.end - range.begin;
    size_t depth = range.depth;
    if (size <= SMALL_RANGE) {
        for (size_t i = 1; i < size; ++i) {
            const Item item = first[i];
            size_t j = i;
            while (j > 0 && compare_folded_words(first[j - 1].name + depth, item.name + depth) > 0) {
                first[j] = first[j - 1];
                --j;
            }
            first[j] = item;
        }
        return;
    }
    size_t key_depth = range.key_depth;
    for (;;) {
        if (depth - key_depth == 8) {
            // Every name goes on past the key (no NUL in it): the next eight.
            key_depth = depth;
            load_keys(first, size, depth);
        }
        const unsigned shift = unsigned(8 * (depth - key_depth));
        quint64 differ = 0;
        const quint64 key0 = first[0].key;
        for (size_t i = 1; i < size; ++i)
            differ |= first[i].key ^ key0;
        differ <<= shift;
        const size_t left = 8 - (depth - key_depth);
        const size_t shared = differ ? size_t(__builtin_clzll(differ)) / 8 : left;
        if (shared > 0) {
            // Names that all end inside the bytes they share are equal:
            // nothing to order.
            const quint64 head = key0 << shift;
            const quint64 rest = shared >= 8 ? 0 : (~quint64(0) >> (8 * shared));
            if (zero_bytes(head | rest))
                return;
        }
        depth += shared;
        if (shared < left)
            break;
    }
    const unsigned byte_shift = unsigned(56 - 8 * (depth - key_depth));
    size_t low = 255;
    size_t high = 0;
    for (size_t i = 0; i < size; ++i) {
        const size_t c = (first[i].key >> byte_shift) & 0xFF;
        low = std::min(low, c);
        high = std::max(high, c);
    }
    std::array<size_t, 256> counts;
    std::fill(counts.begin() + qsizetype(low), counts.begin() + qsizetype(high) + 1, 0);
    for (size_t i = 0; i < size; ++i)
        ++counts[(first[i].key >> byte_shift) & 0xFF];
    std::array<size_t, 256> next;
    size_t position = 0;
    for (size_t c = low; c <= high; ++c) {
        next[c] = position;
        position += counts[c];
    }
    Item *const out = buffer + range.begin;
    for (size_t i = 0; i < size; ++i)
        out[next[(first[i].key >> byte_shift) & 0xFF]++] = first[i];
    std::memcpy(static_cast<void *>(first), out, size * sizeof(Item));
    // Names that end here are equal and need no more.
    position = range.begin;
    for (size_t c = low; c <= high; ++c) {
        if (c != 0 && counts[c] > 1)
            work.push_back(Range{position, position + counts[c], depth + 1, key_depth});
        position += counts[c];
    }
}

// How many folded bytes two names share, the NUL counted when they are
// equal.
quint32 shared_length(const char *a, const char *b)
{
    for (quint32 at = 0;; at += 8) {
        const quint64 u = fold_word(load_word(a + at));
        const quint64 v = fold_word(load_word(b + at));
        const quint64 stop = (u ^ v) | zero_bytes(u);
        if (stop) {
            const unsigned byte = unsigned(__builtin_ctzll(stop)) >> 3;
            return at + byte + (((u ^ v) >> (8 * byte)) & 0xFF ? 0 : 1);
        }
    }
}

// An archive whose names come in no order would make the merge a sort with
// a player for every few names: its records are put in name order here, as
// one run.
constexpr size_t SHORT_RUNS = 16;

void order_records(Records &records)
{
    const size_t count = records.count;
    PageVector<Item> items(count);
    for (size_t i = 0; i < count; ++i)
        items[i] = Item{records.data + records.offsets[i] + 8, 0, records.offsets[i]};
    load_keys(items.data(), count, 0);
    PageVector<Item> buffer(count);
    std::vector<Range> work{Range{0, count, 0, 0}};
    while (!work.empty()) {
        const Range range = work.back();
        work.pop_back();
        sort_step(items.data(), buffer.data(), range, work);
    }
    for (size_t i = 0; i < count; ++i) {
        records.offsets[i] = items[i].offset;
        records.shared[i] = i ? shared_length(items[i - 1].name, items[i].name) : 0;
    }
    records.breaks.clear();
}

// Makes room for `count` records' offsets and shared lengths; false when the
// bytes cannot hold that many records.
bool prepare_table(Records &records, quint64 count)
{
    if (count > quint64(records.size / kistlib::MIN_RECORD_SIZE))
        return false;
    if (!records.offsets) {
        records.own_table.resize(size_t(count) * 2);
        records.offsets = records.own_table.data();
        records.shared = records.offsets + count;
    }
    records.count = size_t(count);
    records.breaks.clear();
    return true;
}

} // namespace

bool walk_records(Records &records, quint64 count)
{
    if (!prepare_table(records, count))
        return false;
    kistlib::RecordCursor at;
    quint32 *const offsets = records.offsets;
    if (!kistlib::walk_records(records.begin(), records.size, count, at,
                               [offsets](quint64 i, qsizetype offset, qsizetype) { offsets[i] = quint32(offset); }))
        return false;
    records.size = at.offset;
    return true;
}

bool parse_records(Records &records, quint64 count)
{
    const qsizetype available = records.size;
    if (!prepare_table(records, count))
        return false;
    const char *const data = records.begin();
    const char *previous = nullptr;
    kistlib::RecordCursor at;
    const bool whole = kistlib::walk_records(data, available, count, at, [&](quint64 i, qsizetype offset, qsizetype) {
        const char *const name = data + offset + 8;
        // The name is compared with the one before until they part; the
        // bytes of the one before lie before this record, so reading them
        // eight at a time stays inside the buffer. Bytes alike as they stand
        // are alike folded: only the word where the names part (or end) is
        // folded.
        quint32 shared = 0;
        if (previous) {
            for (quint32 from = 0;; from += 8) {
                const quint64 word = load_word(name + from);
                const quint64 before = load_word(previous + from);
                const quint64 zeros = zero_bytes(word);
                if (word == before && !zeros)
                    continue;
                const quint64 x = fold_word(word);
                const quint64 y = fold_word(before);
                const quint64 stop = (x ^ y) | zeros;
                if (!stop)
                    continue;
                const unsigned byte = unsigned(__builtin_ctzll(stop)) >> 3;
                const unsigned cx = unsigned(x >> (8 * byte)) & 0xFF;
                const unsigned cy = unsigned(y >> (8 * byte)) & 0xFF;
                shared = from + byte + (cx == cy ? 1 : 0);
                if (cx < cy)
                    records.breaks.push_back(quint32(i));
                break;
            }
        }
        records.offsets[size_t(i)] = quint32(offset);
        records.shared[size_t(i)] = shared;
        previous = name;
    });
    if (!whole)
        return false;
    records.size = at.offset;
    if (records.breaks.size() > records.count / SHORT_RUNS)
        order_records(records);
    return true;
}

} // namespace gameview::detail
