#pragma once
// How far the long operations of the library have come (extraction, a
// rewrite, building an archive from a folder, a content search), for whoever
// shows it. The library reports to the observer installed on its thread, if
// any; without one a report costs a test and nothing more.

#include <QtGlobal>

namespace kistlib {

class ProgressObserver {
public:
    virtual ~ProgressObserver() = default;
    // An operation begins, with the files and bytes it will go through.
    virtual void started(qint64 total_files, qint64 total_bytes) = 0;
    // How many of them are done so far.
    virtual void advanced(qint64 files_done, qint64 bytes_done) = 0;
};

// Installs an observer on the calling thread for the life of the scope.
class ProgressScope {
public:
    explicit ProgressScope(ProgressObserver *observer);
    ~ProgressScope();
    ProgressScope(const ProgressScope &) = delete;
    ProgressScope &operator=(const ProgressScope &) = delete;

private:
    ProgressObserver *m_previous;
};

// What the library calls.
void progress_started(qint64 total_files, qint64 total_bytes);
void progress_advanced(qint64 files_done, qint64 bytes_done);

} // namespace kistlib
