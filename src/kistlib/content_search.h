#pragma once
// Looking for a text or a regular expression in the contents of an archive.
//
// Each file is searched on its own: a match lies inside one file, never in
// the header, the index of names or the bytes between files, and never runs
// from one file into the next. Files whose bytes do not decode in the chosen
// encoding are passed over and counted.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kistlib {

class BaseArchive;

struct SearchResult {
    // Matching files in index order.
    QStringList names;
    // The matches in each of `names`.
    std::vector<qint64> counts;
    // The matches of all files.
    qint64 count = 0;
    // Files passed over because they do not decode.
    qint64 undecodable = 0;
};

// Searches the files of a BIG archive image. `regex` takes `text` as a
// Perl-compatible expression, otherwise `text` is matched literally. Matches
// do not overlap; an empty match is followed by a step of one character, and
// one at the very end of a file does not count. Empty files never match. A
// bad expression raises ValueError. `ignore_case` matches the text or
// expression without regard to case.
SearchResult search_image(const QByteArray &image, const QString &text, const QString &encoding,
                          bool regex, bool ignore_case = false);

// The same over the archive's current content; the archive does not change.
// The content is read piece by piece and never held whole: in a single-byte
// encoding not even one file is held whole.
SearchResult search_archive(const BaseArchive &archive, const QString &text,
                            const QString &encoding, bool regex, bool ignore_case = false);

// Counts the matches in one file's bytes at a time, as the searches above do
// in each file.
class ContentMatcher {
public:
    // ValueError for a bad expression.
    ContentMatcher(const QString &text, const QString &encoding, bool regex, bool ignore_case = false);
    ~ContentMatcher();
    ContentMatcher(const ContentMatcher &) = delete;
    ContentMatcher &operator=(const ContentMatcher &) = delete;
    // The matches in `bytes`, or -1 when they do not decode.
    qint64 count(const QByteArray &bytes);

    class Counter;

private:
    std::unique_ptr<Counter> m_counter;
};

} // namespace kistlib
