/*
 * Builds the editing or preview tab for a string table. It decodes the tab's bytes into a
 * StringTable and shows it through a StringTableModel, a StringTableFilter and a table view, with
 * a filter row, label commands, an editor for the current label's text and a status line. Edits go
 * through the model; its edited signal marks the tab unsaved and refreshes the comparison and the
 * counts, and save() stores the table's bytes. A second table can be opened beside it: each model
 * then marks the labels the other lacks, and the filter and the current label are mirrored into
 * the other view. The flags m_filling_text and m_typing keep the editor and the model from feeding
 * changes back to each other.
 */
#include "tabs/string_table_tab.h"

#include "tabs/dialogs.h"
#include "tabs/string_table_model.h"
#include "tabs/string_table_view.h"
#include "tabs/tab_host.h"
#include "kistlib/base_archive.h"
#include "utils/errors.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using strings::StringTable;
using strings::TableFormat;

namespace {

// Appended after the archive's tables in the compare picker; choosing it opens a file dialog
// instead of an archive file.
const QString OPEN_FILE_ITEM = QStringLiteral("Open a file...");

QPushButton *button(const QString &text, const QString &tip, QWidget *parent)
{
    auto *made = new QPushButton(text, parent);
    made->setToolTip(tip);
    return made;
}

// Binary tables have an extra value column; a text file only when it names a sound.
bool holds_extra(const StringTable &table)
{
    // A CSF table always shows its extra column. A text table shows it only if some string of some
    // row has an extra.
    if (table.format() == TableFormat::Csf)
        return true;
    for (int row = 0; row < table.size(); ++row) {
        for (int i = 0; i < table.string_count(row); ++i) {
            if (table.has_extra(row, i))
                return true;
        }
    }
    return false;
}

// Reads a table. A text file that is not UTF-8 is read in the code page chosen
// with Set encoding (Czech cp1250, Russian cp1251...) when one other than the
// default is chosen and the file decodes in it; otherwise in the one its
// bytes suggest.
StringTable read_table(const QByteArray &bytes, const QString &file_name, const QString &chosen,
                       QStringList *warnings)
{
    // A file made empty (New File) is a new table, ready for its first label.
    if (bytes.isEmpty())
        return StringTable(StringTable::format_for(file_name, bytes));
    QStringList found;
    // Lenient reading collects problems in found instead of failing. A QuenbarError can still
    // escape to the caller.
    StringTable table = StringTable::read(bytes, StringTable::format_for(file_name, bytes),
                                          strings::ReadMode::Lenient, &found);
    // Re-reads only a STR table not read as UTF-8, and only when an encoding other than latin_1 is
    // chosen that differs from the one detected and is usable. If the file fails to decode in it,
    // the first reading stays and a note is added to its warnings.
    if (table.format() == TableFormat::Str && table.encoding() != QLatin1String("utf_8")
        && !chosen.isEmpty() && chosen != QLatin1String("latin_1") && chosen != table.encoding()
        && strings::str_encoding_usable(chosen)) {
        try {
            QStringList again;
            table = StringTable::read(bytes, TableFormat::Str, strings::ReadMode::Lenient, &again, chosen);
            // On success, the second reading's warnings replace those of the first.
            found = again;
        } catch (const EncodingError &) {
            found << QStringLiteral("The file does not decode as %1, the chosen encoding").arg(chosen);
        }
    }
    // Warnings are appended; a null pointer drops them.
    if (warnings)
        *warnings += found;
    return table;
}

} // namespace

StringTableTab::~StringTableTab() = default;

void StringTableTab::generate_layout()
{
    // The editable tab, with its commands and a writable text editor.
    _build(true);
}

void StringTableTab::generate_preview()
{
    // The read-only preview: no label commands, the model refuses edits and typing is ignored.
    _build(false);
}

