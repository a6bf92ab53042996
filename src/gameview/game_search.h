#pragma once
// The content search over a game view: the providing version of each name.

#include <QString>

#include <atomic>
#include <vector>

namespace gameview {

class GameView;

struct GameSearchResult {
    // Names whose providing version matches, in the order searched.
    std::vector<qsizetype> ids;
    // Matches over those files.
    qint64 count = 0;
    // Files that did not decode with the encoding (left out of the search).
    qsizetype undecodable = 0;
};

// Looks for `text` (a case-sensitive Perl-compatible expression with `regex`,
// else literal text) in the providing version of each of `ids`, decoded with
// `encoding`. Matches do not overlap. A bad expression raises ValueError.
// Stops early, with what it found so far, once `cancel` turns true.
GameSearchResult search_names(const GameView &view, const std::vector<qsizetype> &ids, const QString &text,
                              const QString &encoding, bool regex,
                              const std::atomic<bool> *cancel = nullptr);

} // namespace gameview
