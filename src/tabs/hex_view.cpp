/*
 * Draws a read-only hex dump of a byte array in a scroll area and keeps one selection over it, a
 * start and a length. The free functions define the text of a row, and hex_column and text_column
 * give each byte's character column in that text, so painting, hit-testing and highlighting all
 * agree on where a byte sits. The vertical scroll bar's value is the first visible row, so
 * update_scroll_range must run whenever the row count, the font or the viewport size changes.
 * Every selection change goes through select, which clamps, scrolls the start into view and
 * repaints.
 */
#include "tabs/hex_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>

#include <algorithm>

namespace {

// These widths are in characters and must match what hex_row appends, since paintEvent cuts
// highlighted cells out of that string by these columns.
constexpr int GAP = 2;                            // between the offset and the hex
constexpr int HEX_WIDTH = HEX_ROW_BYTES * 3 + 1;  // "xx " each, one more space after the eighth
constexpr int TEXT_GAP = 1;                       // between the hex and the text

// Column of byte i's first hex digit: three characters per byte, plus one from the ninth byte on;
// with 8 offset digits byte 0 sits at column 10 and byte 8 at 8 + 2 + 24 + 1 = 35.
int hex_column(int digits, int i)
{
    return digits + GAP + i * 3 + (i >= HEX_ROW_BYTES / 2 ? 1 : 0);
}

// Column of byte i's character in the text part; with 8 offset digits byte 0 sits at 8 + 2 + 49 +
// 1 = 60.
int text_column(int digits, int i)
{
    return digits + GAP + HEX_WIDTH + TEXT_GAP + i;
}

QChar shown_as_text(char byte)
{
    // The cast keeps bytes above 0x7F from comparing as negative chars, so only 0x20 to 0x7E show
    // as themselves.
    const auto b = static_cast<unsigned char>(byte);
    return b >= 0x20 && b < 0x7F ? QChar(b) : QChar(u'.');
}

bool is_hex_digit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

} // namespace

// Widens one digit at a time until the largest offset, size - 1, fits, stopping at 16. A size of
// 0x100000000 still needs 8 digits, its last offset being 0xFFFFFFFF; one byte more makes it 9.
// Empty data gives 8, since -1 shifted right stays negative.
int hex_offset_digits(qint64 size)
{
    int digits = 8;
    while (digits < 16 && (size - 1) >> (4 * digits) > 0)
        ++digits;
    return digits;
}

QString hex_row(const QByteArray &data, qint64 row, int offset_digits)
{
    const qint64 first = row * HEX_ROW_BYTES;
    // A row past the end gets count 0 and shows only the offset and blank padding; a short last
    // row gets fewer than sixteen bytes.
    const int count = int(std::clamp<qint64>(data.size() - first, 0, HEX_ROW_BYTES));
    // The offset, zero-padded to offset_digits hex digits and upper-cased.
    QString line = QStringLiteral("%1").arg(first, offset_digits, 16, QLatin1Char('0')).toUpper();
    line += QString(GAP, u' ');
    static const char DIGITS[] = "0123456789ABCDEF";
    for (int i = 0; i < HEX_ROW_BYTES; ++i) {
        // The extra space before the ninth byte, the same one hex_column counts.
        if (i == HEX_ROW_BYTES / 2)
            line += u' ';
        if (i < count) {
            const auto b = static_cast<unsigned char>(data[first + i]);
            line += QLatin1Char(DIGITS[b >> 4]);
            line += QLatin1Char(DIGITS[b & 15]);
        } else {
            // Missing bytes are padded with blanks so the text part of a short last row still
            // begins at text_column.
            line += QStringLiteral("  ");
        }
        line += u' ';
    }
    line += QString(TEXT_GAP, u' ');
    for (int i = 0; i < count; ++i)
        line += shown_as_text(data[first + i]);
    return line;
}

