#pragma once
// The Qt application of the window. Errors that escape an event handler or a
// queued call end here: they are written to standard error and shown in the
// uncaught-error box, and the program goes on.

#include <QApplication>

#include <exception>

class Dialogs;

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    // Where the uncaught-error box is shown; nothing is shown without one.
    void set_dialogs(Dialogs *dialogs) { m_dialogs = dialogs; }

    bool notify(QObject *receiver, QEvent *event) override;

    // Reports the error behind `error` (the current exception when absent).
    void report_uncaught(std::exception_ptr error);

private:
    Dialogs *m_dialogs = nullptr;
    bool m_reporting = false;
};

// "LookupError: File 'x' not found." followed by the call trace, one frame a line.
QString error_report(std::exception_ptr error);
// The rich text of the uncaught-error box around `report`.
QString uncaught_error_html(const QString &report);

// Debug and info messages are dropped; warnings and errors reach standard
// error, one line each.
void install_log_rules();
