#include "main_window.h"

#include "tabs/dialogs.h"
#include "file_list.h"
#include "job_progress_view.h"
#include "list_tabs.h"
#include "tabs/editor.h"
#include "tabs/generic_tab.h"
#include "tabs/search_box.h"
#include "settings.h"
#include "theme.h"
#include "kistlib/file_io.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QSet>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cerrno>
#include <iterator>
#include <cstring>

Q_LOGGING_CATEGORY(lcWindow, "quenbar.window")

namespace {
const QString BIG_FILTER = QStringLiteral("Big files (*.big);;All files (*)");

// Whether the file system refused access, rather than failing for another
// reason (a missing folder, a full disk).
bool access_refused(const FileSystemError &error)
{
    if (const auto *file_error = dynamic_cast<const kistlib::FileError *>(&error))
        return file_error->access_refused();
    // Errors made without the system's number end with its reason.
    const QString message = error.message();
    for (int code : {EACCES, EPERM}) {
        if (message.endsWith(QString::fromLocal8Bit(std::strerror(code))))
            return true;
    }
    return false;
}
} // namespace

QString save_failure_text(const FileSystemError &error)
{
    // A read-only mount is no matter of permissions: no user may write there.
    const auto *file_error = dynamic_cast<const kistlib::FileError *>(&error);
    if ((file_error && file_error->error_number() == EROFS)
        || error.message().endsWith(QString::fromLocal8Bit(std::strerror(EROFS))))
        return QStringLiteral("Could not save the archive. %1. Use Save As to save it somewhere else.")
            .arg(error.message());
    if (access_refused(error))
        return QStringLiteral("Could not save due to missing permissions. Use Save As to save it "
                              "somewhere this application has access to.");
    return QStringLiteral("Could not save the archive. %1").arg(error.message());
}

MainWindow::MainWindow(Dialogs &dialogs, const QString &archive_path, QWidget *parent)
    : QMainWindow(parent), m_dialogs(dialogs)
{
    settings = new Settings(this, &m_dialogs);
    session = new ArchiveSession(this);
    session->set_questions(this);
    setAcceptDrops(true);
    apply_theme(settings->dark_mode() ? Theme::Dark : Theme::Light);
    generate_ui();
    m_progress = new JobProgressView(this);
    // Open text editors follow the theme at once.
    connect(settings, &Settings::dark_mode_changed, this, [this](bool dark) {
        for (Editor *editor : tabs->findChildren<Editor *>())
            editor->toggle_dark_mode(dark);
    });
    add_file_list(QStringLiteral("List"));
    create_status_bar();
    set_keyboard_order();
    observe_session();
    close_archive();
    if (archive_path.isEmpty())
        return;
    if (QFileInfo::exists(archive_path))
        open_path(archive_path);
    else
        statusBar()->showMessage(
            QStringLiteral("No such file: %1").arg(QDir::toNativeSeparators(archive_path)));
}

MainWindow::~MainWindow()
{
    // The tabs read from the archive: they go before it.
    close_file_tabs();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    session->wait_for_job();
}

void MainWindow::generate_ui()
{
    create_ui();
    create_menu();
}

void MainWindow::create_ui()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    auto *filter_row = new QHBoxLayout;
    filter_row->setSpacing(8);
    search = new SearchBox(central);
    search->enter_callback = [this] { filter_list(); };
    search->lineEdit()->setPlaceholderText(QStringLiteral("Filter names: *.ini, data/ini, [!a]*"));
    search_button = new QPushButton(QStringLiteral("Filter file list"), central);
    connect(search_button, &QPushButton::clicked, this, &MainWindow::filter_list);
    invert_box = new QCheckBox(QStringLiteral("Invert?"), central);
    invert_box->setToolTip(QStringLiteral("Filter based on names that do <b>NOT</b> match?"));
    re_filter_box = new QCheckBox(QStringLiteral("Re-filter?"), central);
    re_filter_box->setToolTip(QStringLiteral(
        "Apply the new filter on the current list rather than clearing previous filters"));
    regex_filter_box = new QCheckBox(QStringLiteral("Regex?"), central);
    filter_row->addWidget(search, 5);
    filter_row->addWidget(search_button, 1);
    filter_row->addWidget(invert_box);
    filter_row->addWidget(re_filter_box);
    filter_row->addWidget(regex_filter_box);
    layout->addLayout(filter_row, 1);

    auto *splitter = new QSplitter(Qt::Horizontal, central);
    lists = new FileListTabs(this, splitter);
    tabs = new TabWidget(splitter);
    tabs->setMovable(false);
    tabs->tabBar()->installEventFilter(this);
    connect(tabs, &QTabWidget::tabCloseRequested, this, &MainWindow::close_tab);
    splitter->addWidget(lists);
    splitter->addWidget(tabs);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 200);
    splitter->setChildrenCollapsible(false);
    // Names like data\ini\objects\... need room; the tabs take the rest.
    lists->setMinimumWidth(260);
    splitter->setSizes({420, 1200});
    layout->addWidget(splitter, 100);
    setCentralWidget(central);

    // Connected once the new-tab tab exists, so building the pane makes no list.
    connect(lists, &QTabWidget::currentChanged, this, &MainWindow::open_new_tab);
    connect(lists, &QTabWidget::tabCloseRequested, this, &MainWindow::remove_list_tab);
}

