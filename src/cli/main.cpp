// quenbar-cli: scriptable access to BIG archives.

#include "cli/commands.h"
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

#include <cstdio>
#include <memory>

using namespace kistlib;

namespace {

const char *const USAGE = R"(usage: quenbar-cli [--large] COMMAND [ARGS...]

Commands:
  info ARCHIVE                       print the magic, entry count, archive and index size
  list [--long] ARCHIVE              print the names (--long: size, position, name)
  cat ARCHIVE NAME                   write a file's bytes to standard output
  extract ARCHIVE DEST [NAME...]     extract every file, or the named ones, under DEST
  pack DIR OUT [--format BIG4|BIGF]  build an archive from every file under DIR
  add ARCHIVE NAME FILE [--replace]  add FILE as NAME (--replace: overwrite NAME)
  remove ARCHIVE NAME                remove a file
  rename ARCHIVE OLD NEW             rename a file
  search ARCHIVE TEXT [--regex] [--encoding NAME]
                                     find TEXT (or a regular expression) in the
                                     files' contents: the count, then the names
  w3d FILE                           describe a W3D model as JSON
  cah FILE                           describe a create-a-hero file as JSON
  overlay FOLDER [PATTERN...] [--conflicts] [--order A.big,B.big,...]
                                     each name of a game folder and the archive
                                     that provides it (--conflicts: every holder)
  which FOLDER NAME [--order ...]    the holders of NAME, the provider first
  strings export|import|diff ...     string tables as rows ('strings' alone: help)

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

void write_out(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void print_line(const QString &line)
{
    write_out(line.toUtf8() + '\n');
}

bool g_large = false;

// Reading commands go through the file whatever the mode: the answers are the
// same, and nothing needs the whole archive in memory.
std::unique_ptr<BaseArchive> open_for_reading(const QString &path)
{
    return std::make_unique<InDiskArchive>(path);
}

std::unique_ptr<BaseArchive> open_archive(const QString &path)
{
    if (g_large)
        return std::make_unique<InDiskArchive>(path);
    if (!QFileInfo(path).isFile())
        throw ValueError(QStringLiteral("File %1 not found").arg(path));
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

int cmd_list(QStringList args)
{
    const bool long_form = args.removeAll(QStringLiteral("--long")) > 0;
    expect_args(args, 1, 1);
    const auto archive = open_for_reading(args[0]);
    QByteArray out;
    for (const QString &name : archive->file_list()) {
        if (long_form) {
            const Entry entry = archive->get_file_entry(name);
            out += QByteArray::number(entry.size) + '\t' + QByteArray::number(entry.position) + '\t';
        }
        out += name.toUtf8() + '\n';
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
    const auto archive = open_for_reading(args[0]);
    std::optional<QStringList> names;
    if (args.size() > 2) {
        names = QStringList();
        for (const QString &name : args.mid(2))
            names->append(lookup_name(*archive, name));
    }
    archive->extract(args[1], names);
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
    const auto archive = open_archive(args[0]);
    const QString name = normalize_name(args[1]);
    if (!QFileInfo(args[2]).isFile())
        throw ValueError(QStringLiteral("File %1 not found").arg(args[2]));
    const QByteArray content = read_whole_file(args[2]);
    if (replace && archive->file_exists(name))
        archive->remove_file(name);
    archive->add_file(name, content);
    save_in_place(*archive, args[0]);
    return 0;
}

int cmd_remove(const QStringList &args)
{
    expect_args(args, 2, 2);
    const auto archive = open_archive(args[0]);
    archive->remove_file(lookup_name(*archive, args[1]));
    save_in_place(*archive, args[0]);
    return 0;
}

int cmd_rename(const QStringList &args)
{
    expect_args(args, 3, 3);
    const auto archive = open_archive(args[0]);
    const QString old_name = lookup_name(*archive, args[1]);
    const QString new_name = normalize_name(args[2]);
    const QByteArray content = archive->read_file(old_name);
    // Add first: a name already taken stops the rename before anything changes.
    archive->add_file(new_name, content);
    archive->remove_file(old_name);
    save_in_place(*archive, args[0]);
    return 0;
}

int cmd_search(QStringList args)
{
    const bool regex = args.removeAll(QStringLiteral("--regex")) > 0;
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
    const SearchResult result = search_archive(*archive, args[1], encoding, regex);
    QByteArray out = QStringLiteral("Found %1 instances over %2 files\n")
                         .arg(result.count)
                         .arg(result.names.size())
                         .toUtf8();
    for (const QString &name : result.names)
        out += name.toUtf8() + '\n';
    write_out(out);
    return 0;
}

int run(QStringList args)
{
    g_large = args.removeAll(QStringLiteral("--large")) > 0;
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (args.contains(QStringLiteral("--version"))) {
        std::puts("quenbar-cli 0.13.0");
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
        std::fflush(stdout);
        return status;
    } catch (const UsageError &error) {
        std::fprintf(stderr, "quenbar-cli: %s\n\n%s", qPrintable(error.message), USAGE);
        return 2;
    } catch (const std::exception &error) {
        std::fflush(stdout);
        std::fprintf(stderr, "quenbar-cli: %s\n", error.what());
        return 1;
    }
}
