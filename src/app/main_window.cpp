#include "main_window.h"

#include "archive_lifecycle.h"
#include "command_context.h"
#include "edit_commands.h"
#include "file_list.h"
#include "file_tab_row.h"
#include "filter_row.h"
#include "job_progress_view.h"
#include "list_tabs.h"
#include "session/archive_session.h"
#include "settings.h"
#include "status_bar.h"
#include "tabs/dialogs.h"
#include "tabs/editor.h"
#include "tabs/search_box.h"
#include "theme.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QStatusBar>
#include <QUrl>
#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <iterator>

MainWindow::MainWindow(Dialogs &dialogs, const QString &archive_path, QWidget *parent)
    : QMainWindow(parent), m_dialogs(dialogs)
{
    m_settings = new Settings(this, &m_dialogs);
    m_session = new ArchiveSession(this);
    m_context = new CommandContext(*m_session, m_dialogs, *m_settings, this);
    connect(m_context, &CommandContext::message, statusBar(), &QStatusBar::showMessage);
    setAcceptDrops(true);
    apply_theme(m_settings->dark_mode() ? Theme::Dark : Theme::Light);
    create_ui();
    m_lifecycle = new ArchiveLifecycle(*m_context, *m_tabs, this);
    connect(m_lifecycle, &ArchiveLifecycle::nothing_open, this, &MainWindow::show_no_archive);
    m_edits = new EditCommands(*m_context, *m_tabs, *m_lists, this);
    create_menu();
    m_progress = new JobProgressView(this);
    // Open text editors follow the theme at once.
    connect(m_settings, &Settings::dark_mode_changed, this, [this](bool dark) {
        for (Editor *editor : m_tabs->findChildren<Editor *>())
            editor->toggle_dark_mode(dark);
    });
    m_lists->add_file_list(QStringLiteral("List"));
    m_status = new StatusLine(*statusBar(), *m_session, *m_lists, *m_filter_row);
    set_keyboard_order();
    observe_session();
    m_lifecycle->close_archive();
    if (archive_path.isEmpty())
        return;
    if (QFileInfo::exists(archive_path))
        m_lifecycle->open_path(archive_path);
    else
        statusBar()->showMessage(
            QStringLiteral("No such file: %1").arg(QDir::toNativeSeparators(archive_path)));
}

MainWindow::~MainWindow()
{
    // The tabs read from the archive: they go before it.
    m_tabs->close_file_tabs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_session->wait_for_job();
}

void MainWindow::set_keyboard_order()
{
    // Left to right along the filter row, whose Clear button sits in the
    // status bar, then the list pane and the file tabs. Widgets join the
    // order as they are made, so the status bar came after the panes and the
    // first list after the file tabs. A tab pane moves with its tab row and
    // pages; lists made later place themselves after their tab row, and file
    // tabs, made last, follow the file tab row.
    QWidget *const order[] = {m_filter_row->box(),       m_filter_row->button(),
                              m_filter_row->invert_box(), m_filter_row->re_filter_box(),
                              m_filter_row->regex_box(),  m_status->clear_button(),
                              m_lists,                    m_tabs};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void MainWindow::create_ui()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    m_filter_row = new FilterRow(central);
    m_filter_row->box()->lineEdit()->setPlaceholderText(
        QStringLiteral("Filter names: *.ini, data/ini, [!a]*"));
    connect(m_filter_row, &FilterRow::filter_changed, this, &MainWindow::apply_filter);
    connect(m_filter_row, &FilterRow::error_changed, this, [this](const QString &text) {
        if (text.isEmpty())
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(text);
    });
    layout->addWidget(m_filter_row, 1);

    auto *splitter = new QSplitter(Qt::Horizontal, central);
    m_lists = new FileListTabs(this, splitter);
    m_tabs = new FileTabRow(*m_context, splitter);
    splitter->addWidget(m_lists);
    splitter->addWidget(m_tabs);
    // With the last tab gone, the keyboard goes back to the list it came from.
    connect(m_tabs, &FileTabRow::last_tab_closed_with_focus, this, [this] {
        if (FileList *list = m_lists->active_list())
            list->setFocus(Qt::OtherFocusReason);
    });
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 200);
    splitter->setChildrenCollapsible(false);
    // Names like data\ini\objects\... need room; the tabs take the rest.
    m_lists->setMinimumWidth(260);
    splitter->setSizes({420, 1200});
    layout->addWidget(splitter, 100);
    setCentralWidget(central);
}

