#pragma once
// Plain POSIX file access for the archive library: reads and copies by
// offset, and errors that carry the system's reason.

#include "utils/errors.h"

#include <QByteArray>
#include <QString>

namespace kistlib {

// A refused read or write, with the system's error number, so that a caller
// can tell refused access from a missing folder or a full disk. The message
// ends with the system's own reason.
class FileError : public FileSystemError {
public:
    FileError(const QString &message, int error_number)
        : FileSystemError(message), m_error_number(error_number)
    {
    }
    int error_number() const { return m_error_number; }
    // Permission bits, ownership or a read-only mount stood in the way.
    bool access_refused() const;
    const char *type_name() const override { return "FileSystemError"; }

private:
    int m_error_number;
};

// "`what`: <the system's reason>" as a FileError.
[[noreturn]] void throw_file_error(const QString &what, int error_number);
// The system's text for an error number.
QString error_text(int error_number);

// A read-only file descriptor that closes itself.
class ReadFile {
public:
    explicit ReadFile(const QString &path);
    ~ReadFile();
    ReadFile(const ReadFile &) = delete;
    ReadFile &operator=(const ReadFile &) = delete;

    int fd() const { return m_fd; }
    qint64 size() const;
    // Up to `size` bytes at `offset`; fewer where the file ends sooner.
    QByteArray read_at(qint64 offset, qint64 size) const;
    // Reads up to `size` bytes at `offset` into `data`; the count read, less
    // where the file ends sooner.
    qint64 read_into(qint64 offset, char *data, qint64 size) const;

private:
    QString m_path;
    int m_fd = -1;
};

// Maps every page of a fresh buffer of 64 KB or more in one call, before a
// read fills it. Left to the read, each page would fault on its own, and on
// virtual machines above all a fault costs more than copying the page; where
// the system cannot, the read faults as usual. On memory in use already it
// costs a system call for nothing.
void populate(char *data, qint64 size);

// Writes all of `data` to `fd`; `name` is the file's name for errors.
void write_fd(int fd, const char *data, qint64 size, const QString &name);
// Copies `size` bytes at `offset` of one file to the current position of
// another, in the kernel where it can; a source that ends early is an error.
void copy_fd_range(int source_fd, qint64 offset, qint64 size, int target_fd,
                   const QString &source_name, const QString &target_name);

// A file opened for writing (created or truncated) that closes itself.
class WriteFile {
public:
    explicit WriteFile(const QString &path);
    ~WriteFile();
    WriteFile(const WriteFile &) = delete;
    WriteFile &operator=(const WriteFile &) = delete;
    int fd() const { return m_fd; }
    const QString &path() const { return m_path; }
    void write(const char *data, qint64 size) { write_fd(m_fd, data, size, m_path); }
    void close();

private:
    QString m_path;
    int m_fd = -1;
};

// Reads a whole file into memory.
QByteArray read_whole_file(const QString &path);

} // namespace kistlib

#include "kistlib/atomic_file.h"
