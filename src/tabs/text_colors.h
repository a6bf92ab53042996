#pragma once
// Colours of the text editor that stay readable: contrast as WCAG measures it,
// and the editor's styles moved into a readable range for the dark and light modes.

#include <QColor>

class QsciLexer;

inline constexpr double MIN_TEXT_CONTRAST = 4.5; // WCAG AA for normal text

// WCAG relative luminance of the colour's RGB (alpha is not drawn by the editor).
double relative_luminance(const QColor &color);
// WCAG contrast ratio, from 1 (same) to 21 (black on white).
double contrast_ratio(const QColor &a, const QColor &b);
// `color` with its hue and saturation kept and its lightness moved away from
// `background` just far enough to reach the minimum contrast; unchanged when it
// already does. Alpha is kept.
QColor readable_on(const QColor &color, const QColor &background,
                   double minimum = MIN_TEXT_CONTRAST);

// The editor's background in each mode.
QColor editor_paper(bool dark);

// Gives a stock QScintilla lexer the mode's background for every style and its
// own colours made readable on it, style by style from the lexer's defaults, so
// switching back and forth always starts from the same colours.
void apply_readable_colors(QsciLexer &lexer, bool dark);
