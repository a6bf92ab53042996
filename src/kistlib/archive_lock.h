#pragma once
// The advisory lock that keeps two programs from changing one archive at once.

#include "kistlib/file_io.h"

#include <QString>

#include <memory>

namespace kistlib {

// The archive is being changed by another program; the wait ran out.
class ArchiveBusyError : public FileError {
public:
    using FileError::FileError;
    const char *type_name() const override { return "ArchiveBusyError"; }
};

// An exclusive flock() on an archive file, held from construction to
// destruction: take it before reading an archive you mean to save, and keep
// it until the save is done. Another holder makes it wait up to wait_ms()
// and then fail with ArchiveBusyError.
//
// Within one process the lock is shared: a save that takes it while the
// caller already holds it goes ahead. A path where no file exists yet needs
// no lock. Symbolic links are followed, so every link to an archive locks
// the same file.
class ArchiveLock {
public:
    explicit ArchiveLock(const QString &path);
    ~ArchiveLock();
    ArchiveLock(const ArchiveLock &) = delete;
    ArchiveLock &operator=(const ArchiveLock &) = delete;

    // Whether a file was there to lock.
    bool held() const { return m_held != nullptr; }

    static int wait_ms();
    static void set_wait_ms(int ms);

    struct Held;

private:
    std::shared_ptr<Held> m_held;
};

} // namespace kistlib
