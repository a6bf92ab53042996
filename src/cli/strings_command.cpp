// quenbar-cli strings: string tables as tab-separated text or JSON, back into
// a table, and the difference of two tables. Tables are read from a file or
// from inside an archive (ARCHIVE:NAME).

#include "cli/common.h"
#include "cli/commands.h"

#include "cli/name_patterns.h"
#include "kistlib/atomic_file.h"
#include "kistlib/file_io.h"
#include "kistlib/kistlib.h"
#include "strings/table_io.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sys/stat.h>

using namespace strings;

namespace {

// Printed whole by strings_command, with exit status 0, on --help or when no subcommand is given.
const char *const STRINGS_USAGE = R"(usage: quenbar-cli strings COMMAND [ARGS...]

  export TABLE [-o OUT.tsv|OUT.csv|OUT.json] [--format tsv|csv|json] [--strict]
        [--encoding NAME]
        write the table's rows: a first line of the table's own values
        ("#table", format, header values, line ending...), a header row, then
        one row a string: label, string (its number when a label holds
        several, its language in a multi-language .str, "none" for a label
        without one), text, extra value (the sound name) and layout (how a
        .str entry lays out its lines; empty for the usual one). Line breaks,
        tabs, backslashes, other control characters and lone UTF-16
        surrogates are escaped (\n, \t, \\, \x1b, \uD800). CSV follows RFC 4180
        (UTF-8 with a byte-order mark); JSON holds the same.
  import ROWS.tsv|ROWS.csv|ROWS.json OUT.csf|OUT.str [--base TABLE] [--encoding NAME]
        build a table from rows; with --base only the rows' labels change
        (added at the end when new) and every other byte of TABLE stays.
        A header row is recognised; without one a row is label, text and
        optionally an extra value. Exported rows come back byte for byte.
  diff A B [--strict] [--encoding NAME]
        the labels removed from A, changed, and added in B, one a line; exit
        status 0 when the tables hold the same strings, 1 when they differ

--encoding NAME reads a .str in that code page (cp1250 for Czech, cp1251
for Russian...) instead of the one its bytes suggest (UTF-8, else cp1252,
else latin_1); import writes a new .str in it.
TABLE, A and B may name a file inside an archive as ARCHIVE:NAME (the name
in any letter case, with "/" or "\"); "-" is standard input or output. The
rows' format follows the file's extension unless --format names it.
--strict refuses what the games would let pass (header counts that disagree,
repeated labels; the games take the first of a repeated label).
)";

// Only the name and the bytes travel on, and format_for chooses the table format from both; for
// ARCHIVE:NAME the name is the one NamePatterns returned from the archive's list, not the spelling
// typed.
struct Source {
    QString name; // the file's own name, for its format
    QByteArray bytes;
};

// "-" reads all of standard input; a folder is refused before any open, so its error names the
// folder rather than a failed read.
QByteArray read_path(const QString &path)
{
    QFile file;
    if (path == QLatin1String("-")) {
        if (!file.open(stdin, QIODevice::ReadOnly))
            throw FileSystemError(QStringLiteral("Cannot read standard input"));
    } else {
        file.setFileName(path);
        if (QFileInfo(path).isDir())
            throw ValueError(QStringLiteral("'%1' is a folder").arg(path));
        // A path that is not a regular file (missing, a link that leads nowhere, a device) is
        // refused here even when open would succeed.
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
            // The system's reason: a link that leads in a circle is there,
            // but leads nowhere.
            struct stat st;
            // stat follows links, so a dangling or circular link gives its errno here; when stat
            // succeeds the error is 0 and Qt's own errorString is shown instead.
            const int error = ::stat(QFile::encodeName(path).constData(), &st) == 0 ? 0 : errno;
            throw FileSystemError(QStringLiteral("Cannot read '%1': %2")
                                      .arg(path, error == ENOENT ? QStringLiteral("no such file")
                                                 : error      ? kistlib::error_text(error)
                                                              : file.errorString()));
        }
    }
    // readAll does not throw, so a read failure is only seen through error() afterwards.
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(QStringLiteral("Cannot read '%1': %2").arg(path, file.errorString()));
    return bytes;
}

