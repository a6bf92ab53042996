// quenbar-cli strings: string tables as tab-separated text or JSON, back into
// a table, and the difference of two tables. Tables are read from a file or
// from inside an archive (ARCHIVE:NAME).

#include "cli/common.h"
#include "cli/commands.h"

#include "kistlib/kistlib.h"
#include "strings/table_io.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

using namespace strings;

namespace {

const char *const STRINGS_USAGE = R"(usage: quenbar-cli strings COMMAND [ARGS...]

  export TABLE [-o OUT.tsv|OUT.json] [--format tsv|json] [--strict]
        write the table's rows: label, text and extra value separated by tabs
        (line breaks, tabs and backslashes escaped as \n, \t, \\), or JSON
  import ROWS.tsv|ROWS.json OUT.csf|OUT.str [--base TABLE]
        build a table from rows; with --base only the rows' labels change
        (added at the end when new) and every other byte of TABLE stays
  diff A B [--strict]
        the labels removed from A, changed, and added in B, one a line

TABLE, A and B may name a file inside an archive as ARCHIVE:NAME; "-" is
standard input or output. --strict refuses what the games would let pass
(header counts that disagree, repeated labels).
)";

struct Usage {
    QString message;
};

struct Source {
    QString name; // the file's own name, for its format
    QByteArray bytes;
};

QByteArray read_path(const QString &path)
{
    QFile file;
    if (path == QLatin1String("-")) {
        if (!file.open(stdin, QIODevice::ReadOnly))
            throw FileSystemError(QStringLiteral("Cannot read standard input"));
    } else {
        file.setFileName(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            throw FileSystemError(QStringLiteral("Cannot read '%1': %2")
                                      .arg(path, QFileInfo::exists(path)
                                                     ? file.errorString()
                                                     : QStringLiteral("no such file")));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(QStringLiteral("Cannot read '%1': %2").arg(path, file.errorString()));
    return bytes;
}

// A file, or ARCHIVE:NAME where ARCHIVE is an existing file.
Source read_source(const QString &argument)
{
    if (argument == QLatin1String("-") || QFileInfo(argument).isFile())
        return {argument, read_path(argument)};
    for (qsizetype colon = argument.indexOf(QLatin1Char(':')); colon > 0;
         colon = argument.indexOf(QLatin1Char(':'), colon + 1)) {
        const QString archive_path = argument.left(colon);
        if (!QFileInfo(archive_path).isFile())
            continue;
        kistlib::InDiskArchive archive(archive_path);
        QString name = argument.mid(colon + 1);
        if (!archive.file_exists(name))
            name = normalize_name(name);
        if (!archive.file_exists(name))
            throw LookupError(QStringLiteral("'%1' holds no file '%2'")
                                  .arg(archive_path, argument.mid(colon + 1)));
        return {name, archive.read_file(name)};
    }
    return {argument, read_path(argument)}; // reports the missing file
}

StringTable read_table(const QString &argument, ReadMode mode)
{
    const Source source = read_source(argument);
    return StringTable::read(source.bytes, StringTable::format_for(source.name, source.bytes),
                             mode);
}

void write_output(const QString &path, const QByteArray &bytes)
{
    if (path.isEmpty() || path == QLatin1String("-")) {
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size())
            || std::fflush(stdout) != 0)
            throw FileSystemError(QStringLiteral("Cannot write to standard output"));
        return;
    }
    // Written whole or not at all.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileSystemError(QStringLiteral("Cannot write '%1': %2").arg(path, file.errorString()));
}

// Takes "--name VALUE" out of `args`; empty when absent.
QString take_option(QStringList &args, const QString &option)
{
    const qsizetype at = args.indexOf(option);
    if (at < 0)
        return {};
    if (at + 1 >= args.size())
        throw Usage{QStringLiteral("%1 needs a value").arg(option)};
    const QString value = args[at + 1];
    args.remove(at, 2);
    return value;
}

bool is_json(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("json"), Qt::CaseInsensitive) == 0;
}

