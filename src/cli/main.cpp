// quenbar-cli: scriptable access to BIG archives.

#include "cli/commands.h"
#include "kistlib/archive_lock.h"
#include "kistlib/content_search.h"
#include "kistlib/directory.h"
#include "kistlib/file_io.h"
#include "kistlib/kistlib.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>

using namespace kistlib;

namespace {

const char *const USAGE = R"(usage: quenbar-cli [--large] COMMAND [ARGS...]

Commands:
  info ARCHIVE                       print the magic, entry count, archive and index size
  list [--long] [-0] ARCHIVE         print the names (--long: size, position, name;
                                     -0: raw names ended by NUL bytes, else control
                                     characters escaped as \n, \x1b)
  cat ARCHIVE NAME                   write a file's bytes to standard output
  extract ARCHIVE DEST [NAME...]     extract every file, or the named ones, under DEST
  pack DIR OUT [--format BIG4|BIGF]  build an archive from every file under DIR
                                     (OUT "-": standard output)
  add ARCHIVE NAME FILE [--replace]  add FILE as NAME (--replace: overwrite NAME;
                                     FILE "-": standard input)
  remove ARCHIVE NAME                remove a file
  rename ARCHIVE OLD NEW             rename a file
  search ARCHIVE TEXT [--regex] [-i] [-l] [-c] [--encoding NAME]
                                     find TEXT (or a regular expression) in the
                                     files' contents: the count, then the names
                                     (-i: any case; -l: names only; -c: NAME:COUNT
                                     per file); exit 1 when nothing is found
  diff ARCHIVE ARCHIVE               names only in the first (- NAME), only in the
                                     second (+ NAME), or in both with other bytes
                                     (~ NAME); exit 1 when they differ
  w3d FILE                           describe a W3D model as JSON
  cah FILE                           describe a create-a-hero file as JSON
  overlay FOLDER [PATTERN...] [--conflicts] [--order A.big,B.big,...]
                                     each name of a game folder and the archive
                                     that provides it (--conflicts: every holder)
  which FOLDER NAME [--order ...]    the holders of NAME, the provider first
  strings export|import|diff ...     string tables as rows ('strings' alone: help)

add, remove and rename save the archive in place.
Names may use "/" or "\" as the folder separator. "--" ends the options.

Options:
  --large      edit (add, remove, rename) through the archive's file instead of
               loading it into memory; reading commands and pack always stream
  --help       show this text
  --version    show the version
)";

// Flushes standard output; false (with the message printed) when it failed.
bool flush_out()
{
    errno = 0;
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    std::fprintf(stderr, "quenbar-cli: Could not write to standard output: %s\n",
                 qPrintable(error_text(errno ? errno : EIO)));
    return false;
}

void print_line(const QString &line)
{
    write_out(line.toUtf8() + '\n');
}

bool g_large = false;

std::unique_ptr<BaseArchive> open_archive(const QString &path)
{
    check_archive_path(path);
    if (g_large)
        return std::make_unique<InDiskArchive>(path);
    return InMemoryArchive::open(path);
}

void save_in_place(BaseArchive &archive, const QString &path)
{
    if (g_large)
        archive.save();
    else
        archive.save(path);
}

// The archive's own spelling of a name given on the command line: as given if
// present, else with "/" read as "\".
QString lookup_name(const BaseArchive &archive, const QString &name)
{
    if (archive.file_exists(name))
        return name;
    const QString normal = normalize_name(name);
    return archive.file_exists(normal) ? normal : name;
}

// The options of each command: flags (each with its spellings, the first
// naming it) and options followed by a value.
struct OptionTable {
    std::vector<QStringList> flags;
    QStringList valued;
};