void StringTableTab::_build(bool editable)
{
    try {
        // A failed read shows the error view and returns before any of the table widgets exist.
        table = read_table(data, name, main ? main->encoding() : QString(), &read_warnings);
    } catch (const QuenbarError &error) {
        read_error = error.message();
        _show_read_error();
        return;
    }

    auto *layout = new QVBoxLayout(this);

    auto *filter_row = new QHBoxLayout();
    filter_box = new QLineEdit(this);
    filter_box->setPlaceholderText(
        QStringLiteral("Filter labels and texts (plain text, wildcards * and ?, or a regex)"));
    filter_box->setClearButtonEnabled(true);
    // The clear button is an icon: screen readers need its name.
    for (QToolButton *button : filter_box->findChildren<QToolButton *>())
        button->setAccessibleName(QStringLiteral("Clear the filter"));
    regex_box = new QCheckBox(QStringLiteral("Regex"), this);
    regex_box->setToolTip(QStringLiteral("Read the filter as a regular expression"));
    count_label = new QLabel(this);
    filter_row->addWidget(filter_box, 5);
    filter_row->addWidget(regex_box);
    filter_row->addWidget(count_label);
    layout->addLayout(filter_row);

    auto *command_row = new QHBoxLayout();
    if (editable) {
        auto *add = button(QStringLiteral("Add"), QStringLiteral("Add a label after the current one"), this);
        auto *rename = button(QStringLiteral("Rename"), QStringLiteral("Rename the current label"), this);
        auto *duplicate = button(QStringLiteral("Duplicate"),
                                 QStringLiteral("Copy the current label under a new name"), this);
        auto *remove = button(QStringLiteral("Delete"), QStringLiteral("Delete the selected labels"), this);
        connect(add, &QPushButton::clicked, this, [this] { add_label(); });
        connect(rename, &QPushButton::clicked, this, [this] { rename_label(); });
        connect(duplicate, &QPushButton::clicked, this, [this] { duplicate_label(); });
        connect(remove, &QPushButton::clicked, this, [this] { delete_labels(); });
        for (QPushButton *b : {add, rename, duplicate, remove})
            command_row->addWidget(b);
    }
    auto *compare = button(QStringLiteral("Compare languages..."),
                           QStringLiteral("Open a second table beside this one and show the labels "
                                          "missing in either"),
                           this);
    connect(compare, &QPushButton::clicked, this, [this] { compare_languages(); });
    command_row->addWidget(compare);
    command_row->addStretch(1);
    layout->addLayout(command_row);

    // The model keeps a reference into table, so table must not be reassigned while the model
    // lives.
    model = new StringTableModel(*table, editable, this);
    filter = new StringTableFilter(this);
    filter->setSourceModel(model);
    view = make_string_table_view(this, filter, editable);
    if (!holds_extra(*table))
        view->hideColumn(StringTableModel::EXTRA); // most text files name no sound

    compare_pane = new QWidget(this);
    auto *compare_layout = new QVBoxLayout(compare_pane);
    compare_layout->setContentsMargins(0, 0, 0, 0);
    auto *compare_row = new QHBoxLayout();
    compare_label = new QLabel(compare_pane);
    compare_label->setWordWrap(true);
    missing_box = new QCheckBox(QStringLiteral("Only missing labels"), compare_pane);
    missing_box->setToolTip(QStringLiteral("Show only the labels that the other table lacks"));
    auto *close_compare = new QPushButton(QStringLiteral("Close"), compare_pane);
    compare_row->addWidget(compare_label, 1);
    compare_row->addWidget(missing_box);
    compare_row->addWidget(close_compare);
    compare_layout->addLayout(compare_row);
    // The compare pane stays hidden until compare_with fills it.
    compare_pane->hide();
    connect(close_compare, &QPushButton::clicked, this, [this] { close_comparison(); });
    // The checkbox drives both filters together, so the two views show matching subsets.
    connect(missing_box, &QCheckBox::toggled, this, [this](bool on) {
        filter->set_missing_only(on);
        if (other_filter)
            other_filter->set_missing_only(on);
        _update_counts();
    });

    // This splitter holds the table and the compare pane; compare_with later splits its width in
    // half.
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->addWidget(view);
    m_splitter->addWidget(compare_pane);

    auto *vertical = new QSplitter(Qt::Vertical, this);
    vertical->addWidget(m_splitter);
    auto *text_pane = new QWidget(vertical);
    auto *text_layout = new QVBoxLayout(text_pane);
    text_layout->setContentsMargins(0, 0, 0, 0);
    text_title = new QLabel(text_pane);
    text_edit = new QPlainTextEdit(text_pane);
    text_edit->setReadOnly(!editable);
    text_edit->setPlaceholderText(QStringLiteral("The current label's text; line breaks are \\n in the file"));
    text_layout->addWidget(text_title);
    text_layout->addWidget(text_edit);
    vertical->addWidget(text_pane);
    // The table gets four parts of the height for each part the text editor gets.
    vertical->setStretchFactor(0, 4);
    vertical->setStretchFactor(1, 1);
    layout->addWidget(vertical, 1);

    status_label = new QLabel(this);
    status_label->setWordWrap(true);
    status_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QStringList status;
    // A text file that is not UTF-8 is written back in the encoding it was read in.
    if (table->format() == TableFormat::Str && table->encoding() != QLatin1String("utf_8"))
        status << QStringLiteral("Text encoding: %1").arg(table->encoding());
    if (!read_warnings.isEmpty())
        status << QStringLiteral("Read with warnings: ") + read_warnings.join(QStringLiteral("; "));
    // The status text is kept so that a typing refusal shown here can later be replaced by it
    // again.
    m_status = status.join(QStringLiteral(". "));
    status_label->setText(m_status);
    layout->addWidget(status_label);
    layout->addWidget(generate_controller());

    connect(filter_box, &QLineEdit::textChanged, this, [this] { _apply_filter(); });
    connect(regex_box, &QCheckBox::toggled, this, [this] { _apply_filter(); });
    connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        _show_current();
        _follow_in_other();
    });
    connect(text_edit, &QPlainTextEdit::textChanged, this, [this] { _text_typed(); });
    connect(model, &StringTableModel::edited, this, [this] {
        become_unsaved();
        _update_comparison();
        _update_counts();
    });
    // Any model change refreshes the editor, except while the editor is itself writing, so the
    // edit in progress is not refilled from the model.
    connect(model, &StringTableModel::dataChanged, this, [this] {
        if (!m_typing)
            _show_current();
    });
    connect(model, &StringTableModel::refused, this, &StringTableTab::_refused);

    auto *find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        filter_box->setFocus();
        filter_box->selectAll();
    });
    if (editable) {
        // Bound to the view alone, so Delete in the filter box or the editor still deletes
        // characters.
        auto *del = new QShortcut(QKeySequence::Delete, view);
        del->setContext(Qt::WidgetShortcut);
        connect(del, &QShortcut::activated, this, [this] { delete_labels(); });
    }

    _update_counts();
    // Starts on the first label, or shows "No label selected" for an empty table.
    if (table->size() > 0)
        select_row(0);
    else
        _show_current();
}

