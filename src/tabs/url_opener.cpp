#include "url_opener.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace {

UrlOpener &current_opener()
{
    static UrlOpener opener;
    return opener;
}

// A launcher that ran this long started a program: its exit status is that
// program's, no longer an answer about opening the file.
constexpr qint64 LAUNCH_ANSWER_MS = 30000;

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
// The desktop's launcher says by its exit status whether a program took the
// file (no program for the type: a non-zero status), which
// QDesktopServices does not pass on. False when there is no launcher.
bool launch_with_xdg_open(const QUrl &url, QObject *context, const std::function<void()> &failed)
{
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty() || !url.isLocalFile())
        return false;
    // Not owned by the tab: closing the tab must not kill a launcher that
    // waits for the program it started. It deletes itself when it ends.
    auto *process = new QProcess();
    process->setProgram(launcher);
    process->setArguments({url.toLocalFile()});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto clock = std::make_shared<QElapsedTimer>();
    const bool has_context = context != nullptr;
    QPointer<QObject> guard(context);
    auto report = [guard, has_context, failed] {
        if (failed && (!has_context || guard))
            failed();
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, clock, report](int code, QProcess::ExitStatus status) {
                         if (status == QProcess::NormalExit && code != 0
                             && clock->elapsed() < LAUNCH_ANSWER_MS)
                             report();
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart)
                             return;
                         report();
                         process->deleteLater();
                     });
    clock->start();
    process->start();
    return true;
}
#endif

} // namespace

void set_url_opener(UrlOpener opener)
{
    current_opener() = std::move(opener);
}

void open_url(const QUrl &url, QObject *context, std::function<void()> failed)
{
    if (current_opener()) {
        if (!current_opener()(url) && failed)
            failed();
        return;
    }
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (launch_with_xdg_open(url, context, failed))
        return;
#else
    Q_UNUSED(context);
#endif
    if (!QDesktopServices::openUrl(url) && failed)
        failed();
}
