#pragma once
// Running quenbar-cli's commands in-process, or the program itself as a
// script would, and the files they work on.

#include "cli/cli.h"
#include "kistlib/kistlib.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <ostream>

// Readable failure messages.
inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toStdString() << '"';
}

namespace cli_fixtures {

struct Result {
    int status;
    QByteArray out;
    QByteArray err;
};

// Runs the program quenbar-cli; `prepare` may set up the process
// (environment, limits) before it starts.
inline Result cli_process(const QStringList &args, const std::function<void(QProcess &)> &prepare = {})
{
    QProcess process;
    if (prepare)
        prepare(process);
    process.start(QStringLiteral(QUENBAR_CLI), args);
    process.waitForFinished(60000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// Everything written to a stream opened by tmpfile().
inline QByteArray read_back(std::FILE *file)
{
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, qsizetype(got));
    std::fclose(file);
    return bytes;
}

// Runs a command line in this process with `input` as its standard input.
inline Result cli_with_input(const QStringList &args, const QByteArray &input)
{
    Io io{std::tmpfile(), std::tmpfile(), std::tmpfile()};
    std::fwrite(input.constData(), 1, size_t(input.size()), io.in);
    std::rewind(io.in);
    const int status = quenbar_cli::run(args, io);
    std::fclose(io.in);
    const QByteArray out = read_back(io.out);
    return {status, out, read_back(io.err)};
}

// Runs a command line: in this process, or as the program when `prepare`
// must set the process up.
inline Result cli(const QStringList &args, const std::function<void(QProcess &)> &prepare = {})
{
    return prepare ? cli_process(args, prepare) : cli_with_input(args, {});
}

inline void write_file(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

inline QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An archive of the given names and contents, as another tool might write it.
inline QByteArray archive_of(const std::vector<std::pair<QString, QByteArray>> &files, qint64 cut = 0)
{
    std::vector<kistlib::PackItem> items;
    QByteArray data;
    for (const auto &[name, content] : files) {
        items.push_back(kistlib::PackItem{name, content.size(), nullptr, nullptr});
        data += content;
    }
    return kistlib::BaseArchive::_pack_file_list("BIG4", items).bytes + data.chopped(cut);
}

// Sets a process up to be refused every path holding `name`, as permission
// bits would refuse anyone but root.
inline std::function<void(QProcess &)> deny(const QString &name)
{
    return [name](QProcess &process) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", DENY_PROBE);
        env.insert("DENY_PROBE_NAME", name);
        process.setProcessEnvironment(env);
    };
}

} // namespace cli_fixtures
