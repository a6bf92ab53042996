// The text tab: editor set-up, comment toggling, search, saving and the two
// switches of the lexers.

#include "tab_fixture.h"

#include "tabs/commenter.h"
#include "tabs/editor.h"
#include "tabs/lexer_bfme.h"
#include "tabs/search_box.h"
#include "tabs/tab_types.h"
#include "tabs/text_colors.h"
#include "tabs/text_tab.h"
#include "tabs/url_opener.h"
#include "utils/encodings.h"
#include "utils/errors.h"

#include <Qsci/qscilexerlua.h>
#include <Qsci/qscilexerxml.h>

#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace {

using Sci = QsciScintillaBase;

// Host for text tabs whose encoding and dark-mode answers the tests can set; tests change
// encoding_name while a tab is open to show that a tab keeps the encoding it was opened with.
class TextHost : public FakeHost {
public:
    QString encoding() const override { return encoding_name; }
    bool dark_mode() const override { return dark; }
    // Defaults to latin_1, a single-byte table, so "Caf\xe9" opens as the four characters of Café
    // and saves back to the same four bytes.
    QString encoding_name = QStringLiteral("latin_1");
    // Off unless a test sets it before opening a tab, as NewEditorsFollowTheHostsDarkMode does.
    bool dark = false;
};

class TextTabTest : public TabTest {
protected:
    void SetUp() override
    {
        auto text_host = std::make_unique<TextHost>();
        // Take the raw pointer before the move, since text_host is empty afterwards; host then
        // owns the object and text stays valid while host lives.
        text = text_host.get();
        host = std::move(text_host);
    }
    // ExternalCopyComesBackWithLineFeeds installs a do-nothing opener; replacing it with an empty
    // one here keeps it from carrying into later tests.
    void TearDown() override { set_url_opener({}); }

    // An edit tab (or preview) of `name` holding `content`, in the row.
    TextTab *open(const QString &name, const QByteArray &content, bool preview = false)
    {
        // The content goes into the archive first, because the tab reads its bytes from the
        // session when it builds its layout.
        add(name, content);
        auto *tab = new TextTab(host.get(), &session, name, preview);
        // A preview and an edit tab are built by different calls; the preview path gives a
        // read-only editor with no Save button.
        preview ? tab->generate_preview() : tab->generate_layout();
        // The row takes the tab as its child, and its tab text is what the unsaved tests read for
        // the " *" suffix.
        host->row->addTab(tab, name);
        return tab;
    }

    std::vector<int> styles(Editor *editor)
    {
        std::vector<int> result;
        // One style number per byte position, read with SCI_GETSTYLEAT; "Object A\nEnd\n" is 13
        // bytes, which is why the highlighting tests compare against 13-element vectors.
        for (int i = 0; i < editor->length(); ++i)
            result.push_back(int(editor->SendScintilla(Sci::SCI_GETSTYLEAT, i)));
        return result;
    }

    QByteArray pending(const QString &name) const
    {
        // The content a save has stored for `name`, as opposed to what the archive held before any
        // save.
        return archive()->modified_entries().value(name).content;
    }

    // Non-owning; points into the TextHost owned by host.
    TextHost *text = nullptr;
};

// A bare editor for the commenter, with selections given as (anchor, caret).
struct Selection {
    // Byte positions in the editor text, listed as (anchor, caret) in the cases below.
    long anchor, caret;
};

void select(QsciScintilla &sci, const std::vector<Selection> &selections)
{
    bool first = true;
    for (const Selection &s : selections) {
        // The first entry replaces whatever selection the editor has and each later one is added,
        // so the editor ends up with exactly the listed selections in that order; Scintilla takes
        // the caret first, then the anchor.
        sci.SendScintilla(first ? Sci::SCI_SETSELECTION : Sci::SCI_ADDSELECTION, s.caret, s.anchor);
        first = false;
    }
}

std::vector<std::pair<long, long>> selections_of(QsciScintilla &sci)
{
    std::vector<std::pair<long, long>> result;
    // Read back in Scintilla's own selection order, so the comparisons also check that toggling
    // keeps the number and order of selections.
    const long count = sci.SendScintilla(Sci::SCI_GETSELECTIONS);
    for (long i = 0; i < count; ++i)
        result.emplace_back(sci.SendScintilla(Sci::SCI_GETSELECTIONNCARET, i),
                            sci.SendScintilla(Sci::SCI_GETSELECTIONNANCHOR, i));
    return result;
}

} // namespace

