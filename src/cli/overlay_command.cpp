// quenbar-cli overlay / which: a folder of archives as the game sees it.

#include "cli/common.h"
#include "cli/commands.h"
#include "cli/io.h"

#include "utils/wildcard.h"
#include "gameview/game_view.h"
#include "gameview/large_pages.h"
#include "utils/errors.h"

#include "kistlib/file_io.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace gameview;

namespace {

struct FolderArgs {
    QStringList positional;
    Options options;
    bool conflicts = false;
};

// The options as every command reads them (UsageError otherwise).
FolderArgs parse(const QStringList &args, bool allow_conflicts)
{
    OptionTable table{{{"--no-subfolders"}}, {"--order"}};
    if (allow_conflicts)
        table.flags.push_back({"--conflicts"});
    const Parsed parsed = parse_args(args, table);
    FolderArgs folder_args;
    folder_args.positional = parsed.operands;
    folder_args.conflicts = parsed.has("--conflicts");
    folder_args.options.include_subfolders = !parsed.has("--no-subfolders");
    if (parsed.values.contains(QStringLiteral("--order")))
        folder_args.options.order = parsed.value("--order", QString()).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return folder_args;
}

// (On cache lines of its own: the two workers each append to one.)
class alignas(64) Output {
public:
    void line(const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        m_buffer.append(utf8.constData(), size_t(utf8.size()));
        end_line();
    }
    // An archive name (Latin-1) as UTF-8, control characters escaped.
    void name(const char *latin1)
    {
        const char *p = latin1;
        while (*p && static_cast<unsigned char>(*p) >= 0x20 && static_cast<unsigned char>(*p) < 0x7F)
            ++p;
        if (*p) {
            const QByteArray utf8 = printable_name(QString::fromLatin1(latin1));
            m_buffer.append(utf8.constData(), size_t(utf8.size()));
        } else {
            m_buffer.append(latin1, size_t(p - latin1));
        }
    }
    void field(const QByteArray &text)
    {
        m_buffer += '\t';
        m_buffer.append(text.constData(), size_t(text.size()));
    }
    void end_line()
    {
        m_buffer += '\n';
        // A small buffer written often: fresh memory costs more to touch
        // than a write costs to make.
        if (m_buffer.size() > (1 << 16)) {
            if (m_keep)
                stash();
            else
                flush();
        }
    }
    // Keeps every line until flush() (for lines that must wait their turn).
    void keep() { m_keep = true; }
    void flush()
    {
        for (size_t i = 0; i < m_kept.size(); ++i)
            write(m_kept[i].data(), i + 1 < m_kept.size() ? m_kept[i].size() : m_last_used);
        m_kept.clear();
        write(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
    Output() { m_buffer.reserve((1 << 16) + 4096); }

private:
    static void write(const char *data, size_t size)
    {
        write_out(QByteArray::fromRawData(data, qsizetype(size)));
    }
    // Moves the buffer to the kept lines: blocks in large pages, filled
    // one after the other (a growing string would copy and touch twice).
    void stash()
    {
        constexpr size_t CHUNK = size_t(2) << 20;
        for (size_t done = 0; done < m_buffer.size();) {
            if (m_kept.empty() || m_last_used == CHUNK) {
                m_kept.emplace_back(CHUNK);
                m_last_used = 0;
            }
            const size_t step = std::min(CHUNK - m_last_used, m_buffer.size() - done);
            std::memcpy(m_kept.back().data() + m_last_used, m_buffer.data() + done, step);
            m_last_used += step;
            done += step;
        }
        m_buffer.clear();
    }

    // A plain byte string: appending to it is cheaper than to a QByteArray.
    std::string m_buffer;
    bool m_keep = false;
    std::vector<gameview::detail::Block> m_kept;
    size_t m_last_used = 0;
};

// Names each folder under `path` that cannot be read (the view passes over
// them); whether there was any.
bool warn_unreadable_folders(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        message(QStringLiteral("Cannot read '%1': %2").arg(QString::fromUtf8(printable_name(path)),
                                                            kistlib::error_text(errno)));
        if (fd >= 0)
            ::close(fd);
        return true;
    }
    QStringList folders;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_type == DT_DIR && std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            folders.append(path + QLatin1Char('/') + QFile::decodeName(entry->d_name));
    }
    ::closedir(dir);
    bool any = false;
    for (const QString &folder : folders)
        any = warn_unreadable_folders(folder) || any;
    return any;
}

// Opens the view; archives it cannot read, or that are no archives, and
// folders it cannot enter are reported on standard error and set `unreadable`.
GameView open_view(const FolderArgs &args, bool &unreadable, const Options &options)
{
    GameView view(args.positional.first(), options);
    if (!view.unknown_order_names().isEmpty())
        usage_error(QStringLiteral("Option '--order' names '%1', which is not an archive of the folder")
                        .arg(view.unknown_order_names().first()));
    unreadable = warn_unreadable_folders(args.positional.first());
    for (int id : view.precedence()) {
        const Source &source = view.sources()[size_t(id)];
        if (source.error.isEmpty())
            continue;
        // Said as `info` says it of another kind of file.
        const QString error = source.error == QLatin1String(gameview::NOT_A_BIG_ARCHIVE)
                                  ? QStringLiteral("not a BIG archive (no BIG4/BIGF magic)")
                                  : source.error;
        message(QStringLiteral("Cannot read '%1': %2").arg(QString::fromUtf8(printable_name(source.name)), error));
        unreadable = true;
    }
    return view;
}

int usage(const UsageError &error, const char *synopsis)
{
    message(error.message);
    std::fprintf(current_io().err, "usage: %s\n", synopsis);
    std::fflush(current_io().err);
    return 2;
}

const char *const OVERLAY_USAGE = "quenbar-cli overlay FOLDER [PATTERN...] [--conflicts] [--order A.big,B.big,...]";
const char *const WHICH_USAGE = "quenbar-cli which FOLDER NAME [--order A.big,B.big,...]";

} // namespace