void StringTableTab::_show_read_error()
{
    auto *layout = new QVBoxLayout(this);
    // Plain text: the reason quotes the file's own bytes, such as " FSC".
    auto *message = new QLabel(QStringLiteral("This string table could not be read. %1").arg(read_error), this);
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(message);
    // The bytes as text, so the fault can be found.
    auto *raw = new QPlainTextEdit(this);
    raw->setReadOnly(true);
    // At most the first 4 << 20 = 4,194,304 bytes are shown. Latin-1 maps every byte to one
    // character, so any bytes can be shown.
    raw->setPlainText(QString::fromLatin1(data.left(4 << 20)));
    layout->addWidget(raw, 1);
    layout->addWidget(generate_controller());
}

void StringTableTab::save()
{
    if (disposed())
        return;
    // An external copy is saved by the base class as raw bytes, ahead of the table checks below.
    if (external) {
        GenericTab::save(); // the external copy, as bytes
        return;
    }
    // Nothing is stored after a failed read or when nothing has changed.
    if (!table || !unsaved)
        return;
    store(table->to_bytes());
}

int StringTableTab::current_row() const
{
    if (!view)
        return -1;
    const QModelIndex current = view->selectionModel()->currentIndex();
    // The current index belongs to the proxy; mapping it gives the table's own row.
    return current.isValid() ? filter->mapToSource(current).row() : -1;
}