// The lexer is picked by file type: .ini and .inc get LexerBFME, Lua and XML get the stock lexers,
// and .str or a name without an extension gets DefaultLexer.
TEST_F(TextTabTest, EditorSetUpAndLexerByType)
{
    struct Case {
        const char *name;
        const char *lexer;
    };
    const Case cases[] = {
        {"data\\ini\\weapon.ini", "LexerBFME"},
        {"data\\ini\\object\\MEN.INC", "LexerBFME"},
        {"scripts\\ai.lua", "QsciLexerLua"},
        {"config.xml", "QsciLexerXML"},
        {"lang\\english.str", "DefaultLexer"},
        {"readme", "DefaultLexer"},
    };
    for (const Case &c : cases) {
        // Dark mode is on here; the lexer choice does not depend on it.
        Editor editor(c.name, true);
        EXPECT_STREQ(editor.text_lexer->metaObject()->className(), c.lexer) << c.name;
        // The lexer is both installed in the editor and a child of it, so it is deleted with the
        // editor.
        EXPECT_EQ(editor.lexer(), editor.text_lexer);
        EXPECT_EQ(editor.text_lexer->parent(), &editor);
    }

    // A light-mode editor for the set-up checks below, which are the same for every file type.
    Editor editor("data\\ini\\weapon.ini", false);
    EXPECT_EQ(editor.file_type, ".ini");
    EXPECT_EQ(editor.wrapMode(), QsciScintilla::WrapNone);
    EXPECT_FALSE(editor.indentationsUseTabs());
    EXPECT_EQ(editor.tabWidth(), 4);
    EXPECT_TRUE(editor.indentationGuides());
    EXPECT_TRUE(editor.tabIndents());
    EXPECT_TRUE(editor.autoIndent());
    EXPECT_TRUE(editor.marginLineNumbers(0));
    // Six digits wide in the font the margin ends up with.
    EXPECT_GE(editor.marginWidth(0),
              editor.SendScintilla(Sci::SCI_TEXTWIDTH, Sci::STYLE_LINENUMBER, "000000"));
    // Multiple selections, pasting into each of them, and typing into every selection at once are
    // all switched on for the commenter and for editing.
    EXPECT_TRUE(editor.SendScintilla(Sci::SCI_GETMULTIPLESELECTION));
    EXPECT_EQ(editor.SendScintilla(Sci::SCI_GETMULTIPASTE), 1);
    EXPECT_TRUE(editor.SendScintilla(Sci::SCI_GETADDITIONALSELECTIONTYPING));
    EXPECT_TRUE(editor.isUtf8());
    auto *scheme = qobject_cast<SchemeLexer *>(editor.text_lexer);
    ASSERT_TRUE(scheme);
    // The scheme lexer takes its mode from the constructor argument (false here), and starts with
    // highlighting on.
    EXPECT_FALSE(scheme->dark_mode);
    EXPECT_TRUE(scheme->toggled);
    // The .ini comment marker is ";", and the commenter works on this very editor.
    EXPECT_EQ(editor.commenter->comment_str, ";");
    EXPECT_EQ(editor.commenter->sci, &editor);
}

TEST_F(TextTabTest, CommentToggling)
{
    struct Case {
        const char *what;
        const char *text;
        std::vector<Selection> selections;
        const char *toggled;
        std::vector<std::pair<long, long>> selections_after; // (caret, anchor); empty: unchecked
        const char *toggled_again;
    };
    // Worked example for the first case: in "  a\n    b\n" the smallest indentation is 2, so both
    // markers go in at column 2; the selection from 2 to 9 then becomes 3 to 11, since its start
    // sat on a marker position and two markers were inserted before its end.
    const Case cases[] = {
        {"smallest indentation of two and four spaces", "  a\n    b\n", {{2, 9}},
         "  ;a\n  ;  b\n", {{3, 11}}, "  a\n    b\n"},
        {"an empty line in the block", "a\n\n  b\n", {{0, 5}}, ";a\n;\n;  b\n", {}, "a\n\n  b\n"},
        {"commented lines around an empty one count as not commented", ";a\n\n;b\n", {{0, 5}},
         ";;a\n;\n;;b\n", {}, ";a\n\n;b\n"},
        {"from the middle of line 3 to the start of line 5", "l1\nl2\nl3\nl4\nl5\nl6\n",
         {{7, 12}}, "l1\nl2\n;l3\n;l4\n;l5\nl6\n", {{8, 14}}, "l1\nl2\nl3\nl4\nl5\nl6\n"},
        {"two selections on one line", "abc def\nxyz\n", {{0, 1}, {4, 5}}, ";abc def\nxyz\n",
         {{1, 2}, {5, 6}}, "abc def\nxyz\n"},
        {"carets on two lines, with the marker inserted at the carets", "a\nb\n",
         {{0, 0}, {2, 2}}, ";a\n;b\n", {{1, 1}, {4, 4}}, "a\nb\n"},
        {"a caret alone toggles its own line", "x = 1\ny = 2\n", {{8, 8}}, "x = 1\n;y = 2\n",
         {{9, 9}}, "x = 1\ny = 2\n"},
        {"a selection ending before the marker keeps its end", "    ab\n    cd\n", {{0, 3}},
         "    ;ab\n    cd\n", {{0, 3}}, "    ab\n    cd\n"},
        {"a selection ending at the marker keeps its end", "    ab\n", {{0, 4}}, "    ;ab\n",
         {{0, 4}}, "    ab\n"},
        {"uncommenting removes one marker only", ";;a\n  ; b\n", {{0, 9}}, ";a\n   b\n", {},
         ";;a\n;   b\n"},
        {"tabs indent by columns", "\tx\n    y\n", {{0, 8}}, "\t;x\n    ;y\n", {},
         "\tx\n    y\n"},
    };
    // Each case builds a fresh plain QsciScintilla with the same multiple-selection and tab-width
    // settings the Editor uses, so the commenter is tested on its own.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QsciScintilla sci;
        sci.setUtf8(true);
        sci.SendScintilla(Sci::SCI_SETMULTIPLESELECTION, 1L);
        // Tab width 4 makes "\t" and four spaces the same indentation in the last case, so both
        // lines get the marker at column 4.
        sci.setTabWidth(4);
        sci.setText(c.text);
        Commenter commenter(&sci, ";");
        select(sci, c.selections);
        commenter.toggle_comments();
        // In "uncommenting removes one marker only" every line starts with a marker, so one is
        // taken off each; the second toggle then sees "   b" uncommented and comments both lines
        // at indentation 0, giving ";;a\n;   b\n".
        EXPECT_EQ(sci.text().toStdString(), c.toggled);
        // Cases with no expected selections only check the text.
        if (!c.selections_after.empty()) {
            EXPECT_EQ(selections_of(sci), c.selections_after);
        }
        // Toggling again must restore the text, except where markers were stacked or removed one
        // at a time, which is why each case lists its own second result.
        commenter.toggle_comments();
        EXPECT_EQ(sci.text().toStdString(), c.toggled_again);
        // Each toggle is one undo step.
        sci.undo();
        EXPECT_EQ(sci.text().toStdString(), c.toggled);
        sci.undo();
        EXPECT_EQ(sci.text().toStdString(), c.text);
    }
}

