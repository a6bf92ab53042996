#include "program_windows.h"

#include "main_window.h"
#include "settings.h"
#include "theme.h"

ProgramWindows::ProgramWindows(Dialogs &dialogs)
    : m_dialogs(dialogs), m_settings(std::make_unique<Settings>(nullptr, &dialogs))
{
}

ProgramWindows::~ProgramWindows()
{
    // Closed windows are gone already; one still open goes before the
    // settings it reads.
    delete m_view.data();
    m_main.reset();
}

GameViewWindow *ProgramWindows::open_folder(const QString &folder)
{
    apply_theme(m_settings->dark_mode() ? Theme::Dark : Theme::Light);
    GameViewWindow *view = open_game_view(
        *m_settings, m_dialogs, [this](const QString &path) { return open_archive(path); }, nullptr, folder);
    if (view) {
        view->resize(1400, 850);
        m_view = view;
    }
    return view;
}

bool ProgramWindows::open_archive(const QString &path)
{
    if (!m_main) {
        m_main = std::make_unique<MainWindow>(m_dialogs);
        // The size it keeps where no window manager maximizes it.
        m_main->resize(1280, 800);
    }
    if (!m_main->isVisible())
        m_main->showMaximized();
    if (!m_main->open_path(path))
        return false;
    m_main->raise();
    m_main->activateWindow();
    return true;
}
