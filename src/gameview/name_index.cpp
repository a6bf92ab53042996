#include "name_index.h"

#include "folded_words.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

namespace gameview::detail {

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

// One run of names in order, as a player of the merge.
struct Player {
    const char *data = nullptr;
    const quint32 *offsets = nullptr;
    const quint32 *shared = nullptr;
    quint32 position = 0;
    quint32 end = 0;
    quint64 high = 0; // pack_holder(source, 0)
    // The current name (null once the run is done), how many folded bytes
    // it shares with the name taken last (NUL counted), and the eight
    // folded bytes that follow those (see load_key; zero when the name
    // equals the last, all ones once the run is done).
    const char *name = nullptr;
    quint32 common = 0;
    quint64 key = 0;
    // How many bytes of the key are known (the rest are zeros): a loser's
    // key moves on past the bytes it shared with the winner.
    quint32 valid = 8;

    const char *name_at(quint32 i) const { return data + offsets[i] + 8; }
    __attribute__((always_inline)) void load()
    {
        // Equal to the last name when the NUL was shared (the byte before a
        // name is its record's size, so it may be read).
        const quint64 keep = (common > 0) & (name[qsizetype(common) - 1] == 0) ? 0 : ~quint64(0);
        key = load_key(name + common) & keep;
        valid = 8;
    }
    void start()
    {
        common = 0;
        if (position < end) {
            name = name_at(position);
            load();
        } else {
            name = nullptr;
            key = ~quint64(0);
        }
    }
    // Whether the name equals the name taken last.
    bool equals_last() const { return key == 0 && common > 0; }
};

// Plays two players sharing as much with the name taken last, their keys
// alike as far as known: the names are compared on from there.
inline int settle(Player *players, int a, int b)
{
    Player &x = players[a];
    Player &y = players[b];
    // A run that is done loses; two names equal to the last one go by
    // precedence.
    if (!x.name || !y.name)
        return x.name ? a : b;
    if (x.equals_last())
        return a < b ? a : b;
    for (quint32 at = x.common;; at += 8) {
        const quint64 u = fold_word(load_word(x.name + at));
        const quint64 v = fold_word(load_word(y.name + at));
        const quint64 stop = (u ^ v) | zero_bytes(u);
        if (!stop)
            continue;
        const unsigned byte = unsigned(__builtin_ctzll(stop)) >> 3;
        const unsigned cu = unsigned(u >> (8 * byte)) & 0xFF;
        const unsigned cv = unsigned(v >> (8 * byte)) & 0xFF;
        const int winner = cu == cv ? (a < b ? a : b) : (cu < cv ? a : b);
        Player &loser = players[winner == a ? b : a];
        loser.common = at + byte + (cu == cv ? 1 : 0);
        loser.load();
        return winner;
    }
}

// Plays two players whose `common` count from the same name: the smaller
// name wins, equal names go to the smaller player number (the earlier in
// precedence). The one sharing more with that name is the smaller; where
// both share as much, the next eight bytes mostly decide. The loser's
// `common` becomes what it shares with the winner.
inline __attribute__((always_inline)) int play(Player *players, int a, int b)
{
    Player &x = players[a];
    Player &y = players[b];
    const bool level = x.common == y.common;
    if (level && x.key == y.key) [[unlikely]]
        return settle(players, a, b);
    const bool x_first = (level & (x.key < y.key)) | (!level & (x.common > y.common));
    const int winner = x_first ? a : b;
    Player &loser = players[a ^ b ^ winner];
    if (loser.name) [[likely]] {
        // Level: the loser parts from the winner inside the key. Otherwise
        // the key is loaded again as it was.
        loser.common += level ? unsigned(__builtin_clzll((x.key ^ y.key) | 1)) >> 3 : 0;
        loser.load();
    }
    return winner;
}

// Where one merge writes the index: the first holder of each name (counted
// from `holders`) and the holders. (Each worker's output on cache lines of
// its own: counts written by both at once would pass a line back and forth.)
struct alignas(64) IndexOutput {
    quint32 *starts = nullptr;
    quint64 *holders = nullptr;
    size_t names = 0;
    size_t held = 0;
    // Per source id: records that gave way to a later one of the same name.
    std::vector<qsizetype> replaced;

