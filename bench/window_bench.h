#pragma once
// What the benchmarks of the main window share: dialogs that may not ask or
// fail while measuring, one shown window over them, and the program's body.

#include "app/application.h"
#include "app/main_window.h"
#include "tabs/dialogs.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtGlobal>

#include <benchmark/benchmark.h>

// No dialog may open while measuring.
class NoDialogs : public Dialogs {
public:
    Button question(QWidget *, const QString &t, const QString &, Buttons, Button) override
    {
        qFatal("unexpected question %s", qPrintable(t));
    }
    void information(QWidget *, const QString &, const QString &) override {}
    void warning(QWidget *, const QString &, const QString &) override {}
    void critical(QWidget *, const QString &t, const QString &x) override
    {
        qFatal("unexpected error box %s: %s", qPrintable(t), qPrintable(x));
    }
    std::optional<QString> get_item(QWidget *, const QString &, const QString &,
                                    const QStringList &, int, bool) override
    {
        return std::nullopt;
    }
    std::optional<QString> get_text(QWidget *, const QString &, const QString &,
                                    const QString &) override
    {
        return std::nullopt;
    }
    std::optional<QString> get_wrapped_text(QWidget *, const QString &, const QString &,
                                            const QString &) override
    {
        return std::nullopt;
    }
    QString open_file(QWidget *, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    QStringList open_files(QWidget *, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    QString save_file(QWidget *, const QString &, const QString &, const QString &) override
    {
        return {};
    }
    std::optional<QColor> get_color(QWidget *, const QString &, const QColor &) override
    {
        return std::nullopt;
    }
    // The folder a benchmark extracts to.
    QString directory;
    QString existing_directory(QWidget *, const QString &, const QString &) override
    {
        return directory;
    }
    void uncaught_error(const QString &, const QString &report) override
    {
        qFatal("uncaught error %s", qPrintable(report));
    }
};


inline NoDialogs &bench_dialogs()
{
    static NoDialogs dialogs;
    return dialogs;
}

// One window for the whole run, shown at a modder's size.
inline MainWindow &bench_window()
{
    static MainWindow *window = [] {
        auto *made = new MainWindow(bench_dialogs());
        made->resize(1400, 900);
        made->show();
        QCoreApplication::processEvents();
        return made;
    }();
    return *window;
}

// Runs the registered benchmarks in an application of our own, with settings
// in a folder of the run's own and the offscreen platform unless one is set.
inline int run_window_benchmarks(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    install_log_rules();
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
