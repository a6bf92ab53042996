#pragma once
// The vocabulary of the game's INI dialect, as the highlighter colours it.
//
// Four fixed tables. No word stands in two tables, not even in lower case, so a
// word belongs to at most one kind and one lookup finds it.

#include <QStringView>

#include <array>
#include <string_view>

extern const std::array<const char *, 87> CODEBLOCKS;  // all lower case
extern const std::array<const char *, 8> SINGLETONS;   // all lower case
extern const std::array<const char *, 250> BEHAVIORS;  // as written in the files
extern const std::array<const char *, 3045> KEYWORDS;  // as written in the files

enum class WordKind { None, CodeBlock, Singleton, Behavior, Keyword };

// The table a word belongs to. Block and value words count in any letter case
// (the games read them so); behaviours and keywords only exactly as listed.
// Lowering follows Unicode: the Kelvin sign lowers to "k", any other character
// outside ASCII lowers to something outside ASCII and so never matches.
WordKind word_kind(QStringView word);
// The same for a word known to be ASCII: the highlighter's hot path, no allocation.
WordKind word_kind(std::string_view ascii_word);
