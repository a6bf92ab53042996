/*
 * Measures contrast between two colours from their relative luminance, and moves colours that fall
 * short along lightness until they reach a minimum contrast. apply_readable_colors uses this on a
 * QScintilla lexer: it sets the mode's paper, then recomputes every described style's colour from
 * the lexer's defaults, so calling it again for the other mode starts from the same colours and
 * does not stack changes.
 */
#include "tabs/text_colors.h"

#include <Qsci/qscilexer.h>

#include <algorithm>
#include <cmath>

namespace {

double channel(double value)
{
    // Turns one sRGB channel in 0..1 into linear light: a straight segment close to black and a
    // power curve above it.
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// Lexers number their styles below 128; 32 to 39 are Scintilla's own.
constexpr int STYLE_LIMIT = 128;

} // namespace

double relative_luminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF())
           + 0.0722 * channel(rgb.blueF());
}

double contrast_ratio(const QColor &a, const QColor &b)
{
    const double la = relative_luminance(a);
    const double lb = relative_luminance(b);
    // The 0.05 added to each side keeps the ratio finite when one colour is black: white on black
    // gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readable_on(const QColor &color, const QColor &background, double minimum)
{
    if (contrast_ratio(color, background) >= minimum)
        return color;
    const QColor hsl = color.toHsl();
    const double hue = std::max(0.0f, hsl.hslHueF()); // -1 for greys, which have no hue
    const double saturation = hsl.hslSaturationF();
    const double start = hsl.lightnessF();
    // On a dark background the colour is lightened towards white; otherwise it is darkened towards
    // black.
    const bool lighter = relative_luminance(background) < 0.18;
    const double end = lighter ? 1.0 : 0.0;
    auto at = [&](double lightness) {
        // Rounded to 8 bits a channel, as the editor draws it.
        const QColor moved = QColor::fromHslF(float(hue), float(saturation), float(lightness)).toRgb();
        return QColor(moved.red(), moved.green(), moved.blue(), color.alpha());
    };
    // The least move that reaches the minimum, found on the 8-bit colours drawn.
    double near = start, far = end;
    // Bisection between the colour's own lightness and the end: far always holds the nearest
    // lightness known to reach the minimum, so the result leans towards readable. Forty halvings
    // go well below one 8-bit step. If no lightness tried reaches the minimum, far stays at the
    // end and pure white or black comes back.
    for (int i = 0; i < 40; ++i) {
        const double mid = (near + far) / 2;
        if (contrast_ratio(at(mid), background) >= minimum)
            far = mid;
        else
            near = mid;
    }
    return at(far);
}

QColor editor_paper(bool dark)
{
    return dark ? QColor(0, 0, 0) : QColor(255, 255, 255);
}

void apply_readable_colors(QsciLexer &lexer, bool dark)
{
    const QColor paper = editor_paper(dark);
    lexer.setDefaultPaper(paper);
    lexer.setPaper(paper); // every style
    lexer.setDefaultColor(readable_on(lexer.defaultColor(), paper));
    for (int style = 0; style < STYLE_LIMIT; ++style) {
        // Styles the lexer gives no description are taken as unused and keep their colour.
        if (lexer.description(style).isEmpty())
            continue;
        lexer.setColor(readable_on(lexer.defaultColor(style), paper), style);
    }
}
