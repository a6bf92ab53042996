#pragma once
// The lifetime of a session job, private to the session's sources.

#include "archive_session.h"

// Busy from construction until finish() or destruction. Work queued while the
// job ran runs at finish(); after an error it is posted instead, so it does
// not run while the error unwinds.
class ArchiveSession::JobScope {
public:
    JobScope(ArchiveSession &session, JobKind kind, const QString &subject)
        : m_session(session), m_kind(kind)
    {
        m_session.m_cancel = false;
        m_session.set_busy(true);
        emit m_session.job_started(kind, subject);
    }
    ~JobScope()
    {
        if (m_finished)
            return;
        m_session.set_busy(false);
        emit m_session.job_finished(m_kind);
        std::vector<std::function<void()>> waiting;
        waiting.swap(m_session.m_waiting);
        for (auto &work : waiting)
            QMetaObject::invokeMethod(&m_session, std::move(work), Qt::QueuedConnection);
    }
    void finish()
    {
        m_finished = true;
        m_session.set_busy(false);
        emit m_session.job_finished(m_kind);
        m_session.run_waiting();
    }

private:
    ArchiveSession &m_session;
    JobKind m_kind;
    bool m_finished = false;
};