int cmd_export(QStringList args, ReadMode mode)
{
    const QString out = take_option(args, QStringLiteral("-o"));
    const QString format = take_option(args, QStringLiteral("--format"));
    if (!format.isEmpty() && format != QLatin1String("tsv") && format != QLatin1String("json"))
        throw Usage{QStringLiteral("--format needs tsv or json")};
    if (args.size() != 1)
        throw Usage{QStringLiteral("export needs one table")};
    const StringTable table = read_table(args[0], mode);
    const bool json = format.isEmpty() ? is_json(out) : format == QLatin1String("json");
    write_output(out, json ? export_json(table) : export_tsv(table));
    return 0;
}

int cmd_import(QStringList args)
{
    const QString base = take_option(args, QStringLiteral("--base"));
    if (args.size() != 2)
        throw Usage{QStringLiteral("import needs the rows and the table to write")};
    const QByteArray rows_bytes = read_path(args[0]);
    const TableExport rows = is_json(args[0]) || rows_bytes.trimmed().startsWith('{')
                                 ? import_json(rows_bytes)
                                 : import_tsv(rows_bytes);
    const QString &out = args[1];
    if (!base.isEmpty()) {
        StringTable table = read_table(base, ReadMode::Lenient);
        apply_rows(table, rows.rows);
        write_output(out, table.to_bytes());
        return 0;
    }
    const QString suffix = QFileInfo(out).suffix().toLower();
    TableFormat format;
    if (suffix == QLatin1String("csf"))
        format = TableFormat::Csf;
    else if (suffix == QLatin1String("str"))
        format = TableFormat::Str;
    else if (rows.format)
        format = *rows.format;
    else
        throw Usage{QStringLiteral("cannot tell the format of '%1': name it .csf or .str").arg(out)};
    write_output(out, table_from_rows(rows, format).to_bytes());
    return 0;
}

int cmd_diff(QStringList args, ReadMode mode)
{
    if (args.size() != 2)
        throw Usage{QStringLiteral("diff needs two tables")};
    const StringTable a = read_table(args[0], mode);
    const StringTable b = read_table(args[1], mode);
    const TableDiff diff = diff_tables(a, b);

    // Removed and changed labels in the first table's order, then the added.
    QMap<int, QString> lines;
    for (int row : diff.removed)
        lines.insert(row, QStringLiteral("removed\t%1\t%2\n").arg(a.label(row), tsv_escape(a.text(row))));
    for (const auto &[row, other] : diff.changed) {
        QString line = QStringLiteral("changed\t%1\t%2\t%3").arg(a.label(row), tsv_escape(a.text(row)),
                                                                 tsv_escape(b.text(other)));
        if (a.extra(row) != b.extra(other))
            line += QStringLiteral("\t%1\t%2").arg(tsv_escape(a.extra(row)), tsv_escape(b.extra(other)));
        lines.insert(row, line + QLatin1Char('\n'));
    }
    QString out;
    for (const QString &line : std::as_const(lines))
        out += line;
    for (int row : diff.added)
        out += QStringLiteral("added\t%1\t%2\n").arg(b.label(row), tsv_escape(b.text(row)));
    write_output({}, out.toUtf8());
    return 0;
}

} // namespace

int strings_command(const QStringList &arguments)
{
    try {
        QStringList args = arguments;
        if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
            std::fputs(STRINGS_USAGE, stdout);
            return 0;
        }
        const ReadMode mode =
            args.removeAll(QStringLiteral("--strict")) > 0 ? ReadMode::Strict : ReadMode::Lenient;
        if (args.isEmpty())
            throw Usage{QStringLiteral("strings needs export, import or diff")};
        const QString command = args.takeFirst();
        if (command == QLatin1String("export"))
            return cmd_export(args, mode);
        if (command == QLatin1String("import"))
            return cmd_import(args);
        if (command == QLatin1String("diff"))
            return cmd_diff(args, mode);
        throw Usage{QStringLiteral("unknown strings command '%1'").arg(command)};
    } catch (const Usage &usage) {
        message(usage.message);
        std::fprintf(stderr, "\n%s", STRINGS_USAGE);
        return 2;
    }
}
