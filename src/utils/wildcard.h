#pragma once
// Matching archive names against the filter box's text.

#include <QRegularExpression>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

// A shell-style wildcard matched against a whole name, ignoring letter case,
// with "/" standing for the archive's "\" separator on both sides.
//   *       any run of characters, "\" included
//   ?       any one character
//   [seq]   one character of seq; a-z is a range; "]" right after "[" or "[!" is a member
//   [!seq]  one character not in seq
// A "[" without a closing "]" is an ordinary character.
// With Qt::CaseSensitive letters must match exactly ("/" still stands for "\").
class WildcardPattern {
public:
    explicit WildcardPattern(const QString &pattern, Qt::CaseSensitivity cs = Qt::CaseInsensitive);
    bool matches(const QString &name) const;
    // Whether `text` holds a character that is not matched literally.
    static bool has_wildcards(const QString &text);

private:
    enum class Kind { Char, Any, Star, Set };
    struct Token {
        explicit Token(Kind k, char16_t c = 0) : kind(k), ch(c) {}
        Kind kind;
        char16_t ch = 0;
        bool negated = false;
        std::vector<std::pair<char16_t, char16_t>> ranges;
    };
    bool matches_one(const Token &token, char16_t c) const;

    std::vector<Token> m_tokens;
    bool m_fold_case = true;
};

// The filter box's test of a name: its text as a case-insensitive regular
// expression, or as a wildcard found anywhere in the name.
class NameMatcher {
public:
    NameMatcher(const QString &text, bool regex);
    // Empty when the text is usable; otherwise why the expression is not.
    QString error() const;
    bool matches(const QString &name) const;

private:
    QRegularExpression m_expression;
    std::optional<WildcardPattern> m_pattern;
};
