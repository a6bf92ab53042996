/*
 * Drives a modal progress box from a Job's signals. follow() points the box at a job and connects
 * its progress, finished and destroyed signals. run() does the same, starts the job when needed
 * and then waits on it. The bar stays busy until a progress report carries a total, then counts in
 * thousandths. The box hides only through job_over; Escape and close are refused while a job is
 * followed.
 */
#include "job_progress_view.h"

#include "session/job.h"
#include "utils/utils.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

QString found_text(qint64 count, qint64 files)
{
    return QStringLiteral("Found <b>%1</b> %2 over <b>%3</b> %4. Filtering list.")
        .arg(count)
        .arg(noun(count, QStringLiteral("instance")))
        .arg(files)
        .arg(noun(files, QStringLiteral("file")));
}

JobProgressView::JobProgressView(QWidget *parent) : QDialog(parent)
{
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setWindowModality(Qt::ApplicationModal);
    setMinimumWidth(420);
    auto *layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::RichText);
    m_text->setWordWrap(true);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_counts = new QLabel(this);
    m_item = new QLabel(this);
    m_item->setTextFormat(Qt::PlainText);
    m_item->setMinimumWidth(380);
    auto *buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(QDialogButtonBox::Cancel);
    m_cancel->setAccessibleName(QStringLiteral("Cancel the job"));
    layout->addWidget(m_text);
    layout->addWidget(m_bar);
    layout->addWidget(m_counts);
    layout->addWidget(m_item);
    layout->addWidget(buttons);
    // One press disables Cancel and shows "Stopping..."; from then on show_progress leaves that
    // text in place.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (!m_job)
            return;
        m_cancel->setEnabled(false);
        m_item->setText(QStringLiteral("Stopping..."));
        m_job->cancel();
    });
}

void JobProgressView::follow(Job *job, const QString &title, const QString &text, bool cancellable)
{
    // The previous job's late signals would otherwise update or hide a box that now follows
    // another job.
    if (m_job)
        disconnect(m_job, nullptr, this, nullptr);
    m_job = job;
    setWindowTitle(title);
    m_text->setText(text);
    m_counts->clear();
    m_item->clear();
    // A 0..0 range makes the bar a busy indicator until the first report with a known total.
    m_bar->setRange(0, 0);
    m_cancel->setVisible(cancellable);
    m_cancel->setEnabled(cancellable);
    connect(job, &Job::progress, this, &JobProgressView::show_progress);
    connect(job, &Job::finished, this, &JobProgressView::job_over);
    // A job deleted without emitting finished still ends the box, so m_job never points to a
    // destroyed job.
    connect(job, &QObject::destroyed, this, [this] { job_over(); });
    adjustSize();
    show();
}

void JobProgressView::run(Job *job, const QString &title, const QString &text, bool cancellable)
{
    follow(job, title, text, cancellable);
    // Only a job that is neither running nor done is started; either way the call waits on it.
    if (!job->running() && !job->done())
        job->start();
    job->wait();
}

QString JobProgressView::text() const
{
    return m_text->text();
}

QString JobProgressView::counts() const
{
    return m_counts->text();
}

void JobProgressView::show_progress(qint64 done, qint64 total, qint64 bytes, const QString &item)
{
    if (total > 0) {
        // The bar counts in thousandths: a total past an int's range still fits.
        m_bar->setRange(0, 1000);
        // For example, 3 of 8 gives 3000 / 8 = 375 of 1000; when done exceeds total, the value
        // stays at 1000.
        m_bar->setValue(int(std::min<qint64>(1000, done * 1000 / total)));
        m_counts->setText(QStringLiteral("%1 of %2, %3")
                              .arg(done)
                              .arg(counted(total, QStringLiteral("file")),
                                   // Bytes are whole: "13 B", not "13.00 B".
                                   human_readable_size(bytes, bytes < 1024 ? 0 : 2)));
    }
    // The name is shown while Cancel is live or hidden (a job that cannot be cancelled), but not
    // after Cancel was pressed.
    if (m_cancel->isEnabled() || !m_cancel->isVisible())
        m_item->setText(m_item->fontMetrics().elidedText(item, Qt::ElideMiddle,
                                                          m_item->width()));
}

void JobProgressView::job_over()
{
    if (m_job)
        disconnect(m_job, nullptr, this, nullptr);
    // With m_job cleared, reject and closeEvent let the box close again.
    m_job = nullptr;
    hide();
}

void JobProgressView::reject()
{
    // Only the job's end closes the box.
    if (!m_job)
        QDialog::reject();
}

void JobProgressView::closeEvent(QCloseEvent *event)
{
    if (m_job)
        event->ignore();
    else
        QDialog::closeEvent(event);
}