// A file, or ARCHIVE:NAME where ARCHIVE is an existing file; the name is
// found as every command finds one (any letter case, "/" or "\").
Source read_source(const QString &argument)
{
    // An existing file wins over the ARCHIVE:NAME reading, so a file literally named "t.big:a.csf"
    // is read as itself.
    if (argument == QLatin1String("-") || QFileInfo(argument).isFile())
        return {argument, read_path(argument)};
    // Each colon is tried from the left, and colon > 0 keeps a leading colon from giving an empty
    // archive path; for "x:y.big:data/a.csf" the prefix "x" is tried first, then "x:y.big", and
    // the first prefix that is a file is taken.
    for (qsizetype colon = argument.indexOf(QLatin1Char(':')); colon > 0;
         colon = argument.indexOf(QLatin1Char(':'), colon + 1)) {
        const QString archive_path = argument.left(colon);
        if (!QFileInfo(archive_path).isFile())
            continue;
        check_archive_path(archive_path);
        kistlib::InDiskArchive archive(archive_path);
        const QStringList names = archive.file_list();
        const QString name = NamePatterns(names, true).find(argument.mid(colon + 1));
        return {name, archive.read_file(name)};
    }
    // No prefix named a file, so read_path on the whole argument throws its "Cannot read" error.
    return {argument, read_path(argument)}; // reports the missing file
}

// The code page --encoding names; empty without it.
QString chosen_encoding(const Parsed &parsed)
{
    const QString name = parsed.value("--encoding", {});
    // Only a given --encoding is checked; without it the empty name is returned and the table's
    // own guess from its bytes applies.
    if (parsed.values.contains(QStringLiteral("--encoding")) && !str_encoding_usable(name))
        usage_error(QStringLiteral("--encoding needs utf_8 or a single-byte code page such as cp1250, "
                                   "not '%1'")
                        .arg(name));
    return name;
}

StringTable read_table(const QString &argument, ReadMode mode, const QString &encoding)
{
    const Source source = read_source(argument);
    return StringTable::read(source.bytes, StringTable::format_for(source.name, source.bytes),
                             mode, nullptr, encoding);
}

void write_output(const QString &path, const QByteArray &bytes)
{
    // No -o gives an empty path, so both that and "-" go to standard output.
    if (path.isEmpty() || path == QLatin1String("-")) {
        write_out(bytes);
        return;
    }
    // As an archive is saved: whole or not at all, links followed, the mode
    // and owner kept, a read-only file refused.
    kistlib::AtomicFile file(path);
    file.write(bytes);
    file.commit();
}

std::optional<RowsFormat> format_named(const QString &name)
{
    // Compared without letter case, so "--format JSON" and an extension ".Csv" both match.
    if (name.compare(QLatin1String("tsv"), Qt::CaseInsensitive) == 0)
        return RowsFormat::Tsv;
    if (name.compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0)
        return RowsFormat::Csv;
    if (name.compare(QLatin1String("json"), Qt::CaseInsensitive) == 0)
        return RowsFormat::Json;
    return std::nullopt;
}

// --format, else the file's extension, else TSV (JSON when the bytes say so).
RowsFormat rows_format(const Parsed &parsed, const QString &path, const QByteArray &bytes = {})
{
    // Presence is tested rather than the value, so an explicitly empty --format is refused instead
    // of falling back to the extension.
    if (parsed.values.contains(QStringLiteral("--format"))) {
        const auto named = format_named(parsed.value("--format", {}));
        if (!named)
            usage_error(QStringLiteral("--format needs tsv, csv or json"));
        return *named;
    }
    // QFileInfo::suffix is the part after the last dot: "rows.v2.json" gives "json".
    if (const auto by_name = format_named(QFileInfo(path).suffix()))
        return *by_name;
    // Export passes no bytes, so an unknown extension there means TSV; import looks for a leading
    // '{' after whitespace.
    return bytes.trimmed().startsWith('{') ? RowsFormat::Json : RowsFormat::Tsv;
}

