#pragma once
// The main window: the filter row over the list pane and the file-tab row,
// the menus, and the life of the open archive.
//
// The open archive belongs to the session (`session`); the window asks it to
// change and follows what it reports. The layout and archive lifecycle live in
// main_window.cpp, what the window does on the session's news in
// session_view.cpp, the menus and options in menus.cpp, the editing commands
// in edit_commands.cpp and merge_commands.cpp, the list tabs and the name
// filter in list_commands.cpp, the file-tab row in tab_commands.cpp.

#include "session/archive_session.h"
#include "tabs/tab_host.h"
#include "utils/errors.h"

#include <QMainWindow>
#include <QMessageBox>

#include <QModelIndex>

#include <memory>
#include <optional>
#include <vector>

class Dialogs;
class FileList;
class FileListTabs;
class GenericTab;
class JobProgressView;
class QAction;
class QCheckBox;
class QLabel;
class QToolButton;
class QMenu;
class QPushButton;
class QTemporaryDir;
class QUrl;
class SearchBox;
class Settings;
class TabWidget;

class MainWindow : public QMainWindow, public TabHost, public SessionQuestions {
    Q_OBJECT
public:
    // Opens `archive_path` when something exists there; a path that does not
    // exist is said in the status bar.
    explicit MainWindow(Dialogs &dialogs, const QString &archive_path = QString(),
                        QWidget *parent = nullptr);
    ~MainWindow() override;

    const QString base_name = QStringLiteral("Quenbar v2");
    // The open archive, its path and its unsaved state.
    ArchiveSession *session = nullptr;
    Settings *settings = nullptr;
    QList<QAction *> lock_exceptions;
    int tab_current_index = 0;

    FileListTabs *lists = nullptr;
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
    bool create_archive();
    bool open_path(const QString &path);
    bool save_to(const QString &path = QString());

    // Editing the archive (edit_commands.cpp). An addition reports the
    // overwrite question's answer (NoButton when none was asked, Cancel when
    // the name was cancelled) and whether the file went in.
    struct Addition {
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        bool added = false;
    };
    // Runs a command of the user's. An error the user can act on (a name that
    // is taken, missing or refused, a file that cannot be read or written, an
    // archive that cannot be read) is shown with its message in a plain box
    // titled "Error", and false returned; anything else is a fault and goes
    // on to the uncaught-error report.
    bool attempt(const std::function<void()> &command);
    bool is_file_selected();
    void add_file();
    void add_folder();
    void new_file();
    Addition add_local_file(const QString &url, bool blank = false, bool ask_name = true);
    void add_local_folder(const QString &url);
    Addition add_file_to_archive(const QString &url, const QString &name, bool blank = false,
                                 bool skip_all = false);
    void delete_selection();
    void rename();
    void copy_name();
    void extract();
    void extract_all();
    void extract_filtered();
    void dump_list(bool filtered);
    // Writes the named files (all when none are given) under `folder` as a
    // job with a progress box; none after a message.
    std::optional<ExtractReport> extract_job(const QString &folder,
                                             const std::optional<QStringList> &names);
    // Writes the named files into a folder of their own for a drag out of
    // the window, the archive's folders kept; the top-level files and
    // folders written, none when nothing was.
    QList<QUrl> write_for_drag(const QStringList &names);
    void merge_archives();
    // Merges one archive as a job; none after a message.
    std::optional<MergeResult> merge_archive(const QString &archive_path);
    // The box that shows a running job.
    JobProgressView *progress_view() const { return m_progress; }

    // Content search (archive_search.cpp).
    void search_archive(bool regex);
    // Whether a job holds the archive.
    bool archive_busy() const { return session->busy(); }

    // The session's questions, asked with message boxes.
    Answer overwrite(const QString &name) override;
    bool save_over_changed_file(const QString &path) override;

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
    // The status bar's count, archive and unsaved state (status_bar.cpp).
    void update_status();
    // Marks the filter box with an expression's error; an empty text clears it.
    void show_filter_error(const QString &error);
    void add_favorites();
    void remove_favorites();

    // The file-tab row.
    void file_single_clicked();
    void file_double_clicked(const QModelIndex &index = QModelIndex());
    // The first tab of `name` in row order; with `preview`, only of that role.
    int find_tab(const QString &name, std::optional<bool> preview = std::nullopt) const;
    void open_tab(const QString &name, bool preview = false);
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
    // The order Tab walks the window in: the filter row, the list pane, the
    // file tabs.
    void set_keyboard_order();
    // Empties the window: no tabs, empty lists, locked, "No Archive Open".
    void show_no_archive();
    bool has_unsaved_tabs() const;
    bool has_unsaved_tab(const QString &name) const;
    // Saves every unsaved tab, each on its own; a tab whose save fails stays
    // unsaved, and one warning lists them all with the reasons. Whether all
    // went through. `archive_next`: the warning says the archive was not saved.
    bool save_unsaved_tabs(bool archive_next);
    void close_file_tabs();
    // Reads the archive at `path` into the window; false after the "Error" box.
    bool _load(const QString &path);
    // The overwrite question, the local file's bytes and the name check of an
    // addition; none when the file is not to be added (after a message, or
    // with the name and reason appended to `refused` when given).
    std::optional<QByteArray> prepare_addition(const QString &url, const QString &name,
                                               bool blank, bool skip_all, Addition &result,
                                               QStringList *refused = nullptr);
    // Asks for a folder, extracts into it and says how it went.
    void extract_to_folder(const QString &title, const std::optional<QStringList> &names,
                           const QString &done);
    // "Done" with `done`, or the names that were passed over.
    void report_extraction(const ExtractReport &report, const QString &done);
    // Removes the tabs of `names`, from the last to the first, without a question.
    void remove_tabs_of(const QStringList &names);

    // What the window does on the session's news (session_view.cpp).
    void observe_session();
    void job_started(JobKind kind, const QString &subject);
    static QString job_name(JobKind kind);
    // Says in the status bar that a job holds the archive; whether one does.
    bool refuse_while_busy();
    void search_matched(const QStringList &names, qint64 count);
    void search_failed(const QString &message);
    // Shows the reason an archive cannot be read any more; true if it was that.
    bool report_changed_archive();

    void create_status_bar();

    Dialogs &m_dialogs;
    QAction *m_no_recent_action = nullptr;
    QLabel *m_count_label = nullptr;
    QLabel *m_archive_label = nullptr;
    QLabel *m_unsaved_label = nullptr;
    QToolButton *m_clear_filter = nullptr;
    JobProgressView *m_progress = nullptr;
    // Where the files of drags out of the window are written; gone with the window.
    std::unique_ptr<QTemporaryDir> m_drag_folder;
    int m_drag_count = 0;
    JobKind m_job_kind = JobKind::Save;
};

// What the "Failed" box says about a save the file system refused: the
// permissions advice when access was refused, the system's reason otherwise.
QString save_failure_text(const FileSystemError &error);

// The rich texts of the Help and About boxes.
extern const QString HELP_STRING;
QString about_string();
