// quenbar-cli overlay / which: a folder of archives as the game sees it.

#include "cli/common.h"
#include "cli/commands.h"

#include "utils/wildcard.h"
#include "gameview/game_view.h"
#include "utils/errors.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>

using namespace gameview;

namespace {

struct Usage {
    QString message;
};

struct FolderArgs {
    QStringList positional;
    Options options;
    bool conflicts = false;
};

FolderArgs parse(QStringList args, bool allow_conflicts)
{
    FolderArgs parsed;
    bool options_end = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (options_end || !arg.startsWith(QLatin1String("--"))) {
            parsed.positional.append(arg);
        } else if (arg == QLatin1String("--")) {
            options_end = true;
        } else if (arg == QLatin1String("--conflicts") && allow_conflicts) {
            parsed.conflicts = true;
        } else if (arg == QLatin1String("--no-subfolders")) {
            parsed.options.include_subfolders = false;
        } else if (arg == QLatin1String("--order") || arg.startsWith(QLatin1String("--order="))) {
            QString value;
            if (arg.contains(QLatin1Char('=')))
                value = arg.mid(arg.indexOf(QLatin1Char('=')) + 1);
            else if (i + 1 < args.size())
                value = args[++i];
            else
                throw Usage{QStringLiteral("--order needs a list of archives, A.big,B.big,...")};
            parsed.options.order = value.split(QLatin1Char(','), Qt::SkipEmptyParts);
        } else {
            throw Usage{QStringLiteral("unknown option '%1'").arg(arg)};
        }
    }
    return parsed;
}

class Output {
public:
    void line(const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        m_buffer.append(utf8.constData(), size_t(utf8.size()));
        end_line();
    }
    // An archive name (Latin-1) as UTF-8.
    void name(const char *latin1)
    {
        const char *p = latin1;
        while (*p && static_cast<unsigned char>(*p) < 0x80)
            ++p;
        if (*p) {
            const QByteArray utf8 = QString::fromLatin1(latin1).toUtf8();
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
        if (m_buffer.size() > (1 << 16))
            flush();
    }
    void flush()
    {
        if (!m_buffer.empty() && std::fwrite(m_buffer.data(), 1, m_buffer.size(), stdout) != m_buffer.size())
            throw FileSystemError(QStringLiteral("Could not write to the standard output."));
        m_buffer.clear();
        if (std::fflush(stdout) != 0)
            throw FileSystemError(QStringLiteral("Could not write to the standard output."));
    }
    Output() { m_buffer.reserve((1 << 16) + 4096); }

private:
    // A plain byte string: appending to it is cheaper than to a QByteArray.
    std::string m_buffer;
};

// Opens the view; archives it cannot read are reported on standard error.
GameView open_view(const FolderArgs &args)
{
    GameView view(args.positional.first(), args.options);
    if (!view.unknown_order_names().isEmpty())
        throw Usage{QStringLiteral("--order names '%1', which is not an archive of the folder")
                        .arg(view.unknown_order_names().first())};
    for (int id : view.precedence()) {
        const Source &source = view.sources()[size_t(id)];
        if (!source.error.isEmpty())
            message(QStringLiteral("Cannot read '%1': %2").arg(source.name, source.error));
    }
    return view;
}

int usage(const Usage &error, const char *synopsis)
{
    message(error.message);
    std::fprintf(stderr, "usage: %s\n", synopsis);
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
            throw Usage{QStringLiteral("no folder given")};
        const GameView view = open_view(parsed);
        std::vector<WildcardPattern> patterns;
        for (const QString &pattern : parsed.positional.mid(1))
            patterns.emplace_back(pattern);

        Output out;
        std::vector<QByteArray> source_names;
        for (const Source &source : view.sources())
            source_names.push_back(source.name.toUtf8());
        // The ids are numbered in name order: no list of them is needed.
        for (qsizetype id = 0; id < view.name_count(); ++id) {
            if (parsed.conflicts && view.holder_count(id) < 2)
                continue;
            if (!patterns.empty()) {
                const QString name = view.name(id);
                if (std::none_of(patterns.begin(), patterns.end(),
                                 [&name](const WildcardPattern &p) { return p.matches(name); }))
                    continue;
            }
            out.name(view.name_data(id));
            if (parsed.conflicts) {
                for (const Holder &holder : view.holders(id))
                    out.field(source_names[size_t(holder.source)]);
            } else {
                out.field(source_names[size_t(view.winner(id))]);
            }
            out.end_line();
        }
        out.flush();
        return 0;
    } catch (const Usage &error) {
        return usage(error, OVERLAY_USAGE);
    }
}

int which_command(const QStringList &args)
{
    try {
        const FolderArgs parsed = parse(args, false);
        if (parsed.positional.size() != 2)
            throw Usage{parsed.positional.size() < 2 ? QStringLiteral("too few arguments")
                                                     : QStringLiteral("too many arguments")};
        const GameView view = open_view(parsed);
        const auto id = view.find(parsed.positional[1]);
        if (!id) {
            message(QStringLiteral("No source in '%1' holds '%2'").arg(parsed.positional[0], parsed.positional[1]));
            return 1;
        }
        Output out;
        for (const Holder &holder : view.holders(*id))
            out.line(view.sources()[size_t(holder.source)].name + QLatin1Char('\t') + QString::number(holder.size)
                     + QLatin1Char('\t') + holder.name);
        out.flush();
        return 0;
    } catch (const Usage &error) {
        return usage(error, WHICH_USAGE);
    }
}
