#pragma once
// What the benchmarks of single tabs share: a host window for the tab and a
// wait for its first paint.

#include "tabs/dialogs.h"
#include "tabs/tab_host.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

class Host : public TabHost {
public:
    Host() { (new QVBoxLayout(&window))->addWidget(row); }
    QWidget window;
    QTabWidget *row = new QTabWidget(&window);
    QWidget *host_widget() override { return &window; }
    QTabWidget *file_tabs() const override { return row; }
    QString encoding() const override { return QStringLiteral("latin_1"); }
    bool dark_mode() const override { return true; }
    Dialogs &dialogs() const override { return m_dialogs; }

private:
    mutable QtDialogs m_dialogs;
};

// Runs events until `widget`'s viewport has painted once.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *watched) { watched->installEventFilter(this); }
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
    // False when nothing painted within 10 s (a widget with no room never paints).
    bool wait()
    {
        QDeadlineTimer deadline(10000);
        while (!painted && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents(); // let the paint finish
        return painted;
    }
};
