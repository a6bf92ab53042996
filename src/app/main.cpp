// quenbar [ARCHIVE... | FOLDER]: the editor window, opening each ARCHIVE, or the game
// view of FOLDER.

#include "application.h"
#include "command_line.h"
#include "tabs/dialogs.h"
#include "main_window.h"
#include "program_windows.h"
#include "utils/utils.h"
#include "theme.h"

#include <QFileInfo>
#include <QIcon>
#include <QProcess>

#include <cstdio>

int main(int argc, char **argv)
{
    install_log_rules();
    // --help, --version, --render and wrong usage answer without the window.
    const CommandLine line = read_command_line(argc, argv);
    if (line.exit_status)
        return *line.exit_status;
    // Qt would abort with its own message where no window can be shown.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !line.display_option) {
        std::fputs("quenbar: the window needs a display server, but none is set (DISPLAY or WAYLAND_DISPLAY)\n",
                   stderr);
        return 1;
    }
    Application app(argc, argv);
    // Ties the windows to the installed desktop entry (its icon, its name in the dock).
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quenbar.Quenbar"));
    QtDialogs dialogs;
    app.set_dialogs(&dialogs);

    // A window holds one archive: the others open in programs of their own.
    for (qsizetype i = 1; i < line.paths.size(); ++i)
        QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("--"), line.paths[i]});
    const QString path = line.paths.value(0);
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(resource_path(QStringLiteral("quenbar-%1.png").arg(size)), QSize(size, size));
    Application::setWindowIcon(icon);
    // A folder's game view is the window; the editor comes with the first
    // archive opened from it.
    if (QFileInfo(path).isDir()) {
        ProgramWindows windows(dialogs);
        if (!windows.open_folder(path))
            return 1;
        return Application::exec();
    }
    MainWindow window(dialogs, path);
    // The size it keeps where no window manager maximizes it.
    window.resize(1280, 800);
    window.showMaximized();
    return Application::exec();
}
