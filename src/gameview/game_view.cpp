/*
 * Builds a view of a game folder from the loose files and each archive's index records, and
 * answers which source provides each name. The constructor must run three steps in order: read the
 * sources into m_sources and m_indexes, rank them into m_by_rank and m_rank, then group the
 * holders by name in precedence order. A holder packs a source id and a record offset, and every
 * name query reads through m_starts and m_holders. set_order re-ranks the sources and re-sorts
 * each name's holders without reading again. Names compare through the FOLD table.
 */
#include "game_view.h"

#include "kistlib/file_io.h"
#include "name_index.h"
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


// Lowercases A–Z and the bytes 0xC0–0xDE (except 0xD7) by adding 32, and maps '/' to '\'. Every
// other byte, NUL included, maps to itself; for example 'A' (0x41) becomes 0x61 and 0xC9 becomes
// 0xE9.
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

} // namespace

// Returns the difference of the first pair of folded bytes that differ, or 0 when both names end
// together. Since NUL folds to 0, a name that is a prefix of another sorts first; "Data/A" and
// "data\a" compare equal.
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

// The low 32 bits of a holder; holder_source() takes the high 32.
quint32 holder_offset(quint64 holder)
{
    return quint32(holder);
}

bool is_archive(const QString &file_name)
{
    return file_name.endsWith(QLatin1String(".big"), Qt::CaseInsensitive);
}

} // namespace

unsigned char fold_byte(unsigned char c)
{
    return FOLD[c];
}

// m_folder is made absolute before reading, so Source::path and the paths of loose files come out
// absolute.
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

