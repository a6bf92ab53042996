// Merging other archives into the open one, and dropping files, folders and
// archives onto the window.

#include "main_window.h"

#include "settings.h"
#include "tabs/dialogs.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

void MainWindow::merge_archives()
{
    QStringList files = m_dialogs.open_files(this, QStringLiteral("Select an archive to merge"),
                                             settings->last_dir(),
                                             QStringLiteral("Big files (*.big);;All files (*)"));
    if (files.isEmpty() || session->busy())
        return;
    std::reverse(files.begin(), files.end());
    // Each merged archive's names reach the lists with the session's news,
    // also when a later one fails.
    for (const QString &file : std::as_const(files))
        _merge_archives(file);
    settings->set_last_dir(QFileInfo(files.first()).absolutePath());
}

QStringList MainWindow::_merge_archives(const QString &archive_path)
{
    if (report_changed_archive())
        return {};
    const MergeResult result = session->merge(archive_path, settings->large_archive());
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
    return result.merged;
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    // Nothing lands in an archive a job holds.
    if (!event->mimeData()->hasUrls() || session->busy())
        return;
    bool skip_all = false;
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl &url : urls) {
        const QString file = url.toLocalFile();
        if (file.isEmpty())
            continue;
        if (file.endsWith(QLatin1String(".big"))) {
            _open(file);
            break;
        }
        if (!session->is_open())
            continue;
        if (QFileInfo(file).isFile()) {
            const Addition result = _add_file(file, false, !skip_all);
            if (result.answer == QMessageBox::YesToAll)
                skip_all = true;
        } else {
            _add_folder(file);
        }
    }
    event->acceptProposedAction();
}
