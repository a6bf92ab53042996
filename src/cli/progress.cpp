#include "cli/progress.h"

#include "cli/io.h"
#include "utils/utils.h"

#include <QFileInfo>

#include <unistd.h>

namespace {

// Edits of smaller archives are over before a line would help.
constexpr qint64 EDIT_PROGRESS_MIN = 64LL << 20;
// Redrawn at most this often.
constexpr qint64 REDRAW_MS = 100;

void write_err(const QByteArray &bytes)
{
    // Progress is a courtesy: a failed write to the terminal changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(::fileno(current_io().err), bytes.constData(), size_t(bytes.size()));
}

} // namespace

ProgressLine::ProgressLine(const char *what, bool wanted) : m_what(what)
{
    if (wanted && ::isatty(::fileno(current_io().err))) {
        m_scope.emplace(this);
        m_clock.start();
    }
}

ProgressLine::~ProgressLine()
{
    clear();
}

ProgressLine ProgressLine::for_edit(const QString &path)
{
    return ProgressLine("Saving", QFileInfo(path).size() > EDIT_PROGRESS_MIN);
}

void ProgressLine::started(qint64 total_files, qint64 total_bytes)
{
    m_total_files = total_files;
    m_total_bytes = total_bytes;
    m_files = 0;
    m_bytes = 0;
    draw(true);
}

void ProgressLine::advanced(qint64 files_done, qint64 bytes_done)
{
    m_files = files_done;
    m_bytes = bytes_done;
    draw(false);
}

QByteArray ProgressLine::format(const char *what, qint64 files_done, qint64 total_files,
                                qint64 bytes_done, qint64 total_bytes, qint64 elapsed_ms)
{
    QString line = QStringLiteral("%1: %2").arg(QLatin1String(what)).arg(files_done);
    if (total_files > 0)
        line += QStringLiteral("/%1").arg(total_files);
    line += QStringLiteral(" files, %1").arg(human_readable_size(bytes_done));
    if (total_bytes > 0)
        line += QStringLiteral(" of %1").arg(human_readable_size(total_bytes));
    if (elapsed_ms >= REDRAW_MS)
        line += QStringLiteral(", %1/s").arg(human_readable_size(bytes_done * 1000 / elapsed_ms));
    return line.toUtf8();
}

void ProgressLine::draw(bool force)
{
    if (!m_scope)
        return;
    const qint64 now = m_clock.elapsed();
    if (!force && m_last_draw_ms >= 0 && now - m_last_draw_ms < REDRAW_MS)
        return;
    m_last_draw_ms = now;
    // Back to the start of the line, the text, and the rest of the old line erased.
    write_err('\r' + format(m_what, m_files, m_total_files, m_bytes, m_total_bytes, now) + "\x1b[K");
    m_drawn = true;
}

void ProgressLine::clear()
{
    if (m_drawn)
        write_err("\r\x1b[K");
    m_drawn = false;
}
