#include "tabs/text_tab.h"

#include "tabs/editor.h"
#include "tabs/search_box.h"
#include "tabs/tab_host.h"
#include "kistlib/base_archive.h"
#include "utils/encodings.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

const QStringList HIGHLIGHTED_TYPES{".inc", ".ini", ".wnd", ".txt", ".xml", ".lua", ".str"};

namespace {

// New lines typed into the editor end like the file's first line does.
QsciScintilla::EolMode eol_mode_of(const QString &text)
{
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

QString TextTab::chosen_encoding() const
{
    return main ? main->encoding() : QStringLiteral("latin_1");
}

void TextTab::generate_layout()
{
    const QString text = decode_string(data, chosen_encoding());

    auto *layout = new QVBoxLayout(this);
    text_widget = new Editor(name, main ? main->dark_mode() : true, this);
    text_widget->setText(text);
    text_widget->setEolMode(eol_mode_of(text));
    // Undo stops at the file as it was opened, not at an empty editor.
    text_widget->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    connect(text_widget, &QsciScintilla::textChanged, this, &TextTab::become_unsaved);
    layout->addWidget(text_widget, 1);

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
}

void TextTab::generate_preview()
{
    generate_layout();
    text_widget->setReadOnly(true);
}

void TextTab::search()
{
    if (!text_widget)
        return;
    const SearchParameters now{search_box->currentText(), regex_box->isChecked(),
                               case_box->isChecked(), whole_box->isChecked()};
    if (now != search_parameters) {
        search_parameters = now;
        text_widget->findFirst(*now.text, now.regex, now.case_sensitive, now.whole_word,
                               /*wrap=*/true, /*forward=*/true);
    } else {
        text_widget->findNext();
    }
    if (!now.text->isEmpty())
        search_box->add_to_history(*now.text, SEARCH_HISTORY_MAX);
    search_box->setFocus();
}

void TextTab::save()
{
    // A save posted by the watcher may arrive after the tab was closed.
    if (disposed())
        return;
    QString text;
    if (external) {
        if (!path)
            return;
        text = decode_string(read_external_copy(), chosen_encoding());
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    } else if (text_widget) {
        text = text_widget->text();
    } else {
        return; // nothing shown, nothing changed
    }
    const QByteArray bytes = encode_string(text, chosen_encoding());
    archive->edit_file(name, bytes);
    mark_saved();
}
