#include "file_io.h"

#include "utils/errors.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kistlib {

static QString error_text(int error_number)
{
    return QString::fromLocal8Bit(std::strerror(error_number));
}

AtomicFile::AtomicFile(const QString &target) : m_target(QFileInfo(target).absoluteFilePath())
{
    const QFileInfo info(m_target);
    QByteArray pattern =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                          + QStringLiteral(".XXXXXX"));
    m_fd = ::mkstemp(pattern.data());
    if (m_fd < 0)
        fail(QStringLiteral("Could not create a temporary file beside '%1'").arg(m_target), errno);
    m_temp_path = QFile::decodeName(pattern);
    // mkstemp makes the file private; give it the target's permissions, or
    // those of a new file.
    struct stat st;
    mode_t mode;
    if (::stat(QFile::encodeName(m_target).constData(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(m_fd, mode);
}

AtomicFile::~AtomicFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temp_path.isEmpty())
        ::unlink(QFile::encodeName(m_temp_path).constData());
}

void AtomicFile::fail(const QString &what, int error_number)
{
    throw FileSystemError(what + QStringLiteral(": ") + error_text(error_number));
}

void write_fd(int fd, const char *data, qint64 size, const QString &name)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(std::min<qint64>(size, 1 << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw FileSystemError(
                QStringLiteral("Could not write '%1': %2").arg(name, error_text(errno)));
        }
        data += written;
        size -= written;
    }
}

void copy_fd_range(int source_fd, qint64 offset, qint64 size, int target_fd,
                   const QString &source_name, const QString &target_name)
{
    // copy_file_range keeps the bytes in the kernel; where the file systems
    // refuse it, fall back to reading and writing.
    loff_t in_offset = offset;
    while (size > 0) {
        const ssize_t copied = ::copy_file_range(source_fd, &in_offset, target_fd, nullptr,
                                                 size_t(std::min<qint64>(size, 1 << 30)), 0);
        if (copied > 0) {
            size -= copied;
            continue;
        }
        if (copied == 0)
            break; // the source ended early: the read below says so
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP
            || errno == EBADF)
            break;
        throw FileSystemError(QStringLiteral("Could not copy from '%1' to '%2': %3")
                                  .arg(source_name, target_name, error_text(errno)));
    }
    QByteArray buffer;
    while (size > 0) {
        const qint64 chunk = std::min<qint64>(size, 1 << 20);
        buffer.resize(chunk);
        const ssize_t got = ::pread(source_fd, buffer.data(), size_t(chunk), in_offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw FileSystemError(
                QStringLiteral("Could not read '%1': %2").arg(source_name, error_text(errno)));
        }
        if (got == 0)
            throw FileSystemError(
                QStringLiteral("Could not read '%1': the file ended early.").arg(source_name));
        write_fd(target_fd, buffer.constData(), got, target_name);
        in_offset += got;
        size -= got;
    }
}

void AtomicFile::write(const char *data, qint64 size)
{
    write_fd(m_fd, data, size, m_target);
}

void AtomicFile::copy_from(int source_fd, qint64 offset, qint64 size, const QString &source_name)
{
    copy_fd_range(source_fd, offset, size, m_fd, source_name, m_target);
}

void AtomicFile::commit()
{
    if (::close(m_fd) != 0) {
        m_fd = -1;
        fail(QStringLiteral("Could not write '%1'").arg(m_target), errno);
    }
    m_fd = -1;
    if (::rename(QFile::encodeName(m_temp_path).constData(),
                 QFile::encodeName(m_target).constData())
        != 0)
        fail(QStringLiteral("Could not replace '%1'").arg(m_target), errno);
    m_temp_path.clear();
}

ReadFile::ReadFile(const QString &path) : m_path(path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        throw FileSystemError(
            QStringLiteral("Could not open '%1': %2").arg(path, error_text(errno)));
}

ReadFile::~ReadFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 ReadFile::size() const
{
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        throw FileSystemError(
            QStringLiteral("Could not read '%1': %2").arg(m_path, error_text(errno)));
    return st.st_size;
}

QByteArray ReadFile::read_at(qint64 offset, qint64 size) const
{
    const qint64 available = std::max<qint64>(0, this->size() - offset);
    size = std::min(size, available);
    QByteArray result(size, Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::pread(m_fd, result.data() + done, size_t(size - done), offset + done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw FileSystemError(
                QStringLiteral("Could not read '%1': %2").arg(m_path, error_text(errno)));
        }
        if (got == 0)
            break;
        done += got;
    }
    result.truncate(done);
    return result;
}

WriteFile::WriteFile(const QString &path) : m_path(path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        throw FileSystemError(
            QStringLiteral("Could not write '%1': %2").arg(path, error_text(errno)));
}

WriteFile::~WriteFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void WriteFile::close()
{
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        throw FileSystemError(
            QStringLiteral("Could not write '%1': %2").arg(m_path, error_text(errno)));
}

QByteArray read_whole_file(const QString &path)
{
    ReadFile file(path);
    return file.read_at(0, file.size());
}

} // namespace kistlib
