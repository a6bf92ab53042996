#pragma once
// A search box: an editable combo box whose entries are its history (the
// name filter, the search row of text tabs).

#include <QComboBox>

#include <functional>

class SearchBox : public QComboBox {
    Q_OBJECT
public:
    explicit SearchBox(QWidget *parent = nullptr);

    // Run by Return and Enter, which never add the typed text by themselves.
    std::function<void()> enter_callback;
    // Run by Escape, when set.
    std::function<void()> escape_callback;

    // Appends `text` unless it is there already; the oldest entries go past `limit`.
    void add_to_history(const QString &text, int limit);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
