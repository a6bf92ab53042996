#include "content_search.h"

#include "base_archive.h"
#include "byte_search.h"
#include "memory_archive.h"
#include "progress.h"
#include "utils/encodings.h"
#include "utils/errors.h"

#include <QHash>
#include <QSet>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
            m_spans.push_back({entry.position, entry.position + entry.size, order++, entry.name});
            m_ends.push_back(entry.position + entry.size);
        }
        std::stable_sort(m_spans.begin(), m_spans.end(),
                         [](const Span &a, const Span &b) { return a.start < b.start; });
        std::sort(m_ends.begin(), m_ends.end());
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

    // How many files end at or before `offset` (offsets asked in ascending order).
    qint64 files_before(qint64 offset)
    {
        while (m_ended < m_ends.size() && m_ends[m_ended] <= offset)
            ++m_ended;
        return qint64(m_ended);
    }

    // The matching files in index order, with their match counts.
    void fill(SearchResult &result) const
    {
        std::vector<const QString *> by_order(m_matched.size());
        for (const Span &span : m_spans)
            by_order[size_t(span.order)] = &span.name;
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
        QString name;
    };
    std::vector<Span> m_spans;
    std::vector<qint64> m_ends;
    std::vector<qint64> m_matched;
    size_t m_next = 0;
    size_t m_ended = 0;
};

// What each byte of a single-byte encoding decodes to.
struct ByteTable {
    std::array<QString, 256> text; // null where the byte does not decode
    bool every_byte_decodes = true;
    // No two bytes decode to the same character, so a byte-level search
    // answers like a search of the text.
    bool one_to_one = true;
};

const ByteTable &byte_table(const QString &encoding)
{
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<const ByteTable>> known;
    std::lock_guard lock(mutex);
    auto &slot = known[encoding];
    if (!slot) {
        auto table = std::make_shared<ByteTable>();
        QSet<QString> seen;
        for (int b = 0; b < 256; ++b) {
            try {
                const QString one = decode_string(QByteArray(1, char(b)), encoding);
                table->one_to_one = table->one_to_one && !seen.contains(one);
                seen.insert(one);
                table->text[size_t(b)] = one;
            } catch (const EncodingError &) {
                // An undecodable byte never appears in an image that decodes.
                table->every_byte_decodes = false;
            }
        }
        slot = table;
    }
    return *slot;
}

// The bytes that may stand at each place of `text` in an image of a
// single-byte encoding: its own bytes, or with `ignore_case` every byte that
// decodes to the character in any case. Empty when no bytes can match.
std::vector<ByteSearcher::ByteSet> pattern_places(const QString &text, const QString &encoding,
                                                  const ByteTable &table, bool ignore_case)
{
    std::vector<ByteSearcher::ByteSet> places;
    if (!ignore_case) {
        QByteArray bytes;
        try {
            bytes = encode_string(text, encoding);
        } catch (const EncodingError &) {
            return {}; // a character the encoding cannot hold is in no decoded text
        }
        for (const char c : bytes) {
            ByteSearcher::ByteSet set{};
            set[static_cast<unsigned char>(c)] = true;
            places.push_back(set);
        }
        return places;
    }
    // The expression engine's own notion of case, one character at a time,
    // so that the answer is that of a search without regard to case.
    for (const QChar c : text) {
        const QRegularExpression same(QStringLiteral("\\A%1\\z").arg(QRegularExpression::escape(QString(c))),
                                      QRegularExpression::CaseInsensitiveOption);
        ByteSearcher::ByteSet set{};
        bool any = false;
        for (int b = 0; b < 256; ++b) {
            const QString &one = table.text[size_t(b)];
            if (!one.isNull() && same.match(one).hasMatch())
                set[size_t(b)] = any = true;
        }
        if (!any)
            return {};
        places.push_back(set);
    }
    return places;
}

// The searcher for `text`, or none where no bytes can match it.
std::optional<ByteSearcher> byte_searcher(const QString &text, const QString &encoding, const ByteTable &table,
                                          bool ignore_case)
{
    auto places = pattern_places(text, encoding, table, ignore_case);
    if (places.empty())
        return std::nullopt;
    return ByteSearcher(std::move(places));
}

// Whether every byte of `data` decodes.
bool all_decode(const ByteTable &table, const char *data, qint64 size)
{
    for (qint64 i = 0; i < size; ++i)
        if (table.text[static_cast<unsigned char>(data[i])].isNull())
            return false;
    return true;
}

// A byte the encoding cannot decode turned up in a piece of the image.
struct Undecodable {};

// Searches an image of a single-byte, one-to-one encoding piece by piece.
class PieceSearch : public ImageSink {
public:
    PieceSearch(const QString &text, const QString &encoding, const ByteTable &table, bool ignore_case)
        : m_table(table), m_every_position(text.isEmpty())
    {
        if (!m_every_position)
            m_searcher = byte_searcher(text, encoding, table, ignore_case);
    }

    void layout(const EntryMap &entries, qint64 image_size) override
    {
        m_placer.emplace(entries);
        progress_started(entries.size(), image_size);
    }

    void piece(const char *data, qint64 size) override
    {
        if (!m_table.every_byte_decodes && !all_decode(m_table, data, size))
            throw Undecodable{};
        if (m_searcher) {
            m_searcher->feed(data, size, [this](qint64 offset) {
                ++m_count;
                m_placer->place(offset);
            });
        }
        m_seen += size;
        progress_advanced(m_placer->files_before(m_seen), m_seen);
    }

