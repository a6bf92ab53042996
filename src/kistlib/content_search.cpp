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


} // namespace

// Counts the matches inside one file, given piece by piece.
class ContentMatcher::Counter {
public:
    virtual ~Counter() = default;
    virtual void begin() = 0;
    virtual void feed(const char *data, qint64 size) = 0;
    // The matches of the file, or -1 when it does not decode.
    virtual qint64 finish() = 0;
};

namespace {

using FileCounter = ContentMatcher::Counter;

// A literal text in a single-byte encoding where no two bytes read alike:
// the bytes are searched where they lie.
class ByteCounter : public FileCounter {
public:
    ByteCounter(const QString &text, const QString &encoding, bool ignore_case)
        : m_table(byte_table(encoding)), m_every_position(text.isEmpty())
    {
        if (!m_every_position)
            m_searcher = byte_searcher(text, encoding, m_table, ignore_case);
    }

    void begin() override
    {
        m_count = 0;
        m_bytes = 0;
        m_undecodable = false;
        if (m_searcher)
            m_searcher->restart();
    }

    void feed(const char *data, qint64 size) override
    {
        if (m_undecodable)
            return;
        if (!m_table.every_byte_decodes && !all_decode(m_table, data, size)) {
            m_undecodable = true;
            return;
        }
        m_bytes += size;
        if (m_searcher)
            m_searcher->feed(data, size, [this](qint64) { ++m_count; });
    }

    qint64 finish() override
    {
        if (m_undecodable)
            return -1;
        // The empty text matches before every byte (the end belongs to no file).
        return m_every_position ? m_bytes : m_count;
    }

private:
    const ByteTable &m_table;
    const bool m_every_position;
    std::optional<ByteSearcher> m_searcher;
    qint64 m_count = 0;
    qint64 m_bytes = 0;
    bool m_undecodable = false;
};

// A regular expression (or a text that needs one) over the decoded text of
// a file. In a single-byte encoding each piece decodes on its own, so the
// text is matched as it arrives and only what a match may still need is
// kept: a match that reaches the end of the text so far, or might grow with
// more, waits for the next piece. Other encodings decode the file whole.
class TextCounter : public FileCounter {
public:
    TextCounter(const QString &pattern, const QString &encoding, bool ignore_case)
        : m_expression(compile(pattern, ignore_case)), m_encoding(encoding),
          m_streams(is_single_byte_encoding(encoding))
    {
        m_expression.optimize();
    }

    void begin() override
    {
        m_text.clear();
        m_bytes.clear();
        m_at = 0;
        m_count = 0;
        m_undecodable = false;
    }

    void feed(const char *data, qint64 size) override
    {
        if (m_undecodable)
            return;
        if (!m_streams) {
            m_bytes.append(data, qsizetype(size));
            return;
        }
        try {
            m_text += decode_string(QByteArray::fromRawData(data, qsizetype(size)), m_encoding);
        } catch (const EncodingError &) {
            m_undecodable = true;
            m_text.clear();
            return;
        }
        scan(false);
    }

    qint64 finish() override
    {
        if (m_undecodable)
            return -1;
        if (!m_streams) {
            try {
                m_text = decode_string(m_bytes, m_encoding);
            } catch (const EncodingError &) {
                m_bytes.clear();
                return -1;
            }
            m_bytes.clear();
        }
        scan(true);
        m_text.clear();
        return m_count;
    }

private:
    // Characters kept before the next place to look, for look-behinds and \b.
    static constexpr qsizetype CONTEXT = 256;

    qsizetype step_after(qsizetype at) const
    {
        if (at + 1 < m_text.size() && m_text.at(at).isHighSurrogate() && m_text.at(at + 1).isLowSurrogate())
            return at + 2;
        return at + 1;
    }

    void scan(bool last)
    {
        // The decoders never produce lone surrogates: no need to check the
        // subject (which would scan the whole text on every call).
        constexpr auto options = QRegularExpression::DontCheckSubjectStringMatchOption;
        const auto type = last ? QRegularExpression::NormalMatch : QRegularExpression::PartialPreferFirstMatch;
        const qsizetype length = m_text.size();
        while (m_at < length) {
            const QRegularExpressionMatch match = m_expression.match(m_text, m_at, type, options);
            if (match.hasPartialMatch()) {
                m_at = std::max(m_at, match.capturedStart());
                break;
            }
            if (!match.hasMatch()) {
                m_at = length;
                break;
            }
            const qsizetype start = match.capturedStart();
            const qsizetype end = match.capturedEnd();
            if (start >= length)
                break; // an empty match at the very end is before the next file
            if (!last && end >= length) {
                m_at = start; // it may take more of the text to come
                break;
            }
            ++m_count;
            m_at = end > start ? end : step_after(start);
        }
        if (!last && m_at > CONTEXT) {
            const qsizetype drop = std::min(m_at, length) - CONTEXT;
            if (drop > 0) {
                m_text.remove(0, drop);
                m_at -= drop;
            }
        }
    }

