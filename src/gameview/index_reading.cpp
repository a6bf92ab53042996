// Reading the archives' indexes for the game view: every header first, then
// every index into one block of memory, each archive checked as it arrives.

#include "folded_words.h"
#include "game_view.h"
#include "name_index.h"

#include "kistlib/big_format.h"
#include "kistlib/file_io.h"
#include "utils/errors.h"

#include <atomic>
#include <cstring>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace gameview::detail {

namespace {

using kistlib::ArchiveHeader;
using kistlib::HEADER_SIZE;

// An index announcing more than this is read into its own buffer and cut to
// its records, so that a false size does not swell the shared block.
constexpr qint64 SHARED_INDEX_MAX = qint64(64) << 20;

ArchiveHeader read_header(const kistlib::ReadFile &file)
{
    const QByteArray bytes = file.read_at(0, HEADER_SIZE);
    // The game reads no other kind of file, and the rest of the header of
    // another kind says nothing that helps.
    if (bytes.size() >= 4 && !bytes.startsWith("BIG4") && !bytes.startsWith("BIGF"))
        throw FormatError(QString::fromLatin1(NOT_A_BIG_ARCHIVE));
    return kistlib::parse_archive_header(bytes, file.size());
}

ArchiveHeader read_header(const QString &path)
{
    return read_header(kistlib::ReadFile(path));
}

void read_records(const kistlib::ReadFile &file, const ArchiveHeader &header, Records &records, bool offsets_only)
{
    auto parse = [offsets_only](Records &r, quint64 count) {
        return offsets_only ? walk_records(r, count) : parse_records(r, count);
    };
    if (!records.data)
        records.own_buffer(header.index_bytes);
    records.size = file.read_into(HEADER_SIZE, records.data, header.index_bytes);
    std::memset(records.data + records.size, 0, size_t(RECORD_SLACK));
    if (parse(records, header.count)) {
        if (records.own && header.index_bytes - records.size > 65536) {
            // Keep the records only, not the rest the first read took in.
            std::unique_ptr<char[]> all = std::move(records.own);
            records.own_buffer(records.size);
            std::memcpy(records.data, all.get(), size_t(records.size));
        }
        return;
    }
    // The first read held not every record (long names, or an index-size
    // field that says less): read them as far as they go.
    std::vector<quint32> offsets;
    const QByteArray all = kistlib::read_index_records(file, header, offsets);
    records.own_buffer(all.size());
    std::memcpy(records.data, all.constData(), size_t(all.size()));
    records.size = all.size();
    records.offsets = records.shared = nullptr;
    if (!parse(records, header.count))
        throw FormatError(QStringLiteral("Corrupt archive index: the records changed while they were read."));
}

// Bytes readable past the end of a lookup's buffer, all NUL: a record
// starting at the very end is looked at, and its three 16-byte loads (see
// name_end) stay in them.
constexpr qsizetype LOOKUP_SLACK = 64;

// The NUL that ends the name at `name`; one lies at or before the buffer's
// end, and LOOKUP_SLACK bytes are readable past that. The walk waits on each
// answer before it can look at the next record, so names shorter than 48
// bytes (nearly all) are looked at in one go, without a branch on where
// their NUL falls.
inline __attribute__((always_inline)) const char *name_end(const char *name)
{
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (const char *at = name;; at += 48) {
        const auto nuls = [&](int from) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + from));
            return quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero))));
        };
        const quint64 mask = nuls(0) | (nuls(16) << 16) | (nuls(32) << 32);
        if (Q_LIKELY(mask))
            return at + __builtin_ctzll(mask);
    }
#else
    for (const char *at = name;; at += 8) {
        const quint64 nuls = zero_bytes(load_word(at));
        if (nuls)
            return at + (__builtin_ctzll(nuls) >> 3);
    }
#endif
}

