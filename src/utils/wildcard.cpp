#include "wildcard.h"

#include <QChar>

namespace {

// Only the separator is folded when letter case counts.
inline char16_t fold_separator(char16_t c)
{
    return c == '/' ? u'\\' : c;
}

// The folding applied to every name character before it is compared.
inline char16_t fold(char16_t c)
{
    if (c < 128) {
        if (c >= 'A' && c <= 'Z')
            return char16_t(c + 32);
        return c == '/' ? u'\\' : c;
    }
    return QChar::toLower(c);
}

} // namespace

WildcardPattern::WildcardPattern(const QString &pattern, Qt::CaseSensitivity cs)
    : m_fold_case(cs == Qt::CaseInsensitive)
{
    QString p = m_fold_case ? pattern.toLower() : pattern;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const qsizetype n = p.size();
    // A "[" after the last "]" is never closed: known without a scan to the
    // end for each, which made a long run of "[" cost its length squared.
    const qsizetype last_close = p.lastIndexOf(QLatin1Char(']'));
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = p.at(i).unicode();
        ++i;
        if (c == '*') {
            // A run of stars is one star.
            if (m_tokens.empty() || m_tokens.back().kind != Kind::Star)
                m_tokens.emplace_back(Kind::Star);
        } else if (c == '?') {
            m_tokens.emplace_back(Kind::Any);
        } else if (c == '[') {
            qsizetype j = i;
            if (j < n && p.at(j) == QLatin1Char('!'))
                ++j;
            if (j < n && p.at(j) == QLatin1Char(']'))
                ++j;
            if (j > last_close) {
                m_tokens.emplace_back(Kind::Char, u'[');
                continue;
            }
            while (j < n && p.at(j) != QLatin1Char(']'))
                ++j;
            if (j >= n) {
                m_tokens.emplace_back(Kind::Char, u'[');
                continue;
            }
            Token set(Kind::Set);
            qsizetype k = i;
            if (p.at(k) == QLatin1Char('!')) {
                set.negated = true;
                ++k;
            }
            while (k < j) {
                const char16_t first = p.at(k).unicode();
                if (k + 2 < j && p.at(k + 1) == QLatin1Char('-')) {
                    // A reversed range holds nothing.
                    set.ranges.emplace_back(first, p.at(k + 2).unicode());
                    k += 3;
                } else {
                    set.ranges.emplace_back(first, first);
                    ++k;
                }
            }
            m_tokens.push_back(std::move(set));
            i = j + 1;
        } else {
            m_tokens.emplace_back(Kind::Char, c);
        }
    }
}

bool WildcardPattern::matches_one(const Token &token, char16_t c) const
{
    switch (token.kind) {
    case Kind::Char:
        return token.ch == c;
    case Kind::Any:
        return true;
    case Kind::Set: {
        bool in = false;
        for (const auto &[low, high] : token.ranges) {
            if (c >= low && c <= high) {
                in = true;
                break;
            }
        }
        return in != token.negated;
    }
    case Kind::Star:
        break;
    }
    return false;
}

bool WildcardPattern::matches(const QString &name) const
{
    // Greedy matching that backs up to the last star: linear for the usual
    // "*text*" patterns, and never worse than names times tokens.
    const char16_t *s = reinterpret_cast<const char16_t *>(name.utf16());
    const size_t length = size_t(name.size());
    const size_t count = m_tokens.size();
    size_t t = 0, at = 0;
    size_t star = size_t(-1), mark = 0;
    while (at < length) {
        if (t < count && m_tokens[t].kind == Kind::Star) {
            star = t++;
            mark = at;
        } else if (t < count
                   && matches_one(m_tokens[t], m_fold_case ? fold(s[at]) : fold_separator(s[at]))) {
            ++t;
            ++at;
        } else if (star != size_t(-1)) {
            t = star + 1;
            at = ++mark;
        } else {
            return false;
        }
    }
    while (t < count && m_tokens[t].kind == Kind::Star)
        ++t;
    return t == count;
}

bool WildcardPattern::has_wildcards(const QString &text)
{
    if (text.contains(QLatin1Char('*')) || text.contains(QLatin1Char('?')))
        return true;
    // A set as the constructor reads one: "[", an optional "!", a first
    // member that may be "]", then the closing "]".
    const qsizetype last_close = text.lastIndexOf(QLatin1Char(']'));
    for (qsizetype open = text.indexOf(QLatin1Char('[')); open >= 0 && open < last_close;
         open = text.indexOf(QLatin1Char('['), open + 1)) {
        qsizetype j = open + 1;
        if (j < text.size() && text.at(j) == QLatin1Char('!'))
            ++j;
        if (j < text.size() && text.at(j) == QLatin1Char(']'))
            ++j;
        if (j <= last_close)
            return true;
    }
    return false;
}

NameMatcher::NameMatcher(const QString &text, bool regex)
{
    if (regex) {
        m_expression = QRegularExpression(text, QRegularExpression::CaseInsensitiveOption);
        if (m_expression.isValid())
            m_expression.optimize();
    } else {
        m_pattern.emplace(QLatin1Char('*') + text + QLatin1Char('*'));
    }
}

QString NameMatcher::error() const
{
    return m_pattern || m_expression.isValid() ? QString() : m_expression.errorString();
}

bool NameMatcher::matches(const QString &name) const
{
    return m_pattern ? m_pattern->matches(name) : m_expression.match(name).hasMatch();
}
