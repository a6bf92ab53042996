#include "utils/keywords.h"

#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>

#include "utils/keywords_tables.inc"

namespace {

struct Entry {
    WordKind kind = WordKind::None;
    // Exact spellings for the case-sensitive kinds; two keywords share a lower-case form.
    std::array<std::string_view, 2> spellings{};
};

struct Index {
    std::deque<std::string> lowered; // owns the keys; a deque keeps them in place
    std::unordered_map<std::string_view, Entry> by_lower;
    std::size_t longest = 0;

    template <std::size_t N>
    void add(const std::array<const char *, N> &table, WordKind kind)
    {
        for (const char *word : table) {
            std::string lower(word);
            for (char &c : lower)
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
            longest = std::max(longest, lower.size());
            auto found = by_lower.find(lower);
            if (found == by_lower.end()) {
                std::string_view key = lowered.emplace_back(std::move(lower));
                by_lower.emplace(key, Entry{kind, {std::string_view(word), {}}});
            } else {
                // Only possible inside one case-sensitive table (ModelName, Modelname).
                found->second.spellings[1] = word;
            }
        }
    }
};

const Index &index()
{
    // Built on first use; C++ makes that thread-safe.
    static const Index built = [] {
        Index index;
        index.by_lower.reserve(4096);
        index.add(CODEBLOCKS, WordKind::CodeBlock);
        index.add(SINGLETONS, WordKind::Singleton);
        index.add(BEHAVIORS, WordKind::Behavior);
        index.add(KEYWORDS, WordKind::Keyword);
        return index;
    }();
    return built;
}

// `exact` is the word as written, or empty when lowering changed a character that
// the exact tables cannot hold.
WordKind lookup(std::string_view lower, std::string_view exact)
{
    const auto found = index().by_lower.find(lower);
    if (found == index().by_lower.end())
        return WordKind::None;
    const Entry &entry = found->second;
    if (entry.kind == WordKind::CodeBlock || entry.kind == WordKind::Singleton)
        return entry.kind;
    for (std::string_view spelling : entry.spellings)
        if (!spelling.empty() && spelling == exact)
            return entry.kind;
    return WordKind::None;
}

constexpr std::size_t BUFFER = 64;

} // namespace

WordKind word_kind(std::string_view ascii_word)
{
    const std::size_t size = ascii_word.size();
    if (size == 0 || size > index().longest || size > BUFFER)
        return WordKind::None;
    char lower[BUFFER];
    for (std::size_t i = 0; i < size; ++i) {
        const char c = ascii_word[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    return lookup(std::string_view(lower, size), ascii_word);
}

WordKind word_kind(QStringView word)
{
    const qsizetype size = word.size();
    if (size == 0 || std::size_t(size) > index().longest || size > qsizetype(BUFFER))
        return WordKind::None;
    char exact[BUFFER];
    char lower[BUFFER];
    bool ascii = true;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = word[i].unicode();
        if (c < 0x80) {
            exact[i] = char(c);
            lower[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : char(c);
        } else if (c == 0x212A) { // KELVIN SIGN lowers to "k"
            ascii = false;
            exact[i] = 0;
            lower[i] = 'k';
        } else {
            return WordKind::None;
        }
    }
    return lookup(std::string_view(lower, size),
                  ascii ? std::string_view(exact, size) : std::string_view());
}
