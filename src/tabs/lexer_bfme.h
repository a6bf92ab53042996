#pragma once
// QScintilla lexers for the text tab: LexerBFME colours the game's INI dialect,
// DefaultLexer carries the same colours for other text but styles nothing.

#include <Qsci/qscilexercustom.h>

#include <QColor>

#include <array>

// What both lexers share: the two colour sets and the editor's two switches.
// The text tab drives any lexer of this kind through `dark_mode`, `toggled` and
// `update_colors`; the stock Lua and XML lexers are not of this kind.
class SchemeLexer : public QsciLexerCustom
{
    Q_OBJECT

public:
    struct ColorSet {
        std::array<QColor, 9> styles; // style numbers 0 to 8
        QColor caret;
        QColor paper;
    };

    QString description(int style) const override;

    // Sets the style colours, the editor's caret colour and every background from
    // the set for `dark_mode`. Alpha values go to QScintilla unchanged.
    void update_colors();

    bool dark_mode;
    bool toggled = true; // off: styleText leaves the text as it is

protected:
    SchemeLexer(QObject *parent, bool dark_mode, const ColorSet &dark, const ColorSet &light);

private:
    const ColorSet &dark_;
    const ColorSet &light_;
};

class LexerBFME : public SchemeLexer
{
    Q_OBJECT

public:
    LexerBFME(QObject *parent, bool dark_mode);

    const char *language() const override;
    void styleText(int start, int end) override;
};

class DefaultLexer : public SchemeLexer
{
    Q_OBJECT

public:
    DefaultLexer(QObject *parent, bool dark_mode);

    const char *language() const override;
    void styleText(int start, int end) override;
};
