#pragma once
// The BIG archive model shared by the in-memory and the on-disk archive.
//
// An archive is its stored entries overlaid with pending edits: edits only
// change `modified_entries`, and a rewrite (repack or save) applies them.

#include "utils/errors.h"

#include <QByteArray>
#include <QHash>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcArchive)

namespace kistlib {

class AtomicFile;

enum class FileAction { ADD = 0, REMOVE = 1 };

// One stored file. `position` is -1 where a pending file is described.
struct Entry {
    QString name;
    qint64 position = 0;
    qint64 size = 0;
    bool operator==(const Entry &) const = default;
};

// One pending change; `content` is empty and `size` 0 for a removal. An
// addition holds its bytes in `content`, or names where they are instead:
// `stored`, a stored entry under another name (a rename), or `local_path`, a
// file on disk read only when the archive is written (large archives).
struct EntryEdit {
    QString name;
    FileAction action = FileAction::ADD;
    QByteArray content;
    qint64 size = 0;
    std::optional<Entry> stored;
    QString local_path;
};

// A file an extraction skipped, and the message saying why.
struct RefusedFile {
    QString name;
    QString reason;
};

// What an extraction does with a file already at a name's place.
enum class ExistingFiles {
    Replace, // the archive's file takes its place
    Keep,    // it stays, and the name is refused
    Skip,    // it stays, and the name is passed over without a word
};

struct ExtractionOptions {
    ExistingFiles existing = ExistingFiles::Replace;
    // Told each name once its file is in place.
    std::function<void(const QString &name)> written;
};

// An extraction that wrote every file it could but refused some names: one
// line of the message per refused name.
class ExtractionError : public InvalidNameError {
public:
    explicit ExtractionError(std::vector<RefusedFile> refused);
    const std::vector<RefusedFile> &refused() const { return m_refused; }
    const char *type_name() const override { return "ExtractionError"; }

private:
    std::vector<RefusedFile> m_refused;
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

// Why an archive cannot store `name` (its names are Latin-1 text), or an
// empty text when it can.
QString latin1_refusal(const QString &name);

// What an archive's 16-byte header says: its entry count and the length of
// its index, cut to the `file_size` bytes of the whole archive. FormatError
// for fewer than 16 bytes.
struct ArchiveHeader {
    quint32 count = 0;
    qint64 index_bytes = 0;
};
ArchiveHeader parse_archive_header(const QByteArray &header_bytes, qint64 file_size);

// An archive's index as read: every record checked, none decoded. Picking a
// few files out of a large archive then costs no map of every name.
class StoredIndex {
public:
    // The header and index of the archive file at `path`, with the errors of
    // opening it.
    static StoredIndex read(const QString &path);
    // Parses the 16-byte header and the index buffer that follows it (index-size
    // bytes from offset 16, or fewer where the file ends sooner). With
    // `keep_buffer` the names stay in the buffer itself, which must then own
    // its bytes; otherwise the records are copied out.
    static StoredIndex parse(const QByteArray &header_bytes, const QByteArray &index_buffer, bool keep_buffer);

    // The four-character magic.
    QString header;

    qsizetype size() const { return qsizetype(m_offsets.size()); }
    // The stored name of record `i`, valid while the index lives.
    QLatin1String name(qsizetype i) const;
    // The records `chosen` (ascending) as a map: a later record of a name
    // replaces an earlier one, as in an archive's own map.
    EntryMap entries(const std::vector<qsizetype> &chosen) const;
    // Every record, decoded when first used.
    EntryMap entries() &&;

private:
    QByteArray m_raw;
    std::vector<quint32> m_offsets;
};

// One file of a rewrite: its name, the byte count it will have, and where the
// bytes come from (a pending edit, else the stored entry).
struct PackItem {
    QString name;
    qint64 size = 0;
    const EntryEdit *edit = nullptr;
    const Entry *stored = nullptr;
};

// The header and index of a rewrite, with the entries they describe.
struct PackedIndex {
    QByteArray bytes;
    EntryMap entries;
    qint64 archive_size = 0;
};

// Takes the image of an archive piece by piece (BaseArchive::stream_image).
class ImageSink {
public:
    virtual ~ImageSink() = default;
    // Where each file lies in the image, and the image's length, before any byte.
    virtual void layout(const EntryMap &entries, qint64 image_size) = 0;
    // The next bytes of the image, in order; valid during the call only.
    virtual void piece(const char *data, qint64 size) = 0;
};

inline constexpr qint64 MAX_ARCHIVE_SIZE = 4294967295LL;
inline constexpr int HEADER_SIZE = 16;

class BaseArchive {
public:
    explicit BaseArchive(const QString &header = QStringLiteral("BIG4"));
    BaseArchive(EntryMap entries, const QString &header);
    virtual ~BaseArchive();
    BaseArchive(const BaseArchive &) = delete;
    BaseArchive &operator=(const BaseArchive &) = delete;

    // The four-character magic, written back as read.
    QString header;

    const EntryMap &entries() const { return m_entries; }
    const QHash<QString, EntryEdit> &modified_entries() const { return m_modified; }

    bool file_exists(const QString &name) const;
    QStringList file_list() const;
    Entry get_file_entry(const QString &name) const;
    QByteArray read_file(const QString &name) const;

