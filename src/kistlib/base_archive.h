#pragma once
// The BIG archive model shared by the in-memory and the on-disk archive.
//
// An archive is its stored entries overlaid with pending edits: edits only
// change `modified_entries`, and a rewrite (repack or save) applies them.

#include "big_format.h"
#include "entry_map.h"
#include "utils/errors.h"

#include <QByteArray>
#include <QHash>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcArchive)

namespace kistlib {

class AtomicFile;

enum class FileAction { ADD = 0, REMOVE = 1 };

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

// Takes the image of an archive piece by piece (BaseArchive::stream_image).
class ImageSink {
public:
    virtual ~ImageSink() = default;
    // Where each file lies in the image, and the image's length, before any byte.
    virtual void layout(const EntryMap &entries, qint64 image_size) = 0;
    // The next bytes of the image, in order; valid during the call only.
    virtual void piece(const char *data, qint64 size) = 0;
};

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
    // The most bytes a file added as `name` may have before the archive
    // outgrows the format; with `replace`, in place of the file of that name.
    qint64 room_for(const QString &name, bool replace = false) const;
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

    // The header and index for `items` (sorted): pack_index().
    static PackedIndex _pack_file_list(const QString &header, const std::vector<PackItem> &items)
    {
        return pack_index(header, items);
    }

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
