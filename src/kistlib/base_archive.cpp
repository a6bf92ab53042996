/*
 * Keeps an archive as its stored index (m_entries) overlaid with pending edits (m_modified, keyed
 * by name), where an edit for a name always decides over the stored entry. Queries such as
 * file_exists, _lookup and file_list check the edit first and fall back to the index. Every change
 * is checked for existence and name first, then goes through _put_edit, which keeps the running
 * count of pending bytes. Lists are merged in code-point order, and _adopt and _commit_rewrite
 * swap in a new index and drop every edit.
 */
#include "base_archive.h"

#include "file_io.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtEndian>

#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcArchive, "quenbar.archive")

namespace kistlib {

static QString not_found(const QString &name)
{
    return QStringLiteral("File '%1' does not exist.").arg(name);
}

BaseArchive::BaseArchive(const QString &header) : header(header) {}

BaseArchive::BaseArchive(EntryMap entries, const QString &header)
    : header(header), m_entries(std::move(entries))
{
}

BaseArchive::~BaseArchive() = default;

// A REMOVE edit hides a stored name and an ADD edit shows a name the index lacks, so the edit is
// checked before the index.
bool BaseArchive::file_exists(const QString &name) const
{
    auto it = m_modified.constFind(name);
    if (it != m_modified.constEnd())
        return it->action == FileAction::ADD;
    return m_entries.contains(name);
}

// Sorts the stored names (usually sorted already, as every rewrite leaves
// them) and the pending ones apart, then merges them.
template <typename T, typename Name>
static std::vector<T> merge_sorted(std::vector<T> stored, std::vector<T> pending, Name name)
{
    // is_sorted is a linear check, so an index that is already in order skips the O(n log n) sort.
    auto less = [&name](const T &a, const T &b) { return code_point_less(name(a), name(b)); };
    if (!std::is_sorted(stored.begin(), stored.end(), less))
        std::sort(stored.begin(), stored.end(), less);
    std::sort(pending.begin(), pending.end(), less);
    std::vector<T> merged;
    merged.reserve(stored.size() + pending.size());
    // std::merge keeps order between the two lists; callers never put a name in both lists, so the
    // result has no duplicates.
    std::merge(std::make_move_iterator(stored.begin()), std::make_move_iterator(stored.end()),
               std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()),
               std::back_inserter(merged), less);
    return merged;
}

QStringList BaseArchive::file_list() const
{
    std::vector<QString> stored;
    std::vector<QString> pending;
    stored.reserve(size_t(m_entries.size()));
    for (const Entry &entry : m_entries) {
        auto it = m_modified.constFind(entry.name);
        // A stored name with an ADD edit (edited, replaced or renamed onto) is listed once here; a
        // REMOVE edit drops it.
        if (it == m_modified.constEnd() || it->action == FileAction::ADD)
            stored.push_back(entry.name);
    }
    for (const EntryEdit &edit : m_modified) {
        // Only names the index lacks go to `pending`, so no name is listed twice.
        if (edit.action == FileAction::ADD && !m_entries.contains(edit.name))
            pending.push_back(edit.name);
    }
    const std::vector<QString> merged =
        merge_sorted(std::move(stored), std::move(pending), [](const QString &n) -> const QString & { return n; });
    return QStringList(merged.begin(), merged.end());
}

BaseArchive::Source BaseArchive::_lookup(const QString &name) const
{
    // A pending edit decides over the stored index.
    auto it = m_modified.constFind(name);
    if (it != m_modified.constEnd()) {
        if (it->action == FileAction::REMOVE)
            throw LookupError(not_found(name));
        // A stored file renamed to this name: its bytes are still read from the stored image.
        if (it->stored)
            return Source{nullptr, &*it->stored};
        return Source{&*it, nullptr};
    }
    if (const Entry *entry = m_entries.find(name))
        return Source{nullptr, entry};
    throw LookupError(not_found(name));
}

Entry BaseArchive::get_file_entry(const QString &name) const
{
    const Source source = _lookup(name);
    auto it = m_modified.constFind(name);
    // An edited name has no place in the image until the next rewrite, so position is -1 and the
    // size comes from the edit. This holds even for a renamed stored file, whose size may be
    // clipped.
    return it != m_modified.constEnd() ? Entry{name, -1, it->size} : *source.stored;
}