int overlay_command(const QStringList &args)
{
    try {
        const FolderArgs parsed = parse(args, true);
        if (parsed.positional.isEmpty())
            usage_error(QStringLiteral("No folder given"));
        // The names are written as they are merged, none kept: the first
        // half's lines go out at once, the second's wait for them.
        bool unreadable = false;
        Options options = parsed.options;
        options.keep_names = false;
        const GameView view = open_view(parsed, unreadable, options);
        std::vector<WildcardPattern> patterns;
        for (const QString &pattern : parsed.positional.mid(1))
            patterns.emplace_back(pattern);
        // Which patterns took a name, from either worker.
        std::vector<std::atomic<bool>> matched(patterns.size());
        std::vector<QByteArray> source_names;
        for (const Source &source : view.sources())
            source_names.push_back(printable_name(source.name));

        Output outputs[2];
        outputs[1].keep();
        view.stream_names([&](int worker, const quint64 *holders, size_t count) {
            if (parsed.conflicts && count < 2)
                return;
            const char *name = view.holder_name(holders[0]);
            if (!patterns.empty()) {
                const QString text = QString::fromLatin1(name);
                bool any = false;
                for (size_t i = 0; i < patterns.size(); ++i) {
                    if (any && matched[i].load(std::memory_order_relaxed))
                        continue;
                    if (patterns[i].matches(text)) {
                        any = true;
                        matched[i].store(true, std::memory_order_relaxed);
                    }
                }
                if (!any)
                    return;
            }
            Output &out = outputs[worker];
            out.name(name);
            for (size_t i = 0; i < (parsed.conflicts ? count : 1); ++i)
                out.field(source_names[size_t(GameView::holder_source(holders[i]))]);
            out.end_line();
        });
        outputs[0].flush();
        outputs[1].flush();
        bool failed = unreadable;
        for (size_t i = 0; i < patterns.size(); ++i) {
            if (!matched[i]) {
                message(QStringLiteral("No name matches '%1'")
                            .arg(QString::fromUtf8(printable_name(parsed.positional[qsizetype(i) + 1]))));
                failed = true;
            }
        }
        return failed ? 1 : 0;
    } catch (const UsageError &error) {
        return usage(error, OVERLAY_USAGE);
    }
}

int which_command(const QStringList &args)
{
    try {
        const FolderArgs parsed = parse(args, false);
        expect_args(parsed.positional, 2, 2);
        bool unreadable = false;
        // Only the asked name is compared: no name index is built.
        Options options = parsed.options;
        options.keep_names = false;
        options.lookup_only = true;
        options.lookup_name = parsed.positional[1];
        const GameView view = open_view(parsed, unreadable, options);
        const std::vector<Holder> holders = view.holders_of(parsed.positional[1]);
        if (holders.empty()) {
            message(QStringLiteral("No source in '%1' holds '%2'")
                        .arg(QString::fromUtf8(printable_name(parsed.positional[0])),
                             QString::fromUtf8(printable_name(parsed.positional[1]))));
            return 1;
        }
        Output out;
        for (const Holder &holder : holders)
            out.line(QString::fromUtf8(printable_name(view.sources()[size_t(holder.source)].name)) + QLatin1Char('\t')
                     + QString::number(holder.size) + QLatin1Char('\t') + QString::fromUtf8(printable_name(holder.name)));
        out.flush();
        return unreadable ? 1 : 0;
    } catch (const UsageError &error) {
        return usage(error, WHICH_USAGE);
    }
}
