/*
 * Counts the matches of a literal text or expression in the providing version of each given name,
 * keeping the matching ids in order with their total and counting undecodable files apart; a set
 * cancel flag ends the walk between files.
 */
#include "game_search.h"

#include "game_view.h"
#include "kistlib/content_search.h"

namespace gameview {

GameSearchResult search_names(const GameView &view, const std::vector<qsizetype> &ids, const QString &text,
                              const QString &encoding, bool regex, const std::atomic<bool> *cancel)
{
    // The window's and the command line's count: matches inside each file.
    kistlib::ContentMatcher matcher(text, encoding, regex);
    GameSearchResult result;
    for (qsizetype id : ids) {
        if (cancel && cancel->load())
            break;
        const qint64 count = matcher.count(view.read(id));
        // A negative count marks a file the matcher could not decode: it adds neither an id nor
        // any matches.
        if (count < 0) {
            ++result.undecodable;
            continue;
        }
        if (count > 0) {
            result.ids.push_back(id);
            result.count += count;
        }
    }
    return result;
}

} // namespace gameview
