#pragma once
// A text-input dialog for file names: the text wraps inside a fixed width and
// the box grows with it (up to a limit), so long archive paths stay readable.
// Enter accepts; line breaks arrive only by pasting.

#include <QDialog>

#include <utility>

class QPlainTextEdit;

class WrappingInputDialog : public QDialog {
    Q_OBJECT
public:
    WrappingInputDialog(const QString &title, const QString &label, QWidget *parent = nullptr,
                        int fixed_width = 500);

    QPlainTextEdit *textEdit = nullptr;

    // Fits the text box's height to its wrapped text, between 1.6 lines and 300 pixels.
    void adjustHeightToContent();

    // The trimmed text, and whether the dialog was accepted.
    static std::pair<QString, bool> getText(QWidget *parent, const QString &title,
                                            const QString &label, const QString &text,
                                            int fixed_width = 500);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
