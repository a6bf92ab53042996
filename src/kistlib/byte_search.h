#pragma once
// Finding a byte pattern in a stream of bytes given piece by piece, in place:
// each piece is scanned where it lies, and only the few bytes a match may
// share with the next piece are kept.

#include <QByteArray>

#include <array>
#include <functional>
#include <vector>

namespace kistlib {

class ByteSearcher {
public:
    // The bytes that may stand at one place of the pattern.
    using ByteSet = std::array<bool, 256>;

    // The exact bytes of `pattern` (not empty).
    explicit ByteSearcher(const QByteArray &pattern);
    // At each place, any byte of its set (a pattern without regard to case).
    explicit ByteSearcher(std::vector<ByteSet> places);

    // Scans the next piece of the stream. Matches do not overlap: the next is
    // looked for after the end of the last. `found` gets the stream offset of
    // each match's first byte, in ascending order.
    void feed(const char *data, qint64 size, const std::function<void(qint64)> &found);
    // Forgets the bytes kept from the last piece: the next piece starts a new
    // stream, and no match spans the two.
    void restart() { m_carry.clear(); }

    // The first match in `data` starting at `from` or later, or -1.
    qint64 find(const char *data, qint64 size, qint64 from) const;
    // The bytes a match spans.
    qsizetype length() const { return m_length; }

private:
    bool matches_at(const unsigned char *at) const;
    void prepare();

    qsizetype m_length = 0;
    QByteArray m_exact;           // the pattern, when each place has one byte
    std::vector<ByteSet> m_places;
    // The bytes that may start and end a match, for the quick scan; empty
    // when there are too many to test at once.
    std::vector<unsigned char> m_first;
    std::vector<unsigned char> m_last;

    QByteArray m_carry;           // the last bytes seen that may still start a match
    qint64 m_carry_offset = 0;    // where m_carry starts in the stream
    qint64 m_offset = 0;          // bytes fed so far
};

} // namespace kistlib
