// The name filter's shell-style wildcard.

#include "utils/wildcard.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Wildcard, PatternSyntax)
{
    struct Case {
        const char *pattern;
        const char *name;
        bool matches;
    };
    const std::vector<Case> cases{
        {"*", "", true},
        {"*", "a\\b", true},
        {"a*c", "a\\b\\c", true},
        {"?", "a", true},
        {"?", "", false},
        {"a?c", "a\\c", true},
        {"[abc]", "b", true},
        {"[abc]", "d", false},
        {"[a-c]x", "bx", true},
        {"[a-c]x", "dx", false},
        {"[!a-c]", "d", true},
        {"[!a-c]", "a", false},
        {"[]]", "]", true},
        {"[!]]", "]", false},
        {"[!]]", "a", true},
        {"[a-]", "-", true},
        {"[z-a]", "m", false},
        {"[!z-a]", "m", true},
        {"a[", "a[", true},
        {"[beta]", "[beta]", false},
        {"\\[beta]", "\\b", true},
        {"A*.INI", "a\\b.ini", true},
        {"data/ini/*", "DATA\\INI\\x.ini", true},
        {"*\\sauron.ini", "sauron.ini", false},
        {"*\\sauron.ini", "data\\sauron.ini", true},
        {"[/]", "\\", true},
        {"abc", "abcd", false},
        {"***a", "xxa", true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WildcardPattern(QString::fromUtf8(c.pattern)).matches(QString::fromUtf8(c.name)),
                  c.matches)
            << c.pattern << " against " << c.name;
    }
}

TEST(Wildcard, CaseSensitivePatternsStillTakeEitherSeparator)
{
    // Case sensitivity applies to letters only; either separator still matches the other.
    const WildcardPattern exact(QStringLiteral("Data/*.INI"), Qt::CaseSensitive);
    EXPECT_TRUE(exact.matches(QStringLiteral("Data\\ini\\a.INI")));
    EXPECT_TRUE(exact.matches(QStringLiteral("Data/a.INI")));
    EXPECT_FALSE(exact.matches(QStringLiteral("data\\a.INI")));
    EXPECT_FALSE(exact.matches(QStringLiteral("Data\\a.ini")));
    // With case sensitivity, the range A-C excludes lowercase b.
    EXPECT_FALSE(WildcardPattern(QStringLiteral("[A-C]"), Qt::CaseSensitive).matches(QStringLiteral("b")));
}

TEST(Wildcard, TellsPatternsFromPlainNames)
{
    // A closed bracket, including "[]]" where the first ] is a member, makes a pattern.
    for (const char *text : {"*.ini", "a?", "[ab]", "[]]", "[!]]", "x[a]y"})
        EXPECT_TRUE(WildcardPattern::has_wildcards(QString::fromUtf8(text))) << text;
    // "[]" and "[!]" never close, because a ] right after [ or [! counts as a member, not the end.
    for (const char *text : {"data\\ini\\a.ini", "a[", "[]", "[!]", "a]"})
        EXPECT_FALSE(WildcardPattern::has_wildcards(QString::fromUtf8(text))) << text;
}
