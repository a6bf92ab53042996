/*
 * Shared services for command sets. attempt runs a command and turns a QuenbarError into a logged
 * warning box. refuse_while_busy turns away commands while the session runs a job, naming that job
 * from the kind recorded at job_started. The context also answers the session's questions about
 * overwriting and about saving over a changed file; the constructor registers it with the session
 * so those prompts come here.
 */
#include "command_context.h"

#include "tabs/dialogs.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcWindow, "quenbar.window")

JobWords job_words(JobKind kind)
{
    // Each kind gives a title, a phrase for the busy message and a text with %1; Save and any
    // unlisted value fall through to the saving words.
    switch (kind) {
    case JobKind::Merge:
        return {QStringLiteral("Merging archives"), QStringLiteral("merging an archive"),
                QStringLiteral("Merging %1 into the archive")};
    case JobKind::ExtractAll:
        return {QStringLiteral("Extracting files"), QStringLiteral("extracting files"),
                QStringLiteral("Extracting files to %1")};
    case JobKind::Search:
        return {QStringLiteral("Search in progress"), QStringLiteral("searching the archive"),
                QStringLiteral("Searching the archive for %1")};
    case JobKind::Save:
        break;
    }
    return {QStringLiteral("Saving the archive"), QStringLiteral("saving"), QStringLiteral("Saving %1")};
}

CommandContext::CommandContext(ArchiveSession &session, Dialogs &dialogs, Settings &settings,
                               QWidget *window)
    : QObject(window), m_session(session), m_dialogs(dialogs), m_settings(settings),
      m_window(window)
{
    session.set_questions(this);
    // The kind is recorded at each job start, so refuse_while_busy can name the job that is
    // running.
    connect(&session, &ArchiveSession::job_started, this,
            [this](JobKind kind) { m_job_kind = kind; });
}

bool CommandContext::attempt(const std::function<void()> &command)
{
    try {
        command();
        // Only QuenbarError is caught; other exceptions reach the caller.
        return true;
    } catch (const QuenbarError &error) {
        qCWarning(lcWindow).noquote() << error.type_name() << error.message();
        m_dialogs.warning(m_window, QStringLiteral("Error"), error.message());
        return false;
    }
}

bool CommandContext::refuse_while_busy()
{
    if (!m_session.busy())
        return false;
    // During a search this shows "Busy: searching the archive; try again when it has finished" for
    // five seconds.
    show_message(
        QStringLiteral("Busy: %1; try again when it has finished").arg(job_words(m_job_kind).busy_with), 5000);
    return true;
}

bool CommandContext::report_changed_archive()
{
    try {
        // check_source throws ArchiveChangedError when the source changed; true tells the caller
        // to stop its command.
        m_session.check_source();
        return false;
    } catch (const ArchiveChangedError &error) {
        m_dialogs.warning(m_window, QStringLiteral("Archive changed"), error.message());
        return true;
    }
}

SessionQuestions::Answer CommandContext::overwrite(const QString &name)
{
    const auto answer = m_dialogs.question(
        m_window, QStringLiteral("Overwrite file?"),
        QStringLiteral("<b>%1</b> already exists, overwrite?").arg(name),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll, QMessageBox::No);
    // No is the default button; any answer other than Yes or YesToAll counts as No.
    if (answer == QMessageBox::YesToAll)
        return Answer::YesToAll;
    return answer == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

bool CommandContext::save_over_changed_file(const QString &file)
{
    // Only the file name is shown, HTML-escaped, and No is the default, so only an explicit Yes
    // saves over the changed file.
    const auto answer = m_dialogs.question(
        m_window, QStringLiteral("Archive changed"),
        QStringLiteral("<b>%1</b> was changed by another program since it was opened. Save over "
                       "it and lose those changes?")
            .arg(QFileInfo(file).fileName().toHtmlEscaped()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}
