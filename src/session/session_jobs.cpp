// The long operations of a session, each a Job: merging another archive in,
// extracting files and the content search. Started with start_*, they run on
// a worker thread; merge() and extract_all() run them on the caller's thread.

#include "archive_session.h"

#include "kistlib/content_search.h"

#include "kistlib/disk_archive.h"
#include "kistlib/memory_archive.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QScopeGuard>

#include <cstdio>

namespace {

// Extraction goes in runs of this many names, between which progress is
// reported and a cancel request honoured.
constexpr qsizetype EXTRACT_RUN = 256;

} // namespace

// The job is parented to the session and keeps running after this returns; its outcome arrives
// through `finished`.
Job *ArchiveSession::start_merge(const QString &other_path, bool large)
{
    return launch_merge(other_path, large, true);
}

// Runs the merge on the caller's thread: the job has finished when launch_merge returns, and this
// caller owns it because it has no parent.
MergeResult ArchiveSession::merge(const QString &other_path, bool large)
{
    Job *job = launch_merge(other_path, large, false);
    // Owning the job here deletes it on return, also when rethrow() throws.
    const std::unique_ptr<Job> owned(job);
    // Rethrows first: after an error `value` is empty and the any_cast in value() would throw
    // instead.
    job->rethrow();
    return job->value<MergeResult>();
}

Job *ArchiveSession::launch_merge(const QString &other_path, bool large, bool async)
{
    // These checks and opening the other archive run on the caller's thread before launch(), so a
    // failure throws here and no job is started or announced.
    ensure_open();
    ensure_idle();
    check_source();
    std::shared_ptr<kistlib::BaseArchive> other;
    if (large)
        other = std::make_shared<kistlib::InDiskArchive>(other_path);
    else
        other = kistlib::InMemoryArchive::open(other_path);

    // The work captures `other` by shared pointer, which keeps the opened archive alive until the
    // work itself is destroyed.
    return launch(JobKind::Merge, other_path, async, [this, other](Job::Control &control) {
        const QStringList names = other->file_list();
        control.progress(0, names.size(), 0);
        MergeResult result;
        QStringList added, replaced, order;
        // The observers hear of the names that went in and are still there,
        // also when an error ends the merge.
        auto announce = [&] {
            // on_owner waits until this runs on the job's own thread, so the references to the
            // worker's locals, `result` included, stay valid throughout.
            control.on_owner([&] {
                // Filters out names that are gone again, for instance after a size-limit failure
                // discarded the edits since the last rewrite.
                auto present = [this](const QStringList &list) {
                    QStringList kept;
                    for (const QString &name : list) {
                        if (m_archive->file_exists(name))
                            kept.append(name);
                    }
                    return kept;
                };
                emit_unsaved();
                if (const QStringList names_in = present(added); !names_in.isEmpty())
                    emit names_added(names_in);
                if (const QStringList names_in = present(replaced); !names_in.isEmpty())
                    emit contents_replaced(names_in);
                result.merged = present(order);
            });
        };
        // On an error the observers still hear what went in before it, and the error then goes on
        // into the job's outcome.
        try {
            _merge_loop(control, *other, names, added, replaced, order, result);
        } catch (...) {
            announce();
            throw;
        }
        announce();
        // Reads the flag at the end, so a cancel requested after the last name still marks the
        // result cancelled.
        result.cancelled = control.cancelled();
        return std::any(result);
    });
}

