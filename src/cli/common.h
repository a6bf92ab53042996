#pragma once
// What the commands of quenbar-cli share: the parsed command line, usage
// errors, checked standard output and names shown as terminal text.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace kistlib {
class BaseArchive;
}

// Wrong use of the command line: the message, then a hint to --help (exit 2).
struct UsageError {
    QString message;
};

[[noreturn]] void usage_error(const QString &message);

// A command line after the command's name: its options and its operands.
struct Parsed {
    QSet<QString> flags;           // by their first spelling
    QHash<QString, QString> values; // options that take a value
    QStringList operands;
    bool has(const char *flag) const { return flags.contains(QLatin1String(flag)); }
    QString value(const char *option, const QString &fallback) const
    {
        return values.value(QLatin1String(option), fallback);
    }
};

// A usage error unless there are from `min` to `max` arguments (`max` -1: any).
void expect_args(const QStringList &args, int min, int max);

// Standard output is checked like any other file: a script must not take a
// cut-off listing or file for the whole one.
void write_out(const QByteArray &bytes);

// A name as text for a terminal: control characters escaped as ls does
// ("\n", "\x1b"), so that a name cannot move the cursor or split a line.
QByteArray printable_name(const QString &name);

// Says plainly what is wrong with a path given as an archive: missing, a
// folder, or a file of some other kind.
void check_archive_path(const QString &path);

// Reading commands go through the file whatever the mode: the answers are the
// same, and nothing needs the whole archive in memory.
std::unique_ptr<kistlib::BaseArchive> open_for_reading(const QString &path);
