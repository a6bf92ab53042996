/*
 * Routes messages of the quenbar.w3d logging category into one list shared by every LogCapture,
 * and answers that list filtered by message type. The constructor empties the list, turns the
 * category on and installs the handler; the destructor puts back the handler it replaced.
 */
#include "support/chunk_writer.h"

#include <QLoggingCategory>

namespace w3dtest {

namespace {

QList<LogCapture::Entry> g_entries;

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && QByteArray(context.category) == "quenbar.w3d")
        g_entries.append({type, message});
}

QStringList of_type(QtMsgType type)
{
    QStringList out;
    for (const auto &e : g_entries)
        if (e.type == type)
            out.append(e.text);
    return out;
}

}  // namespace

LogCapture::LogCapture()
{
    g_entries.clear();
    // This replaces any filter rules set before and enables every message type of the category, so
    // infos() sees info messages as well as warnings.
    QLoggingCategory::setFilterRules(QStringLiteral("quenbar.w3d=true"));
    m_previous = qInstallMessageHandler(handler);
}

LogCapture::~LogCapture() { qInstallMessageHandler(m_previous); }

const QList<LogCapture::Entry> &LogCapture::entries() const { return g_entries; }

QStringList LogCapture::warnings() const { return of_type(QtWarningMsg); }

QStringList LogCapture::infos() const { return of_type(QtInfoMsg); }

}  // namespace w3dtest
