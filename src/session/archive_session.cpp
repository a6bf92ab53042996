/*
 * ArchiveSession holds one open archive and the bookkeeping around it: the names changed since the
 * last save to the user's file, a stamp of the file the archive reads, the scratch file of a new
 * large archive and an optional lock. Each public edit calls ensure_open and ensure_idle, makes
 * the archive call, records names through changed(), which drives emit_unsaved, and then emits its
 * own signal. A save passes through save_target and confirm_target to compare the file with its
 * stamp, then runs _write as a job, and written() resets the counts and stamps the file again.
 * While busy, when_idle queues work, and run_waiting runs the queue later.
 */
#include "archive_session.h"


#include "kistlib/disk_archive.h"
#include "kistlib/memory_archive.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

ArchiveSession::ArchiveSession(QObject *parent) : QObject(parent) {}

ArchiveSession::~ArchiveSession()
{
    // The work of a job reads the archive and may wait for this thread.
    if (m_job) {
        m_job->cancel();
        m_job->wait();
    }
    // The archive goes only once the job is over; with it gone, drop_scratch_file no longer sees a
    // disk archive using the scratch file and removes it.
    m_archive.reset();
    drop_scratch_file();
}

int ArchiveSession::unsaved_count() const
{
    // With no archive open the count is 0, whatever m_changed holds.
    return m_archive ? int(m_changed.size()) : 0;
}

void ArchiveSession::set_document_unsaved(const QObject *document, bool unsaved)
{
    const qsizetype before = m_unsaved_documents.size();
    if (unsaved)
        m_unsaved_documents.insert(document);
    else
        m_unsaved_documents.remove(document);
    // A signal goes out only when the set really grew or shrank, so marking an already unsaved
    // document again, or clearing one never marked, is silent.
    if (m_unsaved_documents.size() != before)
        emit unsaved_documents_changed(int(m_unsaved_documents.size()));
}

bool ArchiveSession::on_disk() const
{
    return dynamic_cast<const kistlib::InDiskArchive *>(m_archive.get()) != nullptr;
}

void ArchiveSession::when_idle(std::function<void()> work)
{
    // While busy, work is queued in arrival order; otherwise it runs at once, on this thread,
    // before when_idle returns.
    if (m_busy)
        m_waiting.push_back(std::move(work));
    else
        work();
}

void ArchiveSession::run_waiting()
{
    std::vector<std::function<void()>> waiting;
    // Swapping first means the loop walks a private copy: work that queues more work appends to
    // the fresh m_waiting rather than to the vector being walked.
    waiting.swap(m_waiting);
    for (auto &work : waiting)
        work();
}

void ArchiveSession::ensure_open() const
{
    if (!m_archive)
        throw ValueError(QStringLiteral("No archive is open."));
}

void ArchiveSession::ensure_idle() const
{
    if (m_busy)
        throw SessionBusyError(QStringLiteral(
            "Another operation is still working on the archive; try again when it has finished."));
}

void ArchiveSession::set_busy(bool busy)
{
    // busy_changed fires only when the state actually flips.
    if (m_busy == busy)
        return;
    m_busy = busy;
    emit busy_changed(busy);
}

void ArchiveSession::changed(const QStringList &names)
{
    // m_changed is a set, so a name changed twice counts once: two store_file calls on "a" leave
    // the count at 1.
    for (const QString &name : names)
        m_changed.insert(name);
    emit_unsaved();
}

void ArchiveSession::emit_unsaved()
{
    const int count = unsaved_count();
    // Only a new count is announced: storing a file already in m_changed keeps the count and emits
    // nothing.
    if (count == m_last_count)
        return;
    m_last_count = count;
    emit unsaved_changed(count > 0, count);
}

// ---- Lifecycle ------------------------------------------------------------

void ArchiveSession::open(const QString &file, bool large)
{
    ensure_idle();
    std::unique_ptr<kistlib::BaseArchive> archive;
    // The new archive is built before adopt closes the old one, so a file that cannot be opened
    // throws while the current archive stays open.
    if (large)
        archive = std::make_unique<kistlib::InDiskArchive>(file);
    else
        archive = kistlib::InMemoryArchive::open(file);
    adopt(std::move(archive), file);
}

