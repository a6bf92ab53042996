// The list tabs of the window and the name filter.

#include "main_window.h"

#include "tabs/dialogs.h"
#include "file_list.h"
#include "utils/wildcard.h"
#include "list_tabs.h"
#include "tabs/search_box.h"
#include "utils/utils.h"

#include <QCheckBox>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

void MainWindow::add_file_list(const QString &name)
{
    auto *list = new FileList(this);
    // Filled before it becomes current, so a new list shows every name.
    list->update_list();
    const int index = listwidget->insertTab(listwidget->new_tab_index(), list, name);
    listwidget->setCurrentIndex(index);
}

void MainWindow::open_new_tab()
{
    const int current = listwidget->currentIndex();
    if (current != listwidget->new_tab_index()) {
        tab_current_index = current;
        return;
    }
    QString name = QStringLiteral("List");
    if (listwidget->count() > 1) {
        const auto chosen = m_dialogs.get_text(this, QStringLiteral("Tab name"),
                                               QStringLiteral("Pick a name for your new tab:"));
        if (!chosen) {
            listwidget->setCurrentIndex(
                std::clamp(tab_current_index, 0, listwidget->new_tab_index() - 1));
            return;
        }
        name = *chosen;
    }
    add_file_list(name);
    tab_current_index = listwidget->currentIndex();
}

void MainWindow::remove_list_tab(int index)
{
    // Keep the removal from selecting the new-tab tab, which would make a list.
    const int current = listwidget->currentIndex();
    if (current == listwidget->new_tab_index() - 1 && current > 0)
        listwidget->setCurrentIndex(current - 1);
    if (listwidget->widget(index) == listwidget->favorite_list)
        listwidget->favorite_list = nullptr;
    listwidget->remove_tab(index);
}

void MainWindow::filter_list()
{
    FileList *list = listwidget->active_list();
    if (!list)
        return;
    const QString text = search->currentText().trimmed();
    const bool invert = invert_box->isChecked();
    const bool refilter = re_filter_box->isChecked();

    show_filter_error(QString());
    if (text.isEmpty()) {
        list->set_hidden([](const QString &, bool) { return false; });
        return;
    }

    const NameMatcher matcher(text, regex_filter_box->isChecked());
    if (const QString error = matcher.error(); !error.isEmpty()) {
        // The list stays as it is; the box says why.
        show_filter_error(error);
        return;
    }

    list->set_hidden([&](const QString &name, bool hidden) {
        if (refilter && hidden)
            return true;
        return matcher.matches(name) == invert;
    });
    search->add_to_history(text, SEARCH_HISTORY_MAX);
}

// Both need a selection in the active list, like every other command on
// selected files.
void MainWindow::add_favorites()
{
    if (!is_file_selected())
        return;
    listwidget->add_favorites(listwidget->active_list()->selected_names());
}

void MainWindow::remove_favorites()
{
    if (!is_file_selected())
        return;
    // Offered in the favorites list's own menu only.
    if (FileList *favorites = listwidget->favorite_list)
        listwidget->remove_favorites(favorites->selected_names());
}
