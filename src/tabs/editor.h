#pragma once
// The text tab's editor: QScintilla set up for the game's files, coloured by a
// lexer chosen from the file type, with comment toggling on Ctrl+;.

#include <Qsci/qsciscintilla.h>

#include <memory>

class Commenter;
class QsciLexer;

class Editor : public QsciScintilla {
    Q_OBJECT
public:
    // `file_name` is the archive name; only its extension matters.
    Editor(const QString &file_name, bool dark_mode, QWidget *parent = nullptr);
    ~Editor() override;

    // Styles the whole text again, or shows all of it in the default style.
    // Lua and XML keep their stock lexers' styling either way.
    void toggle_highlighting(bool state);
    // Switches our own lexers' colours and restyles; Lua and XML keep theirs.
    void toggle_dark_mode(bool state);

    const QString file_type;
    QsciLexer *text_lexer = nullptr; // owned by the editor
    std::unique_ptr<Commenter> commenter;

private:
    // The lexer colours every style's background, the margins' included; give
    // the margins and the chrome around the text colours that read in each mode.
    void apply_chrome_colors(bool dark);
};
