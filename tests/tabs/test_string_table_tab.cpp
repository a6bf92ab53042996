// The string-table tab: editing in place and in the text pane, label commands
// and their refusals, the filter, the read-only preview, comparing two
// languages, and files that do not read.

#include "tab_fixture.h"

#include "strings/string_table.h"
#include "tabs/string_table_model.h"
#include "tabs/string_table_tab.h"
#include "tabs/tab_types.h"

#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextDocument>

namespace {

using strings::StringTable;
using strings::TableFormat;

// Three tables in two formats. GERMAN shares OBJECT:Gondor with STR, adds OBJECT:Mordor and lacks
// the other two labels, which the comparison test counts on.
const QString CSF = QStringLiteral("data\\english\\generals.csf");
const QString STR = QStringLiteral("lang\\english.str");
const QString GERMAN = QStringLiteral("lang\\german.str");

// A CSF table of three labels, with an extra value only on row 2, the SND one. It is built by
// StringTable itself, so expected bytes can be made the same way.
QByteArray csf_bytes()
{
    StringTable table(TableFormat::Csf);
    table.add(QStringLiteral("GUI:Ok"), QStringLiteral("OK"));
    table.add(QStringLiteral("GUI:Cancel"), QStringLiteral("Cancel"));
    table.add(QStringLiteral("SND:Voice"), QStringLiteral("Ja"));
    table.set_extra(2, QStringLiteral("voice.wav"));
    return table.to_bytes();
}

// In the file a line break is written as \n inside the quotes, and the tab shows it as a real
// break. The leading // line is no label, so the table has three rows.
const QByteArray STR_BYTES = "// units\n"
                             "OBJECT:Gondor\n"
                             "\"Soldiers of\\nGondor\"\n"
                             "END\n"
                             "\n"
                             "OBJECT:Rohan\n"
                             "\"Riders of Rohan\"\n"
                             "END\n"
                             "\n"
                             "GUI:Title\n"
                             "\"The Battle\"\n"
                             "END\n";

const QByteArray GERMAN_BYTES = "OBJECT:Gondor\n"
                                "\"Soldaten\"\n"
                                "END\n"
                                "\n"
                                "OBJECT:Mordor\n"
                                "\"Orks\"\n"
                                "END\n";

class StringTableTabTest : public TabTest {
protected:
    void SetUp() override
    {
        TabTest::SetUp();
        add(CSF, csf_bytes());
        add(STR, STR_BYTES);
        add(GERMAN, GERMAN_BYTES);
        // Stored, so that only the tab's own edits are pending.
        settle();
    }
    // The tab joins the row after its widgets are built. title() reads the row's tab text, where
    // unsaved edits show as a trailing " *".
    StringTableTab *open(const QString &name, bool preview = false)
    {
        auto *tab = dynamic_cast<StringTableTab *>(
            make_tab(get_tab_from_file_type(name), host.get(), &session, name, preview));
        EXPECT_NE(tab, nullptr);
        if (preview)
            tab->generate_preview();
        else
            tab->generate_layout();
        host->row->addTab(tab, name);
        return tab;
    }
    void TearDown() override { host->scripted.expect_idle(); }
    QString title(StringTableTab *tab) const { return host->row->tabText(host->row->indexOf(tab)); }
    // Model rows are table rows, but the view shows them through the filter proxy, so source
    // indexes are mapped before use.
    QModelIndex cell(StringTableTab *tab, int row, int column) const
    {
        return tab->filter->mapFromSource(tab->model->index(row, column));
    }
};

TEST_F(StringTableTabTest, InPlaceEditSavesOnlyThatText)
{
    StringTableTab *tab = open(CSF);
    ASSERT_EQ(tab->view->model()->rowCount(), 3);
    EXPECT_EQ(cell(tab, 2, StringTableModel::CATEGORY).data().toString(), "SND");
    EXPECT_EQ(cell(tab, 2, StringTableModel::EXTRA).data().toString(), "voice.wav");
    EXPECT_FALSE(tab->unsaved);

    // Edits through the view's model, the proxy, as the in-place editor does. The archive keeps
    // the old bytes until save.
    ASSERT_TRUE(tab->view->model()->setData(cell(tab, 1, StringTableModel::TEXT), "Abort"));
    EXPECT_TRUE(tab->unsaved);
    EXPECT_EQ(title(tab), CSF + " *");
    EXPECT_EQ(archive()->read_file(CSF), csf_bytes()); // nothing stored before the save

    tab->save();
    EXPECT_FALSE(tab->unsaved);
    EXPECT_EQ(title(tab), CSF);
    StringTable expected = StringTable::read(csf_bytes(), TableFormat::Csf);
    expected.set_text(1, QStringLiteral("Abort"));
    // The expected bytes come from reading the original and changing only row 1's text, so every
    // other field must come out unchanged.
    EXPECT_EQ(archive()->read_file(CSF), expected.to_bytes());
}

TEST_F(StringTableTabTest, TextPaneShowsLineBreaksAndEditsLive)
{
    StringTableTab *tab = open(STR);
    // .str tables have no extra values, so that column is hidden.
    EXPECT_TRUE(tab->view->isColumnHidden(StringTableModel::EXTRA)); // .str has none
    tab->select_row(0);
    EXPECT_EQ(tab->text_edit->toPlainText(), "Soldiers of\nGondor");
    // In the grid a line break shows as ↵ so the row stays one line; the pane shows the real
    // break.
    EXPECT_EQ(cell(tab, 0, StringTableModel::TEXT).data().toString(),
              QStringLiteral("Soldiers of\u21B5Gondor"));

    // Each change in the pane goes straight into the table and marks the tab unsaved.
    tab->text_edit->setPlainText(QStringLiteral("Men of\nthe White\nCity"));
    EXPECT_TRUE(tab->unsaved);
    EXPECT_EQ(tab->table->text(0), "Men of\nthe White\nCity");
    tab->save();
    QByteArray expected = STR_BYTES;
    // Each break is written back as \n inside the quotes. The rest of the file, comment line
    // included, stays as it was.
    expected.replace("\"Soldiers of\\nGondor\"", "\"Men of\\nthe White\\nCity\"");
    EXPECT_EQ(archive()->read_file(STR), expected);
}

// The in-place editor of a text is multi-line: Enter makes a line break,
// Ctrl+Enter commits.
TEST_F(StringTableTabTest, InPlaceTextEditorTakesLineBreaks)
{
    StringTableTab *tab = open(STR);
    host->window.show();
    const QModelIndex index = cell(tab, 2, StringTableModel::TEXT);
    // Once edit() opens the editor, it is found as the view's QPlainTextEdit child.
    tab->view->setCurrentIndex(index);
    tab->view->edit(index);
    auto *editor = tab->view->findChild<QPlainTextEdit *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), "The Battle");
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("Part II"));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(tab->table->text(2), "The Battle\nPart II");
    EXPECT_TRUE(tab->unsaved);
}

