/*
 * Finds a pattern in which each place allows a set of bytes, either in one buffer or in a stream
 * fed piece by piece. Both constructors end in prepare, which collects the bytes allowed at the
 * first and last places for an SSE2 pre-scan. A pattern made only of single bytes is also kept as
 * m_exact and compared with memcmp and memmem. find does the searching, and feed calls it on each
 * piece and on the bytes carried from the piece before, reporting matches that do not overlap at
 * their stream offsets.
 */
#include "byte_search.h"

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kistlib {

namespace {

// More bytes than this at the first or last place and the scan tests every place.
constexpr size_t QUICK_SCAN_MAX = 4;

// The members come out in ascending byte order.
std::vector<unsigned char> members(const ByteSearcher::ByteSet &set)
{
    std::vector<unsigned char> bytes;
    for (int b = 0; b < 256; ++b)
        if (set[size_t(b)])
            bytes.push_back(static_cast<unsigned char>(b));
    return bytes;
}

} // namespace

ByteSearcher::ByteSearcher(const QByteArray &pattern) : m_length(pattern.size()), m_exact(pattern)
{
    for (const char c : pattern) {
        ByteSet set{};
        set[static_cast<unsigned char>(c)] = true;
        m_places.push_back(set);
    }
    prepare();
}

ByteSearcher::ByteSearcher(std::vector<ByteSet> places)
    : m_length(qsizetype(places.size())), m_places(std::move(places))
{
    // A pattern with one byte at each place is searched as the exact bytes.
    QByteArray exact;
    // Exact bytes are collected only while each place has one byte; the first place with more or
    // none stops it, and the size check then leaves m_exact empty.
    for (const ByteSet &set : m_places) {
        const auto bytes = members(set);
        if (bytes.size() != 1)
            break;
        exact += char(bytes.front());
    }
    if (exact.size() == m_length)
        m_exact = exact;
    prepare();
}

void ByteSearcher::prepare()
{
    if (m_places.empty())
        return;
    m_first = members(m_places.front());
    m_last = members(m_places.back());
    // Clearing both lists turns off the quick scan, which runs only while m_first is non-empty. A
    // place that allows no byte clears them too, and matches_at then fails at every start.
    if (m_first.size() > QUICK_SCAN_MAX || m_last.size() > QUICK_SCAN_MAX || m_first.empty()
        || m_last.empty()) {
        m_first.clear();
        m_last.clear();
    }
}

bool ByteSearcher::matches_at(const unsigned char *at) const
{
    if (!m_exact.isEmpty())
        return std::memcmp(at, m_exact.constData(), size_t(m_length)) == 0;
    for (qsizetype i = 0; i < m_length; ++i)
        if (!m_places[size_t(i)][at[i]])
            return false;
    return true;
}

qint64 ByteSearcher::find(const char *data, qint64 size, qint64 from) const
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    // Negative when the data is shorter than the pattern, so the early return covers that case
    // too.
    const qint64 last_start = size - m_length;
    qint64 at = from;
    if (m_length == 0 || at > last_start)
        return -1;
#ifdef __SSE2__
    // Sixteen places at a time: those whose first and last bytes fit, checked whole.
    if (!m_first.empty()) {
        __m128i first[QUICK_SCAN_MAX], last[QUICK_SCAN_MAX];
        const size_t first_count = m_first.size(), last_count = m_last.size();
        for (size_t i = 0; i < first_count; ++i)
            first[i] = _mm_set1_epi8(char(m_first[i]));
        for (size_t i = 0; i < last_count; ++i)
            last[i] = _mm_set1_epi8(char(m_last[i]));
        const qint64 tail = m_length - 1;
        // The loop runs while all 16 starts are valid (at + 15 <= size - length), so the tail
        // load, which begins at at + length - 1, ends at byte size - 1 at most.
        for (; at + 15 <= last_start; at += 16) {
            const __m128i head_block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at));
            const __m128i tail_block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at + tail));
            __m128i head_hits = _mm_cmpeq_epi8(head_block, first[0]);
            for (size_t i = 1; i < first_count; ++i)
                head_hits = _mm_or_si128(head_hits, _mm_cmpeq_epi8(head_block, first[i]));
            __m128i tail_hits = _mm_cmpeq_epi8(tail_block, last[0]);
            for (size_t i = 1; i < last_count; ++i)
                tail_hits = _mm_or_si128(tail_hits, _mm_cmpeq_epi8(tail_block, last[i]));
            // Bit i is set where start at + i has an allowed first and last byte. Candidates are
            // confirmed in ascending order, so the first confirmed is the earliest match.
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(head_hits, tail_hits)));
            while (mask) {
                const int bit = __builtin_ctz(mask);
                if (matches_at(bytes + at + bit))
                    return at + bit;
                mask &= mask - 1;
            }
        }
    }
#endif
    // Starts the quick scan left over, or every start when it did not run, go to memmem for an
    // exact pattern and otherwise are tried one at a time.
    if (!m_exact.isEmpty()) {
        const void *hit = memmem(bytes + at, size_t(size - at), m_exact.constData(), size_t(m_length));
        return hit ? static_cast<const unsigned char *>(hit) - bytes : -1;
    }
    for (; at <= last_start; ++at)
        if (matches_at(bytes + at))
            return at;
    return -1;
}

void ByteSearcher::feed(const char *data, qint64 size, const std::function<void(qint64)> &found)
{
    // An empty pattern reports nothing, but the offset still advances so that later offsets stay
    // right.
    if (m_length == 0) {
        m_offset += size;
        return;
    }
    const qint64 reach = m_length - 1; // bytes past its start that a match needs
    qint64 from = 0;                   // where in the piece a match may start
    if (!m_carry.isEmpty()) {
        // Matches that start in the carried bytes end within `reach` bytes of the piece.
        const qsizetype carried = m_carry.size();
        // Only reach bytes of the piece are joined, since a match that starts in the carry ends
        // within them. Matches starting at or past `carried` are left to the piece's own scan.
        // Example: pattern "abc" with carry "ab" at offset 98 and a piece starting "c" reports 98,
        // and the piece scan starts at 3 - 2 = 1.
        const QByteArray joined = m_carry + QByteArray(data, qsizetype(std::min(size, reach)));
        qint64 resume = 0;
        for (qint64 at = find(joined.constData(), joined.size(), 0); at >= 0 && at < carried;
             at = find(joined.constData(), joined.size(), resume)) {
            found(m_carry_offset + at);
            resume = at + m_length;
        }
        if (size < reach) {
            // The piece is too short to settle the carried bytes: keep them with it.
            const qint64 keep = std::max(resume, qint64(joined.size()) - reach);
            m_carry = joined.mid(keep);
            m_carry_offset += keep;
            m_offset += size;
            return;
        }
        from = std::max<qint64>(0, resume - carried);
    }
    qint64 resume = from;
    for (qint64 at = find(data, size, from); at >= 0; at = find(data, size, resume)) {
        found(m_offset + at);
        resume = at + m_length;
    }
    // At most reach bytes are kept, and none before the end of the last match, so a later match
    // cannot overlap one already reported.
    const qint64 keep = std::max(resume, size - reach);
    m_carry = QByteArray(data + keep, qsizetype(size - keep));
    m_carry_offset = m_offset + keep;
    m_offset += size;
}

} // namespace kistlib