void ArchiveSession::create(const QString &magic, bool large)
{
    ensure_idle();
    close();
    if (large) {
        // A fresh file in the temporary folder holds the new archive until it
        // is saved; it goes once the archive no longer needs it.
        QTemporaryFile file(QDir::temp().filePath(QStringLiteral("quenbar-XXXXXX.big")));
        // Without this the QTemporaryFile would delete the file when it leaves this block; the
        // path is kept in m_scratch_path so drop_scratch_file removes it later.
        file.setAutoRemove(false);
        if (!file.open())
            throw FileSystemError(QStringLiteral("Could not create a temporary archive in %1: %2")
                                      .arg(QDir::tempPath(), file.errorString()));
        const QString file_path = file.fileName();
        // Only the name is needed; the handle is released and the disk archive works with the
        // path.
        file.close();
        m_archive = kistlib::InDiskArchive::empty(file_path, magic);
        m_scratch_path = file_path;
    } else {
        m_archive = kistlib::InMemoryArchive::empty(magic);
    }
    // A new archive has no file of the user's: a save without a path then fails in save_target
    // with ValueError.
    m_path.clear();
    // A large archive stamps its scratch file; a memory archive stamps the empty m_path, which
    // file_changed then treats as never changed.
    stamp_source();
    emit created();
    emit_unsaved();
}

void ArchiveSession::adopt(std::unique_ptr<kistlib::BaseArchive> archive, const QString &file)
{
    ensure_idle();
    close();
    m_archive = std::move(archive);
    m_path = file;
    stamp_source();
    // An empty path stands for an archive with no file yet, announced as created rather than
    // opened.
    if (file.isEmpty())
        emit created();
    else
        emit opened(file);
    emit_unsaved();
}

void ArchiveSession::close()
{
    ensure_idle();
    if (!m_archive)
        return;
    // The archive is reset before drop_scratch_file, which keeps the scratch file as long as an
    // open disk archive names it as its file.
    m_archive.reset();
    m_lock.reset();
    drop_scratch_file();
    m_path.clear();
    m_changed.clear();
    m_changed_at_rewrite.clear();
    m_stamp.reset();
    m_stamped_file.clear();
    emit closed();
    // With m_changed cleared the count drops to 0, and observers hear so if it was not 0 before.
    emit_unsaved();
}

void ArchiveSession::drop_scratch_file()
{
    if (m_scratch_path.isEmpty())
        return;
    const auto *disk = dynamic_cast<const kistlib::InDiskArchive *>(m_archive.get());
    // The scratch file stays while the open disk archive still reads it, e.g. a new large archive
    // before its first save.
    if (disk && disk->file_path() == m_scratch_path)
        return;
    QFile::remove(m_scratch_path);
    // Clearing the path makes a later call do nothing.
    m_scratch_path.clear();
}

QString ArchiveSession::source_file() const
{
    if (const auto *disk = dynamic_cast<const kistlib::InDiskArchive *>(m_archive.get()))
        return disk->file_path();
    return QString();
}

void ArchiveSession::stamp_source()
{
    const QString source = source_file();
    // A disk archive is checked through the file it reads stored data from; a memory archive
    // through the file it was read from or saved to.
    m_stamped_file = source.isEmpty() ? m_path : source;
    m_stamp = FileStamp::of(m_stamped_file);
}

bool ArchiveSession::file_changed() const
{
    if (!m_archive || m_stamped_file.isEmpty())
        return false;
    // Stamps are compared as optionals: a file that was missing and still is counts as unchanged,
    // one that appeared or vanished counts as changed.
    return FileStamp::of(m_stamped_file) != m_stamp;
}

