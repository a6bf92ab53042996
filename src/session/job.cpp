/*
 * Job runs one piece of work, either on a new QThread (start) or on the calling thread (run_here),
 * keeps its return value or exception in m_outcome, and emits finished from the Job's own thread
 * through deliver. The work gets a Control, which forwards progress reports and runs questions on
 * the Job's thread while a worker waits for the answer. cancel only raises a flag; execute copies
 * it into the outcome once the work returns.
 */
#include "job.h"

#include <QDateTime>
#include <QEventLoop>
#include <QThread>

namespace {

// The shortest time between two progress reports of a running job.
constexpr qint64 REPORT_MS = 40;

bool on_thread_of(const QObject &object)
{
    return QThread::currentThread() == object.thread();
}

} // namespace

void Job::Control::progress(qint64 done, qint64 total, qint64 bytes, const QString &item)
{
    // On the job's own thread each report is delivered as it comes: the
    // observers may act on a given step.
    if (on_thread_of(m_job)) {
        m_job.report(done, total, bytes, item);
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Edge reports always pass: the first one, done 0, or done reaching total. Others are
    // throttled: after a report at 100 ms, one at 120 is dropped and one at 145 is sent.
    const bool edge = done == 0 || done >= total || m_last_report < 0;
    if (!edge && now - m_last_report < REPORT_MS)
        return;
    m_last_report = now;
    // item is copied into the queued lambda, so the report outlives this call.
    QMetaObject::invokeMethod(
        &m_job, [job = &m_job, done, total, bytes, item] { job->report(done, total, bytes, item); },
        Qt::QueuedConnection);
}

void Job::Control::on_owner(const std::function<void()> &work)
{
    if (on_thread_of(m_job)) {
        work();
        return;
    }
    std::exception_ptr error;
    // BlockingQueuedConnection keeps the worker waiting until the Job's thread has run the lambda,
    // which is why locals may be captured by reference; an exception there is carried back and
    // rethrown on the worker.
    QMetaObject::invokeMethod(
        &m_job,
        [&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

SessionQuestions::Answer Job::Control::overwrite(const QString &name)
{
    // With no SessionQuestions the answer stays No.
    auto answer = SessionQuestions::Answer::No;
    on_owner([&] {
        emit m_job.question(name);
        if (m_job.m_questions)
            answer = m_job.m_questions->overwrite(name);
    });
    return answer;
}

bool Job::Control::save_over_changed_file(const QString &path)
{
    bool answer = false;
    on_owner([&] {
        emit m_job.question(path);
        answer = m_job.m_questions && m_job.m_questions->save_over_changed_file(path);
    });
    return answer;
}

Job::Job(const QString &title, Work work, SessionQuestions *questions, QObject *parent)
    : QObject(parent), m_title(title), m_work(std::move(work)), m_questions(questions)
{
}

Job::~Job()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void Job::start()
{
    if (m_running || m_done)
        return;
    m_running = true;
    // The thread queues deliver back to the Job's thread, so finished is emitted there and not on
    // the worker.
    m_thread = QThread::create([this] {
        execute();
        QMetaObject::invokeMethod(this, &Job::deliver, Qt::QueuedConnection);
    });
    m_thread->start();
}

void Job::run_here()
{
    if (m_running || m_done)
        return;
    m_running = true;
    // Both steps run before run_here returns, so finished has been emitted by then.
    execute();
    deliver();
}

void Job::cancel()
{
    // A job not running ignores cancel; the exchange makes cancelling fire only once.
    if (!m_running || m_cancel.exchange(true))
        return;
    emit cancelling();
}

void Job::wait()
{
    if (m_done || !m_running)
        return;
    // The work may need this thread (questions, the session's news): keep it
    // answering until the job is over.
    QEventLoop loop;
    connect(this, &Job::finished, &loop, &QEventLoop::quit);
    if (!m_done)
        loop.exec();
}

void Job::execute()
{
    Control control(*this);
    try {
        m_outcome.value = m_work(control);
    } catch (...) {
        m_outcome.error = std::current_exception();
    }
    // The flag is recorded whether the work returned or threw.
    m_outcome.cancelled = m_cancel.load();
}

void Job::deliver()
{
    // deliver is queued as the thread's last step, so this waits only for the thread to exit
    // before finished is emitted.
    if (m_thread)
        m_thread->wait();
    m_running = false;
    m_done = true;
    emit finished(m_outcome);
}

void Job::report(qint64 done, qint64 total, qint64 bytes, const QString &item)
{
    // The counts are kept so they can be read after the signal.
    m_done_count = done;
    m_total_count = total;
    m_bytes = bytes;
    emit progress(done, total, bytes, item);
}