void StringTableTab::select_row(int row)
{
    if (!view || row < 0 || row >= table->size())
        return;
    // A row hidden by the filter is made visible by clearing the filter text and missing-only,
    // then mapped again.
    QModelIndex index = filter->mapFromSource(model->index(row, StringTableModel::LABEL));
    if (!index.isValid()) {
        filter_box->clear();
        if (missing_box->isChecked())
            missing_box->setChecked(false);
        index = filter->mapFromSource(model->index(row, StringTableModel::LABEL));
    }
    view->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view->scrollTo(index);
}

void StringTableTab::_apply_filter()
{
    const bool valid = filter->set_pattern(filter_box->text(), regex_box->isChecked());
    // An invalid regex gets a red border and a tooltip; the filter meanwhile passes every row.
    filter_box->setStyleSheet(valid ? QString() : QStringLiteral("QLineEdit { border: 1px solid #d04040; }"));
    filter_box->setToolTip(valid ? QString() : QStringLiteral("Not a valid regular expression"));
    // The other table follows the same pattern; its validity is the same, so its result is not
    // used.
    if (other_filter)
        other_filter->set_pattern(filter_box->text(), regex_box->isChecked());
    _update_counts();
}

void StringTableTab::_update_counts()
{
    if (!count_label)
        return;
    // For example "12 of 340 labels": the visible proxy rows against all rows of the table.
    count_label->setText(QStringLiteral("%1 of %2 labels").arg(filter->rowCount()).arg(table->size()));
}

void StringTableTab::_show_current()
{
    const int row = current_row();
    // Set around the refill so that _text_typed ignores the textChanged it causes.
    m_filling_text = true;
    if (row < 0) {
        text_title->setText(QStringLiteral("No label selected"));
        text_edit->clear();
        text_edit->setEnabled(false);
    } else {
        // A repeated label with three strings reads, for example, " (string 1 of 3: ...) (repeats
        // row 4, ...)".
        QString note = table->has_text(row) ? QString() : QStringLiteral(" (no text)");
        if (table->string_count(row) > 1)
            note += QStringLiteral(" (string 1 of %1: the table's cell shows them all)").arg(table->string_count(row));
        const int taken = table->taken_row(row);
        if (taken >= 0 && taken != row)
            note += QStringLiteral(" (repeats row %1, which the games take)").arg(taken + 1);
        text_title->setText(QStringLiteral("<b>%1</b>%2").arg(table->label(row).toHtmlEscaped(), note));
        // The editor is refilled only when its text differs, which leaves the cursor alone when
        // nothing changed.
        if (text_edit->toPlainText() != table->text(row))
            text_edit->setPlainText(table->text(row));
        text_edit->setEnabled(true);
    }
    m_filling_text = false;
}

void StringTableTab::_text_typed()
{
    // Refills from _show_current and typing in a preview change nothing.
    if (m_filling_text || preview)
        return;
    const int row = current_row();
    if (row < 0)
        return;
    // While set, a refusal from this set_text goes to the status line. A later accepted keystroke
    // restores m_status if a refusal note is showing.
    m_typing = true;
    if (model->set_text(row, text_edit->toPlainText()) && status_label->property("refusal").toBool()) {
        status_label->setText(m_status);
        status_label->setProperty("refusal", false);
    }
    m_typing = false;
}

void StringTableTab::_refused(const QString &title, const QString &message)
{
    // While typing, a refusal (a character the file's encoding lacks) waits
    // in the status line for the next key rather than opening a box.
    if (m_typing) {
        status_label->setText(QStringLiteral("Not taken: ") + message);
        status_label->setProperty("refusal", true);
        return;
    }
    // Outside typing, a refusal opens a warning dialog.
    if (main)
        main->dialogs().warning(this, title, message);
}

