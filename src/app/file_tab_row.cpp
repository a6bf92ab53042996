/*
 * Shows archive files as tabs in one row, reaching settings, the session, dialogs and error
 * reports through the shared command context. show_file either selects a matching tab or calls
 * open_tab, which puts a preview in at index 0 in place of a preview there and appends editing
 * tabs, dropping the preview of the same name once its editing tab is in. Unsaved edits are
 * guarded: close_tab asks first, refresh_tabs leaves such tabs alone and save_unsaved_tabs reports
 * each failed save. The tab bar takes Tab focus only while tabs exist, and a middle click on a tab
 * closes it.
 */
#include "file_tab_row.h"

#include "command_context.h"
#include "settings.h"
#include "tabs/dialogs.h"
#include "tabs/generic_tab.h"
#include "tabs/tab_types.h"
#include "utils/utils.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSet>
#include <QTabBar>

#include <memory>

FileTabRow::FileTabRow(CommandContext &context, QWidget *parent)
    : TabWidget(parent), m_context(context)
{
    // Tabs stay where open_tab puts them, since the preview is looked for at index 0 only.
    setMovable(false);
    // eventFilter turns a middle click on a tab into close_tab.
    tabBar()->installEventFilter(this);
    connect(this, &QTabWidget::tabCloseRequested, this, &FileTabRow::close_tab);
    tabBar()->setFocusPolicy(Qt::NoFocus); // no tabs yet
}

void FileTabRow::tabInserted(int index)
{
    TabWidget::tabInserted(index);
    // Once a tab exists, Tab can reach the bar.
    tabBar()->setFocusPolicy(Qt::TabFocus);
}

void FileTabRow::tabRemoved(int index)
{
    TabWidget::tabRemoved(index);
    // An empty row shows nothing that could hold the focus: Tab passes it by.
    if (count() == 0)
        tabBar()->setFocusPolicy(Qt::NoFocus);
}

QString FileTabRow::encoding() const
{
    return m_context.settings().encoding();
}

bool FileTabRow::dark_mode() const
{
    return m_context.settings().dark_mode();
}

Dialogs &FileTabRow::dialogs() const
{
    return m_context.dialogs();
}

GenericTab *FileTabRow::file_tab(int index) const
{
    return qobject_cast<GenericTab *>(widget(index));
}

void FileTabRow::show_file(const QString &name, bool edit)
{
    // The preview setting stops previews only; an edit request always goes on.
    if (!edit && !m_context.settings().preview_enabled())
        return;
    if (name.isEmpty() || !m_context.session().is_open())
        return;
    // With edit, only an editing tab of the name counts, so a previewed file still gets its
    // editing tab; without, a preview or an editing tab of the name is simply selected.
    const int index = edit ? find_tab(name, false) : find_tab(name);
    if (index >= 0)
        setCurrentIndex(index);
    else
        open_tab(name, !edit);
}

int FileTabRow::find_tab(const QString &name, std::optional<bool> preview) const
{
    // The first match in row order wins; an empty preview matches either kind.
    for (int i = 0; i < count(); ++i) {
        const GenericTab *tab = file_tab(i);
        if (tab && tab->name == name && (!preview || tab->preview == *preview))
            return i;
    }
    return -1;
}

