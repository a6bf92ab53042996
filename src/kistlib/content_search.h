#pragma once
// Looking for a text or a regular expression in the contents of an archive.
//
// The search runs over the image of the archive's current content (what a
// save would write), decoded whole with the chosen encoding, so a match may
// also lie in the header or the index of names. Every match counts; the files
// whose bytes hold the first byte of a match's first character are named.

#include <QString>
#include <QStringList>

#include <vector>

namespace kistlib {

class BaseArchive;

struct SearchResult {
    // Matching files in index order (names sorted by code point).
    QStringList names;
    // The matches that start in each of `names`.
    std::vector<qint64> counts;
    // Every match of the whole image, those in no file included.
    qint64 count = 0;
    // Files passed over because they do not decode (search_each_file).
    qint64 undecodable = 0;
};

// Searches a BIG archive image. `regex` takes `text` as a case-sensitive
// Perl-compatible expression, otherwise `text` is matched literally. Matches
// do not overlap; an empty match is followed by a step of one character.
// Bytes that do not decode raise EncodingError, a bad expression ValueError.
// `ignore_case` matches the text or expression without regard to case.
SearchResult search_image(const QByteArray &image, const QString &text, const QString &encoding,
                          bool regex, bool ignore_case = false);

// The same over the archive's current content; the archive does not change.
// A literal search in a single-byte encoding reads the content piece by piece
// and never holds it whole.
SearchResult search_archive(const BaseArchive &archive, const QString &text,
                            const QString &encoding, bool regex, bool ignore_case = false);

// Whether every byte decodes in `encoding` on its own, so that any archive
// image decodes (EncodingError for an unknown name).
bool decodes_every_byte(const QString &encoding);

// Searches each file of the archive on its own (the header and index are not
// searched, and no match spans two files). Files that do not decode are
// passed over and counted in `undecodable`; empty files never match.
SearchResult search_each_file(const BaseArchive &archive, const QString &text,
                              const QString &encoding, bool regex, bool ignore_case = false);

} // namespace kistlib
