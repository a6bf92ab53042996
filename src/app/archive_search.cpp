// Finding a text in the contents of every archived file: the window asks for
// the text and keeps a box up while the session's search thread runs.

#include "main_window.h"

#include "progress_box.h"
#include "settings.h"
#include "tabs/dialogs.h"

#include <QPushButton>

void MainWindow::search_archive(bool regex)
{
    if (!session->is_open() || session->busy())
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

    if (message_box)
        message_box->deleteLater();
    // It cannot be closed before the result is in: the thread reads the
    // archive until then.
    message_box = new ProgressBox(QStringLiteral("Search in progress"),
                                  QStringLiteral("Searching the archive, please wait..."),
                                  QMessageBox::Ok, this);
    message_box->button(QMessageBox::Ok)->setEnabled(false);
    session->start_search(*text, settings->encoding(), regex);
    // The result handler finishes the box.
    message_box->exec();
}
