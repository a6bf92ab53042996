/*
 * Shows a file as editable text, or in a read-only hex panel when it looks binary or does not
 * decode, and stores edited text in the chosen encoding. generate_layout picks the view. The hex
 * panel's open_as_text clears it and builds the editor instead. show_editor marks the text
 * faithful only if the editor holds it and encoding it again gives the exact bytes read; otherwise
 * the editor is read-only and Save is disabled. m_clean_bytes holds the bytes last read or stored,
 * so an unchanged editor saves those bytes rather than a fresh encoding.
 */
#include "tabs/text_tab.h"

#include "tabs/editor.h"
#include "tabs/hex_panel.h"
#include "tabs/search_box.h"
#include "tabs/dialogs.h"
#include "tabs/tab_host.h"
#include "kistlib/base_archive.h"
#include "utils/binary_text.h"
#include "utils/encodings.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

// show_editor offers the Highlighting check box only when file_type is one of these.
const QStringList HIGHLIGHTED_TYPES{".inc", ".ini", ".wnd", ".txt", ".xml", ".lua", ".str"};

namespace {

// New lines typed into the editor end like the file's first line does.
QsciScintilla::EolMode eol_mode_of(const QString &text)
{
    // Examples: "a\r\nb" has cr 1 and lf 2, so Windows; "a\rb" is Mac; text with no CR, or with an
    // LF before its first CR, is Unix.
    const qsizetype cr = text.indexOf(QLatin1Char('\r'));
    const qsizetype lf = text.indexOf(QLatin1Char('\n'));
    if (cr < 0 || (lf >= 0 && lf < cr))
        return QsciScintilla::EolUnix;
    return cr + 1 == lf ? QsciScintilla::EolWindows : QsciScintilla::EolMac;
}

QCheckBox *check_box(const QString &text, const QString &tip, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setToolTip(tip);
    return box;
}

} // namespace

TextTab::TextTab(TabHost *main, ArchiveSession *session, const QString &name, bool preview)
    : GenericTab(main, session, name, preview),
      m_encoding(main ? main->encoding() : QStringLiteral("latin_1")),
      m_clean_bytes(data)
{
}

TextTab::TextTab(TabHost *main, std::shared_ptr<const kistlib::BaseArchive> archive, const QString &name,
                 bool preview)
    : GenericTab(main, std::move(archive), name, preview),
      m_encoding(main ? main->encoding() : QStringLiteral("latin_1")),
      m_clean_bytes(data)
{
}

void TextTab::generate_layout()
{
    // In every single-byte table the zero byte, and only it, decodes to U+0000, so
    // a large binary file need not be decoded to be found out.
    if (is_single_byte_encoding(m_encoding) && data.contains('\0')) {
        show_hex();
        return;
    }
    std::optional<QString> text;
    try {
        // A decoding error goes up to the caller unless the bytes look binary; in that case text
        // stays empty and the hex view is shown.
        text = decode_string(data, m_encoding);
    } catch (const EncodingError &) {
        if (!looks_binary(data))
            throw;
    }
    // Text that decodes can still look binary, and then it goes to the hex view too.
    if (!text || looks_binary(*text))
        show_hex();
    else
        show_editor(*text);
}

void TextTab::generate_preview()
{
    generate_layout(); // read-only either way for a preview
}

void TextTab::open_as_text()
{
    QString text;
    try {
        text = decode_string(data, m_encoding);
    } catch (const EncodingError &error) {
        if (main)
            main->dialogs().warning(this, QStringLiteral("Open as text"),
                                    QStringLiteral("%1 cannot be read as %2 text: %3")
                                        .arg(name, m_encoding, QString::fromUtf8(error.what())));
        return;
    }
    // show_editor makes a new layout on this widget, so the old layout and widgets have to go
    // first.
    clear_content();
    show_editor(text);
}

void TextTab::clear_content()
{
    // Called from a click inside what goes, so the widgets leave at once and are
    // deleted once the click is over.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // Hiding and unparenting take the widgets out of the tab at once; deleteLater waits until
        // the click that led here has been handled.
        child->hide();
        child->setParent(nullptr);
        child->deleteLater();
    }
    // Deleting the layout lets show_editor install a new one; Qt does not put a second layout on a
    // widget that already has one.
    delete layout();
    // These pointed at widgets that are now being deleted.
    hex_panel = nullptr;
    notice = nullptr;
}

void TextTab::disable_save_button(const QString &why)
{
    for (QPushButton *button : findChildren<QPushButton *>()) {
        // The button is found by its text "Save", so this only works while generate_controller
        // labels it that way.
        if (button->text() == QLatin1String("Save")) {
            button->setEnabled(false);
            button->setToolTip(why);
        }
    }
}

