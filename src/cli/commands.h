#pragma once
// Subcommands of quenbar-cli that live in their own files. Each takes the
// arguments after its name, prints its result on standard output and returns
// the exit status; errors reach main as exceptions.

#include "cli/common.h"
#include "cli/progress.h"
#include "utils/errors.h"

#include <QFile>
#include <QStringList>

int w3d_command(const QStringList &args);  // quenbar-cli w3d FILE
int cah_command(const QStringList &args);  // quenbar-cli cah FILE
int overlay_command(const QStringList &args); // quenbar-cli overlay FOLDER [PATTERN...]
int which_command(const QStringList &args);   // quenbar-cli which FOLDER NAME
int strings_command(const QStringList &args); // quenbar-cli strings export|import|diff
int map_command(const QStringList &args);     // quenbar-cli map info|preview|unpack MAP ...
int search_command(const Parsed &parsed);     // quenbar-cli search ARCHIVE TEXT [options]

// The whole of an input file, or FileSystemError saying why not.
inline QByteArray read_input_file(const QString &path)
{
    QFile file(path);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError)
        throw FileSystemError(QStringLiteral("Cannot read '%1': %2").arg(path, file.errorString()));
    return data;
}