void MainWindow::set_keyboard_order()
{
    // Left to right along the filter row, whose Clear button sits in the
    // status bar, then the list pane and the file tabs. Widgets join the
    // order as they are made, so the status bar came after the panes and the
    // first list after the file tabs. A tab pane moves with its tab row and
    // pages; lists made later place themselves after their tab row, and file
    // tabs, made last, follow the file tab row.
    QWidget *const order[] = {search,        search_button,    invert_box, re_filter_box,
                              regex_filter_box, m_clear_filter, lists,      tabs};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// File tabs expose an `unsaved` property and a `save` slot.
bool MainWindow::has_unsaved_tab(const QString &name) const
{
    for (int i = 0; i < tabs->count(); ++i) {
        const GenericTab *tab = file_tab(i);
        if (tab && tab->unsaved && tab->name == name)
            return true;
    }
    return false;
}

bool MainWindow::has_unsaved_tabs() const
{
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->property("unsaved").toBool())
            return true;
    }
    return false;
}

void MainWindow::close_file_tabs()
{
    for (int i = tabs->count() - 1; i >= 0; --i)
        remove_file_tab(i);
}

void MainWindow::remove_tabs_of(const QStringList &names)
{
    const QSet<QString> gone(names.cbegin(), names.cend());
    for (int i = tabs->count() - 1; i >= 0; --i) {
        GenericTab *tab = file_tab(i);
        if (tab && gone.contains(tab->name))
            remove_file_tab(i);
    }
}

void MainWindow::lock_ui(bool locked)
{
    for (QAction *action : all_actions()) {
        if (action->menu() || action == m_no_recent_action || lock_exceptions.contains(action))
            continue;
        action->setEnabled(!locked);
    }
    if (QWidget *central = centralWidget())
        central->setEnabled(!locked);
}

void MainWindow::update_archive_name(const QString &name)
{
    QString shown = name;
    if (shown.isEmpty())
        shown = session->path();
    if (shown.isEmpty())
        shown = QStringLiteral("Untitled Archive");
    QString title = QFileInfo(shown).fileName();
    // Unsaved work of the archive or of a tab.
    if (session->is_open() && session->unsaved_work())
        title += QStringLiteral(" *");
    setWindowTitle(title + QStringLiteral(" - ") + base_name);
}

