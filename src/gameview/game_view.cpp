#include "game_view.h"

#include "kistlib/file_io.h"
#include "utils/errors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

Q_LOGGING_CATEGORY(lcGameView, "quenbar.gameview")

namespace gameview {

namespace {

constexpr qint64 HEADER_SIZE = 16;

constexpr std::array<unsigned char, 256> make_fold_table()
{
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        int folded = c;
        if (c >= 'A' && c <= 'Z')
            folded = c + 32;
        else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) // Latin-1 capitals
            folded = c + 32;
        else if (c == '/')
            folded = '\\';
        table[size_t(c)] = static_cast<unsigned char>(folded);
    }
    return table;
}

constexpr std::array<unsigned char, 256> FOLD = make_fold_table();

quint32 folded_hash(const char *name, qsizetype length)
{
    quint32 hash = 2166136261u;
    for (qsizetype i = 0; i < length; ++i) {
        hash ^= FOLD[static_cast<unsigned char>(name[i])];
        hash *= 16777619u;
    }
    return hash;
}

bool folded_equal(const char *a, qsizetype a_length, const char *b, qsizetype b_length)
{
    if (a_length != b_length)
        return false;
    for (qsizetype i = 0; i < a_length; ++i) {
        if (FOLD[static_cast<unsigned char>(a[i])] != FOLD[static_cast<unsigned char>(b[i])])
            return false;
    }
    return true;
}

} // namespace

int compare_folded(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        const unsigned char x = FOLD[static_cast<unsigned char>(*a)];
        const unsigned char y = FOLD[static_cast<unsigned char>(*b)];
        if (x != y || x == 0)
            return int(x) - int(y);
    }
}

namespace {

quint64 pack_holder(int source, quint32 offset)
{
    return (quint64(quint32(source)) << 32) | offset;
}

int holder_source(quint64 holder)
{
    return int(holder >> 32);
}

quint32 holder_offset(quint64 holder)
{
    return quint32(holder);
}

bool is_archive(const QString &file_name)
{
    return file_name.endsWith(QLatin1String(".big"), Qt::CaseInsensitive);
}

// The index records of an archive file, checked as the archive library checks
// them: the count must fit the index, every name must end inside it.
QByteArray read_index(const QString &path)
{
    const kistlib::ReadFile file(path);
    const QByteArray head = file.read_at(0, HEADER_SIZE);
    if (head.size() < HEADER_SIZE)
        throw FormatError(
            QStringLiteral("Not a BIG archive: %1 bytes are too few for the 16-byte header.")
                .arg(head.size()));
    const quint32 count = qFromBigEndian<quint32>(head.constData() + 8);
    const quint32 index_size = qFromBigEndian<quint32>(head.constData() + 12);
    const qint64 file_size = file.size();
    const QByteArray index =
        file.read_at(HEADER_SIZE, std::min<qint64>(index_size, std::max<qint64>(0, file_size - HEADER_SIZE)));
    const qint64 available = index.size();
    if (qint64(count) > available / 9)
        throw FormatError(QStringLiteral("Corrupt archive index: %1 entries announced, but the "
                                         "index holds at most %2.")
                              .arg(count)
                              .arg(available / 9));
    const char *data = index.constData();
    qint64 offset = 0;
    for (quint32 i = 0; i < count; ++i) {
        if (available - offset < 9)
            throw FormatError(
                QStringLiteral("Corrupt archive index: entry %1 runs past the end of the index.").arg(i));
        const void *nul = std::memchr(data + offset + 8, 0, size_t(available - offset - 8));
        if (!nul)
            throw FormatError(QStringLiteral(
                "Corrupt archive index: the name of entry %1 runs past the end of the index.").arg(i));
        offset = static_cast<const char *>(nul) - data + 1;
    }
    // Keep the records only, not what an oversized index-size field took in.
    return offset == available ? index : QByteArray(data, offset);
}

} // namespace

unsigned char fold_byte(unsigned char c)
{
    return FOLD[c];
}

GameView::GameView(const QString &folder, Options options)
    : m_folder(QDir(folder).absolutePath()), m_options(std::move(options))
{
    if (!QFileInfo(m_folder).isDir())
        throw ValueError(QStringLiteral("Folder '%1' does not exist.").arg(folder));
    _read_sources();
    _apply_order(m_options.order);
    _build();
}

