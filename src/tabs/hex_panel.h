#pragma once
// What the text tab shows for a binary file: a notice with "Open as text", a
// row to go to an offset and to search for hex bytes or text, and the hex view.

#include <QWidget>

class HexView;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class HexPanel : public QWidget {
    Q_OBJECT
public:
    explicit HexPanel(const QByteArray &data, QWidget *parent = nullptr);

    // Reads the offset box (hex, "0x" optional) and moves there.
    void go_to_offset();
    // Searches for the search box's bytes (hex or text, by the mode box) after
    // the selection, wrapping around.
    void find_next();

    HexView *view = nullptr;
    QPushButton *open_as_text_button = nullptr;
    QLineEdit *offset_box = nullptr;
    QPushButton *go_button = nullptr;
    QComboBox *search_mode = nullptr; // "Hex" or "Text"
    QLineEdit *search_box = nullptr;
    QPushButton *find_button = nullptr;
    QLabel *status = nullptr; // what the last go or search found

signals:
    void open_as_text();

private:
    void report(const QString &text);
};
