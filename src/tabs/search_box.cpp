#include "search_box.h"

#include <QCompleter>
#include <QKeyEvent>

SearchBox::SearchBox(QWidget *parent) : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    if (QCompleter *completer = this->completer())
        completer->setCaseSensitivity(Qt::CaseSensitive);
}

void SearchBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (enter_callback)
            enter_callback();
        event->accept();
        return;
    }
    // The box holds the focus for its line edit, so the keys come here.
    if (event->key() == Qt::Key_Escape && escape_callback) {
        escape_callback();
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void SearchBox::add_to_history(const QString &text, int limit)
{
    if (findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
        return;
    // Changing the entries may change the edit text; the user's text stays.
    const QString typed = currentText();
    addItem(text);
    while (count() > limit)
        removeItem(0);
    setEditText(typed);
}
