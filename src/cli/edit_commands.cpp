// quenbar-cli add, remove and rename: one edit, saved in place.
//
// Each runs in a session that holds the archive's lock from before it is read
// until the save is done, and works through the archive's file unless
// --memory asks for the whole archive in memory.

#include "cli/common.h"
#include "cli/io.h"
#include "cli/progress.h"
#include "kistlib/kistlib.h"
#include "cli/name_patterns.h"

#include "kistlib/file_io.h"
#include "session/archive_session.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>

using namespace kistlib;

namespace {

void open_session(ArchiveSession &session, const QString &path)
{
    check_archive_path(path);
    session.open_locked(path, g_large_archive);
}

void save_session(ArchiveSession &session)
{
    // The lock is held throughout, so no other program changed the file;
    // the session still checks, and refusal is a failure.
    const ProgressLine progress = ProgressLine::for_edit(session.path());
    if (!session.save())
        throw FileError(QStringLiteral("'%1' was changed by another program; it was not written over")
                            .arg(session.path()),
                        EBUSY);
}

// Refuses a new name that the games or a file system would trip over later:
// control characters, a part longer than a file name may be, or (unless
// `allow_case_twin`) a name that differs from another file's, other than
// `self`, only in letter case.
void check_new_name(const QStringList &names, const QString &name, const QString &self, bool allow_case_twin)
{
    const QString shown = QString::fromUtf8(printable_name(name));
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            throw InvalidNameError(QStringLiteral("'%1' holds a control character: no game or file system "
                                                  "takes it")
                                       .arg(shown));
    }
    for (const QString &part : name.split(QLatin1Char('\\'))) {
        if (part.toUtf8().size() > 255)
            throw InvalidNameError(QStringLiteral("'%1' has a part of %2 bytes: no file system holds a "
                                                  "name over 255 bytes")
                                       .arg(shown.left(60) + QStringLiteral("..."))
                                       .arg(part.toUtf8().size()));
    }
    if (allow_case_twin)
        return;
    const QString folded = name.toLower();
    for (const QString &other : names) {
        if (other != name && other != self && other.size() == name.size() && normalize_name(other).toLower() == folded)
            throw InvalidNameError(QStringLiteral("'%1' differs from '%2' only in letter case: the game sees one "
                                                  "of them, and a disk that ignores case holds one "
                                                  "(--allow-case-twin adds it all the same)")
                                       .arg(shown, QString::fromUtf8(printable_name(other))));
    }
}

// Standard input copied to a temporary file, refused as soon as it passes
// `room` bytes (what the archive can still hold as `name`), so that it is
// added like any other file.
std::unique_ptr<QTemporaryFile> spool_standard_input(qint64 room, const QString &name)
{
    auto spool = std::make_unique<QTemporaryFile>();
    if (!spool->open())
        throw FileError(QStringLiteral("Could not create a temporary file: %1").arg(spool->errorString()), EIO);
    QFile in;
    if (!in.open(current_io().in, QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Could not read standard input: %1").arg(in.errorString()), EIO);
    qint64 total = 0;
    while (true) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty())
            break;
        total += chunk.size();
        if (total > room)
            throw MaxSizeError(kistlib::too_big_message(name));
        if (spool->write(chunk) != chunk.size())
            throw FileError(QStringLiteral("Could not write a temporary file: %1").arg(spool->errorString()), EIO);
    }
    if (in.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Could not read standard input: %1").arg(in.errorString()), EIO);
    if (!spool->flush())
        throw FileError(QStringLiteral("Could not write a temporary file: %1").arg(spool->errorString()), EIO);
    return spool;
}

} // namespace

int cmd_add(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    expect_args(args, 3, 3);
    QString source = args[2];
    if (source != QLatin1String("-") && QFileInfo(source).isDir())
        throw ValueError(QStringLiteral("'%1' is a folder").arg(source));
    if (source != QLatin1String("-") && !QFileInfo(source).isFile())
        throw ValueError(QStringLiteral("File '%1' not found").arg(source));
    ArchiveSession session;
    open_session(session, args[0]);
    const QString name = normalize_name(args[1]);
    check_new_name(session.file_list(), name, QString(), parsed.has("--allow-case-twin"));
    const bool replace = parsed.has("--replace");
    std::unique_ptr<QTemporaryFile> spool;
    if (source == QLatin1String("-")) {
        spool = spool_standard_input(session.archive()->room_for(name, replace && session.file_exists(name)), name);
        source = spool->fileName();
    }
    // Sized before it is read; on disk it is read only while saving.
    session.add_local_file(name, source, replace);
    save_session(session);
    return 0;
}

int cmd_remove(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    expect_args(args, 2, -1);
    check_patterns(args.mid(1));
    ArchiveSession session;
    open_session(session, args[0]);
    const QStringList names = session.file_list();
    const NamePatterns::Selection selection = NamePatterns(names, parsed.has("-i")).select(args.mid(1));
    if (!selection.names.isEmpty()) {
        session.remove_files(selection.names);
        save_session(session);
    }
    for (const QString &note : selection.notes)
        message(note);
    // The patterns that matched nothing, after the others are done.
    for (const QString &error : selection.errors)
        message(error);
    return selection.errors.isEmpty() ? 0 : 1;
}

int cmd_rename(const Parsed &parsed)
{
    const QStringList &args = parsed.operands;
    expect_args(args, 3, 3);
    ArchiveSession session;
    open_session(session, args[0]);
    const QStringList names = session.file_list();
    const QString old_name = NamePatterns(names, parsed.has("-i")).find(args[1]);
    const QString new_name = normalize_name(args[2]);
    check_new_name(names, new_name, old_name, parsed.has("--allow-case-twin"));
    session.move_file(old_name, new_name);
    save_session(session);
    return 0;
}
