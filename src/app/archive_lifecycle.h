#pragma once
// The life of the open archive as the user drives it: new, open, save, save
// as and close, with the questions about unsaved work on the way. The
// session does the work; what the window shows follows the session's news.

#include "command_context.h"

#include <QString>

class FileSystemError;
class FileTabRow;

class ArchiveLifecycle : public CommandSet {
    Q_OBJECT
public:
    ArchiveLifecycle(CommandContext &context, FileTabRow &tabs, QObject *parent = nullptr);

    void new_archive();
    // Asks for the format, closes what is open and makes an empty archive.
    bool create_archive();
    // Asks for a file and opens it in place of the open archive.
    void open();
    bool open_path(const QString &path);
    // Reads the archive at `path` as the open one; false after the "Error" box.
    bool load(const QString &path);
    bool save();
    bool save_as();
    // Saves the tabs, then the archive to `path` (asked for when empty).
    // Every failure keeps the archive, its path and its work as they were.
    bool save_to(const QString &path = QString());
    // Asks about unsaved work and closes the archive; false when the user
    // kept it or a job holds it.
    bool close_archive();
    // Asks about unsaved work and closes the file tabs; false when the
    // archive is to stay open.
    bool close_unsaved();

signals:
    // No archive is open, and none was: the window shows its empty state.
    // (Closing an open archive is the session's news.)
    void nothing_open();

private:
    FileTabRow &m_tabs;
};

// What the "Failed" box says about a save the file system refused: the
// permissions advice when access was refused, the system's reason otherwise.
QString save_failure_text(const FileSystemError &error);
