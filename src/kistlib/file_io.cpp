/*
 * Wraps the POSIX calls the archive library needs: descriptors that close themselves, reads and
 * writes that loop until done and retry on EINTR, and a copy between files that stays in the
 * kernel when it can and falls back to reading and writing. Every failure goes through
 * throw_file_error, so callers get a FileError that carries errno and the system's text. Callers
 * can then judge that number, for example as refused access or as a failure of the whole disk.
 */
#include "file_io.h"

#include "utils/errors.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kistlib {

QString error_text(int error_number)
{
    // The C library's text for the number, decoded from the local 8-bit encoding.
    return QString::fromLocal8Bit(std::strerror(error_number));
}

bool FileError::access_refused() const
{
    // EROFS counts as refused access, because a read-only mount refuses a write just as permission
    // bits do.
    return m_error_number == EACCES || m_error_number == EPERM || m_error_number == EROFS;
}

void throw_file_error(const QString &what, int error_number)
{
    throw FileError(what + QStringLiteral(": ") + error_text(error_number), error_number);
}

void write_fd(int fd, const char *data, qint64 size, const QString &name)
{
    while (size > 0) {
        // Each call asks for at most 1 GiB. A write may take fewer bytes than asked, so the loop
        // moves `data` past what was written and goes on until nothing is left.
        const ssize_t written = ::write(fd, data, size_t(std::min<qint64>(size, 1 << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw_file_error(QStringLiteral("Could not write '%1'").arg(name), errno);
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
        // The kernel advances in_offset, and a null target offset uses the target's own position.
        // After a partial kernel copy, the fallback below resumes at the same source offset and
        // appends to the same target position.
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
        // These errors mean the kernel copy cannot be used for this pair of files, not that the
        // data failed, so the remaining bytes go through pread and write.
        if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP
            || errno == EBADF)
            break;
        throw_file_error(QStringLiteral("Could not copy from '%1' to '%2'").arg(source_name, target_name),
                         errno);
    }
    QByteArray buffer;
    while (size > 0) {
        // The buffer holds at most 1 MiB and is reused for each chunk.
        const qint64 chunk = std::min<qint64>(size, 1 << 20);
        buffer.resize(chunk);
        const ssize_t got = ::pread(source_fd, buffer.data(), size_t(chunk), in_offset);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw_file_error(QStringLiteral("Could not read '%1'").arg(source_name), errno);
        }
        // Reported as EIO, so a caller that sorts errors by number treats a source that ends early
        // as an I/O failure.
        if (got == 0)
            throw FileError(QStringLiteral("Could not read '%1': the file ended early.").arg(source_name),
                            EIO);
        write_fd(target_fd, buffer.constData(), got, target_name);
        in_offset += got;
        size -= got;
    }
}

ReadFile::ReadFile(const QString &path) : m_path(path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        throw_file_error(QStringLiteral("Could not open '%1'").arg(path), errno);
}

ReadFile::~ReadFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 ReadFile::size() const
{
    struct stat st;
    // Asked afresh on each call, so the size follows the file if it grows or shrinks.
    if (::fstat(m_fd, &st) != 0)
        throw_file_error(QStringLiteral("Could not read '%1'").arg(m_path), errno);
    return st.st_size;
}

void populate(char *data, qint64 size)
{
#ifdef __linux__
#ifndef MADV_POPULATE_WRITE
// Defined where the system headers lack it. The result of madvise is ignored, so a kernel that
// refuses the flag only costs the call.
#define MADV_POPULATE_WRITE 23
#endif
    constexpr qint64 LARGE = 64 << 10;
    if (size < LARGE)
        return;
    const auto page = quintptr(::sysconf(_SC_PAGESIZE));
    // Only whole pages inside the buffer are advised: start rounds up and end rounds down. With
    // 4096-byte pages, data at 0x1010 and size 0x10000 give 0x2000 to 0x11000.
    const quintptr start = (quintptr(data) + page - 1) & ~(page - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(page - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

QByteArray ReadFile::read_at(qint64 offset, qint64 size) const
{
    // An offset at or past the end gives an empty array rather than a negative size.
    const qint64 available = std::max<qint64>(0, this->size() - offset);
    size = std::min(size, available);
    QByteArray result(size, Qt::Uninitialized);
    // Trimmed to the bytes actually read, in case the file shrank after size() was taken.
    result.truncate(read_into(offset, result.data(), size));
    return result;
}

qint64 ReadFile::read_into(qint64 offset, char *data, qint64 size) const
{
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::pread(m_fd, data + done, size_t(size - done), offset + done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw_file_error(QStringLiteral("Could not read '%1'").arg(m_path), errno);
        }
        // End of file stops the loop early; the count tells the caller how much arrived.
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

WriteFile::WriteFile(const QString &path) : m_path(path)
{
    m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m_fd < 0)
        throw_file_error(QStringLiteral("Could not write '%1'").arg(path), errno);
}

WriteFile::~WriteFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void WriteFile::close()
{
    const int fd = m_fd;
    // Cleared before close, so the destructor never closes the number a second time, even when
    // close fails and throws.
    m_fd = -1;
    if (::close(fd) != 0)
        throw_file_error(QStringLiteral("Could not write '%1'").arg(m_path), errno);
}

QByteArray read_whole_file(const QString &path)
{
    ReadFile file(path);
    // Reads as many bytes as the file holds when size() is asked.
    return file.read_at(0, file.size());
}

} // namespace kistlib
