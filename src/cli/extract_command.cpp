// quenbar-cli cat and extract: files out of an archive, chosen by patterns.

#include "cli/common.h"
#include "cli/progress.h"
#include "kistlib/kistlib.h"

#include "kistlib/file_io.h"
#include "utils/errors.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <map>

using namespace kistlib;

namespace {

// The leading "/" or "\" run, or drive part ("C:", "C:\"), of an absolute name.
QString absolute_prefix(const QString &name)
{
    qsizetype at = 0;
    if (name.size() >= 2 && name[1] == QLatin1Char(':') && name[0].isLetter())
        at = 2;
    while (at < name.size() && (name[at] == QLatin1Char('/') || name[at] == QLatin1Char('\\')))
        ++at;
    return name.left(at);
}

} // namespace

int cmd_cat(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    expect_args(args, 2, -1);
    const ReadSelection selection = open_selected(args[0], args.mid(1), parsed.has("-i"));
    const bool failed = warn_selection(selection, args[0]);
    const auto &archive = selection.archive;
    const QStringList &names = selection.names;
    // Straight from the archive's file, a run at a time: a large file never
    // sits in memory whole.
    const ReadFile file(args[0]);
    constexpr qint64 RUN = 1 << 20;
    for (const QString &name : names) {
        const Entry entry = archive->get_file_entry(name);
        for (qint64 done = 0; done < entry.size; done += RUN) {
            const QByteArray bytes = file.read_at(entry.position + done, std::min(RUN, entry.size - done));
            write_out(bytes);
            if (bytes.size() < std::min(RUN, entry.size - done))
                break;
        }
    }
    return failed ? 1 : 0;
}

int cmd_extract(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    expect_args(args, 2, -1);
    // An unset shell variable must not mean the current folder.
    if (args[1].isEmpty())
        usage_error(QStringLiteral("DEST is empty"));
    const ReadSelection selection = open_selected(args[0], args.mid(2), parsed.has("-i"));
    if (QFileInfo(args[1]).exists() && !QFileInfo(args[1]).isDir())
        throw ValueError(QStringLiteral("'%1' is not a folder").arg(args[1]));
    const bool failed = warn_selection(selection, args[0]);
    const auto &archive = selection.archive;
    const QStringList &names = selection.names;

    // Absolute names land under DEST without their leading "/" or drive, as
    // tar does, with one warning for each kind of prefix; ".." stays refused.
    QHash<QString, QString> paths;
    QSet<QString> warned_prefixes;
    std::map<QString, QString> holder;
    for (const QString &name : names) {
        const QString prefix = absolute_prefix(name);
        const QString why = extraction_refusal(name.mid(prefix.size()));
        if (!why.isEmpty())
            continue; // refused below, with the reason
        if (!prefix.isEmpty() && !warned_prefixes.contains(prefix)) {
            warned_prefixes.insert(prefix);
            message(QStringLiteral("Removing leading '%1' from archive names").arg(prefix));
        }
        const QString path = extraction_path(name.mid(prefix.size()));
        paths.insert(name, path);
        const auto [it, fresh] = holder.emplace(path, name);
        if (!fresh)
            message(QStringLiteral("'%1' and '%2' both extract to '%3'; it holds '%2'")
                        .arg(QString::fromUtf8(printable_name(it->second)), QString::fromUtf8(printable_name(name)),
                             QString::fromUtf8(printable_name(path))));
        it->second = name;
    }
    ExtractionOptions options;
    if (parsed.has("--keep-old-files") && parsed.has("--skip-old-files"))
        usage_error(QStringLiteral("Options '--keep-old-files' and '--skip-old-files' exclude each other"));
    if (parsed.has("--keep-old-files"))
        options.existing = ExistingFiles::Keep;
    else if (parsed.has("--skip-old-files"))
        options.existing = ExistingFiles::Skip;
    if (parsed.has("--verbose"))
        options.written = [](const QString &name) { write_out(printable_name(name) + '\n'); };
    try {
        const ProgressLine progress("Extracting");
        archive->extract_to(args[1], names, [&paths](const QString &name) {
            const auto it = paths.constFind(name);
            if (it != paths.constEnd())
                return *it;
            const QString why = extraction_refusal(name.mid(absolute_prefix(name).size()));
            throw InvalidNameError(QStringLiteral("Cannot extract '%1': %2.").arg(name, why));
        }, options);
    } catch (const ExtractionError &error) {
        // Every other file is out: name each one that is not, as tar does.
        for (const RefusedFile &file : error.refused())
            message(QString::fromUtf8(printable_name(file.reason)));
        return 1;
    }
    return failed ? 1 : 0;
}