void ArchiveSession::check_source() const
{
    if (source_file().isEmpty() || !file_changed())
        return;
    // A file deleted or replaced since is no harm: the archive still reads the
    // file it opened, which it holds open. One written over in place is.
    const std::optional<FileStamp> now = FileStamp::of(m_stamped_file);
    // Only the same device and inode with another size or time means the file was overwritten in
    // place; a missing stamp or a new inode returns quietly.
    if (!now || !m_stamp || now->device != m_stamp->device || now->inode != m_stamp->inode)
        return;
    throw ArchiveChangedError(
        QStringLiteral("%1 was changed by another program since it was opened. Its files "
                       "cannot be read from it any more: close the archive and open it again.")
            .arg(QDir::toNativeSeparators(m_stamped_file)));
}

// ---- Saving ---------------------------------------------------------------

namespace {

bool same_file(const QString &a, const QString &b)
{
    const QFileInfo first(a), second(b);
    // Identical absolute paths settle it without touching the disk.
    if (first.absoluteFilePath() == second.absoluteFilePath())
        return true;
    const QString canonical = first.canonicalFilePath();
    // canonicalFilePath resolves links and is empty for a file that does not exist, so a missing
    // file never matches this way.
    return !canonical.isEmpty() && canonical == second.canonicalFilePath();
}

} // namespace

bool ArchiveSession::confirm_target(const QString &target,
                                    const std::function<bool(const QString &)> &ask)
{
    // An overwrite in place raises ArchiveChangedError here, before any question is asked.
    check_source();
    // A file that is gone holds nobody's work: writing it again asks nothing.
    if (!file_changed() || !same_file(target, m_stamped_file) || !FileStamp::of(target))
        return true;
    return ask(target);
}

QString ArchiveSession::save_target(const QString &target_path)
{
    ensure_open();
    ensure_idle();
    // An empty path means the archive's own file, m_path.
    const QString target = target_path.isEmpty() ? m_path : target_path;
    if (target.isEmpty())
        throw ValueError(QStringLiteral("The archive has no file to be saved to yet."));
    // With no SessionQuestions set the answer is false, so a changed file is kept and save returns
    // false.
    if (!confirm_target(target, [this](const QString &path) {
            return m_questions && m_questions->save_over_changed_file(path);
        }))
        return QString();
    return target;
}

bool ArchiveSession::save(const QString &target_path)
{
    const QString target = save_target(target_path);
    if (target.isEmpty())
        return false;
    // The work captures target by reference and is launched with async false, which the header
    // says keeps it off a worker thread.
    const std::unique_ptr<Job> job(launch(JobKind::Save, target, false, [&](Job::Control &) {
        _write(target);
        return std::any();
    }));
    // The job's error, if any, is raised to save's caller; the unique_ptr deletes the job when
    // save returns or throws.
    job->rethrow();
    return true;
}

void ArchiveSession::_write(const QString &target)
{
    // A failure leaves the names counted: the work is unsaved until a save
    // to the user's file succeeds.
    m_archive->save(target);
    // Reached only when the archive's save did not throw, so a failed save leaves m_changed as it
    // was.
    written(target);
}

void ArchiveSession::written(const QString &target)
{
    // The target becomes the archive's file, so a later save without a path writes there.
    m_path = target;
    m_changed.clear();
    m_changed_at_rewrite.clear();
    // The scratch file goes here only if the archive no longer names it as its file.
    drop_scratch_file();
    stamp_source();
    emit saved(target);
    emit_unsaved();
}

void ArchiveSession::_rewrite_in_place()
{
    // A new archive has no file of the user's yet: its edits are applied in
    // memory, or to the scratch file of a large one, and stay unsaved.
    if (auto *disk = dynamic_cast<kistlib::InDiskArchive *>(m_archive.get()))
        disk->save();
    else
        m_archive->repack();
}

void ArchiveSession::rewritten()
{
    // m_changed is left as it is: a rewrite is not a save to the user's file, so the work stays
    // unsaved.
    m_changed_at_rewrite = m_changed;
    // The rewrite changed the file on disk; stamping it anew keeps that from looking like another
    // program's change.
    stamp_source();
}

// ---- Edits ----------------------------------------------------------------

