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

EntryMap::EntryMap(const EntryMap &other)
{
    *this = other;
}

EntryMap::EntryMap(EntryMap &&other) noexcept
{
    *this = std::move(other);
}

EntryMap &EntryMap::operator=(const EntryMap &other)
{
    if (this != &other) {
        other.ensure();
        m_entries = other.m_entries;
        m_index = other.m_index;
        m_raw.clear();
        m_offsets.clear();
        m_decoded.store(true);
    }
    return *this;
}

EntryMap &EntryMap::operator=(EntryMap &&other) noexcept
{
    if (this != &other) {
        m_entries = std::move(other.m_entries);
        m_index = std::move(other.m_index);
        m_raw = std::move(other.m_raw);
        m_offsets = std::move(other.m_offsets);
        m_decoded.store(other.m_decoded.load());
        other.m_entries.clear();
        other.m_index.clear();
        other.m_offsets.clear();
        other.m_decoded.store(true);
    }
    return *this;
}

EntryMap EntryMap::from_index(QByteArray raw, std::vector<quint32> offsets)
{
    EntryMap map;
    map.m_raw = std::move(raw);
    map.m_offsets = std::move(offsets);
    map.m_decoded.store(map.m_offsets.empty());
    return map;
}

void EntryMap::ensure() const
{
    if (m_decoded.load(std::memory_order_acquire))
        return;
    std::lock_guard lock(m_decode_mutex);
    if (m_decoded.load(std::memory_order_relaxed))
        return;
    std::vector<Entry> entries;
    QHash<QString, qsizetype> index;
    entries.reserve(m_offsets.size());
    index.reserve(qsizetype(m_offsets.size()));
    const char *data = m_raw.constData();
    for (const quint32 offset : m_offsets) {
        const char *record = data + offset;
        const QString name = QString::fromLatin1(record + 8);
        Entry entry{name, qFromBigEndian<quint32>(record), qFromBigEndian<quint32>(record + 4)};
        auto it = index.constFind(name);
        if (it != index.constEnd()) {
            entries[size_t(*it)] = std::move(entry);
        } else {
            index.insert(name, qsizetype(entries.size()));
            entries.push_back(std::move(entry));
        }
    }
    m_entries = std::move(entries);
    m_index = std::move(index);
    m_raw.clear();
    m_offsets.clear();
    m_offsets.shrink_to_fit();
    m_decoded.store(true, std::memory_order_release);
}

void EntryMap::insert(const Entry &entry)
{
    ensure();
    auto it = m_index.constFind(entry.name);
    if (it != m_index.constEnd()) {
        m_entries[size_t(*it)] = entry;
        return;
    }
    m_index.insert(entry.name, qsizetype(m_entries.size()));
    m_entries.push_back(entry);
}

const Entry *EntryMap::find(const QString &name) const
{
    ensure();
    auto it = m_index.constFind(name);
    return it == m_index.constEnd() ? nullptr : &m_entries[size_t(*it)];
}

bool EntryMap::contains(const QString &name) const
{
    ensure();
    return m_index.contains(name);
}

qsizetype EntryMap::size() const
{
    ensure();
    return qsizetype(m_entries.size());
}

std::vector<Entry>::const_iterator EntryMap::begin() const
{
    ensure();
    return m_entries.cbegin();
}

std::vector<Entry>::const_iterator EntryMap::end() const
{
    ensure();
    return m_entries.cend();
}

void EntryMap::reserve(qsizetype count)
{
    ensure();
    m_entries.reserve(size_t(count));
    m_index.reserve(count);
}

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
    auto less = [&name](const T &a, const T &b) { return code_point_less(name(a), name(b)); };
    if (!std::is_sorted(stored.begin(), stored.end(), less))
        std::sort(stored.begin(), stored.end(), less);
    std::sort(pending.begin(), pending.end(), less);
    std::vector<T> merged;
    merged.reserve(stored.size() + pending.size());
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
        if (it == m_modified.constEnd() || it->action == FileAction::ADD)
            stored.push_back(entry.name);
    }
    for (const EntryEdit &edit : m_modified) {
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
    return it != m_modified.constEnd() ? Entry{name, -1, it->size} : *source.stored;
}

QByteArray BaseArchive::read_file(const QString &name) const
{
    const Source source = _lookup(name);
    return source.edit ? _edit_bytes(*source.edit) : _get_file(*source.stored);
}

QByteArray BaseArchive::_edit_bytes(const EntryEdit &edit) const
{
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
    if (file_exists(name))
        throw LookupError(QStringLiteral("File '%1' already exists.").arg(name));
    check_new_name(name);
    _put_edit(EntryEdit{name, FileAction::ADD, content, content.size(), std::nullopt, QString()});
}

