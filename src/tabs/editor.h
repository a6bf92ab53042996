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
    // Switches every style's colours to the mode's readable set and restyles.
    void toggle_dark_mode(bool state);

    // The whole text in and out by its length, not up to the first NUL as
    // setText() and text() do, so a file with zero bytes keeps all of them.
    // set_document_text returns false when the editor cannot hold `text` exactly
    // (a lone surrogate has no UTF-8 form); it then holds the nearest it can.
    bool set_document_text(const QString &text);
    QByteArray document_bytes() const; // UTF-8
    QString document_text() const;

    const QString file_type;
    QsciLexer *text_lexer = nullptr; // owned by the editor
    std::unique_ptr<Commenter> commenter;

private:
    // The lexer colours every style's background, the margins' included; give
    // the margins and the chrome around the text colours that read in each mode.
    void apply_chrome_colors(bool dark);
};