// Ctrl+; on an opened .ini tab comments the line, marks the tab unsaved, and a save or an undo
// past the save flips that mark.
TEST_F(TextTabTest, ShortcutTogglesCommentsAndMarksUnsaved)
{
    auto *tab = open("data\\ini\\weapon.ini", "Weapon Sword\nEnd\n");
    EXPECT_FALSE(tab->unsaved); // filling the editor is no change
    auto *shortcut = tab->text_widget->findChild<QShortcut *>();
    ASSERT_TRUE(shortcut);
    EXPECT_EQ(shortcut->key(), QKeySequence("Ctrl+;"));
    // The shortcut is fired directly, so no window or focus is needed for this check.
    emit shortcut->activated();
    EXPECT_EQ(tab->text_widget->text(), ";Weapon Sword\nEnd\n");
    EXPECT_TRUE(tab->unsaved);
    // An unsaved tab shows " *" after its name in the tab row.
    EXPECT_EQ(host->row->tabText(0), "data\\ini\\weapon.ini *");

    tab->save();
    EXPECT_FALSE(tab->unsaved);
    EXPECT_EQ(host->row->tabText(0), "data\\ini\\weapon.ini");
    // Undoing back past the saved state makes the tab unsaved again.
    tab->text_widget->undo();
    EXPECT_TRUE(tab->unsaved);
    EXPECT_EQ(tab->text_widget->text(), "Weapon Sword\nEnd\n");
    tab->text_widget->undo(); // the opened text is where undo stops
    EXPECT_EQ(tab->text_widget->text(), "Weapon Sword\nEnd\n");
}

// Each tab has its own Ctrl+; shortcut; the key press must reach only the editor of the current
// tab.
TEST_F(TextTabTest, CtrlSemicolonReachesOnlyTheCurrentTabsEditor)
{
    auto *first = open("a.ini", "Object A\n");
    auto *second = open("b.ini", "Object B\n");
    host->window.resize(800, 600);
    host->row->resize(800, 600);
    // Qt only dispatches a shortcut to a window that is active, so the window is shown and
    // activated before the key click.
    host->window.show();
    QApplication::setActiveWindow(&host->window);
    host->row->setCurrentWidget(second);
    second->text_widget->setFocus();
    second->text_widget->setCursorPosition(0, 8); // typing would land here
    QTest::keyClick(second->text_widget, Qt::Key_Semicolon, Qt::ControlModifier);
    // The caret sat at column 8, the end of "Object B", yet the marker goes to the start of the
    // line, as the commenter puts it at the line's indentation.
    EXPECT_EQ(second->text_widget->text(), ";Object B\n");
    EXPECT_EQ(first->text_widget->text(), "Object A\n");
}

// A preview ignores both the commenter and typed text, never becomes unsaved, and offers no Save
// button.
TEST_F(TextTabTest, PreviewIsReadOnly)
{
    auto *tab = open("data\\ini\\weapon.ini", "Weapon Sword\n", true);
    EXPECT_TRUE(tab->text_widget->isReadOnly());
    // Neither call changes the text, because the editor is read-only.
    tab->text_widget->commenter->toggle_comments();
    tab->text_widget->SendScintilla(Sci::SCI_REPLACESEL, "typed");
    EXPECT_EQ(tab->text_widget->text(), "Weapon Sword\n");
    EXPECT_FALSE(tab->unsaved);
    QStringList buttons;
    for (QPushButton *button : tab->findChildren<QPushButton *>())
        buttons << button->text();
    EXPECT_EQ(buttons, QStringList{"Search current file"}); // no "Save"
    // Saving all tabs stores a preview's text too.
    tab->save();
    EXPECT_EQ(pending("data\\ini\\weapon.ini"), QByteArray("Weapon Sword\n"));
}