int cmd_export(const Parsed &parsed, ReadMode mode)
{
    expect_args(parsed.operands, 2, 2);
    const QString out = parsed.value("-o", {});
    // The output format is settled before the table is read, so a bad --format fails without
    // reading anything.
    const RowsFormat format = rows_format(parsed, out);
    // Operand 0 is the subcommand, so the table is operand 1.
    const StringTable table = read_table(parsed.operands[1], mode, chosen_encoding(parsed));
    QStringList warnings;
    const TableExport rows = table_rows(table, &warnings);
    // Warnings go to the message stream before the rows are written, and do not change the exit
    // status.
    for (const QString &warning : std::as_const(warnings))
        message(warning);
    write_output(out, write_rows(rows, format));
    return 0;
}

int cmd_import(const Parsed &parsed)
{
    expect_args(parsed.operands, 3, 3);
    const QString &in = parsed.operands[1];
    const QString &out = parsed.operands[2];
    const QString encoding = chosen_encoding(parsed);
    // Rows are read from a plain path or standard input only, not from ARCHIVE:NAME.
    const QByteArray rows_bytes = read_path(in);
    TableExport rows = read_rows(rows_bytes, rows_format(parsed, in, rows_bytes));
    const QString base = parsed.value("--base", {});
    if (!base.isEmpty()) {
        // The base is always read leniently: cmd_import is not given the --strict mode.
        StringTable table = read_table(base, ReadMode::Lenient, encoding);
        try {
            apply_rows(table, rows.rows);
        } catch (const EncodingError &error) {
            // The error is passed on unchanged when an encoding was named or the base is not a
            // .str; otherwise the code page that was guessed is added as a hint.
            if (!encoding.isEmpty() || table.format() != TableFormat::Str)
                throw;
            throw EncodingError(QStringLiteral("%1 (the file was read as %2; --encoding names its code page)")
                                    .arg(error.message(), table.encoding()));
        }
        write_output(out, table.to_bytes());
        return 0;
    }
    // Lower-cased, so "OUT.CSF" works; the rows' own recorded format is used only when the
    // extension says nothing.
    const QString suffix = QFileInfo(out).suffix().toLower();
    TableFormat format;
    if (suffix == QLatin1String("csf"))
        format = TableFormat::Csf;
    else if (suffix == QLatin1String("str"))
        format = TableFormat::Str;
    else if (rows.format)
        format = *rows.format;
    else
        usage_error(QStringLiteral("Cannot tell the format of '%1': name it .csf or .str").arg(out));
    // A named --encoding replaces the one the rows carry.
    if (!encoding.isEmpty())
        rows.encoding = encoding;
    write_output(out, table_from_rows(rows, format).to_bytes());
    return 0;
}

// A label as diff shows it: escaped, with the string it means when the
// label holds several, and its occurrence when it is repeated.
QString shown_label(const StringTable &table, int row, int string, int occurrence)
{
    // For a label "A" with no string key, two strings, string 1 and occurrence 1, the result is
    // "A[1] (repeat 2)"; a label with one string and no key shows no brackets.
    QString out = tsv_escape(table.label(row));
    const QString key = table.string_key(row, string);
    if (!key.isEmpty())
        out += QStringLiteral("[%1]").arg(tsv_escape(key));
    else if (table.string_count(row) > 1 || string > 0)
        out += QStringLiteral("[%1]").arg(string);
    if (occurrence > 0)
        out += QStringLiteral(" (repeat %1)").arg(occurrence + 1);
    return out;
}

QString shown_text(const StringTable &table, int row, int string)
{
    // An index past the row's strings shows "(no string)", which happens when one table holds more
    // strings under a label.
    return string < table.string_count(row) ? tsv_escape(table.text(row, string))
                                            : QStringLiteral("(no string)");
}