bool StringTableTab::add_label()
{
    if (!model || preview || !main)
        return false;
    const int row = current_row();
    // The new label is prefilled with the current row's category and a colon, so category "GUI"
    // gives "GUI:".
    const QString category = row >= 0 ? table->category(row) : QString();
    const std::optional<QString> label = main->dialogs().get_text(
        this, QStringLiteral("Add label"), QStringLiteral("Label:"),
        category.isEmpty() ? QString() : category + QLatin1Char(':'));
    if (!label)
        return false;
    // Inserted after the current row; with no current row, -1 makes add_row append.
    const int made = model->add_row(label->trimmed(), {}, row < 0 ? -1 : row + 1);
    if (made < 0)
        return false;
    select_row(made);
    // Focus moves to the editor so that the new label's text can be typed at once.
    text_edit->setFocus();
    return true;
}

bool StringTableTab::rename_label()
{
    const int row = current_row();
    if (!model || preview || !main || row < 0)
        return false;
    const std::optional<QString> label = main->dialogs().get_text(
        this, QStringLiteral("Rename label"), QStringLiteral("New label:"), table->label(row));
    // A cancelled rename, or one that keeps the same label after trimming, does nothing and
    // returns false.
    if (!label || label->trimmed() == table->label(row))
        return false;
    return model->rename_row(row, label->trimmed());
}

bool StringTableTab::duplicate_label()
{
    const int row = current_row();
    if (!model || preview || !main || row < 0)
        return false;
    const std::optional<QString> label =
        main->dialogs().get_text(this, QStringLiteral("Duplicate label"),
                                 QStringLiteral("Label of the copy:"), table->label(row) + QStringLiteral("_Copy"));
    if (!label)
        return false;
    const int made = model->duplicate_row(row, label->trimmed());
    if (made < 0)
        return false;
    select_row(made);
    return true;
}