void ArchiveSession::_merge_loop(Job::Control &control, const kistlib::BaseArchive &other,
                                 const QStringList &names, QStringList &added,
                                 QStringList &replaced, QStringList &order, MergeResult &result)
{
    // Once the user answers YesToAll, later existing names are replaced without asking.
    bool yes_to_all = false;
    qint64 bytes = 0;
    // Names changed on the worker reach the unsaved count in batches, on the
    // session's own thread, before each save and at the end.
    QStringList changed_names;
    auto flush_changed = [&] {
        control.on_owner([&] {
            for (const QString &name : std::as_const(changed_names))
                m_changed.insert(name);
        });
        changed_names.clear();
    };
    // Flushes the names still pending on any exit from the loop: end, break or an exception.
    const auto flush_guard = qScopeGuard([&] {
        if (!changed_names.isEmpty())
            flush_changed();
    });
    for (qsizetype index = 0; index < names.size() && !control.cancelled(); ++index) {
        const QString &name = names.at(index);
        // Reported before the name is handled: the first of 10 names shows 1 of 10.
        control.progress(index + 1, names.size(), bytes, name);
        if (control.cancelled())
            break;
        const bool exists = m_archive->file_exists(name);
        if (exists) {
            if (!yes_to_all) {
                // No keeps the open archive's file and skips the name; Yes replaces only this one;
                // YesToAll replaces this one and all after it.
                const auto answer = control.overwrite(name);
                if (answer == SessionQuestions::Answer::No)
                    continue;
                if (answer == SessionQuestions::Answer::YesToAll)
                    yes_to_all = true;
            }
            // The existing file is removed first, so add_file gets the name as a new file.
            m_archive->remove_file(name);
        }
        const QByteArray content = other.read_file(name);
        bytes += content.size();
        m_archive->add_file(name, content);
        changed_names.append(name);
        (exists ? replaced : added).append(name);
        order.append(name);

        // Once the archive's pending size passes merge_save_threshold, the merge writes out what
        // it has so far and goes on.
        const qint64 pending = m_archive->archive_memory_size();
        if (pending <= merge_save_threshold)
            continue;
        std::printf("reached %lld, dumping on file %lld\n", static_cast<long long>(pending),
                    static_cast<long long>(index));
        std::fflush(stdout);
        // The changed names reach m_changed before the save, so written() or rewritten() on the
        // owner thread sees them counted.
        flush_changed();
        try {
            // With no path the archive is rewritten in place; otherwise it goes to m_path, after
            // the user confirms writing over a file another program changed.
            if (m_path.isEmpty()) {
                _rewrite_in_place();
                control.on_owner([this] { rewritten(); });
            } else {
                if (!confirm_target(m_path, [&](const QString &path) {
                        return control.save_over_changed_file(path);
                    }))
                    throw ArchiveChangedError(
                        QStringLiteral("%1 was changed by another program; it was not written over.")
                            .arg(m_path));
                m_archive->save(m_path);
                control.on_owner([this] { written(m_path); });
            }
        } catch (const MaxSizeError &) {
            // Back to the archive as it was at its last rewrite.
            m_archive->discard_edits();
            control.on_owner([&] {
                const QSet<QString> before = m_changed;
                m_changed = m_changed_at_rewrite;
                QStringList gone, back;
                for (const QString &changed_name : before) {
                    if (m_archive->file_exists(changed_name))
                        back.append(changed_name);
                    else
                        gone.append(changed_name);
                }
                if (!gone.isEmpty())
                    emit names_removed(gone);
                if (!back.isEmpty()) {
                    emit names_added(back);
                    emit contents_replaced(back);
                }
            });
            // Ends the merge with a normal result rather than an error; announce() then reports
            // only the names that survived the discard.
            result.size_limit = true;
            break;
        } catch (const QuenbarError &error) {
            result.save_error = error.message();
            break;
        }
    }
}

// Like start_merge: a worker job parented to the session.
Job *ArchiveSession::start_extract(const QString &folder, const std::optional<QStringList> &names)
{
    return launch_extract(folder, names, true);
}

ExtractReport ArchiveSession::extract_all(const QString &folder,
                                         const std::optional<QStringList> &names)
{
    // Runs on the caller's thread and is finished on return; the unique_ptr deletes the unparented
    // job, also when rethrow() throws.
    Job *job = launch_extract(folder, names, false);
    const std::unique_ptr<Job> owned(job);
    job->rethrow();
    return job->value<ExtractReport>();
}

Job *ArchiveSession::start_save(const QString &target_path)
{
    // An empty target starts nothing and returns null.
    const QString target = save_target(target_path);
    if (target.isEmpty())
        return nullptr;
    return launch(JobKind::Save, target, true, [this, target](Job::Control &control) {
        // A failure leaves the names counted: the work is unsaved until a
        // save to the user's file succeeds.
        m_archive->save(target);
        // Reached only when save() did not throw, so written() never follows a failed save.
        control.on_owner([&] { written(target); });
        return std::any();
    });
}

