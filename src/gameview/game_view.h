#pragma once
// A folder of BIG archives as the game sees it: every name once, provided by
// the first source that holds it.
//
// The game reads loose files in its folder before any archive, then takes the
// archives in the byte order of their file names; the first that holds a
// name provides it. Names are compared without letter case, "/" and "\"
// alike. A user order may put chosen archives first.
//
// Only the archives' indexes are read. Each archive keeps its index bytes as
// read (position, size, name per record) and the view adds a few integers a
// record, so memory grows with the number of names, not with the data.

#include "name_index.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <vector>

namespace gameview {

// The provider name of files that lie loose in the folder.
inline const QString LOOSE_FILES = QStringLiteral("(loose files)");

// One provider: the loose files, or one archive.
struct Source {
    // The absolute path of the archive; the folder itself for the loose files.
    QString path;
    // Relative to the folder with "/" separators ("INIZH.big", "mods/x.big"),
    // or LOOSE_FILES.
    QString name;
    bool loose = false;
    // Why the archive could not be read; such an archive provides nothing.
    QString error;
    // Names it holds (each once, letter case and separators folded).
    qsizetype name_count = 0;
};

struct Options {
    // Archives in subfolders take part (loose files are read at any depth).
    bool include_subfolders = true;
    // Archives named here (relative path or file name) come first, in this
    // order; the rest follow in the default order.
    QStringList order;
    // Whether the names are grouped and kept. Without it only the sources
    // are read: stream_names() lists the names once, and the name queries
    // (name_count() and on, Source::name_count) find nothing.
    bool keep_names = true;
    // Only holders_of() is asked (keep_names off): the records are checked,
    // not put in name order, and stream_names() is not for such a view.
    bool lookup_only = false;
    // With lookup_only, when given: the one name holders_of() will be asked.
    // Each archive keeps only its record of that name (its index is read and
    // walked, no other name compared), so holders_of() answers for no other.
    QString lookup_name = QString();
};

// One archive holding a name.
struct Holder {
    int source = 0;   // a number of sources()
    QString name;     // the name as this archive spells it
    qint64 size = 0;
};

// Where one holder's bytes lie.
struct Location {
    QString path;         // the file to read
    qint64 position = 0;  // where the bytes start in it
    qint64 size = 0;
    QString name;         // the name as the holder spells it
    QString source_name;  // the holder (Source::name)
};

// How many bytes of each side same_bytes() reads at a time.
inline constexpr qint64 COMPARE_CHUNK = 1 << 20;

// Whether two holders' bytes are equal, read in chunks of COMPARE_CHUNK (so
// memory stays bounded for any size). Stops early with false when `cancel`
// becomes true. FormatError when a side runs past the end of its file.
bool same_bytes(const Location &a, const Location &b, const std::atomic<bool> *cancel = nullptr);

// One folder written for several spellings of its name (extract()).
struct MergedFolder {
    QString written;        // the folder as written, "\"-separated, ending in "\"
    QStringList spellings;  // the other spellings of it that were written into it
};

struct ExtractResult {
    qsizetype count = 0;
    std::vector<MergedFolder> merged;
};

// Names one archive loses to another, and names it provides over another.
struct Overridden {
    std::vector<qsizetype> loses;
    std::vector<qsizetype> wins;
};

class GameView {
public:
    // Reads the folder: the loose files and every archive's index. An archive
    // that cannot be read is listed with its error and provides nothing.
    // ValueError when the folder does not exist.
    explicit GameView(const QString &folder, Options options = {});
    ~GameView();
    GameView(GameView &&) noexcept;
    GameView &operator=(GameView &&) noexcept;
    GameView(const GameView &) = delete;
    GameView &operator=(const GameView &) = delete;

    const QString &folder() const { return m_folder; }
    const Options &options() const { return m_options; }

    // Every source, numbered once for the life of the view (Holder::source).
    const std::vector<Source> &sources() const { return m_sources; }
    // Source numbers in precedence order: the loose files first (when there
    // are any), then the archives. Unreadable archives keep their place.
    const std::vector<int> &precedence() const { return m_by_rank; }
    // A source's place in the precedence order.
    int rank(int source) const { return m_rank[size_t(source)]; }
    // Names in Options::order that matched no archive.
    const QStringList &unknown_order_names() const { return m_unknown_order; }
    // The archives the order given (Options::order or set_order) did not
    // name, in the default order; none when no order was given.
    const QStringList &unordered_archives() const { return m_unordered; }
    // Archives that an order does not know (`added`) put into `order`, each
    // after the last archive of `order` its name sorts after, as
    // default_less compares them (first when none): so a new archive takes
    // its place by name among archives ordered by hand.
    static QStringList place_by_name(QStringList order, const QStringList &added);
    // Whether the archives are in the default order.
    bool is_default_order() const;
    // The archives' relative names in the current order (for remembering it).
    QStringList archive_order() const;
    // Puts the archives in `order` (see Options::order) without reading again.
    void set_order(const QStringList &order);
    // Moves the source at place `from` of the precedence order to place `to`
    // (the loose files stay first).
    void move_source(int from, int to);
    // The default order: archives sorted by file name bytes, then relative path.
    static bool default_less(const Source &a, const Source &b);

