#pragma once
// The file-tab row: at most one preview tab, always first; edit tabs
// appended; one tab per file. It opens, closes and saves the tabs and asks
// before unsaved edits go; the tabs reach the settings and dialogs through it.

#include "list_tabs.h"
#include "tabs/tab_host.h"

#include <optional>

class CommandContext;
class GenericTab;

class FileTabRow : public TabWidget, public TabHost {
    Q_OBJECT
public:
    explicit FileTabRow(CommandContext &context, QWidget *parent = nullptr);

    GenericTab *file_tab(int index) const;
    // The first tab of `name` in row order; with `preview`, only of that role.
    int find_tab(const QString &name, std::optional<bool> preview = std::nullopt) const;
    void open_tab(const QString &name, bool preview = false);
    // A name chosen in a list: shown in the preview tab (when previews are on),
    // or with `edit` in an edit tab; a tab it has already comes forward.
    void show_file(const QString &name, bool edit);
    // Rebuilds the tabs of `files`, whose content changed; unsaved edits stay.
    void refresh_tabs(const QStringList &files);
    // Asks before unsaved edits go.
    void close_tab(int index);
    void close_tab_shortcut();
    void save_editor();
    void save_all_editors();
    // Saves every unsaved tab, each on its own; a tab whose save fails stays
    // unsaved, and one warning lists them all with the reasons. Whether all
    // went through. `archive_next`: the warning says the archive was not saved.
    bool save_unsaved_tabs(bool archive_next);
    bool has_unsaved_tabs() const;
    bool has_unsaved_tab(const QString &name) const;
    // Removes tabs without a question: all of them, or those of `names`.
    void close_file_tabs();
    void remove_tabs_of(const QStringList &names);
    void remove_file_tab(int index) { remove_tab(index); }
    // Gives the keyboard to the first part of the current tab that Tab would
    // reach: the editor of a text.
    void focus_current_tab();

    // What the tabs ask of their host.
    QWidget *host_widget() override { return window(); }
    QTabWidget *file_tabs() const override { return const_cast<FileTabRow *>(this); }
    QString encoding() const override;
    bool dark_mode() const override;
    Dialogs &dialogs() const override;

signals:
    // The user closed the last tab while the keyboard was in it.
    void last_tab_closed_with_focus();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private:
    CommandContext &m_context;
};
