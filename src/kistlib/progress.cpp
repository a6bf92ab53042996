/*
 * Routes progress reports to an observer kept per thread; scopes nest, each restoring the observer
 * it replaced.
 */
#include "progress.h"

namespace kistlib {

namespace {
thread_local ProgressObserver *t_observer = nullptr;
}

// Nested scopes must end innermost first, so each one restores its predecessor.
ProgressScope::ProgressScope(ProgressObserver *observer) : m_previous(t_observer)
{
    t_observer = observer;
}

ProgressScope::~ProgressScope()
{
    t_observer = m_previous;
}

void progress_started(qint64 total_files, qint64 total_bytes)
{
    if (t_observer)
        t_observer->started(total_files, total_bytes);
}

void progress_advanced(qint64 files_done, qint64 bytes_done)
{
    if (t_observer)
        t_observer->advanced(files_done, bytes_done);
}

} // namespace kistlib
