// The quenbar program's command line before any window: help, version and usage
// errors answer without a display.

#include "app/command_line.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Status stays -1 when the program did not finish in time or did not exit normally, so a hang or a
// crash never passes for exit code 0, 1 or 2.
struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Runs the built program with DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM removed from a copy of
// the environment. The program then sees neither a display server nor a chosen platform, and must
// answer or refuse on its own output streams.
Outcome quenbar_without_display(const QStringList &args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUENBAR_APP), args);
    Outcome outcome;
    // Waits at most 60000 ms. On a timeout the outcome keeps status -1 and empty text, so every
    // check on it fails instead of the test blocking.
    if (!process.waitForFinished(60000))
        return outcome;
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Both streams are read only after the process has ended, so each holds the program's whole
    // output.
    outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
    return outcome;
}

TEST(CommandLine, HelpAndVersionAnswerWithoutADisplay)
{
    // The expected line joins adjacent literals, so QUENBAR_VERSION has to expand to a string
    // literal for this to compile.
    const Outcome version = quenbar_without_display({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "quenbar " QUENBAR_VERSION "\n");
    EXPECT_TRUE(version.err.isEmpty()) << version.err.toStdString();

    for (const char *flag : {"--help", "-h"}) {
        // An archive name after the flag still gets the help, with status 0, and does not open
        // anything.
        const Outcome help = quenbar_without_display({flag, "an archive.big"});
        EXPECT_EQ(help.status, 0) << flag;
        EXPECT_TRUE(help.out.startsWith("Usage: quenbar [ARCHIVE... | FOLDER]\n")) << help.out.toStdString();
        // The window's arguments and the render command are both told.
        EXPECT_TRUE(help.out.contains("opens the game view of a folder of archives"));
        EXPECT_TRUE(help.out.contains("--render draws a W3D model"));
    }
}

TEST(CommandLine, TheWindowWithoutADisplaySaysSoInsteadOfAborting)
{
    // With no arguments the program would open the window. Without a display it must exit with 1
    // and one line on stderr, not abort.
    const Outcome run = quenbar_without_display({});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quenbar: the window needs a display server, but none is set (DISPLAY or WAYLAND_DISPLAY)\n");
}

// Qt's own options are left for the application; -platform and -display choose the
// window's display, so their absence of DISPLAY is no error.
TEST(CommandLine, QtOptionsPassAndNameNoFile)
{
    // The argv is kept as C strings because read_command_line takes argc and argv in the shape
    // main receives them.
    struct Case {
        std::vector<const char *> argv;
        QStringList paths;
        bool display_option;
    };
    // The cases cover three kinds of input. "-platform xcb" and "-display :1" are taken with their
    // values and set display_option. "-style Fusion" and "-reverse" are taken without setting it.
    // After "--" every word is a path, even "-platform" and "--help".
    const Case cases[] = {
        {{"quenbar", "-platform", "xcb", "a.big"}, {"a.big"}, true},
        {{"quenbar", "a.big", "-display", ":1"}, {"a.big"}, true},
        {{"quenbar", "-style", "Fusion", "-reverse", "a.big", "b.big"}, {"a.big", "b.big"}, false},
        {{"quenbar", "--", "-platform", "--help"}, {"-platform", "--help"}, false},
    };
    for (const Case &c : cases) {
        // The signature asks for char *, so each literal is cast to fit it.
        std::vector<char *> argv;
        for (const char *arg : c.argv)
            argv.push_back(const_cast<char *>(arg));
        const CommandLine line = read_command_line(int(argv.size()), argv.data());
        // An empty exit_status means the program goes on to the window. argv[1] is streamed so
        // that a failure names its case.
        EXPECT_FALSE(line.exit_status) << c.argv[1];
        EXPECT_EQ(line.paths, c.paths) << c.argv[1];
        EXPECT_EQ(line.display_option, c.display_option) << c.argv[1];
    }
}

TEST(CommandLine, WrongUsageExitsWithTwoAndSaysHowToGetHelp)
{
    // The folder case needs a real folder on disk next to an archive name.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        QStringList args;
        const char *message;
    };
    const Case cases[] = {
        {{"--verison"}, "quenbar: unknown option --verison\n"},
        {{"a.big", "-x"}, "quenbar: unknown option -x\n"},
        {{"-style"}, "quenbar: option -style needs a value\n"},
        {{dir.path(), "a.big"}, "quenbar: a folder opens alone: "},
    };
    for (const Case &c : cases) {
        const Outcome run = quenbar_without_display(c.args);
        EXPECT_EQ(run.status, 2) << c.args.join(' ').toStdString();
        // The folder message goes on past the given text, so only its start is compared. Every
        // case must also end with the help hint and leave stdout empty.
        EXPECT_TRUE(run.err.startsWith(QString::fromUtf8(c.message))) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith("Try 'quenbar --help' for more information.\n")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
}

}  // namespace