void TextTab::show_hex()
{
    auto *layout = new QVBoxLayout(this);
    hex_panel = new HexPanel(data, this);
    connect(hex_panel, &HexPanel::open_as_text, this, &TextTab::open_as_text);
    layout->addWidget(hex_panel, 1);
    layout->addWidget(generate_controller());
    disable_save_button(QStringLiteral("The hex view is read-only"));
}

bool TextTab::encodes_back(const QString &text) const
{
    try {
        // Only an exact byte-for-byte round trip counts; an encoding error counts as not faithful.
        return encode_string(text, m_encoding) == data;
    } catch (const EncodingError &) {
        return false;
    }
}

void TextTab::show_editor(const QString &text)
{
    auto *layout = new QVBoxLayout(this);
    text_widget = new Editor(name, main ? main->dark_mode() : true, this);
    // Faithful needs both: the editor took the whole text, and encoding that text gives back data.
    m_faithful = text_widget->set_document_text(text) && encodes_back(text);
    text_widget->setEolMode(eol_mode_of(text));
    // Undo stops at the file as it was opened, not at an empty editor.
    text_widget->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    if (preview || !m_faithful)
        text_widget->setReadOnly(true);
    connect(text_widget, &QsciScintilla::textChanged, this, &TextTab::become_unsaved);
    if (!m_faithful) {
        notice = new QLabel(
            QStringLiteral("Saving this file from the editor would not give back its bytes exactly "
                           "(in %1 some characters have more than one byte form, or the editor "
                           "cannot hold them), so it is read-only here and this tab never saves "
                           "it. Open it in another encoding, or edit it with \"Use External "
                           "Programs\" on.")
                .arg(m_encoding),
            this);
        notice->setWordWrap(true);
        layout->addWidget(notice);
    }
    layout->addWidget(text_widget, 1);

    // Clearing the last parameters makes the first search in a new editor start with findFirst.
    search_parameters = {};

    auto *row = new QHBoxLayout();
    if (HIGHLIGHTED_TYPES.contains(file_type)) {
        highlight_box = check_box(QStringLiteral("Highlighting"),
                                  QStringLiteral("Enable/disable syntax highlighting"), this);
        highlight_box->setChecked(true);
        connect(highlight_box, &QCheckBox::stateChanged, this,
                [this](int state) { text_widget->toggle_highlighting(state != 0); });
        row->addWidget(highlight_box);
    }
    search_box = new SearchBox(this);
    search_box->enter_callback = [this] { search(); };
    row->addWidget(search_box, 5);
    search_button = new QPushButton(QStringLiteral("Search current file"), this);
    connect(search_button, &QPushButton::clicked, this, [this] { search(); });
    row->addWidget(search_button);
    regex_box = check_box(QStringLiteral("Regex"),
                          QStringLiteral("Intepret search text as a regex pattern?"), this);
    case_box = check_box(QStringLiteral("Case sensitive"), QStringLiteral("Match case of search?"),
                         this);
    whole_box = check_box(QStringLiteral("Whole Word"), QStringLiteral("Match only whole words?"),
                          this);
    row->addWidget(regex_box);
    row->addWidget(case_box);
    row->addWidget(whole_box);
    layout->addLayout(row);

    layout->addWidget(generate_controller());
    if (!m_faithful)
        disable_save_button(QStringLiteral("Saving would not give back this file's bytes exactly"));
}

void TextTab::search()
{
    if (!text_widget)
        return;
    const SearchParameters now{search_box->currentText(), regex_box->isChecked(),
                               case_box->isChecked(), whole_box->isChecked()};
    // With the same parameters the search continues from the last match; any change starts a new
    // search that wraps around.
    if (now != search_parameters) {
        search_parameters = now;
        text_widget->findFirst(*now.text, now.regex, now.case_sensitive, now.whole_word,
                               /*wrap=*/true, /*forward=*/true);
    } else {
        text_widget->findNext();
    }
    // Empty searches are not added to the history.
    if (!now.text->isEmpty())
        search_box->add_to_history(*now.text, SEARCH_HISTORY_MAX);
    search_box->setFocus();
}

void TextTab::save()
{
    // A save posted by the watcher may arrive after the tab was closed.
    if (disposed())
        return;
    QByteArray bytes;
    if (external) {
        if (!path)
            return;
        // The external copy is decoded and its line ends made LF: CRLF is replaced first, so
        // "a\r\nb" becomes "a\nb" and not "a\n\nb"; lone CRs are replaced after.
        QString text = decode_string(read_external_copy(), m_encoding);
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        bytes = encode_string(text, m_encoding);
    } else if (text_widget && m_faithful) {
        // Unchanged text stands for the bytes it came from, which encoding it
        // again need not give back (a byte order mark's order, escape choices).
        bytes = unsaved ? encode_string(text_widget->document_text(), m_encoding) : m_clean_bytes;
    } else {
        return; // the hex view, or an editor that would store less than the file
    }
    store(bytes);
    // A later save with no edits stores these same bytes.
    m_clean_bytes = bytes;
}
