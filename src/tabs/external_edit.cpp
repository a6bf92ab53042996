// Editing a tab's file in the system's default application: the copy in a
// temporary folder of its own, and the watcher that takes changes back.

#include "folder_watcher.h"
#include "generic_tab.h"
#include "save_event_handler.h"
#include "url_opener.h"
#include "kistlib/base_archive.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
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

void GenericTab::open_externally()
{
    const QStringList names = gather_files();
    check_copy_name(name);
    for (const QString &file : names)
        check_copy_name(file);

    const QString prefix = file_type.left(1) + QLatin1Char('-');
    auto folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QLatin1Char('/') + prefix
                                                  + QStringLiteral("XXXXXX"));
    if (!folder->isValid())
        throw FileSystemError(QStringLiteral("Could not create a temporary folder: %1")
                                  .arg(folder->errorString()));
    // Until the tab owns it, an error removes the folder with what is in it.
    const QDir dir(folder->path());
    for (const QString &file : names) {
        if (!archive->file_exists(file))
            continue;
        const QString target = dir.filePath(last_component(file));
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || out.write(archive->read_file(file)) < 0 || !out.flush())
            throw FileSystemError(
                QStringLiteral("Could not write '%1': %2").arg(target, out.errorString()));
    }

    show_message(QStringLiteral("File opened externally"));
    tmp = std::move(folder);
    path = dir.filePath(last_component(name));
    open_url(QUrl::fromLocalFile(*path));

    auto handler = std::make_shared<SaveEventHandler>(this, *path);
    observer = std::make_unique<FolderWatcher>(
        tmp->path(), [handler](const FolderEvent &event) { handler->dispatch(event); });
    if (!observer->begin())
        qCWarning(lcExternal).noquote()
            << "Changes to" << *path << "cannot be taken back: the folder is not watched.";
    external = true;
}