// Options are taken only as options: anything else starting with "-" (but
// "-" itself, standard input or output) is a usage error naming it, and after
// "--" every argument is an operand.
Parsed parse_args(const QStringList &args, const OptionTable &table)
{
    Parsed parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--")) {
            parsed.operands += args.mid(i + 1);
            break;
        }
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            parsed.operands.append(arg);
            continue;
        }
        bool known = false;
        for (const QStringList &spellings : table.flags) {
            if (spellings.contains(arg)) {
                parsed.flags.insert(spellings.first());
                known = true;
                break;
            }
        }
        if (known)
            continue;
        const qsizetype equals = arg.indexOf(QLatin1Char('='));
        const QString name = equals > 0 ? arg.left(equals) : arg;
        if (table.valued.contains(name)) {
            if (equals > 0) {
                parsed.values.insert(name, arg.mid(equals + 1));
            } else {
                if (i + 1 >= args.size())
                    usage_error(QStringLiteral("option '%1' needs a value").arg(name));
                parsed.values.insert(name, args[++i]);
            }
            continue;
        }
        usage_error(QStringLiteral("unknown option '%1'").arg(arg));
    }
    return parsed;
}

int cmd_info(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    expect_args(args, 1, 1);
    const auto archive = open_for_reading(args[0]);
    ReadFile file(args[0]);
    const QByteArray head = file.read_at(0, HEADER_SIZE);
    const quint32 index_size = qFromBigEndian<quint32>(head.constData() + 12);
    print_line(QStringLiteral("magic: %1").arg(archive->header));
    print_line(QStringLiteral("entries: %1").arg(archive->entries().size()));
    print_line(QStringLiteral("archive size: %1").arg(file.size()));
    print_line(QStringLiteral("index size: %1").arg(index_size));
    return 0;
}

int cmd_list(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    const bool long_form = parsed.has("--long");
    // Raw names ended by NUL bytes, for scripts (xargs -0).
    const bool null = parsed.has("-0");
    expect_args(args, 1, 1);
    const auto archive = open_for_reading(args[0]);
    QByteArray out;
    for (const QString &name : archive->file_list()) {
        if (long_form) {
            const Entry entry = archive->get_file_entry(name);
            out += QByteArray::number(entry.size) + '\t' + QByteArray::number(entry.position) + '\t';
        }
        if (null)
            out += name.toUtf8() + '\0';
        else
            out += printable_name(name) + '\n';
        if (out.size() > (1 << 20)) {
            write_out(out);
            out.clear();
        }
    }
    write_out(out);
    return 0;
}

int cmd_cat(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    expect_args(args, 2, 2);
    const auto archive = open_for_reading(args[0]);
    write_out(archive->read_file(lookup_name(*archive, args[1])));
    return 0;
}

int cmd_extract(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    expect_args(args, 2, -1);
    // An unset shell variable must not mean the current folder.
    if (args[1].isEmpty())
        usage_error(QStringLiteral("DEST is empty"));
    const auto archive = open_for_reading(args[0]);
    if (QFileInfo(args[1]).exists() && !QFileInfo(args[1]).isDir())
        throw ValueError(QStringLiteral("'%1' is not a folder").arg(args[1]));
    std::optional<QStringList> names;
    if (args.size() > 2) {
        names = QStringList();
        for (const QString &name : args.mid(2))
            names->append(lookup_name(*archive, name));
    }
    try {
        const ProgressLine progress("Extracting");
        archive->extract(args[1], names);
    } catch (const ExtractionError &error) {
        // Every other file is out: name each one that is not, as tar does.
        for (const RefusedFile &file : error.refused())
            std::fprintf(stderr, "quenbar-cli: %s\n", file.reason.toUtf8().constData());
        return 1;
    }
    return 0;
}

int cmd_pack(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    const QString format = parsed.value("--format", QStringLiteral("BIG4"));
    if (format != QLatin1String("BIG4") && format != QLatin1String("BIGF"))
        usage_error(QStringLiteral("--format needs BIG4 or BIGF"));
    expect_args(args, 2, 2);
    const QString &folder = args[0];
    const QString &out = args[1];
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir())
        throw ValueError(QStringLiteral("'%1' is not a folder").arg(folder));
    if (!QFileInfo(folder).isDir())
        throw ValueError(QStringLiteral("Folder '%1' does not exist.").arg(folder));
    // Streamed file by file in either mode: the bytes are those of building
    // the archive in memory and saving it.
    const ProgressLine progress("Packing");
    if (out != QLatin1String("-")) {
        write_directory_archive(folder, format, out);
        return 0;
    }
    // "-": built in the temporary folder, then sent to standard output.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw FileError(QStringLiteral("Could not create a temporary folder: %1").arg(scratch.errorString()), EIO);
    const QString built = scratch.filePath(QStringLiteral("out.big"));
    write_directory_archive(folder, format, built);
    const ReadFile file(built);
    const qint64 size = file.size();
    for (qint64 at = 0; at < size; at += 1 << 20)
        write_out(file.read_at(at, 1 << 20));
    return 0;
}

