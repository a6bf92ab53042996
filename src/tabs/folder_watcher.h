#pragma once
// Watches one folder (not its subfolders) on a thread of its own and reports
// what happens to the files in it. inotify on Linux.

#include <QString>
#include <QThread>

#include <functional>

struct FolderEvent {
    enum Kind { Modified, Moved, Created, Deleted };
    Kind kind;
    // The file's full path; for a move, where it came from (empty when that
    // was outside the folder).
    QString src_path;
    // For a move, the full path it now has.
    QString dest_path;
};

class FolderWatcher : public QThread {
public:
    // `handler` runs on the watcher's thread.
    FolderWatcher(const QString &folder, std::function<void(const FolderEvent &)> handler);
    ~FolderWatcher() override;

    // Starts watching; false when the folder cannot be watched.
    bool begin();
    // Stops watching and waits for the thread to end.
    void stop();

protected:
    void run() override;

private:
    QString m_folder;
    std::function<void(const FolderEvent &)> m_handler;
    int m_inotify = -1;
    int m_wake[2] = {-1, -1};
};
