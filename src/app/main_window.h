#pragma once
// The main window: the filter row over the list pane and the file-tab row,
// the menus and the status bar. It builds the collaborators that do the
// work (the archive's lifecycle, the edit commands, the file-tab row), wires
// the menus to them, and follows the session's news.

#include <QMainWindow>
#include <QPointer>

class ArchiveLifecycle;
class ArchiveSession;
class CommandContext;
class Dialogs;
class EditCommands;
class FileListTabs;
class GameViewWindow;
class FileTabRow;
class FilterRow;
class JobProgressView;
class QAction;
class QMenu;
class Settings;
class StatusLine;
struct NameFilter;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Opens `archive_path` when something exists there; a path that does not
    // exist is said in the status bar.
    explicit MainWindow(Dialogs &dialogs, const QString &archive_path = QString(),
                        QWidget *parent = nullptr);
    ~MainWindow() override;

    static QString base_name() { return QStringLiteral("Quenbar v2"); }
    // The open archive, its path and its unsaved state.
    ArchiveSession *session() const { return m_session; }
    Settings *settings() const { return m_settings; }
    Dialogs &dialogs() const { return m_dialogs; }
    ArchiveLifecycle *lifecycle() const { return m_lifecycle; }
    EditCommands *edits() const { return m_edits; }
    FileTabRow *tabs() const { return m_tabs; }
    FileListTabs *lists() const { return m_lists; }
    FilterRow *filter_row() const { return m_filter_row; }
    // The box that shows a running job.
    JobProgressView *progress_view() const { return m_progress; }
    QMenu *recent_menu() const { return m_recent_menu; }
    // Every action of the menus and of the window itself, submenus' own excepted.
    QList<QAction *> all_actions() const;

    bool open_path(const QString &path);
    // File > Open folder...: the game view of a folder (asked for when not
    // given), a window of this one; null when none was opened.
    GameViewWindow *open_folder(const QString &folder = QString());
    // Runs the filter row's filter on the current list again.
    void filter_list();
    // The status bar's count, archive and unsaved state.
    void update_status();
    void update_recent_files_menu();

    // Files and folders dropped onto the window are added, an archive opened.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void create_ui();
    void create_menu();
    // The order Tab walks the window in: the filter row, the list pane, the
    // file tabs.
    void set_keyboard_order();
    // What the window does on the session's news (session_view.cpp).
    void observe_session();
    // Empties the window: no tabs, empty lists, locked, "No Archive Open".
    void show_no_archive();
    void lock_ui(bool locked);
    void update_archive_name(const QString &name = QString());
    void apply_filter(const NameFilter &filter);
    void open_recent_file();

    Dialogs &m_dialogs;
    Settings *m_settings = nullptr;
    ArchiveSession *m_session = nullptr;
    CommandContext *m_context = nullptr;
    ArchiveLifecycle *m_lifecycle = nullptr;
    EditCommands *m_edits = nullptr;
    FileTabRow *m_tabs = nullptr;
    FileListTabs *m_lists = nullptr;
    FilterRow *m_filter_row = nullptr;
    JobProgressView *m_progress = nullptr;
    QMenu *m_recent_menu = nullptr;
    QList<QAction *> m_lock_exceptions;
    QAction *m_no_recent_action = nullptr;
    // Where the keyboard was when the window was locked, to have it back after.
    QPointer<QWidget> m_focus_before_lock;
    StatusLine *m_status = nullptr;
};