bool StringTableTab::delete_labels()
{
    if (!model || preview || !main)
        return false;
    QList<int> rows;
    // Selected proxy rows are mapped to table rows; with no selection, the current row is deleted.
    for (const QModelIndex &index : view->selectionModel()->selectedRows())
        rows.append(filter->mapToSource(index).row());
    if (rows.isEmpty() && current_row() >= 0)
        rows.append(current_row());
    if (rows.isEmpty())
        return false;
    const QString text = rows.size() == 1
                             ? QStringLiteral("Delete the label \"%1\"?").arg(table->label(rows.first()))
                             : QStringLiteral("Delete the %1 selected labels?").arg(rows.size());
    if (main->dialogs().question(this, QStringLiteral("Delete labels"), text,
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    // The first deleted row is remembered, and afterwards the row now there, or the last row, is
    // selected. Deleting rows 8 and 9 of 10 leaves 8 rows and selects min(8, 7) = 7.
    const int first = *std::min_element(rows.begin(), rows.end());
    model->remove_rows(rows);
    if (table->size() > 0)
        select_row(std::min(first, table->size() - 1));
    else
        _show_current();
    return true;
}

void StringTableTab::compare_languages()
{
    if (!model || !main)
        return;
    QStringList items;
    // Offers the archive's other .csf and .str files, leaving out this tab's own file.
    for (const QString &other : archive().file_list()) {
        const QString type = file_extension(other);
        if (other != name && (type == QLatin1String(".csf") || type == QLatin1String(".str")))
            items.append(other);
    }
    items.append(OPEN_FILE_ITEM);
    const std::optional<QString> chosen =
        main->dialogs().get_item(this, QStringLiteral("Compare languages"),
                                 QStringLiteral("Compare with:"), items, 0, false);
    if (!chosen)
        return;
    if (*chosen != OPEN_FILE_ITEM) {
        // An archive file's name is both the title and the name used to pick its format.
        compare_with(*chosen, *chosen, archive().read_file(*chosen));
        return;
    }
    const QString path = main->dialogs().open_file(this, QStringLiteral("Compare languages"), QString(),
                                                   QStringLiteral("String tables (*.csf *.str);;All files (*)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        main->dialogs().critical(this, QStringLiteral("Compare languages"),
                                 QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
        return;
    }
    // An outside file is titled by its bare name, while its full path picks the format.
    compare_with(QFileInfo(path).fileName(), path, file.readAll());
}

bool StringTableTab::compare_with(const QString &title, const QString &file_name, const QByteArray &bytes)
{
    if (!model)
        return false;
    std::optional<StringTable> other;
    try {
        // Warnings from reading the compared table are not kept.
        other = read_table(bytes, file_name, main ? main->encoding() : QString(), nullptr);
    } catch (const QuenbarError &error) {
        if (main)
            main->dialogs().critical(this, QStringLiteral("Compare languages"),
                                     QStringLiteral("%1 could not be read: %2").arg(title, error.message()));
        return false;
    }
    // The old comparison is closed only after the new table has been read, so a failed read leaves
    // it in place.
    close_comparison();
    other_table = std::move(other);
    // The other table is read-only and hides its category column.
    other_model = new StringTableModel(*other_table, false, this);
    other_filter = new StringTableFilter(this);
    other_filter->setSourceModel(other_model);
    // It starts with the same filter and missing-only state as this table.
    other_filter->set_pattern(filter_box->text(), regex_box->isChecked());
    other_filter->set_missing_only(missing_box->isChecked());
    other_view = make_string_table_view(compare_pane, other_filter, false);
    other_view->hideColumn(StringTableModel::CATEGORY);
    if (!holds_extra(*other_table))
        other_view->hideColumn(StringTableModel::EXTRA);
    compare_pane->layout()->addWidget(other_view);
    compare_pane->setProperty("title", title);
    compare_pane->show();
    // Each side gets half the width, but at least 200 pixels.
    const int half = std::max(200, m_splitter->width() / 2);
    m_splitter->setSizes({half, half});
    _update_comparison();
    _update_counts();
    _follow_in_other();
    return true;
}

void StringTableTab::close_comparison()
{
    if (!other_view)
        return;
    // The view goes first, then the proxy it shows, then the model behind that proxy.
    delete other_view;
    delete other_filter;
    delete other_model;
    other_view = nullptr;
    other_filter = nullptr;
    other_model = nullptr;
    other_table.reset();
    // This table's marks are cleared; unchecking the box makes its handler reset both filters and
    // the counts.
    model->set_compared(std::nullopt);
    if (missing_box->isChecked())
        missing_box->setChecked(false);
    compare_pane->hide();
}

void StringTableTab::_update_comparison()
{
    if (!other_table)
        return;
    // Each model gets the folded labels of the other table and marks its own rows that are not in
    // them.
    QSet<QString> mine, theirs;
    for (int row = 0; row < table->size(); ++row)
        mine.insert(strings::fold_label(table->label(row)));
    for (int row = 0; row < other_table->size(); ++row)
        theirs.insert(strings::fold_label(other_table->label(row)));
    model->set_compared(theirs);
    other_model->set_compared(mine);
    // set_compared only announces changed data, so the filters are re-run when missing-only
    // depends on the marks.
    if (missing_box->isChecked()) {
        filter->invalidate();
        other_filter->invalidate();
    }
    const QString title = compare_pane->property("title").toString();
    // The title is HTML-escaped because the label shows rich text.
    compare_label->setText(QStringLiteral("<b>%1</b>: %2 labels of this table are missing there, "
                                          "%3 of its labels are missing here")
                               .arg(title.toHtmlEscaped())
                               .arg(model->missing_count())
                               .arg(other_model->missing_count()));
}

void StringTableTab::_follow_in_other()
{
    if (!other_view)
        return;
    const int row = current_row();
    if (row < 0)
        return;
    // The other table is searched by label. If the label is absent there, the selection is
    // cleared; if the filter hides its row, the other view is left as it is.
    const int there = other_table->find(table->label(row));
    if (there < 0) {
        other_view->clearSelection();
        return;
    }
    const QModelIndex index = other_filter->mapFromSource(other_model->index(there, 0));
    if (!index.isValid())
        return;
    other_view->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    other_view->scrollTo(index);
}
