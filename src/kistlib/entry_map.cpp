/*
 * EntryMap holds entries in a vector in index order, with a hash from each name to its position in
 * that vector. It can also hold a raw index blob with record offsets, which ensure() decodes on
 * first use. Every accessor calls ensure() first, and an acquire flag with a mutex makes
 * concurrent const readers decode only once. Copying decodes the source and copies only the
 * decoded form, while moving also carries the undecoded blob.
 */
#include "entry_map.h"

#include <QtEndian>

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
        // The source is decoded first, so the copy never needs raw data, and any raw data this map
        // held is dropped.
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
        // The moved-from map is left as an empty, decoded map.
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
    // An empty offset list means there is nothing to decode, so the map counts as decoded at once.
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
    // Each record holds two big-endian 32-bit values, then the name from byte 8 as a
    // NUL-terminated Latin-1 string.
    for (const quint32 offset : m_offsets) {
        const char *record = data + offset;
        const QString name = QString::fromLatin1(record + 8);
        Entry entry{name, qFromBigEndian<quint32>(record), qFromBigEndian<quint32>(record + 4)};
        auto it = index.constFind(name);
        // A repeated name replaces the earlier entry in its first place: records "a", "b", "a"
        // give two entries, the later "a" and then "b".
        if (it != index.constEnd()) {
            entries[size_t(*it)] = std::move(entry);
        } else {
            index.insert(name, qsizetype(entries.size()));
            entries.push_back(std::move(entry));
        }
    }
    m_entries = std::move(entries);
    m_index = std::move(index);
    // The blob is freed once decoded, and the release store makes the new vectors visible to
    // readers that see the flag.
    m_raw.clear();
    m_offsets.clear();
    m_offsets.shrink_to_fit();
    m_decoded.store(true, std::memory_order_release);
}

void EntryMap::insert(const Entry &entry)
{
    ensure();
    auto it = m_index.constFind(entry.name);
    // An existing name is overwritten in place, so its order is kept.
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
    // The pointer points into the vector and becomes invalid once an insert makes the vector grow.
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

} // namespace kistlib
