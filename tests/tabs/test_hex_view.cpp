// Binary files in the text tab: the hex view, going to offsets, searching, and
// "Open as text".

#include "tab_fixture.h"

#include "tabs/editor.h"
#include "tabs/hex_panel.h"
#include "tabs/hex_view.h"
#include "tabs/text_tab.h"

#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Holds the 256 byte values in order, so the byte at offset n has value n; this is why "AB" is
// found at 65 and "\0\1" at 256 below.
QByteArray every_byte_value()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

// Adds helpers that open a TextTab over a file added to the fake archive.
class HexTest : public TabTest {
protected:
    // The tab is added to the host's tab row, so it takes part in title and save handling like a
    // real tab. Preview tabs go through generate_preview and get no Save button.
    TextTab *open(const QString &name, const QByteArray &content, bool preview = false)
    {
        add(name, content);
        auto *tab = new TextTab(host.get(), &session, name, preview);
        preview ? tab->generate_preview() : tab->generate_layout();
        host->row->addTab(tab, name);
        return tab;
    }

    // Finds the Save button by its text and returns nullptr when there is none, as in a preview.
    QPushButton *save_button(TextTab *tab)
    {
        for (QPushButton *button : tab->findChildren<QPushButton *>())
            if (button->text() == "Save")
                return button;
        return nullptr;
    }
};

} // namespace

// A row holds an offset of `digits` hex digits, two spaces, and the hex from column 10. That is 16
// pairs with an extra gap after the eighth, and mid(10, 49) takes all of them. The text column
// starts at column 60. Parsing the hex of all 16 rows must give the original 256 bytes back.
TEST(HexRows, EveryByteValueRoundTripsThroughTheRows)
{
    const QByteArray data = every_byte_value();
    // The width fits the largest offset, size − 1, with at least 8 digits. A size of 2^32 ends at
    // FFFFFFFF (8 digits); a size of 2^32 + 1 ends at 100000000 (9 digits).
    const int digits = hex_offset_digits(data.size());
    ASSERT_EQ(digits, 8);
    QByteArray from_hex;
    QString text_column;
    for (qint64 row = 0; row < 16; ++row) {
        const QString line = hex_row(data, row, digits);
        EXPECT_EQ(line.left(8), QStringLiteral("%1").arg(row * 16, 8, 16, QLatin1Char('0')).toUpper());
        const auto bytes = parse_hex_bytes(line.mid(10, 49));
        ASSERT_TRUE(bytes) << line.toStdString();
        from_hex += *bytes;
        text_column += line.mid(60);
    }
    EXPECT_EQ(from_hex, data);
    ASSERT_EQ(text_column.size(), 256);
    for (int b = 0; b < 256; ++b) {
        // Only printable ASCII, 0x20 to 0x7E, shows as itself; every other byte shows as '.'.
        const QChar expected = b >= 0x20 && b < 0x7F ? QChar(b) : QChar('.');
        EXPECT_EQ(text_column[b], expected) << b;
    }
    EXPECT_EQ(hex_row(data, 4, 8), "00000040  40 41 42 43 44 45 46 47  48 49 4A 4B 4C 4D 4E 4F  @ABCDEFGHIJKLMNO");
    // A short last row keeps the text column in place.
    EXPECT_EQ(hex_row("AB", 0, 8), "00000000  41 42                                             AB");
    EXPECT_EQ(hex_offset_digits(qint64(1) << 32), 8);
    EXPECT_EQ(hex_offset_digits((qint64(1) << 32) + 1), 9);
}