    // One holder from the merge; `again`: of the same name as the last.
    void take(quint64 holder, bool again)
    {
        if (again && (holders[held - 1] >> 32) == (holder >> 32)) {
            // A name twice in one source: the later record holds it.
            holders[held - 1] = holder;
            ++replaced[size_t(holder >> 32)];
            return;
        }
        if (!again)
            starts[names++] = quint32(held);
        holders[held++] = holder;
    }
    void finish() {}
};

// Hands each name's holders on as soon as the name is complete.
struct alignas(64) StreamOutput {
    int worker = 0;
    const NameSink *sink = nullptr;
    // The holders of the current name: one a source at most.
    std::vector<quint64> group;
    size_t held = 0;

    void take(quint64 holder, bool again)
    {
        if (again && (group[held - 1] >> 32) == (holder >> 32)) {
            group[held - 1] = holder;
            return;
        }
        if (!again)
            finish();
        group[held++] = holder;
    }
    void finish()
    {
        if (held > 0)
            (*sink)(worker, group.data(), held);
        held = 0;
    }
};

constexpr quint32 NAME_AHEAD = 4;
constexpr quint32 TABLE_AHEAD = 32;

// Merges the runs with a tournament tree of losers, each name compared from
// where it parts from the name taken last, so the bytes every name shares
// with its neighbours are read once.
template <class Output>
void merge(std::vector<Player> &players, Output &out)
{
    // Leaf p is node leaves + p, node n's children 2n and 2n + 1, for any
    // number of leaves (two at least).
    if (players.size() == 1)
        players.emplace_back();
    const size_t leaves = players.size();
    for (Player &player : players)
        player.start();
    std::vector<int> losers(leaves);
    {
        std::vector<int> winners(2 * leaves);
        for (size_t p = 0; p < leaves; ++p)
            winners[leaves + p] = int(p);
        for (size_t node = leaves - 1; node >= 1; --node) {
            const int a = winners[2 * node];
            const int b = winners[2 * node + 1];
            const int winner = play(players.data(), a, b);
            losers[node] = winner == a ? b : a;
            winners[node] = winner;
        }
        losers[0] = winners[1];
    }
    int w = losers[0];
    while (players[size_t(w)].name) {
        Player &p = players[size_t(w)];
        out.take(p.high | p.offsets[p.position], p.equals_last());
        if (++p.position == p.end) {
            p.name = nullptr;
            p.common = 0;
            p.key = ~quint64(0);
        } else {
            p.name = p.name_at(p.position);
            p.common = p.shared[p.position];
            p.load();
            // Each run is read in order, but the runs take turns, too
            // many at once for the processor to see: fetched ahead here.
            if (p.position + NAME_AHEAD < p.end) {
                __builtin_prefetch(p.name_at(p.position + NAME_AHEAD));
                __builtin_prefetch(p.offsets + p.position + TABLE_AHEAD);
                __builtin_prefetch(p.shared + p.position + TABLE_AHEAD);
            }
        }
        // The player climbing the tree keeps its count and key at hand.
        quint32 wc = p.common;
        quint64 wk = p.key;
        quint32 wv = p.valid;
        for (size_t node = (leaves + size_t(w)) / 2; node >= 1; node /= 2) {
            const int o = losers[node];
            Player &y = players[size_t(o)];
            const quint32 oc = y.common;
            const quint64 ok = y.key;
            const quint32 ov = y.valid;
            if (wc == oc) {
                const quint64 differ = wk ^ ok;
                const quint32 alike = differ ? unsigned(__builtin_clzll(differ)) >> 3 : 8;
                if (alike >= std::min(wv, ov)) [[unlikely]] {
                    Player &x = players[size_t(w)];
                    x.common = wc;
                    x.key = wk;
                    x.valid = wv;
                    const int winner = settle(players.data(), w, o);
                    losers[node] = w ^ o ^ winner;
                    w = winner;
                    wc = players[size_t(w)].common;
                    wk = players[size_t(w)].key;
                    wv = players[size_t(w)].valid;
                    continue;
                }
                // The loser parts from the winner inside the key: its key
                // moves on past the bytes they share, without a read.
                if (wk < ok) {
                    if (y.name) {
                        y.common = oc + alike;
                        y.key = ok << (8 * alike);
                        y.valid = ov - alike;
                    }
                } else {
                    Player &x = players[size_t(w)];
                    if (x.name) {
                        x.common = wc + alike;
                        x.key = wk << (8 * alike);
                        x.valid = wv - alike;
                    }
                    losers[node] = w;
                    w = o;
                    wc = oc;
                    wk = ok;
                    wv = ov;
                }
            } else if (oc > wc) {
                losers[node] = w;
                w = o;
                wc = oc;
                wk = ok;
                wv = ov;
            }
        }
    }
    out.finish();
}

// From this many records on, two threads merge a half each.
constexpr size_t SPLIT_RECORDS = 4096;

// Every run of every source in precedence order (sources by rank, each
// one's runs in record order, so equal names meet in that order), cut in
// two: the names below the middle name of the longest run, and the rest. A
// name and every name equal to it fall in the same half. Small folders stay
// whole, in the first.
struct Halves {
    std::vector<Player> runs[2];
    size_t first_records = 0;
    size_t total = 0;
};

Halves split_runs(const std::vector<Records> &records, const std::vector<int> &by_rank)
{
    Halves halves;
    std::vector<Player> &runs = halves.runs[0];
    for (int source : by_rank) {
        const Records &r = records[size_t(source)];
        halves.total += r.count;
        quint32 begin = 0;
        auto add = [&](quint32 end) {
            if (end > begin)
                runs.push_back(Player{r.data, r.offsets, r.shared, begin, end, pack_holder(source, 0)});
            begin = end;
        };
        for (quint32 at : r.breaks)
            add(at);
        add(quint32(r.count));
    }
    halves.first_records = halves.total;
    if (halves.total < SPLIT_RECORDS)
        return halves;
    std::vector<Player> &rest = halves.runs[1];
    rest = runs;
    const Player &longest = *std::max_element(runs.begin(), runs.end(), [](const Player &a, const Player &b) {
        return a.end - a.position < b.end - b.position;
    });
    const char *middle = longest.name_at(longest.position + (longest.end - longest.position) / 2);
    halves.first_records = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        quint32 low = runs[i].position;
        quint32 high = runs[i].end;
        while (low < high) {
            const quint32 at = low + (high - low) / 2;
            if (compare_folded_words(runs[i].name_at(at), middle) < 0)
                low = at + 1;
            else
                high = at;
        }
        halves.first_records += low - runs[i].position;
        runs[i].end = low;
        rest[i].position = low;
    }
    return halves;
}