TEST_F(TextTabTest, LayoutOfTheSearchRowAndController)
{
    // 1536 bytes is 1536 / 1024 = 1.50 KB, the size the controller below reports.
    auto *tab = open("data\\ini\\weapon.ini", QByteArray(1536, 'x'));
    ASSERT_TRUE(tab->highlight_box);
    EXPECT_EQ(tab->highlight_box->text(), "Highlighting");
    EXPECT_EQ(tab->highlight_box->toolTip(), "Enable/disable syntax highlighting");
    EXPECT_TRUE(tab->highlight_box->isChecked());
    EXPECT_EQ(tab->search_button->text(), "Search current file");
    EXPECT_EQ(tab->regex_box->text(), "Regex");
    EXPECT_EQ(tab->regex_box->toolTip(), "Intepret search text as a regex pattern?");
    EXPECT_EQ(tab->case_box->text(), "Case sensitive");
    EXPECT_EQ(tab->case_box->toolTip(), "Match case of search?");
    EXPECT_EQ(tab->whole_box->text(), "Whole Word");
    EXPECT_EQ(tab->whole_box->toolTip(), "Match only whole words?");
    EXPECT_TRUE(tab->search_box->isEditable());
    // No search has run yet, so there are no stored search parameters.
    EXPECT_FALSE(tab->search_parameters.text);

    // Top to bottom: editor, search row, controller; left to right in the row.
    auto *layout = qobject_cast<QVBoxLayout *>(tab->layout());
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->count(), 3);
    EXPECT_EQ(layout->itemAt(0)->widget(), tab->text_widget);
    QLayout *row = layout->itemAt(1)->layout();
    ASSERT_TRUE(row);
    const std::vector<QWidget *> order{tab->highlight_box, tab->search_box, tab->search_button,
                                       tab->regex_box, tab->case_box, tab->whole_box};
    ASSERT_EQ(row->count(), int(order.size()));
    for (int i = 0; i < row->count(); ++i)
        EXPECT_EQ(row->itemAt(i)->widget(), order[std::size_t(i)]) << i;
    // The search box, second in the row, takes stretch 5 so it grows with the window.
    EXPECT_EQ(static_cast<QBoxLayout *>(row)->stretch(1), 5);
    QStringList labels;
    for (QLabel *label : layout->itemAt(2)->widget()->findChildren<QLabel *>())
        labels << label->text();
    EXPECT_EQ(labels, QStringList({"<b>Size:</b> 1.50 KB", "<b>Type:</b> .ini"}));

    // Files with no highlighter get no Highlighting box, so their search row holds five widgets
    // instead of six.
    for (const char *plain : {"data\\readme", "map.big.bak", "a.csf"}) {
        auto *other = open(plain, "x");
        EXPECT_FALSE(other->highlight_box) << plain;
        EXPECT_EQ(other->layout()->itemAt(1)->layout()->count(), 5);
    }
    for (const char *shown : {"a.inc", "a.wnd", "a.txt", "a.xml", "a.lua", "a.str"})
        EXPECT_TRUE(open(shown, "x")->highlight_box) << shown;
}

TEST_F(TextTabTest, DispatchMakesTextTabs)
{
    add("data\\ini\\weapon.ini", "x");
    std::unique_ptr<GenericTab> tab(make_tab(get_tab_from_file_type("data\\ini\\weapon.ini"),
                                             host.get(), &session, "data\\ini\\weapon.ini",
                                             false));
    EXPECT_TRUE(qobject_cast<TextTab *>(tab.get()));
}

TEST_F(TextTabTest, SearchFindsNextAndRestartsOnChange)
{
    // Match positions in this text: foo 0 to 3, Foo 4 to 7, foo 8 to 11, foobar 12 to 18, foo 19
    // to 22.
    auto *tab = open("a.txt", "foo Foo foo foobar foo");
    auto search = [&](const QString &what) {
        tab->search_box->setEditText(what);
        tab->search();
        int from, to, dummy;
        // Only the columns are kept; the text is a single line, so both line numbers go to the
        // dummy.
        tab->text_widget->getSelection(&dummy, &from, &dummy, &to);
        return std::make_pair(from, to);
    };
    using Range = std::pair<int, int>;
    EXPECT_EQ(search("foo"), Range(0, 3));
    EXPECT_EQ(search("foo"), Range(4, 7)); // unchanged: next match, any case
    tab->case_box->setChecked(true);
    // Changing the case flag changes the parameters, so the search starts again from the caret at
    // 7 and skips Foo.
    EXPECT_EQ(search("foo"), Range(8, 11)); // new search from the current position
    tab->whole_box->setChecked(true);
    EXPECT_EQ(search("foo"), Range(19, 22)); // foobar is no whole word
    EXPECT_EQ(search("foo"), Range(0, 3));   // wraps around
    tab->whole_box->setChecked(false);
    tab->regex_box->setChecked(true);
    // Case is still on, so F[o]+ matches Foo at 4 to 7 and not the lowercase ones.
    EXPECT_EQ(search("F[o]+"), Range(4, 7));
    EXPECT_EQ(tab->search_parameters.text, "F[o]+");
    EXPECT_TRUE(tab->search_parameters.regex);
    search("(");   // not a pattern: nothing reported
    search("zzz"); // not found
    // The history holds foo, F[o]+, ( and zzz: a repeated search is kept once, and a bad pattern
    // or a miss is still kept.
    EXPECT_EQ(tab->search_box->count(), 4);
    EXPECT_TRUE(host->scripted.idle());

    // Return in the box searches as the button does.
    tab->regex_box->setChecked(false);
    tab->case_box->setChecked(false);
    tab->search_box->setEditText("foobar");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent to the box itself, as a user pressing Return there would.
    QApplication::sendEvent(tab->search_box, &enter);
    EXPECT_EQ(tab->text_widget->selectedText(), "foobar");
}

