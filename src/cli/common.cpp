/*
 * Shared plumbing of the CLI commands: output through the current Io's streams, where write
 * failures become a single error, messages to standard error, argument parsing against an option
 * table, and opening archives after checking them. write_out throws on a short write after
 * dropping the buffer, while flush_out reports and returns false so the run can end with status 1.
 * open_selected reads only the index entries the patterns pick, and warn_selection then tells
 * notes, errors and files cut short by the archive's end.
 */
#include "cli/common.h"

#include "kistlib/kistlib.h"

#include "cli/io.h"

#include "cli/name_patterns.h"
#include "kistlib/file_io.h"
#include "utils/errors.h"

#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <cstdio>
#include <stdio_ext.h>

using namespace kistlib;

// The dispatch sets this at each run to whether --memory was absent, and commands may clear it.
bool g_large_archive = true;

[[noreturn]] void usage_error(const QString &message)
{
    throw UsageError{message};
}

void write_out(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    std::FILE *const out = current_io().out;
    // Cleared first so that a failure that sets no errno is told as EIO, not with a stale reason.
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out) != size_t(bytes.size())) {
        const int error = errno ? errno : EIO;
        // What is still buffered cannot be written either: dropped, so that
        // the failure is told once, with its reason.
        __fpurge(out);
        std::clearerr(out);
        throw_file_error(QStringLiteral("Could not write to standard output"), error);
    }
}

bool flush_out()
{
    std::FILE *const out = current_io().out;
    errno = 0;
    // fflush can succeed while an earlier write left the error flag set, so ferror is checked as
    // well.
    if (std::fflush(out) == 0 && !std::ferror(out))
        return true;
    // Unlike write_out this reports and returns false instead of throwing; run turns false into
    // exit status 1.
    message(QStringLiteral("Could not write to standard output: %1").arg(error_text(errno ? errno : EIO)));
    return false;
}

void print_line(const QString &line)
{
    write_out(line.toUtf8() + '\n');
}

void message(const QString &text)
{
    // Each nonempty line gets its own prefix, so indexing line[0] is always in range; "cannot open
    // 'x'." prints as "quenbar-cli: Cannot open 'x'", while a line ending in "..." keeps it.
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line[0].isLower())
            line[0] = line[0].toUpper();
        if (line.endsWith(QLatin1Char('.')) && !line.endsWith(QLatin1String("..")))
            line.chop(1);
        // A name's control characters never reach the terminal as they are.
        std::fprintf(current_io().err, "quenbar-cli: %s\n", printable_name(line).constData());
    }
    std::fflush(current_io().err);
}

QByteArray printable_name(const QString &name)
{
    QByteArray out;
    out.reserve(name.size());
    // Printable runs are copied in one toUtf8 call each; both halves of a surrogate pair are at
    // least 0x20, so they stay in one run and encode together.
    qsizetype run = 0; // where the characters not yet written start
    auto flush = [&](qsizetype end) {
        if (end > run)
            out += QStringView(name).mid(run, end - run).toUtf8();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name[i].unicode();
        // C0 controls, DEL and the C1 range 0x80–0x9F are escaped, in lowercase hex: U+0007
        // becomes "\x07" and U+009B becomes "\x9b".
        if (u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0))
            continue;
        flush(i);
        run = i + 1;
        switch (u) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        }
    }
    flush(name.size());
    return out;
}

Parsed parse_args(const QStringList &args, const OptionTable &table)
{
    Parsed parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // After "--", every argument is an operand, even one starting with '-'.
        if (arg == QLatin1String("--")) {
            parsed.operands += args.mid(i + 1);
            break;
        }
        // A lone "-" counts as an operand, not an option.
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            parsed.operands.append(arg);
            continue;
        }
        bool known = false;
        for (const QStringList &spellings : table.flags) {
            if (spellings.contains(arg)) {
                // Stored under the first spelling, so "-h" reads as has("--help") and
                // "--ignore-case" as has("-i").
                parsed.flags.insert(spellings.first());
                known = true;
                break;
            }
        }
        if (known)
            continue;
        // Valued options take "--format=zip" or "--format zip"; values keeps the last one given,
        // lists every one in order.
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString name = equals > 0 ? arg.left(equals) : arg;
        if (table.valued.contains(name)) {
            QString value;
            if (equals > 0) {
                value = arg.mid(equals + 1);
            } else {
                if (i + 1 >= args.size())
                    usage_error(QStringLiteral("Option '%1' needs a value").arg(name));
                value = args[++i];
            }
            parsed.values.insert(name, value);
            parsed.lists[name].append(value);
            continue;
        }
        // A flag given with "=value", such as "--long=1", also lands here.
        usage_error(QStringLiteral("Unknown option '%1'").arg(arg));
    }
    return parsed;
}

