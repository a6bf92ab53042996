#pragma once
// The stored files of an archive by name, in index order.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <atomic>
#include <mutex>
#include <vector>

namespace kistlib {

// One stored file. `position` is -1 where a pending file is described.
struct Entry {
    QString name;
    qint64 position = 0;
    qint64 size = 0;
    bool operator==(const Entry &) const = default;
};

// Name to Entry, iterated in index order. Storing a name again replaces its
// entry in place, so an index that names a file twice keeps the later record.
//
// A map read from an archive index keeps the raw records and decodes them on
// first use, so opening an archive costs little more than reading its index.
class EntryMap {
public:
    EntryMap() = default;
    EntryMap(const EntryMap &other);
    EntryMap(EntryMap &&other) noexcept;
    EntryMap &operator=(const EntryMap &other);
    EntryMap &operator=(EntryMap &&other) noexcept;

    // Records start at the given offsets of `raw` (already checked to hold
    // their position, size and NUL-terminated name).
    static EntryMap from_index(QByteArray raw, std::vector<quint32> offsets);

    void insert(const Entry &entry);
    const Entry *find(const QString &name) const;
    bool contains(const QString &name) const;
    qsizetype size() const;
    bool empty() const { return size() == 0; }
    void reserve(qsizetype count);
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;

private:
    void ensure() const;

    mutable std::vector<Entry> m_entries;
    mutable QHash<QString, qsizetype> m_index;
    // Undecoded records; `m_decoded` turns true once they are in m_entries.
    mutable QByteArray m_raw;
    mutable std::vector<quint32> m_offsets;
    mutable std::atomic<bool> m_decoded{true};
    mutable std::mutex m_decode_mutex;
};

} // namespace kistlib
