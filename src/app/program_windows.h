#pragma once
// The windows of one run of the program when it starts on a folder: the
// folder's game view is the window, and the editor window comes when an
// archive is first opened from it. The program ends when the last of them
// closes.

#include "game_view_window.h"

#include <QPointer>

#include <memory>

class Dialogs;
class MainWindow;
class Settings;

class ProgramWindows {
public:
    explicit ProgramWindows(Dialogs &dialogs);
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows &) = delete;
    ProgramWindows &operator=(const ProgramWindows &) = delete;

    // Shows the game view of `folder` as a window of its own; null after the
    // error was shown.
    GameViewWindow *open_folder(const QString &folder);
    // Opens `path` in the editor window, made and shown the first time.
    bool open_archive(const QString &path);
    // The editor window; null until an archive was opened.
    MainWindow *main_window() const { return m_main.get(); }

private:
    Dialogs &m_dialogs;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<MainWindow> m_main;
    QPointer<GameViewWindow> m_view;
};
