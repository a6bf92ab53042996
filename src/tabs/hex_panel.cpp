/*
 * Builds the panel a binary file gets: a notice row whose button only emits open_as_text, the
 * HexView over the bytes, and a bottom row for moving to an offset and for searching. go_to_offset
 * and find_next read their boxes, parse the input, hand the result to the view and write the
 * outcome to the status label through report. Input that does not parse never reaches the view and
 * ends in a status message instead.
 */
#include "tabs/hex_panel.h"

#include "tabs/hex_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString hex_number(qint64 value)
{
    // Upper-case hex with no prefix: 255 gives "FF".
    return QString::number(value, 16).toUpper();
}

} // namespace

HexPanel::HexPanel(const QByteArray &data, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *notice_row = new QHBoxLayout();
    auto *notice = new QLabel(
        QStringLiteral("This file holds binary data, so it is shown read-only as hex."), this);
    open_as_text_button = new QPushButton(QStringLiteral("Open as text"), this);
    open_as_text_button->setToolTip(QStringLiteral("Show the file in the text editor instead"));
    // Clicking only emits the signal, and showing the text editor is left to what is connected to
    // it.
    connect(open_as_text_button, &QPushButton::clicked, this, &HexPanel::open_as_text);
    notice_row->addWidget(notice);
    notice_row->addWidget(open_as_text_button);
    notice_row->addStretch(1);
    layout->addLayout(notice_row);

    view = new HexView(data, this);
    // A stretch of 1 gives the view the spare height.
    layout->addWidget(view, 1);

    auto *row = new QHBoxLayout();
    offset_box = new QLineEdit(this);
    offset_box->setPlaceholderText(QStringLiteral("Offset in hex"));
    offset_box->setToolTip(QStringLiteral("Offset to go to, in hex (0x optional)"));
    go_button = new QPushButton(QStringLiteral("Go to offset"), this);
    // Return in the box and the button both run go_to_offset.
    connect(offset_box, &QLineEdit::returnPressed, this, &HexPanel::go_to_offset);
    connect(go_button, &QPushButton::clicked, this, &HexPanel::go_to_offset);
    search_mode = new QComboBox(this);
    search_mode->addItems({QStringLiteral("Hex"), QStringLiteral("Text")});
    search_mode->setToolTip(QStringLiteral("Search for hex bytes (41 42 0A) or for text"));
    search_box = new QLineEdit(this);
    search_box->setPlaceholderText(QStringLiteral("Bytes or text to find"));
    find_button = new QPushButton(QStringLiteral("Find next"), this);
    connect(search_box, &QLineEdit::returnPressed, this, &HexPanel::find_next);
    connect(find_button, &QPushButton::clicked, this, &HexPanel::find_next);
    status = new QLabel(this);
    row->addWidget(offset_box, 1);
    row->addWidget(go_button);
    row->addWidget(search_mode);
    row->addWidget(search_box, 3);
    row->addWidget(find_button);
    // The stretch factors 1, 3 and 2 share the row's spare width among the offset box, the search
    // box and the status.
    row->addWidget(status, 2);
    layout->addLayout(row);
}

void HexPanel::report(const QString &text)
{
    status->setText(text);
}

void HexPanel::go_to_offset()
{
    QString text = offset_box->text().trimmed();
    // Either case of the prefix is stripped: "0X1f" and "1f" both give 31.
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    bool ok = false;
    const qint64 offset = text.toLongLong(&ok, 16);
    // Empty text fails here as well, so an empty box gets this message.
    if (!ok) {
        report(QStringLiteral("Not a hex offset: %1").arg(offset_box->text()));
        return;
    }
    // go_to returns false past the end. Offset 0x200 in a 300-byte file reports "Offset 200 is
    // past the end: the file has 300 bytes", with the offset in hex and the size in decimal.
    if (!view->go_to(offset)) {
        report(QStringLiteral("Offset %1 is past the end: the file has %2 bytes")
                   .arg(hex_number(offset))
                   .arg(view->data().size()));
        return;
    }
    report(QStringLiteral("At offset %1").arg(hex_number(offset)));
    // Focus goes to the view only after a successful move.
    view->setFocus();
}

void HexPanel::find_next()
{
    QByteArray needle;
    // Index 0 is "Hex".
    if (search_mode->currentIndex() == 0) {
        const auto bytes = parse_hex_bytes(search_box->text());
        // An empty optional means the text was not whole hex bytes.
        if (!bytes) {
            report(QStringLiteral("Type whole bytes in hex, such as 41 42 0A"));
            return;
        }
        needle = *bytes;
    } else {
        // Text as Latin-1, one byte a character, as the text column reads it.
        const QString text = search_box->text();
        // A character above U+00FF has no Latin-1 byte, so it is refused rather than turned into
        // '?' by toLatin1.
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; })) {
            report(QStringLiteral("Text search takes Latin-1 characters only"));
            return;
        }
        needle = text.toLatin1();
    }
    // Either mode gives an empty needle from an empty box.
    if (needle.isEmpty()) {
        report(QStringLiteral("Nothing to find"));
        return;
    }
    const qint64 found = view->find_next(needle);
    // A negative result means there was no match anywhere.
    if (found < 0)
        report(QStringLiteral("Not found"));
    else
        report(QStringLiteral("Found at offset %1").arg(hex_number(found)));
}
