/*
 * Holds the non-template parts of the highlighter: a strict UTF-8 decoder and the Unicode space
 * and word tests that tokenize uses, and token_style, a small state machine that styles each token
 * and carries comments, directives and strings on to the tokens that follow. word_style hands word
 * tokens to the keyword tables, taking the allocation-free ASCII lookup when the token is ASCII.
 * highlight collects the runs from highlight_line into a vector.
 */
#include "tabs/ini_highlighter.h"

#include "tabs/keywords.h"

#include <QChar>
#include <QString>

#include <string_view>

namespace ini {
namespace detail {

qsizetype decode(const unsigned char *bytes, qsizetype size, qsizetype i, char32_t &c)
{
    constexpr char32_t REPLACEMENT = 0xFFFD;
    const unsigned char b = bytes[i];
    if (b < 0x80) {
        c = b;
        return 1;
    }
    qsizetype need;
    char32_t value;
    // Only the first continuation byte has a narrower range; that alone rules out overlong forms,
    // surrogates and values above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF never start a valid sequence and fall to the
    // one-byte replacement below.
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
        value = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        value = b & 0x0F;
        if (b == 0xE0)
            low = 0xA0; // overlong
        else if (b == 0xED)
            high = 0x9F; // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        value = b & 0x07;
        if (b == 0xF0)
            low = 0x90; // overlong
        else if (b == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        c = REPLACEMENT;
        return 1;
    }
    qsizetype j = i + 1;
    for (qsizetype k = 0; k < need; ++k, ++j) {
        // A short or broken sequence stops at the offending byte, so that byte starts the next
        // token: E2 82 41 gives U+FFFD of length 2, then 'A'.
        if (j >= size) {
            c = REPLACEMENT;
            return j - i;
        }
        const unsigned char next = bytes[j];
        if (next < (k == 0 ? low : 0x80) || next > (k == 0 ? high : 0xBF)) {
            c = REPLACEMENT;
            return j - i;
        }
        value = (value << 6) | (next & 0x3F);
    }
    c = value;
    return j - i;
}

bool is_space(char32_t c)
{
    if (c < 0x80)
        return ascii_space(static_cast<unsigned char>(c));
    // U+0085 is a control character, not in any separator category, so it is listed here by hand.
    if (c == 0x85)
        return true;
    const auto category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line
           || category == QChar::Separator_Paragraph;
}

bool is_word(char32_t c)
{
    if (c < 0x80)
        return ascii_word(static_cast<unsigned char>(c));
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

} // namespace detail

namespace {

// Digits of any script count, superscripts and circled digits among them.
bool is_digit(char32_t c)
{
    if (c < 0x80)
        return c >= '0' && c <= '9';
    return QChar::digitValue(c) >= 0;
}

int word_style(QByteArrayView text, const Token &token)
{
    const char *begin = text.data() + token.offset;
    // ASCII words use the string_view lookup, which allocates nothing; others go through QString
    // so the lookup can apply its Unicode lowering.
    const WordKind kind = token.ascii
        ? word_kind(std::string_view(begin, std::size_t(token.length)))
        : word_kind(QString::fromUtf8(begin, token.length));
    switch (kind) {
    case WordKind::CodeBlock:
        return STYLE_BLOCK;
    case WordKind::Singleton:
        return STYLE_VALUE;
    case WordKind::Behavior:
        return STYLE_BEHAVIOR;
    case WordKind::Keyword:
        return STYLE_KEYWORD;
    case WordKind::None:
        break;
    }
    return STYLE_DEFAULT;
}

} // namespace

HighlightState carried_over(char previous_byte, int previous_style)
{
    // Only the byte before the range and its style are known, so only the line-scoped comment and
    // directive styles resume, and not when that byte already ended the line.
    if ((previous_style == STYLE_COMMENT || previous_style == STYLE_DIRECTIVE)
        && previous_byte != '\n' && previous_byte != '\r')
        return {HighlightState::Mode::Line, previous_style};
    return {};
}

namespace detail {

int token_style(QByteArrayView text, const Token &token, HighlightState &state)
{
    using Mode = HighlightState::Mode;
    int style = STYLE_DEFAULT;
    switch (state.mode) {
    case Mode::Line:
        style = state.style;
        // A carriage return ends the line too, or a comment in a file with
        // old Mac line ends would run to the end of the range.
        if (token.line_break)
            state = {};
        break;
    case Mode::NextToken:
        // Gives the directive style to exactly one token after '#', then returns to None.
        style = state.style;
        state = {};
        break;
    case Mode::String:
        // Every token up to and including the closing quote is a string; line breaks do not end
        // it.
        style = STYLE_STRING;
        if (token.first == '"')
            state = {};
        break;
    case Mode::None:
        // Checked before words, so a word starting with a digit, such as 2D, is a number; '%'
        // starts a number too.
        if (is_digit(token.first) || token.first == '%') {
            style = STYLE_NUMBER;
        } else if (token.first == '#') {
            style = STYLE_DIRECTIVE;
            state = {Mode::NextToken, STYLE_DIRECTIVE};
        } else if (token.first == '/' || token.first == ';') {
            style = STYLE_COMMENT;
            state = {Mode::Line, STYLE_COMMENT};
        } else if (token.kind == Token::Kind::Word) {
            style = word_style(text, token);
        } else if (token.first == '"') {
            style = STYLE_STRING;
            state = {Mode::String, STYLE_STRING};
        }
        break;
    }
    return style;
}

} // namespace detail

HighlightState highlight(QByteArrayView text, HighlightState state, std::vector<StyleRun> &runs)
{
    return highlight_line(text, state, [&](qsizetype length, int style) {
        runs.push_back({length, style});
    });
}

} // namespace ini