// Accepted input: spaced pairs, pairs run together, 0x or 0X prefixes, commas and surrounding
// blanks. An empty string, an odd digit count, a non-hex digit or a bare prefix gives nullopt
// rather than a partial result.
TEST(HexRows, TypedHexBytes)
{
    const struct {
        const char *typed;
        std::optional<QByteArray> bytes;
    } cases[] = {
        {"41 42 0a", QByteArray("AB\n")},
        {"41420A", QByteArray("AB\n")},
        {"0x41 0X42, 00", QByteArray("AB\0", 3)},
        {"  ff  ", QByteArray("\xff")},
        {"", std::nullopt},
        {"4", std::nullopt},
        {"41 4", std::nullopt},
        {"zz", std::nullopt},
        {"0x", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_hex_bytes(c.typed), c.bytes) << c.typed;
    // hex_pairs writes upper-case pairs separated by single spaces, the same form selected_hex and
    // the clipboard use.
    EXPECT_EQ(hex_pairs("AB\n"), "41 42 0A");
}

// The view covers 512 bytes. go_to selects one byte and scrolls its row, 0x1F for 0x1F0, into
// view. Offsets outside 0..511 return false and leave the selection alone.
TEST_F(HexTest, GoToOffsetFindAndCopy)
{
    HexView view(every_byte_value() + every_byte_value());
    view.resize(600, 200);
    EXPECT_TRUE(view.go_to(0x1F0));
    EXPECT_EQ(view.selection_start(), 0x1F0);
    EXPECT_EQ(view.selection_length(), 1);
    EXPECT_LE(view.first_visible_row(), 0x1F);
    EXPECT_GT(view.first_visible_row() + view.visible_rows(), 0x1F) << "scrolled into view";
    EXPECT_FALSE(view.go_to(512));
    EXPECT_FALSE(view.go_to(-1));
    EXPECT_EQ(view.selection_start(), 0x1F0);

    // find_next starts after the current selection and wraps at the end. From offset 0, "AB" hits
    // 65, then 256 + 65, then 65 again. A miss returns -1 and keeps the last hit selected.
    view.go_to(0);
    EXPECT_EQ(view.find_next("AB"), 65);
    EXPECT_EQ(view.selected_hex(), "41 42");
    EXPECT_EQ(view.find_next("AB"), 256 + 65);
    EXPECT_EQ(view.find_next("AB"), 65) << "wraps around";
    EXPECT_EQ(view.find_next(QByteArray("\0\1", 2)), 256);
    EXPECT_EQ(view.find_next("\xff\xff"), -1);
    EXPECT_EQ(view.selection_start(), 256) << "a miss keeps the selection";

    // Ctrl+C copies the current selection, the two bytes found at 256, as hex pairs.
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(&view, &copy);
    EXPECT_EQ(QApplication::clipboard()->text(), "00 01");
}

// Files judged binary open in the hex view, whether in a full tab or a preview. The full tab's
// Save button is disabled.
TEST_F(HexTest, BinaryFilesOpenInTheHexView)
{
    const QByteArray tiny("\x41\x42\x00\x43\x44", 5);
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview);
        TextTab *tab = open(preview ? "data\\p.csf" : "data\\tiny.csf", tiny, preview);
        ASSERT_TRUE(tab->hex_panel);
        EXPECT_FALSE(tab->text_widget);
        EXPECT_EQ(tab->hex_panel->view->data(), tiny);
        EXPECT_EQ(tab->hex_panel->open_as_text_button->text(), "Open as text");
        if (!preview) {
            EXPECT_FALSE(save_button(tab)->isEnabled()) << "read-only";
        }
        // Saving a hex tab must leave the archive bytes exactly as they were.
        tab->save(); // as "Save all tabs" does
        EXPECT_EQ(archive()->read_file(tab->name), tiny);
    }

    // Which files count as binary: zero bytes, or control bytes past a tenth.
    const struct {
        const char *what;
        QByteArray content;
        // True when the content must open in the hex view rather than the editor.
        bool hex;
    } cases[] = {
        {"a zero byte", QByteArray("Object\0", 7), true},
        {"11 control bytes in 100", QByteArray(89, 'x') + QByteArray(11, '\x01'), true},
        {"10 control bytes in 100", QByteArray(90, 'x') + QByteArray(10, '\x1b'), false},
        {"tabs and line ends are text", QByteArray(50, '\t') + QByteArray(50, '\n'), false},
        {"an empty file", QByteArray(), false},
    };
    for (const auto &c : cases) {
        TextTab *tab = open(QStringLiteral("data\\%1.bin").arg(c.what), c.content);
        // Exactly one of hex_panel and text_widget is set for each file.
        EXPECT_EQ(bool(tab->hex_panel), c.hex) << c.what;
        EXPECT_EQ(bool(tab->text_widget), !c.hex) << c.what;
    }
}

