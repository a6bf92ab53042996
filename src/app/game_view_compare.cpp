#include "game_view_compare.h"

#include "job_progress_view.h"

#include "gameview/line_diff.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

namespace {

QPlainTextEdit *make_side(QWidget *parent)
{
    auto *edit = new QPlainTextEdit(parent);
    edit->setReadOnly(true);
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return edit;
}

// Marks the given blocks with a background colour.
void mark(QPlainTextEdit *edit, const std::vector<int> &blocks, const QColor &colour)
{
    QList<QTextEdit::ExtraSelection> selections;
    for (int block : blocks) {
        QTextEdit::ExtraSelection selection;
        selection.format.setBackground(colour);
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        selection.cursor = QTextCursor(edit->document()->findBlockByNumber(block));
        selections.append(selection);
    }
    edit->setExtraSelections(selections);
}

} // namespace

CompareView::CompareView(const QString &left_title, const QString &left_text, const QString &right_title,
                         const QString &right_text, bool dark, QWidget *parent)
    : QWidget(parent)
{
    const QStringList a = left_text.split(QLatin1Char('\n'));
    const QStringList b = right_text.split(QLatin1Char('\n'));
    const std::vector<gameview::DiffRow> rows = gameview::line_diff(a, b);

    // Both sides get a line per row, blank where a side has none, so the
    // rows stay level while scrolling.
    QStringList left_lines;
    QStringList right_lines;
    std::vector<int> left_marks;
    std::vector<int> right_marks;
    for (const gameview::DiffRow &row : rows) {
        if (row.changed) {
            ++m_changed;
            if (row.left >= 0)
                left_marks.push_back(int(left_lines.size()));
            if (row.right >= 0)
                right_marks.push_back(int(right_lines.size()));
        }
        left_lines.append(row.left >= 0 ? a[row.left] : QString());
        right_lines.append(row.right >= 0 ? b[row.right] : QString());
    }

    auto *layout = new QVBoxLayout(this);
    auto *summary = new QLabel(m_changed == 0 ? QStringLiteral("The two versions are the same text.")
                                              : counted(m_changed, QStringLiteral("changed line")) + QLatin1Char('.'),
                               this);
    layout->addWidget(summary);
    auto *sides = new QHBoxLayout;
    layout->addLayout(sides, 1);
    for (int side = 0; side < 2; ++side) {
        auto *column = new QVBoxLayout;
        column->addWidget(new QLabel(side == 0 ? left_title : right_title, this));
        QPlainTextEdit *edit = make_side(this);
        edit->setPlainText((side == 0 ? left_lines : right_lines).join(QLatin1Char('\n')));
        column->addWidget(edit, 1);
        sides->addLayout(column, 1);
        (side == 0 ? left : right) = edit;
    }
    mark(left, left_marks, dark ? QColor(0x6b, 0x2b, 0x2b) : QColor(0xff, 0xd6, 0xd6));
    mark(right, right_marks, dark ? QColor(0x2b, 0x5b, 0x2b) : QColor(0xd6, 0xf5, 0xd6));

    // One scroll position for both sides.
    for (auto [from, to] : {std::pair{left, right}, std::pair{right, left}}) {
        connect(from->verticalScrollBar(), &QScrollBar::valueChanged, to->verticalScrollBar(),
                &QScrollBar::setValue);
        connect(from->horizontalScrollBar(), &QScrollBar::valueChanged, to->horizontalScrollBar(),
                &QScrollBar::setValue);
    }
}
