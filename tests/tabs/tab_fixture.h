#pragma once
// A row of file tabs standing in for the window, over an archive built in memory.

#include "kistlib/memory_archive.h"
#include "session/archive_session.h"
#include "tabs/generic_tab.h"
#include "tabs/tab_host.h"
#include "support/archive_behind.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// Runs the event loop until `done` or the time is up; the watcher and the
// player report from other threads.
inline bool wait_for(const std::function<bool()> &done, int ms = 3000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

inline void write_file(const QString &path, const QByteArray &bytes)
{
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    out.write(bytes);
}

// The archive a test's tabs show, owned by a session as the window's is.
class TabArchive {
public:
    TabArchive() { session.adopt(kistlib::InMemoryArchive::empty(), QString()); }
    kistlib::BaseArchive *archive() const { return &behind(session); }
    // Stores the files added so far, so that only the tabs' own edits are pending.
    void settle()
    {
        session.adopt(std::make_unique<kistlib::InMemoryArchive>(archive()->bytes()), QString());
    }

    ArchiveSession session;
};

class FakeHost : public TabHost {
public:
    QWidget window;
    QTabWidget *row = new QTabWidget(&window);

    QWidget *host_widget() override { return &window; }
    QTabWidget *file_tabs() const override { return row; }
    QString encoding() const override { return chosen_encoding; }
    bool dark_mode() const override { return false; }
    Dialogs &dialogs() const override { return scripted; }

    mutable ScriptedDialogs scripted;
    QString chosen_encoding = QStringLiteral("latin_1");
};

class TabTest : public ::testing::Test, public TabArchive {
protected:
    // The QApplication comes from the tests' shared main.
    void SetUp() override { host = std::make_unique<FakeHost>(); }

    void add(const QString &name, const QByteArray &content) { archive()->add_file(name, content); }

    std::unique_ptr<FakeHost> host;
};
