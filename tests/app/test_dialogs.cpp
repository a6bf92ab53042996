// The production uncaught-error box, driven by clicking its buttons.

#include "app/application.h"
#include "tabs/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Clicks the button with `text` of the box that is up once the event loop runs.
void click_later(const QString &text, QStringList &buttons, QString &title, bool &selectable)
{
    // The zero-delay timer fires only once the event loop runs, which happens inside the modal box
    // that uncaught_error shows. The lambda captures the caller's locals by reference and copies
    // the text.
    QTimer::singleShot(0, [&, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A failed ASSERT here only leaves the lambda, not the test.
        ASSERT_TRUE(box);
        title = box->windowTitle();
        const auto label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        selectable = label && (label->textInteractionFlags() & Qt::TextSelectableByMouse);
        QPushButton *target = nullptr;
        // Buttons in the order the box lays them out.
        QList<QPushButton *> all = box->findChildren<QPushButton *>();
        // findChildren gives no layout order. Sorting by x lists the buttons left to right, as the
        // user sees them.
        std::sort(all.begin(), all.end(),
                  [](QPushButton *a, QPushButton *b) { return a->x() < b->x(); });
        for (QPushButton *button : all) {
            buttons.append(button->text());
            if (button->text() == text)
                target = button;
        }
        ASSERT_TRUE(target);
        target->click();
    });
}

} // namespace

TEST(UncaughtErrorBox, CopiesTheReportOrJustCloses)
{
    QtDialogs dialogs;
    const QString report = QStringLiteral("ValueError: Size must be non-negative");
    // The clipboard is seeded so the Ok case can show that the box did not copy anything.
    QApplication::clipboard()->setText(QStringLiteral("before"));

    QStringList buttons;
    QString title;
    bool selectable = false;
    // The click is queued before the blocking call that raises the box.
    click_later(QStringLiteral("Ok"), buttons, title, selectable);
    dialogs.uncaught_error(uncaught_error_html(report), report);
    EXPECT_EQ(title, "Uncaught Exception");
    EXPECT_EQ(buttons, QStringList({"Copy to clipboard", "Ok"}));
    EXPECT_TRUE(selectable);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");

    buttons.clear();
    click_later(QStringLiteral("Copy to clipboard"), buttons, title, selectable);
    dialogs.uncaught_error(uncaught_error_html(report), report);
    // Copy puts the plain report on the clipboard, not the HTML shown in the box.
    EXPECT_EQ(QApplication::clipboard()->text(), report);
}
