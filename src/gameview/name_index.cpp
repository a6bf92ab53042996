#include "name_index.h"

#include "utils/errors.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

namespace gameview::detail {

namespace {

constexpr quint64 ONES = 0x0101010101010101ull;
constexpr quint64 HIGH = 0x8080808080808080ull;

inline __attribute__((always_inline)) quint64 load_word(const char *p)
{
    return qFromLittleEndian<quint64>(p);
}

// A mask with the high bit set in each zero byte of `word`, exactly.
inline __attribute__((always_inline)) quint64 zero_bytes(quint64 word)
{
    constexpr quint64 LOW = ~HIGH;
    return ~(((word & LOW) + LOW) | word) & ~LOW;
}

// The high bit of each byte of `low7` (bytes below 0x80) that is >= c.
inline __attribute__((always_inline)) constexpr quint64 at_least(quint64 low7, unsigned c)
{
    return (low7 + ONES * (0x80 - c)) & HIGH;
}

// Folds eight Latin-1 bytes at once as fold_byte() does one: ASCII and
// Latin-1 capitals (not the multiplication sign) to small letters, "/" to "\".
inline __attribute__((always_inline)) quint64 fold_word(quint64 word)
{
    const quint64 low7 = word & ~HIGH;
    const quint64 high = word & HIGH;
    const quint64 low_half = ~word & HIGH;
    const quint64 ascii_capital = low_half & at_least(low7, 'A') & ~at_least(low7, 'Z' + 1);
    const quint64 latin_capital = high & at_least(low7, 0x40) & ~at_least(low7, 0x5F)
                                  & ~(at_least(low7, 0x57) & ~at_least(low7, 0x58));
    const quint64 slash = low_half & at_least(low7, '/') & ~at_least(low7, '/' + 1);
    return word + ((ascii_capital | latin_capital) >> 2) + (slash >> 7) * quint64('\\' - '/');
}

// The bytes of a word before its first zero byte (all when it has none).
inline __attribute__((always_inline)) quint64 before_zero(quint64 zeros)
{
    return zeros ? (quint64(1) << (__builtin_ctzll(zeros) & ~7)) - 1 : ~quint64(0);
}

inline __attribute__((always_inline)) quint64 mix(quint64 hash, quint64 word)
{
    hash = (hash ^ word) * 0x9E3779B97F4A7C15ull;
    return hash ^ (hash >> 29);
}

quint32 finish(quint64 hash)
{
    hash *= 0xBF58476D1CE4E5B9ull;
    return quint32(hash >> 32);
}

// Eight folded bytes of a name from `name` on, the first in the high byte (so
// comparing keys compares the bytes), zeros from the NUL on.
inline __attribute__((always_inline)) quint64 load_key(const char *name)
{
    const quint64 word = load_word(name);
    return qToBigEndian(fold_word(word) & before_zero(zero_bytes(word)));
}

inline __attribute__((always_inline)) bool equal_folded(const char *a, const char *b)
{
    for (;; a += 8, b += 8) {
        const quint64 x = load_word(a);
        const quint64 y = load_word(b);
        const quint64 end = before_zero(zero_bytes(x));
        // The bytes of `a` up to its NUL, the NUL included.
        if ((fold_word(x) ^ fold_word(y)) & ((end << 8) | 0xFF))
            return false;
        if (~end)
            return true;
    }
}

} // namespace

int compare_folded_words(const char *a, const char *b)
{
    for (;; a += 8, b += 8) {
        const quint64 x = fold_word(load_word(a));
        const quint64 y = fold_word(load_word(b));
        const quint64 stop = (x ^ y) | zero_bytes(x);
        if (stop) {
            const unsigned shift = unsigned(__builtin_ctzll(stop)) & ~7u;
            return int((x >> shift) & 0xFF) - int((y >> shift) & 0xFF);
        }
    }
}

void Records::own_buffer(qsizetype bytes)
{
    own.reset(new char[size_t(bytes + RECORD_SLACK)]);
    std::memset(own.get() + bytes, 0, size_t(RECORD_SLACK));
    data = own.get();
}

void parse_records(Records &records, quint64 count)
{
    const qsizetype available = records.size;
    if (count > quint64(available / 9))
        throw FormatError(QStringLiteral("Corrupt archive index: %1 entries announced, but the "
                                         "index holds at most %2.")
                              .arg(count)
                              .arg(available / 9));
    if (!records.offsets) {
        records.own_table.resize(size_t(count) * 2);
        records.offsets = records.own_table.data();
        records.hashes = records.offsets + count;
    }
    records.count = size_t(count);
    const char *const data = records.begin();
    const char *const end = data + available;
    qsizetype offset = 0;
    for (quint64 i = 0; i < count; ++i) {
        if (available - offset < 9)
            throw FormatError(
                QStringLiteral("Corrupt archive index: entry %1 runs past the end of the index.").arg(i));
        const char *p = data + offset + 8;
        quint64 hash = 0;
        for (;;) {
            const quint64 word = load_word(p);
            const quint64 zeros = zero_bytes(word);
            if (zeros) {
                p += __builtin_ctzll(zeros) >> 3;
                if (p >= end)
                    break;
                hash = mix(hash, fold_word(word) & before_zero(zeros));
                break;
            }
            hash = mix(hash, fold_word(word));
            p += 8;
            if (p >= end)
                break;
        }
        if (p >= end)
            throw FormatError(QStringLiteral(
                "Corrupt archive index: the name of entry %1 runs past the end of the index.").arg(i));
        records.offsets[size_t(i)] = quint32(offset);
        records.hashes[size_t(i)] = finish(hash);
        offset = p - data + 1;
    }
    records.size = offset;
}

void run_on_two(const std::function<void(int worker)> &work)
{
    std::exception_ptr failure;
    std::mutex lock;
    auto guarded = [&](int worker) {
        try {
            work(worker);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(lock);
            if (!failure)
                failure = std::current_exception();
        }
    };
    if (std::thread::hardware_concurrency() < 2) {
        guarded(0);
        guarded(1);
    } else {
        std::thread other(guarded, 1);
        guarded(0);
        other.join();
    }
    if (failure)
        std::rethrow_exception(failure);
}

namespace {

// One distinct name while sorting: eight folded bytes of it from some
// position on (see load_key) and its number in the dedup tables.
struct Item {
    const char *name;
    quint64 key;
    quint32 group;
};

struct Range {
    size_t begin, end;
    size_t depth;     // the names of the range share their bytes before this position
    size_t key_depth; // where their keys start
};

constexpr size_t SMALL_RANGE = 16;

// Loads the keys of `count` items from `depth` on. The names lie all over
// the records, so each is fetched some items ahead.
void load_keys(Item *items, size_t count, size_t depth)
{
    constexpr size_t AHEAD = 12;
    for (size_t i = 0; i < count; ++i) {
        if (i + AHEAD < count)
            __builtin_prefetch(items[i + AHEAD].name + depth);
        items[i].key = load_key(items[i].name + depth);
    }
}

// One step of a most-significant-byte radix sort over distinct names: sorts
// a small range outright, or spreads a range by its first byte that differs
// (skipping the bytes all its names share eight at a time) and adds the
// parts still to sort to `work`.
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
            // Distinct names cannot all end inside the bytes they share;
            // should they, there is nothing to order.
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
    // A name that ends here (one at most: they are distinct) needs no more.
    position = range.begin;
    for (size_t c = low; c <= high; ++c) {
        if (c != 0 && counts[c] > 1)
            work.push_back(Range{position, position + counts[c], depth + 1, key_depth});
        position += counts[c];
    }
}

void sort_ranges(Item *items, Item *buffer, std::vector<Range> work)
{
    while (!work.empty()) {
        const Range range = work.back();
        work.pop_back();
        sort_step(items, buffer, range, work);
    }
}

// Sorts distinct names as the game compares them, on two threads: the
// largest ranges are split here until none holds more than a quarter of the
// names, then the ranges are shared out by size.
void sort_items(PageVector<Item> &items)
{
    const size_t total = items.size();
    if (total < 2)
        return;
    load_keys(items.data(), total, 0);
    PageVector<Item> buffer(total);
    std::vector<Range> work{Range{0, total, 0, 0}};
    while (!work.empty()) {
        const auto largest = std::max_element(work.begin(), work.end(), [](const Range &a, const Range &b) {
            return a.end - a.begin < b.end - b.begin;
        });
        if (largest->end - largest->begin <= std::max<size_t>(total / 4, 4096))
            break;
        const Range range = *largest;
        work.erase(largest);
        sort_step(items.data(), buffer.data(), range, work);
    }
    std::sort(work.begin(), work.end(),
              [](const Range &a, const Range &b) { return a.end - a.begin > b.end - b.begin; });
    std::vector<Range> shares[2];
    size_t loads[2] = {0, 0};
    for (const Range &range : work) {
        const int lighter = loads[0] <= loads[1] ? 0 : 1;
        shares[lighter].push_back(range);
        loads[lighter] += range.end - range.begin;
    }
    run_on_two([&](int worker) { sort_ranges(items.data(), buffer.data(), std::move(shares[worker])); });
}

// The distinct names one worker found, by their number there.
struct Distinct {
    PageVector<const char *> names;
};

constexpr quint32 WORKER_BIT = 0x80000000u;

// A slot of the table of names: a hash and the name's number + 1 (0: empty).
struct Slot {
    quint32 hash;
    quint32 number;
};

// Numbers the distinct names among the records whose hash falls to `worker`
// (by its top bit), writing each record's number to `groups`.
void find_distinct(int worker, const std::vector<Records> &records, const std::vector<int> &by_rank,
                   const std::vector<size_t> &base, PageVector<quint32> &groups, Distinct &found)
{
    size_t mine = 0;
    size_t largest = 0;
    for (int source : by_rank) {
        const Records &r = records[size_t(source)];
        largest = std::max(largest, r.count);
        for (size_t i = 0; i < r.count; ++i)
            mine += (r.hashes[i] >> 31) == quint32(worker);
    }
    // At most four slots in five taken; a slot is found from the hash's bits
    // below the worker's, scaled to the table's size.
    const size_t slot_count = mine + mine / 4 + 16;
    auto slot_of = [slot_count](quint32 hash) { return size_t((quint64(quint32(hash << 1)) * slot_count) >> 32); };
    PageVector<Slot> table(slot_count, Slot{0, 0});
    found.names.reserve(mine);
    std::vector<quint32> picked(largest);
    const quint32 tag = worker ? WORKER_BIT : 0;
    for (size_t rank = 0; rank < by_rank.size(); ++rank) {
        const Records &r = records[size_t(by_rank[rank])];
        const size_t count = r.count;
        const quint32 *hashes = r.hashes;
        const quint32 *offsets = r.offsets;
        // The records of this worker, picked without a branch per record.
        size_t n = 0;
        for (size_t i = 0; i < count; ++i) {
            picked[n] = quint32(i);
            n += (hashes[i] >> 31) == quint32(worker);
        }
        // The table is fetched ahead, then the number of the name a slot
        // holds, then that name.
        constexpr size_t TABLE_AHEAD = 16;
        constexpr size_t NUMBER_AHEAD = 8;
        constexpr size_t NAME_AHEAD = 4;
        const auto &names = found.names;
        for (size_t k = 0; k < n; ++k) {
            if (k + TABLE_AHEAD < n)
                __builtin_prefetch(&table[slot_of(hashes[picked[k + TABLE_AHEAD]])]);
            if (k + NUMBER_AHEAD < n) {
                const quint32 ahead = table[slot_of(hashes[picked[k + NUMBER_AHEAD]])].number;
                if (ahead)
                    __builtin_prefetch(&names[ahead - 1]);
            }
            if (k + NAME_AHEAD < n) {
                const quint32 ahead = table[slot_of(hashes[picked[k + NAME_AHEAD]])].number;
                if (ahead)
                    __builtin_prefetch(names[ahead - 1]);
            }
            const size_t i = picked[k];
            const quint32 hash = hashes[i];
            const char *name = r.begin() + offsets[i] + 8;
            size_t at = slot_of(hash);
            quint32 number;
            for (;;) {
                Slot &slot = table[at];
                if (slot.number == 0) {
                    number = quint32(found.names.size());
                    slot = Slot{hash, number + 1};
                    found.names.push_back(name);
                    break;
                }
                if (slot.hash == hash && equal_folded(names[slot.number - 1], name)) {
                    number = slot.number - 1;
                    break;
                }
                at = at + 1 == slot_count ? 0 : at + 1;
            }
            groups[base[rank] + i] = number | tag;
        }
    }
}

} // namespace

