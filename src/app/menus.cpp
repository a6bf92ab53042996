// The menu bar, the recent-files submenu, Help and About, and the options.

#include "main_window.h"
#include "game_view_window.h"

#include "archive_lifecycle.h"
#include "edit_commands.h"
#include "file_tab_row.h"
#include "session/archive_session.h"

#include "tabs/dialogs.h"
#include "tabs/search_box.h"
#include "filter_row.h"
#include "settings.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#ifndef QUENBAR_VERSION
// A build can define its own version; otherwise this value fills the Version line of the About
// box.
#define QUENBAR_VERSION "0.13.0"
#endif
#ifndef QUENBAR_SOURCE_URL
// A build can define its own source link; otherwise this value becomes the target of the About
// box's link.
#define QUENBAR_SOURCE_URL ""
#endif

namespace {

// Rich text that the Help entry (Ctrl+H) shows through Dialogs::information. The wildcard rules it
// lists describe how the filter row matches names.
const QString HELP_STRING = QStringLiteral(
    "<h2>Shortcuts</h2>"
    "<h3>In File List</h3>"
    "<ul>"
    "<li><b>Click on file</b> - Preview file</li>"
    "<li><b>Double-click on file</b> - Edit file</li>"
    "<li><b>Left-click drag</b> - Select multiple files</li>"
    "<li><b>Right-click on file/selection</b> - Context menu</li>"
    "<li><b>CTRL+F</b> - Focus search box</li>"
    "</ul>"
    "<h3>In Text Tab</h3>"
    "<ul>"
    "<li><b>CTRL+;</b> - Comment/uncomment the currently selected text</li>"
    "</ul>"
    "<h3>In W3D Tab</h3>"
    "<ul>"
    "<li><b>Arrow keys</b> - Rotate a model in a w3d tab</li>"
    "<li><b>Mouse wheel</b> - Zoom a model in and out in a w3d tab</li>"
    "<li><b>Mouse drag</b> - Rotate a model in a w3d tab</li>"
    "</ul>"
    "<h2> File Search </h2>"
    "File search is based on Unix filename pattern.<br><br>"
    "Quick rundown"
    "<ul>"
    "<li><b> * </b> - matches everything</li>"
    "<li><b> ? </b> - matches any single character</li>"
    "<li><b> [seq] </b> - matches any character in seq</li>"
    "<li><b> [!seq] </b> - matches any character not in seq</li>"
    "</ul>");

// The rich texts of the Help and About boxes.
QString about_string()
{
    // Both placeholders are filled in one arg() call: %1 takes the source link and %2 the version.
    // This way a percent sequence that appears inside the link is not itself replaced.
    return QStringLiteral(
               "<h2>About</h2>"
               "<p><b>Quenbar v2</b> began with the Ostrel modding crew, because the old BIG "
               "editor we used kept crashing on us. It works on my machine, and it may well "
               "work on yours.</p>"
               "<p>The source code is available <a href=\"%1\">here</a>; suggestions and bug "
               "reports are welcome there too.</p>"
               "<p>C&amp;C Generals support (BIGF archives) and further changes were added by "
               "Quenbar contributors.</p>"
               "<br>Version: <b>%2</b>")
        .arg(QStringLiteral(QUENBAR_SOURCE_URL), QStringLiteral(QUENBAR_VERSION));
}

// The shortcut uses Qt's portable text form, for example "CTRL+SHIFT+W". An empty string leaves
// the entry without a shortcut. The returned action belongs to `menu`.
QAction *add_entry(QMenu *menu, const QString &text, const QString &shortcut = QString())
{
    QAction *action = menu->addAction(text);
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut));
    return action;
}

// Works depth-first. Each action is appended before the actions of its submenu, so a submenu's
// entries follow the entry that opens them, at every level of nesting.
void collect_actions(const QList<QAction *> &actions, QList<QAction *> &out)
{
    for (QAction *action : actions) {
        out.append(action);
        if (QMenu *menu = action->menu())
            collect_actions(menu->actions(), out);
    }
}

} // namespace

// Collects the menu bar's tree first, then the actions added to the window itself, such as the
// Ctrl+F action that create_menu adds with addAction.
QList<QAction *> MainWindow::all_actions() const
{
    QList<QAction *> actions;
    collect_actions(menuBar()->actions(), actions);
    collect_actions(this->actions(), actions);
    return actions;
}

