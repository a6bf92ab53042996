// quenbar-cli search: text or a regular expression in the files' contents of
// one archive or several, with grep's forms of output.

#include "cli/commands.h"
#include "cli/progress.h"

#include "kistlib/content_search.h"
#include "kistlib/kistlib.h"
#include "utils/encodings.h"

#include <QRegularExpression>

#include <exception>

using namespace kistlib;

namespace {

QString plural(qint64 count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? one : many);
}

struct SearchOptions {
    QString text;
    QString encoding;
    bool regex = false;
    bool ignore_case = false;
    bool names_only = false; // -l
    bool per_file = false;   // -c
    bool lines = false;      // -n
    bool with_archive = false; // ARCHIVE: before each name
};

// The matching lines of one file, each once: NAME:LINE:TEXT.
QByteArray matching_lines(const QByteArray &prefix, const QString &name, const QByteArray &bytes,
                          const SearchOptions &options)
{
    const Qt::CaseSensitivity cs = options.ignore_case ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QRegularExpression expression(options.regex ? options.text : QString(),
                                        options.ignore_case ? QRegularExpression::CaseInsensitiveOption
                                                            : QRegularExpression::NoPatternOption);
    QByteArray out;
    const QStringList lines = decode_string(bytes, options.encoding).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const bool match = options.regex ? expression.match(line).hasMatch() : line.contains(options.text, cs);
        if (match)
            out += prefix + printable_name(name) + ':' + QByteArray::number(i + 1) + ':' + line.toUtf8() + '\n';
    }
    return out;
}

// What one archive gives: its lines of output and its counts.
QByteArray result_text(const QByteArray &prefix, const SearchResult &result, const SearchOptions &options)
{
    QByteArray out;
    for (qsizetype i = 0; i < result.names.size(); ++i) {
        out += prefix + printable_name(result.names[i]);
        if (options.per_file && !options.names_only)
            out += ':' + QByteArray::number(result.counts[size_t(i)]);
        out += '\n';
    }
    return out;
}

} // namespace

int search_command(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    expect_args(args, 2, -1);
    SearchOptions options;
    options.text = args.last();
    options.encoding = parsed.value("--encoding", QStringLiteral("latin_1"));
    options.regex = parsed.has("--regex");
    options.ignore_case = parsed.has("-i");
    options.names_only = parsed.has("-l");
    options.per_file = parsed.has("-c");
    options.lines = parsed.has("-n");
    const QStringList archives = args.mid(0, args.size() - 1);
    if (parsed.has("-H") && parsed.has("--no-filename"))
        usage_error(QStringLiteral("Options '-H' and '-h' exclude each other"));
    // As grep: the archive is named when there are several, or when asked.
    options.with_archive = !parsed.has("--no-filename") && (archives.size() > 1 || parsed.has("-H"));
    const bool summary = !options.names_only && !options.per_file;

    qint64 found = 0;
    qint64 files = 0;
    bool trouble = false;
    bool cut = false;
    qsizetype searched = 0;
    QByteArray listed; // the names under the summary, when it goes first
    for (const QString &path : archives) {
        const QByteArray prefix = options.with_archive ? QString(path).toUtf8() + ':' : QByteArray();
        try {
            const auto archive = open_for_reading(path);
            SearchResult result;
            {
                const ProgressLine progress("Searching");
                result = search_archive(*archive, options.text, options.encoding, options.regex,
                                        options.ignore_case);
            }
            // A file cut short by the end of the archive was searched as far as it goes.
            cut = warn_cut_files(*archive, path, archive->file_list()) || cut;
            if (result.undecodable > 0) {
                message(QStringLiteral("%1 not be decoded as %2 and %3 skipped")
                            .arg(result.undecodable == 1 ? QStringLiteral("1 file could")
                                                         : QStringLiteral("%1 files could").arg(result.undecodable),
                                 options.encoding, result.undecodable == 1 ? "was" : "were"));
            }
            ++searched;
            found += result.count;
            files += result.names.size();
            if (options.lines && !options.names_only && !options.per_file) {
                for (const QString &name : result.names)
                    write_out(matching_lines(prefix, name, archive->read_file(name), options));
            } else if (summary) {
                listed += result_text(prefix, result, options);
            } else {
                write_out(result_text(prefix, result, options));
            }
        } catch (const std::exception &error) {
            // As grep: trouble is exit 2, apart from finding nothing (1).
            message(QString::fromUtf8(error.what()));
            trouble = true;
        }
    }
    if (summary && searched > 0) {
        const QString line = QStringLiteral("Found %1 over %2")
                                 .arg(plural(found, "instance", "instances"), plural(files, "file", "files"));
        // Under -n the output is grep's lines alone.
        if (options.lines)
            message(line);
        else
            write_out(line.toUtf8() + '\n' + listed);
    }
    if (trouble)
        return 2;
    return found > 0 && !cut ? 0 : 1;
}