    SearchResult result()
    {
        SearchResult result;
        if (m_every_position) {
            // The empty text matches before every byte and at the end.
            m_count = m_seen + 1;
            m_placer->place_every_nonempty_file();
        }
        result.count = m_count;
        m_placer->fill(result);
        return result;
    }

private:
    const ByteTable &m_table;
    const bool m_every_position;
    std::optional<ByteSearcher> m_searcher;
    std::optional<FilePlacer> m_placer;
    qint64 m_count = 0;
    qint64 m_seen = 0;
};

bool searches_bytes(const QString &encoding, bool regex)
{
    return !regex && is_single_byte_encoding(encoding) && byte_table(encoding).one_to_one;
}

QRegularExpression compile(const QString &pattern, bool ignore_case)
{
    const QRegularExpression expression(pattern, ignore_case ? QRegularExpression::CaseInsensitiveOption
                                                             : QRegularExpression::NoPatternOption);
    if (!expression.isValid()) {
        throw ValueError(QStringLiteral("Invalid regular expression: %1 at position %2")
                             .arg(expression.errorString())
                             .arg(expression.patternErrorOffset()));
    }
    return expression;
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
    const QRegularExpression expression = compile(text, ignore_case);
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
    const InMemoryArchive index(image);
    if (searches_bytes(encoding, regex)) {
        PieceSearch search(text_or_pattern, encoding, byte_table(encoding), ignore_case);
        search.layout(index.entries(), image.size());
        try {
            search.piece(image.constData(), image.size());
        } catch (const Undecodable &) {
            decode_string(image, encoding); // the decoder's own error, with its place
            throw;
        }
        return search.result();
    }
    // A literal text without regard to case is the expression matching it so.
    const QString text = ignore_case && !regex ? QRegularExpression::escape(text_or_pattern)
                                               : text_or_pattern;
    regex = regex || ignore_case;
    FilePlacer placer(index.entries());
    SearchResult result;
    std::vector<qsizetype> starts;
    {
        const QString decoded = decode_string(image, encoding);
        starts = find_in_text(decoded, text, regex, ignore_case);
    }
    result.count = qint64(starts.size());
    if (!is_single_byte_encoding(encoding))
        starts = byte_offsets(image, encoding, starts);
    for (const qsizetype offset : starts)
        placer.place(offset);
    placer.fill(result);
    return result;
}

SearchResult search_archive(const BaseArchive &archive, const QString &text,
                            const QString &encoding, bool regex, bool ignore_case)
{
    if (searches_bytes(encoding, regex)) {
        // Read piece by piece: the image is never held whole.
        PieceSearch search(text, encoding, byte_table(encoding), ignore_case);
        try {
            archive.stream_image(search);
            return search.result();
        } catch (const Undecodable &) {
            // Fall through to the whole image, which names the byte that fails.
        }
    }
    return search_image(archive.bytes(), text, encoding, regex, ignore_case);
}

bool decodes_every_byte(const QString &encoding)
{
    return is_single_byte_encoding(encoding) && byte_table(encoding).every_byte_decodes;
}

namespace {

// The matches in one file, or -1 when it does not decode.
using FileCounter = std::function<qint64(const QByteArray &bytes)>;

FileCounter file_counter(const QString &text_or_pattern, const QString &encoding, bool regex,
                         bool ignore_case)
{
    if (searches_bytes(encoding, regex)) {
        // Bytes searched where they lie, as the whole archive is.
        const ByteTable &table = byte_table(encoding);
        const bool every_position = text_or_pattern.isEmpty();
        std::optional<ByteSearcher> searcher;
        if (!every_position)
            searcher = byte_searcher(text_or_pattern, encoding, table, ignore_case);
        return [&table, searcher, every_position](const QByteArray &bytes) -> qint64 {
            if (!all_decode(table, bytes.constData(), bytes.size()))
                return -1;
            if (every_position)
                return bytes.size();
            qint64 count = 0;
            for (qint64 at = searcher ? searcher->find(bytes.constData(), bytes.size(), 0) : -1; at >= 0;
                 at = searcher->find(bytes.constData(), bytes.size(), at + searcher->length()))
                ++count;
            return count;
        };
    }
    const QString text = ignore_case && !regex ? QRegularExpression::escape(text_or_pattern)
                                               : text_or_pattern;
    regex = regex || ignore_case;
    if (regex)
        compile(text, ignore_case); // a bad expression is an error even where nothing decodes
    return [=](const QByteArray &bytes) -> qint64 {
        QString decoded;
        try {
            decoded = decode_string(bytes, encoding);
        } catch (const EncodingError &) {
            return -1;
        }
        std::vector<qsizetype> starts = find_in_text(decoded, text, regex, ignore_case);
        // A match at the very end (an empty one) is before the next file, not in this one.
        if (!starts.empty() && starts.back() == decoded.size())
            starts.pop_back();
        return qint64(starts.size());
    };
}

} // namespace

SearchResult search_each_file(const BaseArchive &archive, const QString &text,
                              const QString &encoding, bool regex, bool ignore_case)
{
    const FileCounter count_in = file_counter(text, encoding, regex, ignore_case);
    const QStringList names = archive.file_list();
    qint64 total_bytes = 0;
    for (const QString &name : names)
        total_bytes += archive.get_file_entry(name).size;
    progress_started(names.size(), total_bytes);
    SearchResult result;
    qint64 files_done = 0;
    qint64 bytes_done = 0;
    for (const QString &name : names) {
        const QByteArray bytes = archive.read_file(name);
        bytes_done += bytes.size();
        progress_advanced(++files_done, bytes_done);
        if (bytes.isEmpty())
            continue;
        const qint64 count = count_in(bytes);
        if (count < 0)
            ++result.undecodable;
        if (count <= 0)
            continue;
        result.names.append(name);
        result.counts.push_back(count);
        result.count += count;
    }
    return result;
}

} // namespace kistlib
