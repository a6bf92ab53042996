/*
 * Wraps event delivery so that an exception leaving a handler is caught, written to standard error
 * and then shown once in the uncaught-error box. error_report turns the exception into text, from
 * a QuenbarError's type, message and trace or a std::exception's type and what();
 * uncaught_error_html escapes that text into the box. install_log_rules sets message filtering and
 * a one-line format.
 */
#include "application.h"

#include "tabs/dialogs.h"
#include "utils/errors.h"

#include <QLoggingCategory>

#include <cstdio>
#include <typeinfo>

#ifndef QUENBAR_ISSUES_URL
// Without a URL given at build time, the box's link is empty.
#define QUENBAR_ISSUES_URL ""
#endif

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    setOrganizationName(QStringLiteral("Ostrel inc."));
    setApplicationName(QStringLiteral("Quenbar"));
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        // After a caught exception the event counts as unhandled, and the event loop keeps
        // running.
        return QApplication::notify(receiver, event);
    } catch (...) {
        report_uncaught(std::current_exception());
        return false;
    }
}

void Application::report_uncaught(std::exception_ptr error)
{
    // When called from a catch block with no pointer, the exception being handled is reported.
    if (!error)
        error = std::current_exception();
    const QString report = error_report(error);
    std::fprintf(stderr, "Uncaught exception:\n%s\n", report.toLocal8Bit().constData());
    // Flushed before the box is shown, so the report is kept even if showing the box fails.
    std::fflush(stderr);
    // An error raised while the box itself is up goes to standard error only,
    // so a failing paint cannot stack boxes without end.
    if (!m_dialogs || m_reporting)
        return;
    m_reporting = true;
    // Anything the box throws is swallowed, so m_reporting is always cleared afterwards.
    try {
        m_dialogs->uncaught_error(uncaught_error_html(report), report);
    } catch (...) {
    }
    m_reporting = false;
}

QString error_report(std::exception_ptr error)
{
    try {
        // Rethrowing lets the catch clauses choose the wording by type; QuenbarError is tried
        // before std::exception.
        if (error)
            std::rethrow_exception(error);
        return QStringLiteral("Unknown error");
    } catch (const QuenbarError &e) {
        QString report = QLatin1String(e.type_name()) + QStringLiteral(": ") + e.message();
        const QString trace = e.trace().trimmed();
        if (!trace.isEmpty())
            report += QStringLiteral("\nCall trace (most recent call first):\n") + trace;
        return report;
    } catch (const std::exception &e) {
        // typeid names are implementation-defined and may be mangled.
        return QLatin1String(typeid(e).name()) + QStringLiteral(": ")
               + QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QString uncaught_error_html(const QString &report)
{
    // The report is HTML-escaped, so angle brackets or ampersands in messages show literally
    // inside the pre block.
    return QStringLiteral("Oops. An unexpected error occured. Please copy and submit to "
                          "<a href=\"%1\">here</a> if possible.<br><pre>%2</pre>")
        .arg(QStringLiteral(QUENBAR_ISSUES_URL), report.toHtmlEscaped());
}

void install_log_rules()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    qSetMessagePattern(QStringLiteral(
        "%{if-warning}warning%{endif}%{if-critical}error%{endif}%{if-fatal}fatal%{endif}"
        "%{if-category} %{category}%{endif}: %{message}"));
}
