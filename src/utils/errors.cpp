#include "errors.h"

#include <execinfo.h>

#include <cstdlib>

QuenbarError::QuenbarError(const QString &message)
    : m_message(message), m_utf8(message.toStdString())
{
    // Raw frames only: symbolising is slow and only the error report needs it.
    void *frames[48];
    const int count = backtrace(frames, 48);
    m_frames.assign(frames, frames + count);
}

QString QuenbarError::trace() const
{
    if (m_frames.empty())
        return {};
    char **symbols = backtrace_symbols(m_frames.data(), int(m_frames.size()));
    if (!symbols)
        return {};
    QString result;
    // Frame 0 is this class's constructor.
    for (size_t i = 1; i < m_frames.size(); ++i)
        result += QString::fromLocal8Bit(symbols[i]) + QLatin1Char('\n');
    std::free(symbols);
    return result;
}
