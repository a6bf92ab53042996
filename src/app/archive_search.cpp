// Finding a text in the contents of every archived file, and narrowing the
// current list to the files that hold it.

#include "archive_search.h"

#include "main_window.h"

#include "file_list.h"
#include "list_tabs.h"
#include "settings.h"
#include "kistlib/content_search.h"
#include "tabs/dialogs.h"
#include "utils/errors.h"

#include <QPushButton>
#include <QSet>

#include <new>

ArchiveSearchThread::ArchiveSearchThread(QObject *parent, const QString &search_,
                                         const QString &encoding_,
                                         const kistlib::BaseArchive *archive_, bool regex_)
    : QThread(parent), search(search_), encoding(encoding_), archive(archive_), regex(regex_)
{
}

void ArchiveSearchThread::run()
{
    try {
        const kistlib::SearchResult result =
            kistlib::search_archive(*archive, search, encoding, regex);
        emit matched(result.names, result.count);
    } catch (const QuenbarError &error) {
        emit failed(error.message());
    } catch (const std::bad_alloc &) {
        emit failed(QStringLiteral("Not enough memory to search this archive."));
    } catch (const std::exception &error) {
        emit failed(QString::fromLocal8Bit(error.what()));
    }
}

void MainWindow::search_archive(bool regex)
{
    if (!archive)
        return;
    QString label = QStringLiteral("This will search through the currently filtered list. "
                                   "Search keyword");
    if (regex)
        label += QStringLiteral(" (Regex)");
    label += QLatin1Char(':');
    const auto text = m_dialogs.get_text(this, QStringLiteral("Search archive"), label);
    if (!text)
        return;

    if (message_box)
        message_box->deleteLater();
    message_box = new QMessageBox(QMessageBox::Information, QStringLiteral("Search in progress"),
                                  QStringLiteral("Searching the archive, please wait..."),
                                  QMessageBox::Ok, this);
    message_box->button(QMessageBox::Ok)->setEnabled(false);
    // Escape and the title bar's close button would end the box early.
    message_box->setWindowFlag(Qt::WindowCloseButtonHint, false);
    message_box->setEscapeButton(static_cast<QAbstractButton *>(nullptr));

    if (search_thread)
        search_thread->deleteLater();
    search_thread = new ArchiveSearchThread(this, *text, settings->encoding(), archive.get(), regex);
    connect(search_thread, &ArchiveSearchThread::matched, this, &MainWindow::search_matched,
            Qt::QueuedConnection);
    connect(search_thread, &ArchiveSearchThread::failed, this, &MainWindow::search_failed,
            Qt::QueuedConnection);
    m_archive_busy = true;
    search_thread->start();
    message_box->exec();
}

void MainWindow::search_matched(const QStringList &names, qint64 count)
{
    search_thread->wait();
    if (FileList *list = listwidget->active_list()) {
        const QSet<QString> found(names.cbegin(), names.cend());
        list->set_hidden([&found](const QString &name, bool hidden) {
            return hidden || !found.contains(name);
        });
    }
    message_box->done(1);
    archive_freed();
    m_dialogs.information(this, QStringLiteral("Search finished"),
                          QStringLiteral("Found <b>%1</b> instances over <b>%2</b> files. "
                                         "Filtering list.")
                              .arg(count)
                              .arg(names.size()));
}

void MainWindow::search_failed(const QString &message)
{
    search_thread->wait();
    message_box->done(0);
    archive_freed();
    m_dialogs.warning(this, QStringLiteral("Search failed"), message);
}

void MainWindow::when_archive_free(std::function<void()> job)
{
    if (m_archive_busy)
        m_waiting_jobs.push_back(std::move(job));
    else
        job();
}

void MainWindow::archive_freed()
{
    m_archive_busy = false;
    std::vector<std::function<void()>> jobs;
    jobs.swap(m_waiting_jobs);
    for (auto &job : jobs)
        job();
}