TEST_F(TextTabTest, SearchHistoryKeepsTheTwentyMostRecent)
{
    auto *tab = open("a.txt", "text");
    // 21 distinct searches, one more than the history keeps.
    for (int i = 1; i <= 21; ++i) {
        tab->search_box->setEditText(QStringLiteral("t%1").arg(i));
        tab->search();
    }
    ASSERT_EQ(tab->search_box->count(), 20);
    // The oldest entry, t1, was dropped; the list runs from oldest at 0 to newest at 19.
    EXPECT_EQ(tab->search_box->itemText(0), "t2");
    EXPECT_EQ(tab->search_box->itemText(19), "t21");
    tab->search_box->setEditText("t5"); // already there
    tab->search();
    tab->search_box->setEditText(""); // searched, never kept
    tab->search();
    // Searching t5 again neither adds it nor moves it to the end, and the empty search is not
    // kept.
    EXPECT_EQ(tab->search_box->count(), 20);
    EXPECT_EQ(tab->search_box->itemText(19), "t21");
    // The empty search still replaces the stored parameters.
    EXPECT_EQ(tab->search_parameters.text, "");

    // Each tab has its own history.
    EXPECT_EQ(open("b.txt", "text")->search_box->count(), 0);
}

TEST_F(TextTabTest, SaveRoundTripsInTheChosenEncoding)
{
    struct Case {
        const char *encoding;
        QByteArray bytes;
        QString text;
    };
    // The utf_16 case gives its size explicitly because the bytes contain zeros, which would
    // otherwise end the literal early.
    const Case cases[] = {
        {"latin_1", "Name = \"Caf\xe9\"\r\n; \xbd\xff\r\n", QString::fromUtf8("Name = \"Café\"\r\n; ½ÿ\r\n")},
        {"shift_jis", "Name = \"\x93\xfa\x96\x7b\"\r\nEnd\r\n", QString::fromUtf8("Name = \"日本\"\r\nEnd\r\n")},
        {"utf_16", QByteArray("\xff\xfe" "E\0n\0d\0\r\0\n\0", 12), QStringLiteral("End\r\n")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.encoding);
        // Set before opening, since the tab decodes with the host's encoding at the moment it is
        // built.
        text->encoding_name = c.encoding;
        const QString name = QStringLiteral("data\\%1.ini").arg(c.encoding);
        auto *tab = open(name, c.bytes);
        EXPECT_EQ(tab->text_widget->text(), c.text);
        tab->save(); // unchanged text comes back byte for byte, CR LF kept
        EXPECT_EQ(pending(name), c.bytes);

        // A new line typed ends like the file's lines.
        tab->text_widget->SendScintilla(Sci::SCI_DOCUMENTEND);
        tab->text_widget->SendScintilla(Sci::SCI_REPLACESEL, "End");
        tab->text_widget->SendScintilla(Sci::SCI_NEWLINE);
        EXPECT_TRUE(tab->unsaved);
        tab->save();
        EXPECT_FALSE(tab->unsaved);
        // The new line typed into a CR LF file is saved as CR LF too.
        EXPECT_EQ(decode_string(pending(name), c.encoding), c.text + "End\r\n");
    }
}

// Every byte value an encoding decodes, in order; all 256 for most of them.
QByteArray every_byte_of(const QString &encoding)
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) {
        // A byte that throws EncodingError on its own is left out of the result.
        try {
            decode_string(QByteArray(1, char(b)), encoding);
            bytes += char(b);
        } catch (const EncodingError &) {
        }
    }
    return bytes;
}