// Whether the `length` bytes at `name` fold to the `length` bytes at
// `folded`; both are followed by 8 readable bytes. The last eight bytes are
// compared first: the game's names mostly part near their end.
inline __attribute__((always_inline)) bool folded_equal(const char *name, const char *folded, qsizetype length)
{
    if (length >= 8 && fold_word(load_word(name + length - 8)) != load_word(folded + length - 8))
        return false;
    for (qsizetype at = 0; at < length; at += 8) {
        const quint64 differ = fold_word(load_word(name + at)) ^ load_word(folded + at);
        const qsizetype left = length - at;
        if (left >= 8 ? differ != 0 : (differ & ((quint64(1) << (8 * left)) - 1)) != 0)
            return false;
    }
    return true;
}

// The name a lookup asks for, folded, followed by 8 readable bytes; and a
// quick test of a name's last eight bytes that every name folding to it
// passes: alike but for the bit that letter case flips, anything where the
// asked name has a backslash (which "/" folds to). Bytes before a short
// name are not looked at.
struct Wanted {
    const char *folded = nullptr;
    qsizetype length = 0;
    quint64 tail = 0;
    quint64 tail_mask = 0;

    explicit Wanted(const QByteArray &padded, qsizetype length) : folded(padded.constData()), length(length)
    {
        for (qsizetype k = 0; k < 8; ++k) {
            const qsizetype at = length - 8 + k;
            if (at < 0)
                continue;
            const unsigned char c = static_cast<unsigned char>(folded[at]);
            tail |= quint64(c) << (8 * k);
            tail_mask |= quint64(c == '\\' ? 0x00 : 0xDF) << (8 * k);
        }
    }

    // Whether the name from `name` to its NUL at `nul` may fold to this one;
    // no branch on the bytes, as nearly every name fails.
    inline __attribute__((always_inline)) bool may_be(const char *name, const char *nul) const
    {
        return (nul - name == length) & (((load_word(nul - 8) ^ tail) & tail_mask) == 0);
    }
};

// Makes `records` hold the one record at `found` (its name `length` bytes
// long), or none.
void keep_record(Records &records, const char *found, qsizetype length)
{
    Records kept;
    if (found) {
        const qsizetype bytes = 8 + length + 1;
        kept.own_buffer(bytes);
        std::memcpy(kept.data, found, size_t(bytes));
        kept.size = bytes;
        kept.own_table = {0, 0};
        kept.offsets = kept.own_table.data();
        kept.shared = kept.offsets + 1;
        kept.count = 1;
    } else {
        kept.own_buffer(0);
    }
    records = std::move(kept);
}

// One archive's index walked for one name: the next record, where the bytes
// read end (a NUL there, LOOKUP_SLACK readable bytes), the records left, and
// the last record of the name so far.
struct NameWalk {
    const char *record = nullptr;
    const char *end = nullptr;
    quint64 left = 0;
    const char *found = nullptr;
    // The bytes ended inside a record: the walk stays where it is.
    bool cut = false;

    // Looks at the next record; only a name that may fold to `wanted` is
    // compared with it. A record that starts too near the end finds its NUL
    // in the slack, past `end`.
    inline __attribute__((always_inline)) void step(const Wanted &wanted)
    {
        const char *const name = record + 8;
        const char *const nul = name_end(name);
        if (Q_UNLIKELY(nul >= end)) {
            cut = true;
            return;
        }
        if (Q_UNLIKELY(wanted.may_be(name, nul)) && folded_equal(name, wanted.folded, wanted.length))
            found = record;
        record = nul + 1;
    }
};

// How many indexes one worker walks at once. A walk waits on each record's
// end before it can find the next; the steps of four walks, taken in turn,
// keep the processor busy meanwhile.
constexpr size_t WAYS = 4;

// Walks the walks that have records left, four at a time: each is a
// variable of its own, so that it stays in a register, and a place without
// a walk holds one that is cut short from the start.
void walk_together(NameWalk (&walks)[WAYS], const Wanted &wanted)
{
    static const char nothing[LOOKUP_SLACK] = {};
    for (;;) {
        NameWalk *active[WAYS];
        size_t count = 0;
        quint64 steps = ~quint64(0);
        for (NameWalk &walk : walks) {
            if (walk.left && !walk.cut) {
                active[count++] = &walk;
                steps = std::min(steps, walk.left);
            }
        }
        if (count == 0)
            return;
        const NameWalk idle{nothing, nothing, 0, nullptr, false};
        NameWalk a = *active[0];
        NameWalk b = count > 1 ? *active[1] : idle;
        NameWalk c = count > 2 ? *active[2] : idle;
        NameWalk d = count > 3 ? *active[3] : idle;
        for (quint64 s = 0; s < steps; ++s) {
            a.step(wanted);
            b.step(wanted);
            c.step(wanted);
            d.step(wanted);
        }
        const NameWalk *const walked[WAYS] = {&a, &b, &c, &d};
        for (size_t k = 0; k < count; ++k) {
            *active[k] = *walked[k];
            if (!active[k]->cut)
                active[k]->left -= steps;
        }
    }
}

