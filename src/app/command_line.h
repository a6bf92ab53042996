#pragma once
// The quenbar program's command line, read before any window exists: --help and
// --version answer without a display, --render draws a model into a picture, and
// anything else names what the window opens.

#include <QStringList>

#include <optional>

struct CommandLine {
    // Set when the program is done: the exit status (2 for wrong usage).
    std::optional<int> exit_status;
    // What the window opens: archives or a folder, in the order given.
    QStringList paths;
    // Qt's -platform or -display was given: the window's display is chosen there.
    bool display_option = false;
};

// Reads `argc`/`argv`, prints what the program says (help, version, usage errors)
// and runs --render. Qt's own options (-platform, -style, ...) are let through for
// the application to take.
CommandLine read_command_line(int argc, char **argv);

// The text of `quenbar --help`.
QString quenbar_help();