// Hex mode ignores case, so "7a 7B" finds 0x7A. Text mode finds "xyz" at 0x78 and selects all 3
// bytes. Pressing Return runs the same search as the button. Input that is not whole hex bytes
// gets a hint in the status line instead.
TEST_F(HexTest, SearchAndGoToFromThePanel)
{
    TextTab *tab = open("data\\font.ttf.bin", every_byte_value());
    HexPanel *panel = tab->hex_panel;
    ASSERT_TRUE(panel);
    panel->search_box->setText("7a 7B");
    panel->find_button->click();
    EXPECT_EQ(panel->view->selection_start(), 0x7A);
    EXPECT_EQ(panel->status->text(), "Found at offset 7A");
    panel->search_mode->setCurrentText("Text");
    panel->search_box->setText("xyz");
    emit panel->search_box->returnPressed();
    EXPECT_EQ(panel->view->selection_start(), 0x78);
    EXPECT_EQ(panel->view->selection_length(), 3);
    panel->search_box->setText("nowhere");
    panel->find_next();
    EXPECT_EQ(panel->status->text(), "Not found");
    panel->search_mode->setCurrentText("Hex");
    panel->search_box->setText("4g");
    panel->find_next();
    EXPECT_EQ(panel->status->text(), "Type whole bytes in hex, such as 41 42 0A");

    // Offsets are read as hex, with or without 0x, so "100" is 256. That equals the file size, so
    // it is past the end, and the message gives the size in decimal. A failed go leaves the
    // selection at FE.
    panel->offset_box->setText("0xfe");
    panel->go_button->click();
    EXPECT_EQ(panel->view->selection_start(), 0xFE);
    EXPECT_EQ(panel->status->text(), "At offset FE");
    panel->offset_box->setText("100");
    panel->go_to_offset();
    EXPECT_EQ(panel->status->text(), "Offset 100 is past the end: the file has 256 bytes");
    panel->offset_box->setText("ten");
    panel->go_to_offset();
    EXPECT_EQ(panel->status->text(), "Not a hex offset: ten");
    EXPECT_EQ(panel->view->selection_start(), 0xFE);
    // Every outcome above went to the status label; no dialog was raised.
    EXPECT_TRUE(host->scripted.idle());
}

// Clicking "Open as text" replaces the hex panel with the editor. The test flushes deferred
// deletions before counting HexPanel children, because the panel is only gone after they run.
TEST_F(HexTest, OpenAsTextShowsTheEditorWithEveryByte)
{
    const QByteArray data = every_byte_value();
    TextTab *tab = open("data\\all.bin", data);
    ASSERT_TRUE(tab->hex_panel);
    tab->hex_panel->open_as_text_button->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(tab->hex_panel);
    ASSERT_TRUE(tab->text_widget);
    EXPECT_EQ(tab->findChildren<HexPanel *>().size(), 0);
    // Each byte becomes one character, as Latin-1 maps bytes; saving writes the same 256 bytes
    // back, and an edit saves as those bytes plus "!".
    EXPECT_EQ(tab->text_widget->document_text(), QString::fromLatin1(data));
    EXPECT_TRUE(save_button(tab)->isEnabled());
    tab->save();
    EXPECT_EQ(archive()->modified_entries().value("data\\all.bin").content, data);
    // Moves the caret to the end so that REPLACESEL appends the "!".
    tab->text_widget->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    tab->text_widget->SendScintilla(QsciScintillaBase::SCI_REPLACESEL, "!");
    tab->save();
    EXPECT_EQ(archive()->modified_entries().value("data\\all.bin").content, data + "!");
}

// Whether a file is binary depends on the host's encoding, read from encoding(), which this host
// overrides.
TEST_F(HexTest, DecodingDecidesWhatIsBinary)
{
    // UTF-16 text is full of zero bytes, yet text when read as UTF-16.
    class Utf16Host : public FakeHost {
    public:
        QString encoding() const override { return name; }
        // Mutable, so the test can switch the encoding through `settings` after opening the first
        // tab.
        QString name = QStringLiteral("utf_16");
    };
    auto utf16 = std::make_unique<Utf16Host>();
    // The raw pointer is taken before ownership moves into the fixture's host.
    Utf16Host *settings = utf16.get();
    host = std::move(utf16);
    // These bytes hold zero bytes and would count as binary under the byte rule, yet with utf_16
    // they decode and open in the editor.
    TextTab *text = open("data\\lang.str", QByteArray("\xff\xfeO\0k\0\n\0", 8));
    EXPECT_TRUE(text->text_widget);
    EXPECT_FALSE(text->hex_panel);

    // Binary bytes that do not decode still get the hex view; "Open as text" then
    // says why it cannot and keeps it.
    settings->name = QStringLiteral("utf_8");
    // Under utf_8 these bytes do not decode, so the file gets the hex view.
    TextTab *binary = open("data\\font.fnt", QByteArray("\x00\x01\xff\xfe", 4));
    ASSERT_TRUE(binary->hex_panel);
    // Opening as text shows a warning titled "Open as text" that names the file and the encoding;
    // the hex panel stays and no editor is made.
    binary->open_as_text();
    const DialogCall warning = host->scripted.take("warning", "Open as text");
    EXPECT_TRUE(warning.text.startsWith("data\\font.fnt cannot be read as utf_8 text")) << warning.text.toStdString();
    EXPECT_TRUE(binary->hex_panel);
    EXPECT_FALSE(binary->text_widget);
}