QByteArray BaseArchive::read_file(const QString &name) const
{
    const Source source = _lookup(name);
    return source.edit ? _edit_bytes(*source.edit) : _get_file(*source.stored);
}

QByteArray BaseArchive::_edit_bytes(const EntryEdit &edit) const
{
    // An in-memory addition returns its bytes; a streamed one is read from disk. A file that was
    // 100 bytes when added but is now 120 fails with EIO instead of giving bytes that differ from
    // the index.
    if (edit.local_path.isEmpty())
        return edit.content;
    ReadFile file(edit.local_path);
    if (file.size() != edit.size)
        throw FileError(QStringLiteral("File '%1' changed since it was added.").arg(edit.local_path), EIO);
    return file.read_at(0, edit.size);
}

void copy_local_file(const QString &path, qint64 size, AtomicFile &out)
{
    ReadFile file(path);
    if (file.size() != size)
        throw FileError(QStringLiteral("File '%1' changed since it was added.").arg(path), EIO);
    out.copy_from(file.fd(), 0, size, path);
}

void BaseArchive::add_file(const QString &name, const QByteArray &content)
{
    // The name is checked for existence before it is checked for shape. No size limit is checked
    // here, unlike add_local_file.
    if (file_exists(name))
        throw LookupError(QStringLiteral("File '%1' already exists.").arg(name));
    check_new_name(name);
    _put_edit(EntryEdit{name, FileAction::ADD, content, content.size(), std::nullopt, QString()});
}

void BaseArchive::check_new_name(const QString &name)
{
    if (name.contains(QLatin1Char('/')))
        throw InvalidNameError(
            QStringLiteral("File '%1' cannot contain '/', use '\\' instead.").arg(name));
    // A name extraction would refuse makes the whole archive refuse to
    // extract later: refuse it now, for the same reason.
    const QString why = extraction_refusal(name);
    if (!why.isEmpty())
        throw InvalidNameError(QStringLiteral("The name '%1' cannot be used: %2.").arg(name, why));
}

void BaseArchive::add_local_file(const QString &name, const QString &path, bool replace)
{
    // With `replace`, an existing name is allowed, but every check below still runs before the old
    // file is touched.
    const bool exists = file_exists(name);
    if (exists && !replace)
        throw LookupError(QStringLiteral("File '%1' already exists.").arg(name));
    check_new_name(name);
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is accepted. Anything else, such as
    // a folder, device or pipe, is refused below as EISDIR.
    if (::stat(encoded.constData(), &st) != 0)
        throw_file_error(QStringLiteral("Could not open '%1'").arg(path), errno);
    if (!S_ISREG(st.st_mode))
        throw FileError(QStringLiteral("Could not open '%1': %2").arg(path, error_text(EISDIR)), EISDIR);
    // Known from the sizes alone, so a file too large is refused before it is read.
    if (st.st_size > room_for(name, exists))
        throw MaxSizeError(too_big_message(name));
    if (_streams_local_files()) {
        // The path is made absolute now, so the later read does not depend on the working folder
        // at write time.
        EntryEdit edit{name, FileAction::ADD, QByteArray(), st.st_size, std::nullopt,
                       QFileInfo(path).absoluteFilePath()};
        _put_edit(std::move(edit));
        return;
    }
    ReadFile file(path);
    const QByteArray content = file.read_at(0, st.st_size);
    // A short read means the file shrank after stat, and it fails in the same way as a changed
    // size.
    if (content.size() != st.st_size)
        throw FileError(QStringLiteral("File '%1' changed while it was read.").arg(path), EIO);
    _put_edit(EntryEdit{name, FileAction::ADD, content, content.size(), std::nullopt, QString()});
}

qint64 BaseArchive::room_for(const QString &name, bool replace) const
{
    // The whole archive with this file must fit the format.
    qint64 used = 20 + 1 + name.size() + 1 + 8;
    for (const PackItem &item : _create_file_list(_stored_data_end())) {
        if (replace && item.name == name)
            continue; // the file being replaced
        used += item.size + item.name.size() + 1 + 8;
    }
    // The result is clamped at 0, so an archive already at the limit reports no room instead of a
    // negative number.
    return std::max<qint64>(0, MAX_ARCHIVE_SIZE - used);
}

