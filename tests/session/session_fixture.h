/*
 * Shared ground for the session tests. SessionTest owns a temporary folder, writes archives into
 * it through an in-memory archive and reads files back. ScriptedQuestions answers the session's
 * questions from queues and records each one asked. An Observer connected to a session turns each
 * signal into a line of text. Its take() hands over and clears what was logged, so a test can
 * compare one step's signals at a time.
 */
#pragma once
// A session over archives written into a temporary folder, questions answered
// from a script, and a record of everything the session told its observers.

#include "session/archive_session.h"

#include "kistlib/memory_archive.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <utility>
#include <vector>

// Readable failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

using Files = std::vector<std::pair<QString, QByteArray>>;

// Each question pops the next queued answer. An empty queue records a test failure and answers No
// or false, so the session carries on.
class ScriptedQuestions : public SessionQuestions {
public:
    std::deque<Answer> overwrite_answers;
    std::deque<bool> changed_answers;
    // One line per question, in order: overwrite and the entry name, or changed and the file name
    // without its folder.
    QStringList asked;

    Answer overwrite(const QString &name) override
    {
        asked.append(QStringLiteral("overwrite ") + name);
        if (overwrite_answers.empty()) {
            ADD_FAILURE() << "unexpected overwrite question for " << name.toStdString();
            return Answer::No;
        }
        const Answer answer = overwrite_answers.front();
        overwrite_answers.pop_front();
        return answer;
    }
    bool save_over_changed_file(const QString &path) override
    {
        asked.append(QStringLiteral("changed ") + QFileInfo(path).fileName());
        if (changed_answers.empty()) {
            ADD_FAILURE() << "unexpected question about a changed file";
            return false;
        }
        const bool answer = changed_answers.front();
        changed_answers.pop_front();
        return answer;
    }
};

// Every signal of the session as one line of text, in order.
class Observer : public QObject {
public:
    explicit Observer(ArchiveSession &session)
    {
        auto join = [](const QStringList &names) { return names.join(QLatin1Char(',')); };
        connect(&session, &ArchiveSession::opened, this,
                [this](const QString &path) { log << "opened " + QFileInfo(path).fileName(); });
        connect(&session, &ArchiveSession::created, this, [this] { log << "created"; });
        connect(&session, &ArchiveSession::closed, this, [this] { log << "closed"; });
        connect(&session, &ArchiveSession::saved, this,
                [this](const QString &path) { log << "saved " + QFileInfo(path).fileName(); });
        connect(&session, &ArchiveSession::names_added, this,
                [this, join](const QStringList &names) { log << "added " + join(names); });
        connect(&session, &ArchiveSession::names_removed, this,
                [this, join](const QStringList &names) { log << "removed " + join(names); });
        connect(&session, &ArchiveSession::contents_replaced, this,
                [this, join](const QStringList &names) { log << "replaced " + join(names); });
        connect(&session, &ArchiveSession::content_stored, this,
                [this](const QString &name) { log << "stored " + name; });
        connect(&session, &ArchiveSession::name_renamed, this,
                [this](const QString &from, const QString &to) { log << "renamed " + from + ">" + to; });
        // The flag is dropped; only the count is logged.
        connect(&session, &ArchiveSession::unsaved_changed, this,
                [this](bool, int count) { log << QStringLiteral("unsaved %1").arg(count); });
    }
    // The lines logged since the last call.
    QStringList take()
    {
        // Swapping leaves log empty, so the next take() starts from this point.
        QStringList lines;
        lines.swap(log);
        return lines;
    }
    QStringList log;
};

class SessionTest : public ::testing::Test {
protected:
    // Writes the files as a fresh archive under file_name in the temporary folder, replacing any
    // file already there, and returns its path. A failed open is a test failure.
    QString write_archive(const QString &file_name, const Files &files)
    {
        auto archive = kistlib::InMemoryArchive::empty();
        for (const auto &[name, content] : files)
            archive->add_file(name, content);
        const QString path = folder.filePath(file_name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(archive->bytes());
        return path;
    }
    static QByteArray read_bytes(const QString &path)
    {
        QFile file(path);
        // An empty array is also what a file that could not be opened gives.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // folder_holder must stay declared before folder, which is built from its path. session is
    // declared last, so it is destroyed before the questions it may point to.
    QTemporaryDir folder_holder;
    QDir folder{folder_holder.path()};
    ScriptedQuestions questions;
    ArchiveSession session;
};
