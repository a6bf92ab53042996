// quenbar-cli search: text or a regular expression in the files' contents of
// archives, or of the files a game folder provides, with grep's forms of output.

#include "cli/commands.h"
#include "cli/progress.h"

#include "kistlib/content_search.h"
#include "kistlib/kistlib.h"
#include "utils/encodings.h"
#include "utils/errors.h"
#include "utils/utils.h"

#ifdef QUENBAR_WITH_GAMEVIEW
#include "gameview/game_view.h"
#endif

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <exception>
#include <memory>
#include <functional>

using namespace kistlib;

namespace {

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

// The matching files of one operand: a file's name as its source spells it,
// the source it is read from (ARCHIVE: before the name), and its matches.
struct Match {
    QByteArray prefix;
    QString name;
    qint64 count;
    qsizetype id = -1; // in a game folder's view
};

// What one operand gives: its lines of output.
QByteArray result_text(const std::vector<Match> &matches, const SearchOptions &options)
{
    QByteArray out;
    for (const Match &match : matches) {
        out += match.prefix + printable_name(match.name);
        if (options.per_file && !options.names_only)
            out += ':' + QByteArray::number(match.count);
        out += '\n';
    }
    return out;
}

struct Searched {
    std::vector<Match> matches;
    // The bytes of a matching file again, for its lines (-n).
    std::function<QByteArray(const Match &)> read;
    qint64 undecodable = 0;
    bool cut = false;       // a file was cut short by the end of its archive
    bool unreadable = false; // a source of a folder could not be read
};

QByteArray prefix_of(const QString &path, const SearchOptions &options)
{
    return options.with_archive ? path.toUtf8() + ':' : QByteArray();
}

Searched search_one_archive(const QString &path, const SearchOptions &options)
{
    Searched searched;
    std::shared_ptr<const BaseArchive> archive = open_for_reading(path);
    SearchResult result;
    {
        const ProgressLine progress("Searching");
        result = search_archive(*archive, options.text, options.encoding, options.regex, options.ignore_case);
    }
    // A file cut short by the end of the archive was searched as far as it goes.
    searched.cut = warn_cut_files(*archive, path, archive->file_list());
    searched.undecodable = result.undecodable;
    const QByteArray prefix = prefix_of(path, options);
    for (qsizetype i = 0; i < result.names.size(); ++i)
        searched.matches.push_back({prefix, result.names[i], result.counts[size_t(i)]});
    searched.read = [archive](const Match &match) { return archive->read_file(match.name); };
    return searched;
}

#ifdef QUENBAR_WITH_GAMEVIEW
// A game folder: each name once, in the version the game takes (loose files
// first, then the archives in the game's order), named with its provider.
Searched search_game_folder(const QString &folder, const SearchOptions &options)
{
    Searched searched;
    auto view = std::make_shared<const gameview::GameView>(folder);
    for (const int id : view->precedence()) {
        const gameview::Source &source = view->sources()[size_t(id)];
        if (!source.error.isEmpty()) {
            message(QStringLiteral("Cannot read '%1': %2")
                        .arg(QString::fromUtf8(printable_name(source.name)), source.error));
            searched.unreadable = true;
        }
    }
    ContentMatcher matcher(options.text, options.encoding, options.regex, options.ignore_case);
    // Each provider's prefix: the folder as given, and an archive's path under it.
    std::vector<QByteArray> prefixes;
    for (const gameview::Source &source : view->sources())
        prefixes.push_back(prefix_of(source.loose ? folder : QDir(folder).filePath(source.name), options));
    const ProgressLine progress("Searching");
    for (qsizetype id = 0; id < view->name_count(); ++id) {
        QByteArray bytes;
        try {
            bytes = view->read(id);
        } catch (const QuenbarError &error) {
            message(QStringLiteral("'%1': %2").arg(QString::fromUtf8(printable_name(view->name(id))), error.message()));
            searched.cut = true;
            continue;
        }
        const qint64 count = matcher.count(bytes);
        if (count < 0)
            ++searched.undecodable;
        if (count <= 0)
            continue;
        searched.matches.push_back({prefixes[size_t(view->winner(id))], view->name(id), count, id});
    }
    searched.read = [view](const Match &match) { return view->read(match.id); };
    return searched;
}
#endif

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
    const QStringList operands = args.mid(0, args.size() - 1);
    if (parsed.has("-H") && parsed.has("--no-filename"))
        usage_error(QStringLiteral("Options '-H' and '-h' exclude each other"));
    // As grep: the archive is named when there are several (a folder holds
    // several), or when asked.
    const bool any_folder = std::any_of(operands.begin(), operands.end(),
                                        [](const QString &path) { return QFileInfo(path).isDir(); });
    options.with_archive = !parsed.has("--no-filename")
                           && (operands.size() > 1 || any_folder || parsed.has("-H"));
    const bool summary = !options.names_only && !options.per_file;

    qint64 found = 0;
    qint64 files = 0;
    bool trouble = false;
    bool cut = false;
    qsizetype searched_count = 0;
    QByteArray listed; // the names under the summary, when it goes first
    for (const QString &path : operands) {
        try {
            Searched searched;
            if (QFileInfo(path).isDir()) {
#ifdef QUENBAR_WITH_GAMEVIEW
                searched = search_game_folder(path, options);
#else
                throw ValueError(QStringLiteral("'%1' is a folder").arg(path));
#endif
            } else {
                searched = search_one_archive(path, options);
            }
            cut = searched.cut || cut;
            trouble = searched.unreadable || trouble;
            if (searched.undecodable > 0) {
                message(QStringLiteral("%1 could not be decoded as %2 and %3 skipped")
                            .arg(counted(searched.undecodable, QStringLiteral("file")), options.encoding,
                                 noun(searched.undecodable, QStringLiteral("was"), QStringLiteral("were"))));
            }
            ++searched_count;
            for (const Match &match : searched.matches)
                found += match.count;
            files += qint64(searched.matches.size());
            if (options.lines && !options.names_only && !options.per_file) {
                for (const Match &match : searched.matches)
                    write_out(matching_lines(match.prefix, match.name, searched.read(match), options));
            } else if (summary) {
                listed += result_text(searched.matches, options);
            } else {
                write_out(result_text(searched.matches, options));
            }
        } catch (const std::exception &error) {
            // As grep: trouble is exit 2, apart from finding nothing (1).
            message(QString::fromUtf8(error.what()));
            trouble = true;
        }
    }
    if (summary && searched_count > 0) {
        const QString line = QStringLiteral("Found %1 over %2")
                                 .arg(counted(found, QStringLiteral("instance")), counted(files, QStringLiteral("file")));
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