TEST_F(TextTabTest, EveryByteValueRoundTripsInEverySingleByteEncoding)
{
    int round_trips = 0;
    for (const QString &encoding : ENCODING_LIST) {
        if (!is_single_byte_encoding(encoding))
            continue;
        SCOPED_TRACE(encoding.toStdString());
        text->encoding_name = encoding;
        const QByteArray bytes = every_byte_of(encoding);
        // At least the lower half of the byte range must decode in each single-byte table.
        ASSERT_GE(bytes.size(), 128);
        const QString name = QStringLiteral("data\\all_%1.ini").arg(encoding);
        TextTab *tab = open(name, bytes);
        // The bytes include zero and control values, so the tab opens in hex first and has to be
        // switched to text.
        ASSERT_TRUE(tab->hex_panel) << "zero and control bytes show as hex first";
        tab->open_as_text();
        ASSERT_TRUE(tab->text_widget);
        // The editor stores UTF-8, so its length in bytes matches the decoded text's UTF-8 size.
        EXPECT_EQ(tab->text_widget->length(), decode_string(bytes, encoding).toUtf8().size());

        // A few tables decode several bytes to one character (cp875: seven bytes to
        // U+001A), so no text gives those bytes back: such a tab refuses to save.
        const bool reversible = encode_string(decode_string(bytes, encoding), encoding) == bytes;
        // A tab calls itself faithful exactly when re-encoding the decoded text gives back the
        // same bytes.
        EXPECT_EQ(tab->faithful(), reversible);
        if (!reversible) {
            EXPECT_TRUE(tab->text_widget->isReadOnly());
            tab->save();
            // The pending content equals the opened bytes, so the save changed nothing.
            EXPECT_EQ(pending(name), bytes) << "stored nothing";
            continue;
        }
        // Counts the encodings that survive an edit, checked against a floor of 40 at the end.
        ++round_trips;
        tab->save();
        EXPECT_EQ(pending(name), bytes) << "saved without a change";

        // An edit at each end leaves every byte between as it was.
        tab->text_widget->SendScintilla(Sci::SCI_DOCUMENTSTART);
        tab->text_widget->SendScintilla(Sci::SCI_REPLACESEL, "A");
        tab->text_widget->SendScintilla(Sci::SCI_DOCUMENTEND);
        tab->text_widget->SendScintilla(Sci::SCI_REPLACESEL, "Z");
        ASSERT_TRUE(tab->unsaved);
        tab->save();
        // "A" and "Z" each encode to their own bytes, and everything between them must come back
        // unchanged.
        EXPECT_EQ(pending(name), encode_string("A", encoding) + bytes + encode_string("Z", encoding))
            << "saved after an edit";
    }
    EXPECT_GE(round_trips, 40);
}

TEST_F(TextTabTest, ZeroBytesSurvivePreviewsAndSavingAllTabs)
{
    // Both samples contain a zero byte in the middle.
    const QByteArray tiny("\x41\x42\x00\x43\x44", 5);
    const QByteArray other("a\0b\r\n", 5);
    // Stays in hex, so its save has to leave the archive's bytes as they were.
    TextTab *hex_preview = open("data\\tiny.csf", tiny, true);
    TextTab *text_preview = open("data\\more.csf", tiny, true);
    TextTab *edit = open("data\\other.str", other);
    text_preview->open_as_text();
    edit->open_as_text();
    ASSERT_TRUE(hex_preview->hex_panel && text_preview->text_widget && edit->text_widget);
    // All five bytes, the zero included, reach the editor as characters.
    EXPECT_EQ(text_preview->text_widget->length(), 5);
    EXPECT_TRUE(text_preview->text_widget->isReadOnly());
    // The editor's document bytes keep the zero and the CR LF of the opened file.
    EXPECT_EQ(edit->text_widget->document_bytes(), other);
    // What "Save all tabs" does: every open tab saves.
    for (int i = 0; i < host->row->count(); ++i)
        qobject_cast<GenericTab *>(host->row->widget(i))->save();
    // The hex preview leaves the archive's copy equal to the original bytes.
    EXPECT_EQ(archive()->read_file("data\\tiny.csf"), tiny);
    EXPECT_EQ(pending("data\\more.csf"), tiny);
    EXPECT_EQ(pending("data\\other.str"), other);
    edit->text_widget->SendScintilla(Sci::SCI_DOCUMENTEND);
    edit->text_widget->SendScintilla(Sci::SCI_REPLACESEL, "c");
    edit->save();
    // An edit after the save is stored with the zero still in place.
    EXPECT_EQ(pending("data\\other.str"), other + "c");
}

TEST_F(TextTabTest, TextTheEditorCannotHoldIsNeverSaved)
{
    // UTF-7 decodes "+2AA-" to a lone surrogate, which has no UTF-8 form for the editor.
    text->encoding_name = "utf_7";
    TextTab *tab = open("data\\odd.txt", "Name +2AA- End\n");
    ASSERT_TRUE(tab->text_widget);
    EXPECT_FALSE(tab->faithful());
    // A tab that cannot give its bytes back is opened read-only, with a notice explaining why.
    EXPECT_TRUE(tab->text_widget->isReadOnly());
    ASSERT_TRUE(tab->notice);
    EXPECT_TRUE(tab->notice->text().startsWith("Saving this file from the editor would not give back its bytes exactly (in utf_7"));
    for (QPushButton *button : tab->findChildren<QPushButton *>())
        EXPECT_EQ(button->isEnabled(), button->text() != "Save") << button->text().toStdString();
    tab->save();
    EXPECT_EQ(pending("data\\odd.txt"), QByteArray("Name +2AA- End\n")) << "stored nothing";
    // The refused save leaves the tab marked as saved.
    EXPECT_FALSE(tab->unsaved);
}

