/*
 * Implements the Dialogs interface with Qt's static dialog helpers, one short method per call. The
 * input and colour dialogs turn Qt's accept flag or invalid colour into an empty optional on
 * Cancel. The file dialogs pass on Qt's empty string or empty list unchanged. uncaught_error
 * builds its own QMessageBox so it can add a copy button.
 */
#include "dialogs.h"

#include "wrapping_input_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>

Dialogs::Button QtDialogs::question(QWidget *parent, const QString &title, const QString &text,
                                    Buttons buttons, Button default_button)
{
    return QMessageBox::question(parent, title, text, buttons, default_button);
}

void QtDialogs::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text);
}

void QtDialogs::warning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text);
}

void QtDialogs::critical(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::critical(parent, title, text);
}

std::optional<QString> QtDialogs::get_item(QWidget *parent, const QString &title,
                                           const QString &label, const QStringList &items,
                                           int current, bool editable)
{
    bool ok = false;
    // `ok` is false when the user cancels; the returned string is then not used.
    const QString item = QInputDialog::getItem(parent, title, label, items, current, editable, &ok);
    if (!ok)
        return std::nullopt;
    return item;
}

std::optional<QString> QtDialogs::get_text(QWidget *parent, const QString &title,
                                           const QString &label, const QString &text)
{
    bool ok = false;
    const QString result =
        QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    if (!ok)
        return std::nullopt;
    return result;
}

std::optional<QString> QtDialogs::get_wrapped_text(QWidget *parent, const QString &title,
                                                   const QString &label, const QString &text)
{
    // The helper returns the text together with whether the dialog was accepted.
    const auto [result, ok] = WrappingInputDialog::getText(parent, title, label, text);
    if (!ok)
        return std::nullopt;
    return result;
}

QString QtDialogs::open_file(QWidget *parent, const QString &title, const QString &dir,
                             const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QStringList QtDialogs::open_files(QWidget *parent, const QString &title, const QString &dir,
                                  const QString &filter)
{
    return QFileDialog::getOpenFileNames(parent, title, dir, filter);
}

QString QtDialogs::save_file(QWidget *parent, const QString &title, const QString &dir,
                             const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, title, dir, filter);
}

QString QtDialogs::existing_directory(QWidget *parent, const QString &title, const QString &dir)
{
    return QFileDialog::getExistingDirectory(parent, title, dir);
}

void QtDialogs::uncaught_error(const QString &html, const QString &report)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Uncaught Exception"), html);
    // Rich text, and TextBrowserInteraction lets the user follow and select the links in `html`.
    box.setTextFormat(Qt::RichText);
    box.setTextInteractionFlags(Qt::TextBrowserInteraction);
    QPushButton *copy = box.addButton(QStringLiteral("Copy to clipboard"), QMessageBox::ActionRole);
    // One role for both keeps them in this order on every platform layout.
    QPushButton *ok = box.addButton(QStringLiteral("Ok"), QMessageBox::ActionRole);
    // Enter and Escape both press Ok, so the report is copied only after an explicit click on the
    // copy button.
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    // clickedButton is read after exec() returns, when the box has closed.
    if (box.clickedButton() == copy)
        QApplication::clipboard()->setText(report);
}

std::optional<QColor> QtDialogs::get_color(QWidget *parent, const QString &title,
                                           const QColor &initial)
{
    // QColorDialog returns an invalid colour when cancelled, which becomes an empty optional.
    const QColor color = QColorDialog::getColor(initial, parent, title);
    if (!color.isValid())
        return std::nullopt;
    return color;
}
