#pragma once
// Subcommands of quenbar-cli that live in their own files. Each takes the
// arguments after its name, prints its result on standard output and returns
// the exit status; errors reach main as exceptions.

#include "cli/common.h"
#include "cli/progress.h"

#include <QStringList>

int w3d_command(const QStringList &args);  // quenbar-cli w3d FILE
int cah_command(const QStringList &args);  // quenbar-cli cah FILE
int overlay_command(const QStringList &args); // quenbar-cli overlay FOLDER [PATTERN...]
int which_command(const QStringList &args);   // quenbar-cli which FOLDER NAME
int strings_command(const QStringList &args); // quenbar-cli strings export|import|diff
int search_command(const Parsed &parsed);     // quenbar-cli search ARCHIVE TEXT [options]
