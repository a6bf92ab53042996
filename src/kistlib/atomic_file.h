#pragma once
// A file that replaces its target only when complete.

#include <QString>

#include <memory>

namespace kistlib {

class ArchiveLock;

// Writes a new file beside the target and moves it over the target on
// commit(), so the target is either the old file or the new one. Dropped
// without commit(), nothing of the new file stays.
//
// The new file is unnamed (O_TMPFILE) where the file system allows, so even a
// killed process leaves nothing behind; otherwise it has a hidden name, which
// is removed on SIGINT and SIGTERM as well.
//
// A save (the default) also:
// - follows symbolic links to the file they point at, and keeps the links;
// - refuses a file whose permission bits forbid writing, even for root;
// - keeps the replaced file's mode, owner and group;
// - holds the archive lock (ArchiveLock) on the target until it is done;
// - flushes the file to the disk before the move and the folder after it;
// - where the folder takes no new file, writes the new file in the
//   temporary folder and copies it over the target: that save is not atomic
//   (atomic() is false afterwards, and a warning says so). The new file is
//   named there before the copy starts and kept until it is complete, so an
//   interrupted copy can be finished by hand; the warning names it.
// A target that is a device or a pipe (/dev/stdout, a named pipe) is written
// into directly: moving a new file over it would put a plain file where it was.
// An extraction only writes through the new file and moves it into place.
class AtomicFile {
public:
    enum class Purpose { Save, Extract };

    explicit AtomicFile(const QString &target, Purpose purpose = Purpose::Save);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    void write(const char *data, qint64 size);
    void write(const QByteArray &data) { write(data.constData(), data.size()); }
    // Copies `size` bytes from `source_fd` at `offset`, in the kernel where it can.
    void copy_from(int source_fd, qint64 offset, qint64 size, const QString &source_name);
    void commit();

    // The file written: the target, or the file its links lead to.
    const QString &target() const { return m_target; }
    int fd() const { return m_fd; }
    // False when the new bytes had to be copied over the target.
    bool atomic() const { return !m_copy_over; }

    // Whether the folder takes unnamed files (O_TMPFILE).
    static bool unnamed_files_work(const QString &folder);
    // Tests turn unnamed files off to exercise the named ones.
    static void allow_unnamed_files(bool allow);

private:
    void _open_temporary(const QString &folder, bool copy_over);
    void _name_copy_source();
    void _copy_over_target();
    void _link_into_place();

    QString m_target;
    Purpose m_purpose;
    QString m_temp_path; // empty for an unnamed file
    int m_fd = -1;
    int m_slot = -1; // the named file's place in the signal clean-up list
    bool m_copy_over = false;
    // The named new file outlives this object (an incomplete copy over the target).
    bool m_keep_temp = false;
    // The target is a device or a pipe, written into as it is.
    bool m_direct = false;
    std::unique_ptr<ArchiveLock> m_lock;
};

// The file a path finally names, following symbolic links (also one that
// points at a file yet to be made). A path that is no link comes back absolute.
QString resolve_links(const QString &path);

} // namespace kistlib
