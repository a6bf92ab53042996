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
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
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
  add ARCHIVE NAME FILE [--replace]  add FILE as NAME (--replace: overwrite NAME)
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

add, remove and rename save the archive in place.
Names may use "/" or "\" as the folder separator.

Options:
  --large      edit (add, remove, rename) through the archive's file instead of
               loading it into memory; reading commands and pack always stream
  --help       show this text
  --version    show the version
)";

struct UsageError {
    QString message;
};

[[noreturn]] void usage_error(const QString &message)
{
    throw UsageError{message};
}

// Standard output is checked like any other file: a script must not take a
// cut-off listing or file for the whole one.
void write_out(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()))
        throw_file_error(QStringLiteral("Could not write to standard output"), errno ? errno : EIO);
}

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

// Reading commands go through the file whatever the mode: the answers are the
// same, and nothing needs the whole archive in memory.
// Says plainly what is wrong with a path given as an archive: missing, a
// folder, or a file of some other kind.
void check_archive_path(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        throw ValueError(QStringLiteral("'%1' is a folder").arg(path));
    if (!info.exists())
        throw ValueError(QStringLiteral("File %1 not found").arg(path));
    const QByteArray magic = ReadFile(path).read_at(0, 4);
    if (magic != "BIG4" && magic != "BIGF")
        throw ValueError(QStringLiteral("'%1' is not a BIG archive (no BIG4/BIGF magic)").arg(path));
}

std::unique_ptr<BaseArchive> open_for_reading(const QString &path)
{
    check_archive_path(path);
    return std::make_unique<InDiskArchive>(path);
}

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

void expect_args(const QStringList &args, int min, int max)
{
    if (args.size() < min)
        usage_error(QStringLiteral("too few arguments"));
    if (max >= 0 && args.size() > max)
        usage_error(QStringLiteral("too many arguments"));
}

int cmd_info(const QStringList &args)
{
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

// A name as text for a terminal: control characters escaped as ls does
// ("\n", "\x1b"), so that a name cannot move the cursor or split a line.
QByteArray printable_name(const QString &name)
{
    QByteArray out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u != 0x7F && !(u >= 0x80 && u < 0xA0)) {
            if (u < 0x80)
                out += char(u);
            else
                out += QString(c).toUtf8();
            continue;
        }
        switch (u) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        }
    }
    return out;
}

int cmd_list(QStringList args)
{
    const bool long_form = args.removeAll(QStringLiteral("--long")) > 0;
    // Raw names ended by NUL bytes, for scripts (xargs -0).
    const bool null = (args.removeAll(QStringLiteral("-0")) + args.removeAll(QStringLiteral("--null"))) > 0;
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

int cmd_cat(const QStringList &args)
{
    expect_args(args, 2, 2);
    const auto archive = open_for_reading(args[0]);
    write_out(archive->read_file(lookup_name(*archive, args[1])));
    return 0;
}

int cmd_extract(const QStringList &args)
{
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
        archive->extract(args[1], names);
    } catch (const ExtractionError &error) {
        // Every other file is out: name each one that is not, as tar does.
        for (const RefusedFile &file : error.refused())
            std::fprintf(stderr, "quenbar-cli: %s\n", file.reason.toUtf8().constData());
        return 1;
    }
    return 0;
}

int cmd_pack(QStringList args)
{
    QString format = QStringLiteral("BIG4");
    const qsizetype at = args.indexOf(QStringLiteral("--format"));
    if (at >= 0) {
        if (at + 1 >= args.size())
            usage_error(QStringLiteral("--format needs BIG4 or BIGF"));
        format = args[at + 1];
        if (format != QLatin1String("BIG4") && format != QLatin1String("BIGF"))
            usage_error(QStringLiteral("--format needs BIG4 or BIGF"));
        args.remove(at, 2);
    }
    expect_args(args, 2, 2);
    const QString &folder = args[0];
    const QString &out = args[1];
    if (QFileInfo(folder).exists() && !QFileInfo(folder).isDir())
        throw ValueError(QStringLiteral("'%1' is not a folder").arg(folder));
    if (!QFileInfo(folder).isDir())
        throw ValueError(QStringLiteral("Folder '%1' does not exist.").arg(folder));
    // Streamed file by file in either mode: the bytes are those of building
    // the archive in memory and saving it.
    write_directory_archive(folder, format, out);
    return 0;
}

int cmd_add(QStringList args)
{
    const bool replace = args.removeAll(QStringLiteral("--replace")) > 0;
    expect_args(args, 3, 3);
    if (QFileInfo(args[2]).isDir())
        throw ValueError(QStringLiteral("'%1' is a folder").arg(args[2]));
    if (!QFileInfo(args[2]).isFile())
        throw ValueError(QStringLiteral("File %1 not found").arg(args[2]));
    const ArchiveLock lock(args[0]);
    const auto archive = open_archive(args[0]);
    const QString name = normalize_name(args[1]);
    if (replace && archive->file_exists(name))
        archive->remove_file(name);
    // Sized before it is read; with --large it is read only while saving.
    archive->add_local_file(name, args[2]);
    save_in_place(*archive, args[0]);
    return 0;
}

