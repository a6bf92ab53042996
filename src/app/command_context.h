#pragma once
// What the window's commands share: the session they change, the dialogs
// they ask with, the settings they read, the window their boxes belong to;
// the checks every command makes first; and the session's questions, asked
// with message boxes.

#include "session/archive_session.h"

#include <QObject>

#include <functional>

class Dialogs;
class Settings;
class QWidget;

// The words for a job of each kind: the progress box's title, what the
// status bar says the program is busy with, and the box's text around the
// job's subject (%1, in bold).
struct JobWords {
    QString title;
    QString busy_with;
    QString text;
};
JobWords job_words(JobKind kind);

class CommandContext : public QObject, public SessionQuestions {
    Q_OBJECT
public:
    // Answers the session's questions from now on.
    CommandContext(ArchiveSession &session, Dialogs &dialogs, Settings &settings, QWidget *window);

    ArchiveSession &session() const { return m_session; }
    Dialogs &dialogs() const { return m_dialogs; }
    Settings &settings() const { return m_settings; }
    // The parent of the commands' boxes.
    QWidget *window() const { return m_window; }

    // Runs a command of the user's. An error the user can act on (a name that
    // is taken, missing or refused, a file that cannot be read or written, an
    // archive that cannot be read) is shown with its message in a plain box
    // titled "Error", and false returned; anything else is a fault and goes
    // on to the uncaught-error report.
    bool attempt(const std::function<void()> &command);
    // Says that a job holds the archive; whether one does.
    bool refuse_while_busy();
    // Shows the reason an archive cannot be read any more; true if it was that.
    bool report_changed_archive();
    // A short message for the status bar; `timeout` in milliseconds, 0 until replaced.
    void show_message(const QString &text, int timeout = 0) { emit message(text, timeout); }

    Answer overwrite(const QString &name) override;
    bool save_over_changed_file(const QString &path) override;

signals:
    void message(const QString &text, int timeout);

private:
    ArchiveSession &m_session;
    Dialogs &m_dialogs;
    Settings &m_settings;
    QWidget *m_window;
    JobKind m_job_kind = JobKind::Save;
};

// A set of the window's commands, with what they share at hand.
class CommandSet : public QObject {
public:
    explicit CommandSet(CommandContext &context, QObject *parent = nullptr)
        : QObject(parent), m_context(context)
    {
    }

protected:
    ArchiveSession &session() const { return m_context.session(); }
    Settings &settings() const { return m_context.settings(); }
    Dialogs &dialogs() const { return m_context.dialogs(); }
    QWidget *window() const { return m_context.window(); }

    CommandContext &m_context;
};
