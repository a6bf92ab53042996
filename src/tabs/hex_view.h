#pragma once
// A read-only hex dump of a file: offset, sixteen bytes in hex, and the same
// bytes as text, with a selection that going to an offset and searching move.

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QString>

#include <optional>

inline constexpr int HEX_ROW_BYTES = 16;

// How many hex digits the offset column needs for `size` bytes: 8, more past 4 GB.
int hex_offset_digits(qint64 size);
// Row `row` of `data` as the view draws it: the offset, the bytes in hex with a
// wider gap after the eighth (a short last row padded with spaces), and the bytes
// as text, where everything but printable ASCII shows as ".".
QString hex_row(const QByteArray &data, qint64 row, int offset_digits);
// Bytes typed in hex: pairs of digits, with or without spaces between them, each
// pair optionally led by "0x". Empty for text that is no whole bytes.
std::optional<QByteArray> parse_hex_bytes(const QString &text);
// The bytes as hex pairs separated by single spaces, as "Copy" puts them.
QString hex_pairs(const QByteArray &bytes);

class HexView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit HexView(const QByteArray &data, QWidget *parent = nullptr);

    const QByteArray &data() const { return m_data; }
    qint64 selection_start() const { return m_start; }
    qint64 selection_length() const { return m_length; }
    // The selected bytes in hex, what Ctrl+C copies.
    QString selected_hex() const;

    // Selects the bytes and scrolls them into view; clamped to the data.
    void select(qint64 offset, qint64 length);
    // Moves to the byte at `offset`; false, changing nothing, when there is none.
    bool go_to(qint64 offset);
    // Selects the next match of `needle` after the start of the selection,
    // wrapping at the end; returns its offset, or -1 when there is none.
    qint64 find_next(const QByteArray &needle);

    int first_visible_row() const;
    int visible_rows() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    qint64 row_count() const;
    int line_height() const;
    int char_width() const;
    // The byte under a point of the viewport, or -1.
    qint64 offset_at(const QPoint &point) const;
    void update_scroll_range();
    void scroll_to(qint64 offset);

    QByteArray m_data;
    int m_digits;
    qint64 m_start = 0;
    qint64 m_length = 0;
};