QString latin1_refusal(const QString &name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.at(i).unicode() <= 0xFF)
            continue;
        const QString character = name.mid(i, name.at(i).isHighSurrogate() ? 2 : 1);
        return QStringLiteral("The name '%1' cannot be stored: archive names hold Latin-1 characters only, "
                              "and '%2' is not one of them.")
            .arg(name, character);
    }
    return QString();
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
    const bool exists = file_exists(name);
    if (exists && !replace)
        throw LookupError(QStringLiteral("File '%1' already exists.").arg(name));
    check_new_name(name);
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st;
    if (::stat(encoded.constData(), &st) != 0)
        throw_file_error(QStringLiteral("Could not open '%1'").arg(path), errno);
    if (!S_ISREG(st.st_mode))
        throw FileError(QStringLiteral("Could not open '%1': %2").arg(path, error_text(EISDIR)), EISDIR);
    // The whole archive with this file must fit the format: known from the
    // sizes alone, so a file too large is refused before it is read.
    qint64 total = 20 + 1 + st.st_size + name.size() + 1 + 8;
    for (const PackItem &item : _create_file_list(_stored_data_end())) {
        if (exists && item.name == name)
            continue; // the file being replaced
        total += item.size + item.name.size() + 1 + 8;
    }
    if (total > MAX_ARCHIVE_SIZE)
        throw MaxSizeError(QStringLiteral("File bigger than supporter by BIG format"));
    if (_streams_local_files()) {
        EntryEdit edit{name, FileAction::ADD, QByteArray(), st.st_size, std::nullopt,
                       QFileInfo(path).absoluteFilePath()};
        _put_edit(std::move(edit));
        return;
    }
    ReadFile file(path);
    const QByteArray content = file.read_at(0, st.st_size);
    if (content.size() != st.st_size)
        throw FileError(QStringLiteral("File '%1' changed while it was read.").arg(path), EIO);
    _put_edit(EntryEdit{name, FileAction::ADD, content, content.size(), std::nullopt, QString()});
}

void BaseArchive::rename_file(const QString &old_name, const QString &new_name)
{
    const Source source = _lookup(old_name);
    if (file_exists(new_name))
        throw LookupError(QStringLiteral("File '%1' already exists.").arg(new_name));
    check_new_name(new_name);
    EntryEdit edit;
    if (source.edit) {
        edit = *source.edit;
    } else {
        // The stored bytes move at the next rewrite, without passing through memory.
        edit.stored = *source.stored;
        const qint64 available = std::max<qint64>(0, _stored_data_end() - source.stored->position);
        edit.size = std::min(source.stored->size, available);
    }
    edit.name = new_name;
    edit.action = FileAction::ADD;
    _put_edit(std::move(edit));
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
    const auto it = m_modified.constFind(edit.name);
    if (it != m_modified.constEnd() && it->action == FileAction::ADD)
        m_pending_bytes -= it->content.size();
    if (edit.action == FileAction::ADD)
        m_pending_bytes += edit.content.size();
    const QString name = edit.name;
    m_modified.insert(name, std::move(edit));
}

// The offset of the first NUL at or after `from`, or -1. Names are short, so
// eight bytes at a time beats a library call per name.
static qint64 find_nul(const char *data, qint64 from, qint64 end)
{
    qint64 at = from;
    for (; at + 8 <= end; at += 8) {
        quint64 word;
        std::memcpy(&word, data + at, 8);
        const quint64 zero_bytes = (word - 0x0101010101010101ULL) & ~word & 0x8080808080808080ULL;
        if (zero_bytes)
            return at + (qCountTrailingZeroBits(zero_bytes) >> 3);
    }
    for (; at < end; ++at)
        if (data[at] == 0)
            return at;
    return -1;
}

static quint32 read_be32(const char *p)
{
    return qFromBigEndian<quint32>(p);
}

ArchiveHeader parse_archive_header(const QByteArray &header_bytes, qint64 file_size)
{
    if (header_bytes.size() < HEADER_SIZE)
        throw FormatError(QStringLiteral(
                              "Not a BIG archive: %1 bytes are too few for the 16-byte header.")
                              .arg(header_bytes.size()));
    return ArchiveHeader{read_be32(header_bytes.constData() + 8),
                         std::min<qint64>(read_be32(header_bytes.constData() + 12),
                                          std::max<qint64>(0, file_size - HEADER_SIZE))};
}