// Merges the halves, on two threads when there are two.
template <class Output>
void merge_halves(Halves &halves, Output (&outputs)[2])
{
    if (halves.runs[1].empty()) {
        if (!halves.runs[0].empty())
            merge(halves.runs[0], outputs[0]);
        return;
    }
    run_on_two([&](int worker) { merge(halves.runs[worker], outputs[worker]); });
}

} // namespace

void stream_names(const std::vector<Records> &records, const std::vector<int> &by_rank, const NameSink &sink)
{
    Halves halves = split_runs(records, by_rank);
    StreamOutput outputs[2];
    for (int worker : {0, 1}) {
        outputs[worker].worker = worker;
        outputs[worker].sink = &sink;
        outputs[worker].group.resize(records.size());
    }
    merge_halves(halves, outputs);
}

NameIndex build_name_index(const std::vector<Records> &records, const std::vector<int> &by_rank)
{
    Halves halves = split_runs(records, by_rank);
    const size_t total = halves.total;
    const size_t first_records = halves.first_records;

    NameIndex index;
    index.starts.resize(total + 1);
    index.holders.resize(total);
    IndexOutput outputs[2];
    outputs[0].starts = index.starts.data();
    outputs[0].holders = index.holders.data();
    outputs[1].starts = index.starts.data() + first_records;
    outputs[1].holders = index.holders.data() + first_records;
    for (IndexOutput &out : outputs)
        out.replaced.assign(records.size(), 0);
    merge_halves(halves, outputs);

    // The second half joins the first where it ends.
    const size_t names = outputs[0].names + outputs[1].names;
    const size_t held = outputs[0].held + outputs[1].held;
    quint64 *const holders = index.holders.data();
    if (outputs[0].held < first_records)
        std::memmove(holders + outputs[0].held, holders + first_records, outputs[1].held * sizeof(quint64));
    quint32 *const starts = index.starts.data();
    for (size_t i = 0; i < outputs[1].names; ++i)
        starts[outputs[0].names + i] = outputs[1].starts[i] + quint32(outputs[0].held);
    starts[names] = quint32(held);
    index.starts.resize(names + 1);
    index.holders.resize(held);
    if (held < total)
        index.holders.shrink_to_fit();

    index.name_counts.assign(records.size(), 0);
    for (int source : by_rank)
        index.name_counts[size_t(source)] = qsizetype(records[size_t(source)].count)
                                            - outputs[0].replaced[size_t(source)]
                                            - outputs[1].replaced[size_t(source)];
    return index;
}

} // namespace gameview::detail
