// The file-tab row: at most one preview tab, always first; edit tabs appended;
// one tab per file.

#include "main_window.h"

#include "tabs/dialogs.h"
#include "file_list.h"
#include "list_tabs.h"
#include "settings.h"
#include "tabs/generic_tab.h"
#include "tabs/search_box.h"
#include "tabs/tab_types.h"
#include "utils/utils.h"

#include <QToolButton>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTabBar>

#include <memory>

QTabWidget *MainWindow::file_tabs() const
{
    return tabs;
}

QString MainWindow::encoding() const
{
    return settings->encoding();
}

bool MainWindow::dark_mode() const
{
    return settings->dark_mode();
}

// Null for a page that is not a GenericTab, or for an index with no widget.
GenericTab *MainWindow::file_tab(int index) const
{
    return qobject_cast<GenericTab *>(tabs->widget(index));
}

// Only runs when previews are enabled. find_tab is called without a kind, so a file that is
// already open in an edit tab is simply selected instead of being previewed again.
void MainWindow::file_single_clicked()
{
    if (!settings->preview_enabled())
        return;
    FileList *list = lists->active_list();
    if (!list || !session->is_open())
        return;
    const QString name = list->current_name();
    if (name.isEmpty())
        return;
    const int index = find_tab(name);
    if (index >= 0)
        tabs->setCurrentIndex(index);
    else
        open_tab(name, true);
}

void MainWindow::file_double_clicked(const QModelIndex &)
{
    FileList *list = lists->active_list();
    if (!list || !session->is_open())
        return;
    const QString name = list->current_name();
    if (name.isEmpty())
        return;
    // Only an edit tab counts here. A preview of the same file does not stop a new edit tab, and
    // open_tab then drops that preview.
    const int index = find_tab(name, false);
    if (index >= 0)
        tabs->setCurrentIndex(index);
    else
        open_tab(name, false);
}

// A preview of nullopt matches tabs of either kind. The result is the first matching index, or -1.
int MainWindow::find_tab(const QString &name, std::optional<bool> preview) const
{
    for (int i = 0; i < tabs->count(); ++i) {
        const GenericTab *tab = file_tab(i);
        if (tab && tab->name == name && (!preview || tab->preview == *preview))
            return i;
    }
    return -1;
}

void MainWindow::open_tab(const QString &name, bool preview)
{
    // Captured before the row changes; it later decides whether slot 0 holds a preview to replace.
    GenericTab *first = file_tab(0);
    if (preview) {
        // A preview request for the file already in slot 0 just selects it, whether that tab is a
        // preview or an edit tab.
        if (first && first->name == name) {
            tabs->setCurrentIndex(0);
            return;
        }
    } else {
        const int existing = find_tab(name, false);
        if (existing >= 0) {
            tabs->setCurrentIndex(existing);
            return;
        }
    }

    // A large archive whose file another program changed cannot be read.
    if (report_changed_archive())
        return;
    // Built in full before the row changes: a tab that fails leaves the row
    // as it was, and its folder goes with it.
    std::unique_ptr<GenericTab> tab;
    // A favorite that the open archive does not hold, for one.
    if (!attempt([&] {
            // If building or generating throws and attempt reports failure, nothing is inserted
            // and the unique_ptr frees the half-built tab.
            tab.reset(make_tab(get_tab_from_file_type(name), this, session, name,
                               preview));
            // A preview is always generated in place; the external-program setting only applies to
            // edit tabs.
            if (preview)
                tab->generate_preview();
            else if (settings->external())
                tab->open_externally();
            else
                tab->generate_layout();
        }))
        return;

    if (preview) {
        // Only a preview in slot 0 is replaced. An edit tab there stays, and the new preview is
        // inserted before it.
        if (first && first->preview)
            remove_file_tab(0);
        GenericTab *page = tab.release();
        tabs->insertTab(0, page, preview_name(name));
        tabs->setTabToolTip(0, preview_name(name));
        tabs->setCurrentIndex(0);
    } else {
        GenericTab *page = tab.release();
        const int index = tabs->addTab(page, name);
        tabs->setTabToolTip(index, name);
        tabs->setCurrentIndex(index);
        // Example: a preview of a.txt is at 0 and one edit tab is at 1. Opening a.txt for editing
        // appends it at 2 and then removes the preview, so the new tab ends up at 1. The widget
        // check confirms that slot 0 still holds that same preview.
        if (first && first->preview && first->name == name && tabs->widget(0) == first)
            remove_file_tab(0);
    }
}