int cmd_add(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    const bool replace = parsed.has("--replace");
    expect_args(args, 3, 3);
    if (args[2] == QLatin1String("-")) {
        // Standard input, read up to what the format can hold.
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            throw FileError(QStringLiteral("Could not read standard input: %1").arg(in.errorString()), EIO);
        QByteArray content;
        while (!in.atEnd()) {
            content += in.read(1 << 20);
            if (content.size() > MAX_ARCHIVE_SIZE)
                throw MaxSizeError(QStringLiteral("File bigger than supporter by BIG format"));
        }
        const ArchiveLock lock(args[0]);
        const ProgressLine progress = ProgressLine::for_edit(args[0]);
        const auto archive = open_archive(args[0]);
        const QString name = normalize_name(args[1]);
        if (replace && archive->file_exists(name))
            archive->remove_file(name);
        archive->add_file(name, content);
        save_in_place(*archive, args[0]);
        return 0;
    }
    if (QFileInfo(args[2]).isDir())
        throw ValueError(QStringLiteral("'%1' is a folder").arg(args[2]));
    if (!QFileInfo(args[2]).isFile())
        throw ValueError(QStringLiteral("File %1 not found").arg(args[2]));
    const ArchiveLock lock(args[0]);
    const ProgressLine progress = ProgressLine::for_edit(args[0]);
    const auto archive = open_archive(args[0]);
    const QString name = normalize_name(args[1]);
    if (replace && archive->file_exists(name))
        archive->remove_file(name);
    // Sized before it is read; with --large it is read only while saving.
    archive->add_local_file(name, args[2]);
    save_in_place(*archive, args[0]);
    return 0;
}

int cmd_remove(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    expect_args(args, 2, 2);
    const ArchiveLock lock(args[0]);
    const ProgressLine progress = ProgressLine::for_edit(args[0]);
    const auto archive = open_archive(args[0]);
    archive->remove_file(lookup_name(*archive, args[1]));
    save_in_place(*archive, args[0]);
    return 0;
}

int cmd_rename(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    expect_args(args, 3, 3);
    const ArchiveLock lock(args[0]);
    const ProgressLine progress = ProgressLine::for_edit(args[0]);
    const auto archive = open_archive(args[0]);
    archive->rename_file(lookup_name(*archive, args[1]), normalize_name(args[2]));
    save_in_place(*archive, args[0]);
    return 0;
}

// Compares two archives by name and content: "- NAME" only in the first,
// "+ NAME" only in the second, "~ NAME" in both with other bytes.
int cmd_diff(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    expect_args(args, 2, 2);
    const auto first = open_for_reading(args[0]);
    const auto second = open_for_reading(args[1]);
    const QStringList a = first->file_list();
    const QStringList b = second->file_list();
    QByteArray out;
    qsizetype i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j >= b.size() || (i < a.size() && code_point_less(a[i], b[j]))) {
            out += "- " + printable_name(a[i++]) + '\n';
        } else if (i >= a.size() || code_point_less(b[j], a[i])) {
            out += "+ " + printable_name(b[j++]) + '\n';
        } else {
            const QString &name = a[i];
            // Sizes first: files of other sizes differ without a read.
            if (first->get_file_entry(name).size != second->get_file_entry(name).size
                || first->read_file(name) != second->read_file(name))
                out += "~ " + printable_name(name) + '\n';
            ++i;
            ++j;
        }
    }
    write_out(out);
    return out.isEmpty() ? 0 : 1;
}