void ArchiveSession::check_name(const QString &name)
{
    kistlib::BaseArchive::check_new_name(name);
    // Taken now, such a name would stop every save of the archive later.
    if (const QString why = kistlib::latin1_refusal(name); !why.isEmpty())
        throw InvalidNameError(why);
}

QStringList ArchiveSession::file_list() const
{
    // Without an archive these return empty or false rather than throwing, unlike read_file.
    return m_archive ? m_archive->file_list() : QStringList();
}

bool ArchiveSession::file_exists(const QString &name) const
{
    return m_archive && m_archive->file_exists(name);
}

QByteArray ArchiveSession::read_file(const QString &name) const
{
    ensure_open();
    ensure_idle();
    // A source overwritten in place raises ArchiveChangedError before anything is read from it.
    check_source();
    return m_archive->read_file(name);
}

void ArchiveSession::add_file(const QString &name, const QByteArray &content)
{
    add_files({{name, content}});
}

void ArchiveSession::add_files(const QList<std::pair<QString, QByteArray>> &files)
{
    ensure_open();
    ensure_idle();
    QStringList added, replaced;
    // announce runs on success and on failure alike, so files applied before an exception are
    // still counted and signalled.
    auto announce = [&] {
        changed(added + replaced);
        if (!added.isEmpty())
            emit names_added(added);
        if (!replaced.isEmpty())
            emit contents_replaced(replaced);
    };
    try {
        for (const auto &[name, content] : files) {
            // Everything that can fail comes before the old file goes.
            check_name(name);
            // A name listed twice shows both ways: with "a" new, files [a, a] give added [a] and
            // replaced [a], while m_changed holds "a" once.
            const bool exists = m_archive->file_exists(name);
            if (exists)
                m_archive->remove_file(name);
            m_archive->add_file(name, content);
            (exists ? replaced : added).append(name);
        }
    } catch (...) {
        announce();
        throw;
    }
    announce();
}

void ArchiveSession::remove_files(const QStringList &names)
{
    ensure_open();
    ensure_idle();
    QStringList removed;
    auto announce = [&] {
        // If nothing was removed no signal is sent, not even unsaved_changed.
        if (removed.isEmpty())
            return;
        changed(removed);
        emit names_removed(removed);
    };
    try {
        for (const QString &name : names) {
            // The first name the archive cannot remove throws and ends the loop; the names before
            // it stay in removed.
            m_archive->remove_file(name);
            removed.append(name);
        }
    } catch (...) {
        announce();
        throw;
    }
    announce();
}

void ArchiveSession::rename_file(const QString &old_name, const QString &new_name)
{
    ensure_open();
    ensure_idle();
    check_source();
    // A name that is taken (the old one too) or refused stops the rename
    // before anything changed.
    check_name(new_name);
    m_archive->rename_file(old_name, new_name);
    // Both names count as changed, so a rename raises the unsaved count by up to 2.
    changed({old_name, new_name});
    emit name_renamed(old_name, new_name);
}

void ArchiveSession::store_file(const QString &name, const QByteArray &content)
{
    ensure_open();
    ensure_idle();
    // No name check here: the name already exists in the archive.
    m_archive->edit_file(name, content);
    changed({name});
    emit content_stored(name);
}

// ---- Scripted edits ---------------------------------------------------------

void ArchiveSession::open_locked(const QString &file, bool large)
{
    ensure_idle();
    // Closing first means no archive is open while the lock is taken.
    close();
    auto lock = std::make_unique<kistlib::ArchiveLock>(file);
    open(file, large);
    // The lock is stored only after open, because open goes through adopt and close, which resets
    // m_lock; if open throws, the local lock is released on the way out.
    m_lock = std::move(lock);
}

void ArchiveSession::add_local_file(const QString &name, const QString &file, bool replace)
{
    ensure_open();
    ensure_idle();
    check_source();
    check_name(name);
    // Existence is read before the add, since it decides between contents_replaced and
    // names_added.
    const bool exists = m_archive->file_exists(name);
    m_archive->add_local_file(name, file, replace);
    changed({name});
    if (exists)
        emit contents_replaced({name});
    else
        emit names_added({name});
}
