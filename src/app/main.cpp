// quenbar [ARCHIVE]: the editor window, opening ARCHIVE when it exists.

#include "application.h"
#include "tabs/dialogs.h"
#include "game_view_window.h"
#include "main_window.h"
#include "tabs/w3d_render_command.h"
#include "utils/utils.h"

#include <QFileInfo>
#include <QIcon>

int main(int argc, char **argv)
{
    install_log_rules();
    // --help and --render answer without the window.
    if (const std::optional<int> status = quenbar_command_line(argc, argv))
        return *status;
    Application app(argc, argv);
    QtDialogs dialogs;
    app.set_dialogs(&dialogs);

    const QStringList arguments = Application::arguments();
    // A folder opens the game view over the (empty) main window.
    const bool folder = QFileInfo(arguments.value(1)).isDir();
    MainWindow window(dialogs, folder ? QString() : arguments.value(1));
    const QString icon = resource_path(QStringLiteral("icon.ico"));
    if (QFileInfo::exists(icon))
        Application::setWindowIcon(QIcon(icon));
    // The size it keeps where no window manager maximizes it.
    window.resize(1280, 800);
    window.showMaximized();
    if (folder)
        open_game_view(window, arguments.value(1));
    return Application::exec();
}
