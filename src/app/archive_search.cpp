// Finding a text in the contents of every archived file: the window asks for
// the text and the session runs the search as a job.

#include "main_window.h"

#include "settings.h"
#include "tabs/dialogs.h"

#include <QStatusBar>

void MainWindow::search_archive(bool regex)
{
    if (!session->is_open() || refuse_while_busy())
        return;
    // Every file is searched; only the current list is narrowed.
    QString label = QStringLiteral("This searches the contents of every file in the archive "
                                   "and keeps the matching files in the current list. "
                                   "Search keyword");
    if (regex)
        label += QStringLiteral(" (Regex)");
    label += QLatin1Char(':');
    const auto text = m_dialogs.get_text(this, QStringLiteral("Search archive"), label);
    if (!text)
        return;
    if (report_changed_archive())
        return;

    // The result arrives as the session's news; a cancelled search filters nothing.
    Job *job = nullptr;
    if (!attempt([&] { job = session->start_search(*text, settings->encoding(), regex); }))
        return;
    job->wait();
    if (job->outcome().cancelled)
        statusBar()->showMessage(QStringLiteral("Search cancelled"), 5000);
}