// A character the file's encoding lacks, typed into the text pane, is not
// taken: the status line says why, and no box interrupts the typing.
TEST_F(StringTableTabTest, TextPaneRefusesWhatTheEncodingLacks)
{
    const QString name = QStringLiteral("lang\\latin.str");
    // The byte 0xA9 reads as © in cp1252, the encoding the status line reports.
    add(name, "GUI:Copy\n\"\xa9 2004\"\nEND\n");
    StringTableTab *tab = open(name);
    EXPECT_EQ(tab->status_label->text(), "Text encoding: cp1252");
    tab->select_row(0);
    // The Cyrillic letters are not in cp1252, so the whole text is refused. The table keeps © 2004
    // and the tab stays saved.
    tab->text_edit->setPlainText(QStringLiteral("© Привет"));
    EXPECT_TRUE(tab->status_label->text().startsWith("Not taken: "));
    EXPECT_EQ(tab->table->text(0), QStringLiteral("© 2004"));
    EXPECT_FALSE(tab->unsaved);
    // Text the encoding holds brings the plain encoding line back.
    tab->text_edit->setPlainText(QStringLiteral("© 2005"));
    EXPECT_EQ(tab->status_label->text(), "Text encoding: cp1252");
    tab->save();
    EXPECT_EQ(archive()->read_file(name), "GUI:Copy\n\"\xa9 2005\"\nEND\n");
}