NameIndex build_name_index(const std::vector<Records> &records, const std::vector<int> &by_rank)
{
    std::vector<size_t> base(by_rank.size() + 1, 0);
    for (size_t rank = 0; rank < by_rank.size(); ++rank)
        base[rank + 1] = base[rank] + records[size_t(by_rank[rank])].count;
    const size_t total = base.back();

    // Equal names found by their hashes, each worker taking half the hashes.
    PageVector<quint32> groups(total);
    Distinct distinct[2];
    run_on_two([&](int worker) { find_distinct(worker, records, by_rank, base, groups, distinct[worker]); });
    const size_t first_count = distinct[0].names.size();
    const size_t name_count = first_count + distinct[1].names.size();
    auto group_number = [first_count](quint32 tagged) {
        return (tagged & WORKER_BIT) ? first_count + (tagged & ~WORKER_BIT) : size_t(tagged);
    };

    // The names sorted once; a group's id is its place.
    // (Each array is made as late as it can be: the memory at the peak counts.)
    PageVector<quint32> id_of;
    {
        PageVector<Item> items(name_count);
        for (size_t g = 0; g < name_count; ++g) {
            const bool second = g >= first_count;
            items[g] = Item{second ? distinct[1].names[g - first_count] : distinct[0].names[g], 0, quint32(g)};
        }
        distinct[0].names = {};
        distinct[1].names = {};
        sort_items(items);
        id_of.resize(name_count);
        for (size_t id = 0; id < name_count; ++id)
            id_of[items[id].group] = quint32(id);
    }
    // Each record's id, in place of its group.
    for (quint32 &tagged : groups)
        tagged = id_of[group_number(tagged)];
    id_of = {};

    NameIndex index;
    index.starts.assign(name_count + 1, 0);
    for (quint32 id : groups)
        ++index.starts[id + 1];
    for (size_t id = 0; id < name_count; ++id)
        index.starts[id + 1] += index.starts[id];
    // Every record into its group, sources in precedence order; a name a
    // source already holds takes the later record in place of the earlier.
    PageVector<quint32> next(index.starts.begin(), index.starts.end() - 1);
    index.holders.resize(total);
    bool twice = false;
    for (size_t rank = 0; rank < by_rank.size(); ++rank) {
        const int source = by_rank[rank];
        const quint32 *offsets = records[size_t(source)].offsets;
        const size_t count = records[size_t(source)].count;
        const quint32 *ids = groups.data() + base[rank];
        const quint64 high = pack_holder(source, 0);
        for (size_t i = 0; i < count; ++i) {
            const quint32 id = ids[i];
            quint32 &at = next[id];
            if (at > index.starts[id] && (index.holders[at - 1] >> 32) == quint64(quint32(source))) {
                index.holders[at - 1] = high | offsets[i];
                twice = true;
                continue;
            }
            index.holders[at++] = high | offsets[i];
        }
    }
    if (twice) {
        // Close the gaps those left.
        quint32 out = 0;
        for (size_t id = 0; id < name_count; ++id) {
            const quint32 begin = index.starts[id];
            index.starts[id] = out;
            for (quint32 i = begin; i < next[id]; ++i)
                index.holders[out++] = index.holders[i];
        }
        index.starts[name_count] = out;
        index.holders.resize(out);
        index.holders.shrink_to_fit();
    }
    index.name_counts.assign(records.size(), 0);
    for (int source : by_rank)
        index.name_counts[size_t(source)] = qsizetype(records[size_t(source)].count);
    if (twice) {
        std::fill(index.name_counts.begin(), index.name_counts.end(), 0);
        for (quint64 holder : index.holders)
            ++index.name_counts[size_t(holder >> 32)];
    }
    return index;
}

} // namespace gameview::detail
