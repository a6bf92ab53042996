// What the window does when the session reports news: the lists and the file
// tabs follow the names, the title and the lock follow the archive, and the
// progress view covers the window while a job runs.

#include "main_window.h"

#include "file_list.h"
#include "list_tabs.h"
#include "job_progress_view.h"
#include "tabs/dialogs.h"

#include <QFileInfo>
#include <QStatusBar>

namespace {

// What the progress view says of a job, and the status bar while it runs.
QString job_text(JobKind kind, const QString &subject)
{
    const QString name = QStringLiteral("<b>%1</b>").arg(subject.toHtmlEscaped());
    switch (kind) {
    case JobKind::Merge:
        return QStringLiteral("Merging %1 into the archive").arg(name);
    case JobKind::ExtractAll:
        return QStringLiteral("Extracting files to %1").arg(name);
    case JobKind::Search:
        return QStringLiteral("Searching the archive for %1").arg(name);
    case JobKind::Save:
        break;
    }
    return QStringLiteral("Saving %1").arg(name);
}

} // namespace

void MainWindow::observe_session()
{
    connect(session, &ArchiveSession::opened, this, [this](const QString &file) {
        update_archive_name();
        add_to_recent_files(file);
        lists->update_list(true);
        lock_ui(false);
    });
    connect(session, &ArchiveSession::created, this, [this] {
        update_archive_name();
        lists->update_list(true);
        lock_ui(false);
    });
    connect(session, &ArchiveSession::closed, this, &MainWindow::show_no_archive);
    connect(session, &ArchiveSession::saved, this, [this](const QString &file) {
        update_archive_name();
        add_to_recent_files(file);
    });
    connect(session, &ArchiveSession::names_added, this,
            [this](const QStringList &names) { lists->add_files(names); });
    connect(session, &ArchiveSession::names_removed, this, [this](const QStringList &names) {
        remove_tabs_of(names);
        lists->remove_files(names);
    });
    connect(session, &ArchiveSession::name_renamed, this,
            [this](const QString &old_name, const QString &new_name) {
                remove_tabs_of({old_name});
                lists->remove_files({old_name});
                lists->add_files({new_name});
            });
    // An open tab shows the new content rather than keep the old one, which
    // its next save would store back.
    connect(session, &ArchiveSession::contents_replaced, this, &MainWindow::refresh_tabs);
    connect(session, &ArchiveSession::contents_replaced, lists, &FileListTabs::sizes_changed);
    for (auto news : {&ArchiveSession::opened, &ArchiveSession::saved})
        connect(session, news, this, &MainWindow::update_status);
    for (auto news : {&ArchiveSession::created, &ArchiveSession::closed})
        connect(session, news, this, &MainWindow::update_status);
    connect(session, &ArchiveSession::unsaved_changed, this, &MainWindow::update_status);
    connect(session, &ArchiveSession::unsaved_documents_changed, this, &MainWindow::update_status);
    // The title's mark follows the unsaved work of the archive and the tabs.
    auto mark_title = [this] {
        if (session->is_open())
            update_archive_name();
    };
    connect(session, &ArchiveSession::unsaved_changed, this, mark_title);
    connect(session, &ArchiveSession::unsaved_documents_changed, this, mark_title);
    connect(session, &ArchiveSession::busy_changed, this,
            [this](bool busy) { lock_ui(busy || !session->is_open()); });
    connect(session, &ArchiveSession::job_started, this, &MainWindow::job_started);
    connect(session, &ArchiveSession::search_finished, this, &MainWindow::search_matched);
    connect(session, &ArchiveSession::search_failed, this, &MainWindow::search_failed);
}

SessionQuestions::Answer MainWindow::overwrite(const QString &name)
{
    const auto answer = m_dialogs.question(
        this, QStringLiteral("Overwrite file?"),
        QStringLiteral("<b>%1</b> already exists, overwrite?").arg(name),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll, QMessageBox::No);
    if (answer == QMessageBox::YesToAll)
        return Answer::YesToAll;
    return answer == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

bool MainWindow::report_changed_archive()
{
    try {
        session->check_source();
        return false;
    } catch (const ArchiveChangedError &error) {
        m_dialogs.warning(this, QStringLiteral("Archive changed"), error.message());
        return true;
    }
}

QString MainWindow::job_name(JobKind kind)
{
    switch (kind) {
    case JobKind::Merge:
        return QStringLiteral("merging an archive");
    case JobKind::ExtractAll:
        return QStringLiteral("extracting files");
    case JobKind::Search:
        return QStringLiteral("searching the archive");
    case JobKind::Save:
        break;
    }
    return QStringLiteral("saving");
}

void MainWindow::job_started(JobKind kind, const QString &subject)
{
    m_job_kind = kind;
    // A save is short: no box.
    Job *job = session->current_job();
    if (kind == JobKind::Save || !job)
        return;
    static const QHash<JobKind, QString> titles{
        {JobKind::Merge, QStringLiteral("Merging archives")},
        {JobKind::ExtractAll, QStringLiteral("Extracting files")},
        {JobKind::Search, QStringLiteral("Search in progress")}};
    m_progress->follow(job, titles.value(kind), job_text(kind, subject));
}

bool MainWindow::refuse_while_busy()
{
    if (!session->busy())
        return false;
    statusBar()->showMessage(
        QStringLiteral("Busy: %1; try again when it has finished").arg(job_name(m_job_kind)), 5000);
    return true;
}

void MainWindow::search_matched(const QStringList &names, qint64 count)
{
    if (FileList *list = lists->active_list()) {
        const QSet<QString> found(names.cbegin(), names.cend());
        list->set_hidden([&found](const QString &name, bool hidden) {
            return hidden || !found.contains(name);
        });
    }
    m_dialogs.information(this, QStringLiteral("Search finished"),
                          found_text(count, names.size()));
}

void MainWindow::search_failed(const QString &message)
{
    m_dialogs.warning(this, QStringLiteral("Search failed"), message);
}
