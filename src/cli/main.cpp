// quenbar-cli: scriptable access to BIG archives.

#include "cli/commands.h"
#include "kistlib/file_io.h"
#include "kistlib/kistlib.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QLoggingCategory>
#include <QtEndian>

#include <cstdio>
#include <map>
#include <memory>

using namespace kistlib;

namespace {

// Prints the archive's magic, entry count, file size and index size; the archive is opened for its
// index, and its file is read again for the raw header bytes.
int cmd_info(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    expect_args(args, 1, 1);
    const auto archive = open_for_reading(args[0]);
    ReadFile file(args[0]);
    const QByteArray head = file.read_at(0, HEADER_SIZE);
    // The index size is the four bytes at offset 12 of the header, taken as big-endian.
    const quint32 index_size = qFromBigEndian<quint32>(head.constData() + 12);
    print_line(QStringLiteral("magic: %1").arg(archive->header));
    print_line(QStringLiteral("entries: %1").arg(archive->entries().size()));
    print_line(QStringLiteral("archive size: %1").arg(file.size()));
    print_line(QStringLiteral("index size: %1").arg(index_size));
    return 0;
}

// Lists the chosen names, one to a line and escaped for the terminal or NUL-ended, and exits 1
// when any pattern matched nothing.
int cmd_list(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    const bool long_form = parsed.has("--long");
    // Raw names ended by NUL bytes, for scripts (xargs -0).
    const bool null = parsed.has("-0");
    expect_args(args, 1, -1);
    const ReadSelection selection = open_selected(args[0], args.mid(1), parsed.has("-i"));
    const auto &archive = selection.archive;
    const QStringList &names = selection.names;
    const QStringList &unmatched = selection.errors;
    QByteArray out;
    for (const QString &name : names) {
        if (long_form) {
            const Entry entry = archive->get_file_entry(name);
            // The long form puts size and position before the name, tab-separated; a 512-byte file
            // at position 4096 gives "512", tab, "4096", tab, then the name.
            out += QByteArray::number(entry.size) + '\t' + QByteArray::number(entry.position) + '\t';
        }
        if (null)
            out += name.toUtf8() + '\0';
        else
            out += printable_name(name) + '\n';
        // Output goes out in batches of a little over 1 MiB (1 << 20 = 1048576 bytes), so a
        // listing of many names never builds up whole in memory.
        if (out.size() > (1 << 20)) {
            write_out(out);
            out.clear();
        }
    }
    write_out(out);
    for (const QString &error : unmatched)
        message(error);
    return unmatched.isEmpty() ? 0 : 1;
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
    QStringList read; // the names whose bytes were compared
    // Merges the two name lists as ordered by code point: a name below the other side's current
    // one is only on its own side. With a = [A, C] and b = [B, C] this gives "- A", "+ B", then
    // compares C.
    qsizetype i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (j >= b.size() || (i < a.size() && code_point_less(a[i], b[j]))) {
            out += "- " + printable_name(a[i++]) + '\n';
        } else if (i >= a.size() || code_point_less(b[j], a[i])) {
            out += "+ " + printable_name(b[j++]) + '\n';
        } else {
            const QString &name = a[i];
            // Sizes first: files of other sizes differ without a read.
            const bool same_size = first->get_file_entry(name).size == second->get_file_entry(name).size;
            // Only names whose sizes match are read, so only they are checked afterwards for a
            // cut-off end.
            if (same_size)
                read.append(name);
            // The || stops before read_file when sizes differ, so both files are read whole only
            // when their bytes must be compared.
            if (!same_size || first->read_file(name) != second->read_file(name))
                out += "~ " + printable_name(name) + '\n';
            ++i;
            ++j;
        }
    }
    write_out(out);
    // A file cut short by the end of its archive was compared as far as it goes.
    const bool cut_first = warn_cut_files(*first, args[0], read);
    const bool cut_second = warn_cut_files(*second, args[1], read);
    // Exit 0 only when no line was written and neither archive cut a compared file short.
    return out.isEmpty() && !cut_first && !cut_second ? 0 : 1;
}

// The flags -i of the commands that take patterns.
const QStringList IGNORE_CASE = {QStringLiteral("-i"), QStringLiteral("--ignore-case")};

