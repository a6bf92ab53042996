/*
 * Checks the four keyword tables and word_kind together. Each table must hold non-empty,
 * identifier-like words. Block and value words must be stored in lower case, behaviours and
 * keywords must have no exact duplicates, and each table must start and end with its set entries.
 * word_kind must then place every word in its own kind through both std::string_view and
 * QStringView, with block and value words matching in any letter case and the others only as
 * written.
 */
#include "tabs/keywords.h"

#include <QString>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string word)
{
    for (char &c : word)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

// Each entry must be set, non-empty and made of letters, digits and underscores; one word is
// allowed its percent sign.
template <std::size_t N>
void expect_well_formed(const std::array<const char *, N> &table, const char *name)
{
    for (std::size_t i = 0; i < N; ++i) {
        // A short initialiser list leaves null entries behind.
        ASSERT_NE(table[i], nullptr) << name << " " << i;
        const std::string word = table[i];
        ASSERT_FALSE(word.empty()) << name << " " << i;
        for (char c : word)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_'
                        || word == "HoleHealthRegen%PerSecond")
                << name << ": " << word;
    }
}

} // namespace

TEST(Keywords, TablesAreCompleteAndDisjointInLowerCase)
{
    expect_well_formed(CODEBLOCKS, "CODEBLOCKS");
    expect_well_formed(SINGLETONS, "SINGLETONS");
    expect_well_formed(BEHAVIORS, "BEHAVIORS");
    expect_well_formed(KEYWORDS, "KEYWORDS");

    // Lower-case form -> how many times it appears over all four tables.
    std::map<std::string, int> seen;
    for (const char *word : CODEBLOCKS) {
        EXPECT_EQ(lower(word), word) << "block words are stored in lower case";
        ++seen[word];
    }
    for (const char *word : SINGLETONS) {
        EXPECT_EQ(lower(word), word) << "value words are stored in lower case";
        ++seen[word];
    }
    std::set<std::string> exact;
    for (const char *word : BEHAVIORS) {
        ++seen[lower(word)];
        // insert().second is false when the exact spelling was already seen in either of these two
        // tables.
        EXPECT_TRUE(exact.insert(word).second) << word;
    }
    for (const char *word : KEYWORDS) {
        ++seen[lower(word)];
        EXPECT_TRUE(exact.insert(word).second) << word;
    }
    std::set<std::string> shared;
    for (const auto &[word, count] : seen)
        if (count > 1)
            shared.insert(word);
    // The only lower-case clashes are two keyword pairs that differ in letter case.
    EXPECT_EQ(shared, (std::set<std::string>{"modelname", "zoffset"}));
    // The sum, 3390, less the two shared lower-case forms gives 3388 distinct words.
    EXPECT_EQ(seen.size(), 87u + 8 + 250 + 3045 - 2);
}

TEST(Keywords, TableEndsAreWhereTheyBelong)
{
    // A copy that lost or shifted a stretch of words shows at the ends.
    EXPECT_STREQ(CODEBLOCKS.front(), "act");
    EXPECT_STREQ(CODEBLOCKS.back(), "weaponset");
    EXPECT_STREQ(SINGLETONS.front(), "all");
    EXPECT_STREQ(SINGLETONS.back(), "yes");
    EXPECT_STREQ(BEHAVIORS.front(), "ActivateModuleSpecialPower");
    EXPECT_STREQ(BEHAVIORS.back(), "WorkerAIUpdate");
    EXPECT_STREQ(KEYWORDS.front(), "AbilityAbortRange");
    EXPECT_STREQ(KEYWORDS.back(), "ZoomRegionLow");
}

TEST(Keywords, EveryWordIsFoundAsItsOwnKind)
{
    // For each word, the kind must match through both string types. An upper-cased copy must keep
    // the kind only in the any-case tables, and the copy is skipped when upper-casing changes
    // nothing.
    auto check = [](const auto &table, WordKind kind, bool any_case) {
        for (const char *word : table) {
            const QString text = QString::fromLatin1(word);
            EXPECT_EQ(word_kind(std::string_view(word)), kind) << word;
            EXPECT_EQ(word_kind(QStringView(text)), kind) << word;
            const QString upper = text.toUpper();
            if (upper != text) {
                EXPECT_EQ(word_kind(QStringView(upper)), any_case ? kind : WordKind::None)
                    << word;
            }
        }
    };
    check(CODEBLOCKS, WordKind::CodeBlock, true);
    check(SINGLETONS, WordKind::Singleton, true);
    check(BEHAVIORS, WordKind::Behavior, false);
    check(KEYWORDS, WordKind::Keyword, false);
}

TEST(Keywords, LetterCaseRules)
{
    // The two clashing pairs, ModelName and Modelname, and ZOffset and Zoffset, each match as
    // written but not in all capitals or all lower case. A word must match whole, not by a prefix
    // or with an added letter. The parts on either side of the percent sign are not words on their
    // own.
    const struct {
        const char16_t *word;
        WordKind kind;
    } cases[] = {
        {u"Object", WordKind::CodeBlock},
        {u"OBJECT", WordKind::CodeBlock},
        {u"End", WordKind::CodeBlock},
        {u"Yes", WordKind::Singleton},
        {u"NO", WordKind::Singleton},
        {u"Same_Player", WordKind::Singleton},
        {u"FireWeaponUpdate", WordKind::Behavior},
        {u"fireWeaponUpdate", WordKind::None},
        {u"Side", WordKind::Keyword},
        {u"side", WordKind::None},
        {u"ModelName", WordKind::Keyword},
        {u"Modelname", WordKind::Keyword},
        {u"MODELNAME", WordKind::None},
        {u"modelname", WordKind::None},
        {u"ZOffset", WordKind::Keyword},
        {u"Zoffset", WordKind::Keyword},
        {u"ZOFFSET", WordKind::None},
        {u"HoleHealthRegen", WordKind::None},
        {u"PerSecond", WordKind::None},
        {u"", WordKind::None},
        {u"Objects", WordKind::None},
        {u"Obj", WordKind::None},
        // Lower-casing the Kelvin sign gives "k", so it spells a block word...
        {u"Viewsha\u212Ae", WordKind::CodeBlock},
        // ...but never a word that must match exactly.
        {u"\u212Aey", WordKind::None}, // the keyword Key
        {u"Obj\u00E9ct", WordKind::None},
        {u"\u0130tem", WordKind::None},
    };
    for (const auto &c : cases)
        EXPECT_EQ(word_kind(QStringView(c.word)), c.kind) << QString::fromUtf16(c.word).toStdString();
}
