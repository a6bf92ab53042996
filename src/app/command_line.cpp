/*
 * Turns argv into a CommandLine before any window exists. Arguments are first converted from the
 * local 8-bit encoding. A --render that comes before any "--" is handed whole to render_command.
 * Otherwise each argument becomes one of: a path, the end of the options, an answer that ends the
 * program (help or version), or a Qt option that is stepped over together with its value. Wrong
 * usage goes through usage_error with exit status 2, and a folder given among several paths is
 * refused after the loop.
 */
#include "command_line.h"

#include "tabs/w3d_render_command.h"

#include <QFileInfo>

#include <cstdio>

namespace {

// Qt's own options that take a value; QApplication reads them from argv.
const QStringList QT_VALUE_OPTIONS = {
    QStringLiteral("-platform"),      QStringLiteral("-platformpluginpath"), QStringLiteral("-platformtheme"),
    QStringLiteral("-plugin"),        QStringLiteral("-style"),              QStringLiteral("-stylesheet"),
    QStringLiteral("-display"),       QStringLiteral("-qwindowgeometry"),    QStringLiteral("-qwindowtitle"),
    QStringLiteral("-qwindowicon"),   QStringLiteral("-session"),
};
// Qt options that take no value are accepted and passed over, with no following argument to skip.
const QStringList QT_FLAGS = {QStringLiteral("-reverse"), QStringLiteral("-widgetcount")};

// Writes in the local 8-bit encoding and flushes at once, so the text is out before the program
// returns its exit status.
void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Prints the message and the usage lines to stderr, and returns a finished CommandLine with exit
// status 2 and no paths.
CommandLine usage_error(const QString &message)
{
    print(stderr, QStringLiteral("quenbar: %1\nUsage: quenbar [ARCHIVE... | FOLDER]\n"
                                 "Try 'quenbar --help' for more information.\n")
                      .arg(message));
    return {2, {}};
}

}  // namespace

QString quenbar_help()
{
    return QStringLiteral(
               "Usage: quenbar [ARCHIVE... | FOLDER]\n"
               "       quenbar --render MODEL.w3d OUT.png [RENDER OPTIONS]\n"
               "       quenbar --help | --version\n"
               "\n"
               "Quenbar is a desktop editor for BIG archives (BIGF and BIG4), the containers\n"
               "of real-time strategy games: browse, preview and edit the files inside (INI\n"
               "files, string tables, DDS and TGA textures, W3D models, maps, sounds),\n"
               "add, rename, delete, extract and merge them, and save the archive again.\n"
               "\n"
               "  ARCHIVE     opens the archive in the window; several archives open each in\n"
               "              a window of its own. Any file is opened by its contents, so a\n"
               "              renamed archive opens too.\n"
               "  FOLDER      opens the game view of a folder of archives: every name once,\n"
               "              with the archive the game takes it from, and the conflicts.\n"
               "  (nothing)   opens an empty window; File > Open opens an archive.\n"
               "\n"
               "  -h, --help  prints this text and exits\n"
               "  --version   prints the version and exits\n"
               "  --          ends the options: the next arguments are files\n"
               "\n") +
           QString::fromLatin1(render_usage()) +
           QStringLiteral("\n"
                          "Exit status: 0 on success, 1 on failure, 2 on wrong usage.\n"
                          "The command-line tool quenbar-cli reads, builds and edits archives in\n"
                          "scripts (see quenbar-cli --help).\n");
}

CommandLine read_command_line(int argc, char **argv)
{
    QStringList args;
    // argv[0] is the program's own name, so reading starts at 1.
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // --render reads its own options.
    const qsizetype end_of_options = args.indexOf(QStringLiteral("--"));
    // A --render after "--" is a file name and not the render command: `quenbar -- --render` puts
    // "--render" among the paths, while `quenbar --render a.w3d b.png` never reaches the loop
    // below.
    const qsizetype render = args.indexOf(QStringLiteral("--render"));
    if (render >= 0 && (end_of_options < 0 || render < end_of_options))
        return {render_command(args, argc, argv), {}};

    CommandLine line;
    bool options = true;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // After "--", an argument not starting with '-', and a lone "-" all count as paths, kept
        // in the order given.
        if (!options || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            line.paths << arg;
        } else if (arg == QLatin1String("--")) {
            options = false;
        } else if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            print(stdout, quenbar_help());
            return {0, {}};
        } else if (arg == QLatin1String("--version")) {
            print(stdout, QStringLiteral("quenbar " QUENBAR_VERSION "\n"));
            return {0, {}};
        } else if (QT_VALUE_OPTIONS.contains(arg)) {
            // The value is stepped over here and not read, since QApplication takes it from argv
            // itself: `-style Fusion a.big` leaves only a.big as a path, while a trailing `-style`
            // is a usage error.
            if (++i >= args.size())
                return usage_error(QStringLiteral("option %1 needs a value").arg(arg));
            // Once -platform or -display has been seen, this stays true for the rest of the
            // arguments.
            line.display_option = line.display_option || arg == QLatin1String("-platform") ||
                                  arg == QLatin1String("-display");
        } else if (!QT_FLAGS.contains(arg)) {
            // Any other argument starting with '-' ends the program with status 2.
            return usage_error(QStringLiteral("unknown option %1").arg(arg));
        }
    }
    // The game view shows one folder; archives open each in a window.
    for (const QString &path : line.paths)
        if (line.paths.size() > 1 && QFileInfo(path).isDir())
            return usage_error(QStringLiteral("a folder opens alone: \"%1\" comes with other files").arg(path));
    // exit_status is left empty, which tells the caller to go on and open the window with these
    // paths.
    return line;
}
