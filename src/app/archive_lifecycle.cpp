#include "archive_lifecycle.h"

#include "command_context.h"
#include "file_tab_row.h"
#include "settings.h"
#include "kistlib/file_io.h"
#include "tabs/dialogs.h"
#include "utils/errors.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>

Q_DECLARE_LOGGING_CATEGORY(lcWindow)

namespace {
const QString BIG_FILTER = QStringLiteral("Big files (*.big);;All files (*)");

// Whether the file system refused access, rather than failing for another
// reason (a missing folder, a full disk).
bool access_refused(const FileSystemError &error)
{
    if (const auto *file_error = dynamic_cast<const kistlib::FileError *>(&error))
        return file_error->access_refused();
    // Errors made without the system's number end with its reason.
    const QString message = error.message();
    for (int code : {EACCES, EPERM}) {
        if (message.endsWith(QString::fromLocal8Bit(std::strerror(code))))
            return true;
    }
    return false;
}
} // namespace

QString save_failure_text(const FileSystemError &error)
{
    // A read-only mount is no matter of permissions: no user may write there.
    const auto *file_error = dynamic_cast<const kistlib::FileError *>(&error);
    if ((file_error && file_error->error_number() == EROFS)
        || error.message().endsWith(QString::fromLocal8Bit(std::strerror(EROFS))))
        return QStringLiteral(
                   "Could not save the archive. %1. Use Save As to save it somewhere else.")
            .arg(error.message());
    if (access_refused(error))
        return QStringLiteral("Could not save due to missing permissions. Use Save As to save it "
                              "somewhere this application has access to.");
    return QStringLiteral("Could not save the archive. %1").arg(error.message());
}

ArchiveLifecycle::ArchiveLifecycle(CommandContext &context, FileTabRow &tabs, QObject *parent)
    : CommandSet(context, parent), m_tabs(tabs)
{
}

bool ArchiveLifecycle::close_unsaved()
{
    if (!session().is_open())
        return true;
    if (m_context.refuse_while_busy())
        return false;
    if (session().unsaved_work() || m_tabs.has_unsaved_tabs()) {
        const auto answer = dialogs().question(
            window(), QStringLiteral("Close unsaved?"),
            QStringLiteral("There is unsaved work, would you like to save it before closing?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer == QMessageBox::Yes) {
            if (!save())
                return false;
        } else if (answer != QMessageBox::No) {
            return false;
        }
    }
    m_tabs.close_file_tabs();
    return true;
}

bool ArchiveLifecycle::close_archive()
{
    // Nothing is closed under a running job.
    if (m_context.refuse_while_busy())
        return false;
    if (!close_unsaved())
        return false;
    if (session().is_open())
        session().close(); // the session's news empties the window
    else
        emit nothing_open();
    return true;
}

bool ArchiveLifecycle::load(const QString &file)
{
    try {
        session().open(file, settings().large_archive());
    } catch (const QuenbarError &error) {
        dialogs().critical(window(), QStringLiteral("Error"), error.message());
        return false;
    } catch (const std::exception &error) {
        dialogs().critical(window(), QStringLiteral("Error"), QString::fromLocal8Bit(error.what()));
        return false;
    }
    return true;
}

bool ArchiveLifecycle::open_path(const QString &file)
{
    if (!close_archive())
        return false;
    return load(file);
}

void ArchiveLifecycle::open()
{
    const QString file = dialogs().open_file(window(), QStringLiteral("Open file"),
                                             settings().last_dir(), BIG_FILTER);
    if (file.isEmpty())
        return;
    if (!close_archive())
        return;
    settings().set_last_dir(QFileInfo(file).absolutePath());
    load(file);
}

void ArchiveLifecycle::new_archive()
{
    create_archive();
}

bool ArchiveLifecycle::create_archive()
{
    const QStringList formats{QStringLiteral("BIG4 (for BFME games)"),
                              QStringLiteral("BIGF (for C&C Generals)")};
    const auto chosen
        = dialogs().get_item(window(), QStringLiteral("New Archive"),
                             QStringLiteral("Select archive format:"), formats, 0, false);
    if (!chosen)
        return false;
    if (!close_archive())
        return false;
    const QString magic
        = *chosen == formats.at(1) ? QStringLiteral("BIGF") : QStringLiteral("BIG4");
    return m_context.attempt([&] { session().create(magic, settings().large_archive()); });
}

bool ArchiveLifecycle::save()
{
    return save_to(session().path());
}

bool ArchiveLifecycle::save_as()
{
    return save_to();
}

bool ArchiveLifecycle::save_to(const QString &target)
{
    if (!session().is_open() || m_context.refuse_while_busy())
        return false;
    QString file = target;
    if (file.isEmpty()) {
        file = dialogs().save_file(window(), QStringLiteral("Save archive"), settings().last_dir(),
                                   BIG_FILTER);
        if (file.isEmpty())
            return false;
    }
    // A tab that cannot be saved stops the save: its work would be missing.
    if (!m_tabs.save_unsaved_tabs(true))
        return false;
    // Every failure keeps the archive, its path and its work as they were.
    // The archive is written on a worker; the window answers meanwhile, and
    // the session holds every other command until it has finished.
    try {
        Job *job = session().start_save(file);
        if (!job)
            return false;
        job->wait();
        job->rethrow();
    } catch (const MaxSizeError &) {
        dialogs().warning(window(), QStringLiteral("File Size Error"),
                          QStringLiteral("File has reached maximum size, the BIG format only "
                                         "supports up to 4.3GB per archive. Please remove some "
                                         "files and try saving again."));
        return false;
    } catch (const FileSystemError &error) {
        qCWarning(lcWindow).noquote() << error.message();
        dialogs().critical(window(), QStringLiteral("Failed"), save_failure_text(error));
        return false;
    } catch (const ArchiveChangedError &error) {
        dialogs().warning(window(), QStringLiteral("Archive changed"), error.message());
        return false;
    } catch (const QuenbarError &error) {
        // A name the format cannot store, for one: nothing was written.
        dialogs().critical(window(), QStringLiteral("Failed"),
                           QStringLiteral("Could not save the archive: %1").arg(error.message()));
        return false;
    }
    // Said without a box: a save is the most frequent command.
    m_context.show_message(QStringLiteral("Archive has been saved"), 5000);
    settings().set_last_dir(QFileInfo(file).absolutePath());
    return true;
}