void FileTabRow::open_tab(const QString &name, bool preview)
{
    GenericTab *first = file_tab(0);
    if (preview) {
        // Only index 0 is checked here: a preview already at the front is just selected.
        if (first && first->name == name) {
            setCurrentIndex(0);
            return;
        }
    } else {
        const int existing = find_tab(name, false);
        if (existing >= 0) {
            setCurrentIndex(existing);
            return;
        }
    }

    // A large archive whose file another program changed cannot be read.
    if (m_context.report_changed_archive())
        return;
    // Built in full before the row changes: a tab that fails leaves the row
    // as it was, and its folder goes with it.
    std::unique_ptr<GenericTab> tab;
    // A favorite that the open archive does not hold, for one.
    if (!m_context.attempt([&] {
            // The tab's kind comes from the name; a preview renders its preview, while an editing
            // tab opens externally or builds its editor, as the settings choose.
            tab.reset(
                make_tab(get_tab_from_file_type(name), this, &m_context.session(), name, preview));
            if (preview)
                tab->generate_preview();
            else if (m_context.settings().external())
                tab->open_externally();
            else
                tab->generate_layout();
        }))
        return;

    if (preview) {
        // Only a preview at index 0 is replaced; an editing tab there moves to index 1.
        if (first && first->preview)
            remove_file_tab(0);
        GenericTab *page = tab.release();
        insertTab(0, page, preview_name(name));
        setTabToolTip(0, preview_name(name));
        setCurrentIndex(0);
    } else {
        GenericTab *page = tab.release();
        const int index = addTab(page, name);
        setTabToolTip(index, name);
        setCurrentIndex(index);
        // Appending left index 0 alone, so a preview of this name there is now redundant; the
        // widget(0) check makes sure it is still that same tab.
        if (first && first->preview && first->name == name && widget(0) == first)
            remove_file_tab(0);
    }
}

void FileTabRow::refresh_tabs(const QStringList &files)
{
    // Each tab present now is rebuilt once, even though the rebuilt ones
    // join the row again.
    // A tab with unsaved edits keeps them: its save stores them over the
    // new content, and nothing the user typed is dropped unasked.
    QList<GenericTab *> present;
    QStringList kept;
    // Tabs are picked before any change, because removing and reopening shifts the indices.
    for (int i = 0; i < count(); ++i) {
        GenericTab *tab = file_tab(i);
        if (!tab || !files.contains(tab->name))
            continue;
        if (tab->unsaved)
            kept.append(tab->name);
        else
            present.append(tab);
    }
    if (!kept.isEmpty())
        m_context.show_message(
            QStringLiteral("Kept the unsaved edits of %1; saving them replaces the new content")
                .arg(kept.join(QStringLiteral(", "))),
            10000);
    for (GenericTab *tab : present) {
        // Reopened previews go in at 0 and editing tabs at the end, so each tab's index is looked
        // up again.
        const int index = indexOf(tab);
        if (index < 0)
            continue;
        // Name and kind are read before the tab leaves the row.
        const QString name = tab->name;
        const bool preview = tab->preview;
        remove_file_tab(index);
        open_tab(name, preview);
    }
}

