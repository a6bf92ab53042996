#include "content_search.h"

#include "base_archive.h"
#include "memory_archive.h"
#include "utils/encodings.h"
#include "utils/errors.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace kistlib {

namespace {

// Where each file of the image lies, sorted by position, and which matched.
class FilePlacer {
public:
    explicit FilePlacer(const EntryMap &entries)
    {
        qsizetype order = 0;
        for (const Entry &entry : entries) {
            m_spans.push_back({entry.position, entry.position + entry.size, order++, &entry.name});
        }
        std::stable_sort(m_spans.begin(), m_spans.end(),
                         [](const Span &a, const Span &b) { return a.start < b.start; });
        m_matched.assign(size_t(order), 0);
    }

    // Offsets arrive in ascending order.
    void place(qint64 offset)
    {
        while (m_next < m_spans.size() && m_spans[m_next].end <= offset)
            ++m_next;
        // Files may share bytes only in a hand-made image; look at all that hold it.
        for (size_t i = m_next; i < m_spans.size() && m_spans[i].start <= offset; ++i) {
            if (offset < m_spans[i].end)
                ++m_matched[size_t(m_spans[i].order)];
        }
    }

    void place_every_nonempty_file()
    {
        for (const Span &span : m_spans) {
            if (span.end > span.start)
                m_matched[size_t(span.order)] = span.end - span.start;
        }
    }

