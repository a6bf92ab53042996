/*
 * Tests the INI highlighter, which splits bytes into runs of length and style. Each call starts
 * from a HighlightState and returns the state reached at the end. Expected output is written as
 * text pieces with one style each, merged into runs and printed as text so that gtest shows any
 * difference readably. carried_over builds a start state from one byte and its style so that a
 * later request can resume, and highlight_line hands the same runs to a callback instead of
 * filling a vector.
 */
#include "tabs/ini_highlighter.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ini;
using Mode = HighlightState::Mode;

namespace {

// A piece of a line and the style every byte of it should get.
struct Piece {
    const char *text;
    int style;
};

struct Case {
    const char *what;
    std::vector<Piece> pieces;
};

// Joins neighbouring pieces of equal style into one run, matching the single run per style change
// that highlight gives. Lengths count bytes: in StringDoesNotCarryOver, the pieces "\"", " " and
// "Yes", all style 6, become one 5-byte run.
std::vector<StyleRun> merged(const std::vector<Piece> &pieces)
{
    std::vector<StyleRun> runs;
    for (const Piece &piece : pieces) {
        const auto length = qsizetype(std::char_traits<char>::length(piece.text));
        if (!runs.empty() && runs.back().style == piece.style)
            runs.back().length += length;
        else
            runs.push_back({length, piece.style});
    }
    return runs;
}

// Expands runs into one style per byte, so that the styles from two requests can be joined and
// compared with a single request.
std::vector<int> styles_per_byte(const std::vector<StyleRun> &runs)
{
    std::vector<int> styles;
    for (const StyleRun &run : runs)
        styles.insert(styles.end(), size_t(run.length), run.style);
    return styles;
}

std::string printed(const std::vector<StyleRun> &runs)
{
    std::string text;
    for (const StyleRun &run : runs)
        text += std::to_string(run.length) + ":" + std::to_string(run.style) + " ";
    return text;
}

} // namespace

// Block and value words match in any letter case, while behaviours and keywords match only as
// written. Comments run to a CR or LF. A directive styles # and the token right after it, even
// when that token is a space. Strings ignore words and semicolons. Stray or cut bytes outside
// comments keep the default style.
TEST(IniHighlighter, LinesAndTheirStyles)
{
    const Case cases[] = {
        {"block word", {{"Object", 4}, {" SomeUnit\n", 0}}},
        {"block word in capitals", {{"OBJECT", 4}, {" x ", 0}, {"object", 4}}},
        {"end in any case", {{"End", 4}, {" ", 0}, {"END", 4}}},
        {"behaviour module",
         {{"  ", 0}, {"Behavior", 4}, {" = ", 0}, {"FireWeaponUpdate", 8}, {" ModuleTag_01\n", 0}}},
        {"keyword only as written", {{"Side", 7}, {" = Men\n  side = Men", 0}}},
        {"value words in any case", {{"Yes", 5}, {" ", 0}, {"NO", 5}, {" ", 0}, {"Any", 5}}},
        {"semicolon comment", {{"Object", 4}, {" ", 0}, {"; note \"x Object\n", 3}, {"End", 4}}},
        {"slash comment", {{"// note End\n", 3}, {"End", 4}}},
        {"single slash", {{"Art", 0}, {"/Textures\n", 3}, {"End", 4}}},
        {"slash star", {{"/* note */ End", 3}}},
        {"star slash alone", {{"*/ ", 0}, {"End", 4}}},
        {"directive", {{"#define", 2}, {" MYVALUE ", 0}, {"5", 1}, {"\n", 0}}},
        {"directive takes the very next token", {{"# ", 2}, {"define", 0}}},
        {"directive before a line break", {{"#\n", 2}, {"End", 4}}},
        {"negative number", {{"-", 0}, {"3", 1}, {".", 0}, {"5", 1}}},
        {"word starting with a digit", {{"3D", 1}, {" ", 0}, {"%", 1}}},
        {"percent inside a keyword", {{"HoleHealthRegen", 0}, {"%", 1}, {"PerSecond", 0}}},
        {"string holding a semicolon", {{"\"a;b\"", 6}, {" ", 0}, {"End", 4}}},
        {"unclosed string runs on", {{"Foo = ", 0}, {"\"open\nObject\nEnd", 6}}},
        {"string holds no words", {{"\"End Yes 5\"", 6}, {"End", 4}}},
        {"comment ends at CR LF", {{"; c\r\n", 3}, {"End", 4}}},
        {"comment ends at a lone CR", {{"; c\r", 3}, {"End", 4}}},
        {"line break token keeps the comment style",
         {{"; c\n\n  ", 3}, {"End", 4}}},
        {"letters of other scripts", {{"\xC3\x9Cn\xC3\xAFt", 0}, {" ", 0}, {"Object", 4}}},
        {"other white space", {{"Object", 4}, {"\xC2\xA0", 0}, {"End", 4}}},
        {"digits of other scripts", {{"\xD9\xA3", 1}, {" ", 0}, {"\xC2\xB2x", 1}}},
        {"Kelvin sign in a block word", {{"Viewsha\xE2\x84\xAA" "e", 4}}},
        {"stray byte", {{"\xFF", 0}, {"; c\n", 3}, {"End", 4}}},
        {"cut at the start", {{"\x80\x80 ", 0}, {"End", 4}}},
        {"cut at the end", {{"End", 4}, {"\xE2\x82", 0}}},
        {"ill-formed sequence inside a comment", {{"; \xC3(\xED\xA0\x80\n", 3}, {"Yes", 5}}},
    };
    for (const Case &c : cases) {
        QByteArray text;
        for (const Piece &piece : c.pieces)
            text += piece.text;
        std::vector<StyleRun> runs;
        highlight(text, {}, runs);
        EXPECT_EQ(printed(runs), printed(merged(c.pieces))) << c.what;
    }
}

