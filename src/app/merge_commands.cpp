// Merging other archives into the open one, dropping files, folders and
// archives onto the window, and dragging names out of it as files.

#include "main_window.h"

#include "file_list.h"
#include "job_progress_view.h"
#include "settings.h"
#include "tabs/dialogs.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>

void MainWindow::merge_archives()
{
    QStringList files = m_dialogs.open_files(this, QStringLiteral("Select an archive to merge"),
                                             settings->last_dir(),
                                             QStringLiteral("Big files (*.big);;All files (*)"));
    if (files.isEmpty() || refuse_while_busy())
        return;
    std::reverse(files.begin(), files.end());
    // Each merged archive's names reach the lists with the session's news,
    // also when a later one fails; a failure ends the merge there.
    for (const QString &file : std::as_const(files)) {
        const std::optional<MergeResult> result = merge_archive(file);
        if (!result || result->cancelled)
            break;
    }
    settings->set_last_dir(QFileInfo(files.first()).absolutePath());
}

std::optional<MergeResult> MainWindow::merge_archive(const QString &archive_path)
{
    if (report_changed_archive())
        return std::nullopt;
    MergeResult result;
    const bool ran = attempt([&] {
        Job *job = session->start_merge(archive_path, settings->large_archive());
        job->wait();
        job->rethrow();
        result = job->value<MergeResult>();
    });
    if (!ran)
        return std::nullopt;
    if (result.size_limit)
        m_dialogs.warning(this, QStringLiteral("File Size Error"),
                          QStringLiteral("File has reached maximum size, the BIG format only "
                                         "supports up to 4.3GB per archive."));
    if (!result.save_error.isEmpty())
        m_dialogs.warning(this, QStringLiteral("Merge stopped"),
                          QStringLiteral("The archive could not be saved to make room while "
                                         "merging, so the merge stopped. The files merged so far "
                                         "are kept and are not saved yet.<br><br>%1")
                              .arg(result.save_error.toHtmlEscaped()));
    if (result.cancelled)
        m_dialogs.information(this, QStringLiteral("Merge cancelled"),
                              QStringLiteral("The merge of %1 was cancelled. The %2 merged before "
                                             "are kept and are not saved yet.")
                                  .arg(QFileInfo(archive_path).fileName().toHtmlEscaped(),
                                       counted(result.merged.size(), QStringLiteral("file"))));
    return result;
}

namespace {

// The files of a drag out of a list: dropped back onto the window they would
// be added to the archive they came from.
bool droppable(const QMimeData *data)
{
    return data->hasUrls() && !data->hasFormat(QLatin1String(DRAGGED_NAMES_FORMAT));
}

} // namespace

QList<QUrl> MainWindow::write_for_drag(const QStringList &names)
{
    if (!m_drag_folder)
        m_drag_folder = std::make_unique<QTemporaryDir>(
            QDir::temp().filePath(QStringLiteral("quenbar-drag-XXXXXX")));
    if (!m_drag_folder->isValid()) {
        m_dialogs.warning(this, QStringLiteral("Error"),
                          QStringLiteral("Could not make a temporary folder for the dragged "
                                         "files: %1")
                              .arg(m_drag_folder->errorString()));
        m_drag_folder.reset();
        return {};
    }
    // A folder of its own for each drag: a file manager may still be copying
    // the files of the one before.
    const QString folder = QDir(m_drag_folder->path()).filePath(QString::number(++m_drag_count));
    const std::optional<ExtractReport> report = extract_job(folder, names);
    if (!report)
        return {};
    if (report->cancelled) {
        QDir(folder).removeRecursively();
        return {};
    }
    report_extraction(*report, QString());
    QList<QUrl> urls;
    const QFileInfoList written =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                   QDir::Name);
    for (const QFileInfo &entry : written)
        urls.append(QUrl::fromLocalFile(entry.absoluteFilePath()));
    return urls;
}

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
    if (!droppable(event->mimeData()) || refuse_while_busy())
        return;
    bool skip_all = false;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        const QString file = url.toLocalFile();
        if (file.isEmpty())
            continue;
        if (file.endsWith(QLatin1String(".big"))) {
            open_path(file);
            break;
        }
        if (!session->is_open())
            continue;
        if (QFileInfo(file).isFile()) {
            const Addition result = add_local_file(file, false, !skip_all);
            if (result.answer == QMessageBox::YesToAll)
                skip_all = true;
        } else {
            add_local_folder(file);
        }
    }
    event->acceptProposedAction();
}
