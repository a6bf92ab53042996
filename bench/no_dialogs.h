/*
 * Answers every dialog without showing one: questions, error boxes and uncaught errors end the
 * process through qFatal, information and warnings are dropped, item, text and file pickers give
 * back nothing, and the folder picker gives back the public directory field. A benchmark sets that
 * field before the action that asks for a folder.
 */
#pragma once
// Dialogs for benchmarks: nothing may ask or fail while measuring.

#include "tabs/dialogs.h"

#include <QtGlobal>

// No dialog may open while measuring.
class NoDialogs : public Dialogs {
public:
    // qFatal does not return, so no Button value is ever produced here.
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
    // An empty optional is the same result a dismissed prompt would give.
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
    // The folder a benchmark extracts to.
    QString directory;
    // An empty string here, the field's default, means no folder was chosen.
    QString existing_directory(QWidget *, const QString &, const QString &) override
    {
        return directory;
    }
    void uncaught_error(const QString &, const QString &report) override
    {
        qFatal("uncaught error %s", qPrintable(report));
    }
};