StoredIndex StoredIndex::parse(const QByteArray &header_bytes, const QByteArray &index_buffer, bool keep_buffer)
{
    const quint32 count = parse_archive_header(header_bytes, HEADER_SIZE + index_buffer.size()).count;
    const QByteArray magic = header_bytes.left(4);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    StoredIndex index;
    index.header = decoder(magic);
    if (decoder.hasError())
        throw EncodingError(QStringLiteral(
            "Not a BIG archive: the magic bytes are not valid UTF-8 text."));

    // Each record needs at least 9 bytes; refuse counts the index cannot hold
    // before reserving anything for them.
    const qint64 available = index_buffer.size();
    if (qint64(count) > available / 9)
        throw FormatError(QStringLiteral("Corrupt archive index: %1 entries announced, but the "
                                         "index holds at most %2.")
                              .arg(count)
                              .arg(available / 9));

    // Check every record now, so a corrupt index fails on opening; the names
    // are decoded when the entries are first used.
    index.m_offsets.reserve(count);
    const char *data = index_buffer.constData();
    qint64 offset = 0;
    for (quint32 i = 0; i < count; ++i) {
        if (available - offset < 9)
            throw FormatError(
                QStringLiteral("Corrupt archive index: entry %1 runs past the end of the index.").arg(i));
        const qint64 nul = find_nul(data, offset + 8, available);
        if (nul < 0)
            throw FormatError(QStringLiteral(
                "Corrupt archive index: the name of entry %1 runs past the end of the index.").arg(i));
        index.m_offsets.push_back(quint32(offset));
        offset = nul + 1;
    }
    // Keep the index buffer for the names unless it is mostly not records
    // (an index-size field far larger than the index).
    index.m_raw = keep_buffer && offset >= index_buffer.size() / 2 ? index_buffer : QByteArray(data, offset);
    return index;
}

StoredIndex StoredIndex::read(const QString &path)
{
    const ReadFile file(path);
    const QByteArray head = file.read_at(0, HEADER_SIZE);
    const qint64 size = parse_archive_header(head, file.size()).index_bytes;
    // The index is read once, into memory of its own: fresh pages.
    QByteArray index(size, Qt::Uninitialized);
    populate(index.data(), size);
    index.truncate(file.read_into(HEADER_SIZE, index.data(), size));
    return parse(head, index, true);
}

QLatin1String StoredIndex::name(qsizetype i) const
{
    return QLatin1String(m_raw.constData() + m_offsets[size_t(i)] + 8);
}

EntryMap StoredIndex::entries(const std::vector<qsizetype> &chosen) const
{
    EntryMap map;
    map.reserve(qsizetype(chosen.size()));
    for (const qsizetype i : chosen) {
        const char *record = m_raw.constData() + m_offsets[size_t(i)];
        map.insert(Entry{QString(name(i)), read_be32(record), read_be32(record + 4)});
    }
    return map;
}

EntryMap StoredIndex::entries() &&
{
    return EntryMap::from_index(std::move(m_raw), std::move(m_offsets));
}

void BaseArchive::_adopt(StoredIndex index)
{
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
            pending.push_back(PackItem{edit.name, edit.size, &edit, nullptr});
        }
    }
    return merge_sorted(std::move(stored), std::move(pending),
                        [](const PackItem &item) -> const QString & { return item.name; });
}

static void put_be32(char *p, quint32 value)
{
    qToBigEndian<quint32>(value, p);
}

PackedIndex BaseArchive::_pack_file_list(const QString &header, const std::vector<PackItem> &items)
{
    qint64 index_size = 20;
    qint64 total = 0;
    for (const PackItem &item : items) {
        index_size += item.name.size() + 1 + 8;
        total += item.size;
    }
    const qint64 archive_size = total + index_size + 1;
    if (archive_size > MAX_ARCHIVE_SIZE)
        throw MaxSizeError(QStringLiteral("File bigger than supporter by BIG format"));

    PackedIndex result;
    result.archive_size = archive_size;
    QByteArray &out = result.bytes;
    const QByteArray magic = header.toUtf8();
    out.reserve(magic.size() + 12 + index_size);
    out.append(magic);
    char word[4];
    qToLittleEndian<quint32>(quint32(archive_size), word);
    out.append(word, 4);
    put_be32(word, quint32(items.size()));
    out.append(word, 4);
    put_be32(word, quint32(index_size));
    out.append(word, 4);

    result.entries.reserve(qsizetype(items.size()));
    qint64 position = index_size + 1;
    for (const PackItem &item : items) {
        for (qsizetype i = 0; i < item.name.size(); ++i) {
            const char16_t c = item.name.at(i).unicode();
            if (c > 0xFF)
                throw EncodingError(
                    QStringLiteral("'latin-1' codec can't encode character '%1' in position %2 of "
                                   "the name '%3': ordinal not in range(256)")
                        .arg(item.name.mid(i, QChar::isHighSurrogate(c) ? 2 : 1))
                        .arg(i)
                        .arg(item.name));
        }
        put_be32(word, quint32(position));
        out.append(word, 4);
        put_be32(word, quint32(item.size));
        out.append(word, 4);
        // Checked above: every character fits in one byte.
        const qsizetype start = out.size();
        out.resize(start + item.name.size() + 1);
        char *name_bytes = out.data() + start;
        for (QChar c : item.name)
            *name_bytes++ = char(c.unicode());
        *name_bytes = '\0';
        result.entries.insert(Entry{item.name, position, item.size});
        position += item.size;
    }
    out.append("L253", 4);
    out.append('\0');
    return result;
}

void BaseArchive::_commit_rewrite(EntryMap entries)
{
    m_entries = std::move(entries);
    discard_edits();
}

} // namespace kistlib
