// The long operations of a session: merging another archive in, extracting
// every file, and the content search on its own thread.

#include "archive_session.h"

#include "job_scope.h"
#include "search_thread.h"

#include "kistlib/disk_archive.h"
#include "kistlib/memory_archive.h"

#include <cstdio>

namespace {

// Extraction goes in runs of this many names, between which progress is
// reported and a cancel request honoured.
constexpr qsizetype EXTRACT_RUN = 256;

} // namespace

MergeResult ArchiveSession::merge(const QString &other_path, bool large)
{
    ensure_open();
    ensure_idle();
    check_source();
    std::unique_ptr<kistlib::BaseArchive> other;
    if (large)
        other = std::make_unique<kistlib::InDiskArchive>(other_path);
    else
        other = kistlib::InMemoryArchive::open(other_path);
    const QStringList names = other->file_list();

    JobScope job(*this, JobKind::Merge, other_path);
    emit job_progress(0, names.size(), QString());

    MergeResult result;
    QStringList added, replaced, order;
    // The observers hear of the names that went in and are still there, also
    // when an error ends the merge.
    auto announce = [&] {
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
    };

    try {
        _merge_loop(*other, names, added, replaced, order, result);
    } catch (...) {
        announce();
        throw;
    }
    announce();
    job.finish();
    return result;
}

void ArchiveSession::_merge_loop(const kistlib::BaseArchive &other, const QStringList &names,
                                 QStringList &added, QStringList &replaced, QStringList &order,
                                 MergeResult &result)
{
    bool yes_to_all = false;
    for (qsizetype index = 0; index < names.size() && !m_cancel; ++index) {
        const QString &name = names.at(index);
        emit job_progress(index + 1, names.size(), name);
        if (m_cancel)
            break;
        const bool exists = m_archive->file_exists(name);
        if (exists) {
            if (!yes_to_all) {
                const auto answer = m_questions ? m_questions->overwrite(name)
                                                : SessionQuestions::Answer::No;
                if (answer == SessionQuestions::Answer::No)
                    continue;
                if (answer == SessionQuestions::Answer::YesToAll)
                    yes_to_all = true;
            }
            m_archive->remove_file(name);
        }
        m_archive->add_file(name, other.read_file(name));
        m_changed.insert(name);
        (exists ? replaced : added).append(name);
        order.append(name);

        const qint64 pending = m_archive->archive_memory_size();
        if (pending <= merge_save_threshold)
            continue;
        std::printf("reached %lld, dumping on file %lld\n", static_cast<long long>(pending),
                    static_cast<long long>(index));
        std::fflush(stdout);
        try {
            if (m_path.isEmpty()) {
                _rewrite_in_place();
            } else {
                if (!confirm_target(m_path))
                    throw ArchiveChangedError(
                        QStringLiteral("%1 was changed by another program; it was not written over.")
                            .arg(m_path));
                _write(m_path);
            }
        } catch (const MaxSizeError &) {
            // Back to the archive as it was at its last rewrite.
            const QSet<QString> before = m_changed;
            m_archive->discard_edits();
            m_changed = m_changed_at_rewrite;
            QStringList gone, back;
            for (const QString &changed_name : before) {
                if (m_archive->file_exists(changed_name))
                    back.append(changed_name);
                else
                    gone.append(changed_name);
            }
            result.size_limit = true;
            if (!gone.isEmpty())
                emit names_removed(gone);
            if (!back.isEmpty()) {
                emit names_added(back);
                emit contents_replaced(back);
            }
            break;
        } catch (const QuenbarError &error) {
            result.save_error = error.message();
            break;
        }
    }
}

ExtractReport ArchiveSession::extract_all(const QString &folder,
                                         const std::optional<QStringList> &chosen)
{
    ensure_open();
    ensure_idle();
    check_source();
    JobScope job(*this, JobKind::ExtractAll, folder);
    const QStringList names = chosen ? *chosen : m_archive->file_list();
    emit job_progress(0, names.size(), QString());

    // A name that would leave the folder, or is not there, is refused on its
    // own; the others go.
    ExtractReport report;
    QStringList writable;
    writable.reserve(names.size());
    for (const QString &name : names) {
        if (chosen && !m_archive->file_exists(name)) {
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
    for (qsizetype start = 0; start < writable.size(); start += EXTRACT_RUN) {
        const QStringList run = writable.mid(start, EXTRACT_RUN);
        emit job_progress(start + 1, writable.size(), run.first());
        if (m_cancel) {
            report.cancelled = true;
            break;
        }
        try {
            m_archive->extract(folder, run);
            report.written += int(run.size());
        } catch (const FileSystemError &) {
            // One file of the run failed: take the run name by name, so the
            // others still land and the failure is reported with its name.
            for (const QString &name : run) {
                try {
                    m_archive->extract(folder, QStringList{name});
                    ++report.written;
                } catch (const QuenbarError &error) {
                    report.refused.append({name, error.message()});
                }
            }
        }
    }
    job.finish();
    return report;
}

void ArchiveSession::start_search(const QString &text, const QString &encoding, bool regex)
{
    ensure_open();
    ensure_idle();
    check_source();
    m_cancel = false;
    set_busy(true);
    emit job_started(JobKind::Search, text);
    m_search = new ArchiveSearchThread(this, text, encoding, m_archive.get(), regex);
    connect(m_search, &ArchiveSearchThread::done, this, &ArchiveSession::deliver_search,
            Qt::QueuedConnection);
    m_search->start();
}

void ArchiveSession::wait_for_search()
{
    if (m_search)
        deliver_search();
}

void ArchiveSession::deliver_search()
{
    ArchiveSearchThread *thread = m_search;
    if (!thread)
        return;
    thread->wait();
    m_search = nullptr;
    const std::optional<kistlib::SearchResult> result = thread->result;
    const QString error = thread->error;
    thread->deleteLater();
    set_busy(false);
    emit job_finished(JobKind::Search);
    if (result)
        emit search_finished(result->names, result->count);
    else
        emit search_failed(error);
    run_waiting();
}
