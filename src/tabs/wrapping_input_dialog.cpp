/*
 * Builds a dialog whose label and plain-text box wrap inside a fixed width, and refits the box's
 * height whenever its text changes. The constructor connects the box's text-change signal to
 * adjustHeightToContent and makes the dialog the box's event filter, so Return or Enter accepts
 * instead of inserting a line. getText creates the dialog, sets the starting text, refits, runs it
 * modally and returns the trimmed text with the accepted flag.
 */
#include "wrapping_input_dialog.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

WrappingInputDialog::WrappingInputDialog(const QString &title, const QString &label,
                                         QWidget *parent, int fixed_width)
    : QDialog(parent)
{
    setWindowTitle(title);
    setFixedWidth(fixed_width);
    auto *layout = new QVBoxLayout(this);
    // The label may say at length why a name was refused: it wraps rather
    // than run past the fixed width.
    auto *label_widget = new QLabel(label, this);
    label_widget->setWordWrap(true);
    layout->addWidget(label_widget);
    textEdit = new QPlainTextEdit(this);
    textEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    textEdit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The height follows the content, so a vertical bar would only narrow the width the text wraps
    // in.
    textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEdit->installEventFilter(this);
    layout->addWidget(textEdit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(textEdit, &QPlainTextEdit::textChanged, this,
            &WrappingInputDialog::adjustHeightToContent);
    // Fits the still-empty box once, so it starts at the minimum height.
    adjustHeightToContent();
}

void WrappingInputDialog::adjustHeightToContent()
{
    // A plain-text box's own layout measures lines; lay the text out in an
    // ordinary document of the same font and wrapping to measure pixels.
    const QTextDocument *own = textEdit->document();
    QTextDocument document;
    document.setDefaultFont(textEdit->font());
    QTextOption option = own->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document.setDefaultTextOption(option);
    document.setDocumentMargin(own->documentMargin());
    document.setPlainText(textEdit->toPlainText());
    // Before the dialog is first shown its viewport has no size yet; the
    // laid-out box's contents are what the viewport will get.
    if (QLayout *own_layout = layout())
        own_layout->activate();
    document.setTextWidth(textEdit->contentsRect().width());
    const qreal line = textEdit->fontMetrics().lineSpacing();
    const qreal content = document.size().height();
    const QMargins margins = textEdit->contentsMargins();
    // The floor is 1.6 lines, for example 32 pixels at a line spacing of 20; otherwise the text
    // height plus the box's top and bottom margins, the document margin and 12 pixels of padding.
    const qreal wanted = std::max(line * 1.6, content + margins.top() + margins.bottom()
                                                  + document.documentMargin() + 12);
    // A wanted height of 312.7 becomes 300; 45.9 is floored to 45.
    const int height = std::min(300, int(std::floor(wanted)));
    textEdit->setFixedHeight(height);
    // Lets the dialog grow or shrink to the box's new fixed height.
    adjustSize();
}

bool WrappingInputDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == textEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Modifiers are not checked, so Shift+Return also accepts; returning true keeps the key
        // from reaching the box, which would insert a line break.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::pair<QString, bool> WrappingInputDialog::getText(QWidget *parent, const QString &title,
                                                      const QString &label, const QString &text,
                                                      int fixed_width)
{
    WrappingInputDialog dialog(title, label, parent, fixed_width);
    dialog.textEdit->setPlainText(text);
    dialog.adjustHeightToContent();
    const bool ok = dialog.exec() == QDialog::Accepted;
    // Trimming drops surrounding spaces and line breaks; the text is returned even when the dialog
    // is cancelled, paired with false.
    return {dialog.textEdit->toPlainText().trimmed(), ok};
}
