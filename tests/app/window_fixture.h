#pragma once
// A main window over scripted dialogs, fresh settings for every test, and a
// folder for the archives a test writes.

#include "support/archive_behind.h"
#include "support/scripted_dialogs.h"

#include "app/archive_lifecycle.h"
#include "app/edit_commands.h"
#include "app/file_list.h"
#include "app/file_tab_row.h"
#include "app/filter_row.h"
#include "app/list_tabs.h"
#include "app/main_window.h"
#include "app/job_progress_view.h"
#include "tabs/search_box.h"
#include "app/settings.h"
#include "session/archive_session.h"
#include "kistlib/memory_archive.h"

#include <QCheckBox>
#include <QPushButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

using Files = std::vector<std::pair<QString, QByteArray>>;

inline void clear_settings()
{
    QSettings store(QStringLiteral("Ostrel inc."), QStringLiteral("Zevidovu2"));
    store.clear();
    store.sync();
}

// Merges `path` into the window's archive; the names merged, none after a message.
inline QStringList merged(MainWindow &window, const QString &path)
{
    const std::optional<MergeResult> result = window.edits()->merge_archive(path);
    return result ? result->merged : QStringList();
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { clear_settings(); }
    void TearDown() override
    {
        window.reset();
        dialogs.expect_idle();
    }

    MainWindow &make_window(const QString &archive_path = QString())
    {
        window = std::make_unique<MainWindow>(dialogs, archive_path);
        return *window;
    }

    // Writes an archive holding `files` into the test folder.
    QString write_archive(const QString &file_name, const Files &files,
                          const QString &magic = QStringLiteral("BIG4"))
    {
        auto archive = kistlib::InMemoryArchive::empty(magic);
        for (const auto &[name, content] : files)
            archive->add_file(name, content);
        const QString path = folder.filePath(file_name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(archive->bytes());
        return path;
    }
    QString write_text(const QString &file_name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(file_name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        return path;
    }

    FileList *active() const { return window->lists()->active_list(); }
    // What closing the window (its close button, Alt+F4) does; whether it closed.
    bool close_window() const
    {
        QCloseEvent close;
        QCoreApplication::sendEvent(window.get(), &close);
        return close.isAccepted();
    }

    QTemporaryDir folder_holder;
    QDir folder{folder_holder.path()};
    ScriptedDialogs dialogs;
    std::unique_ptr<MainWindow> window;
};
