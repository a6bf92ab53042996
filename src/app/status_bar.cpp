// The status bar: how many names the current list shows of how many, what the
// open archive is, and how much work is unsaved; and the filter box's mark
// for an expression that does not compile.

#include "main_window.h"

#include "job_progress_view.h"

#include "file_list.h"
#include "list_tabs.h"
#include "settings.h"
#include "tabs/search_box.h"
#include "utils/utils.h"


#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

void MainWindow::create_status_bar()
{
    QStatusBar *bar = statusBar();
    m_count_label = new QLabel(bar);
    m_clear_filter = new QToolButton(bar);
    m_clear_filter->setText(QStringLiteral("Clear filter"));
    m_clear_filter->setToolTip(QStringLiteral("Show every name of this list again"));
    m_clear_filter->setAutoRaise(true);
    connect(m_clear_filter, &QToolButton::clicked, this, [this] {
        if (FileList *list = lists->active_list())
            list->set_hidden([](const QString &, bool) { return false; });
        search->setEditText(QString());
        show_filter_error(QString());
    });
    // Escape in the filter box shows every name again.
    search->escape_callback = [this] { m_clear_filter->click(); };
    m_archive_label = new QLabel(bar);
    m_unsaved_label = new QLabel(bar);
    bar->addPermanentWidget(m_count_label);
    bar->addPermanentWidget(m_clear_filter);
    bar->addPermanentWidget(m_archive_label);
    bar->addPermanentWidget(m_unsaved_label);
    connect(lists, &QTabWidget::currentChanged, this, &MainWindow::update_status);
    update_status();
}

void MainWindow::update_status()
{
    if (!m_count_label)
        return;
    FileList *list = lists->active_list();
    const int total = list ? int(list->files_list().size()) : 0;
    const int shown = list ? list->model_of()->visible_count() : 0;
    m_count_label->setText(QStringLiteral("%1 of %2 files shown").arg(shown).arg(total));
    m_clear_filter->setVisible(shown < total);
    if (!session->is_open()) {
        m_archive_label->clear();
        m_unsaved_label->clear();
        return;
    }
    const kistlib::BaseArchive *archive = session->archive();
    const bool large = session->on_disk();
    QString about = archive->header + QStringLiteral(", ")
                    + (large ? QStringLiteral("large archive") : QStringLiteral("in memory"));
    if (!session->path().isEmpty())
        about += QStringLiteral(", ") + human_readable_size(QFileInfo(session->path()).size());
    m_archive_label->setText(about);
    QStringList unsaved;
    if (const int count = session->unsaved_count())
        unsaved << counted(count, QStringLiteral("unsaved change"));
    if (const int tabs = session->unsaved_documents())
        unsaved << counted(tabs, QStringLiteral("unsaved tab"));
    m_unsaved_label->setText(unsaved.join(QStringLiteral(", ")));
}

void MainWindow::show_filter_error(const QString &error)
{
    if (error.isEmpty()) {
        if (search->property("invalid").toBool()) {
            search->setProperty("invalid", false);
            search->setStyleSheet(QString());
            search->setToolTip(QString());
            statusBar()->clearMessage();
        }
        return;
    }
    const QString text = QStringLiteral("Invalid regular expression: %1").arg(error);
    search->setProperty("invalid", true);
    search->setStyleSheet(QStringLiteral("QComboBox { border: 2px solid #e0443e; }"));
    search->setToolTip(text);
    statusBar()->showMessage(text);
}
