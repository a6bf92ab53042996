/*
 * Fills the permanent right-hand part of a status bar with four widgets, added in order: a
 * shown-of-total count, the filter's clear button, a description of the open archive and a summary
 * of unsaved work. update recomputes all four from the active file list and the archive session.
 * The constructor runs it once and connects it to tab switches; that is the only trigger connected
 * here.
 */
#include "status_bar.h"

#include "file_list.h"
#include "filter_row.h"
#include "job_progress_view.h"
#include "list_tabs.h"
#include "session/archive_session.h"
#include "utils/utils.h"

#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QToolButton>

// Each widget is parented to the bar, and this object is a child of the bar, so all of them go
// with it.
StatusLine::StatusLine(QStatusBar &bar, ArchiveSession &session, FileListTabs &lists,
                       FilterRow &filter)
    : QObject(&bar), m_session(session), m_lists(lists)
{
    m_count_label = new QLabel(&bar);
    m_clear_filter = filter.make_clear_button(&bar);
    m_archive_label = new QLabel(&bar);
    m_unsaved_label = new QLabel(&bar);
    bar.addPermanentWidget(m_count_label);
    bar.addPermanentWidget(m_clear_filter);
    bar.addPermanentWidget(m_archive_label);
    bar.addPermanentWidget(m_unsaved_label);
    connect(&lists, &QTabWidget::currentChanged, this, &StatusLine::update);
    update();
}

void StatusLine::update()
{
    FileList *list = m_lists.active_list();
    // With no active list the count reads 0 of 0, which also hides the clear button.
    const int total = list ? int(list->files_list().size()) : 0;
    const int shown = list ? list->model_of()->visible_count() : 0;
    m_count_label->setText(QStringLiteral("%1 of %2 files shown").arg(shown).arg(total));
    // Example: 3 of 10 shown means the filter hides names, so the button appears; 10 of 10 hides
    // it.
    m_clear_filter->setVisible(shown < total);
    // With no archive open, both labels are cleared and the method returns before archive() is
    // touched.
    if (!m_session.is_open()) {
        m_archive_label->clear();
        m_unsaved_label->clear();
        return;
    }
    const kistlib::BaseArchive *archive = m_session.archive();
    // on_disk decides between the "large archive" and "in memory" wording.
    const bool large = m_session.on_disk();
    QString about = archive->header + QStringLiteral(", ")
                    + (large ? QStringLiteral("large archive") : QStringLiteral("in memory"));
    if (!m_session.path().isEmpty()) {
        // Bytes are whole, as in the list: "594 B", not "594.00 B".
        const qint64 size = QFileInfo(m_session.path()).size();
        about += QStringLiteral(", ") + human_readable_size(size, size < 1024 ? 0 : 2);
    }
    m_archive_label->setText(about);
    QStringList unsaved;
    // Each part appears only when its count is non-zero. For example, 2 changes and 1 tab give "2
    // unsaved changes, 1 unsaved tab" if counted pluralizes; when both counts are zero the label
    // is empty.
    if (const int count = m_session.unsaved_count())
        unsaved << counted(count, QStringLiteral("unsaved change"));
    if (const int tabs = m_session.unsaved_documents())
        unsaved << counted(tabs, QStringLiteral("unsaved tab"));
    m_unsaved_label->setText(unsaved.join(QStringLiteral(", ")));
}
