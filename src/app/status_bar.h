#pragma once
// The status bar's lasting part: how many names the current list shows of
// how many (with the button that clears the filter when it hides some), what
// the open archive is, and how much work is unsaved.

#include <QObject>

class ArchiveSession;
class FileListTabs;
class FilterRow;
class QLabel;
class QStatusBar;
class QToolButton;

class StatusLine : public QObject {
    Q_OBJECT
public:
    StatusLine(QStatusBar &bar, ArchiveSession &session, FileListTabs &lists, FilterRow &filter);

    void update();
    // The status bar's button that clears the filter.
    QToolButton *clear_button() const { return m_clear_filter; }

private:
    ArchiveSession &m_session;
    FileListTabs &m_lists;
    QLabel *m_count_label = nullptr;
    QToolButton *m_clear_filter = nullptr;
    QLabel *m_archive_label = nullptr;
    QLabel *m_unsaved_label = nullptr;
};