GameView::~GameView() = default;
GameView::GameView(GameView &&) noexcept = default;
GameView &GameView::operator=(GameView &&) noexcept = default;

bool GameView::default_less(const Source &a, const Source &b)
{
    if (a.loose != b.loose)
        return a.loose;
    const QByteArray a_file = QFileInfo(a.name).fileName().toUtf8();
    const QByteArray b_file = QFileInfo(b.name).fileName().toUtf8();
    if (a_file != b_file)
        return a_file < b_file;
    return a.name.toUtf8() < b.name.toUtf8();
}

void GameView::_read_sources()
{
    // One walk finds the loose files and the archives.
    QByteArray loose;
    qsizetype loose_count = 0;
    std::vector<Source> archives;
    QDirIterator it(m_folder, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir root(m_folder);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = root.relativeFilePath(path);
        if (is_archive(info.fileName())) {
            if (!m_options.include_subfolders && relative.contains(QLatin1Char('/')))
                continue;
            archives.push_back(Source{path, relative, false, QString(), 0});
            continue;
        }
        QString name = relative;
        name.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const QByteArray latin = name.toLatin1();
        if (QString::fromLatin1(latin) != name) {
            qCWarning(lcGameView) << "skipping a loose file whose name no archive can hold:" << path;
            continue;
        }
        char size[8];
        qToBigEndian<qint64>(info.size(), size);
        loose.append(size, 8);
        loose.append(latin);
        loose.append('\0');
        ++loose_count;
    }
    std::sort(archives.begin(), archives.end(), default_less);

    if (loose_count > 0) {
        m_sources.push_back(Source{m_folder, LOOSE_FILES, true, QString(), 0});
        m_indexes.push_back(loose);
    }
    for (Source &source : archives) {
        QByteArray index;
        try {
            index = read_index(source.path);
        } catch (const QuenbarError &error) {
            // Reported by the callers, who list the archive with its error.
            source.error = error.message();
        }
        m_sources.push_back(std::move(source));
        m_indexes.push_back(std::move(index));
    }
}

void GameView::_apply_order(const QStringList &order)
{
    // Default order first, then the named archives moved to the front.
    std::vector<int> ids(m_sources.size());
    std::iota(ids.begin(), ids.end(), 0);
    std::stable_sort(ids.begin(), ids.end(),
                     [this](int a, int b) { return default_less(m_sources[size_t(a)], m_sources[size_t(b)]); });
    m_unknown_order.clear();
    std::vector<int> front;
    for (const QString &wanted : order) {
        int found = -1;
        for (int id : ids) {
            const Source &source = m_sources[size_t(id)];
            if (!source.loose && source.name == wanted) {
                found = id;
                break;
            }
        }
        for (int id : ids) {
            const Source &source = m_sources[size_t(id)];
            if (found < 0 && !source.loose
                && QFileInfo(source.name).fileName().compare(wanted, Qt::CaseInsensitive) == 0) {
                found = id;
                break;
            }
        }
        if (found < 0)
            m_unknown_order.append(wanted);
        else if (std::find(front.begin(), front.end(), found) == front.end())
            front.push_back(found);
    }
    m_by_rank.clear();
    for (int id : ids) {
        if (m_sources[size_t(id)].loose)
            m_by_rank.push_back(id);
    }
    m_by_rank.insert(m_by_rank.end(), front.begin(), front.end());
    for (int id : ids) {
        if (!m_sources[size_t(id)].loose && std::find(front.begin(), front.end(), id) == front.end())
            m_by_rank.push_back(id);
    }
    m_rank.assign(m_sources.size(), 0);
    for (size_t i = 0; i < m_by_rank.size(); ++i)
        m_rank[size_t(m_by_rank[i])] = int(i);
}

QStringList GameView::archive_order() const
{
    QStringList names;
    for (int id : m_by_rank) {
        if (!m_sources[size_t(id)].loose)
            names.append(m_sources[size_t(id)].name);
    }
    return names;
}

bool GameView::is_default_order() const
{
    return std::is_sorted(m_by_rank.begin(), m_by_rank.end(), [this](int a, int b) {
        return default_less(m_sources[size_t(a)], m_sources[size_t(b)]);
    });
}

void GameView::set_order(const QStringList &order)
{
    _apply_order(order);
    _sort_holders();
}