    // Distinct names, numbered 0..name_count()-1 in the order the game
    // compares them (compare_folded): a smaller id is a smaller name.
    qsizetype name_count() const { return qsizetype(m_starts.size()) - 1; }
    // The providing archive's spelling.
    QString name(qsizetype id) const;
    // The name's Latin-1 bytes as the provider spells them (no copy).
    const char *name_data(qsizetype id) const;
    qint64 size(qsizetype id) const;
    int winner(qsizetype id) const;
    int holder_count(qsizetype id) const { return int(m_starts[size_t(id) + 1] - m_starts[size_t(id)]); }
    // Every holder, in precedence order: the winner first.
    std::vector<Holder> holders(qsizetype id) const;
    // The name's id, compared without case and with "/" as "\".
    std::optional<qsizetype> find(const QString &name) const;

    // Each name's holders (winner first), as a view keeping its names would
    // number them, handed to `each` from two threads at once: worker 0 gets
    // the names before worker 1's, each in name order. Read a holder with
    // holder_source() and holder_name(). Only for a view made without
    // Options::keep_names; the first exception `each` throws is thrown again.
    void stream_names(const detail::NameSink &each) const;
    static int holder_source(quint64 holder) { return int(holder >> 32); }
    // The name as the holder spells it (Latin-1, NUL-terminated).
    const char *holder_name(quint64 holder) const { return _record(holder) + 8; }

    // The holders of `name` (compared as find() compares), winner first, for
    // a view made without Options::keep_names: each source's records are
    // searched for that name alone, so no name index is built.
    std::vector<Holder> holders_of(const QString &name) const;

    // Names held by more than one source.
    std::vector<qsizetype> conflicts() const;
    // Of the names source `source` holds: those another source provides
    // (loses) and those it provides while another also holds them (wins).
    Overridden overridden_by(int source) const;

    // The bytes of a name from its winner, or from `source` when given (which
    // must hold it: LookupError otherwise).
    QByteArray read(qsizetype id, std::optional<int> source = std::nullopt) const;
    // Where the name's bytes lie in its winner, or in `source` (LookupError
    // when it does not hold the name).
    Location location(qsizetype id, std::optional<int> source = std::nullopt) const;
    // Whether `source`'s bytes of the name equal the winner's (same_bytes).
    bool same_as_winner(qsizetype id, int source) const;

    // Writes each name (default: all) from its winner under `target`, "\"
    // parts becoming folders, each file through a temporary name. Folders
    // whose names differ only in letter case are one folder to the game, so
    // they are written as one, spelled as the first name in name order
    // spells it. A name that would leave the target stops with
    // InvalidNameError before anything is written.
    ExtractResult extract(const QString &target,
                          const std::optional<std::vector<qsizetype>> &ids = std::nullopt) const;

    // Bytes held for the index beyond the names' own text (for the benchmark).
    qint64 memory_overhead() const;

private:
    // Where one holder's record lies.
    const char *_record(quint64 holder) const;
    qint64 _record_size(quint64 holder) const;
    void _read_sources();
    void _build();
    void _sort_holders();
    void _apply_order(const QStringList &order);
    // Past the last record of a source's index bytes.
    const char *_records_end(int source) const;

    QString m_folder;
    Options m_options;
    std::vector<Source> m_sources;
    QStringList m_unknown_order;
    QStringList m_unordered;
    // Each source's index records as read: 4 bytes position, 4 bytes size
    // (big-endian), the name, a NUL. Loose files keep an 8-byte size instead.
    std::vector<detail::Records> m_indexes;
    // The memory most archives' records lie in.
    detail::Block m_record_block;
    // Each record's offset and shared length while the index is built.
    detail::Block m_record_table;
    // Source id -> position in the precedence order, and back.
    std::vector<int> m_rank;
    std::vector<int> m_by_rank;
    // Holders grouped by name id, each group in precedence order:
    // m_holders[m_starts[id] .. m_starts[id + 1]).
    detail::PageVector<quint32> m_starts;
    // One holder: the source id in the high 32 bits, the offset of its
    // record in that source's index bytes in the low 32.
    detail::PageVector<quint64> m_holders;
};

// Source::error of a file named as an archive that is another kind of file.
inline constexpr char NOT_A_BIG_ARCHIVE[] = "Not a BIG archive (no BIG4/BIGF magic).";

// Folds one Latin-1 byte the way names are compared.
unsigned char fold_byte(unsigned char c);
// Compares two NUL-terminated Latin-1 names as the game does.
int compare_folded(const char *a, const char *b);

} // namespace gameview