// Loose files come before any archive. Archives compare by file-name bytes first, so "mods/A.big"
// precedes "B.big"; the relative path only breaks ties between equal file names in different
// folders.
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
    // Loose records are built in this buffer: an 8-byte big-endian size, the Latin-1 name and a
    // NUL, one after another.
    qsizetype loose_count = 0;
    std::vector<Source> archives;
    // System entries too: a link named as an archive that leads nowhere (or
    // round in a loop) is an archive the game cannot read, to be named.
    QDirIterator it(m_folder, QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir root(m_folder);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = root.relativeFilePath(path);
        // The archive test comes before the isFile() check, so a broken link named as an archive
        // is still listed as an archive.
        if (is_archive(info.fileName())) {
            // The subfolder option limits only archives; loose files are taken at any depth.
            if (!m_options.include_subfolders && relative.contains(QLatin1Char('/')))
                continue;
            archives.push_back(Source{path, relative, false, QString(), 0});
            continue;
        }
        if (!info.isFile())
            continue;
        QString name = relative;
        name.replace(QLatin1Char('/'), QLatin1Char('\\'));
        const QByteArray latin = name.toLatin1();
        // A round trip through Latin-1 that changes the name means it holds a character Latin-1
        // cannot spell.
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

    // Being pushed before any archive, the loose files become source 0 whenever the folder has
    // any.
    if (loose_count > 0) {
        m_sources.push_back(Source{m_folder, LOOSE_FILES, true, QString(), 0});
        detail::Records records;
        records.own_buffer(loose.size());
        records.size = loose.size();
        std::memcpy(records.data, loose.constData(), size_t(loose.size()));
        // Made here, one record a file: they always fit.
        [[maybe_unused]] const bool whole = detail::parse_records(records, quint64(loose_count));
        m_indexes.push_back(std::move(records));
    }
    std::vector<QString> paths;
    for (const Source &source : archives)
        paths.push_back(source.path);
    std::vector<detail::Records> records;
    std::vector<QString> errors;
    // lookup_only takes effect only when keep_names is off.
    const bool lookup = m_options.lookup_only && !m_options.keep_names;
    if (lookup && !m_options.lookup_name.isEmpty())
        detail::find_in_indexes(paths, m_options.lookup_name.toLatin1(), records, errors);
    else
        detail::read_indexes(paths, records, errors, m_record_block, m_record_table, lookup);
    // records and errors line up with paths, so archive i gets its own error and index; the
    // archive ids follow the loose source.
    for (size_t i = 0; i < archives.size(); ++i) {
        archives[i].error = errors[i];
        m_sources.push_back(std::move(archives[i]));
        m_indexes.push_back(std::move(records[i]));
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
    m_unordered.clear();
    for (int id : ids) {
        if (m_sources[size_t(id)].loose)
            m_by_rank.push_back(id);
    }
    m_by_rank.insert(m_by_rank.end(), front.begin(), front.end());
    for (int id : ids) {
        if (!m_sources[size_t(id)].loose && std::find(front.begin(), front.end(), id) == front.end()) {
            m_by_rank.push_back(id);
            if (!order.isEmpty())
                m_unordered.append(m_sources[size_t(id)].name);
        }
    }
    // m_rank inverts m_by_rank: m_rank[m_by_rank[i]] == i.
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

// Each added name goes after the last entry that default_less puts before it. Example: order
// [c.big, a.big] with b.big added gives [c.big, a.big, b.big]. Names added earlier are already in
// `order` when later ones are placed.
QStringList GameView::place_by_name(QStringList order, const QStringList &added)
{
    const auto source_of = [](const QString &name) { return Source{QString(), name, false, QString(), 0}; };
    for (const QString &name : added) {
        const Source source = source_of(name);
        qsizetype at = 0;
        for (qsizetype i = 0; i < order.size(); ++i) {
            if (default_less(source_of(order[i]), source))
                at = i + 1;
        }
        order.insert(at, name);
    }
    return order;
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

// `from` and `to` are places in the precedence order. The loose source can be neither. Subtracting
// the loose count (0 or 1) turns a place into an index of archive_order(): with the loose files
// present, places 3 and 1 become 2 and 0.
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
    return m_indexes[size_t(holder_source(holder))].begin() + holder_offset(holder);
}

// A loose record starts with its 8-byte size, and an archive record holds its size in bytes 4–7,
// after the position.
qint64 GameView::_record_size(quint64 holder) const
{
    const char *record = _record(holder);
    if (m_sources[size_t(holder_source(holder))].loose)
        return qFromBigEndian<qint64>(record);
    return qFromBigEndian<quint32>(record + 4);
}

const char *GameView::_records_end(int source) const
{
    return m_indexes[size_t(source)].end();
}

// m_starts = {0} makes name_count() zero when names are not kept. After building, the per-record
// offset tables are cleared because the holders carry the offsets, so holders_of(), which walks
// those tables, finds nothing in a view that keeps names.
void GameView::_build()
{
    m_starts.assign(1, 0);
    if (!m_options.keep_names)
        return;
    detail::NameIndex index = detail::build_name_index(m_indexes, m_by_rank);
    m_starts = std::move(index.starts);
    m_holders = std::move(index.holders);
    for (size_t source = 0; source < m_sources.size(); ++source) {
        m_sources[source].name_count = index.name_counts[source];
        // Only the records stay; where each starts is in the holders.
        detail::Records &records = m_indexes[source];
        records.offsets = records.shared = nullptr;
        records.count = 0;
        records.own_table = {};
        records.breaks = {};
    }
    m_record_table = detail::Block();
}

void GameView::stream_names(const detail::NameSink &each) const
{
    detail::stream_names(m_indexes, m_by_rank, each);
}

// A stable sort by rank inside each name's group puts the current winner first, as name(), size()
// and winner() expect.
void GameView::_sort_holders()
{
    for (size_t name = 0; name + 1 < m_starts.size(); ++name) {
        std::stable_sort(m_holders.begin() + m_starts[name], m_holders.begin() + m_starts[name + 1],
                         [this](quint64 a, quint64 b) {
                             return m_rank[size_t(holder_source(a))] < m_rank[size_t(holder_source(b))];
                         });
    }
}

// The first holder of the group is the winner, and the +8 skips the position and size fields.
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

// A name that Latin-1 cannot spell, or that contains a NUL, can match no record. The binary search
// relies on the ids being in compare_folded order, and with no names kept it returns nullopt at
// once.
std::optional<qsizetype> GameView::find(const QString &name) const
{
    const QByteArray latin = name.toLatin1();
    if (QString::fromLatin1(latin) != name || latin.contains('\0'))
        return std::nullopt;
    // The ids are in name order.
    qsizetype low = 0;
    qsizetype high = name_count();
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        const int order = compare_folded(name_data(middle), latin.constData());
        if (order == 0)
            return middle;
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return std::nullopt;
}

std::vector<Holder> GameView::holders_of(const QString &name) const
{
    std::vector<Holder> result;
    const QByteArray latin = name.toLatin1();
    if (QString::fromLatin1(latin) != name || latin.contains('\0'))
        return result;
    // Folded once; each record is then compared byte by byte until it parts.
    QByteArray wanted = latin;
    for (char &c : wanted)
        c = char(FOLD[static_cast<unsigned char>(c)]);
    const qsizetype length = wanted.size();
    // An empty name has no last byte, so the pre-check below is skipped for it.
    const unsigned char last = length > 0 ? static_cast<unsigned char>(wanted.back()) : 0;
    // Sources are visited in precedence order, so the winner lands first in the result.
    for (const int source : m_by_rank) {
        const detail::Records &records = m_indexes[size_t(source)];
        const char *found = nullptr;
        for (size_t i = 0; i < records.count; ++i) {
            const char *record = records.begin() + records.offsets[i];
            const unsigned char *a = reinterpret_cast<const unsigned char *>(record + 8);
            // Names of the game's folders share their beginnings: a name of
            // another length, or with another last byte, is passed over
            // first (the bytes looked at lie within the records).
            if (length > 0 && record + 8 + length < records.end()
                && (a[length] != 0 || FOLD[a[length - 1]] != last))
                continue;
            const unsigned char *b = reinterpret_cast<const unsigned char *>(wanted.constData());
            // `wanted` is already folded, so only the record's bytes need folding here.
            while (*b && FOLD[*a] == *b) {
                ++a;
                ++b;
            }
            // A name twice in one source is held by its later record.
            if (*a == 0 && *b == 0)
                found = record;
        }
        if (found) {
            // The record is packed as a holder so that _record_size() can read its size by the
            // source's layout.
            const quint64 holder = detail::pack_holder(source, quint32(found - records.begin()));
            result.push_back(Holder{source, QString::fromLatin1(found + 8), _record_size(holder)});
        }
    }
    return result;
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

// Only names with two or more holders count. Being first in a name's group places the name in
// wins, and any later place puts it in loses. Names the source does not hold are skipped.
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

qint64 GameView::memory_overhead() const
{
    // Capacities are used rather than sizes, so reserved but unused slots count too.
    qint64 bytes = qint64(m_starts.capacity() * sizeof(quint32) + m_holders.capacity() * sizeof(quint64)
                          + m_rank.capacity() * sizeof(int)
                          + m_by_rank.capacity() * sizeof(int));
    // The 8 bytes of position and size and the NUL of every record.
    for (size_t source = 0; source < m_indexes.size(); ++source) {
        const char *p = m_indexes[source].begin();
        const char *end = _records_end(int(source));
        while (p < end) {
            bytes += 9;
            p += 8 + std::strlen(p + 8) + 1;
        }
    }
    for (const Source &source : m_sources)
        bytes += qint64(sizeof(Source)) + (source.path.size() + source.name.size() + source.error.size()) * 2;
    return bytes;
}

// With no `source`, the winner's holder is used. A loose file's path joins the folder and the name
// with '/', and its position stays 0; an archive's position is the record's first 4 bytes, read
// big-endian.
Location GameView::location(qsizetype id, std::optional<int> source) const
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
    Location where;
    where.name = QString::fromLatin1(record + 8);
    where.source_name = from.name;
    where.path = from.path;
    where.size = _record_size(holder);
    if (from.loose)
        where.path = from.path + QLatin1Char('/') + QString(where.name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    else
        where.position = qFromBigEndian<quint32>(record);
    return where;
}

QByteArray GameView::read(qsizetype id, std::optional<int> source) const
{
    const Location where = location(id, source);
    const kistlib::ReadFile file(where.path);
    QByteArray bytes = file.read_at(where.position, where.size);
    // A short read means the record's position and size reach past the file's end.
    if (bytes.size() != where.size)
        throw FormatError(
            QStringLiteral("'%1' in '%2' runs past the end of the file.").arg(where.name, where.source_name));
    return bytes;
}

bool GameView::same_as_winner(qsizetype id, int source) const
{
    // The winner equals itself, so nothing is read.
    if (source == winner(id))
        return true;
    return same_bytes(location(id, source), location(id));
}

// Different sizes return false without reading anything. Otherwise both sides are read in steps of
// COMPARE_CHUNK: 2.5 MiB is read as 1 MiB, 1 MiB, then 0.5 MiB. Cancelling also returns false, so
// false alone does not prove the bytes differ.
bool same_bytes(const Location &a, const Location &b, const std::atomic<bool> *cancel)
{
    if (a.size != b.size)
        return false;
    const kistlib::ReadFile a_file(a.path);
    const kistlib::ReadFile b_file(b.path);
    for (qint64 done = 0; done < a.size;) {
        if (cancel && cancel->load())
            return false;
        const qint64 step = std::min(COMPARE_CHUNK, a.size - done);
        const QByteArray x = a_file.read_at(a.position + done, step);
        const QByteArray y = b_file.read_at(b.position + done, step);
        if (x.size() != step)
            throw FormatError(QStringLiteral("'%1' in '%2' runs past the end of the file.").arg(a.name, a.source_name));
        if (y.size() != step)
            throw FormatError(QStringLiteral("'%1' in '%2' runs past the end of the file.").arg(b.name, b.source_name));
        if (x != y)
            return false;
        done += step;
    }
    return true;
}

} // namespace gameview
