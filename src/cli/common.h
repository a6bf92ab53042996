#pragma once
// What the commands of quenbar-cli share: the parsed command line, usage
// errors, checked standard output, messages on standard error, names shown as
// terminal text, and opening archives.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kistlib {
class BaseArchive;
}

// Wrong use of the command line: exit 2 with a hint to --help.
struct UsageError {
    QString message;
};

[[noreturn]] void usage_error(const QString &message);

// Standard output is checked like any other file: a script must not take a
// cut-off listing or file for the whole one.
void write_out(const QByteArray &bytes);
// Flushes standard output; false (with the message printed) when it failed.
bool flush_out();
void print_line(const QString &line);

// "quenbar-cli: " and `text` on standard error, one line for each of its
// lines, each a sentence: a capital first, no closing full stop.
void message(const QString &text);

// A name as text for a terminal: control characters escaped as ls does
// ("\n", "\x1b"), so that a name cannot move the cursor or split a line.
QByteArray printable_name(const QString &name);

// A command line after the command's name: its options and its operands.
struct Parsed {
    QSet<QString> flags;            // by their first spelling
    QHash<QString, QString> values; // options that take a value, the last given
    QHash<QString, QStringList> lists; // the same, every value in order
    QStringList operands;
    bool has(const char *flag) const { return flags.contains(QLatin1String(flag)); }
    QString value(const char *option, const QString &fallback) const
    {
        return values.value(QLatin1String(option), fallback);
    }
    QStringList all(const char *option) const { return lists.value(QLatin1String(option)); }
};

// The options of each command: flags (each with its spellings, the first
// naming it) and options followed by a value.
struct OptionTable {
    std::vector<QStringList> flags;
    QStringList valued;
};

// Options are taken only as options: anything else starting with "-" (but
// "-" itself, standard input or output) is a usage error naming it, and after
// "--" every argument is an operand.
Parsed parse_args(const QStringList &args, const OptionTable &table);
void expect_args(const QStringList &args, int min, int max);
// A usage error for an empty PATTERN: an unset shell variable must not
// select anything, let alone everything.
void check_patterns(const QStringList &patterns);

// Edits work through the archive's file (large-archive mode, as the window
// calls it) unless --memory asks for the whole archive in memory.
extern bool g_large_archive;

// Says plainly what is wrong with a path given as an archive: missing, a
// folder, or a file of some other kind.
void check_archive_path(const QString &path);
// Reading commands go through the file: nothing needs the whole archive in memory.
std::unique_ptr<kistlib::BaseArchive> open_for_reading(const QString &path);

// The files of an archive that PATTERNs choose (every file without any).
struct ReadSelection {
    // The archive, holding only the chosen files when patterns chose them.
    std::unique_ptr<kistlib::BaseArchive> archive;
    // Their names, sorted by code point.
    QStringList names;
    // One message for each pattern that matched nothing.
    QStringList errors;
    // Patterns that -i would widen.
    QStringList notes;
};
// With patterns only the chosen records are decoded: taking a folder out of
// a large archive costs little more than reading its index.
ReadSelection open_selected(const QString &path, const QStringList &patterns, bool ignore_case);
// Says what stands in the way of a selection's files (and which patterns
// -i would widen): each pattern that
// matched nothing, then each chosen file cut short by the end of the archive
// at `path`. Whether there was any (the command then fails at its end).
bool warn_selection(const ReadSelection &selection, const QString &path);

// How many bytes of the stored file `name` lie past the end of the archive
// file (of `file_size` bytes); 0 for a whole one.
qint64 missing_bytes(const kistlib::BaseArchive &archive, const QString &name, qint64 file_size);
// Warns for each of `names` that runs past the end of the archive at `path`;
// true when any does.
bool warn_cut_files(const kistlib::BaseArchive &archive, const QString &path, const QStringList &names);

// Commands of their own files, after their options are read.
int cmd_info(const Parsed &parsed);
int cmd_list(const Parsed &parsed);
int cmd_diff(const Parsed &parsed);
int cmd_cat(const Parsed &parsed);
int cmd_extract(const Parsed &parsed);
int cmd_pack(const Parsed &parsed);
int cmd_add(const Parsed &parsed);
int cmd_remove(const Parsed &parsed);
int cmd_rename(const Parsed &parsed);

// The text of --help.
const char *usage_text();
