/*
 * Lines up two texts with a line diff and shows them in two read-only, unwrapped editors whose
 * scroll bars follow each other. compare_texts splits each text on line feeds, walks the diff rows
 * and appends one line per row to both sides, blank where a side has none, recording the changed
 * rows per side; CompareView fills the editors from that result and colours the marked blocks.
 * Since both sides always get the same number of lines, a block number means the same row on
 * either side.
 */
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
    // No wrapping keeps one text line per block, so block numbers match the rows.
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Both sides keep their horizontal bar, so their pages hold as many
    // lines and one scroll position shows the same rows on both.
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return edit;
}

// Marks the given blocks with a background colour.
void mark(QPlainTextEdit *edit, const std::vector<int> &blocks, const QColor &colour)
{
    // Extra selections leave the text untouched; setting them replaces any marks the editor had.
    QList<QTextEdit::ExtraSelection> selections;
    for (int block : blocks) {
        QTextEdit::ExtraSelection selection;
        selection.format.setBackground(colour);
        // Full width colours the whole line, so a blank row is marked too.
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        // The numbers are the output rows from compare_texts, which are also block numbers.
        selection.cursor = QTextCursor(edit->document()->findBlockByNumber(block));
        selections.append(selection);
    }
    edit->setExtraSelections(selections);
}

} // namespace

ComparedText compare_texts(const QString &left_text, const QString &right_text)
{
    // Splitting keeps an empty last piece after a final line feed, so a text ending in one gets an
    // extra blank row.
    const QStringList a = left_text.split(QLatin1Char('\n'));
    const QStringList b = right_text.split(QLatin1Char('\n'));
    ComparedText out;
    for (const gameview::DiffRow &row : gameview::line_diff(a, b)) {
        if (row.changed) {
            ++out.changed;
            // A changed row is marked on each side that has a line there: a line only on the right
            // is marked only on the right, and one only on the left only on the left.
            if (row.left >= 0)
                out.left_marks.push_back(int(out.left.size()));
            if (row.right >= 0)
                out.right_marks.push_back(int(out.right.size()));
        }
        // An index of -1 means no line; the side gets a blank so both lists grow together.
        out.left.append(row.left >= 0 ? a[row.left] : QString());
        out.right.append(row.right >= 0 ? b[row.right] : QString());
    }
    return out;
}

CompareView::CompareView(const QString &left_title, const QString &left_text, const QString &right_title,
                         const QString &right_text, bool dark, QWidget *parent)
    : CompareView(left_title, right_title, compare_texts(left_text, right_text), dark, parent)
{
}

CompareView::CompareView(const QString &left_title, const QString &right_title, const ComparedText &rows, bool dark,
                         QWidget *parent)
    : QWidget(parent), m_changed(rows.changed)
{
    // Both sides get a line per row, so the rows stay level while scrolling.
    auto *layout = new QVBoxLayout(this);
    // Zero changed rows gives the same-text message; otherwise the count of changed rows is shown.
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
        edit->setPlainText((side == 0 ? rows.left : rows.right).join(QLatin1Char('\n')));
        column->addWidget(edit, 1);
        sides->addLayout(column, 1);
        (side == 0 ? left : right) = edit;
    }
    // Each side has its own mark colour, a dark or a light one by dark.
    mark(left, rows.left_marks, dark ? QColor(0x6b, 0x2b, 0x2b) : QColor(0xff, 0xd6, 0xd6));
    mark(right, rows.right_marks, dark ? QColor(0x2b, 0x5b, 0x2b) : QColor(0xd6, 0xf5, 0xd6));

    // One scroll position for both sides.
    for (auto [from, to] : {std::pair{left, right}, std::pair{right, left}}) {
        connect(from->verticalScrollBar(), &QScrollBar::valueChanged, to->verticalScrollBar(),
                &QScrollBar::setValue);
        connect(from->horizontalScrollBar(), &QScrollBar::valueChanged, to->horizontalScrollBar(),
                &QScrollBar::setValue);
    }
}