void GameView::move_source(int from, int to)
{
    const int count = int(m_by_rank.size());
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    if (m_sources[size_t(m_by_rank[size_t(from)])].loose || m_sources[size_t(m_by_rank[size_t(to)])].loose)
        return;
    QStringList order = archive_order();
    const int loose = count - int(order.size());
    order.move(from - loose, to - loose);
    set_order(order);
}

const char *GameView::_record(quint64 holder) const
{
    return m_indexes[size_t(holder_source(holder))].constData() + holder_offset(holder);
}

qint64 GameView::_record_size(quint64 holder) const
{
    const char *record = _record(holder);
    if (m_sources[size_t(holder_source(holder))].loose)
        return qFromBigEndian<qint64>(record);
    return qFromBigEndian<quint32>(record + 4);
}

qsizetype GameView::_find_folded(const char *name, qsizetype length, quint32 hash) const
{
    if (m_table.empty())
        return -1;
    const size_t mask = m_table.size() - 1;
    const quint32 tag = hash | 1u;
    for (size_t slot = (hash * 2654435761u) & mask;; slot = (slot + 1) & mask) {
        const quint64 entry = m_table[slot];
        if (entry == 0)
            return -1;
        if (quint32(entry >> 32) != tag)
            continue;
        const char *other = name_data(qsizetype(quint32(entry)) - 1);
        if (folded_equal(name, length, other, qsizetype(std::strlen(other))))
            return qsizetype(quint32(entry)) - 1;
    }
}

void GameView::_build()
{
    // One walk over every record, in precedence order: number the names
    // through an open-addressing table whose slots keep the hash's high bits
    // beside the name id, so most probes never look at a name.
    qsizetype total = 0;
    for (const QByteArray &index : m_indexes) {
        const char *p = index.constData();
        const char *end = p + index.size();
        while (p < end) {
            p = static_cast<const char *>(std::memchr(p + 8, 0, size_t(end - p - 8))) + 1;
            ++total;
        }
    }
    size_t capacity = 16;
    while (capacity < size_t(total) * 2)
        capacity *= 2;
    const size_t mask = capacity - 1;
    std::vector<quint64> table(capacity, 0); // ((hash | 1) << 32) | (id + 1)

    std::vector<quint64> first;   // name id -> one holder, for comparing
    std::vector<quint64> records; // every record's holder, in walk order
    std::vector<quint32> ids;     // every record's name id
    first.reserve(size_t(total));
    records.reserve(size_t(total));
    ids.reserve(size_t(total));
    // Records go in batches: the table slots of a whole batch are fetched
    // first, so their cache misses overlap instead of coming one by one.
    constexpr int BATCH = 16;
    struct Pending {
        const char *name;
        qsizetype length;
        quint32 hash;
        quint32 offset;
    };
    Pending batch[BATCH];
    for (int source : m_by_rank) {
        const QByteArray &index = m_indexes[size_t(source)];
        const char *data = index.constData();
        const char *end = data + index.size();
        for (const char *p = data; p < end;) {
            int count = 0;
            for (; count < BATCH && p < end; ++count) {
                const char *name = p + 8;
                const qsizetype length = qsizetype(std::strlen(name));
                const quint32 hash = folded_hash(name, length);
                batch[count] = Pending{name, length, hash, quint32(p - data)};
                __builtin_prefetch(&table[(hash * 2654435761u) & mask]);
                p = name + length + 1;
            }
            for (int i = 0; i < count; ++i) {
                const Pending &record = batch[i];
                const quint32 tag = record.hash | 1u; // never 0, so a used slot is never 0
                size_t slot = (record.hash * 2654435761u) & mask;
                quint32 found = 0;
                for (;; slot = (slot + 1) & mask) {
                    const quint64 entry = table[slot];
                    if (entry == 0)
                        break;
                    if (quint32(entry >> 32) != tag)
                        continue;
                    const char *other = _record(first[quint32(entry) - 1]) + 8;
                    if (folded_equal(record.name, record.length, other, qsizetype(std::strlen(other)))) {
                        found = quint32(entry);
                        break;
                    }
                }
                const quint64 holder = pack_holder(source, record.offset);
                if (found == 0) {
                    first.push_back(holder);
                    found = quint32(first.size());
                    table[slot] = (quint64(tag) << 32) | found;
                }
                records.push_back(holder);
                ids.push_back(found - 1);
            }
        }
    }
    const size_t names = first.size();
    first = {};

    // Group the holders by name (counting sort), keeping the walk order,
    // which is the precedence order.
    m_starts.assign(names + 1, 0);
    for (quint32 id : ids)
        ++m_starts[id + 1];
    for (size_t i = 1; i <= names; ++i)
        m_starts[i] += m_starts[i - 1];
    m_holders.assign(records.size(), 0);
    {
        std::vector<quint32> fill(m_starts.begin(), m_starts.end() - 1);
        for (size_t record = 0; record < records.size(); ++record)
            m_holders[fill[ids[record]]++] = records[record];
    }
    records = {};
    ids = {};

    // A name twice in one archive (also in another letter case) is held
    // once; the later record counts, as when the archive itself is read.
    size_t out = 0;
    for (size_t name = 0; name < names; ++name) {
        const size_t begin = m_starts[name];
        const size_t end = m_starts[name + 1];
        m_starts[name] = quint32(out);
        for (size_t i = begin; i < end; ++i) {
            if (i + 1 < end && holder_source(m_holders[i + 1]) == holder_source(m_holders[i]))
                continue;
            m_holders[out++] = m_holders[i];
        }
    }
    m_starts[names] = quint32(out);
    m_holders.resize(out);
    m_holders.shrink_to_fit();
    for (quint64 holder : m_holders)
        ++m_sources[size_t(holder_source(holder))].name_count;

    // Kept for find(); the ids still name the same names.
    m_table = std::move(table);
}

