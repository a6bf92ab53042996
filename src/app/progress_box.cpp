/*
 * Keeps a message box open against every way of closing it except its own. done() and closeEvent()
 * refuse until finish() sets m_closable, and finish() then lets done() record the result and
 * close() take effect.
 */
#include "progress_box.h"

#include <QCloseEvent>
#include <QLabel>

ProgressBox::ProgressBox(const QString &title, const QString &text,
                         QMessageBox::StandardButtons buttons, QWidget *parent)
    : QMessageBox(QMessageBox::Information, title, text, buttons, parent)
{
    // Set again: a box built without buttons otherwise gets an OK button when shown.
    setStandardButtons(buttons);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setEscapeButton(static_cast<QAbstractButton *>(nullptr));
}

void ProgressBox::finish(int result)
{
    m_closable = true;
    done(result);
    close();
}

void ProgressBox::show_text(const QString &text, bool refit)
{
    // This child is the label QMessageBox uses for its text. If it is not found, setText is used
    // instead.
    auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (refit || !label)
        setText(text);
    else
        label->setText(text);
}

void ProgressBox::done(int result)
{
    if (m_closable)
        QMessageBox::done(result);
}

void ProgressBox::closeEvent(QCloseEvent *event)
{
    if (m_closable)
        QMessageBox::closeEvent(event);
    else
        event->ignore();
}
