#pragma once
// The main window: the filter row over the list pane and the file-tab row,
// the menus, and the life of the open archive.
//
// The layout and archive lifecycle live in main_window.cpp, the menus and
// options in menus.cpp, the list tabs and the name filter in list_commands.cpp,
// the file-tab row in tab_commands.cpp.

#include "kistlib/base_archive.h"
#include "tabs/tab_host.h"

#include <QMainWindow>
#include <QMessageBox>

#include <QModelIndex>

#include <memory>
#include <functional>
#include <optional>
#include <vector>

class Dialogs;
class FileList;
class FileListTabs;
class GenericTab;
class ArchiveSearchThread;
class QAction;
class QCheckBox;
class QMenu;
class QPushButton;
class SearchBox;
class Settings;
class TabWidget;

class MainWindow : public QMainWindow, public TabHost {
    Q_OBJECT
public:
    // Opens `archive_path` when something exists there; a path that does not
    // exist is ignored without a message.
    explicit MainWindow(Dialogs &dialogs, const QString &archive_path = QString(),
                        QWidget *parent = nullptr);
    ~MainWindow() override;

    const QString base_name = QStringLiteral("Quenbar v2");
    std::unique_ptr<kistlib::BaseArchive> archive;
    // Empty while no archive is open and for a new archive never saved.
    QString path;
    Settings *settings = nullptr;
    QList<QAction *> lock_exceptions;
    int tab_current_index = 0;

    FileListTabs *listwidget = nullptr;
    TabWidget *tabs = nullptr;
    SearchBox *search = nullptr;
    QPushButton *search_button = nullptr;
    QCheckBox *invert_box = nullptr;
    QCheckBox *re_filter_box = nullptr;
    QCheckBox *regex_filter_box = nullptr;
    QMenu *recent_menu = nullptr;
    QAction *dark_mode_action = nullptr;
    QAction *use_external_action = nullptr;
    QAction *large_archive_action = nullptr;
    QAction *smart_replace_action = nullptr;
    QAction *preview_action = nullptr;

    Dialogs &dialogs() const override { return m_dialogs; }

    // Archive lifecycle.
    bool close_archive();
    bool close_unsaved();
    void lock_ui(bool locked);
    void update_archive_name(const QString &name = QString());
    void new_archive();
    void open();
    bool save();
    bool save_as();
    bool _new();
    bool _open(const QString &path);
    bool _save(const QString &path = QString());

    // Editing the archive (edit_commands.cpp). An addition reports the
    // overwrite question's answer (NoButton when none was asked, Cancel when
    // the name was cancelled) and whether the file went in.
    struct Addition {
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        bool added = false;
    };
    bool is_file_selected();
    void add_file();
    void add_folder();
    void new_file();
    Addition _add_file(const QString &url, bool blank = false, bool ask_name = true);
    void _add_folder(const QString &url);
    Addition add_file_to_archive(const QString &url, const QString &name, bool blank = false,
                                 bool skip_all = false);
    void delete_selection();
    void rename();
    void copy_name();
    void extract();
    void extract_all();
    void extract_filtered();
    void dump_list(bool filtered);
    void merge_archives();
    QStringList _merge_archives(const QString &archive_path);
    // Pending additions above this many bytes make a merge save first.
    qint64 merge_save_threshold = 524288000;
    // Shown while archives are merged; null otherwise.
    QMessageBox *merge_box = nullptr;

    // Content search (archive_search.cpp).
    void search_archive(bool regex);
    QMessageBox *message_box = nullptr;
    ArchiveSearchThread *search_thread = nullptr;
    // Whether a background task holds the archive.
    bool archive_busy() const { return m_archive_busy; }
    void when_archive_free(std::function<void()> job) override;

    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    // Menus and options.
    void update_recent_files_menu();
    void add_to_recent_files(const QString &path);
    void open_recent_file();
    void show_help();
    void show_about();
    // Every action of the menus and of the window itself, submenus' own excepted.
    QList<QAction *> all_actions() const;

    // List tabs and the name filter.
    void add_file_list(const QString &name = QStringLiteral("List"));
    void open_new_tab();
    void remove_list_tab(int index);
    void filter_list();
    void add_favorites();
    void remove_favorites();

    // The file-tab row.
    void file_single_clicked();
    void file_double_clicked(const QModelIndex &index = QModelIndex());
    // The first tab of `name` in row order; with `preview`, only of that role.
    int _find_tab_index(const QString &name, std::optional<bool> preview = std::nullopt) const;
    void _create_tab(const QString &name, bool preview = false);
    void refresh_tabs(const QStringList &files);
    void close_tab(int index);
    void close_tab_shortcut();
    void save_editor();
    void save_all_editors();
    void remove_file_tab(int index);
    GenericTab *file_tab(int index) const;

    // What the tabs ask of the window.
    QWidget *host_widget() override { return this; }
    QTabWidget *file_tabs() const override;
    QString encoding() const override;
    bool dark_mode() const override;

    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void generate_ui();
    void create_ui();
    void create_menu();
    bool has_unsaved_tabs() const;
    bool save_unsaved_tabs();
    void close_file_tabs();
    // Reads the archive at `path` into the window; false after the "Error" box.
    bool _load(const QString &path);
    std::unique_ptr<kistlib::BaseArchive> _load_archive(const QString &path) const;

    void search_matched(const QStringList &names, qint64 count);
    void search_failed(const QString &message);
    void archive_freed();
    // Removes the temporary file behind a new large archive once it is not
    // the archive's file any more.
    void drop_scratch_file();

    Dialogs &m_dialogs;
    QAction *m_no_recent_action = nullptr;
    bool m_archive_busy = false;
    QString m_scratch_path;
    std::vector<std::function<void()>> m_waiting_jobs;
    // Set when a save failed after the archive had taken in its pending edits,
    // so the work still counts as unsaved.
    bool m_save_failed = false;
};

// The rich texts of the Help and About boxes.
extern const QString HELP_STRING;
QString about_string();