void FileTabRow::close_tab(int index)
{
    QWidget *page = widget(index);
    if (!page)
        return;
    // Taken before any question, which holds the focus while it is open.
    const bool had_focus = isAncestorOf(QApplication::focusWidget());
    // The property is read on any page, not only a GenericTab.
    if (page->property("unsaved").toBool()) {
        const auto answer = dialogs().question(
            window(), QStringLiteral("Close unsaved?"),
            QStringLiteral("There is unsaved work, do you want to save before closing?"),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        // Yes saves then closes, No closes without saving, Cancel or a dismissed box keeps the
        // tab.
        if (answer == QMessageBox::Yes) {
            // A save that fails keeps the tab open and unsaved.
            if (GenericTab *tab = qobject_cast<GenericTab *>(page)) {
                if (!tab->save_or_report())
                    return;
            } else {
                QMetaObject::invokeMethod(page, "save", Qt::DirectConnection);
            }
        } else if (answer != QMessageBox::No) {
            return;
        }
    }
    // The index is found again after the question and the save instead of reusing the one passed
    // in; a page no longer in the row is not removed.
    const int current = indexOf(page);
    if (current >= 0)
        remove_file_tab(current);
    // The keyboard stays with the tabs while there are any, rather than
    // wander to whatever follows the closed one.
    if (!had_focus)
        return;
    // With no tab left, the signal lets the window choose where the keyboard goes.
    if (count() > 0)
        focus_current_tab();
    else
        emit last_tab_closed_with_focus();
}

void FileTabRow::focus_current_tab()
{
    QWidget *page = currentWidget();
    if (!page)
        return;
    // Walks the focus chain from the page while it stays inside the page, giving focus to the
    // first visible, enabled widget that takes Tab focus; if none does, focus is left where it
    // was.
    for (QWidget *part = page->nextInFocusChain(); part != page && page->isAncestorOf(part);
         part = part->nextInFocusChain()) {
        if ((part->focusPolicy() & Qt::TabFocus) && part->isVisibleTo(page) && part->isEnabled()) {
            part->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void FileTabRow::close_tab_shortcut()
{
    // An empty row has no current index, so nothing is closed.
    if (count() > 0)
        close_tab(currentIndex());
}

void FileTabRow::save_editor()
{
    if (GenericTab *tab = file_tab(currentIndex()))
        tab->save_or_report();
}

void FileTabRow::save_all_editors()
{
    save_unsaved_tabs(false);
}

bool FileTabRow::save_unsaved_tabs(bool archive_next)
{
    QStringList failed;
    for (int i = 0; i < count(); ++i) {
        QWidget *page = widget(i);
        if (!page->property("unsaved").toBool())
            continue;
        // Each tab on its own: one that fails stays unsaved, the others go on.
        try {
            // A thrown error stops only this tab; the loop goes on to the rest.
            if (GenericTab *tab = qobject_cast<GenericTab *>(page))
                tab->save();
            else
                QMetaObject::invokeMethod(page, "save", Qt::DirectConnection);
        } catch (const std::exception &error) {
            const GenericTab *tab = qobject_cast<GenericTab *>(page);
            // Names and messages are escaped because the warning shows them as rich text; a page
            // that is not a GenericTab is named by its tab text.
            failed << QStringLiteral("<b>%1</b>: %2")
                          .arg((tab ? tab->name : tabText(i)).toHtmlEscaped(),
                               QString::fromUtf8(error.what()).toHtmlEscaped());
        }
    }
    if (failed.isEmpty())
        return true;
    QString text = QStringLiteral("These tabs could not be saved and keep their changes:<br>")
        + failed.join(QStringLiteral("<br>"));
    // archive_next tells the user that the archive save that was to follow did not happen.
    if (archive_next)
        text += QStringLiteral("<br><br>The archive was not saved.");
    dialogs().warning(window(), QStringLiteral("Tabs not saved"), text);
    return false;
}

bool FileTabRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tabBar() && event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::MiddleButton) {
            // A press off any tab gives -1 and passes through to the bar.
            const int index = tabBar()->tabAt(press->position().toPoint());
            if (index >= 0) {
                close_tab(index);
                return true;
            }
        }
    }
    return TabWidget::eventFilter(watched, event);
}

// File tabs expose an `unsaved` property and a `save` slot.
bool FileTabRow::has_unsaved_tab(const QString &name) const
{
    for (int i = 0; i < count(); ++i) {
        const GenericTab *tab = file_tab(i);
        if (tab && tab->unsaved && tab->name == name)
            return true;
    }
    return false;
}

bool FileTabRow::has_unsaved_tabs() const
{
    for (int i = 0; i < count(); ++i) {
        if (widget(i)->property("unsaved").toBool())
            return true;
    }
    return false;
}

void FileTabRow::close_file_tabs()
{
    // Back to front, so removing a tab never shifts the ones still to visit.
    for (int i = count() - 1; i >= 0; --i)
        remove_file_tab(i);
}

void FileTabRow::remove_tabs_of(const QStringList &names)
{
    const QSet<QString> gone(names.cbegin(), names.cend());
    for (int i = count() - 1; i >= 0; --i) {
        GenericTab *tab = file_tab(i);
        if (tab && gone.contains(tab->name))
            remove_file_tab(i);
    }
}