// Splits on runs of whitespace and commas and drops one leading "0x" from each token.
std::optional<QByteArray> parse_hex_bytes(const QString &text)
{
    QString digits;
    for (QString token : text.split(QRegularExpression(QStringLiteral("[\\s,]+")),
                                    Qt::SkipEmptyParts)) {
        if (token.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
            token = token.mid(2);
        // Each token must be a non-empty, even-length run of hex digits, or the whole input fails:
        // "0x41,42 4344" gives four bytes, while "0x", "ABC" or "4G" give nothing.
        if (token.isEmpty() || token.size() % 2 != 0
            || !std::all_of(token.begin(), token.end(), is_hex_digit))
            return std::nullopt;
        digits += token;
    }
    // Text with no tokens, blank or only separators, is rejected as well.
    if (digits.isEmpty())
        return std::nullopt;
    return QByteArray::fromHex(digits.toLatin1());
}

QString hex_pairs(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

HexView::HexView(const QByteArray &data, QWidget *parent)
    : QAbstractScrollArea(parent), m_data(data), m_digits(hex_offset_digits(data.size()))
{
    // A fixed-pitch font makes every character char_width wide, which all the column arithmetic
    // relies on.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    setFocusPolicy(Qt::StrongFocus);
    // Starts with the first byte selected, or nothing selected on empty data.
    m_length = m_data.isEmpty() ? 0 : 1;
    update_scroll_range();
}

QString HexView::selected_hex() const
{
    // A zero length gives no bytes, so with nothing selected Copy puts an empty string.
    return hex_pairs(m_data.mid(m_start, m_length));
}

void HexView::select(qint64 offset, qint64 length)
{
    // The start is clamped into the data (0 when empty), then the length to what remains after it:
    // select(40, 100) on 50 bytes selects bytes 40 to 49.
    m_start = std::clamp<qint64>(offset, 0, std::max<qint64>(0, m_data.size() - 1));
    m_length = std::clamp<qint64>(length, 0, m_data.size() - m_start);
    scroll_to(m_start);
    viewport()->update();
}

bool HexView::go_to(qint64 offset)
{
    if (offset < 0 || offset >= m_data.size())
        return false;
    select(offset, 1);
    return true;
}

qint64 HexView::find_next(const QByteArray &needle)
{
    if (needle.isEmpty() || m_data.isEmpty())
        return -1;
    // A non-empty selection is searched past its start, so repeated calls step from match to match
    // instead of finding the same one.
    qint64 found = m_data.indexOf(needle, m_length > 0 ? m_start + 1 : m_start);
    if (found < 0)
        found = m_data.indexOf(needle, 0); // wrap around
    if (found >= 0)
        select(found, needle.size());
    return found;
}

qint64 HexView::row_count() const
{
    // Rounds up: 17 bytes make 2 rows, 0 bytes make 0.
    return (m_data.size() + HEX_ROW_BYTES - 1) / HEX_ROW_BYTES;
}

int HexView::line_height() const
{
    return fontMetrics().height();
}

int HexView::char_width() const
{
    // At least 1, so offset_at never divides by zero.
    return std::max(1, fontMetrics().horizontalAdvance(QLatin1Char('0')));
}

int HexView::first_visible_row() const
{
    return verticalScrollBar()->value();
}

int HexView::visible_rows() const
{
    // At least one row even when the viewport is shorter than a line, so paging and scrolling
    // always move.
    return std::max(1, viewport()->height() / line_height());
}

void HexView::update_scroll_range()
{
    const qint64 rows = row_count();
    // The top row can reach the last row minus a page, clamped to 0 when everything fits and to
    // INT_MAX for the int scroll bar.
    verticalScrollBar()->setRange(0, int(std::min<qint64>(INT_MAX, std::max<qint64>(0, rows - visible_rows()))));
    verticalScrollBar()->setPageStep(visible_rows());
    verticalScrollBar()->setSingleStep(1);
    // The full width is the column after the last text character plus one; with 8 offset digits,
    // 77 characters.
    const int width = (text_column(m_digits, HEX_ROW_BYTES) + 1) * char_width();
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

void HexView::scroll_to(qint64 offset)
{
    const qint64 row = offset / HEX_ROW_BYTES;
    const int first = first_visible_row();
    // Scrolls only when the row is out of view: a row above becomes the top row, a row below
    // becomes the bottom row.
    if (row < first)
        verticalScrollBar()->setValue(int(row));
    else if (row >= first + visible_rows())
        verticalScrollBar()->setValue(int(row - visible_rows() + 1));
}

qint64 HexView::offset_at(const QPoint &point) const
{
    // The point is turned into a character column and a row, undoing the horizontal scroll.
    const int column = (point.x() + horizontalScrollBar()->value()) / char_width();
    const qint64 row = first_visible_row() + point.y() / line_height();
    int index = -1;
    // A column matches byte i on either of its two hex digits or on its text character; spaces and
    // the offset column match nothing.
    for (int i = 0; i < HEX_ROW_BYTES; ++i) {
        const int hex = hex_column(m_digits, i);
        if ((column >= hex && column < hex + 2) || column == text_column(m_digits, i))
            index = i;
    }
    if (index < 0)
        return -1;
    const qint64 offset = row * HEX_ROW_BYTES + index;
    // Clicks past the last byte, on a short last row or below all rows, give -1.
    return offset < m_data.size() ? offset : -1;
}

void HexView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QPalette &colors = palette();
    painter.fillRect(viewport()->rect(), colors.color(QPalette::Base));
    painter.setFont(font());
    const int height = line_height();
    const int width = char_width();
    const int ascent = fontMetrics().ascent();
    // Half a character of left margin, shifted by the horizontal scroll.
    const int x0 = -horizontalScrollBar()->value() + width / 2;
    const qint64 first = first_visible_row();
    // One row more than fits, so a partly visible bottom row is drawn too, but never past the last
    // row.
    const qint64 last = std::min<qint64>(row_count(), first + visible_rows() + 1);
    const qint64 sel_end = m_start + m_length;
    for (qint64 row = first; row < last; ++row) {
        const int y = int(row - first) * height;
        const QString line = hex_row(m_data, row, m_digits);
        // The offset is drawn in the placeholder colour and the rest of the line in the text
        // colour.
        painter.setPen(colors.color(QPalette::PlaceholderText));
        painter.drawText(x0, y + ascent, line.left(m_digits));
        painter.setPen(colors.color(QPalette::Text));
        painter.drawText(x0 + m_digits * width, y + ascent, line.mid(m_digits));
        // Selected bytes are drawn again over the line: each gets a highlight box over its two hex
        // digits and its text character, with the characters cut from the same string at
        // hex_column and text_column.
        for (int i = 0; i < HEX_ROW_BYTES; ++i) {
            const qint64 offset = row * HEX_ROW_BYTES + i;
            if (offset < m_start || offset >= sel_end || offset >= m_data.size())
                continue;
            painter.setPen(colors.color(QPalette::HighlightedText));
            for (const auto &[column, cells] : {std::pair{hex_column(m_digits, i), 2},
                                                std::pair{text_column(m_digits, i), 1}}) {
                const QRect cell(x0 + column * width, y, cells * width, height);
                painter.fillRect(cell, colors.color(QPalette::Highlight));
                painter.drawText(cell.x(), y + ascent, line.mid(column, cells));
            }
        }
    }
}

void HexView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new viewport size changes the visible rows and the page, so the ranges are recomputed.
    update_scroll_range();
}

void HexView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    // A new font changes line height and character width, which both feed the ranges.
    if (event->type() == QEvent::FontChange)
        update_scroll_range();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        viewport()->update();
}