// Maps each command name to its handler and option table, built once on first call; in each flag
// group the first spelling is the one Parsed::has looks up, so "-i" also stands for
// "--ignore-case".
const std::map<QString, std::pair<int (*)(const Parsed &), OptionTable>> &commands()
{
    static const std::map<QString, std::pair<int (*)(const Parsed &), OptionTable>> table = {
        {QStringLiteral("info"), {cmd_info, {}}},
        {QStringLiteral("list"), {cmd_list, {{{"--long"}, {"-0", "--null"}, IGNORE_CASE}, {}}}},
        {QStringLiteral("cat"), {cmd_cat, {{IGNORE_CASE}, {}}}},
        {QStringLiteral("extract"), {cmd_extract, {{IGNORE_CASE}, {}}}},
        {QStringLiteral("pack"), {cmd_pack, {{{"--include-vcs"}}, {"--format", "--exclude"}}}},
        {QStringLiteral("add"), {cmd_add, {{{"--replace"}}, {}}}},
        {QStringLiteral("remove"), {cmd_remove, {{IGNORE_CASE}, {}}}},
        {QStringLiteral("rename"), {cmd_rename, {{IGNORE_CASE}, {}}}},
        {QStringLiteral("search"),
         {search_command,
          {{{"--regex"}, {"-i", "--ignore-case"}, {"-l", "--files-with-matches"}, {"-c", "--count"}},
           {"--encoding"}}}},
        {QStringLiteral("diff"), {cmd_diff, {}}},
    };
    return table;
}

// Reads global options, answers --help and --version, then hands the rest to the named command
// with the global flags added to its table; commands outside the table parse their own arguments.
int run(QStringList args)
{
    // Options before the command, and the ones every command takes.
    const OptionTable global{{{"--memory"}, {"--large"}, {"--help", "-h"}, {"--version"}}, {}};
    qsizetype first = 0;
    // Every leading argument starting with "-" is a global option until "--", so in "--memory --
    // list x" the command is "list" once the "--" is dropped.
    while (first < args.size() && args[first].startsWith(QLatin1Char('-')) && args[first] != QLatin1String("--"))
        ++first;
    const Parsed before = parse_args(args.mid(0, first), global);
    args = args.mid(first);
    if (!args.isEmpty() && args.first() == QLatin1String("--"))
        args.removeFirst();
    g_memory = before.has("--memory");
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
    const QString command = args.takeFirst();
    const auto found = commands().find(command);
    if (found != commands().end()) {
        OptionTable options = found->second.second;
        // Appending the global flags lets --help and --memory follow the command as well as
        // precede it.
        options.flags.insert(options.flags.end(), global.flags.begin(), global.flags.end());
        const Parsed parsed = parse_args(args, options);
        if (parsed.has("--help")) {
            write_out(usage_text());
            return 0;
        }
        g_memory = g_memory || parsed.has("--memory");
        return found->second.first(parsed);
    }
    // Commands of their own files read their own options.
#ifdef QUENBAR_WITH_GAMEVIEW
    if (command == QLatin1String("overlay") || command == QLatin1String("which"))
        return command == QLatin1String("overlay") ? overlay_command(args) : which_command(args);
#endif
#ifdef QUENBAR_WITH_W3D
    // w3d takes no options and exactly one operand.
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
    // usage_error throws and never returns, so control does not reach the end of run.
    usage_error(QStringLiteral("Unknown command '%1'").arg(command));
}

// Warnings of the libraries reach standard error as the command's own
// messages do; debug and information messages are dropped.
void log_message(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    message(text);
}

} // namespace

int main(int argc, char **argv)
{
    // Debug and information output is switched off for every category, and the handler drops any
    // that still arrives.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    qInstallMessageHandler(log_message);

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    try {
        const int status = run(args);
        // A failed final flush turns a success into 1, so a cut-off output is never reported as
        // complete.
        return flush_out() ? status : 1;
    } catch (const UsageError &error) {
        // A usage error exits 2, with the hint on its own line after the message.
        message(error.message);
        std::fprintf(stderr, "Try 'quenbar-cli --help' for more information.\n");
        return 2;
    } catch (const QuenbarError &error) {
        // Output already written goes out before the error message, as it does on success.
        flush_out();
        message(error.message());
        return 1;
    } catch (const std::exception &error) {
        flush_out();
        message(QString::fromLocal8Bit(error.what()));
        return 1;
    }
}
