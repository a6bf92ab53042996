#pragma once
// The progress line of long commands: on standard error, only when it is a
// terminal, redrawn in place and cleared at the end.

#include "kistlib/progress.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <optional>

class ProgressLine : public kistlib::ProgressObserver {
public:
    // Follows what the library reports on this thread while it lives.
    // `what` begins the line ("Extracting"); with `wanted` false, or when
    // standard error is not a terminal, nothing is ever shown.
    explicit ProgressLine(const char *what, bool wanted = true);
    ~ProgressLine() override;
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

    // The line for an edit of the archive at `path`: only for large archives.
    static ProgressLine for_edit(const QString &path);

    void started(qint64 total_files, qint64 total_bytes) override;
    void advanced(qint64 files_done, qint64 bytes_done) override;

    // "Searching: 12/40 files, 1.50 MB of 3.00 MB, 750.00 KB/s" (totals
    // left out where unknown, the rate until a moment has passed).
    static QByteArray format(const char *what, qint64 files_done, qint64 total_files,
                             qint64 bytes_done, qint64 total_bytes, qint64 elapsed_ms);

private:
    void draw(bool force);
    void clear();

    const char *m_what;
    std::optional<kistlib::ProgressScope> m_scope;
    QElapsedTimer m_clock;
    qint64 m_last_draw_ms = -1;
    qint64 m_total_files = 0;
    qint64 m_total_bytes = 0;
    qint64 m_files = 0;
    qint64 m_bytes = 0;
    bool m_drawn = false;
};
