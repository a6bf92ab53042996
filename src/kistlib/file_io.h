#pragma once
// Plain POSIX file access for the archive library: a file that replaces its
// target only when complete, and reads and copies by offset.

#include <QByteArray>
#include <QString>

namespace kistlib {

// Writes to a temporary file in the target's own folder and renames it over
// the target on commit(), so the target is either the old file or the new one.
// Dropped without commit(), the temporary file is removed.
class AtomicFile {
public:
    explicit AtomicFile(const QString &target);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    void write(const char *data, qint64 size);
    void write(const QByteArray &data) { write(data.constData(), data.size()); }
    // Copies `size` bytes from `source_fd` at `offset`, in the kernel where it can.
    void copy_from(int source_fd, qint64 offset, qint64 size, const QString &source_name);
    void commit();

private:
    [[noreturn]] void fail(const QString &what, int error_number);

    QString m_target;
    QString m_temp_path;
    int m_fd = -1;
};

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

private:
    QString m_path;
    int m_fd = -1;
};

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
