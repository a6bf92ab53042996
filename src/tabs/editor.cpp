/*
 * Configures QScintilla for one text tab and keeps its colours in step with the dark mode and
 * highlighting switches. The constructor chooses a lexer from the file extension. Lexers that are
 * not a SchemeLexer get their colours from apply_readable_colors, while SchemeLexer ones are
 * switched through their own fields. Text goes in and out through Scintilla messages by byte
 * count, so NUL bytes inside a file survive a round trip.
 */
#include "tabs/editor.h"

#include "tabs/commenter.h"
#include "tabs/generic_tab.h"
#include "tabs/lexer_bfme.h"
#include "tabs/text_colors.h"

#include <Qsci/qscilexerlua.h>
#include <Qsci/qscilexerxml.h>

#include <QKeySequence>
#include <QShortcut>

Editor::Editor(const QString &file_name, bool dark_mode, QWidget *parent)
    : QsciScintilla(parent), file_type(file_extension(file_name))
{
    setUtf8(true);
    setWrapMode(WrapNone);
    setIndentationsUseTabs(false);
    setTabWidth(4);
    setIndentationGuides(true);
    setTabIndents(true);
    setAutoIndent(true);

    setMarginType(0, NumberMargin);
    setMarginLineNumbers(0, true);

    // Several selections at once, with paste and typing applied to each of them; Commenter works
    // over all of them.
    SendScintilla(SCI_SETMULTIPLESELECTION, true);
    SendScintilla(SCI_SETMULTIPASTE, SC_MULTIPASTE_EACH);
    SendScintilla(SCI_SETADDITIONALSELECTIONTYPING, true);

    if (file_type == QLatin1String(".lua"))
        text_lexer = new QsciLexerLua(this);
    else if (file_type == QLatin1String(".xml"))
        text_lexer = new QsciLexerXML(this);
    else if (file_type == QLatin1String(".ini") || file_type == QLatin1String(".inc"))
        text_lexer = new LexerBFME(this, dark_mode);
    else
        text_lexer = new DefaultLexer(this, dark_mode);
    if (!qobject_cast<SchemeLexer *>(text_lexer))
        apply_readable_colors(*text_lexer, dark_mode);
    setLexer(text_lexer);
    // Measured in the lexer's font, which the margin takes from it.
    setMarginWidth(0, QStringLiteral("000000"));
    apply_chrome_colors(dark_mode);

    // Every file type gets the ";" marker, whichever lexer it uses.
    commenter = std::make_unique<Commenter>(this, QStringLiteral(";"));
    // A window shortcut on the editor only fires while the editor is visible,
    // so of all open tabs only the current one reacts.
    auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+;")), this);
    // The editor owns the shortcut, so it is destroyed with the editor.
    connect(shortcut, &QShortcut::activated, this, [this] { commenter->toggle_comments(); });
}

Editor::~Editor() = default;

void Editor::toggle_highlighting(bool state)
{
    auto *lexer = qobject_cast<SchemeLexer *>(text_lexer);
    // Stock lexers have no switch, so their styling is left as it is.
    if (!lexer)
        return;
    lexer->toggled = state;
    // length() counts bytes, which is the unit Scintilla styles in.
    const int bytes = length();
    if (state) {
        lexer->styleText(0, bytes);
    } else {
        // Restyles every byte with style 0, so the whole text shows in one style.
        SendScintilla(SCI_STARTSTYLING, 0L, 0L);
        SendScintilla(SCI_SETSTYLING, long(bytes), 0L);
    }
}

void Editor::toggle_dark_mode(bool state)
{
    auto *lexer = qobject_cast<SchemeLexer *>(text_lexer);
    if (lexer) {
        lexer->dark_mode = state;
        lexer->update_colors();
    } else {
        apply_readable_colors(*text_lexer, state);
    }
    apply_chrome_colors(state);
    // Restyles according to the lexer's current switch, so the new colours reach the text whether
    // highlighting is on or off.
    if (lexer)
        toggle_highlighting(lexer->toggled);
}

bool Editor::set_document_text(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const bool was_read_only = isReadOnly();
    // Scintilla refuses changes to a read-only document, so the flag is lifted for the load and
    // then restored.
    setReadOnly(false);
    SendScintilla(SCI_CLEARALL);
    // The explicit length lets NUL bytes through, where setText() would stop at the first one.
    SendScintilla(SCI_ADDTEXT, uintptr_t(bytes.size()), bytes.constData());
    // With the default argument of 0, the caret goes to the start of the text.
    SendScintilla(SCI_GOTOPOS);
    setReadOnly(was_read_only);
    // The second test catches text that toUtf8 could not encode exactly. A lone surrogate is
    // replaced during encoding, so decoding the bytes no longer gives `text`, even though the
    // editor holds those bytes.
    return document_bytes() == bytes && QString::fromUtf8(bytes) == text;
}

QByteArray Editor::document_bytes() const
{
    const long size = SendScintilla(SCI_GETLENGTH);
    // SCI_GETTEXT writes a terminating NUL that its length argument counts; chop(1) then drops it.
    QByteArray bytes(size + 1, Qt::Uninitialized); // and the terminating NUL
    SendScintilla(SCI_GETTEXT, static_cast<unsigned long>(size + 1), static_cast<void *>(bytes.data()));
    bytes.chop(1);
    return bytes;
}

QString Editor::document_text() const
{
    return QString::fromUtf8(document_bytes());
}

void Editor::apply_chrome_colors(bool dark)
{
    // In step with the window's dark and light themes.
    setCaretForegroundColor(dark ? QColor(255, 255, 255) : QColor(0, 0, 0));
    // The default style colours what no lexer style covers.
    SendScintilla(SCI_STYLESETFORE, STYLE_DEFAULT, dark ? QColor(232, 232, 232) : QColor(0, 0, 0));
    SendScintilla(SCI_STYLESETBACK, STYLE_DEFAULT, editor_paper(dark));
    // Margin, indentation-guide and selection colours are fixed for each mode, not taken from the
    // lexer.
    if (dark) {
        setMarginsBackgroundColor(QColor(0x20, 0x22, 0x25));
        setMarginsForegroundColor(QColor(0x8b, 0x90, 0x97));
        setIndentationGuidesForegroundColor(QColor(0x3a, 0x3d, 0x43));
        setIndentationGuidesBackgroundColor(QColor(0, 0, 0));
        setSelectionBackgroundColor(QColor(0x26, 0x4f, 0x78));
    } else {
        setMarginsBackgroundColor(QColor(0xf3, 0xf3, 0xf3));
        setMarginsForegroundColor(QColor(0x5f, 0x64, 0x6b));
        setIndentationGuidesForegroundColor(QColor(0xc4, 0xc6, 0xca));
        setIndentationGuidesBackgroundColor(QColor(0xff, 0xff, 0xff));
        setSelectionBackgroundColor(QColor(0xad, 0xd6, 0xff));
    }
}
