#pragma once
// The box shown while a job holds the archive. It stays up until the job is
// over: Escape, the window manager's close (Alt+F4) and a click on its
// disabled button do not end it; only finish() does.

#include <QMessageBox>

class ProgressBox : public QMessageBox {
    Q_OBJECT
public:
    ProgressBox(const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
                QWidget *parent);

    // Ends the box with `result`; the only way it closes.
    void finish(int result);
    // Sets the text; between repaints only the label takes it, as the box's
    // own setText also refits the box, which costs a millisecond.
    void show_text(const QString &text, bool refit);

    void done(int result) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_closable = false;
};