void expect_args(const QStringList &args, int min, int max)
{
    if (args.size() < min)
        usage_error(QStringLiteral("Too few arguments"));
    // A negative max means no upper bound.
    if (max >= 0 && args.size() > max)
        usage_error(QStringLiteral("Too many arguments"));
}

void check_patterns(const QStringList &patterns)
{
    // An empty string among the patterns is refused.
    if (patterns.contains(QString()))
        usage_error(QStringLiteral("PATTERN is empty"));
}

void check_archive_path(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw ValueError(QStringLiteral("'%1' is a folder").arg(path));
    if (!info.exists()) {
        struct stat st;
        // A link that leads in a circle is there, but leads nowhere.
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 && errno != ENOENT)
            throw_file_error(QStringLiteral("Cannot open '%1'").arg(path), errno);
        throw ValueError(QStringLiteral("File '%1' not found").arg(path));
    }
    // The first four bytes must be one of the two BIG magics.
    const QByteArray magic = ReadFile(path).read_at(0, 4);
    if (magic != "BIG4" && magic != "BIGF")
        throw ValueError(QStringLiteral("'%1' is not a BIG archive (no BIG4/BIGF magic)").arg(path));
}

std::unique_ptr<BaseArchive> open_for_reading(const QString &path)
{
    check_archive_path(path);
    return std::make_unique<InDiskArchive>(path);
}

ReadSelection open_selected(const QString &path, const QStringList &patterns, bool ignore_case)
{
    // Without patterns, every name of the archive is selected and no separate index read is made.
    if (patterns.isEmpty()) {
        auto archive = open_for_reading(path);
        QStringList names = archive->file_list();
        return {std::move(archive), std::move(names), {}, {}};
    }
    check_archive_path(path);
    check_patterns(patterns);
    // With patterns, the index is read once, and the archive is built from only the selected
    // entries, with that header.
    const StoredIndex index = StoredIndex::read(path);
    NamePatterns::Selection selection = NamePatterns(index, ignore_case).select(patterns);
    return {std::make_unique<InDiskArchive>(path, index.entries(selection.positions), index.header),
            std::move(selection.names), std::move(selection.errors), std::move(selection.notes)};
}

bool warn_selection(const ReadSelection &selection, const QString &path)
{
    for (const QString &note : selection.notes)
        message(note);
    for (const QString &error : selection.errors)
        message(error);
    // Cut files are checked even when errors were told; the result is true if either happened.
    const bool cut = warn_cut_files(*selection.archive, path, selection.names);
    return cut || !selection.errors.isEmpty();
}

qint64 missing_bytes(const BaseArchive &archive, const QString &name, qint64 file_size)
{
    const Entry entry = archive.get_file_entry(name);
    if (entry.position < 0)
        return 0; // pending, held whole
    // A 1000-byte archive with an entry at 900 of size 300 gives available 100 and missing 200; an
    // entry at 1200 gives available 0 and missing 300.
    const qint64 available = std::max<qint64>(0, file_size - entry.position);
    return std::max<qint64>(0, entry.size - available);
}

bool warn_cut_files(const BaseArchive &archive, const QString &path, const QStringList &names)
{
    // The archive's size is read once for all names.
    const qint64 file_size = ReadFile(path).size();
    bool any = false;
    for (const QString &name : names) {
        if (const qint64 missing = missing_bytes(archive, name, file_size)) {
            message(QStringLiteral("'%1' runs past the end of the archive: %2 of its %3 bytes are missing")
                        .arg(QString::fromUtf8(printable_name(name)))
                        .arg(missing)
                        .arg(archive.get_file_entry(name).size));
            any = true;
        }
    }
    return any;
}
