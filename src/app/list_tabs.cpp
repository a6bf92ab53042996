#include "list_tabs.h"

#include "file_list.h"
#include "main_window.h"
#include "tabs/dialogs.h"
#include "theme.h"
#include "tabs/generic_tab.h"

#include <QIcon>
#include <QStyle>
#include <QTabBar>

#include <algorithm>

namespace {

// With the style sheet's tab borders, QTabBar's size hint falls two pixels
// short of where its last tab ends, so the tab widget showed scroll buttons
// even when every tab fitted. Ask for the width the tabs really take.
class TabBar : public QTabBar {
public:
    using QTabBar::QTabBar;
    QSize sizeHint() const override
    {
        QSize hint = QTabBar::sizeHint();
        if (count() > 0)
            hint.setWidth(std::max(hint.width(), tabRect(count() - 1).right() + 1));
        return hint;
    }
};

} // namespace

TabWidget::TabWidget(QWidget *parent) : QTabWidget(parent)
{
    setTabBar(new TabBar(this));
    setElideMode(Qt::ElideLeft);
    setTabsClosable(true);
    setUsesScrollButtons(true);
    setDocumentMode(false);
}

void TabWidget::remove_tab(int index)
{
    // A file tab stops its watcher and deletes its folder before it goes.
    if (auto *tab = qobject_cast<GenericTab *>(widget(index)))
        tab->deleteLater();
    else if (QWidget *page = widget(index))
        page->deleteLater();
    removeTab(index);
}

FileListTabs::FileListTabs(MainWindow *window, QWidget *parent)
    : TabWidget(parent), m_window(window)
{
    // The new-tab tab: an icon, no title, no close button; its list stays empty.
    const int index = addTab(new FileList(window), QIcon(resource_path(QStringLiteral("new_tab.png"))),
                             QString());
    setTabToolTip(index, QStringLiteral("New list tab"));
    tabBar()->setAccessibleTabName(index, QStringLiteral("New list tab"));
    const auto side = QTabBar::ButtonPosition(
        style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, tabBar()));
    tabBar()->setTabButton(index, side, nullptr);
    // Connected once the new-tab tab exists, so building the pane makes no list.
    connect(this, &QTabWidget::currentChanged, this, &FileListTabs::open_new_tab);
    connect(this, &QTabWidget::tabCloseRequested, this, &FileListTabs::remove_list_tab);
}

bool FileListTabs::has_selection() const
{
    FileList *list = active_list();
    return list && list->selectionModel()->hasSelection();
}

QStringList FileListTabs::selected_names() const
{
    FileList *list = active_list();
    return list ? list->selected_names() : QStringList();
}

QString FileListTabs::current_name() const
{
    FileList *list = active_list();
    return list ? list->current_name() : QString();
}

QStringList FileListTabs::visible_names() const
{
    FileList *list = active_list();
    return list ? list->visible_names() : QStringList();
}

void FileListTabs::add_file_list(const QString &name)
{
    auto *list = new FileList(m_window);
    // Filled before it becomes current, so a new list shows every name.
    list->update_list();
    const int index = insertTab(new_tab_index(), list, name);
    setCurrentIndex(index);
}

void FileListTabs::open_new_tab()
{
    const int current = currentIndex();
    if (current != new_tab_index()) {
        m_current_index = current;
        return;
    }
    QString name = QStringLiteral("List");
    if (count() > 1) {
        const auto chosen =
            m_window->dialogs().get_text(m_window, QStringLiteral("Tab name"),
                                         QStringLiteral("Pick a name for your new tab:"));
        if (!chosen) {
            setCurrentIndex(std::clamp(m_current_index, 0, new_tab_index() - 1));
            return;
        }
        name = *chosen;
    }
    add_file_list(name);
    m_current_index = currentIndex();
}

void FileListTabs::remove_list_tab(int index)
{
    // Keep the removal from selecting the new-tab tab, which would make a list.
    const int current = currentIndex();
    if (current == new_tab_index() - 1 && current > 0)
        setCurrentIndex(current - 1);
    if (widget(index) == favorite_list)
        favorite_list = nullptr;
    remove_tab(index);
}

// Both need a selection in the active list, like every other command on
// selected files.
void FileListTabs::add_favorites()
{
    if (!m_window->edits()->is_file_selected())
        return;
    add_favorites(selected_names());
}

void FileListTabs::remove_favorites()
{
    if (!m_window->edits()->is_file_selected())
        return;
    // Offered in the favorites list's own menu only.
    if (favorite_list)
        remove_favorites(favorite_list->selected_names());
}

void FileListTabs::tabInserted(int index)
{
    TabWidget::tabInserted(index);
    if (QWidget *page = widget(index); page && page->window() == tabBar()->window())
        QWidget::setTabOrder(tabBar(), page);
}

FileList *FileListTabs::active_list() const
{
    return qobject_cast<FileList *>(currentWidget());
}

QList<FileList *> FileListTabs::all_lists() const
{
    QList<FileList *> lists;
    for (int i = 0; i < count() - 1; ++i) {
        if (auto *list = qobject_cast<FileList *>(widget(i)))
            lists.append(list);
    }
    return lists;
}

QList<FileList *> FileListTabs::all_but_favorite() const
{
    QList<FileList *> lists = all_lists();
    lists.removeAll(favorite_list);
    return lists;
}

void FileListTabs::update_list(bool all)
{
    if (!all) {
        if (FileList *list = active_list())
            list->update_list();
        return;
    }
    // Every list shares one copy of the names, listed once; the filter then
    // runs once on the current tab, as each list's own refill would do.
    if (!m_window || !m_window->session()->is_open()) {
        for (FileList *list : all_but_favorite())
            list->fill({});
        return;
    }
    const QStringList names = m_window->session()->file_list();
    for (FileList *list : all_but_favorite())
        list->fill(names);
    m_window->filter_list();
}

void FileListTabs::add_files(const QStringList &names)
{
    for (FileList *list : all_but_favorite())
        list->add_files(names);
}

void FileListTabs::remove_files(const QStringList &names)
{
    for (FileList *list : all_lists())
        list->remove_files(names);
}

void FileListTabs::sizes_changed()
{
    for (FileList *list : all_lists())
        list->sizes_changed();
}

void FileListTabs::create_favorite_tab()
{
    favorite_list = new FileList(m_window, true);
    insertTab(0, favorite_list, QStringLiteral("Favorites"));
}

void FileListTabs::add_favorites(const QStringList &names)
{
    if (!favorite_list)
        create_favorite_tab();
    favorite_list->add_files(names);
    setCurrentWidget(favorite_list);
}

void FileListTabs::remove_favorites(const QStringList &names)
{
    if (favorite_list)
        favorite_list->remove_files(names);
}
