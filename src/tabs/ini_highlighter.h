#pragma once
// The INI dialect's highlighter without an editor: it splits UTF-8 text into
// tokens and decides their styles, reporting them through a callback. It needs Qt
// Core only; the QScintilla lexer (lexer_bfme.h) is a thin adapter over it, so
// every rule here is tested on plain bytes, without widgets.

#include <QByteArrayView>

#include <vector>

namespace ini {

// Style numbers as the editor knows them.
enum Style : int {
    STYLE_DEFAULT = 0,
    STYLE_NUMBER = 1,
    STYLE_DIRECTIVE = 2,
    STYLE_COMMENT = 3,
    STYLE_BLOCK = 4,
    STYLE_VALUE = 5,
    STYLE_STRING = 6,
    STYLE_KEYWORD = 7,
    STYLE_BEHAVIOR = 8,
};
inline constexpr int STYLE_COUNT = 9;

// What the text before a token has started. At most one mode is active.
struct HighlightState {
    enum class Mode { None, Line, NextToken, String };
    Mode mode = Mode::None;
    int style = STYLE_DEFAULT; // for Line and NextToken

    bool operator==(const HighlightState &) const = default;
};

// `length` bytes of the text in `style`. Neighbouring runs never share a style.
struct StyleRun {
    qsizetype length = 0;
    int style = STYLE_DEFAULT;

    bool operator==(const StyleRun &) const = default;
};

struct Token {
    enum class Kind { Space, Word, Other };
    qsizetype offset = 0; // in bytes
    qsizetype length = 0; // in bytes
    char32_t first = 0;   // first character; U+FFFD for bytes that are not UTF-8
    Kind kind = Kind::Other;
    bool ascii = true;       // every byte below 0x80
    bool line_break = false; // holds a line feed or a carriage return
};

// Where styling resumes inside a document: comment and directive styles run on to
// the end of their line, nothing else carries over.
HighlightState carried_over(char previous_byte, int previous_style);

// Styles `text` (a line, or a run of lines as the editor asks for them), starting
// in `previous`: calls `style_run(qsizetype length, int style)` for each run of
// bytes, in order, neighbouring runs in different styles, lengths adding up to the
// text's size. Returns the state after the last token, to carry into what follows.
template <typename StyleRunSink>
HighlightState highlight_line(QByteArrayView text, HighlightState previous, StyleRunSink &&style_run);

// The same, appending the runs to `runs`.
HighlightState highlight(QByteArrayView text, HighlightState state, std::vector<StyleRun> &runs);

// Calls `sink(const Token &)` for each token of `text`, in order and without gaps:
// "*/", "/*", a run of white space, a run of word characters (letters and digits of
// any script, underscore) or one single other character. A sequence that is not
// UTF-8 counts as one other character with its own byte length.
template <typename Sink>
void tokenize(QByteArrayView text, Sink &&sink);

namespace detail {
// Decodes the character at `i` (i < size). Returns its byte length; sets `c`,
// to U+FFFD for an ill-formed sequence (the longest ill-formed prefix is one).
qsizetype decode(const unsigned char *bytes, qsizetype size, qsizetype i, char32_t &c);
bool is_space(char32_t c);
bool is_word(char32_t c);
// The style of `token` of `text`; moves `state` on.
int token_style(QByteArrayView text, const Token &token, HighlightState &state);

inline bool ascii_space(unsigned char c)
{
    return c == ' ' || (c >= 9 && c <= 13) || (c >= 28 && c <= 31);
}
inline bool ascii_word(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
} // namespace detail

template <typename Sink>
void tokenize(QByteArrayView text, Sink &&sink)
{
    using namespace detail;
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        Token token;
        token.offset = i;
        const unsigned char b = bytes[i];
        char32_t c;
        qsizetype n = b < 0x80 ? (c = b, 1) : decode(bytes, size, i, c);
        token.first = c;
        token.ascii = b < 0x80;
        if ((c == '*' || c == '/') && i + 1 < size && bytes[i + 1] == (c == '*' ? '/' : '*')) {
            token.length = 2;
        } else if (b < 0x80 ? ascii_space(b) : is_space(c)) {
            token.kind = Token::Kind::Space;
            qsizetype j = i;
            for (;;) {
                if (c == '\n' || c == '\r')
                    token.line_break = true;
                if (c >= 0x80)
                    token.ascii = false;
                j += n;
                if (j >= size)
                    break;
                const unsigned char next = bytes[j];
                if (next < 0x80) {
                    if (!ascii_space(next))
                        break;
                    c = next;
                    n = 1;
                } else {
                    n = decode(bytes, size, j, c);
                    if (!is_space(c))
                        break;
                }
            }
            token.length = j - i;
        } else if (b < 0x80 ? ascii_word(b) : is_word(c)) {
            token.kind = Token::Kind::Word;
            qsizetype j = i + n;
            while (j < size) {
                const unsigned char next = bytes[j];
                if (next < 0x80) {
                    if (!ascii_word(next))
                        break;
                    ++j;
                } else {
                    n = decode(bytes, size, j, c);
                    if (!is_word(c))
                        break;
                    token.ascii = false;
                    j += n;
                }
            }
            token.length = j - i;
        } else {
            token.length = n;
        }
        i += token.length;
        sink(token);
    }
}

template <typename StyleRunSink>
HighlightState highlight_line(QByteArrayView text, HighlightState previous, StyleRunSink &&style_run)
{
    StyleRun run;
    tokenize(text, [&](const Token &token) {
        const int style = detail::token_style(text, token, previous);
        if (run.length > 0 && run.style != style) {
            style_run(run.length, run.style);
            run.length = 0;
        }
        run.style = style;
        run.length += token.length;
    });
    if (run.length > 0)
        style_run(run.length, run.style);
    return previous;
}

} // namespace ini
