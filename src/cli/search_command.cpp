// quenbar-cli search: text or a regular expression in the files' contents.

#include "cli/commands.h"

#include "kistlib/content_search.h"
#include "kistlib/kistlib.h"

using namespace kistlib;

int search_command(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    const bool regex = parsed.has("--regex");
    const bool ignore_case = parsed.has("-i");
    const bool names_only = parsed.has("-l");
    const bool per_file = parsed.has("-c");
    const QString encoding = parsed.value("--encoding", QStringLiteral("latin_1"));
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