// Pointers are collected first because removing and reopening tabs shifts the indexes. A reopened
// edit tab is appended at the end, so the order of edit tabs can change, while a preview goes back
// to slot 0.
void MainWindow::refresh_tabs(const QStringList &files)
{
    // Each tab present now is rebuilt once, even though the rebuilt ones
    // join the row again.
    // A tab with unsaved edits keeps them: its save stores them over the
    // new content, and nothing the user typed is dropped unasked.
    QList<GenericTab *> present;
    QStringList kept;
    for (int i = 0; i < tabs->count(); ++i) {
        GenericTab *tab = file_tab(i);
        if (!tab || !files.contains(tab->name))
            continue;
        if (tab->unsaved)
            kept.append(tab->name);
        else
            present.append(tab);
    }
    // Shown for 10000 ms, that is 10 seconds.
    if (!kept.isEmpty())
        statusBar()->showMessage(
            QStringLiteral("Kept the unsaved edits of %1; saving them replaces the new content")
                .arg(kept.join(QStringLiteral(", "))),
            10000);
    for (GenericTab *tab : present) {
        const int index = tabs->indexOf(tab);
        // A tab that is no longer in the row is skipped.
        if (index < 0)
            continue;
        const QString name = tab->name;
        const bool preview = tab->preview;
        remove_file_tab(index);
        open_tab(name, preview);
    }
}

void MainWindow::close_tab(int index)
{
    QWidget *page = tabs->widget(index);
    if (!page)
        return;
    // The dynamic property is read, so pages other than GenericTab that set "unsaved" are asked
    // about too.
    if (page->property("unsaved").toBool()) {
        const auto answer = m_dialogs.question(
            this, QStringLiteral("Close unsaved?"),
            QStringLiteral("There is unsaved work, do you want to save before closing?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer == QMessageBox::Yes) {
            // A save that fails keeps the tab open and unsaved.
            if (GenericTab *tab = qobject_cast<GenericTab *>(page)) {
                if (!tab->save_or_report())
                    return;
            } else {
                // Other pages are saved by calling their "save" slot by name, synchronously; its
                // outcome is not checked.
                QMetaObject::invokeMethod(page, "save", Qt::DirectConnection);
            }
        } else if (answer != QMessageBox::No) {
            return;
        }
    }
    // The index is looked up again by page, so the tab removed is the one asked about even if its
    // position moved during the dialog or the save.
    const int current = tabs->indexOf(page);
    if (current >= 0)
        remove_file_tab(current);
}

void MainWindow::close_tab_shortcut()
{
    // Skips the call when the row is empty, where currentIndex would be -1.
    if (tabs->count() > 0)
        close_tab(tabs->currentIndex());
}

void MainWindow::save_editor()
{
    if (GenericTab *tab = file_tab(tabs->currentIndex()))
        tab->save_or_report();
}

void MainWindow::save_all_editors()
{
    save_unsaved_tabs(false);
}

// Returns true only when every unsaved tab saved. archive_next only adds a line to the warning.
// Names and messages are HTML-escaped because they are joined into rich text.
bool MainWindow::save_unsaved_tabs(bool archive_next)
{
    QStringList failed;
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget *page = tabs->widget(i);
        if (!page->property("unsaved").toBool())
            continue;
        // Each tab on its own: one that fails stays unsaved, the others go on.
        try {
            if (GenericTab *tab = qobject_cast<GenericTab *>(page))
                tab->save();
            else
                QMetaObject::invokeMethod(page, "save", Qt::DirectConnection);
        } catch (const std::exception &error) {
            const GenericTab *tab = qobject_cast<GenericTab *>(page);
            failed << QStringLiteral("<b>%1</b>: %2")
                          .arg((tab ? tab->name : tabs->tabText(i)).toHtmlEscaped(),
                               QString::fromUtf8(error.what()).toHtmlEscaped());
        }
    }
    if (failed.isEmpty())
        return true;
    QString text = QStringLiteral("These tabs could not be saved and keep their changes:<br>")
                   + failed.join(QStringLiteral("<br>"));
    if (archive_next)
        text += QStringLiteral("<br><br>The archive was not saved.");
    m_dialogs.warning(this, QStringLiteral("Tabs not saved"), text);
    return false;
}

void MainWindow::remove_file_tab(int index)
{
    tabs->remove_tab(index);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Acts only on mouse presses on the tab bar.
    if (tabs && watched == tabs->tabBar() && event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::MiddleButton) {
            const int index = tabs->tabBar()->tabAt(press->position().toPoint());
            // A middle-click on a tab closes it through close_tab, so unsaved work is still asked
            // about, and returning true consumes the press. A click on empty bar space gives -1
            // and passes on.
            if (index >= 0) {
                close_tab(index);
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
