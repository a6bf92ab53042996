/*
 * Watches one folder with inotify on a QThread of its own and turns kernel records into
 * FolderEvent calls to the handler. begin opens a non-blocking inotify descriptor, watches the
 * folder, makes a self-pipe, then starts the thread. run polls both descriptors and translates
 * records until the pipe's read end wakes it. stop, also run by the destructor, writes one byte to
 * the pipe, joins the thread and closes all three descriptors.
 */
#include "folder_watcher.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

FolderWatcher::FolderWatcher(const QString &folder,
                             std::function<void(const FolderEvent &)> handler)
    : m_folder(QDir(folder).absolutePath()), m_handler(std::move(handler))
{
}

FolderWatcher::~FolderWatcher()
{
    stop();
}

bool FolderWatcher::begin()
{
    m_inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0)
        return false;
    // A finished write is one modification: reacting to every partial write
    // would take back half-written copies.
    const uint32_t mask = IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE
                          | IN_ONLYDIR;
    // Either failure closes the inotify descriptor and sets it back to -1, so a later stop closes
    // nothing twice; IN_ONLYDIR makes the watch fail when the path is not a folder.
    if (inotify_add_watch(m_inotify, QFile::encodeName(m_folder).constData(), mask) < 0
        || pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) < 0) {
        close(m_inotify);
        m_inotify = -1;
        return false;
    }
    start();
    return true;
}

void FolderWatcher::stop()
{
    // When begin never made the pipe nothing is written, and wait() on a thread that never started
    // returns at once.
    if (m_wake[1] >= 0) {
        const char byte = 0;
        // Any byte wakes the poll, so the write's result is not needed.
        [[maybe_unused]] const auto written = write(m_wake[1], &byte, 1);
    }
    // The thread is joined before its descriptors close, so run never polls a closed descriptor.
    wait();
    auto close_fd = [](int &fd) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    };
    close_fd(m_inotify);
    close_fd(m_wake[0]);
    close_fd(m_wake[1]);
}

void FolderWatcher::run()
{
    // Room for 16 records that each carry the longest possible name; read hands back whole records
    // only.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    // Where a moved file came from, by the kernel's move cookie.
    QHash<uint32_t, QString> moved_from;
    // Slot 1 is the self-pipe: any flag there, a readable byte or an error, ends the loop.
    pollfd fds[2] = {{m_inotify, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    for (;;) {
        // A poll cut short by a signal is retried; any other failure ends the thread without a
        // report.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        const ssize_t length = read(m_inotify, buffer, sizeof buffer);
        // The descriptor is non-blocking, so a read with nothing queued returns -1 and the loop
        // polls again.
        if (length <= 0)
            continue;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            // Each record is followed by len bytes of nul-padded name, so the next record starts
            // sizeof(inotify_event) + len further on.
            offset += ssize_t(sizeof(inotify_event) + event->len);
            if (event->len == 0)
                continue; // the folder itself
            const QString file = m_folder + QLatin1Char('/') + QFile::decodeName(event->name);
            if (event->mask & IN_MOVED_FROM) {
                // The source waits here under its cookie until the IN_MOVED_TO that carries the
                // same cookie.
                moved_from.insert(event->cookie, file);
            } else if (event->mask & IN_MOVED_TO) {
                // take() removes the entry; a cookie with no source gives an empty QString.
                m_handler({FolderEvent::Moved, moved_from.take(event->cookie), file});
            } else if (event->mask & IN_CLOSE_WRITE) {
                // A record carries one of these kinds, and the else-chain picks the first bit it
                // finds set.
                m_handler({FolderEvent::Modified, file, {}});
            } else if (event->mask & IN_CREATE) {
                m_handler({FolderEvent::Created, file, {}});
            } else if (event->mask & IN_DELETE) {
                m_handler({FolderEvent::Deleted, file, {}});
            }
        }
    }
}