// Runs `work` for archive `i`; when it fails, the archive gets the error (to
// be reported by the callers, who list the archive with it) and no records.
template <class Work>
void guarded(size_t i, std::vector<Records> &records, std::vector<QString> &errors,
             const std::vector<ArchiveHeader> &headers, Work &&work)
{
    try {
        work();
    } catch (const QuenbarError &error) {
        errors[i] = error.message();
        records[i] = Records{};
    } catch (const std::bad_alloc &) {
        errors[i] = QStringLiteral("Not enough memory to hold the index of this archive (%1 entries).")
                        .arg(headers[i].count);
        records[i] = Records{};
    }
}

// A buffer that an archive's index is read into, used again for the next.
struct ReadBuffer {
    std::unique_ptr<char[]> data;
    qsizetype size = 0;
};

// The buffers of the last lookup, kept for the next unless large: fresh
// memory costs a fault and a cleared page for every 4 KiB read into it.
struct BufferPool {
    static constexpr qsizetype KEEP = qsizetype(16) << 20;
    std::mutex lock;
    ReadBuffer buffers[2][WAYS];
};

// Opens the archive at `path`, reads its header and index into `buffer` and
// sets `walk` at its first record.
void start_walk(const QString &path, ReadBuffer &buffer, ArchiveHeader &header, NameWalk &walk)
{
    const kistlib::ReadFile file(path);
    header = read_header(file);
    const qsizetype size = header.index_bytes;
    if (buffer.size < size + LOOKUP_SLACK) {
        // Not zeroed: the read fills it.
        buffer.size = size + LOOKUP_SLACK;
        buffer.data.reset(new char[size_t(buffer.size)]);
        kistlib::populate(buffer.data.get(), buffer.size);
    }
    char *const data = buffer.data.get();
    const qsizetype got = file.read_into(HEADER_SIZE, data, size);
    std::memset(data + got, 0, size_t(LOOKUP_SLACK));
    walk = NameWalk{data, data + got, header.count, nullptr, false};
}

// The last record of `records` (walked) whose name folds to `wanted`, or null.
const char *last_record_of(const Records &records, const char *wanted, qsizetype length)
{
    const char *found = nullptr;
    for (size_t i = 0; i < records.count; ++i) {
        const char *const at = records.begin() + records.offsets[i];
        if (qsizetype(std::strlen(at + 8)) == length && folded_equal(at + 8, wanted, length))
            found = at;
    }
    return found;
}

} // namespace

