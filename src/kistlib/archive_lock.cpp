/*
 * Takes an exclusive flock() on an archive file and shares it within the process through a map
 * from device and inode to a weak pointer of the held descriptor. The constructor follows links,
 * opens the file and reuses a live entry for the same file when there is one. Otherwise it tries a
 * non-blocking lock and polls until the deadline set by wait_ms(). Closing the descriptor in
 * Held's destructor releases the lock.
 */
#include "archive_lock.h"

#include "atomic_file.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kistlib {

namespace {

using FileId = std::pair<dev_t, ino_t>;

std::atomic<int> g_wait_ms{5000};
std::mutex g_mutex;
// Keyed by device and inode, so two paths to one file find one entry; weak, so the map never keeps
// a lock alive by itself.
std::map<FileId, std::weak_ptr<ArchiveLock::Held>> g_held;

} // namespace

struct ArchiveLock::Held {
    Held(int fd, FileId id) : fd(fd), id(id) {}
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    int fd;
    FileId id;
    ~Held()
    {
        ::close(fd); // releases the lock
        std::lock_guard lock(g_mutex);
        auto it = g_held.find(id);
        // Erased only if still expired: another thread may have stored a new Held for the same
        // file between this one's last owner going away and this lock.
        if (it != g_held.end() && it->second.expired())
            g_held.erase(it);
    }
};

int ArchiveLock::wait_ms()
{
    return g_wait_ms.load();
}

void ArchiveLock::set_wait_ms(int ms)
{
    // Read at each construction, so a change affects only locks taken afterwards.
    g_wait_ms.store(ms);
}

ArchiveLock::ArchiveLock(const QString &path)
{
    const QByteArray file = QFile::encodeName(resolve_links(path));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms());
    for (;;) {
        int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
        // A file the process may only write is opened for writing, since flock() takes either.
        if (fd < 0 && errno == EACCES)
            fd = ::open(file.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == EACCES)
                return; // nothing to lock yet, or nothing we may open: the save says why
            throw_file_error(QStringLiteral("Could not open '%1'").arg(path), errno);
        }
        struct stat st;
        if (::fstat(fd, &st) != 0) {
            const int error = errno;
            ::close(fd);
            throw_file_error(QStringLiteral("Could not open '%1'").arg(path), error);
        }
        const FileId id{st.st_dev, st.st_ino};
        {
            std::lock_guard lock(g_mutex);
            auto it = g_held.find(id);
            if (it != g_held.end()) {
                // Null when the last owner is being destroyed; this thread then takes a lock of
                // its own below.
                if ((m_held = it->second.lock())) {
                    ::close(fd);
                    return;
                }
            }
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // A writer that finished while we waited has moved a new file
            // into place: the lock must be on the file the path names now.
            struct stat now;
            if (::stat(file.constData(), &now) == 0 && now.st_dev == st.st_dev
                && now.st_ino == st.st_ino) {
                m_held = std::make_shared<Held>(fd, id);
                std::lock_guard lock(g_mutex);
                g_held[id] = m_held;
                return;
            }
            ::close(fd);
            continue;
        }
        const int error = errno;
        ::close(fd);
        // EWOULDBLOCK means another holder; an interrupted call is retried like it.
        if (error != EWOULDBLOCK && error != EINTR) {
            if (error == ENOLCK || error == EINVAL || error == EOPNOTSUPP)
                return; // a file system without locks
            throw_file_error(QStringLiteral("Could not lock '%1'").arg(path), error);
        }
        if (std::chrono::steady_clock::now() >= deadline)
            throw ArchiveBusyError(QStringLiteral("The archive '%1' is being changed by another "
                                                  "program. Try again when it has finished.")
                                       .arg(path),
                                   EWOULDBLOCK);
        // With the default 5000 ms this makes about a hundred tries before ArchiveBusyError.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

ArchiveLock::~ArchiveLock() = default;

} // namespace kistlib