const std::map<QString, std::pair<int (*)(const Parsed &), OptionTable>> &commands()
{
    static const std::map<QString, std::pair<int (*)(const Parsed &), OptionTable>> table = {
        {QStringLiteral("info"), {cmd_info, {}}},
        {QStringLiteral("list"), {cmd_list, {{{"--long"}, {"-0", "--null"}}, {}}}},
        {QStringLiteral("cat"), {cmd_cat, {}}},
        {QStringLiteral("extract"), {cmd_extract, {}}},
        {QStringLiteral("pack"), {cmd_pack, {{}, {"--format"}}}},
        {QStringLiteral("add"), {cmd_add, {{{"--replace"}}, {}}}},
        {QStringLiteral("remove"), {cmd_remove, {}}},
        {QStringLiteral("rename"), {cmd_rename, {}}},
        {QStringLiteral("search"),
         {search_command,
          {{{"--regex"}, {"-i", "--ignore-case"}, {"-l", "--files-with-matches"}, {"-c", "--count"}},
           {"--encoding"}}}},
        {QStringLiteral("diff"), {cmd_diff, {}}},
    };
    return table;
}

int run(QStringList args)
{
    // Options before the command, and the ones every command takes.
    const OptionTable global{{{"--large"}, {"--help", "-h"}, {"--version"}}, {}};
    qsizetype first = 0;
    while (first < args.size() && args[first].startsWith(QLatin1Char('-')) && args[first] != QLatin1String("--"))
        ++first;
    const Parsed before = parse_args(args.mid(0, first), global);
    args = args.mid(first);
    if (!args.isEmpty() && args.first() == QLatin1String("--"))
        args.removeFirst();
    g_large = before.has("--large");
    if (before.has("--help")) {
        write_out(USAGE);
        return 0;
    }
    if (before.has("--version")) {
        write_out("quenbar-cli 0.13.0\n");
        return 0;
    }
    if (args.isEmpty())
        usage_error(QStringLiteral("no command given"));
    const QString command = args.takeFirst();
    const auto found = commands().find(command);
    if (found != commands().end()) {
        OptionTable options = found->second.second;
        options.flags.insert(options.flags.end(), global.flags.begin(), global.flags.end());
        const Parsed parsed = parse_args(args, options);
        if (parsed.has("--help")) {
            write_out(USAGE);
            return 0;
        }
        g_large = g_large || parsed.has("--large");
        return found->second.first(parsed);
    }
    // Commands of their own files read their own options.
#ifdef QUENBAR_WITH_GAMEVIEW
    if (command == QLatin1String("overlay") || command == QLatin1String("which"))
        return command == QLatin1String("overlay") ? overlay_command(args) : which_command(args);
#endif
#ifdef QUENBAR_WITH_W3D
    if (command == QLatin1String("w3d")) {
        const Parsed parsed = parse_args(args, {});
        expect_args(parsed.operands, 1, 1);
        return w3d_command(parsed.operands);
    }
#endif
#ifdef QUENBAR_WITH_CAH
    if (command == QLatin1String("cah")) {
        const Parsed parsed = parse_args(args, {});
        expect_args(parsed.operands, 1, 1);
        return cah_command(parsed.operands);
    }
#endif
#ifdef QUENBAR_WITH_STRINGS
    if (command == QLatin1String("strings"))
        return strings_command(args);
#endif
    usage_error(QStringLiteral("unknown command '%1'").arg(command));
}

} // namespace

int main(int argc, char **argv)
{
    // Warnings and errors reach standard error one line each; the rest is dropped.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    qSetMessagePattern(QStringLiteral("quenbar-cli: %{type}: %{message}"));

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    try {
        const int status = run(args);
        return flush_out() ? status : 1;
    } catch (const UsageError &error) {
        std::fprintf(stderr, "quenbar-cli: %s\nTry 'quenbar-cli --help' for more information.\n",
                     qPrintable(error.message));
        return 2;
    } catch (const std::exception &error) {
        flush_out();
        std::fprintf(stderr, "quenbar-cli: %s\n", error.what());
        return 1;
    }
}