TEST_F(StringTableTabTest, ACzechFileReadsInTheChosenCodePage)
{
    const QString name = QStringLiteral("lang\\czech.str");
    const QByteArray czech = "TIME:Seconds\r\n\"Vte\xf8in: %d\"\r\nEND\r\n";
    // chosen_encoding is read when the tab opens, so it is set before open.
    add(name, czech);
    host->chosen_encoding = QStringLiteral("cp1250");
    StringTableTab *tab = open(name);
    EXPECT_EQ(tab->status_label->text(), "Text encoding: cp1250");
    EXPECT_EQ(tab->table->text(0), QStringLiteral("Vteřin: %d"));
    tab->select_row(0);
    tab->text_edit->setPlainText(QStringLiteral("Dnů: %d"));
    tab->save();
    // The CRLF line ends survive the save, and ů goes out as the single byte 0xF9, as the
    // expectation pairs them.
    EXPECT_EQ(archive()->read_file(name), "TIME:Seconds\r\n\"Dn\xf9: %d\"\r\nEND\r\n");

    // A file the chosen code page cannot decode is read as before, and says so.
    const QString other = QStringLiteral("lang\\other.str");
    add(other, "GUI:Copy\n\"\xa9 2004 \x98\"\nEND\n");
    host->chosen_encoding = QStringLiteral("cp1251");
    // The 0x98 byte does not decode as cp1251, so the file is read as it was before the choice.
    // The status line then names the code page that failed.
    StringTableTab *latin = open(other);
    EXPECT_EQ(latin->table->text(0), QStringLiteral("© 2004 ˜"));
    EXPECT_TRUE(latin->status_label->text().contains("does not decode as cp1251")) << latin->status_label->text().toStdString();
}

// An empty file opens as an empty table, not as an error. An untouched save writes it back empty.
TEST_F(StringTableTabTest, AnEmptyFileIsANewTable)
{
    for (const QString &name : {QStringLiteral("data\\new.csf"), QStringLiteral("data\\new.str")}) {
        add(name, QByteArray());
        StringTableTab *tab = open(name);
        ASSERT_TRUE(tab->table.has_value()) << name.toStdString();
        EXPECT_EQ(tab->table->size(), 0);
        // Untouched, it stays empty; its first label makes a whole table.
        tab->save();
        EXPECT_EQ(archive()->read_file(name), QByteArray());
        // Scripted dialogs answer in order: the answer is queued before the call, and take() then
        // checks that the dialog was shown with that title.
        host->scripted.answer_text(QStringLiteral("GUI:First"));
        EXPECT_TRUE(tab->add_label());
        host->scripted.take("get_text", "Add label");
        tab->select_row(0);
        tab->text_edit->setPlainText(QStringLiteral("One"));
        tab->save();
        const QByteArray saved = archive()->read_file(name);
        // format_for picks the format from the name and bytes, so both the CSF and the STR round
        // trip are checked.
        const StringTable back = StringTable::read(saved, StringTable::format_for(name, saved));
        ASSERT_EQ(back.size(), 1) << name.toStdString();
        EXPECT_EQ(back.text(0), "One");
    }
}

