// What the window does when the session reports news: the lists and the file
// tabs follow the names, the title and the lock follow the archive, and a
// progress box that cannot be closed covers the window while a job runs.

#include "main_window.h"

#include "file_list.h"
#include "list_tabs.h"
#include "progress_box.h"
#include "tabs/dialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPushButton>

namespace {

// How often a long job lets the window repaint its progress box.
constexpr qint64 REPAINT_MS = 50;

QString merge_start_text(const QString &path, qint64 count)
{
    return QStringLiteral("Processing archive: <b>%1</b><br>Getting ready to start processing "
                          "archive. Found %2 files")
        .arg(path)
        .arg(count);
}

QString merge_text(const QString &path, qint64 number, qint64 count, const QString &name)
{
    return QStringLiteral("Processing archive: <b>%1</b><br>File: (%2/%3)<br>Processing: <b>%4</b>")
        .arg(path)
        .arg(number)
        .arg(count)
        .arg(name);
}

QString extract_text(const QString &folder, qint64 done, qint64 count)
{
    return QStringLiteral("Extracting files to <b>%1</b><br>File %2 of %3")
        .arg(folder.toHtmlEscaped())
        .arg(done)
        .arg(count);
}

} // namespace

void MainWindow::observe_session()
{
    connect(session, &ArchiveSession::opened, this, [this](const QString &file) {
        update_archive_name();
        add_to_recent_files(file);
        listwidget->update_list(true);
        lock_ui(false);
    });
    connect(session, &ArchiveSession::created, this, [this] {
        update_archive_name();
        listwidget->update_list(true);
        lock_ui(false);
    });
    connect(session, &ArchiveSession::closed, this, &MainWindow::show_no_archive);
    connect(session, &ArchiveSession::saved, this, [this](const QString &file) {
        update_archive_name();
        add_to_recent_files(file);
    });
    connect(session, &ArchiveSession::names_added, this,
            [this](const QStringList &names) { listwidget->add_files(names); });
    connect(session, &ArchiveSession::names_removed, this, [this](const QStringList &names) {
        remove_tabs_of(names);
        listwidget->remove_files(names);
    });
    connect(session, &ArchiveSession::name_renamed, this,
            [this](const QString &old_name, const QString &new_name) {
                remove_tabs_of({old_name});
                listwidget->remove_files({old_name});
                listwidget->add_files({new_name});
            });
    // An open tab shows the new content rather than keep the old one, which
    // its next save would store back.
    connect(session, &ArchiveSession::contents_replaced, this, &MainWindow::refresh_tabs);
    connect(session, &ArchiveSession::contents_replaced, listwidget, &FileListTabs::sizes_changed);
    for (auto news : {&ArchiveSession::opened, &ArchiveSession::saved})
        connect(session, news, this, &MainWindow::update_status);
    for (auto news : {&ArchiveSession::created, &ArchiveSession::closed})
        connect(session, news, this, &MainWindow::update_status);
    connect(session, &ArchiveSession::unsaved_changed, this, &MainWindow::update_status);
    connect(session, &ArchiveSession::busy_changed, this,
            [this](bool busy) { lock_ui(busy || !session->is_open()); });
    connect(session, &ArchiveSession::job_started, this, &MainWindow::job_started);
    connect(session, &ArchiveSession::job_progress, this, &MainWindow::job_progress);
    connect(session, &ArchiveSession::job_finished, this, &MainWindow::job_finished);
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

void MainWindow::job_started(JobKind kind, const QString &subject)
{
    // A save is short and the search shows its own box.
    if (kind != JobKind::Merge && kind != JobKind::ExtractAll)
        return;
    m_job_subject = subject;
    m_job_kind = kind;
    const bool merge = kind == JobKind::Merge;
    auto *box = new ProgressBox(
        merge ? QStringLiteral("Processing archives") : QStringLiteral("Extracting files"),
        QString(), merge ? QMessageBox::NoButton : QMessageBox::Cancel, this);
    if (!merge) {
        connect(box, &QMessageBox::buttonClicked, this, [this, box](QAbstractButton *button) {
            button->setEnabled(false);
            box->show_text(QStringLiteral("Stopping..."), true);
            session->cancel_job();
        });
    }
    // Modal: the window takes no input while the job holds the archive.
    box->setWindowModality(Qt::ApplicationModal);
    merge_box = box;
    box->show();
    m_last_repaint = 0;
}

void MainWindow::job_progress(qint64 done, qint64 total, const QString &item)
{
    if (!merge_box)
        return;
    QString text;
    if (m_job_kind == JobKind::Merge)
        text = item.isEmpty() ? merge_start_text(m_job_subject, total)
                              : merge_text(m_job_subject, done, total, item);
    else
        text = extract_text(m_job_subject, done, total);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool repaint = item.isEmpty() || now - m_last_repaint >= REPAINT_MS;
    merge_box->show_text(text, repaint);
    if (repaint) {
        m_last_repaint = now;
        QApplication::processEvents();
    }
}

void MainWindow::job_finished(JobKind)
{
    if (!merge_box)
        return;
    ProgressBox *box = merge_box;
    merge_box = nullptr;
    box->finish(0);
    box->deleteLater();
}

void MainWindow::search_matched(const QStringList &names, qint64 count)
{
    if (FileList *list = listwidget->active_list()) {
        const QSet<QString> found(names.cbegin(), names.cend());
        list->set_hidden([&found](const QString &name, bool hidden) {
            return hidden || !found.contains(name);
        });
    }
    if (message_box)
        message_box->finish(1);
    m_dialogs.information(this, QStringLiteral("Search finished"),
                          QStringLiteral("Found <b>%1</b> instances over <b>%2</b> files. "
                                         "Filtering list.")
                              .arg(count)
                              .arg(names.size()));
}

void MainWindow::search_failed(const QString &message)
{
    if (message_box)
        message_box->finish(0);
    m_dialogs.warning(this, QStringLiteral("Search failed"), message);
}