// When the game view asks for an archive, it is opened in this window. The window is raised and
// activated only if open_path succeeds. The false result on failure goes back to open_game_view.
GameViewWindow *MainWindow::open_folder(const QString &folder)
{
    const auto open_archive = [this](const QString &path) {
        if (!open_path(path))
            return false;
        raise();
        activateWindow();
        return true;
    };
    return open_game_view(*m_settings, dialogs(), open_archive, this, folder);
}

// Must run after m_lifecycle, m_edits, m_tabs, m_settings, m_session and m_filter_row exist: the
// connections take their pointers, and the final call to update_recent_files_menu reads the
// settings and the session. m_lock_exceptions receives New, Open, Open folder, Quit, About, Help,
// every option, Set encoding and each recent entry. No Edit or Tools entry is added to it.
void MainWindow::create_menu()
{
    QMenuBar *bar = menuBar();

    QMenu *file_menu = bar->addMenu(QStringLiteral("&File"));
    QAction *new_action = add_entry(file_menu, QStringLiteral("&New"), QStringLiteral("CTRL+N"));
    connect(new_action, &QAction::triggered, m_lifecycle, &ArchiveLifecycle::new_archive);
    QAction *open_action = add_entry(file_menu, QStringLiteral("&Open"), QStringLiteral("CTRL+O"));
    connect(open_action, &QAction::triggered, m_lifecycle, &ArchiveLifecycle::open);
    QAction *open_folder_action = add_entry(file_menu, QStringLiteral("Open &folder..."));
    connect(open_folder_action, &QAction::triggered, this, [this] { open_folder(); });
    QAction *close_action =
        add_entry(file_menu, QStringLiteral("&Close"), QStringLiteral("CTRL+SHIFT+W"));
    connect(close_action, &QAction::triggered, m_lifecycle, &ArchiveLifecycle::close_archive);
    QAction *save_action = add_entry(file_menu, QStringLiteral("&Save"), QStringLiteral("CTRL+S"));
    connect(save_action, &QAction::triggered, m_lifecycle, &ArchiveLifecycle::save);
    QAction *save_as_action = add_entry(file_menu, QStringLiteral("Save &As..."));
    connect(save_as_action, &QAction::triggered, m_lifecycle, &ArchiveLifecycle::save_as);
    // Left empty here; the update_recent_files_menu call at the end of this method fills it.
    m_recent_menu = file_menu->addMenu(QStringLiteral("Open &Recent"));
    file_menu->addSeparator();
    // Closing the window asks about unsaved work, as the close button does.
    QAction *quit_action = add_entry(file_menu, QStringLiteral("&Quit"), QStringLiteral("CTRL+Q"));
    // On platforms with an application menu, such as macOS, Qt moves an entry with this role into
    // that menu.
    quit_action->setMenuRole(QAction::QuitRole);
    connect(quit_action, &QAction::triggered, this, &QWidget::close);
    // These four entries start the list; more are appended after the Help menu, the options and
    // the recent entries.
    m_lock_exceptions << new_action << open_action << open_folder_action << quit_action;

    QMenu *edit_menu = bar->addMenu(QStringLiteral("&Edit"));
    // `handler` can be an EditCommands member pointer or a lambda. Either way m_edits is the
    // connection's context, so the connection ends if m_edits is destroyed.
    auto add_command = [&](QMenu *menu, const QString &text, const QString &shortcut,
                           auto handler) {
        QAction *action = add_entry(menu, text, shortcut);
        connect(action, &QAction::triggered, m_edits, handler);
        return action;
    };
    add_command(edit_menu, QStringLiteral("&New File"), QStringLiteral("CTRL+SHIFT+N"),
                &EditCommands::new_file);
    add_command(edit_menu, QStringLiteral("Add &File"), QStringLiteral("CTRL+SHIFT+A"),
                &EditCommands::add_file);
    add_command(edit_menu, QStringLiteral("&Add Directory"), QStringLiteral("CTRL+SHIFT+O"),
                &EditCommands::add_folder);
    add_command(edit_menu, QStringLiteral("&Delete Selection"), QStringLiteral("CTRL+SHIFT+D"),
                &EditCommands::delete_selection);
    add_command(edit_menu, QStringLiteral("&Rename File"), QStringLiteral("CTRL+SHIFT+R"),
                &EditCommands::rename);
    QAction *save_tab_action =
        add_entry(edit_menu, QStringLiteral("&Save current tab"), QStringLiteral("CTRL+SHIFT+S"));
    // The three tab entries go to m_tabs rather than m_edits, so they are connected directly
    // instead of through add_command.
    connect(save_tab_action, &QAction::triggered, m_tabs, &FileTabRow::save_editor);
    QAction *save_tabs_action =
        add_entry(edit_menu, QStringLiteral("Save all &tabs"), QStringLiteral("ALT+SHIFT+S"));
    connect(save_tabs_action, &QAction::triggered, m_tabs, &FileTabRow::save_all_editors);
    QAction *close_tab_action =
        add_entry(edit_menu, QStringLiteral("&Close current tab"), QStringLiteral("CTRL+W"));
    connect(close_tab_action, &QAction::triggered, m_tabs, &FileTabRow::close_tab_shortcut);
    edit_menu->addSeparator();
    add_command(edit_menu, QStringLiteral("&Extract Selection"), QString(), &EditCommands::extract);
    add_command(edit_menu, QStringLiteral("Extract &All"), QString(), &EditCommands::extract_all);
    add_command(edit_menu, QStringLiteral("Extract &Filtered"), QString(),
                &EditCommands::extract_filtered);

    QMenu *tools_menu = bar->addMenu(QStringLiteral("&Tools"));
    // The flag picks the scope: false dumps every name and true dumps only the filtered ones, as
    // the two labels say.
    add_command(tools_menu, QStringLiteral("Dump &Entire file list"), QString(),
                [this] { m_edits->dump_list(false); });
    add_command(tools_menu, QStringLiteral("Dump &Filtered file list"), QString(),
                [this] { m_edits->dump_list(true); });
    add_command(tools_menu, QStringLiteral("Merge &Another archive"), QString(),
                &EditCommands::merge_archives);
    tools_menu->addSeparator();
    add_command(tools_menu, QStringLiteral("&Copy file name"), QString(), &EditCommands::copy_name);
    tools_menu->addSeparator();
    // The flag selects the matching mode: false searches for plain text and true treats the query
    // as a regular expression.
    add_command(tools_menu, QStringLiteral("&Find text in archive"), QStringLiteral("CTRL+SHIFT+F"),
                [this] { m_edits->search_archive(false); });
    add_command(tools_menu, QStringLiteral("Find text in archive (&REGEX)"),
                QStringLiteral("ALT+SHIFT+F"), [this] { m_edits->search_archive(true); });

    QMenu *help_menu = bar->addMenu(QStringLiteral("&Help"));
    QAction *about_action = add_entry(help_menu, QStringLiteral("&About"));
    connect(about_action, &QAction::triggered, this,
            [this] { m_dialogs.information(this, QStringLiteral("About"), about_string()); });
    QAction *help_action = add_entry(help_menu, QStringLiteral("&Help"), QStringLiteral("CTRL+H"));
    connect(help_action, &QAction::triggered, this,
            [this] { m_dialogs.information(this, QStringLiteral("Help"), HELP_STRING); });
    help_menu->addSeparator();
    m_lock_exceptions << about_action << help_action;

    // Each option is a checkable Help-menu entry that starts from the current setting.
    // triggered(bool) passes the new checked state to the Settings slot; for example, clicking an
    // unchecked Dark Mode calls toggle_dark_mode(true).
    auto add_option = [&](const QString &text, const QString &tooltip, bool checked,
                          void (Settings::*toggle)(bool)) {
        QAction *action = help_menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(checked);
        action->setToolTip(tooltip);
        connect(action, &QAction::triggered, m_settings, toggle);
        m_lock_exceptions << action;
    };
    add_option(QStringLiteral("&Dark Mode?"), QStringLiteral("Whether to use dark mode or not"),
               m_settings->dark_mode(), &Settings::toggle_dark_mode);
    add_option(
        QStringLiteral("Use &External Programs?"),
        QStringLiteral("Whether to open using the internal editor or the user's default application"),
        m_settings->external(), &Settings::toggle_external);
    add_option(
        QStringLiteral("Use &Large Archive Architecture?"),
        QStringLiteral("Change the system to use Large Archives, a slower system that handles "
                       "large files better"),
        m_settings->large_archive(), &Settings::toggle_large_archives);
    add_option(
        QStringLiteral("&Smart Replace?"),
        QStringLiteral("Try to figure out which file the user is trying to replace"),
        m_settings->smart_replace_enabled(), &Settings::toggle_smart_replace);
    add_option(QStringLiteral("&Preview?"), QStringLiteral("Enable Previewing files"),
               m_settings->preview_enabled(), &Settings::toggle_preview);
    // Unlike the options above, this entry is not checkable; it just calls Settings::set_encoding.
    QAction *encoding_action = add_entry(help_menu, QStringLiteral("&Set encoding"));
    connect(encoding_action, &QAction::triggered, m_settings, &Settings::set_encoding);
    m_lock_exceptions << encoding_action;
    // QMenu hides action tooltips by default, so without this call the option tooltips would never
    // appear.
    help_menu->setToolTipsVisible(true);

    // Not in a menu: Ctrl+F moves into the filter box.
    auto *focus_filter = new QAction(QStringLiteral("Focus search box"), this);
    // The shortcut works only because the action is added to the window at the end of this block.
    // Without addAction it belongs to no widget and the key does nothing.
    focus_filter->setShortcut(QKeySequence(QStringLiteral("CTRL+F")));
    connect(focus_filter, &QAction::triggered, this, [this] {
        m_filter_row->box()->setFocus(Qt::ShortcutFocusReason);
        // Selecting the whole text means the next keystrokes replace the old filter instead of
        // adding to it.
        m_filter_row->box()->lineEdit()->selectAll();
    });
    addAction(focus_filter);

    // Fills Open Recent for the first time; later the session's opened and saved news rebuild it.
    update_recent_files_menu();
}

