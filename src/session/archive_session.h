#pragma once
// The open archive and everything that belongs to it: the archive object, the
// file it was read from or last saved to, the scratch file of a new large
// archive, whether work is unsaved, and the long operations (save, merge,
// extract all, content search) that run on it as jobs.
//
// Every change goes through the session, which tells its observers through
// signals: names added, removed or renamed, contents replaced, the archive
// opened, closed or saved, the unsaved state. While a job runs the session is
// busy: a command that would change the archive is refused with
// SessionBusyError, and work that can wait is queued with when_idle.

#include "file_stamp.h"
#include "job.h"
#include "session_questions.h"

#include "kistlib/archive_lock.h"
#include "kistlib/base_archive.h"
#include "utils/errors.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A command arrived while a job holds the archive.
class SessionBusyError : public QuenbarError {
public:
    using QuenbarError::QuenbarError;
    const char *type_name() const override { return "SessionBusyError"; }
};

// The archive's file was changed by another program since it was read.
class ArchiveChangedError : public QuenbarError {
public:
    using QuenbarError::QuenbarError;
    const char *type_name() const override { return "ArchiveChangedError"; }
};

enum class JobKind { Save, Merge, ExtractAll, Search };

struct MergeResult {
    // Names taken from the other archive that the open archive still holds.
    QStringList merged;
    // Cancelled: the files merged before the cancel stay, unsaved.
    bool cancelled = false;
    // The size limit stopped the merge: every edit since the last save was dropped.
    bool size_limit = false;
    // A save made to keep memory in bounds failed with this message; the merge
    // stopped there and what was merged stays, unsaved.
    QString save_error;
};

struct ExtractReport {
    int written = 0;
    // Names that were not written, each with the reason.
    QList<std::pair<QString, QString>> refused;
    bool cancelled = false;
};

class ArchiveSession : public QObject {
    Q_OBJECT
public:
    explicit ArchiveSession(QObject *parent = nullptr);
    ~ArchiveSession() override;

    // Where the session asks its questions; without one, merges answer No
    // and a changed file is never written over.
    void set_questions(SessionQuestions *questions) { m_questions = questions; }

    bool is_open() const { return bool(m_archive); }
    // The open archive, for reading; null while none is open. It changes
    // only through the session.
    const kistlib::BaseArchive *archive() const { return m_archive.get(); }
    // Whether the archive reads its files from its file on disk (a large
    // archive) rather than holding them in memory.
    bool on_disk() const;
    // The file the archive was read from or last saved to; empty for a new
    // archive never saved and while none is open.
    const QString &path() const { return m_path; }

    // Whether there is work a save to the user's own file would keep, and how
    // many files it concerns.
    bool unsaved() const { return unsaved_count() > 0; }
    int unsaved_count() const;

    // Documents (file tabs) with edits not yet stored in the archive. A
    // document says when it becomes unsaved and when it is saved or gone;
    // the window's unsaved marks and questions count them with the archive's.
    void set_document_unsaved(const QObject *document, bool unsaved);
    int unsaved_documents() const { return int(m_unsaved_documents.size()); }
    bool unsaved_work() const { return unsaved() || !m_unsaved_documents.isEmpty(); }

    bool busy() const { return m_busy; }
    // The running job, null when none runs.
    Job *current_job() const { return m_job; }
    // Whether the running job changes the archive: what the archive holds
    // is not to be read until it has finished.
    bool writing() const { return m_job && m_job_kind != JobKind::Search
                                  && m_job_kind != JobKind::ExtractAll; }
    // Runs `work` now, or as soon as the running job has finished.
    void when_idle(std::function<void()> work);

    // Archives larger than this many bytes of pending additions are saved
    // during a merge, so memory stays bounded.
    qint64 merge_save_threshold = 524288000;

    // Lifecycle. `open` and `create` replace whatever is open without a
    // question: asking is the caller's business.
    void open(const QString &path, bool large);
    void create(const QString &magic, bool large);
    // Makes `archive`, read from `path` (or new when empty), the open archive.
    void adopt(std::unique_ptr<kistlib::BaseArchive> archive, const QString &path);
    void close();

    // Writes the archive to `path` (its own when empty). False when the file
    // was changed by another program and the user chose not to write over
    // it. Errors of the save are raised; the work then stays unsaved.
    bool save(const QString &path = QString());
    // The same save as a job on a worker thread: the session is busy until
    // it has finished, and the job's error is the save's. Null when the user
    // keeps a file another program changed.
    Job *start_save(const QString &path = QString());

    // Raises InvalidNameError for a name no archive can
    // take: one with "/", one that extraction refuses, or one with a
    // character the archive's Latin-1 index cannot store.
    static void check_name(const QString &name);

    // Edits.
    QStringList file_list() const;
    bool file_exists(const QString &name) const;
    QByteArray read_file(const QString &name) const;
    // Adds `content` as `name`, replacing a file of that name. A name the
    // archive refuses raises before anything changes.
    void add_file(const QString &name, const QByteArray &content);
    // Adds several files; the ones added before a failure stay and are announced.
    void add_files(const QList<std::pair<QString, QByteArray>> &files);
    // Removes the named files in order; a missing name raises, and the files
    // removed before it stay removed and are announced.
    void remove_files(const QStringList &names);
    // Raises before anything changes when `new_name` is taken or refused.
    // A stored file is not read: its bytes move at the next save.
    void rename_file(const QString &old_name, const QString &new_name);
    // Stores new bytes for an existing file: what a file tab saves. Observers
    // hear of it as content_stored, so views other than the tab can follow.
    void store_file(const QString &name, const QByteArray &content);