void HexView::keyPressEvent(QKeyEvent *event)
{
    // Copy puts the selection's hex text on the clipboard, not its raw bytes.
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(selected_hex());
        return;
    }
    qint64 step = 0;
    switch (event->key()) {
    case Qt::Key_Left: step = -1; break;
    case Qt::Key_Right: step = 1; break;
    case Qt::Key_Up: step = -HEX_ROW_BYTES; break;
    case Qt::Key_Down: step = HEX_ROW_BYTES; break;
    case Qt::Key_PageUp: step = -qint64(visible_rows()) * HEX_ROW_BYTES; break;
    case Qt::Key_PageDown: step = qint64(visible_rows()) * HEX_ROW_BYTES; break;
    // Home and End are written as steps to offset 0 and to the last byte.
    case Qt::Key_Home: step = -m_start; break;
    case Qt::Key_End: step = m_data.size() - 1 - m_start; break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Every move collapses the selection to one byte, clamped to the data: with 40 bytes and 10
    // visible rows, PageDown from 30 lands on 39.
    if (!m_data.isEmpty())
        select(std::clamp<qint64>(m_start + step, 0, m_data.size() - 1), 1);
}

void HexView::mousePressEvent(QMouseEvent *event)
{
    const qint64 offset = offset_at(event->position().toPoint());
    if (offset >= 0)
        select(offset, 1);
    // Passed on after selecting, so the base class still sees the press.
    QAbstractScrollArea::mousePressEvent(event);
}