    void add_file(const QString &name, const QByteArray &content);
    // Adds the file at `path` under `name`. Its size is checked against the
    // format's limit before a byte is read (MaxSizeError); an on-disk archive
    // reads the file only when it is written. With `replace` a file of that
    // name gives way to the new one (checked and sized first, so a refused
    // file leaves it in place).
    void add_local_file(const QString &name, const QString &path, bool replace = false);
    void edit_file(const QString &name, const QByteArray &content);
    // InvalidNameError for a name add_file refuses whatever the archive holds:
    // one with "/", or one that extraction would refuse.
    static void check_new_name(const QString &name);
    void remove_file(const QString &name);
    // Moves a file to a new name, with add_file's checks for the new name.
    // A stored file keeps its bytes where they are until the next rewrite.
    void rename_file(const QString &old_name, const QString &new_name);

    // Writes the named files (default: every file) under `folder`, "\" parts
    // becoming folders, each through a temporary file, so no file is left
    // half written. A name that would land outside `folder`, is missing, or
    // meets a file where a folder must go is skipped; after the rest are
    // written, ExtractionError lists the skipped ones. A symbolic link where a
    // folder of a name goes is never written through: that name is refused. A
    // full disk refuses the files that do not fit and the rest go on; a disk
    // that cannot be written at all (read-only, failing) stops the extraction
    // with FileSystemError.
    void extract(const QString &folder, const std::optional<QStringList> &names = std::nullopt) const;
    // As extract, with `path_of` giving each name's folder-relative path ("a/b.txt");
    // it raises InvalidNameError for a name it refuses.
    void extract_to(const QString &folder, const QStringList &names,
                    const std::function<QString(const QString &)> &path_of,
                    const ExtractionOptions &options = {}) const;

    // Applies every pending edit by rewriting the archive.
    void repack() { _pack(); }
    // Bytes held by pending additions and edits (kept as they change).
    qint64 archive_memory_size() const;
    // Drops every pending edit: the archive is as it was at its last rewrite.
    void discard_edits();

    // Rewrites the archive and writes it to `path`; see each kind for an empty path.
    virtual void save(const QString &path = QString()) = 0;
    // False when the last save could not replace its file atomically (its
    // folder takes no new files) and copied the new archive over it.
    bool last_save_atomic() const { return m_last_save_atomic; }
    // The image of the current content, as a rewrite would write it; changes nothing.
    virtual QByteArray bytes() const = 0;
    // Gives `sink` the bytes of bytes() without holding them all: the header
    // and index, then the files' bytes, stored ones in pieces of bounded size
    // where they are read from a file.
    void stream_image(ImageSink &sink) const;

    // The header and index for `items` (sorted), or MaxSizeError / EncodingError
    // before anything is built. Exposed for tests of the size limit.
    static PackedIndex _pack_file_list(const QString &header, const std::vector<PackItem> &items);

protected:
    virtual QByteArray _get_file(const Entry &entry) const = 0;
    virtual void _pack(const QString &target = QString()) = 0;

    // Takes a parsed index as the stored state, dropping every pending edit.
    void _adopt(StoredIndex index);

    // Every present name with the size it will have in a rewrite, sorted by
    // code point. Stored entries that run past the stored data count only the
    // bytes that exist, so the new index matches the data written.
    std::vector<PackItem> _create_file_list(qint64 stored_data_end) const;

    // Where a present name's bytes are: its pending edit, else its stored
    // entry. Not-found error for an absent name.
    struct Source {
        const EntryEdit *edit;
        const Entry *stored;
    };
    Source _lookup(const QString &name) const;

    // Goes through the items of a rewrite in order: each pending edit to
    // `edit`, the stored files to `stored` in runs (files that lie back to
    // back in the stored image come as one run, of at most `run_max` bytes),
    // and every item, once handled, to `done`.
    static void _visit_runs(const std::vector<PackItem> &items, qint64 run_max,
                            const std::function<void(const PackItem &)> &edit,
                            const std::function<void(qint64 position, qint64 size)> &stored,
                            const std::function<void(const PackItem &)> &done = {});

    // Replaces the stored state after a successful rewrite.
    void _commit_rewrite(EntryMap entries);

    // Writes a stored entry's bytes (those that exist) to an open file.
    virtual void _write_stored(const Entry &entry, AtomicFile &out) const = 0;
    // Gives `size` bytes of the stored image from `position` to `sink`.
    virtual void _stream_stored(qint64 position, qint64 size, ImageSink &sink) const = 0;
    // The length of the stored image, past which entries read nothing.
    virtual qint64 _stored_data_end() const = 0;
    // Whether added local files stay on disk until the archive is written.
    virtual bool _streams_local_files() const { return false; }
    // The bytes of a pending addition, wherever they are.
    QByteArray _edit_bytes(const EntryEdit &edit) const;

    bool m_last_save_atomic = true;

    // Lets a kind keep its source open while many files are read in a row.
    virtual void _begin_batch() const {}
    virtual void _end_batch() const {}

    EntryMap m_entries;
    QHash<QString, EntryEdit> m_modified;

private:
    void _put_edit(EntryEdit edit);
    qint64 m_pending_bytes = 0;
};

// The folder-relative path a name is extracted to ("a/b/c.ini"), or
// InvalidNameError when the name would leave the folder or names no file.
QString extraction_path(const QString &name);
// Why extraction refuses a name ("it does not end in a file name"), or an
// empty text for a name it takes.
QString extraction_refusal(const QString &name);

// Copies a local file of the size it had when it was added into `out`; a
// file that changed size since is an error, as the index already says it.
void copy_local_file(const QString &path, qint64 size, AtomicFile &out);

} // namespace kistlib