int cmd_diff(const Parsed &parsed, ReadMode mode)
{
    expect_args(parsed.operands, 3, 3);
    const QString encoding = chosen_encoding(parsed);
    const StringTable a = read_table(parsed.operands[1], mode, encoding);
    // Standard input is read once: "-" twice compares it with itself, as diff does.
    const bool same_input = parsed.operands[1] == QLatin1String("-") && parsed.operands[2] == QLatin1String("-");
    // Standard input cannot be read a second time, so the first table is copied instead.
    const StringTable b = same_input ? a : read_table(parsed.operands[2], mode, encoding);
    const TableDiff diff = diff_tables(a, b);

    // Which occurrence of its label each row is.
    auto occurrences = [](const StringTable &table) {
        QList<int> out(table.size());
        QHash<QString, int> seen;
        for (int row = 0; row < table.size(); ++row)
            out[row] = seen[fold_label(table.label(row))]++;
        return out;
    };
    const QList<int> nth_a = occurrences(a), nth_b = occurrences(b);

    // Removed and changed labels in the first table's order, then the added.
    QMap<int, QString> lines;
    // A label gone or new is one line for each of its strings.
    auto whole = [&](const char *kind, const StringTable &table, int row, int nth) {
        QString out;
        // At least one line, so a label without strings still shows with "(no string)".
        for (int i = 0; i < std::max(table.string_count(row), 1); ++i)
            out += QStringLiteral("%1\t%2\t%3\n").arg(QLatin1String(kind), shown_label(table, row, i, nth),
                                                      shown_text(table, row, i));
        return out;
    };
    for (int row : diff.removed)
        lines.insert(row, whole("removed", a, row, nth_a[row]));
    for (const auto &[row, other] : diff.changed) {
        QString out;
        // Every string index either side has is compared, so a string only present in one table
        // shows as changed.
        const int count = std::max(a.string_count(row), b.string_count(other));
        for (int i = 0; i < std::max(count, 1); ++i) {
            // Text counts as the same only when both sides have that string.
            const bool same_text = i < a.string_count(row) && i < b.string_count(other)
                                   && a.text(row, i) == b.text(other, i);
            // has_extra is compared too, so an empty extra value and no extra value differ.
            const bool same_extra = a.extra(row, i) == b.extra(other, i)
                                    && a.has_extra(row, i) == b.has_extra(other, i);
            // A changed string key alone is also reported, with the text columns possibly equal.
            if (same_text && same_extra && a.string_key(row, i) == b.string_key(other, i))
                continue;
            QString line = QStringLiteral("changed\t%1\t%2\t%3")
                               .arg(shown_label(a, row, i, nth_a[row]), shown_text(a, row, i),
                                    shown_text(b, other, i));
            // The extra values are appended only when they differ, keeping the usual line at four
            // columns.
            if (!same_extra)
                line += QStringLiteral("\t%1\t%2").arg(tsv_escape(a.extra(row, i)), tsv_escape(b.extra(other, i)));
            out += line + QLatin1Char('\n');
        }
        lines.insert(row, out);
    }
    QString out;
    for (const QString &line : std::as_const(lines))
        out += line;
    // Added labels come last, in the order diff_tables lists them.
    for (int row : diff.added)
        out += whole("added", b, row, nth_b[row]);
    write_out(out.toUtf8());
    // Any line at all means the tables differ: exit 1, else 0.
    return out.isEmpty() ? 0 : 1;
}

} // namespace

int strings_command(const QStringList &arguments)
{
    // Going by the usage text, the first list holds the flags and the second the options that take
    // a value.
    const OptionTable options{{{"--strict"}, {"--help", "-h"}}, {"-o", "--format", "--base", "--encoding"}};
    const Parsed parsed = parse_args(arguments, options);
    if (parsed.has("--help") || parsed.operands.isEmpty()) {
        write_out(STRINGS_USAGE);
        return 0;
    }
    const ReadMode mode = parsed.has("--strict") ? ReadMode::Strict : ReadMode::Lenient;
    const QString &command = parsed.operands.first();
    const bool exporting = command == QLatin1String("export");
    // Options are accepted only where used: -o only for export, --format not for diff, --base only
    // for import.
    if ((!exporting && parsed.values.contains(QStringLiteral("-o")))
        || (command == QLatin1String("diff") && parsed.values.contains(QStringLiteral("--format")))
        || (command != QLatin1String("import") && parsed.values.contains(QStringLiteral("--base"))))
        usage_error(QStringLiteral("strings %1 takes no such option").arg(command));
    if (exporting)
        return cmd_export(parsed, mode);
    if (command == QLatin1String("import"))
        return cmd_import(parsed);
    if (command == QLatin1String("diff"))
        return cmd_diff(parsed, mode);
    usage_error(QStringLiteral("Unknown strings command '%1'").arg(command));
}
