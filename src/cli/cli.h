#pragma once
// quenbar-cli as a library: its commands in a table, and the whole command
// line run against the streams a caller gives (the program's own, or a
// test's files).

#include "cli/io.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace quenbar_cli {

struct Command {
    QString name;
    // What `help` says of it in one line.
    QString summary;
    // Runs the command on the arguments after its name; the exit status.
    // Errors reach the caller as exceptions.
    std::function<int(const QStringList &args, const Io &io)> run;
};

// Every command, by name.
const std::vector<Command> &commands();

// Runs a whole command line (the arguments after the program's name) with
// `io` as its standard streams: the exit status, every error told on io.err.
int run(const QStringList &args, const Io &io = {});

} // namespace quenbar_cli
