#include "atomic_file.h"

#include "archive_lock.h"
#include "base_archive.h"
#include "file_io.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kistlib {

namespace {

std::atomic<bool> g_allow_unnamed{true};

// Named temporary files that SIGINT and SIGTERM remove before the process
// ends. Slots hold strdup()ed paths, so the handler only reads memory.
constexpr int TEMP_SLOTS = 64;
std::atomic<char *> g_temp_paths[TEMP_SLOTS];
struct sigaction g_previous_int;
struct sigaction g_previous_term;
std::once_flag g_handlers_installed;

void remove_temporaries(int signal_number)
{
    for (auto &slot : g_temp_paths) {
        if (char *path = slot.load())
            ::unlink(path);
    }
    // Then the signal takes its course: the handler that was there before
    // ours, or the default, which ends the process.
    const struct sigaction &previous = signal_number == SIGINT ? g_previous_int : g_previous_term;
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL
        && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal_number);
        return;
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void install_handlers()
{
    std::call_once(g_handlers_installed, [] {
        struct sigaction action {};
        action.sa_handler = remove_temporaries;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        // A signal the program ignores (a background job's SIGINT) stays ignored.
        for (auto [number, previous] : {std::pair{SIGINT, &g_previous_int}, std::pair{SIGTERM, &g_previous_term}}) {
            ::sigaction(number, nullptr, previous);
            if (previous->sa_handler != SIG_IGN)
                ::sigaction(number, &action, nullptr);
        }
    });
}

int register_temporary(const QString &path)
{
    install_handlers();
    char *copy = ::strdup(QFile::encodeName(path).constData());
    for (int i = 0; i < TEMP_SLOTS; ++i) {
        char *expected = nullptr;
        if (g_temp_paths[i].compare_exchange_strong(expected, copy))
            return i;
    }
    std::free(copy); // more saves at once than slots: this one is not cleaned on a signal
    return -1;
}

void unregister_temporary(int slot)
{
    if (slot >= 0)
        std::free(g_temp_paths[slot].exchange(nullptr));
}

// Whether the permission bits of `st` let this process write. Root may write
// anything, but a file nobody may write was made so on purpose.
bool bits_allow_writing(const QByteArray &path, const struct stat &st)
{
    if (::geteuid() == 0)
        return (st.st_mode & 0222) != 0;
    return ::faccessat(AT_FDCWD, path.constData(), W_OK, AT_EACCESS) == 0;
}

mode_t process_umask()
{
    // Read once: reading it means setting it, which is not safe while other
    // threads make files.
    static const mode_t mask = [] {
        const mode_t value = ::umask(0);
        ::umask(value);
        return value;
    }();
    return mask;
}

QString random_suffix()
{
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

void sync_folder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        qCWarning(lcArchive).noquote()
            << QStringLiteral("Could not flush the folder '%1': %2").arg(folder, error_text(errno));
    ::close(fd);
}

} // namespace