void MainWindow::update_recent_files_menu()
{
    // The entry that triggered an open is still delivering its signal when
    // the menu is rebuilt: let it go later.
    for (QAction *action : m_recent_menu->actions()) {
        // The entry is also dropped from m_lock_exceptions, so the list never keeps a pointer to
        // an action that is about to be deleted.
        m_lock_exceptions.removeAll(action);
        m_recent_menu->removeAction(action);
        action->deleteLater();
    }
    // The previous placeholder, if any, was just removed and scheduled for deletion above, so the
    // pointer is cleared before it could be used.
    m_no_recent_action = nullptr;
    const QStringList files = m_settings->recent_files();
    // With no recent files the menu holds one disabled placeholder, and nothing is added to
    // m_lock_exceptions.
    if (files.isEmpty()) {
        m_no_recent_action = m_recent_menu->addAction(QStringLiteral("No Recent Files"));
        m_no_recent_action->setEnabled(false);
        return;
    }
    // Both sides go through normal_path, so the entry for the archive already open compares equal
    // and is disabled. With no archive open the comparison is against an empty string.
    const QString open_path = m_session->path().isEmpty() ? QString() : normal_path(m_session->path());
    for (int i = 0; i < files.size(); ++i) {
        const QString &file = files.at(i);
        // For example, the second file "b&c.big" becomes "&2. b&&c.big". The leading & makes the
        // digit the mnemonic, and the doubled & shows one literal ampersand. The raw path is kept
        // in setData for open_recent_file.
        QAction *action =
            m_recent_menu->addAction(QStringLiteral("&%1. %2").arg(i + 1).arg(QString(file).replace(
                QLatin1Char('&'), QStringLiteral("&&"))));
        action->setToolTip(file);
        action->setData(file);
        action->setEnabled(normal_path(file) != open_path);
        connect(action, &QAction::triggered, this, &MainWindow::open_recent_file);
        m_lock_exceptions << action;
    }
    m_recent_menu->setToolTipsVisible(true);
}

void MainWindow::open_recent_file()
{
    // sender() is the entry that was clicked; a direct call has no sender and does nothing. The
    // entry stays valid for this call because rebuilding the menu only uses deleteLater.
    auto *action = qobject_cast<QAction *>(sender());
    if (!action)
        return;
    const QString file = action->data().toString();
    // If close_archive returns false, nothing is opened and the recent list is left as it is.
    if (!m_lifecycle->close_archive())
        return;
    // Removes the path from the stored recent list and rebuilds the menu. `file` is captured by
    // reference, which is fine because it outlives every call of forget.
    auto forget = [this, &file] {
        QStringList files = m_settings->recent_files();
        files.removeAll(file);
        m_settings->save_recent_files(files);
        update_recent_files_menu();
    };
    bool opened = false;
    // A path that fails to load, whether by returning false or by throwing, is removed from the
    // recent list. The exception is then rethrown unchanged.
    try {
        opened = m_lifecycle->load(file);
    } catch (...) {
        forget();
        throw;
    }
    if (!opened)
        forget();
}