void GameView::_sort_holders()
{
    for (size_t name = 0; name + 1 < m_starts.size(); ++name) {
        std::stable_sort(m_holders.begin() + m_starts[name], m_holders.begin() + m_starts[name + 1],
                         [this](quint64 a, quint64 b) {
                             return m_rank[size_t(holder_source(a))] < m_rank[size_t(holder_source(b))];
                         });
    }
}

const char *GameView::name_data(qsizetype id) const
{
    return _record(m_holders[m_starts[size_t(id)]]) + 8;
}

QString GameView::name(qsizetype id) const
{
    return QString::fromLatin1(name_data(id));
}

qint64 GameView::size(qsizetype id) const
{
    return _record_size(m_holders[m_starts[size_t(id)]]);
}

int GameView::winner(qsizetype id) const
{
    return holder_source(m_holders[m_starts[size_t(id)]]);
}

std::vector<Holder> GameView::holders(qsizetype id) const
{
    std::vector<Holder> result;
    for (quint32 i = m_starts[size_t(id)]; i < m_starts[size_t(id) + 1]; ++i) {
        const quint64 holder = m_holders[i];
        result.push_back(Holder{holder_source(holder), QString::fromLatin1(_record(holder) + 8),
                                _record_size(holder)});
    }
    return result;
}

std::optional<qsizetype> GameView::find(const QString &name) const
{
    const QByteArray latin = name.toLatin1();
    if (QString::fromLatin1(latin) != name)
        return std::nullopt;
    const qsizetype id = _find_folded(latin.constData(), latin.size(), folded_hash(latin.constData(), latin.size()));
    if (id < 0)
        return std::nullopt;
    return id;
}

std::vector<qsizetype> GameView::conflicts() const
{
    std::vector<qsizetype> ids;
    for (qsizetype id = 0; id < name_count(); ++id) {
        if (holder_count(id) > 1)
            ids.push_back(id);
    }
    return ids;
}

Overridden GameView::overridden_by(int source) const
{
    Overridden result;
    for (qsizetype id = 0; id < name_count(); ++id) {
        if (holder_count(id) < 2)
            continue;
        for (quint32 i = m_starts[size_t(id)]; i < m_starts[size_t(id) + 1]; ++i) {
            if (holder_source(m_holders[i]) != source)
                continue;
            (i == m_starts[size_t(id)] ? result.wins : result.loses).push_back(id);
            break;
        }
    }
    return result;
}

int GameView::compare_names(qsizetype a, qsizetype b) const
{
    return compare_folded(name_data(a), name_data(b));
}

