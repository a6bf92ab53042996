#pragma once
// A string table (.csf or .str) as a table: label, category, text and extra
// value, with a filter, in-place editing, a multi-line editor for the current
// text, label commands (add, rename, duplicate, delete) and a second table
// beside it to compare languages. Saving stores the table's bytes in the
// archive; only what was edited differs from the file as it was read.

#include "tabs/generic_tab.h"
#include "strings/string_table.h"

#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableView;
class StringTableFilter;
class StringTableModel;

class StringTableTab : public GenericTab {
    Q_OBJECT
public:
    using GenericTab::GenericTab;
    ~StringTableTab() override;

    // The table; a file that does not read shows its error and its bytes instead.
    void generate_layout() override;
    // The same table, read-only.
    void generate_preview() override;
    // Stores the table's bytes (or the external copy) in the archive.
    void save() override;

    // Label commands on the current row (the selected rows for delete), asking
    // for names through the window's dialogs. Each returns whether it changed the table.
    bool add_label();
    bool rename_label();
    bool duplicate_label();
    bool delete_labels();
    // Asks for a second table (another in the archive, or a local file) and
    // shows it beside this one.
    void compare_languages();
    // Shows `bytes` (named `title`) beside this table and marks the labels that
    // either lacks. False, after an error box, when they do not read.
    bool compare_with(const QString &title, const QString &file_name, const QByteArray &bytes);
    void close_comparison();

    // The current row of the table, in the table's own order; -1 if none.
    int current_row() const;
    // Makes `row` (the table's own order) current, clearing a filter that hides it.
    void select_row(int row);

    std::optional<strings::StringTable> table;
    QString read_error;
    QStringList read_warnings;

    StringTableModel *model = nullptr;
    StringTableFilter *filter = nullptr;
    QTableView *view = nullptr;
    QLineEdit *filter_box = nullptr;
    QCheckBox *regex_box = nullptr;
    QLabel *count_label = nullptr;
    QLabel *status_label = nullptr;
    QPlainTextEdit *text_edit = nullptr;
    QLabel *text_title = nullptr;

    // The compared table, beside this one.
    std::optional<strings::StringTable> other_table;
    StringTableModel *other_model = nullptr;
    StringTableFilter *other_filter = nullptr;
    QTableView *other_view = nullptr;
    QWidget *compare_pane = nullptr;
    QLabel *compare_label = nullptr;
    QCheckBox *missing_box = nullptr;

private:
    void _build(bool editable);
    void _show_read_error();
    void _apply_filter();
    void _show_current();
    void _text_typed();
    void _refused(const QString &title, const QString &message);
    void _update_counts();
    void _update_comparison();
    void _follow_in_other();

    bool m_filling_text = false; // the editor is being filled, not typed into
    bool m_typing = false;       // refusals go to the status line, not a box
    QSplitter *m_splitter = nullptr;
    QString m_status; // what the status line says when nothing was refused
};
