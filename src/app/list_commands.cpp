// The list tabs of the window and the name filter.

#include "main_window.h"

#include "tabs/dialogs.h"
#include "file_list.h"
#include "filter_row.h"
#include "list_tabs.h"
#include "utils/utils.h"


#include <algorithm>
#include <optional>

void MainWindow::add_file_list(const QString &name)
{
    auto *list = new FileList(this);
    // Filled before it becomes current, so a new list shows every name.
    list->update_list();
    const int index = lists->insertTab(lists->new_tab_index(), list, name);
    lists->setCurrentIndex(index);
}

void MainWindow::open_new_tab()
{
    const int current = lists->currentIndex();
    if (current != lists->new_tab_index()) {
        tab_current_index = current;
        return;
    }
    QString name = QStringLiteral("List");
    if (lists->count() > 1) {
        const auto chosen = m_dialogs.get_text(this, QStringLiteral("Tab name"),
                                               QStringLiteral("Pick a name for your new tab:"));
        if (!chosen) {
            lists->setCurrentIndex(
                std::clamp(tab_current_index, 0, lists->new_tab_index() - 1));
            return;
        }
        name = *chosen;
    }
    add_file_list(name);
    tab_current_index = lists->currentIndex();
}

void MainWindow::remove_list_tab(int index)
{
    // Keep the removal from selecting the new-tab tab, which would make a list.
    const int current = lists->currentIndex();
    if (current == lists->new_tab_index() - 1 && current > 0)
        lists->setCurrentIndex(current - 1);
    if (lists->widget(index) == lists->favorite_list)
        lists->favorite_list = nullptr;
    lists->remove_tab(index);
}

void MainWindow::filter_list()
{
    if (lists->active_list())
        m_filter_row->apply();
}

void MainWindow::apply_filter(const NameFilter &filter)
{
    FileList *list = lists->active_list();
    if (!list)
        return;
    list->set_hidden(
        [&filter](const QString &name, bool hidden) { return !filter.shows(name, hidden); });
}

// Both need a selection in the active list, like every other command on
// selected files.
void MainWindow::add_favorites()
{
    if (!is_file_selected())
        return;
    lists->add_favorites(lists->active_list()->selected_names());
}

void MainWindow::remove_favorites()
{
    if (!is_file_selected())
        return;
    // Offered in the favorites list's own menu only.
    if (FileList *favorites = lists->favorite_list)
        lists->remove_favorites(favorites->selected_names());
}
