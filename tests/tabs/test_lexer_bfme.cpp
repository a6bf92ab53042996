/*
 * Checks the Scintilla lexers for the game's ini and string files: their names, their dark and
 * light colour sets, and how styleText paints byte ranges in a real QsciScintilla. Each test
 * builds a fresh UTF-8 editor and attaches a lexer. It then sets text, styles a range, and
 * compares the style of every byte with a list built from text pieces. A piece's length in bytes
 * decides how many entries it covers.
 */
#include "tabs/ini_highlighter.h"
#include "tabs/lexer_bfme.h"

#include <Qsci/qsciscintilla.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class LexerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sci = std::make_unique<QsciScintilla>();
        // With UTF-8 a character such as Ü takes two bytes, which the test that cuts a character
        // relies on.
        sci->setUtf8(true);
    }

    // A LexerBFME on the editor, styling nothing until asked.
    LexerBFME *ini_lexer(bool dark_mode = true)
    {
        auto *lexer = new LexerBFME(sci.get(), dark_mode);
        sci->setLexer(lexer);
        return lexer;
    }

    // Reads one style per byte, because both SCI_GETSTYLEAT and length() count bytes, not
    // characters.
    std::vector<int> styles()
    {
        std::vector<int> result;
        for (int i = 0; i < sci->length(); ++i)
            result.push_back(int(sci->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, i)));
        return result;
    }

    // Expands pieces into one style per byte: {"Object", 4}, {" Foo ", 0} gives six 4s then five
    // 0s. qstrlen counts UTF-8 bytes, so multi-byte text lines up with styles().
    static std::vector<int> expected(std::initializer_list<std::pair<const char *, int>> pieces)
    {
        std::vector<int> result;
        for (const auto &[text, style] : pieces)
            result.insert(result.end(), qstrlen(text), style);
        return result;
    }

    std::unique_ptr<QsciScintilla> sci;
};

} // namespace

TEST_F(LexerTest, NamesAndDescriptions)
{
    LexerBFME ini(nullptr, true);
    DefaultLexer plain(nullptr, true);
    EXPECT_STREQ(ini.language(), "BFMEini");
    EXPECT_STREQ(plain.language(), "BFMEstr");
    EXPECT_EQ(ini.description(0), "Style_0");
    EXPECT_EQ(plain.description(8), "Style_8");
    EXPECT_EQ(ini.description(42), "Style_42");
    // A new lexer starts switched on. description answers Style_N even for a number such as 42
    // that no colour set covers.
    EXPECT_TRUE(ini.toggled);
}

TEST_F(LexerTest, ColourSetsKeepTheirAlpha)
{
    auto *lexer = ini_lexer(true);
    EXPECT_EQ(lexer->color(0), QColor(232, 232, 232, 1));
    EXPECT_EQ(lexer->color(2), QColor(222, 133, 222, 204));
    EXPECT_EQ(lexer->color(8), QColor(101, 176, 187, 204));
    EXPECT_EQ(lexer->paper(5), QColor(0, 0, 0, 0));
    EXPECT_EQ(lexer->defaultPaper(), QColor(0, 0, 0, 0));

    // Changing dark_mode alone repaints nothing; update_colors must follow before the colours read
    // back change.
    lexer->dark_mode = false;
    lexer->update_colors();
    EXPECT_EQ(lexer->color(0), QColor(0, 0, 0, 204));
    EXPECT_EQ(lexer->color(3), QColor(59, 125, 61, 1));
    EXPECT_EQ(lexer->color(5), QColor(50, 34, 166, 204));
    EXPECT_EQ(lexer->paper(7), QColor(255, 255, 255, 73));
    EXPECT_EQ(lexer->defaultPaper(), QColor(255, 255, 255, 73));
    // The switch reaches the editor, caret included; Scintilla keeps colours as 0xBBGGRR.
    EXPECT_EQ(sci->SendScintilla(QsciScintillaBase::SCI_GETCARETFORE), 0);
    // QColor(50, 34, 166) becomes 0xA62232: blue 0xA6, green 0x22, red 0x32, with the alpha
    // dropped.
    EXPECT_EQ(sci->SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, 5), 0xA62232);
    EXPECT_EQ(sci->SendScintilla(QsciScintillaBase::SCI_STYLEGETBACK, 5), 0xFFFFFF);

    // The plain lexer builds both sets without an editor. Its dark default colour is opaque, while
    // the ini lexer's has alpha 1.
    DefaultLexer dark(nullptr, true), light(nullptr, false);
    EXPECT_EQ(dark.color(0), QColor(232, 232, 232, 255));
    EXPECT_EQ(light.color(3), QColor(59, 125, 61, 255));
    EXPECT_EQ(light.color(0), QColor(0, 0, 0, 204));
}

TEST_F(LexerTest, StylesTheRequestedRangeInTheEditor)
{
    auto *lexer = ini_lexer();
    sci->setText("Object Foo ; c\nEnd");
    lexer->styleText(0, sci->length());
    // 6 + 5 + 4 + 3 bytes cover all 18 bytes of the text. The comment style runs through its
    // newline.
    EXPECT_EQ(styles(), expected({{"Object", 4}, {" Foo ", 0}, {"; c\n", 3}, {"End", 4}}));
}

TEST_F(LexerTest, CommentCarriesOverFromTheByteBeforeTheRange)
{
    auto *lexer = ini_lexer();
    sci->setText("Object ; note Yes\nYes");
    lexer->styleText(0, 10);              // ends inside the comment
    lexer->styleText(10, sci->length()); // picks the comment up again
    // Byte 9 already carries comment style 3, so the second call keeps the comment running to the
    // newline. Only the last Yes takes style 5.
    EXPECT_EQ(styles(), expected({{"Object", 4}, {" ", 0}, {"; note Yes\n", 3}, {"Yes", 5}}));
}

TEST_F(LexerTest, RangeCuttingACharacterKeepsLaterStylesInPlace)
{
    auto *lexer = ini_lexer();
    sci->setText(QString::fromUtf8("\xC3\x9C ; c\nEnd"));
    // Starts on the second byte of the two-byte character.
    lexer->styleText(1, sci->length());
    EXPECT_EQ(styles(), expected({{"\xC3\x9C ", 0}, {"; c\n", 3}, {"End", 4}}));
}

TEST_F(LexerTest, SwitchedOffOrPlainTextStylesNothing)
{
    auto *lexer = ini_lexer();
    sci->setText("Object ; c");
    lexer->toggled = false;
    lexer->styleText(0, sci->length());
    // The ten bytes of "Object ; c" all stay at style 0 while toggled is off.
    EXPECT_EQ(styles(), std::vector<int>(10, 0));

    auto *plain = new DefaultLexer(sci.get(), false);
    sci->setLexer(plain);
    plain->styleText(0, sci->length());
    EXPECT_EQ(styles(), std::vector<int>(10, 0));
}