TEST_F(StringTableTabTest, LabelCommandsAndRefusals)
{
    StringTableTab *tab = open(STR);
    ScriptedDialogs &dialogs = host->scripted;
    // Row 1 is OBJECT:Rohan. add_label inserts after the current row and makes the new row
    // current.
    tab->select_row(1);

    // Add after the current row.
    dialogs.answer_text(QStringLiteral("OBJECT:Isengard"));
    EXPECT_TRUE(tab->add_label());
    EXPECT_EQ(dialogs.take("get_text", "Add label").text, "Label:");
    EXPECT_EQ(tab->table->label(2), "OBJECT:Isengard");
    EXPECT_EQ(tab->current_row(), 2);

    // A taken label (in another case) and a non-ASCII one are refused with a message.
    dialogs.answer_text(QStringLiteral("object:rohan"));
    EXPECT_FALSE(tab->add_label());
    dialogs.take("get_text", "Add label");
    EXPECT_EQ(dialogs.take("warning", "Label refused").text,
              "The label \"object:rohan\" is refused: \"OBJECT:Rohan\" is already in the table "
              "(labels are compared without regard to case).");
    // A rename in the grid goes through the same check: ö is not ASCII, so setData refuses and the
    // label stays.
    EXPECT_FALSE(tab->view->model()->setData(cell(tab, 0, StringTableModel::LABEL), "OBJECT:Gondör"));
    EXPECT_TRUE(dialogs.take("warning", "Label refused").text.contains("only ASCII"));
    EXPECT_EQ(tab->table->label(0), "OBJECT:Gondor");

    tab->select_row(0);
    dialogs.answer_text(QStringLiteral("OBJECT:Minas"));
    EXPECT_TRUE(tab->rename_label());
    dialogs.take("get_text", "Rename label");
    dialogs.answer_text(QStringLiteral("OBJECT:Minas2"));
    // duplicate_label copies the current row's text under the new label and inserts it right
    // after, at row 1.
    EXPECT_TRUE(tab->duplicate_label());
    dialogs.take("get_text", "Duplicate label");
    EXPECT_EQ(tab->table->label(1), "OBJECT:Minas2");
    EXPECT_EQ(tab->table->text(1), tab->table->text(0));

    tab->select_row(1);
    dialogs.answer_question(QMessageBox::Yes);
    EXPECT_TRUE(tab->delete_labels());
    EXPECT_EQ(dialogs.take("question", "Delete labels").text, "Delete the label \"OBJECT:Minas2\"?");
    // Three rows, plus Isengard and Minas2, minus Minas2, leaves four.
    EXPECT_EQ(tab->table->size(), 4);

    tab->save();
    const StringTable saved = StringTable::read(archive()->read_file(STR), TableFormat::Str,
                                                strings::ReadMode::Strict);
    QStringList labels;
    for (int row = 0; row < saved.size(); ++row)
        labels << saved.label(row);
    EXPECT_EQ(labels, (QStringList{"OBJECT:Minas", "OBJECT:Rohan", "OBJECT:Isengard", "GUI:Title"}));

    // Scattered selected rows go in one step; the view follows.
    tab->view->clearSelection();
    // Rows 0 and 2, Minas and Isengard, are picked apart. One delete takes both, leaving Rohan and
    // Title, with row 0 current.
    for (int row : {0, 2})
        tab->view->selectionModel()->select(cell(tab, row, StringTableModel::LABEL),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    dialogs.answer_question(QMessageBox::Yes);
    EXPECT_TRUE(tab->delete_labels());
    EXPECT_EQ(dialogs.take("question", "Delete labels").text, "Delete the 2 selected labels?");
    ASSERT_EQ(tab->table->size(), 2);
    EXPECT_EQ(tab->table->label(0), "OBJECT:Rohan");
    EXPECT_EQ(tab->table->label(1), "GUI:Title");
    EXPECT_EQ(tab->view->model()->rowCount(), 2);
    EXPECT_EQ(tab->current_row(), 0);
}

TEST_F(StringTableTabTest, FilterByPlainTextWildcardOrRegex)
{
    StringTableTab *tab = open(STR);
    // Patterns match label or text without regard to case, and a wildcard must match a whole
    // field. OBJECT:* keeps the two OBJECT rows, and *battle keeps the row whose text ends in
    // Battle. The regex keeps GUI:Title and OBJECT:Gondor, and an empty pattern keeps all three.
    const struct {
        const char *pattern;
        bool regex;
        int rows;
    } cases[] = {
        {"rohan", false, 1},       // label or text, any case
        {"riders", false, 1},      // the text
        {"OBJECT:*", false, 2},    // a wildcard over the whole label
        {"*battle", false, 1},
        {"^gui:|gondor$", true, 2},
        {"", false, 3},
    };
    for (const auto &c : cases) {
        tab->regex_box->setChecked(c.regex);
        tab->filter_box->setText(QString::fromUtf8(c.pattern));
        EXPECT_EQ(tab->view->model()->rowCount(), c.rows) << c.pattern;
    }
    tab->regex_box->setChecked(true);
    // An unclosed group does not compile. The filter then hides no rows, and the box's tooltip
    // says why.
    tab->filter_box->setText(QStringLiteral("(unclosed"));
    EXPECT_EQ(tab->view->model()->rowCount(), 3); // a broken expression hides nothing
    EXPECT_EQ(tab->filter_box->toolTip(), "Not a valid regular expression");
    tab->filter_box->setText(QStringLiteral("Title"));
    // The count gives visible rows out of all rows.
    EXPECT_EQ(tab->count_label->text(), "1 of 3 labels");
}

TEST_F(StringTableTabTest, PreviewIsReadOnly)
{
    StringTableTab *tab = open(CSF, /*preview=*/true);
    // In a preview the proxy reports no editable flag and refuses setData, and the pane is
    // read-only.
    EXPECT_FALSE(tab->view->model()->flags(cell(tab, 0, StringTableModel::TEXT)) & Qt::ItemIsEditable);
    EXPECT_FALSE(tab->view->model()->setData(cell(tab, 0, StringTableModel::TEXT), "x"));
    EXPECT_TRUE(tab->text_edit->isReadOnly());
    for (QPushButton *button : tab->findChildren<QPushButton *>())
        EXPECT_NE(button->text(), "Add");
    // add_label fails in a preview without asking for a label, leaving no dialog call for
    // TearDown's expect_idle to find.
    EXPECT_FALSE(tab->add_label());
    tab->save();
    EXPECT_FALSE(tab->unsaved);
    EXPECT_EQ(archive()->read_file(CSF), csf_bytes());
}

TEST_F(StringTableTabTest, CompareLanguagesShowsMissingLabels)
{
    StringTableTab *tab = open(STR);
    host->scripted.answer_item(GERMAN);
    tab->compare_languages();
    const DialogCall call = host->scripted.take("get_item", "Compare languages");
    // The choices are the archive's other string tables, this one left out, plus a way to open a
    // file from disk.
    EXPECT_EQ(call.items, (QStringList{CSF, GERMAN, "Open a file..."}));
    ASSERT_NE(tab->other_view, nullptr);
    // STR has Gondor, Rohan and Title, while GERMAN has Gondor and Mordor. So Rohan and Title are
    // missing there, and Mordor is missing here.
    EXPECT_EQ(tab->compare_label->text(),
              "<b>lang\\german.str</b>: 2 labels of this table are missing there, "
              "1 of its labels are missing here");

    tab->missing_box->setChecked(true);
    // With missing_box on, each side shows only the labels absent from the other.
    EXPECT_EQ(tab->view->model()->rowCount(), 2); // Rohan and Title
    EXPECT_EQ(tab->other_view->model()->rowCount(), 1); // Mordor
    // Source row 1, Rohan, is marked missing through MissingRole.
    EXPECT_TRUE(cell(tab, 1, 0).data(StringTableModel::MissingRole).toBool());

    // Adding the missing label here updates the comparison.
    tab->missing_box->setChecked(false);
    tab->select_row(2);
    host->scripted.answer_text(QStringLiteral("OBJECT:Mordor"));
    ASSERT_TRUE(tab->add_label());
    host->scripted.take("get_text", "Add label");
    // The comparison is recounted after the add, so Mordor no longer counts as missing here.
    EXPECT_TRUE(tab->compare_label->text().endsWith("0 of its labels are missing here"));

    tab->close_comparison();
    EXPECT_EQ(tab->other_view, nullptr);
    // Closing removes the second view and clears the missing marks.
    EXPECT_FALSE(cell(tab, 1, 0).data(StringTableModel::MissingRole).toBool());

    // The five bytes begin like a CSF file but hold nothing more. compare_with returns false, and
    // the critical message quotes the size.
    EXPECT_FALSE(tab->compare_with(QStringLiteral("broken"), QStringLiteral("x.csf"), " FSC\x03"));
    EXPECT_TRUE(host->scripted.take("critical", "Compare languages").text.contains("the file has 5"));
}

// Every string of a label is shown, named; a repeated label is kept, and the
// rows the games never show say which row they take; control characters in
// labels and extra values are shown escaped.
TEST_F(StringTableTabTest, SeveralStringsAndRepeatedLabelsAreShown)
{
    StringTable table(TableFormat::Csf);
    table.add(QStringLiteral("GUI:Multi"), QStringLiteral("one"));
    // Row 0 gets a second string, and its extra value goes on string 2 only.
    table.set_text(0, QStringLiteral("two\nlines"), 1);
    table.set_extra(0, QStringLiteral("b\x1b.wav"), 1);
    table.add(QStringLiteral("GUI:Ok"), QStringLiteral("OK"));
    // A label that differs only in case from row 0 is kept as a third row.
    table.add(QStringLiteral("gui:multi"), QStringLiteral("again"), -1, true);
    const QString name = QStringLiteral("data\\multi.csf");
    add(name, table.to_bytes());
    settle();
    StringTableTab *tab = open(name);
    EXPECT_EQ(cell(tab, 0, StringTableModel::TEXT).data().toString(),
              QStringLiteral("[1] one  \u2502  [2] two\u21B5lines"));
    EXPECT_EQ(cell(tab, 0, StringTableModel::EXTRA).data().toString(), QStringLiteral("[2] b\\x1b.wav"));
    EXPECT_TRUE(cell(tab, 0, StringTableModel::TEXT).data(Qt::ToolTipRole).toString().contains("holds 2 strings"));
    // Tooltips number rows from 1. Row 2 is said to repeat row 1, which the games take, and row 0
    // is the one they take.
    EXPECT_TRUE(cell(tab, 2, StringTableModel::LABEL).data(Qt::ToolTipRole).toString().contains("row 1, which the games take"));
    EXPECT_TRUE(cell(tab, 0, StringTableModel::LABEL).data(Qt::ToolTipRole).toString().contains("the games take this row"));
    tab->select_row(2);
    EXPECT_TRUE(tab->text_title->text().contains("repeats row 1")) << tab->text_title->text().toStdString();
    tab->select_row(0);
    EXPECT_TRUE(tab->text_title->text().contains("string 1 of 2")) << tab->text_title->text().toStdString();
    EXPECT_EQ(tab->text_edit->toPlainText(), "one");
    // An edit of the first string keeps the others.
    tab->text_edit->setPlainText(QStringLiteral("uno"));
    tab->save();
    // set_text without a string index changes string 1. The expected bytes therefore keep the
    // two-line string 2 and its extra value.
    table.set_text(0, QStringLiteral("uno"));
    EXPECT_EQ(archive()->read_file(name), table.to_bytes());
}

TEST_F(StringTableTabTest, BrokenFileShowsItsErrorAndStoresNothing)
{
    // The message as the label shows it: quotes from the file read as quotes.
    const auto shown = [](const QLabel *label) {
        if (label->textFormat() == Qt::PlainText
            || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text())))
            return label->text();
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    };
    // The two cut-short files fail with a message giving an offset. The file that is no CSF is
    // refused for its missing header.
    const struct {
        QString name;
        QByteArray bytes;
        QString said;
    } cases[] = {
        {"broken.csf", csf_bytes().chopped(2), "offset"},
        {"noend.str", "NAME:Sword\n", "offset"},
        {"other.csf", "<not> & a \"table\"", "it does not begin with \" FSC\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        add(c.name, c.bytes);
        StringTableTab *tab = open(c.name);
        EXPECT_FALSE(tab->table.has_value());
        const QLabel *message = tab->findChild<QLabel *>();
        ASSERT_TRUE(message);
        const QString text = shown(message);
        EXPECT_TRUE(text.startsWith("This string table could not be read.")) << text.toStdString();
        EXPECT_TRUE(text.contains(c.said)) << text.toStdString();
        EXPECT_FALSE(text.contains("&quot;")) << text.toStdString();
        const QByteArray before = archive()->read_file(c.name);
        // Saving a tab that holds no table leaves the stored bytes as they were.
        tab->save();
        EXPECT_EQ(archive()->read_file(c.name), before);
    }
}

} // namespace