qint64 GameView::memory_overhead() const
{
    qint64 bytes = qint64(m_starts.capacity() * sizeof(quint32) + m_holders.capacity() * sizeof(quint64)
                          + m_table.capacity() * sizeof(quint64) + m_rank.capacity() * sizeof(int)
                          + m_by_rank.capacity() * sizeof(int));
    // The 8 bytes of position and size and the NUL of every record.
    for (const QByteArray &index : m_indexes) {
        const char *p = index.constData();
        const char *end = p + index.size();
        while (p < end) {
            bytes += 9;
            p += 8 + std::strlen(p + 8) + 1;
        }
    }
    for (const Source &source : m_sources)
        bytes += qint64(sizeof(Source)) + (source.path.size() + source.name.size() + source.error.size()) * 2;
    return bytes;
}

QByteArray GameView::read(qsizetype id, std::optional<int> source) const
{
    quint64 holder = m_holders[m_starts[size_t(id)]];
    if (source) {
        bool found = false;
        for (quint32 i = m_starts[size_t(id)]; i < m_starts[size_t(id) + 1]; ++i) {
            if (holder_source(m_holders[i]) == *source) {
                holder = m_holders[i];
                found = true;
                break;
            }
        }
        if (!found)
            throw LookupError(QStringLiteral("'%1' does not hold '%2'.")
                                  .arg(m_sources[size_t(*source)].name, name(id)));
    }
    const Source &from = m_sources[size_t(holder_source(holder))];
    const char *record = _record(holder);
    const QString file_name = QString::fromLatin1(record + 8);
    QString path = from.path;
    qint64 position = 0;
    const qint64 size = _record_size(holder);
    if (from.loose) {
        path = from.path + QLatin1Char('/') + QString(file_name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    } else {
        position = qFromBigEndian<quint32>(record);
    }
    const kistlib::ReadFile file(path);
    QByteArray bytes = file.read_at(position, size);
    if (bytes.size() != size)
        throw FormatError(QStringLiteral("'%1' in '%2' runs past the end of the file.").arg(file_name, from.name));
    return bytes;
}

bool GameView::same_as_winner(qsizetype id, int source) const
{
    if (source == winner(id))
        return true;
    const std::vector<Holder> all = holders(id);
    const auto it = std::find_if(all.begin(), all.end(), [source](const Holder &h) { return h.source == source; });
    if (it == all.end() || it->size != all.front().size)
        return false;
    return read(id, source) == read(id);
}

namespace {

// The ids come archive by archive and each archive keeps its names sorted,
// so a fresh list is a few sorted runs: finding and merging them costs far
// fewer comparisons than sorting from scratch. Other inputs are sorted.
template <typename Less>
void sort_runs(std::vector<qsizetype> &ids, Less less)
{
    std::vector<size_t> bounds{0};
    for (size_t i = 1; i < ids.size(); ++i) {
        if (less(ids[i], ids[i - 1]))
            bounds.push_back(i);
    }
    bounds.push_back(ids.size());
    if (bounds.size() > 64 + ids.size() / 64) {
        std::sort(ids.begin(), ids.end(), less);
        return;
    }
    std::vector<qsizetype> buffer(ids.size());
    while (bounds.size() > 2) {
        std::vector<size_t> next{0};
        for (size_t r = 0; r + 1 < bounds.size(); r += 2) {
            const size_t begin = bounds[r];
            const size_t middle = bounds[r + 1];
            const size_t end = r + 2 < bounds.size() ? bounds[r + 2] : middle;
            std::merge(ids.begin() + qsizetype(begin), ids.begin() + qsizetype(middle), ids.begin() + qsizetype(middle),
                       ids.begin() + qsizetype(end), buffer.begin() + qsizetype(begin), less);
            next.push_back(end);
        }
        ids.swap(buffer);
        bounds = std::move(next);
    }
}


} // namespace

void sort_by_name(const GameView &view, std::vector<qsizetype> &ids, bool descending)
{
    // The names' bytes looked up once, not at every comparison.
    std::vector<const char *> names(size_t(view.name_count()));
    for (qsizetype id = 0; id < view.name_count(); ++id)
        names[size_t(id)] = view.name_data(id);
    if (descending)
        sort_runs(ids, [&names](qsizetype a, qsizetype b) { return compare_folded(names[size_t(b)], names[size_t(a)]) < 0; });
    else
        sort_runs(ids, [&names](qsizetype a, qsizetype b) { return compare_folded(names[size_t(a)], names[size_t(b)]) < 0; });
}

} // namespace gameview