int cmd_remove(const QStringList &args)
{
    expect_args(args, 2, 2);
    const ArchiveLock lock(args[0]);
    const auto archive = open_archive(args[0]);
    archive->remove_file(lookup_name(*archive, args[1]));
    save_in_place(*archive, args[0]);
    return 0;
}

int cmd_rename(const QStringList &args)
{
    expect_args(args, 3, 3);
    const ArchiveLock lock(args[0]);
    const auto archive = open_archive(args[0]);
    archive->rename_file(lookup_name(*archive, args[1]), normalize_name(args[2]));
    save_in_place(*archive, args[0]);
    return 0;
}

// Compares two archives by name and content: "- NAME" only in the first,
// "+ NAME" only in the second, "~ NAME" in both with other bytes.
int cmd_diff(const QStringList &args)
{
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

// Takes every spelling of a flag out of `args`; whether one was there.
bool take_flag(QStringList &args, std::initializer_list<const char *> spellings)
{
    qsizetype removed = 0;
    for (const char *spelling : spellings)
        removed += args.removeAll(QString::fromLatin1(spelling));
    return removed > 0;
}

int cmd_search(QStringList args)
{
    const bool regex = take_flag(args, {"--regex"});
    const bool ignore_case = take_flag(args, {"-i", "--ignore-case"});
    const bool names_only = take_flag(args, {"-l", "--files-with-matches"});
    const bool per_file = take_flag(args, {"-c", "--count"});
    QString encoding = QStringLiteral("latin_1");
    const qsizetype option = args.indexOf(QStringLiteral("--encoding"));
    if (option >= 0) {
        if (option + 1 >= args.size())
            usage_error(QStringLiteral("--encoding needs a name"));
        encoding = args.at(option + 1);
        args.remove(option, 2);
    }
    expect_args(args, 2, 2);
    const auto archive = open_for_reading(args[0]);
    const SearchResult result = search_archive(*archive, args[1], encoding, regex, ignore_case);
    QByteArray out;
    if (names_only) {
        for (const QString &name : result.names)
            out += printable_name(name) + '\n';
    } else if (per_file) {
        for (qsizetype i = 0; i < result.names.size(); ++i)
            out += printable_name(result.names[i]) + ':' + QByteArray::number(result.counts[size_t(i)]) + '\n';
    } else {
        out = QStringLiteral("Found %1 instances over %2 files\n")
                  .arg(result.count)
                  .arg(result.names.size())
                  .toUtf8();
        for (const QString &name : result.names)
            out += printable_name(name) + '\n';
    }
    write_out(out);
    // As grep: nothing found is exit 1.
    return result.count > 0 ? 0 : 1;
}

int run(QStringList args)
{
    g_large = args.removeAll(QStringLiteral("--large")) > 0;
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        write_out(USAGE);
        return 0;
    }
    if (args.contains(QStringLiteral("--version"))) {
        write_out("quenbar-cli 0.13.0\n");
        return 0;
    }
    if (args.isEmpty())
        usage_error(QStringLiteral("no command given"));
    const QString command = args.takeFirst();
    if (command == QLatin1String("info"))
        return cmd_info(args);
    if (command == QLatin1String("list"))
        return cmd_list(args);
    if (command == QLatin1String("cat"))
        return cmd_cat(args);
    if (command == QLatin1String("extract"))
        return cmd_extract(args);
    if (command == QLatin1String("pack"))
        return cmd_pack(args);
    if (command == QLatin1String("add"))
        return cmd_add(args);
    if (command == QLatin1String("remove"))
        return cmd_remove(args);
    if (command == QLatin1String("rename"))
        return cmd_rename(args);
    if (command == QLatin1String("search"))
        return cmd_search(args);
    if (command == QLatin1String("diff"))
        return cmd_diff(args);
#ifdef QUENBAR_WITH_GAMEVIEW
    if (command == QLatin1String("overlay") || command == QLatin1String("which"))
        return command == QLatin1String("overlay") ? overlay_command(args) : which_command(args);
#endif
#ifdef QUENBAR_WITH_W3D
    if (command == QLatin1String("w3d"))
        return w3d_command(args);
#endif
#ifdef QUENBAR_WITH_CAH
    if (command == QLatin1String("cah"))
        return cah_command(args);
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
        std::fprintf(stderr, "quenbar-cli: %s\n\n%s", qPrintable(error.message), USAGE);
        return 2;
    } catch (const std::exception &error) {
        flush_out();
        std::fprintf(stderr, "quenbar-cli: %s\n", error.what());
        return 1;
    }
}