Job *ArchiveSession::launch_extract(const QString &folder, const std::optional<QStringList> &chosen,
                                    bool async)
{
    ensure_open();
    ensure_idle();
    check_source();
    // Only a caller's list needs the presence check; names from file_list() are in the archive.
    const QStringList names = chosen ? *chosen : m_archive->file_list();
    const bool check_present = chosen.has_value();
    // Copies `names`, `folder` and `check_present` into the work, so they stay valid on the worker
    // after this returns.
    return launch(JobKind::ExtractAll, folder, async, [=, this](Job::Control &control) {
        control.progress(0, names.size(), 0);
        // A name that would leave the folder, or is not there, is refused on
        // its own; the others go.
        ExtractReport report;
        QStringList writable;
        writable.reserve(names.size());
        // Sorts the names before writing anything: each refused one gets its reason, and only
        // `writable` goes on to extraction.
        for (const QString &name : names) {
            if (check_present && !m_archive->file_exists(name)) {
                report.refused.append({name, QStringLiteral("it is not in the archive")});
                continue;
            }
            try {
                kistlib::extraction_path(name);
                writable.append(name);
            } catch (const QuenbarError &error) {
                report.refused.append({name, error.message()});
            }
        }
        qint64 bytes = 0;
        auto size_of = [&](const QStringList &run) {
            qint64 size = 0;
            for (const QString &name : run)
                size += m_archive->get_file_entry(name).size;
            return size;
        };
        // 600 names go in runs starting at 0, 256 and 512, sized 256, 256 and 88; progress shows
        // 1, 257 and 513 of 600, then 600 of 600 at the end.
        for (qsizetype start = 0; start < writable.size(); start += EXTRACT_RUN) {
            const QStringList run = writable.mid(start, EXTRACT_RUN);
            control.progress(start + 1, writable.size(), bytes, run.first());
            // Checked before each run, so runs already written stay on disk and the report still
            // counts them.
            if (control.cancelled()) {
                report.cancelled = true;
                break;
            }
            try {
                m_archive->extract(folder, run);
                report.written += int(run.size());
            } catch (const QuenbarError &) {
                // One file of the run failed, whatever the kind of failure:
                // take the run name by name, so the others still land and the
                // failure is reported with its name.
                for (const QString &name : run) {
                    try {
                        m_archive->extract(folder, QStringList{name});
                        ++report.written;
                    } catch (const QuenbarError &error) {
                        report.refused.append({name, error.message()});
                    }
                }
            }
            // Counts the sizes of every name in the run, refused ones included.
            bytes += size_of(run);
        }
        control.progress(writable.size(), writable.size(), bytes);
        return std::any(report);
    });
}

Job *ArchiveSession::start_search(const QString &text, const QString &encoding, bool regex)
{
    ensure_open();
    ensure_idle();
    check_source();
    // The work reads the archive through this raw pointer, so the archive must stay in place until
    // the job finishes.
    const kistlib::BaseArchive *archive = m_archive.get();
    Job *job = launch(JobKind::Search, text, true, [=](Job::Control &) {
        kistlib::SearchResult result = kistlib::search_archive(*archive, text, encoding, regex);
        // A file that does not decode was not searched: no result rather than a partial one.
        if (result.undecodable > 0) {
            throw EncodingError(QStringLiteral("%1 could not be decoded as %2.")
                                    .arg(counted(result.undecodable, QStringLiteral("file")), encoding));
        }
        return std::any(std::move(result));
    });
    return job;
}

void ArchiveSession::wait_for_job()
{
    // Does nothing when no job is running; the finished handler clears m_job.
    if (m_job)
        m_job->wait();
}

Job *ArchiveSession::launch(JobKind kind, const QString &subject, bool async, Job::Work work)
{
    // Only an async job gets the session as parent; a synchronous one is owned by its caller.
    auto *job = new Job(subject, std::move(work), m_questions, async ? this : nullptr);
    m_job = job;
    m_job_kind = kind;
    // The session is busy and job_started goes out before the job runs, so observers hear the
    // start before any progress.
    set_busy(true);
    emit job_started(kind, subject);
    // Forwards progress without the byte count.
    connect(job, &Job::progress, this,
            [this](qint64 done, qint64 total, qint64, const QString &item) {
                emit job_progress(done, total, item);
            });
    // Order matters here: m_job is cleared and busy dropped before job_finished, search delivery
    // and the waiting work, so those see an idle session.
    connect(job, &Job::finished, this, [this, job, kind, async](const Job::Outcome &outcome) {
        m_job = nullptr;
        set_busy(false);
        emit job_finished(kind);
        // A cancelled search delivers neither results nor a failure.
        if (kind == JobKind::Search && !outcome.cancelled)
            deliver_search(outcome);
        // Same rule as JobScope: after an error the waiting work is posted to the event loop
        // instead of run.
        if (outcome.error) {
            // Not while the error unwinds through the caller: after it.
            std::vector<std::function<void()>> waiting;
            waiting.swap(m_waiting);
            for (auto &work : waiting)
                QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
        } else {
            run_waiting();
        }
        // The caller may read the outcome after waiting: the job stays until
        // the next one has finished.
        if (async) {
            delete m_done_job;
            m_done_job = job;
        }
    });
    // Both connections are made before the job starts; with run_here() the finished handler has
    // already run when launch() returns.
    if (async)
        job->start();
    else
        job->run_here();
    return job;
}

void ArchiveSession::deliver_search(const Job::Outcome &outcome)
{
    // Rethrows the stored error so the catches below sort it by type into a message, with the same
    // texts as ArchiveSearchThread::run.
    try {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        const auto &result = std::any_cast<const kistlib::SearchResult &>(outcome.value);
        emit search_finished(result.names, result.count);
    } catch (const QuenbarError &error) {
        emit search_failed(error.message());
    } catch (const std::bad_alloc &) {
        emit search_failed(QStringLiteral("Not enough memory to search this archive."));
    } catch (const std::exception &error) {
        emit search_failed(QString::fromLocal8Bit(error.what()));
    }
}