void BaseArchive::rename_file(const QString &old_name, const QString &new_name)
{
    const Source source = _lookup(old_name);
    if (file_exists(new_name))
        throw LookupError(QStringLiteral("File '%1' already exists.").arg(new_name));
    check_new_name(new_name);
    EntryEdit edit;
    // A pending file is copied whole, including its content or local path.
    if (source.edit) {
        edit = *source.edit;
    } else {
        // The stored bytes move at the next rewrite, without passing through memory.
        edit.stored = *source.stored;
        // Only the bytes that exist are moved. For example, an entry at 900 of size 200 with the
        // stored data ending at 1000 keeps a size of 100.
        const qint64 available = std::max<qint64>(0, _stored_data_end() - source.stored->position);
        edit.size = std::min(source.stored->size, available);
    }
    edit.name = new_name;
    edit.action = FileAction::ADD;
    _put_edit(std::move(edit));
    // The new name is added before the old one is removed. The two never collide, because
    // file_exists(new_name) threw for an equal name.
    _put_edit(EntryEdit{old_name, FileAction::REMOVE, QByteArray(), 0, std::nullopt, QString()});
}

void BaseArchive::edit_file(const QString &name, const QByteArray &content)
{
    if (!file_exists(name))
        throw LookupError(not_found(name));
    _put_edit(EntryEdit{name, FileAction::ADD, content, content.size(), std::nullopt, QString()});
}

void BaseArchive::remove_file(const QString &name)
{
    // A REMOVE edit replaces any pending ADD for the name, and _put_edit takes that addition's
    // bytes off the count.
    if (!file_exists(name))
        throw LookupError(not_found(name));
    _put_edit(EntryEdit{name, FileAction::REMOVE, QByteArray(), 0, std::nullopt, QString()});
}

qint64 BaseArchive::archive_memory_size() const
{
    return m_pending_bytes;
}

void BaseArchive::discard_edits()
{
    m_modified.clear();
    m_pending_bytes = 0;
}

void BaseArchive::_put_edit(EntryEdit edit)
{
    // Only bytes held in `content` are counted, so streamed files and renamed stored files add 0.
    // Replacing a 100-byte edit with a 40-byte one moves the count from 100 to 40.
    const auto it = m_modified.constFind(edit.name);
    if (it != m_modified.constEnd() && it->action == FileAction::ADD)
        m_pending_bytes -= it->content.size();
    if (edit.action == FileAction::ADD)
        m_pending_bytes += edit.content.size();
    const QString name = edit.name;
    m_modified.insert(name, std::move(edit));
}

void BaseArchive::_adopt(StoredIndex index)
{
    // The count is read before `index` is moved from.
    const qsizetype count = index.size();
    header = index.header;
    m_entries = std::move(index).entries();
    discard_edits();
    qCDebug(lcArchive) << "read" << count << "index records, magic" << header;
}

std::vector<PackItem> BaseArchive::_create_file_list(qint64 stored_data_end) const
{
    std::vector<PackItem> stored;
    std::vector<PackItem> pending;
    stored.reserve(size_t(m_entries.size()));
    for (const Entry &entry : m_entries) {
        auto it = m_modified.constFind(entry.name);
        // Any edit removes the stored item here: a REMOVE drops it, and an ADD comes back through
        // the pending list.
        if (it != m_modified.constEnd())
            continue;
        const qint64 available = std::max<qint64>(0, stored_data_end - entry.position);
        stored.push_back(PackItem{entry.name, std::min(entry.size, available), nullptr, &entry});
    }
    for (const EntryEdit &edit : m_modified) {
        if (edit.action != FileAction::ADD)
            continue;
        if (edit.stored) {
            const qint64 available = std::max<qint64>(0, stored_data_end - edit.stored->position);
            pending.push_back(PackItem{edit.name, std::min(edit.stored->size, available), nullptr,
                                       &*edit.stored});
        } else {
            // The item points into m_modified, so it is valid only while the pending edits are
            // left unchanged.
            pending.push_back(PackItem{edit.name, edit.size, &edit, nullptr});
        }
    }
    return merge_sorted(std::move(stored), std::move(pending),
                        [](const PackItem &item) -> const QString & { return item.name; });
}

void BaseArchive::_commit_rewrite(EntryMap entries)
{
    // The old entries are dropped only after a rewrite has succeeded, together with every edit it
    // applied.
    m_entries = std::move(entries);
    discard_edits();
}

} // namespace kistlib
