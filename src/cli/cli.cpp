#include "cli/cli.h"

#include "cli/commands.h"
#include "utils/errors.h"

#include <QLoggingCategory>

#include "kistlib/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdio_ext.h>

namespace quenbar_cli {

namespace {

// The flags -i of the commands that take patterns.
const QStringList IGNORE_CASE = {QStringLiteral("-i"), QStringLiteral("--ignore-case")};
// The options every command takes.
const OptionTable GLOBAL{{{"--memory"}, {"--large"}, {"--help", "-h"}, {"--version"}}, {}};

// A command whose options the table reads.
Command parsed_command(const char *name, const char *summary, OptionTable options, int (*body)(const Parsed &))
{
    options.flags.insert(options.flags.end(), GLOBAL.flags.begin(), GLOBAL.flags.end());
    return {QString::fromLatin1(name), QString::fromLatin1(summary),
            [options, body](const QStringList &args, const Io &) {
                const Parsed parsed = parse_args(args, options);
                if (parsed.has("--help")) {
                    write_out(usage_text());
                    return 0;
                }
                g_large_archive = g_large_archive && !parsed.has("--memory");
                return body(parsed);
            }};
}

// Whether the arguments ask for help (before any "--").
bool asks_help(const QStringList &args)
{
    for (const QString &arg : args) {
        if (arg == QLatin1String("--"))
            return false;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return true;
    }
    return false;
}

// A command of its own file that reads its own options.
Command own_command(const char *name, const char *summary, int (*body)(const QStringList &))
{
    return {QString::fromLatin1(name), QString::fromLatin1(summary), [body](const QStringList &args, const Io &) {
                if (asks_help(args)) {
                    write_out(usage_text());
                    return 0;
                }
                return body(args);
            }};
}

// A command of its own file that writes to the C streams itself. Its --help
// (also after a subcommand: "map info --help") shows the usage, unless the
// command has a text of its own.
Command stream_command(const char *name, const char *summary, int (*body)(const QStringList &),
                       bool own_help = false)
{
    return {QString::fromLatin1(name), QString::fromLatin1(summary), [body, own_help](const QStringList &args, const Io &io) {
                if (!own_help && asks_help(args)) {
                    write_out(usage_text());
                    return 0;
                }
                // The options every command takes, wherever they stand
                // before "--", as the other commands read them.
                QStringList rest;
                bool options = true;
                for (const QString &arg : args) {
                    options = options && arg != QLatin1String("--");
                    if (options && arg == QLatin1String("--memory"))
                        g_large_archive = false;
                    else if (!(options && arg == QLatin1String("--large")))
                        rest.append(arg);
                }
                flush_out();
                const DescriptorScope descriptors(io);
                errno = 0;
                const int status = body(rest);
                // Such a command flushes and forgets: the reason its write
                // failed is still in errno, and is told once, here.
                if (std::ferror(stdout)) {
                    const int error = errno ? errno : EIO;
                    __fpurge(stdout);
                    std::clearerr(stdout);
                    kistlib::throw_file_error(QStringLiteral("Could not write to standard output"), error);
                }
                return status;
            }};
}

// The same, taking one FILE operand.
template <int (*body)(const QStringList &)>
int one_file(const QStringList &args)
{
    const Parsed parsed = parse_args(args, GLOBAL);
    if (parsed.has("--help")) {
        write_out(usage_text());
        return 0;
    }
    expect_args(parsed.operands, 1, 1);
    return body(parsed.operands);
}

#ifdef QUENBAR_WITH_W3D
// `w3d FILE` describes a model; `w3d export ...` reads its own options.
int w3d_or_export(const QStringList &args)
{
    if (args.value(0) == QLatin1String("export"))
        return w3d_command(args);
    return one_file<w3d_command>(args);
}
#endif

std::vector<Command> build_table()
{
    std::vector<Command> table = {
        parsed_command("info", "the magic, entries and sizes of an archive", {}, cmd_info),
        parsed_command("list", "the names of an archive's files", {{{"--long"}, {"-0", "--null"}, {"--stored"}, IGNORE_CASE}, {}},
                       cmd_list),
        parsed_command("cat", "the bytes of files on standard output", {{IGNORE_CASE}, {}}, cmd_cat),
        parsed_command("extract", "files written under a folder",
                       {{IGNORE_CASE, {"--keep-old-files", "-k"}, {"--skip-old-files"}, {"--verbose", "-v"}}, {}},
                       cmd_extract),
        parsed_command("pack", "an archive of a folder", {{{"--include-vcs"}}, {"--format", "--exclude"}}, cmd_pack),
        parsed_command("add", "a file added to an archive", {{{"--replace"}, {"--allow-case-twin"}}, {}}, cmd_add),
        parsed_command("remove", "files removed from an archive", {{IGNORE_CASE}, {}}, cmd_remove),
        parsed_command("rename", "a file of an archive renamed", {{IGNORE_CASE, {"--allow-case-twin"}}, {}}, cmd_rename),
        parsed_command("search", "text in the files' contents",
                       {{{"--regex"}, {"-i", "--ignore-case"}, {"-l", "--files-with-matches"}, {"-c", "--count"},
                         {"-n", "--line-number"}, {"-H", "--with-filename"}, {"--no-filename", "-h"}},
                        {"--encoding"}},
                       search_command),
        parsed_command("diff", "the names and contents two archives differ in", {}, cmd_diff),
    };
#ifdef QUENBAR_WITH_GAMEVIEW
    table.push_back(own_command("overlay", "each name of a game folder and its provider", overlay_command));
    table.push_back(own_command("which", "the holders of a name in a game folder", which_command));
#endif
#ifdef QUENBAR_WITH_W3D
    table.push_back(stream_command("w3d", "a W3D model described as JSON, or exported to glTF", w3d_or_export));
#endif
#ifdef QUENBAR_WITH_CAH
    table.push_back(stream_command("cah", "a create-a-hero file as JSON", one_file<cah_command>));
#endif
#ifdef QUENBAR_WITH_STRINGS
    table.push_back(stream_command("strings", "string tables as rows", strings_command, true));
#endif
#ifdef QUENBAR_WITH_MAPS
    table.push_back(stream_command("map", "a game map's facts, picture and plain chunk file", map_command));
#endif
    std::sort(table.begin(), table.end(), [](const Command &a, const Command &b) { return a.name < b.name; });
    return table;
}

int dispatch(QStringList args, const Io &io)
{
    // Options before the command, and the ones every command takes.
    qsizetype first = 0;
    while (first < args.size() && args[first].startsWith(QLatin1Char('-')) && args[first] != QLatin1String("--"))
        ++first;
    const Parsed before = parse_args(args.mid(0, first), GLOBAL);
    args = args.mid(first);
    if (!args.isEmpty() && args.first() == QLatin1String("--"))
        args.removeFirst();
    g_large_archive = !before.has("--memory");
    if (before.has("--help")) {
        write_out(usage_text());
        return 0;
    }
    if (before.has("--version")) {
        write_out("quenbar-cli " QUENBAR_VERSION "\n");
        return 0;
    }
    if (args.isEmpty())
        usage_error(QStringLiteral("No command given"));
    QString name = args.takeFirst();
    // "help COMMAND" is "COMMAND --help".
    if (name == QLatin1String("help")) {
        expect_args(args, 0, 1);
        if (args.isEmpty()) {
            write_out(usage_text());
            return 0;
        }
        name = args.takeFirst();
        args = {QStringLiteral("--help")};
    }
    for (const Command &command : commands()) {
        if (command.name == name)
            return command.run(args, io);
    }
    usage_error(QStringLiteral("Unknown command '%1'").arg(name));
}

// Warnings of the libraries reach standard error as the command's own
// messages do; debug and information messages are dropped.
void log_message(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    message(text);
}

// Routes the libraries' messages to the run's standard error while it lives.
class LogScope {
public:
    LogScope() : m_previous(qInstallMessageHandler(log_message)) {}
    ~LogScope() { qInstallMessageHandler(m_previous); }
    LogScope(const LogScope &) = delete;
    LogScope &operator=(const LogScope &) = delete;

private:
    QtMessageHandler m_previous;
};

} // namespace

const std::vector<Command> &commands()
{
    static const std::vector<Command> table = build_table();
    return table;
}

int run(const QStringList &args, const Io &io)
{
    const IoScope streams(io);
    const LogScope log;
    try {
        const int status = dispatch(args, io);
        return flush_out() ? status : 1;
    } catch (const UsageError &error) {
        message(error.message);
        std::fprintf(io.err, "Try 'quenbar-cli --help' for more information.\n");
        std::fflush(io.err);
        return 2;
    } catch (const QuenbarError &error) {
        flush_out();
        message(error.message());
        return 1;
    } catch (const std::exception &error) {
        flush_out();
        message(QString::fromLocal8Bit(error.what()));
        return 1;
    }
}

} // namespace quenbar_cli
