#pragma once
// A long operation on the open archive (merge, extraction, content search,
// save): one object the window shows in its progress view and may cancel.
//
// The work runs on a worker thread after start(), or on the calling thread
// with run_here() (the command line and synchronous callers). Everything the
// work does to the outside world goes through its Control: progress reports,
// questions to the user (answered on the job's own thread by the session's
// questions interface) and news the session sends its observers. `finished`
// always arrives on the job's own thread, once.

#include "session_questions.h"

#include <QObject>
#include <QString>

#include <any>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class QThread;

class Job : public QObject {
    Q_OBJECT
public:
    class Control {
    public:
        explicit Control(Job &job) : m_job(job) {}
        bool cancelled() const { return m_job.m_cancel.load(); }
        // Reports how far the work got. From a worker thread, between the
        // first and the last report one goes out at most every few dozen
        // milliseconds, so a fast loop does not flood the window.
        void progress(qint64 done, qint64 total, qint64 bytes, const QString &item = QString());
        // Runs `work` on the job's own thread and waits for it: where the
        // session tells its observers and touches what the window reads.
        void on_owner(const std::function<void()> &work);
        SessionQuestions::Answer overwrite(const QString &name);
        bool save_over_changed_file(const QString &path);

    private:
        Job &m_job;
        qint64 m_last_report = -1;
    };

    struct Outcome {
        bool cancelled = false;
        // The error that ended the work, null when it ran to its end.
        std::exception_ptr error;
        std::any value;
    };

    using Work = std::function<std::any(Control &)>;

    Job(const QString &title, Work work, SessionQuestions *questions, QObject *parent = nullptr);
    // Waits for the worker thread: the work may hold references to the session.
    ~Job() override;

    const QString &title() const { return m_title; }
    void start();
    void run_here();
    // Asks the work to stop at its next step; it decides what it keeps.
    void cancel();
    bool running() const { return m_running; }
    bool done() const { return m_done; }
    // Blocks until the job has finished and `finished` went out.
    void wait();

    const Outcome &outcome() const { return m_outcome; }
    template <class T> const T &value() const { return std::any_cast<const T &>(m_outcome.value); }
    // Raises the error that ended the work, if one did.
    void rethrow() const
    {
        if (m_outcome.error)
            std::rethrow_exception(m_outcome.error);
    }

    // The last progress reported.
    qint64 done_count() const { return m_done_count; }
    qint64 total_count() const { return m_total_count; }
    qint64 bytes() const { return m_bytes; }

signals:
    void progress(qint64 done, qint64 total, qint64 bytes, const QString &item);
    // A question is about to be put to the user; its answer comes from the
    // session's questions interface.
    void question(const QString &subject);
    void cancelling();
    void finished(const Job::Outcome &outcome);

private:
    void execute();
    void deliver();
    void report(qint64 done, qint64 total, qint64 bytes, const QString &item);

    QString m_title;
    Work m_work;
    SessionQuestions *m_questions;
    std::atomic<bool> m_cancel{false};
    bool m_running = false;
    bool m_done = false;
    QThread *m_thread = nullptr;
    Outcome m_outcome;
    qint64 m_done_count = 0;
    qint64 m_total_count = 0;
    qint64 m_bytes = 0;
};
