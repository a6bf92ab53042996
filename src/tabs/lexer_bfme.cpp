#include "tabs/lexer_bfme.h"

#include "tabs/ini_highlighter.h"
#include "tabs/text_colors.h"

#include <Qsci/qsciscintilla.h>

#include <QByteArray>

#include <algorithm>

namespace {

// The designed colours; what the editor shows is each of them made readable on
// its background (readable_on), the hue kept.
const SchemeLexer::ColorSet DESIGN_DARK = {
    {{
        {232, 232, 232, 1},
        {142, 79, 161, 204},
        {222, 133, 222, 204},
        {0, 135, 0, 204},
        {185, 40, 76, 204},
        {101, 87, 198, 204},
        {216, 210, 75, 204},
        {101, 187, 105, 204},
        {101, 176, 187, 204},
    }},
    {255, 255, 255, 73},
    {0, 0, 0, 0},
};

const SchemeLexer::ColorSet DESIGN_LIGHT = {
    {{
        {0, 0, 0, 204},
        {105, 40, 124, 204},
        {13, 0, 161, 204},
        {59, 125, 61, 1},
        {185, 40, 76, 204},
        {50, 34, 166, 204},
        {216, 210, 75, 204},
        {101, 187, 105, 204},
        {101, 176, 187, 204},
    }},
    {0, 0, 0, 204},
    {255, 255, 255, 73},
};

SchemeLexer::ColorSet readable(SchemeLexer::ColorSet set)
{
    for (QColor &color : set.styles)
        color = readable_on(color, QColor(set.paper.rgb()));
    return set;
}

// Plain text shows nearly everything in style 0, so it gets an opaque text colour.
SchemeLexer::ColorSet with_style(SchemeLexer::ColorSet set, int style, QColor color)
{
    set.styles[style] = color;
    return set;
}

const SchemeLexer::ColorSet INI_DARK = readable(DESIGN_DARK);
const SchemeLexer::ColorSet INI_LIGHT = readable(DESIGN_LIGHT);
const SchemeLexer::ColorSet DEFAULT_DARK = readable(with_style(DESIGN_DARK, 0, {232, 232, 232, 255}));
const SchemeLexer::ColorSet DEFAULT_LIGHT = readable(with_style(DESIGN_LIGHT, 3, {59, 125, 61, 255}));

} // namespace

SchemeLexer::SchemeLexer(QObject *parent, bool dark_mode, const ColorSet &dark,
                         const ColorSet &light)
    : QsciLexerCustom(parent), dark_mode(dark_mode), dark_(dark), light_(light)
{
    update_colors();
}

QString SchemeLexer::description(int style) const
{
    return QStringLiteral("Style_%1").arg(style);
}

void SchemeLexer::update_colors()
{
    const ColorSet &set = dark_mode ? dark_ : light_;
    for (int style = 0; style < int(set.styles.size()); ++style)
        setColor(set.styles[style], style);
    // Every style number has a description, so the editor takes its default
    // style's colour from this lexer too: draw it like style 0.
    setDefaultColor(set.styles[0]);
    setColor(set.styles[0], QsciScintillaBase::STYLE_DEFAULT);
    // The lexer is made before the editor takes it, so the caret belongs to the parent.
    if (auto *sci = qobject_cast<QsciScintilla *>(parent()))
        sci->setCaretForegroundColor(set.caret);
    setPaper(set.paper); // every style
    setDefaultPaper(set.paper);
}

LexerBFME::LexerBFME(QObject *parent, bool dark_mode)
    : SchemeLexer(parent, dark_mode, INI_DARK, INI_LIGHT)
{
}

const char *LexerBFME::language() const
{
    return "BFMEini";
}

void LexerBFME::styleText(int start, int end)
{
    QsciScintilla *sci = editor();
    if (!toggled || !sci)
        return;
    start = std::max(start, 0);
    end = std::min(end, sci->length());
    if (start >= end)
        return;

    QByteArray bytes(end - start + 1, '\0'); // room for the terminating NUL
    sci->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, long(start), long(end), bytes.data());
    bytes.chop(1);

    ini::HighlightState state;
    if (start > 0) {
        const auto previous = char(sci->SendScintilla(QsciScintillaBase::SCI_GETCHARAT, start - 1));
        const int style = int(sci->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, start - 1));
        state = ini::carried_over(previous, style);
    }

    startStyling(start);
    ini::highlight_line(bytes, state,
                        [this](qsizetype length, int style) { setStyling(int(length), style); });
}

DefaultLexer::DefaultLexer(QObject *parent, bool dark_mode)
    : SchemeLexer(parent, dark_mode, DEFAULT_DARK, DEFAULT_LIGHT)
{
}

const char *DefaultLexer::language() const
{
    return "BFMEstr";
}

void DefaultLexer::styleText(int, int)
{
}