TEST_F(TextTabTest, ATabKeepsTheEncodingItDecodedWith)
{
    TextTab *tab = open("data\\cafe.str", "Caf\xe9");
    text->encoding_name = "utf_8"; // the setting changes while the tab is open
    tab->save();
    // The tab still encodes in latin_1, so é comes back as the single byte it was read from.
    EXPECT_EQ(pending("data\\cafe.str"), QByteArray("Caf\xe9"));
    tab->text_widget->SendScintilla(Sci::SCI_DOCUMENTEND);
    tab->text_widget->SendScintilla(Sci::SCI_REPLACESEL, "!");
    tab->save();
    EXPECT_EQ(pending("data\\cafe.str"), QByteArray("Caf\xe9!"));

    // Tabs opened after the change use the new encoding.
    TextTab *later = open("data\\new.str", "Caf\xc3\xa9");
    // The two UTF-8 bytes decode to one é in the later tab.
    EXPECT_EQ(later->text_widget->text(), QString::fromUtf8("Caf\xc3\xa9"));
    later->text_widget->SendScintilla(Sci::SCI_DOCUMENTEND);
    later->text_widget->SendScintilla(Sci::SCI_REPLACESEL, "!");
    later->save();
    EXPECT_EQ(pending("data\\new.str"), QByteArray("Caf\xc3\xa9!"));
}

TEST_F(TextTabTest, TextThatDoesNotEncodeStoresNothing)
{
    auto *tab = open("data\\a.ini", "Side = Men\n");
    tab->text_widget->SendScintilla(Sci::SCI_DOCUMENTEND);
    tab->text_widget->SendScintilla(Sci::SCI_REPLACESEL, "; \xe6\x97\xa5"); // not in latin_1
    ASSERT_TRUE(tab->unsaved);
    // The typed characters have no latin_1 form, so the save throws.
    EXPECT_THROW(tab->save(), EncodingError);
    // The failed save stores nothing, the tab stays unsaved, and its name keeps the " *".
    EXPECT_EQ(pending("data\\a.ini"), QByteArray("Side = Men\n"));
    EXPECT_TRUE(tab->unsaved);
    EXPECT_EQ(host->row->tabText(0), "data\\a.ini *");
}

TEST_F(TextTabTest, BytesThatDoNotDecodeMakeNoLayout)
{
    text->encoding_name = "utf_8";
    add("data\\a.ini", "Name = \xff\n");
    for (const bool preview : {false, true}) {
        // Built on the stack and never added to the row, as only the failed layout call is
        // checked.
        TextTab tab(host.get(), &session, "data\\a.ini", preview);
        // A lone \xff is not valid UTF-8, so both the edit and the preview path throw.
        EXPECT_THROW(preview ? tab.generate_preview() : tab.generate_layout(), EncodingError);
        // A failed decode leaves neither an editor nor a layout behind.
        EXPECT_FALSE(tab.text_widget);
        EXPECT_FALSE(tab.layout());
    }
}

TEST_F(TextTabTest, ExternalCopyComesBackWithLineFeeds)
{
    QTemporaryDir tmp_root;
    const QByteArray old_tmp = qgetenv("TMPDIR");
    // Pointing TMPDIR into a temporary directory puts the external copy somewhere that is removed
    // at the end; the old value is restored at the end of the test.
    qputenv("TMPDIR", tmp_root.path().toLocal8Bit());
    // The opener does nothing, so no outside program is started.
    set_url_opener([](const QUrl &) {});
    add("data\\a.ini", "Object A\r\nEnd\r\n");
    auto *tab = new TextTab(host.get(), &session, "data\\a.ini", false);
    tab->open_externally();
    host->row->addTab(tab, "data\\a.ini");
    // open_externally wrote a copy and recorded its path.
    ASSERT_TRUE(tab->path);
    auto write_copy = [&](const QByteArray &bytes) {
        QFile copy(*tab->path);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
        copy.write(bytes);
    };

    // A mix of CR LF, a lone CR and LF, with a latin_1 byte at the end.
    write_copy("Object A\r\n  Side = Men\rEnd\n\xe9");
    tab->save();
    // Every line ending comes back as LF and \xe9 stays one byte, since the tab decodes in
    // latin_1.
    EXPECT_EQ(pending("data\\a.ini"), QByteArray("Object A\n  Side = Men\nEnd\n\xe9"));

    // The copy comes back in the encoding the tab was opened with, whatever the
    // setting says now.
    text->encoding_name = "utf_8";
    write_copy("Object B\xff\r\n");
    tab->save();
    // The \xff is still read as latin_1, because the encoding was fixed when the tab opened.
    EXPECT_EQ(pending("data\\a.ini"), QByteArray("Object B\xff\n"));

    // A copy that does not decode stores nothing.
    add("data\\b.ini", "Object C\n");
    // Opened after the switch to utf_8, so this tab decodes its copy as UTF-8.
    auto *utf8_tab = new TextTab(host.get(), &session, "data\\b.ini", false);
    utf8_tab->open_externally();
    host->row->addTab(utf8_tab, "data\\b.ini");
    ASSERT_TRUE(utf8_tab->path);
    QFile copy(*utf8_tab->path);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
    copy.write("Object D\xff\r\n");
    // Closed so the bytes are flushed to disk before the save reads them.
    copy.close();
    EXPECT_THROW(utf8_tab->save(), EncodingError);
    // The bad copy leaves the previously stored content in place.
    EXPECT_EQ(pending("data\\b.ini"), QByteArray("Object C\n"));
    utf8_tab->deleteLater();

    // A save that arrives after the tab was closed does nothing.
    text->encoding_name = "latin_1";
    // The deferred delete has not run yet, so the object is still alive when save is called.
    tab->deleteLater();
    EXPECT_NO_THROW(tab->save());
    // Runs the pending deletions of both tabs before the environment is restored.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (old_tmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", old_tmp);
}