bool MainWindow::close_unsaved()
{
    if (!session->is_open())
        return true;
    if (refuse_while_busy())
        return false;
    if (session->unsaved_work() || has_unsaved_tabs()) {
        const auto answer = m_dialogs.question(
            this, QStringLiteral("Close unsaved?"),
            QStringLiteral("There is unsaved work, would you like to save it before closing?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer == QMessageBox::Yes) {
            if (!save())
                return false;
        } else if (answer != QMessageBox::No) {
            return false;
        }
    }
    close_file_tabs();
    return true;
}

bool MainWindow::close_archive()
{
    // Nothing is closed under a running job.
    if (refuse_while_busy())
        return false;
    if (!close_unsaved())
        return false;
    if (session->is_open())
        session->close(); // the session's news empties the window
    else
        show_no_archive();
    return true;
}

void MainWindow::show_no_archive()
{
    close_file_tabs();
    lists->update_list(true);
    update_archive_name(QStringLiteral("No Archive Open"));
    lock_ui(true);
    update_recent_files_menu();
}

bool MainWindow::_load(const QString &file)
{
    try {
        session->open(file, settings->large_archive());
    } catch (const QuenbarError &error) {
        m_dialogs.critical(this, QStringLiteral("Error"), error.message());
        return false;
    } catch (const std::exception &error) {
        m_dialogs.critical(this, QStringLiteral("Error"), QString::fromLocal8Bit(error.what()));
        return false;
    }
    return true;
}

bool MainWindow::attempt(const std::function<void()> &command)
{
    try {
        command();
        return true;
    } catch (const QuenbarError &error) {
        qCWarning(lcWindow).noquote() << error.type_name() << error.message();
        m_dialogs.warning(this, QStringLiteral("Error"), error.message());
        return false;
    }
}

bool MainWindow::open_path(const QString &file)
{
    if (!close_archive())
        return false;
    return _load(file);
}

void MainWindow::open()
{
    const QString file = m_dialogs.open_file(this, QStringLiteral("Open file"),
                                             settings->last_dir(), BIG_FILTER);
    if (file.isEmpty())
        return;
    if (!close_archive())
        return;
    settings->set_last_dir(QFileInfo(file).absolutePath());
    _load(file);
}

void MainWindow::new_archive()
{
    create_archive();
}

bool MainWindow::create_archive()
{
    const QStringList formats{QStringLiteral("BIG4 (for BFME games)"),
                              QStringLiteral("BIGF (for C&C Generals)")};
    const auto chosen = m_dialogs.get_item(this, QStringLiteral("New Archive"),
                                           QStringLiteral("Select archive format:"), formats, 0,
                                           false);
    if (!chosen)
        return false;
    if (!close_archive())
        return false;
    const QString magic = *chosen == formats.at(1) ? QStringLiteral("BIGF") : QStringLiteral("BIG4");
    return attempt([&] { session->create(magic, settings->large_archive()); });
}

bool MainWindow::save()
{
    return save_to(session->path());
}

bool MainWindow::save_as()
{
    return save_to();
}

bool MainWindow::save_to(const QString &target)
{
    if (!session->is_open() || refuse_while_busy())
        return false;
    QString file = target;
    if (file.isEmpty()) {
        file = m_dialogs.save_file(this, QStringLiteral("Save archive"), settings->last_dir(),
                                   BIG_FILTER);
        if (file.isEmpty())
            return false;
    }
    // A tab that cannot be saved stops the save: its work would be missing.
    if (!save_unsaved_tabs(true))
        return false;
    // Every failure keeps the archive, its path and its work as they were.
    try {
        if (!session->save(file))
            return false;
    } catch (const MaxSizeError &) {
        m_dialogs.warning(this, QStringLiteral("File Size Error"),
                          QStringLiteral("File has reached maximum size, the BIG format only "
                                         "supports up to 4.3GB per archive. Please remove some "
                                         "files and try saving again."));
        return false;
    } catch (const FileSystemError &error) {
        qCWarning(lcWindow).noquote() << error.message();
        m_dialogs.critical(this, QStringLiteral("Failed"), save_failure_text(error));
        return false;
    } catch (const ArchiveChangedError &error) {
        m_dialogs.warning(this, QStringLiteral("Archive changed"), error.message());
        return false;
    } catch (const QuenbarError &error) {
        // A name the format cannot store, for one: nothing was written.
        m_dialogs.critical(this, QStringLiteral("Failed"),
                           QStringLiteral("Could not save the archive: %1").arg(error.message()));
        return false;
    }
    // Said without a box: a save is the most frequent command.
    statusBar()->showMessage(QStringLiteral("Archive has been saved"), 5000);
    settings->set_last_dir(QFileInfo(file).absolutePath());
    return true;
}

bool MainWindow::save_over_changed_file(const QString &file)
{
    const auto answer = m_dialogs.question(
        this, QStringLiteral("Archive changed"),
        QStringLiteral("<b>%1</b> was changed by another program since it was opened. Save over "
                       "it and lose those changes?")
            .arg(QFileInfo(file).fileName().toHtmlEscaped()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Refused until the question lets it go: an error on the way keeps the
    // window open with the work.
    event->ignore();
    if (close_unsaved())
        event->accept();
}