    // The matching files in index order, with their match counts.
    void fill(SearchResult &result) const
    {
        std::vector<const QString *> by_order(m_matched.size());
        for (const Span &span : m_spans)
            by_order[size_t(span.order)] = span.name;
        for (size_t i = 0; i < m_matched.size(); ++i) {
            if (m_matched[i]) {
                result.names.append(*by_order[i]);
                result.counts.push_back(m_matched[i]);
            }
        }
    }

private:
    struct Span {
        qint64 start;
        qint64 end;
        qsizetype order;
        const QString *name;
    };
    std::vector<Span> m_spans;
    std::vector<qint64> m_matched;
    size_t m_next = 0;
};

// Whether no two bytes of a single-byte encoding decode to the same
// character, so a byte-level search answers like a search of the text.
bool bytes_decode_one_to_one(const QString &encoding)
{
    static std::mutex mutex;
    static QHash<QString, bool> known;
    std::lock_guard lock(mutex);
    const auto found = known.constFind(encoding);
    if (found != known.cend())
        return *found;
    QSet<QString> seen;
    bool one_to_one = true;
    for (int b = 0; b < 256 && one_to_one; ++b) {
        try {
            const QString one = decode_string(QByteArray(1, char(b)), encoding);
            one_to_one = !seen.contains(one);
            seen.insert(one);
        } catch (const EncodingError &) {
            // An undecodable byte never appears in an image that decodes.
        }
    }
    known.insert(encoding, one_to_one);
    return one_to_one;
}

// Raises the decoder's own error if the image does not decode, holding only
// a slice of the text at a time (single-byte encodings only).
void check_decodes(const QByteArray &image, const QString &encoding)
{
    if (encoding == QLatin1String("latin_1"))
        return;
    constexpr qsizetype SLICE = 8 << 20;
    for (qsizetype from = 0; from < image.size(); from += SLICE) {
        try {
            decode_string(QByteArray::fromRawData(image.constData() + from,
                                                  std::min(SLICE, image.size() - from)),
                          encoding);
        } catch (const EncodingError &) {
            decode_string(image, encoding); // the error with its place in the whole image
            throw;
        }
    }
}

void search_bytes(const QByteArray &image, const QString &text, const QString &encoding,
                  FilePlacer &placer, qint64 &count)
{
    check_decodes(image, encoding);
    if (text.isEmpty()) {
        count = image.size() + 1;
        placer.place_every_nonempty_file();
        return;
    }
    QByteArray needle;
    try {
        needle = encode_string(text, encoding);
    } catch (const EncodingError &) {
        return; // a character the encoding cannot hold is in no decoded text
    }
    const char *data = image.constData();
    const size_t size = size_t(image.size());
    size_t from = 0;
    while (from + size_t(needle.size()) <= size) {
        const void *hit = memmem(data + from, size - from, needle.constData(), size_t(needle.size()));
        if (!hit)
            break;
        const size_t at = size_t(static_cast<const char *>(hit) - data);
        ++count;
        placer.place(qint64(at));
        from = at + size_t(needle.size());
    }
}

// Match starts as positions in the decoded text, in ascending order.
std::vector<qsizetype> find_in_text(const QString &decoded, const QString &text, bool regex,
                                    bool ignore_case)
{
    std::vector<qsizetype> starts;
    const qsizetype length = decoded.size();
    auto step_after = [&](qsizetype at) {
        if (at < length && decoded.at(at).isHighSurrogate() && at + 1 < length
            && decoded.at(at + 1).isLowSurrogate())
            return at + 2;
        return at + 1;
    };
    if (!regex) {
        if (text.isEmpty()) {
            for (qsizetype at = 0; at <= length; at = step_after(at))
                starts.push_back(at);
            return starts;
        }
        for (qsizetype at = decoded.indexOf(text); at >= 0;
             at = decoded.indexOf(text, at + text.size()))
            starts.push_back(at);
        return starts;
    }
    const QRegularExpression expression(text, ignore_case ? QRegularExpression::CaseInsensitiveOption
                                                          : QRegularExpression::NoPatternOption);
    if (!expression.isValid()) {
        throw ValueError(QStringLiteral("Invalid regular expression: %1 at position %2")
                             .arg(expression.errorString())
                             .arg(expression.patternErrorOffset()));
    }
    // The decoders never produce lone surrogates, so the subject needs no
    // check (which would otherwise scan the whole text on every call).
    constexpr auto options = QRegularExpression::DontCheckSubjectStringMatchOption;
    QRegularExpressionMatchIterator matches =
        expression.globalMatch(decoded, 0, QRegularExpression::NormalMatch, options);
    qsizetype empty_at = -1;
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const qsizetype start = match.capturedStart();
        if (start == empty_at && match.capturedEnd() > start) {
            // The iterator retries a non-empty match where an empty one was
            // just found; an empty match is followed by a step of one
            // character instead.
            matches = expression.globalMatch(decoded, step_after(start),
                                             QRegularExpression::NormalMatch, options);
            empty_at = -1;
            continue;
        }
        starts.push_back(start);
        empty_at = match.capturedEnd() == start ? start : -1;
    }
    return starts;
}

} // namespace

SearchResult search_image(const QByteArray &image, const QString &text_or_pattern,
                          const QString &encoding, bool regex, bool ignore_case)
{
    // A literal text without regard to case is the expression matching it so.
    const QString text = ignore_case && !regex ? QRegularExpression::escape(text_or_pattern)
                                               : text_or_pattern;
    regex = regex || ignore_case;
    const InMemoryArchive index(image);
    FilePlacer placer(index.entries());
    SearchResult result;
    const bool single_byte = is_single_byte_encoding(encoding);
    if (!regex && single_byte && bytes_decode_one_to_one(encoding)) {
        search_bytes(image, text, encoding, placer, result.count);
        placer.fill(result);
        return result;
    }
    std::vector<qsizetype> starts;
    {
        const QString decoded = decode_string(image, encoding);
        starts = find_in_text(decoded, text, regex, ignore_case);
    }
    result.count = qint64(starts.size());
    if (!single_byte)
        starts = byte_offsets(image, encoding, starts);
    for (const qsizetype offset : starts)
        placer.place(offset);
    placer.fill(result);
    return result;
}

SearchResult search_archive(const BaseArchive &archive, const QString &text,
                            const QString &encoding, bool regex, bool ignore_case)
{
    return search_image(archive.bytes(), text, encoding, regex, ignore_case);
}

} // namespace kistlib
