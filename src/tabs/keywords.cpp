#include "tabs/keywords.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "tabs/keywords_tables.inc"

namespace {

// One word of the tables. Block and value words are stored in lower case and compared
// lowered; the others are compared as written. Two keywords share a lower-case form
// (ModelName, Modelname), so an entry holds up to two spellings.
struct Entry {
    std::array<const char *, 2> spellings{};
    std::uint8_t size = 0;
    WordKind kind = WordKind::None;

    bool spelled(const char *word, std::size_t word_size) const
    {
        if (word_size != size)
            return false;
        for (const char *spelling : spellings)
            if (spelling && std::memcmp(spelling, word, size) == 0)
                return true;
        return false;
    }
};

// Longer than any word of the tables; buffers get eight bytes more because words
// are lowered in whole eight-byte blocks.
constexpr std::size_t BUFFER = 64;

// Lowers the ASCII capitals among eight bytes at once; other bytes stay.
inline std::uint64_t lower8(std::uint64_t x)
{
    constexpr std::uint64_t ONES = 0x0101010101010101ull;
    const std::uint64_t low7 = x & (0x7F * ONES);
    const std::uint64_t from_a = low7 + (0x80 - 'A') * ONES;      // high bit: >= 'A'
    const std::uint64_t past_z = low7 + (0x80 - 'Z' - 1) * ONES;  // high bit: > 'Z'
    const std::uint64_t upper = from_a & ~past_z & ~x & (0x80 * ONES);
    return x | (upper >> 2);
}

// Lowers `word` into `lower` (padded with zeros to whole eight-byte blocks) and
// hashes it on the way: the highlighter looks up every word it meets.
inline std::uint32_t lower_and_hash(const char *word, std::size_t size, char *lower)
{
    std::uint64_t hash = size;
    for (std::size_t i = 0; i < size; i += 8) {
        std::uint64_t block = 0;
        std::memcpy(&block, word + i, std::min<std::size_t>(8, size - i));
        block = lower8(block);
        std::memcpy(lower + i, &block, 8);
        hash = (hash ^ block) * 0x9E3779B97F4A7C15ull;
        hash ^= hash >> 29;
    }
    return std::uint32_t(hash ^ (hash >> 32));
}

// Open addressing over a power-of-two table of 32-bit slots, small enough to stay
// in the first-level cache: the high bits hold part of the hash of the lowered word,
// the low bits the entry's index plus one (zero marks a free slot).
struct Index {
    static constexpr std::size_t SLOTS = 8192;
    static constexpr std::uint32_t INDEX_BITS = 12;
    static constexpr std::uint32_t INDEX_MASK = (1u << INDEX_BITS) - 1;

    std::vector<Entry> entries;
    std::vector<std::uint32_t> slots_ = std::vector<std::uint32_t>(SLOTS); // "slots" is Qt's
    std::size_t longest = 0;

    // `exact` is the word as written, or null when lowering changed a character
    // that the case-sensitive tables cannot hold. A word in the wrong letter case
    // matches no entry and the probe runs on to a free slot.
    WordKind find(const char *lower, const char *exact, std::size_t size, std::uint32_t hash) const
    {
        const std::uint32_t tag = hash & ~INDEX_MASK;
        for (std::size_t i = hash & (SLOTS - 1);; i = (i + 1) & (SLOTS - 1)) {
            const std::uint32_t slot = slots_[i];
            if (slot == 0)
                return WordKind::None;
            if ((slot & ~INDEX_MASK) != tag)
                continue;
            const Entry &entry = entries[(slot & INDEX_MASK) - 1];
            const bool any_case =
                entry.kind == WordKind::CodeBlock || entry.kind == WordKind::Singleton;
            if (any_case ? entry.spelled(lower, size) : exact && entry.spelled(exact, size))
                return entry.kind;
        }
    }

    template <std::size_t N>
    void add(const std::array<const char *, N> &table, WordKind kind,
             std::unordered_map<std::string, std::size_t> &by_lower)
    {
        for (const char *word : table) {
            const std::size_t size = std::strlen(word);
            char lower[BUFFER + 8];
            const std::uint32_t hash = lower_and_hash(word, size, lower);
            longest = std::max(longest, size);
            auto [known, added] = by_lower.emplace(std::string(lower, size), entries.size());
            if (!added) { // only within one case-sensitive table
                entries[known->second].spellings[1] = word;
                continue;
            }
            entries.push_back(Entry{{word, nullptr}, std::uint8_t(size), kind});
            std::size_t i = hash & (SLOTS - 1);
            while (slots_[i] != 0)
                i = (i + 1) & (SLOTS - 1);
            slots_[i] = (hash & ~INDEX_MASK) | std::uint32_t(entries.size());
        }
    }
};

Index build_index()
{
    Index index;
    index.entries.reserve(Index::INDEX_MASK);
    std::unordered_map<std::string, std::size_t> by_lower;
    index.add(CODEBLOCKS, WordKind::CodeBlock, by_lower);
    index.add(SINGLETONS, WordKind::Singleton, by_lower);
    index.add(BEHAVIORS, WordKind::Behavior, by_lower);
    index.add(KEYWORDS, WordKind::Keyword, by_lower);
    return index;
}

inline const Index &index()
{
    // Built on first use; C++ makes that thread-safe.
    static const Index built = build_index();
    return built;
}

} // namespace

WordKind word_kind(std::string_view ascii_word)
{
    const std::size_t size = ascii_word.size();
    if (size == 0 || size > index().longest || size > BUFFER)
        return WordKind::None;
    char lower[BUFFER + 8];
    const std::uint32_t hash = lower_and_hash(ascii_word.data(), size, lower);
    return index().find(lower, ascii_word.data(), size, hash);
}

WordKind word_kind(QStringView word)
{
    const qsizetype size = word.size();
    if (size == 0 || std::size_t(size) > index().longest || std::size_t(size) > BUFFER)
        return WordKind::None;
    char exact[BUFFER];
    bool ascii = true;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = word[i].unicode();
        if (c < 0x80) {
            exact[i] = char(c);
        } else if (c == 0x212A) { // KELVIN SIGN lowers to "k"
            ascii = false;
            exact[i] = 'k';
        } else {
            return WordKind::None;
        }
    }
    char lower[BUFFER + 8];
    const std::uint32_t hash = lower_and_hash(exact, std::size_t(size), lower);
    return index().find(lower, ascii ? exact : nullptr, std::size_t(size), hash);
}
