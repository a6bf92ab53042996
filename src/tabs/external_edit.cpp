// Editing a tab's file in the system's default application: the copy in a
// temporary folder of its own, and the watcher that takes changes back.

#include "folder_watcher.h"
#include "generic_tab.h"
#include "save_event_handler.h"
#include "dialogs.h"
#include "tab_host.h"
#include "url_opener.h"
#include "kistlib/base_archive.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTextEdit>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QUrl>

namespace {

Q_LOGGING_CATEGORY(lcExternal, "quenbar.tabs")

// A name whose last part is empty, "." or ".." would put the copy outside
// its folder.
void check_copy_name(const QString &name)
{
    const QString last = last_component(name);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        throw InvalidNameError(
            QStringLiteral("Cannot open '%1' externally: its file name is empty, '.' or '..'.")
                .arg(name));
}

} // namespace

// Every name is checked before the folder is made, so a bad name throws with nothing on disk yet.
void GenericTab::open_externally()
{
    const QStringList names = gather_files();
    check_copy_name(name);
    for (const QString &file : names)
        check_copy_name(file);

    // file_extension always starts with its dot, so the prefix is "." plus "-" for any extension
    // and just "-" without one: ".tga" gives a folder such as /tmp/.-XXXXXX, with the Xs replaced
    // by QTemporaryDir.
    const QString prefix = file_type.left(1) + QLatin1Char('-');
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + prefix
                                                  + QStringLiteral("XXXXXX"));
    if (!folder->isValid())
        throw FileSystemError(QStringLiteral("Could not create a temporary folder: %1")
                                  .arg(folder->errorString()));
    // Until the tab owns it, an error removes the folder with what is in it.
    const QDir dir(folder->path());
    for (const QString &file : names) {
        // Names from gather_files that the archive lacks are skipped, not reported.
        if (!archive().file_exists(file))
            continue;
        // Only the last component is kept, so "maps/a/b.ini" is written as <folder>/b.ini.
        const QString target = dir.filePath(last_component(file));
        QFile out(target);
        // A failed open, a negative write result or a failed flush throws, and the unique_ptr
        // still holding the folder removes it.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || out.write(archive().read_file(file)) < 0 || !out.flush())
            throw FileSystemError(
                QStringLiteral("Could not write '%1': %2").arg(target, out.errorString()));
    }

    // The text box made here is the m_message that report_open_failed later rewrites.
    show_message(QStringLiteral("File opened externally"));
    // From here on the tab owns the folder, and dispose removes it.
    tmp = std::move(folder);
    path = dir.filePath(last_component(name));

    // Watched before the program starts, so not even its first save is missed.
    auto handler = std::make_shared<SaveEventHandler>(this, *path);
    // The lambda holds the shared handler, so the handler lives as long as the watcher's callback
    // does.
    observer = std::make_unique<FolderWatcher>(
        tmp->path(), [handler](const FolderEvent &event) { handler->dispatch(event); });
    // A watch that cannot start only logs. The copy still opens, and save() still reads it back
    // when called.
    if (!observer->begin())
        qCWarning(lcExternal).noquote()
            << "Changes to" << *path << "cannot be taken back: the folder is not watched.";
    // With external set, save() reads the copy back and stores it instead of only clearing the
    // marker.
    external = true;
    // The failure callback captures this, so report_open_failed checks disposed() and path before
    // it uses anything.
    open_url(QUrl::fromLocalFile(*path), this, [this] { report_open_failed(); });
}

void GenericTab::report_open_failed()
{
    // The failure may be reported after the tab was disposed, and then nothing is shown.
    if (disposed() || !path)
        return;
    const QString file = last_component(name);
    const QString folder = QFileInfo(*path).absolutePath();
    // m_message exists only once show_message has run; without it only the button and the question
    // appear.
    if (m_message)
        m_message->setPlainText(
            QStringLiteral("No program opened %1: the system has no application for this type "
                           "of file.\n\nThe copy is in %2\nOpen it there with a program of your "
                           "choice: every save of the copy is taken back into the archive.")
                .arg(file, QDir::toNativeSeparators(folder)));
    // Looking the button up by object name keeps a second failure from adding a second button.
    if (!findChild<QPushButton *>(QStringLiteral("show_folder"))) {
        auto *button = new QPushButton(QStringLiteral("Show Folder"), this);
        button->setObjectName(QStringLiteral("show_folder"));
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(button, &QPushButton::clicked, this, &GenericTab::show_copy_folder);
        // The button is placed only when the tab's layout is a box layout, such as the one
        // show_message makes.
        if (auto *box = qobject_cast<QBoxLayout *>(layout()))
            box->addWidget(button, 0, Qt::AlignTop);
    }
    // Without a host there is no dialog to ask with, so the text and the button are all the user
    // gets.
    if (!main)
        return;
    const auto answer = main->dialogs().question(
        this, QStringLiteral("Open Externally"),
        QStringLiteral("The system could not open \"%1\": no program is set up for this type of "
                       "file.\n\nShow the folder that holds the copy?")
            .arg(file),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    if (answer == QMessageBox::Yes)
        show_copy_folder();
}

void GenericTab::show_copy_folder()
{
    // Without a copy there is no folder to show.
    if (!path)
        return;
    const QString folder = QFileInfo(*path).absolutePath();
    // folder is captured by value because the failure callback can run after this method returns.
    open_url(QUrl::fromLocalFile(folder), this, [this, folder] {
        if (main)
            main->dialogs().warning(this, QStringLiteral("Show Folder"),
                                    QStringLiteral("The folder could not be shown. The copy is "
                                                   "in:\n%1")
                                        .arg(QDir::toNativeSeparators(folder)));
    });
}