QString resolve_links(const QString &path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int depth = 0; depth < 40; ++depth) {
        const QByteArray encoded = QFile::encodeName(current);
        struct stat st;
        if (::lstat(encoded.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        QByteArray link(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(encoded.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            return current;
        link.truncate(length);
        const QString next = QFile::decodeName(link);
        current = QDir::cleanPath(QDir::isAbsolutePath(next)
                                      ? next
                                      : QFileInfo(current).absolutePath() + QLatin1Char('/') + next);
    }
    throw_file_error(QStringLiteral("Could not follow the links of '%1'").arg(path), ELOOP);
}

bool AtomicFile::unnamed_files_work(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void AtomicFile::allow_unnamed_files(bool allow)
{
    g_allow_unnamed.store(allow);
}

AtomicFile::AtomicFile(const QString &target, Purpose purpose) : m_purpose(purpose)
{
    const bool save = purpose == Purpose::Save;
    // Checked by the name given: /dev/stdout leads to a pipe that has no path.
    struct stat given;
    const QByteArray given_name = QFile::encodeName(target);
    if (save && ::stat(given_name.constData(), &given) == 0 && !S_ISREG(given.st_mode) && !S_ISDIR(given.st_mode)) {
        m_target = target;
        m_fd = ::open(given_name.constData(), O_WRONLY | O_CLOEXEC);
        if (m_fd < 0)
            throw_file_error(QStringLiteral("Could not write '%1'").arg(m_target), errno);
        m_direct = true;
        return;
    }
    m_target = save ? resolve_links(target) : QFileInfo(target).absoluteFilePath();
    const QByteArray encoded = QFile::encodeName(m_target);
    const QString folder = QFileInfo(m_target).absolutePath();
    if (!save) {
        _open_temporary(folder, false);
        if (!m_temp_path.isEmpty())
            ::fchmod(m_fd, 0666 & ~process_umask());
        return;
    }

    struct stat st;
    const bool exists = ::stat(encoded.constData(), &st) == 0;
    m_lock = std::make_unique<ArchiveLock>(m_target);
    if (exists) {
        if (S_ISDIR(st.st_mode))
            throw_file_error(QStringLiteral("Could not write '%1'").arg(m_target), EISDIR);
        if (!bits_allow_writing(encoded, st))
            throw_file_error(QStringLiteral("Could not write '%1'").arg(m_target), EACCES);
    }

    // A folder whose bits forbid new files (even to root) gets none: the new
    // file goes to the temporary folder and is copied over the target.
    struct stat folder_st;
    const QByteArray folder_encoded = QFile::encodeName(folder);
    if (::stat(folder_encoded.constData(), &folder_st) != 0)
        throw_file_error(QStringLiteral("Could not write '%1'").arg(m_target), errno);
    const bool folder_writable = bits_allow_writing(folder_encoded, folder_st);
    if (!exists && !folder_writable)
        throw_file_error(QStringLiteral("Could not create '%1'").arg(m_target), EACCES);
    bool copy_over = exists && !folder_writable;
    if (!copy_over) {
        try {
            _open_temporary(folder, false);
        } catch (const FileError &error) {
            if (!exists || !error.access_refused())
                throw;
            copy_over = true;
        }
    }
    if (copy_over) {
        _open_temporary(QDir::tempPath(), true);
        return;
    }

    if (exists) {
        // The new file takes the place of the old one with its owner, group
        // and mode; the owner first, as a change of owner clears set-id bits.
        if (::fchown(m_fd, st.st_uid, st.st_gid) != 0 && (st.st_uid != ::geteuid() || errno != EPERM))
            qCWarning(lcArchive).noquote()
                << QStringLiteral("Could not keep the owner of '%1': %2").arg(m_target, error_text(errno));
        ::fchmod(m_fd, st.st_mode & 07777);
    } else {
        ::fchmod(m_fd, 0666 & ~process_umask());
    }
}

void AtomicFile::_open_temporary(const QString &folder, bool copy_over)
{
    m_copy_over = copy_over;
    const QByteArray folder_encoded = QFile::encodeName(folder);
    if (g_allow_unnamed.load()) {
        // The mode is the one a new file gets (the umask applies); a save
        // sets its own before the file is linked in.
        m_fd = ::open(folder_encoded.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (m_fd >= 0)
            return;
        // File systems without unnamed files answer in several ways; the
        // named file below reports any real failure.
    }
    const QString base = copy_over ? QStringLiteral("quenbar-save") : QFileInfo(m_target).fileName();
    QByteArray pattern = QFile::encodeName(folder + QStringLiteral("/.") + base + QStringLiteral(".XXXXXX"));
    // SIGINT and SIGTERM wait until the new file is in the clean-up list.
    install_handlers();
    sigset_t block, previous;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &block, &previous);
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    const int error = errno;
    if (m_fd >= 0) {
        m_temp_path = QFile::decodeName(pattern);
        m_slot = register_temporary(m_temp_path);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (m_fd < 0)
        throw_file_error(QStringLiteral("Could not create a temporary file beside '%1'").arg(m_target), error);
}

AtomicFile::~AtomicFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temp_path.isEmpty() && !m_keep_temp)
        ::unlink(QFile::encodeName(m_temp_path).constData());
    unregister_temporary(m_slot);
}

void AtomicFile::write(const char *data, qint64 size)
{
    write_fd(m_fd, data, size, m_target);
}

void AtomicFile::copy_from(int source_fd, qint64 offset, qint64 size, const QString &source_name)
{
    copy_fd_range(source_fd, offset, size, m_fd, source_name, m_target);
}

void AtomicFile::_name_copy_source()
{
    // The complete new archive gets a name a user finds in the temporary
    // folder; it stays there until the copy over the target is complete, so
    // an interrupted copy can be finished by hand.
    const QString folder = QDir::tempPath();
    const QString base = QStringLiteral("quenbar-save-") + QFileInfo(m_target).fileName();
    if (!m_temp_path.isEmpty()) {
        const QString name = folder + QLatin1Char('/') + base + QLatin1Char('.') + random_suffix();
        if (::rename(QFile::encodeName(m_temp_path).constData(), QFile::encodeName(name).constData()) == 0)
            m_temp_path = name;
    } else {
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(m_fd);
        for (int attempt = 0;; ++attempt) {
            const QString name = folder + QLatin1Char('/') + base + QLatin1Char('.') + random_suffix();
            if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, QFile::encodeName(name).constData(),
                         AT_SYMLINK_FOLLOW)
                == 0) {
                m_temp_path = name;
                break;
            }
            if (errno != EEXIST || attempt > 10)
                throw_file_error(QStringLiteral("Could not write '%1'").arg(m_target), errno);
        }
    }
    // Neither a signal nor a failure of the copy may take it away now.
    unregister_temporary(m_slot);
    m_slot = -1;
    m_keep_temp = true;
}

void AtomicFile::_copy_over_target()
{
    _name_copy_source();
    // Not atomic: said before the copy starts, so that the new archive is
    // found whatever stops the copy.
    qCWarning(lcArchive).noquote()
        << QStringLiteral("The folder of '%1' takes no new files, so the archive is written elsewhere and "
                          "copied over it: this save is not atomic. Until the copy is complete, the new "
                          "archive is kept in '%2'.")
               .arg(m_target, m_temp_path);
    const qint64 size = ::lseek(m_fd, 0, SEEK_CUR);
    auto fail = [this](int error) {
        throw FileError(QStringLiteral("Could not write '%1': %2. The new archive is kept in '%3'.")
                            .arg(m_target, error_text(error), m_temp_path),
                        error);
    };
    const int out = ::open(QFile::encodeName(m_target).constData(), O_WRONLY | O_CLOEXEC);
    if (out < 0)
        fail(errno);
    int error = 0;
    try {
        copy_fd_range(m_fd, 0, size, out, m_temp_path, m_target);
    } catch (const FileError &copy_error) {
        error = copy_error.error_number();
    }
    if (!error && (::ftruncate(out, size) != 0 || ::fsync(out) != 0))
        error = errno;
    if (::close(out) != 0 && !error)
        error = errno;
    if (error)
        fail(error);
    // Complete: the copy is no longer needed.
    m_keep_temp = false;
}

void AtomicFile::_link_into_place()
{
    const QByteArray target = QFile::encodeName(m_target);
    if (m_temp_path.isEmpty()) {
        // Give the unnamed file a name. Straight at the target when nothing
        // is there (an extraction, mostly); else beside it, then over it.
        const QByteArray proc = "/proc/self/fd/" + QByteArray::number(m_fd);
        if (m_purpose == Purpose::Extract
            && ::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) == 0)
            return;
        for (int attempt = 0;; ++attempt) {
            const QString name = QFileInfo(m_target).absolutePath() + QStringLiteral("/.")
                                 + QFileInfo(m_target).fileName() + QLatin1Char('.') + random_suffix();
            m_slot = register_temporary(name);
            m_temp_path = name;
            if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, QFile::encodeName(name).constData(),
                         AT_SYMLINK_FOLLOW)
                == 0)
                break;
            const int error = errno;
            m_temp_path.clear();
            unregister_temporary(m_slot);
            m_slot = -1;
            if (error != EEXIST || attempt > 10)
                throw_file_error(QStringLiteral("Could not replace '%1'").arg(m_target), error);
        }
    }
    if (::rename(QFile::encodeName(m_temp_path).constData(), target.constData()) != 0)
        throw_file_error(QStringLiteral("Could not replace '%1'").arg(m_target), errno);
    m_temp_path.clear();
}

void AtomicFile::commit()
{
    if (m_direct) {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            throw_file_error(QStringLiteral("Could not write '%1'").arg(m_target), errno);
        return;
    }
    const bool save = m_purpose == Purpose::Save;
    if (save && ::fsync(m_fd) != 0)
        throw_file_error(QStringLiteral("Could not write '%1'").arg(m_target), errno);
    if (m_copy_over) {
        _copy_over_target();
    } else {
        _link_into_place();
        if (save)
            sync_folder(QFileInfo(m_target).absolutePath());
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && !m_copy_over)
        throw_file_error(QStringLiteral("Could not write '%1'").arg(m_target), errno);
    if (!m_temp_path.isEmpty()) {
        ::unlink(QFile::encodeName(m_temp_path).constData());
        m_temp_path.clear();
    }
    unregister_temporary(m_slot);
    m_slot = -1;
    m_lock.reset();
}

} // namespace kistlib
