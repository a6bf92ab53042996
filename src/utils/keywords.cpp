#include "utils/keywords.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "utils/keywords_tables.inc"

namespace {

struct Entry {
    std::string_view lower; // the key; empty marks a free slot
    std::uint32_t hash = 0;
    WordKind kind = WordKind::None;
    // Exact spellings for the case-sensitive kinds; two keywords share a lower-case form.
    std::array<std::string_view, 2> spellings{};
};

// FNV-1a, fed one lower-case byte at a time while the word is lowered.
constexpr std::uint32_t HASH_START = 2166136261u;
inline std::uint32_t hash_step(std::uint32_t hash, char c)
{
    return (hash ^ static_cast<unsigned char>(c)) * 16777619u;
}

// Open addressing over a power-of-two table kept under half full: the highlighter
// looks up every word it meets, so this is its hot path.
struct Index {
    static constexpr std::size_t SLOTS = 8192;
    std::deque<std::string> lowered; // owns the keys; a deque keeps them in place
    std::vector<Entry> entries = std::vector<Entry>(SLOTS);
    std::size_t longest = 0;

    const Entry *find(std::string_view lower, std::uint32_t hash) const
    {
        for (std::size_t i = hash & (SLOTS - 1);; i = (i + 1) & (SLOTS - 1)) {
            const Entry &entry = entries[i];
            if (entry.lower.empty())
                return nullptr;
            if (entry.hash == hash && entry.lower == lower)
                return &entry;
        }
    }

    template <std::size_t N>
    void add(const std::array<const char *, N> &table, WordKind kind)
    {
        for (const char *word : table) {
            std::string lower(word);
            std::uint32_t hash = HASH_START;
            for (char &c : lower) {
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
                hash = hash_step(hash, c);
            }
            longest = std::max(longest, lower.size());
            std::size_t i = hash & (SLOTS - 1);
            while (!entries[i].lower.empty() && entries[i].lower != lower)
                i = (i + 1) & (SLOTS - 1);
            if (entries[i].lower.empty())
                entries[i] = Entry{lowered.emplace_back(std::move(lower)), hash, kind, {word, {}}};
            else // only within one case-sensitive table: ModelName and Modelname
                entries[i].spellings[1] = word;
        }
    }
};

Index build_index()
{
    Index index;
    index.add(CODEBLOCKS, WordKind::CodeBlock);
    index.add(SINGLETONS, WordKind::Singleton);
    index.add(BEHAVIORS, WordKind::Behavior);
    index.add(KEYWORDS, WordKind::Keyword);
    return index;
}

inline const Index &index()
{
    // Built on first use; C++ makes that thread-safe.
    static const Index built = build_index();
    return built;
}

// `exact` is the word as written, or empty when lowering changed a character that
// the exact tables cannot hold.
WordKind lookup(std::string_view lower, std::uint32_t hash, std::string_view exact)
{
    const Entry *entry = index().find(lower, hash);
    if (!entry)
        return WordKind::None;
    if (entry->kind == WordKind::CodeBlock || entry->kind == WordKind::Singleton)
        return entry->kind;
    for (std::string_view spelling : entry->spellings)
        if (!spelling.empty() && spelling == exact)
            return entry->kind;
    return WordKind::None;
}

constexpr std::size_t BUFFER = 64;

} // namespace

WordKind word_kind(std::string_view ascii_word)
{
    const std::size_t size = ascii_word.size();
    const Index &words = index();
    if (size == 0 || size > words.longest || size > BUFFER)
        return WordKind::None;
    char lower[BUFFER];
    std::uint32_t hash = HASH_START;
    for (std::size_t i = 0; i < size; ++i) {
        const char c = ascii_word[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        hash = hash_step(hash, lower[i]);
    }
    return lookup(std::string_view(lower, size), hash, ascii_word);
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
    std::uint32_t hash = HASH_START;
    for (qsizetype i = 0; i < size; ++i)
        hash = hash_step(hash, lower[i]);
    return lookup(std::string_view(lower, size), hash,
                  ascii ? std::string_view(exact, size) : std::string_view());
}