// With no bytes nothing is styled, and the given state comes back unchanged.
TEST(IniHighlighter, EmptyTextHasNoRuns)
{
    std::vector<StyleRun> runs;
    EXPECT_EQ(highlight("", {Mode::Line, STYLE_COMMENT}, runs), (HighlightState{Mode::Line, STYLE_COMMENT}));
    EXPECT_TRUE(runs.empty());
}

// Here an open string, an unended comment and a bare # are the cases that end in a state other
// than the default.
TEST(IniHighlighter, StateAtTheEnd)
{
    const struct {
        const char *text;
        HighlightState state;
    } cases[] = {
        {"Object", {}},
        {"x \"open", {Mode::String, STYLE_STRING}},
        {"x \"closed\"", {}},
        {"x ; note", {Mode::Line, STYLE_COMMENT}},
        {"x ; note\n", {}},
        {"#", {Mode::NextToken, STYLE_DIRECTIVE}},
        {"#define", {}},
    };
    for (const auto &c : cases) {
        std::vector<StyleRun> runs;
        EXPECT_EQ(highlight(c.text, {}, runs), c.state) << c.text;
    }
}

// Comment and directive styles carry over unless the byte before is a line break, even when that
// byte sits inside a multi-byte character. String style never carries over, and other styles start
// fresh.
TEST(IniHighlighter, WhatCarriesOverFromTheByteBefore)
{
    const struct {
        char byte;
        int style;
        HighlightState state;
    } cases[] = {
        {'x', STYLE_COMMENT, {Mode::Line, STYLE_COMMENT}},
        {' ', STYLE_DIRECTIVE, {Mode::Line, STYLE_DIRECTIVE}},
        {'\xA9', STYLE_COMMENT, {Mode::Line, STYLE_COMMENT}}, // inside a multi-byte character
        {'\n', STYLE_COMMENT, {}},
        {'\r', STYLE_DIRECTIVE, {}},
        {'"', STYLE_STRING, {}},
        {'x', STYLE_DEFAULT, {}},
        {'1', STYLE_NUMBER, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(carried_over(c.byte, c.style), c.state) << int(c.byte) << " " << c.style;
}

// Styles a document in two requests split at `cut`, the way the editor does:
// the second request only sees the byte before it and that byte's style.
std::vector<int> styled_in_two(const QByteArray &document, qsizetype cut)
{
    std::vector<StyleRun> first;
    highlight(document.first(cut), {}, first);
    std::vector<int> styles = styles_per_byte(first);
    std::vector<StyleRun> second;
    // styles.back() is the style of byte cut - 1, so cut must be at least 1.
    highlight(document.sliced(cut), carried_over(document[cut - 1], styles.back()), second);
    const std::vector<int> rest = styles_per_byte(second);
    styles.insert(styles.end(), rest.begin(), rest.end());
    return styles;
}

// The loop includes the cut at the line break itself, where the second request begins with the
// newline.
TEST(IniHighlighter, CommentCarriesOverIntoTheNextRequest)
{
    const QByteArray document = "Object ; note Object \"x\nEnd";
    std::vector<StyleRun> whole;
    highlight(document, {}, whole);
    // Any cut inside the comment, before its line break, styles the same as one request.
    for (qsizetype cut = document.indexOf(';') + 1; cut <= document.indexOf('\n'); ++cut)
        EXPECT_EQ(styled_in_two(document, cut), styles_per_byte(whole)) << cut;
}

// In one request, only #define takes the directive style, as in the directive case above. Resumed
// from inside it, the second request styles the rest of the line as directive, the line break
// included.
TEST(IniHighlighter, DirectiveCarriesOverToTheLineEnd)
{
    const QByteArray document = "#define X 5\nEnd";
    const std::vector<int> expected = styles_per_byte(merged({{"#define X 5\n", 2}, {"End", 4}}));
    EXPECT_EQ(styled_in_two(document, 4), expected); // cut inside "define"
}

// Cut after "a , the second request starts fresh. End becomes a block word, and the closing quote
// opens a new string that runs to the end.
TEST(IniHighlighter, StringDoesNotCarryOver)
{
    const QByteArray document = "\"a End\" Yes";
    const std::vector<int> expected =
        styles_per_byte(merged({{"\"a ", 6}, {"End", 4}, {"\"", 6}, {" ", 6}, {"Yes", 6}}));
    EXPECT_EQ(styled_in_two(document, 3), expected);
}

// Runs are not merged from one call to the next, so the string across the two lines gives two 6:6
// runs. The first holds the open quote and its line break; the second holds still and its closing
// quote.
TEST(IniHighlighter, CallbackGetsTheSameRunsInOrder)
{
    const QByteArray text = "Object A ; c\n  Side = \"x\" 5\nEnd";
    std::vector<StyleRun> expected;
    highlight(text, {}, expected);
    std::vector<StyleRun> reported;
    const HighlightState end = highlight_line(text, {}, [&](qsizetype length, int style) {
        reported.push_back({length, style});
    });
    EXPECT_EQ(printed(reported), printed(expected));
    EXPECT_EQ(end, HighlightState{});
    // One line after another, each starting in the state the one before left.
    std::vector<StyleRun> by_line;
    HighlightState state;
    for (const QByteArray &line : QByteArray("x \"open\nstill\" End").split('\n'))
        state = highlight_line(line + '\n', state,
                               [&](qsizetype length, int style) { by_line.push_back({length, style}); });
    EXPECT_EQ(printed(by_line), "2:0 6:6 6:6 1:0 3:4 1:0 ") << "the string runs on into the next line";
}