void read_indexes(const std::vector<QString> &paths, std::vector<Records> &records, std::vector<QString> &errors,
                  Block &block, Block &table, bool offsets_only)
{
    const size_t count = paths.size();
    records.clear();
    records.resize(count);
    errors.assign(count, QString());
    std::vector<ArchiveHeader> headers(count);
    // The headers are small: one thread reads them.
    for (size_t i = 0; i < count; ++i) {
        try {
            headers[i] = read_header(paths[i]);
        } catch (const QuenbarError &error) {
            errors[i] = error.message();
        }
    }

    qint64 shared = 0;
    for (size_t i = 0; i < count; ++i) {
        if (errors[i].isEmpty() && headers[i].index_bytes <= SHARED_INDEX_MAX)
            shared += headers[i].index_bytes + RECORD_SLACK;
    }
    // Without room for one block, each archive gets a buffer of its own
    // (read_records), and one that cannot is listed with its error.
    try {
        block = Block(size_t(shared));
    } catch (const std::bad_alloc &) {
        block = Block();
    }
    char *free = block.data();
    for (size_t i = 0; i < count; ++i) {
        if (free && errors[i].isEmpty() && headers[i].index_bytes <= SHARED_INDEX_MAX) {
            records[i].data = free;
            free += headers[i].index_bytes + RECORD_SLACK;
        }
    }
    // Room for each record's offset and shared length; a count the index
    // cannot hold is refused before any is written.
    size_t table_entries = 0;
    for (size_t i = 0; i < count; ++i) {
        if (errors[i].isEmpty())
            table_entries += size_t(std::min<qint64>(headers[i].count, headers[i].index_bytes / kistlib::MIN_RECORD_SIZE));
    }
    table = Block(table_entries * 2 * sizeof(quint32));
    auto *entry = reinterpret_cast<quint32 *>(table.data());
    for (size_t i = 0; i < count; ++i) {
        if (!errors[i].isEmpty())
            continue;
        const size_t room = size_t(std::min<qint64>(headers[i].count, headers[i].index_bytes / kistlib::MIN_RECORD_SIZE));
        records[i].offsets = entry;
        records[i].shared = entry + room;
        entry += 2 * room;
    }
    // Each worker takes the next archive nobody has taken.
    std::atomic<size_t> next{0};
    run_on_two([&](int) {
        for (size_t i = next++; i < count; i = next++) {
            if (errors[i].isEmpty())
                guarded(i, records, errors, headers, [&] {
                    read_records(kistlib::ReadFile(paths[i]), headers[i], records[i], offsets_only);
                });
        }
    });
    for (size_t i = 0; i < count; ++i) {
        if (!records[i].data)
            records[i].own_buffer(0);
    }
}

void find_in_indexes(const std::vector<QString> &paths, const QByteArray &wanted, std::vector<Records> &records,
                     std::vector<QString> &errors)
{
    const size_t count = paths.size();
    records.clear();
    records.resize(count);
    errors.assign(count, QString());
    std::vector<ArchiveHeader> headers(count);
    QByteArray folded = wanted;
    for (char &c : folded)
        c = char(fold_byte(static_cast<unsigned char>(c)));
    const qsizetype length = folded.size();
    folded.append(8, '\0');
    const char *const name = folded.constData();
    const Wanted wanted_name(folded, length);
    // Each worker takes the next WAYS archives nobody has taken, reads them
    // into buffers of its own (used again for the next ones) and walks them
    // together.
    static BufferPool pool;
    const std::unique_lock<std::mutex> hold(pool.lock);
    auto &buffers = pool.buffers;
    // Near the end they take fewer, so that both finish at about the same time.
    std::mutex taking;
    size_t next = 0;
    auto take = [&](size_t &first) {
        const std::lock_guard<std::mutex> hold_next(taking);
        const size_t left = count - next;
        const size_t taken = left >= 2 * WAYS ? WAYS : std::max<size_t>(left / 2, std::min<size_t>(left, 1));
        first = next;
        next += taken;
        return taken;
    };
    run_on_two([&](int worker) {
        size_t first = 0;
        for (size_t taken = take(first); taken > 0; taken = take(first)) {
            NameWalk walks[WAYS];
            for (size_t k = 0; k < taken; ++k) {
                guarded(first + k, records, errors, headers, [&] {
                    start_walk(paths[first + k], buffers[worker][k], headers[first + k], walks[k]);
                });
            }
            walk_together(walks, wanted_name);
            for (size_t k = 0; k < taken; ++k) {
                const size_t i = first + k;
                if (!errors[i].isEmpty())
                    continue;
                guarded(i, records, errors, headers, [&] {
                    if (!walks[k].cut) {
                        keep_record(records[i], walks[k].found, length);
                        return;
                    }
                    // Not whole in the bytes the header gives: read as the
                    // view reads it, which says what is wrong with it.
                    read_records(kistlib::ReadFile(paths[i]), headers[i], records[i], true);
                    keep_record(records[i], last_record_of(records[i], name, length), length);
                });
            }
        }
    });
    for (auto &worker : buffers) {
        for (ReadBuffer &buffer : worker) {
            if (buffer.size > BufferPool::KEEP)
                buffer = ReadBuffer{};
        }
    }
}

} // namespace gameview::detail