TEST_F(TextTabTest, HighlightingSwitch)
{
    auto *tab = open("data\\a.ini", "Object A\nEnd\n");
    Editor *editor = tab->text_widget;
    // Style 4 on "Object" and "End", style 0 on the space, "A" and both line feeds.
    const std::vector<int> coloured{4, 4, 4, 4, 4, 4, 0, 0, 0, 4, 4, 4, 0};
    editor->toggle_highlighting(true);
    EXPECT_EQ(styles(editor), coloured);
    tab->highlight_box->setChecked(false);
    EXPECT_EQ(styles(editor), std::vector<int>(13, 0));
    // Unchecking the box turns the scheme lexer's toggle off.
    EXPECT_FALSE(qobject_cast<SchemeLexer *>(editor->text_lexer)->toggled);
    // Asking the lexer to style while it is off leaves every byte at style 0.
    qobject_cast<SchemeLexer *>(editor->text_lexer)->styleText(0, editor->length()); // nothing while off
    EXPECT_EQ(styles(editor), std::vector<int>(13, 0));
    tab->highlight_box->setChecked(true);
    EXPECT_EQ(styles(editor), coloured);
}

TEST_F(TextTabTest, DarkModeSwitch)
{
    auto *ini = open("data\\a.ini", "Object A\nEnd\n");
    auto *plain = open("data\\a.str", "Text\n");
    auto *lua = open("scripts\\a.lua", "local x = 1\n");
    auto *xml = open("a.xml", "<a/>\n");
    // Light-mode colours, kept to show later that the stock lexers change and then come back.
    const QColor lua_light = lua->text_widget->text_lexer->color(1);
    const QColor xml_light = xml->text_widget->text_lexer->color(1);

    for (TextTab *tab : {ini, plain, lua, xml})
        tab->text_widget->toggle_dark_mode(true);
    auto *ini_lexer = qobject_cast<SchemeLexer *>(ini->text_widget->text_lexer);
    EXPECT_TRUE(ini_lexer->dark_mode);
    // Each designed colour, made readable on black (contrast: test_text_colors.cpp).
    EXPECT_EQ(ini_lexer->color(4), readable_on(QColor(185, 40, 76, 204), Qt::black));
    EXPECT_EQ(ini_lexer->color(0), QColor(232, 232, 232, 1));
    // Scintilla colours are BGR numbers, so 0 is black.
    EXPECT_EQ(ini->text_widget->SendScintilla(Sci::SCI_STYLEGETBACK, 0), 0);
    EXPECT_EQ(styles(ini->text_widget)[0], 4); // restyled after the switch
    auto *plain_lexer = qobject_cast<SchemeLexer *>(plain->text_widget->text_lexer);
    EXPECT_EQ(plain_lexer->color(0), QColor(232, 232, 232, 255));
    // 232 is 0xE8 in each channel, so the BGR value reads the same as RGB.
    EXPECT_EQ(plain->text_widget->SendScintilla(Sci::SCI_STYLEGETFORE, 0), 0xE8E8E8);
    // The stock lexers follow the switch too, on the same background.
    for (TextTab *tab : {lua, xml}) {
        EXPECT_EQ(tab->text_widget->SendScintilla(Sci::SCI_STYLEGETBACK, 1), 0);
        // The stock Lua and XML lexers get the same black paper as the scheme lexers.
        EXPECT_EQ(tab->text_widget->text_lexer->paper(1), QColor(Qt::black));
    }
    EXPECT_NE(lua->text_widget->text_lexer->color(1), lua_light);
    EXPECT_NE(xml->text_widget->text_lexer->color(1), xml_light);
    // Line numbers stay readable on the dark background.
    const long number_fore = ini->text_widget->SendScintilla(Sci::SCI_STYLEGETFORE, Sci::STYLE_LINENUMBER);
    const long number_back = ini->text_widget->SendScintilla(Sci::SCI_STYLEGETBACK, Sci::STYLE_LINENUMBER);
    EXPECT_NE(number_fore, number_back);
    // The line numbers differ from their margin and are not black.
    EXPECT_NE(number_fore, 0);

    // Highlighting that is off stays off.
    ini->highlight_box->setChecked(false);
    ini->text_widget->toggle_dark_mode(false);
    EXPECT_FALSE(ini_lexer->dark_mode);
    EXPECT_EQ(ini_lexer->color(0), QColor(0, 0, 0, 204));
    EXPECT_EQ(ini->text_widget->SendScintilla(Sci::SCI_STYLEGETBACK, 0), 0xFFFFFF);
    // Still all style 0 after the mode switch.
    EXPECT_EQ(styles(ini->text_widget), std::vector<int>(13, 0));
    lua->text_widget->toggle_dark_mode(false);
    EXPECT_EQ(lua->text_widget->text_lexer->color(1), lua_light) << "back where it started";
}

// A tab opened while the host reports dark mode starts its lexer in dark mode.
TEST_F(TextTabTest, NewEditorsFollowTheHostsDarkMode)
{
    text->dark = true;
    auto *tab = open("data\\a.ini", "x");
    EXPECT_TRUE(qobject_cast<SchemeLexer *>(tab->text_widget->text_lexer)->dark_mode);
}
