// quenbar-cli search: text or a regular expression in the files' contents.

#include "cli/commands.h"
#include "cli/progress.h"

#include "kistlib/content_search.h"
#include "kistlib/kistlib.h"

#include <exception>

using namespace kistlib;

namespace {

QByteArray result_text(const SearchResult &result, bool names_only, bool per_file)
{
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
    return out;
}

} // namespace

int search_command(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    const bool regex = parsed.has("--regex");
    const bool ignore_case = parsed.has("-i");
    const QString encoding = parsed.value("--encoding", QStringLiteral("latin_1"));
    expect_args(args, 2, 2);
    SearchResult result;
    try {
        const auto archive = open_for_reading(args[0]);
        const ProgressLine progress("Searching");
        // Where every byte decodes, the archive is searched as one text, as
        // the window does; otherwise file by file, passing over the files
        // that are not text in that encoding.
        if (decodes_every_byte(encoding))
            result = search_archive(*archive, args[1], encoding, regex, ignore_case);
        else
            result = search_each_file(*archive, args[1], encoding, regex, ignore_case);
    } catch (const std::exception &error) {
        // As grep: trouble is exit 2, apart from finding nothing (1).
        message(QString::fromUtf8(error.what()));
        return 2;
    }
    if (result.undecodable > 0) {
        message(QStringLiteral("%1 %2 not be decoded as %3 and %4 skipped")
                    .arg(result.undecodable)
                    .arg(result.undecodable == 1 ? "file could" : "files could", encoding,
                         result.undecodable == 1 ? "was" : "were"));
    }
    write_out(result_text(result, parsed.has("-l"), parsed.has("-c")));
    return result.count > 0 ? 0 : 1;
}
