#include "save_event_handler.h"

#include "folder_watcher.h"
#include "generic_tab.h"
#include "session/archive_session.h"

#include <QTimer>

SaveEventHandler::SaveEventHandler(GenericTab *tab_, const QString &tmp_name_)
    : tab(tab_), tmp_name(tmp_name_)
{
}

void SaveEventHandler::dispatch(const FolderEvent &event) const
{
    const bool ours = (event.kind == FolderEvent::Modified && event.src_path == tmp_name)
                      || (event.kind == FolderEvent::Moved && event.dest_path == tmp_name);
    if (!ours)
        return;
    // The tab is the timer's context: the call runs in the GUI thread and is
    // dropped if the tab is gone; a tab already disposed of ignores it.
    GenericTab *target = tab.data();
    if (!target)
        return;
    // While a background task holds the archive, the save waits for it.
    QTimer::singleShot(0, target, [target] {
        if (target->disposed())
            return;
        QPointer<GenericTab> guarded(target);
        if (!target->session) {
            target->save_or_report();
            return;
        }
        target->session->when_idle([guarded] {
            if (guarded && !guarded->disposed())
                guarded->save_or_report();
        });
    });
}
