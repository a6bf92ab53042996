#pragma once
// Tab widgets of the window: the file-tab row and the list pane.

#include "edit_commands.h"

#include <QTabWidget>

#include <functional>

class FileList;
class MainWindow;

// A tab widget whose pages go with their tabs. Long titles are elided on the
// left (archive paths differ at their end), tabs close, and scroll when they
// do not fit.
class TabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit TabWidget(QWidget *parent = nullptr);

    // Removes the tab and disposes of its page.
    void remove_tab(int index);
};

// The list pane: [Favorites,] list tabs..., and last the new-tab tab. The
// commands work on the names chosen in the current list.
class FileListTabs : public TabWidget, public NameSelection {
    Q_OBJECT
public:
    explicit FileListTabs(MainWindow *window, QWidget *parent = nullptr);

    // NameSelection, of the current list.
    bool has_selection() const override;
    QStringList selected_names() const override;
    QString current_name() const override;
    QStringList visible_names() const override;

    // A list tab that shows every name, made current.
    void add_file_list(const QString &name = QStringLiteral("List"));
    // The new-tab tab became current: a new list after asking its name
    // (the first needs none); the list before comes back on Cancel.
    void open_new_tab();
    void remove_list_tab(int index);
    // The list tab current before the new-tab tab was chosen.
    int tab_current_index() const { return m_current_index; }
    // The selected names join the favorites, or leave them.
    void add_favorites();
    void remove_favorites();

    FileList *favorite_list = nullptr;

    FileList *active_list() const;
    // Every list but the new-tab tab's page, favorites included.
    QList<FileList *> all_lists() const;
    QList<FileList *> all_but_favorite() const;
    // The index of the new-tab tab.
    int new_tab_index() const { return count() - 1; }

    void update_list(bool all = false);
    void add_files(const QStringList &names);
    void remove_files(const QStringList &names);
    // Files kept their names but not their sizes.
    void sizes_changed();
    void create_favorite_tab();
    void add_favorites(const QStringList &names);
    void remove_favorites(const QStringList &names);

protected:
    // A list made after the window comes right after the tab row in the
    // keyboard's focus order, wherever it was made.
    void tabInserted(int index) override;

private:
    MainWindow *m_window;
    int m_current_index = 0;
};