void MainWindow::lock_ui(bool locked)
{
    for (QAction *action : all_actions()) {
        if (action->menu() || action == m_no_recent_action || m_lock_exceptions.contains(action))
            continue;
        action->setEnabled(!locked);
    }
    QWidget *central = centralWidget();
    if (!central)
        return;
    // Disabled, the widget that has the keyboard loses it for good: a save
    // would leave the keyboard nowhere.
    if (locked && central->isEnabled() && central->isAncestorOf(focusWidget()))
        m_focus_before_lock = focusWidget();
    central->setEnabled(!locked);
    if (!locked && m_focus_before_lock) {
        QWidget *was = m_focus_before_lock;
        m_focus_before_lock = nullptr;
        if ((!focusWidget() || !focusWidget()->isEnabled()) && was->isVisible())
            was->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::update_archive_name(const QString &name)
{
    QString shown = name;
    if (shown.isEmpty())
        shown = m_session->path();
    if (shown.isEmpty())
        shown = QStringLiteral("Untitled Archive");
    QString title = QFileInfo(shown).fileName();
    // Unsaved work of the archive or of a tab.
    if (m_session->is_open() && m_session->unsaved_work())
        title += QStringLiteral(" *");
    setWindowTitle(title + QStringLiteral(" - ") + base_name());
}

void MainWindow::show_no_archive()
{
    m_tabs->close_file_tabs();
    m_lists->update_list(true);
    update_archive_name(QStringLiteral("No Archive Open"));
    lock_ui(true);
    update_recent_files_menu();
}

bool MainWindow::open_path(const QString &path)
{
    return m_lifecycle->open_path(path);
}

void MainWindow::filter_list()
{
    if (m_lists->active_list())
        m_filter_row->apply();
}

void MainWindow::apply_filter(const NameFilter &filter)
{
    FileList *list = m_lists->active_list();
    if (!list)
        return;
    list->set_hidden(
        [&filter](const QString &name, bool hidden) { return !filter.shows(name, hidden); });
}

void MainWindow::update_status()
{
    // The lists report their names before the status bar is there.
    if (m_status)
        m_status->update();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Refused until the question lets it go: an error on the way keeps the
    // window open with the work.
    event->ignore();
    if (m_lifecycle->close_unsaved())
        event->accept();
}

namespace {

// The files of a drag out of a list: dropped back onto the window they would
// be added to the archive they came from.
bool droppable(const QMimeData *data)
{
    return data->hasUrls() && !data->hasFormat(QLatin1String(DRAGGED_NAMES_FORMAT));
}

} // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

void MainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (droppable(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    // Nothing lands in an archive a job holds.
    if (!droppable(event->mimeData()) || m_context->refuse_while_busy())
        return;
    bool skip_all = false;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        const QString file = url.toLocalFile();
        if (file.isEmpty())
            continue;
        if (file.endsWith(QLatin1String(".big"))) {
            m_lifecycle->open_path(file);
            break;
        }
        if (!m_session->is_open())
            continue;
        if (QFileInfo(file).isFile()) {
            const EditCommands::Addition result = m_edits->add_local_file(file, false, !skip_all);
            if (result.answer == QMessageBox::YesToAll)
                skip_all = true;
        } else {
            m_edits->add_local_folder(file);
        }
    }
    event->acceptProposedAction();
}