    // Jobs. Each start_* returns the running job (the session's; it stays
    // after `finished` until the next job has finished); the session is busy until it has finished. merge and
    // extract_all run the same work on the caller's thread and return its
    // result; their progress reaches job_progress, and cancel_job called from
    // an observer stops them at the next step.
    Job *start_merge(const QString &other_path, bool large);
    MergeResult merge(const QString &other_path, bool large);
    // Extracts `names` (every file when none are given): a name that is not
    // there or cannot be written is passed over and reported.
    Job *start_extract(const QString &folder,
                       const std::optional<QStringList> &names = std::nullopt);
    ExtractReport extract_all(const QString &folder,
                              const std::optional<QStringList> &names = std::nullopt);
    // The result arrives as search_finished or search_failed; a cancelled
    // search reports nothing.
    Job *start_search(const QString &text, const QString &encoding, bool regex);
    // Waits for the running job and delivers its result.
    void wait_for_job();
    void cancel_job()
    {
        if (m_job)
            m_job->cancel();
    }

    // Raises ArchiveChangedError when the archive reads its files from a file
    // that another program changed since.
    void check_source() const;
    // Whether the archive's own file was changed by another program since it
    // was read or saved.
    bool file_changed() const;

signals:
    void opened(const QString &path);
    void created();
    void closed();
    void saved(const QString &path);
    void names_added(const QStringList &names);
    void names_removed(const QStringList &names);
    void name_renamed(const QString &old_name, const QString &new_name);
    // Files whose content was replaced while they kept their name.
    void contents_replaced(const QStringList &names);
    // A file tab stored new bytes for `name` (store_file).
    void content_stored(const QString &name);
    void unsaved_changed(bool unsaved, int count);
    void unsaved_documents_changed(int count);
    void busy_changed(bool busy);
    void job_started(JobKind kind, const QString &subject);
    // `item` is empty for the first report of a job.
    void job_progress(qint64 done, qint64 total, const QString &item);
    void job_finished(JobKind kind);
    void search_finished(const QStringList &names, qint64 count);
    void search_failed(const QString &message);

private:
    void ensure_open() const;
    void ensure_idle() const;
    void set_busy(bool busy);
    void changed(const QStringList &names);
    void emit_unsaved();
    void drop_scratch_file();
    void stamp_source();
    // The file the archive reads stored data from, empty when it holds all in memory.
    QString source_file() const;
    void run_waiting();
    // Whether `target` may be written: false when it is the archive's own
    // file, changed by another program, and the user keeps it.
    bool confirm_target(const QString &target,
                        const std::function<bool(const QString &)> &ask);
    // The file a save writes (its own when `path` is empty); empty when the
    // user keeps a file another program changed.
    QString save_target(const QString &path);
    // The save behind `save`; the bookkeeping after a save, also of the
    // merge's intermediate saves.
    void _write(const QString &target);
    void written(const QString &target);
    void _rewrite_in_place();
    void rewritten();
    void _merge_loop(Job::Control &control, const kistlib::BaseArchive &other,
                     const QStringList &names, QStringList &added, QStringList &replaced,
                     QStringList &order, MergeResult &result);
    // Busy from now until the job's `finished`; `async` runs it on a worker thread.
    Job *launch(JobKind kind, const QString &subject, bool async, Job::Work work);
    Job *launch_merge(const QString &other_path, bool large, bool async);
    Job *launch_extract(const QString &folder, const std::optional<QStringList> &names,
                        bool async);
    void deliver_search(const Job::Outcome &outcome);

    std::unique_ptr<kistlib::BaseArchive> m_archive;
    QString m_path;
    QString m_scratch_path;
    // The source file as it was when read or last written.
    std::optional<FileStamp> m_stamp;
    QString m_stamped_file;
    // Names changed since the last save to the user's own file; and those
    // changed before the last rewrite that was not such a save, which a
    // discard of the pending edits returns to.
    QSet<QString> m_changed;
    QSet<QString> m_changed_at_rewrite;
    QSet<const QObject *> m_unsaved_documents;
    SessionQuestions *m_questions = nullptr;
    bool m_busy = false;
    std::vector<std::function<void()>> m_waiting;
    Job *m_job = nullptr;
    Job *m_done_job = nullptr;
    JobKind m_job_kind = JobKind::Save;
    int m_last_count = 0;

    // ---- Scripted edits (the command line) ---------------------------------
public:
    // Opens `path` as `open` does, and holds the archive's lock from before it
    // is read: no other program changes the file between the read and the
    // save. The save replaces the file with a new one, which other programs
    // may lock from then on; the old one stays locked until the session closes.
    void open_locked(const QString &path, bool large);
    // Adds the local file at `file` as `name`; with `replace` a file of that
    // name gives way. The name and the size are checked before anything
    // changes; an on-disk archive reads the file only when it is saved.
    void add_local_file(const QString &name, const QString &file, bool replace);
    // The command line's name for rename_file.
    void move_file(const QString &old_name, const QString &new_name)
    {
        rename_file(old_name, new_name);
    }

private:
    std::unique_ptr<kistlib::ArchiveLock> m_lock;
};
