// Every style the text editor can draw is readable on its background, in both
// modes, and keeps the hue it was designed with.

#include "tabs/editor.h"
#include "tabs/lexer_bfme.h"
#include "tabs/text_colors.h"

#include <Qsci/qscilexer.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Sci = QsciScintillaBase;

QColor from_scintilla(long bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// Degrees between two hues, 0 to 180.
double hue_distance(const QColor &a, const QColor &b)
{
    const double d = std::abs(a.toHsl().hslHueF() - b.toHsl().hslHueF()) * 360;
    return std::min(d, 360 - d);
}

// The styles a lexer draws text in, and the editor's default style. Our own
// lexers describe every number but draw in 0 to 8 only.
std::vector<int> drawn_styles(const Editor &editor)
{
    std::vector<int> styles{Sci::STYLE_DEFAULT};
    const int limit = qobject_cast<SchemeLexer *>(editor.text_lexer) ? 9 : 128;
    for (int style = 0; style < limit; ++style) {
        if (style != Sci::STYLE_DEFAULT && !editor.text_lexer->description(style).isEmpty())
            styles.push_back(style);
    }
    return styles;
}

} // namespace

TEST(TextColors, ContrastRatio)
{
    EXPECT_NEAR(contrast_ratio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(contrast_ratio(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(contrast_ratio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    // Navy on black is raised, keeping its hue; what already reads stays.
    const QColor navy(0, 0, 128);
    const QColor raised = readable_on(navy, Qt::black);
    EXPECT_GE(contrast_ratio(raised, Qt::black), MIN_TEXT_CONTRAST);
    EXPECT_LT(contrast_ratio(raised, Qt::black), MIN_TEXT_CONTRAST + 0.3) << "no further than needed";
    EXPECT_LT(hue_distance(raised, navy), 2);
    EXPECT_EQ(readable_on(Qt::white, Qt::black), QColor(Qt::white));
    const QColor yellow(216, 210, 75, 204);
    const QColor darkened = readable_on(yellow, Qt::white);
    EXPECT_GE(contrast_ratio(darkened, Qt::white), MIN_TEXT_CONTRAST);
    EXPECT_EQ(darkened.alpha(), 204);
}

TEST(TextColors, EveryStyleOfEveryHighlighterReadsInBothModes)
{
    const char *const files[] = {"data\\a.ini", "data\\a.inc", "lang\\a.str", "readme",
                                 "scripts\\a.lua", "a.xml"};
    for (const char *file : files) {
        for (const bool dark : {true, false}) {
            for (const bool switched : {false, true}) {
                SCOPED_TRACE(std::string(file) + (dark ? " dark" : " light")
                             + (switched ? ", switched into" : ", opened in"));
                // An editor opened in the other mode and switched follows the switch.
                Editor editor(file, switched ? !dark : dark);
                if (switched)
                    editor.toggle_dark_mode(dark);
                for (const int style : drawn_styles(editor)) {
                    const QColor fore = from_scintilla(editor.SendScintilla(Sci::SCI_STYLEGETFORE, style));
                    const QColor back = from_scintilla(editor.SendScintilla(Sci::SCI_STYLEGETBACK, style));
                    EXPECT_GE(contrast_ratio(fore, back), MIN_TEXT_CONTRAST)
                        << "style " << style << " " << fore.name().toStdString() << " on "
                        << back.name().toStdString();
                    EXPECT_EQ(back, editor_paper(dark)) << "style " << style;
                    // The hue the style was designed with, where it has one.
                    const QColor designed = editor.text_lexer->defaultColor(style);
                    if (!qobject_cast<SchemeLexer *>(editor.text_lexer)
                        && designed.toHsl().hslSaturationF() > 0.2
                        && designed.toHsl().lightnessF() > 0.1 && designed.toHsl().lightnessF() < 0.9) {
                        EXPECT_LT(hue_distance(fore, designed), 3) << "style " << style;
                    }
                }
                const QColor numbers = from_scintilla(editor.SendScintilla(Sci::SCI_STYLEGETFORE, Sci::STYLE_LINENUMBER));
                const QColor margin = from_scintilla(editor.SendScintilla(Sci::SCI_STYLEGETBACK, Sci::STYLE_LINENUMBER));
                EXPECT_GE(contrast_ratio(numbers, margin), MIN_TEXT_CONTRAST) << "line numbers";
            }
        }
    }
}

TEST(TextColors, IniStylesKeepTheirDesignedHues)
{
    // The designed colours, as (dark, light) per style; each shown colour keeps its hue.
    const QColor designed[9][2] = {
        {{232, 232, 232}, {0, 0, 0}},       {{142, 79, 161}, {105, 40, 124}},
        {{222, 133, 222}, {13, 0, 161}},    {{0, 135, 0}, {59, 125, 61}},
        {{185, 40, 76}, {185, 40, 76}},     {{101, 87, 198}, {50, 34, 166}},
        {{216, 210, 75}, {216, 210, 75}},   {{101, 187, 105}, {101, 187, 105}},
        {{101, 176, 187}, {101, 176, 187}},
    };
    for (const bool dark : {true, false}) {
        LexerBFME lexer(nullptr, dark);
        for (int style = 0; style < 9; ++style) {
            const QColor shown = lexer.color(style);
            const QColor planned = designed[style][dark ? 0 : 1];
            if (planned.toHsl().hslSaturationF() > 0.1) {
                EXPECT_LT(hue_distance(shown, planned), 3) << style << (dark ? " dark" : " light");
            }
            EXPECT_GE(contrast_ratio(shown, editor_paper(dark)), MIN_TEXT_CONTRAST) << style;
        }
    }
}