    QRegularExpression m_expression;
    const QString m_encoding;
    const bool m_streams;
    QString m_text;    // the decoded text not yet settled, with some context before it
    QByteArray m_bytes; // the file so far, where it decodes whole
    qsizetype m_at = 0; // where in m_text the next match may start
    qint64 m_count = 0;
    bool m_undecodable = false;
};

std::unique_ptr<FileCounter> file_counter(const QString &text, const QString &encoding, bool regex,
                                          bool ignore_case)
{
    if (searches_bytes(encoding, regex))
        return std::make_unique<ByteCounter>(text, encoding, ignore_case);
    return std::make_unique<TextCounter>(regex ? text : QRegularExpression::escape(text), encoding, ignore_case);
}

// Gathers the counts of files in index order.
class Tally {
public:
    explicit Tally(qsizetype files) : m_counts(size_t(files), 0), m_undecodable(0) {}

    void file(qsizetype order, qint64 count)
    {
        if (count < 0)
            ++m_undecodable;
        else
            m_counts[size_t(order)] = count;
    }

    SearchResult result(const std::vector<QString> &names) const
    {
        SearchResult result;
        result.undecodable = m_undecodable;
        for (size_t i = 0; i < m_counts.size(); ++i) {
            if (m_counts[i] > 0) {
                result.names.append(names[i]);
                result.counts.push_back(m_counts[i]);
                result.count += m_counts[i];
            }
        }
        return result;
    }

private:
    std::vector<qint64> m_counts;
    qint64 m_undecodable;
};

// Splits the stream of an archive's image into its files, in order of
// position, and passes over the header, the index and any gap.
class FileSplitter : public ImageSink {
public:
    explicit FileSplitter(FileCounter &counter) : m_counter(counter) {}

    void layout(const EntryMap &entries, qint64 image_size) override
    {
        for (const Entry &entry : entries) {
            m_names.push_back(entry.name);
            m_spans.push_back({entry.position, entry.position + entry.size, qsizetype(m_spans.size())});
        }
        std::stable_sort(m_spans.begin(), m_spans.end(),
                         [](const Span &a, const Span &b) { return a.start < b.start; });
        m_tally.emplace(qsizetype(m_spans.size()));
        progress_started(qint64(m_spans.size()), image_size);
    }

    void piece(const char *data, qint64 size) override
    {
        const qint64 piece_end = m_seen + size;
        qint64 at = m_seen;
        while (at < piece_end && m_next < m_spans.size()) {
            const Span &span = m_spans[m_next];
            if (span.end <= at) {
                close_file();
                continue;
            }
            if (span.start > at) {
                at = std::min(piece_end, span.start);
                continue;
            }
            if (!m_open) {
                m_counter.begin();
                m_open = true;
            }
            const qint64 stop = std::min(piece_end, span.end);
            m_counter.feed(data + (at - m_seen), stop - at);
            at = stop;
            if (at == span.end)
                close_file();
        }
        m_seen = piece_end;
        progress_advanced(m_closed, m_seen);
    }

    SearchResult result()
    {
        // A file cut short by the end of the image is searched as far as it goes.
        while (m_next < m_spans.size())
            close_file();
        return m_tally->result(m_names);
    }

private:
    struct Span {
        qint64 start;
        qint64 end;
        qsizetype order;
    };

    void close_file()
    {
        const Span &span = m_spans[m_next++];
        ++m_closed;
        if (m_open)
            m_tally->file(span.order, m_counter.finish());
        m_open = false;
    }

    FileCounter &m_counter;
    std::vector<Span> m_spans;
    std::vector<QString> m_names; // copies: the layout lasts only while the image streams
    std::optional<Tally> m_tally;
    size_t m_next = 0;
    bool m_open = false;
    qint64 m_seen = 0;
    qint64 m_closed = 0;
};

} // namespace

SearchResult search_image(const QByteArray &image, const QString &text, const QString &encoding,
                          bool regex, bool ignore_case)
{
    const InMemoryArchive index(image);
    const auto counter = file_counter(text, encoding, regex, ignore_case);
    // Files may share bytes in a hand-made image: each is searched whole.
    std::vector<QString> names;
    for (const Entry &entry : index.entries())
        names.push_back(entry.name);
    Tally tally(qsizetype(names.size()));
    qsizetype order = 0;
    for (const Entry &entry : index.entries()) {
        const qint64 start = std::min(entry.position, qint64(image.size()));
        const qint64 end = std::min(entry.position + entry.size, qint64(image.size()));
        if (end > start) {
            counter->begin();
            counter->feed(image.constData() + start, end - start);
            tally.file(order, counter->finish());
        }
        ++order;
    }
    return tally.result(names);
}

ContentMatcher::ContentMatcher(const QString &text, const QString &encoding, bool regex, bool ignore_case)
    : m_counter(file_counter(text, encoding, regex, ignore_case))
{
}

ContentMatcher::~ContentMatcher() = default;

qint64 ContentMatcher::count(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return 0;
    m_counter->begin();
    m_counter->feed(bytes.constData(), bytes.size());
    return m_counter->finish();
}

SearchResult search_archive(const BaseArchive &archive, const QString &text,
                            const QString &encoding, bool regex, bool ignore_case)
{
    const auto counter = file_counter(text, encoding, regex, ignore_case);
    FileSplitter splitter(*counter);
    archive.stream_image(splitter);
    return splitter.result();
}

} // namespace kistlib
