#pragma once
// Takes an external program's changes back: a finished write of the copy, or
// a new file renamed over it, posts one save of the tab into the GUI thread.

#include <QPointer>
#include <QString>

class GenericTab;
struct FolderEvent;

class SaveEventHandler {
public:
    SaveEventHandler(GenericTab *tab, const QString &tmp_name);

    QPointer<GenericTab> tab;
    const QString tmp_name;

    // Runs on the watcher's thread; only compares paths and posts.
    void dispatch(const FolderEvent &event) const;
};
