// What the window does when the session reports news: the lists and the file
// tabs follow the names, the title and the lock follow the archive, and the
// progress view covers the window while a job runs.

#include "main_window.h"

#include "command_context.h"
#include "file_list.h"
#include "file_tab_row.h"
#include "list_tabs.h"
#include "session/archive_session.h"
#include "settings.h"
#include "job_progress_view.h"
#include "tabs/dialogs.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

namespace {

// How long a save runs before its progress box shows.
constexpr int SAVE_BOX_DELAY_MS = 400;

} // namespace

void MainWindow::observe_session()
{
    connect(m_session, &ArchiveSession::opened, this, [this](const QString &file) {
        update_archive_name();
        m_settings->add_to_recent_files(file);
        update_recent_files_menu();
        m_lists->update_list(true);
        lock_ui(false);
    });
    connect(m_session, &ArchiveSession::created, this, [this] {
        update_archive_name();
        m_lists->update_list(true);
        lock_ui(false);
    });
    connect(m_session, &ArchiveSession::closed, this, &MainWindow::show_no_archive);
    connect(m_session, &ArchiveSession::saved, this, [this](const QString &file) {
        update_archive_name();
        m_settings->add_to_recent_files(file);
        update_recent_files_menu();
    });
    connect(m_session, &ArchiveSession::names_added, this,
            [this](const QStringList &names) { m_lists->add_files(names); });
    connect(m_session, &ArchiveSession::names_removed, this, [this](const QStringList &names) {
        m_tabs->remove_tabs_of(names);
        m_lists->remove_files(names);
    });
    connect(m_session, &ArchiveSession::name_renamed, this,
            [this](const QString &old_name, const QString &new_name) {
                m_tabs->remove_tabs_of({old_name});
                m_lists->remove_files({old_name});
                m_lists->add_files({new_name});
            });
    // An open tab shows the new content rather than keep the old one, which
    // its next save would store back.
    connect(m_session, &ArchiveSession::contents_replaced, m_tabs, &FileTabRow::refresh_tabs);
    connect(m_session, &ArchiveSession::contents_replaced, m_lists, &FileListTabs::sizes_changed);
    // A tab's save changes the size of its file.
    connect(m_session, &ArchiveSession::content_stored, m_lists, &FileListTabs::sizes_changed);
    for (auto news : {&ArchiveSession::opened, &ArchiveSession::saved})
        connect(m_session, news, this, &MainWindow::update_status);
    for (auto news : {&ArchiveSession::created, &ArchiveSession::closed})
        connect(m_session, news, this, &MainWindow::update_status);
    connect(m_session, &ArchiveSession::unsaved_changed, this, &MainWindow::update_status);
    connect(m_session, &ArchiveSession::unsaved_documents_changed, this, &MainWindow::update_status);
    // The title's mark follows the unsaved work of the archive and the tabs.
    auto mark_title = [this] {
        if (m_session->is_open())
            update_archive_name();
    };
    connect(m_session, &ArchiveSession::unsaved_changed, this, mark_title);
    connect(m_session, &ArchiveSession::unsaved_documents_changed, this, mark_title);
    connect(m_session, &ArchiveSession::busy_changed, this,
            [this](bool busy) { lock_ui(busy || !m_session->is_open()); });
    connect(m_session, &ArchiveSession::job_started, this,
            [this](JobKind kind, const QString &subject) {
                Job *job = m_session->current_job();
                if (!job)
                    return;
                const JobWords words = job_words(kind);
                const QString title = words.title,
                              text = words.text.arg(QStringLiteral("<b>%1</b>").arg(subject.toHtmlEscaped()));
                if (kind != JobKind::Save) {
                    m_progress->follow(job, title, text);
                    return;
                }
                // Most saves are over in a moment: the box comes for a long one
                // only. A save cannot stop half way, so it has no Cancel.
                QTimer::singleShot(SAVE_BOX_DELAY_MS, m_progress, [this, job = QPointer<Job>(job),
                                                                   title, text] {
                    if (job && job->running() && !job->done())
                        m_progress->follow(job, title, text, false);
                });
            });
    connect(m_session, &ArchiveSession::search_finished, this,
            [this](const QStringList &names, qint64 count) {
                if (FileList *list = m_lists->active_list()) {
                    const QSet<QString> found(names.cbegin(), names.cend());
                    list->set_hidden([&found](const QString &name, bool hidden) {
                        return hidden || !found.contains(name);
                    });
                }
                m_dialogs.information(this, QStringLiteral("Search finished"),
                                      found_text(count, names.size()));
            });
    connect(m_session, &ArchiveSession::search_failed, this, [this](const QString &message) {
        m_dialogs.warning(this, QStringLiteral("Search failed"), message);
    });
}
