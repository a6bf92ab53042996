#pragma once
// The box that shows a running job: what it does, files done of the total,
// the bytes so far, the name at hand, and Cancel. It covers the window while
// the job holds the archive and closes only when the job has finished:
// Escape and the window manager's close (Alt+F4) do not end it.

#include "utils/utils.h"

#include <QDialog>

class Job;
class QLabel;
class QProgressBar;
class QPushButton;

class JobProgressView : public QDialog {
    Q_OBJECT
public:
    explicit JobProgressView(QWidget *parent);

    // Shows `job`, which runs or is about to, until it has finished.
    // `cancellable`: whether the job stops cleanly when asked.
    void follow(Job *job, const QString &title, const QString &text, bool cancellable = true);
    // Starts `job` when it has not started, shows it and returns once it has
    // finished, the window answering meanwhile.
    void run(Job *job, const QString &title, const QString &text, bool cancellable = true);

    QString text() const;
    QString counts() const;
    QPushButton *cancel_button() const { return m_cancel; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void show_progress(qint64 done, qint64 total, qint64 bytes, const QString &item);
    void job_over();

    QLabel *m_text = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_counts = nullptr;
    QLabel *m_item = nullptr;
    QPushButton *m_cancel = nullptr;
    Job *m_job = nullptr;
};

// "Found <b>2</b> instances over <b>1</b> file. Filtering list."
QString found_text(qint64 count, qint64 files);
