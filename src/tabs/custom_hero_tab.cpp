/*
 * Builds and saves the form for a create-a-hero file. generate_layout parses the tab's data into
 * `hero`. If parsing fails, it shows the error report in place of the form and keeps the message
 * for a later save. Each colour field drives a swatch and a #RRGGBB label through _show_color, and
 * each swatch opens pick_color. A save goes through _hero_from_form, which copies `hero`,
 * overwrites the edited fields from the widgets and throws ValueError on text that is not a whole
 * number. `hero` is replaced only after the rebuilt record has been written and stored.
 */
#include "custom_hero_tab.h"

#include "dialogs.h"
#include "tab_host.h"
#include "kistlib/base_archive.h"
#include "utils/errors.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <typeinfo>

namespace {

// Shown at most once per tab, because show_edit_warning sets warned_about_editing before it shows
// the box.
const QString EDIT_WARNING = QStringLiteral(
    "Editing a .cah file can break it if you don't know what you're doing!\nProceed with caution.");

// The kind, the message and, where it was recorded, the call trace.
QString error_report(const std::exception &error)
{
    // The program's own error type gives its kind name, message and trace. Any other
    // std::exception falls back to the implementation-defined typeid name and what().
    if (const auto *own = dynamic_cast<const QuenbarError *>(&error)) {
        QString report = QLatin1String(own->type_name()) + QStringLiteral(": ") + own->message();
        // Trimmed first, so a trace of only white space adds no "Call trace" heading.
        const QString trace = own->trace().trimmed();
        if (!trace.isEmpty())
            report += QStringLiteral("\nCall trace (most recent call first):\n") + trace;
        return report;
    }
    return QLatin1String(typeid(error).name()) + QStringLiteral(": ")
           + QString::fromLocal8Bit(error.what());
}

// The bare message without kind or trace; generate_layout keeps it in m_read_error so that
// _save_form can quote it.
QString error_message(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const QuenbarError *>(&error))
        return own->message();
    return QString::fromLocal8Bit(error.what());
}

// A decimal integer with an optional sign and white space around it. The
// range of the field is checked when the file is written.
qint64 parse_integer(const QString &text, const QString &what)
{
    // Static, so the pattern is compiled once. Checking the pattern before converting gives the
    // two failures different messages: "1.5" or "" fails here as not a whole number, while
    // "99999999999999999999" passes the pattern and then fails toLongLong as out of range.
    static const QRegularExpression integer(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    if (!integer.match(text).hasMatch())
        throw ValueError(QStringLiteral("%1 must be a whole number, not '%2'.").arg(what, text));
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        throw ValueError(QStringLiteral("%1 is out of range: %2").arg(what, text.trimmed()));
    return value;
}

// The number of a colour field, when it holds one that fits the file.
std::optional<quint32> color_value(const QString &text)
{
    // Unlike parse_integer, this uses no pattern; any text toLongLong rejects simply yields no
    // colour.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    // The value must fit 32 unsigned bits: "4294967295" is accepted, while "-1" and "4294967296"
    // give nullopt, so the swatch shows "?".
    if (!ok || value < 0 || value > 0xFFFFFFFFll)
        return std::nullopt;
    return quint32(value);
}

QString cell_text(const QTableWidget *table, int row, int column)
{
    // A cell with no item reads as empty text, which parse_integer then rejects as not a whole
    // number.
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

QTableWidget *make_table(QWidget *parent, const QStringList &headers, int rows)
{
    // The row count is set up front, so that setItem can fill each row by index.
    auto *table = new QTableWidget(rows, int(headers.size()), parent);
    table->setHorizontalHeaderLabels(headers);
    return table;
}

void size_table(QTableWidget *table)
{
    // Called after the items are filled, so the widths fit the actual texts; the last column takes
    // the remaining width.
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
}

} // namespace

void CustomHeroTab::generate_layout()
{
    auto *layout = new QHBoxLayout(this);
    try {
        // Any std::exception from parsing `data` is caught, leaving `hero` empty.
        hero.emplace(data);
    } catch (const std::exception &error) {
        m_read_error = error_message(error);
        error_label = new QLabel(this);
        // Plain text, so markup-like characters in the report are shown literally rather than
        // interpreted.
        error_label->setTextFormat(Qt::PlainText);
        error_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        error_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        error_label->setText(error_report(error));
        layout->addWidget(error_label);
        // No form widgets exist on this path, so name_edit and the tables stay null. A later save
        // throws at _save_form's `!hero` check before it touches them.
        return;
    }

    auto *column = new QVBoxLayout();
    column->addWidget(new QLabel(QStringLiteral("Hero Name:"), this));
    name_edit = new QLineEdit(hero->name, this);
    column->addWidget(name_edit);

    column->addWidget(new QLabel(QStringLiteral("Colors:"), this));
    // The full 32-bit number, top byte included, is what the user edits; only the swatch drops the
    // top byte.
    color1_edit = new QLineEdit(QString::number(hero->color1), this);
    color2_edit = new QLineEdit(QString::number(hero->color2), this);
    color3_edit = new QLineEdit(QString::number(hero->color3), this);
    for (int index = 0; index < 3; ++index) {
        auto *row = new QHBoxLayout();
        row->addWidget(_color_edit(index), 1);
        auto *swatch = new QPushButton(this);
        swatch->setFixedSize(40, 22);
        swatch->setToolTip(QStringLiteral("Pick color %1").arg(index + 1));
        // The swatch shows a colour, no text: screen readers need its name.
        swatch->setAccessibleName(swatch->toolTip());
        // `index` is captured by value, so each swatch opens the dialog for its own colour.
        connect(swatch, &QPushButton::clicked, this, [this, index] { pick_color(index); });
        color_swatches[size_t(index)] = swatch;
        auto *hex = new QLabel(this);
        hex->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Reserves room for a seven-character "#RRGGBB" name plus padding, so the row does not
        // shift as the text changes.
        hex->setMinimumWidth(hex->fontMetrics().horizontalAdvance(QStringLiteral("#DDDDDD  ")));
        color_names[size_t(index)] = hex;
        row->addWidget(swatch);
        row->addWidget(hex);
        column->addLayout(row);
        // Must come after both arrays hold this row's swatch and label, because _show_color reads
        // them. The first call paints the initial colour before any edit.
        _show_color(index);
        connect(_color_edit(index), &QLineEdit::textChanged, this, [this, index] { _show_color(index); });
    }

    column->addWidget(new QLabel(QStringLiteral("Powers:"), this));
    powers_table = make_table(this, {QStringLiteral("Power"), QStringLiteral("Level"),
                                     QStringLiteral("Button Index")},
                              int(hero->powers.size()));
    for (int row = 0; row < hero->powers.size(); ++row) {
        const CustomHero::Power &power = hero->powers.at(row);
        powers_table->setItem(row, 0, new QTableWidgetItem(power.name));
        powers_table->setItem(row, 1, new QTableWidgetItem(QString::number(power.level)));
        powers_table->setItem(row, 2, new QTableWidgetItem(QString::number(power.button_index)));
    }
    size_table(powers_table);
    column->addWidget(powers_table);

    column->addWidget(new QLabel(QStringLiteral("Blings:"), this));
    blings_table = make_table(this, {QStringLiteral("Bling"), QStringLiteral("Index")},
                              int(hero->blings.size()));
    for (int row = 0; row < hero->blings.size(); ++row) {
        const CustomHero::Bling &bling = hero->blings.at(row);
        blings_table->setItem(row, 0, new QTableWidgetItem(bling.name));
        blings_table->setItem(row, 1, new QTableWidgetItem(QString::number(bling.index)));
    }
    size_table(blings_table);
    column->addWidget(blings_table);

    save_button = new QPushButton(QStringLiteral("Save .cah"), this);
    connect(save_button, &QPushButton::clicked, this, [this] { save_or_report(); });
    column->addWidget(save_button);

    layout->addLayout(column);

    // Only the edit layout warns; generate_preview reaches this with `preview` set and skips it.
    if (!preview)
        show_edit_warning();

    // Connected only now, so filling the form does not count as a change.
    for (QLineEdit *edit : {name_edit, color1_edit, color2_edit, color3_edit})
        connect(edit, &QLineEdit::textChanged, this, [this] { become_unsaved(); });
    // cellChanged fires for an edit to any cell, so changing any power or bling marks the tab
    // unsaved.
    for (QTableWidget *table : {powers_table, blings_table})
        connect(table, &QTableWidget::cellChanged, this, [this] { become_unsaved(); });
}

void CustomHeroTab::generate_preview()
{
    // The same layout as the edit tab, then disabled. After a read failure it holds only the error
    // label, which set_layout_read_only leaves alone.
    generate_layout();
    set_layout_read_only(layout());
}

void CustomHeroTab::show_edit_warning()
{
    if (warned_about_editing)
        return;
    // Set before the `main` check, so a tab without `main` never shows the warning later either.
    warned_about_editing = true;
    if (main)
        main->dialogs().warning(this, QStringLiteral("Warning"), EDIT_WARNING);
}

QLineEdit *CustomHeroTab::_color_edit(int index) const
{
    // at() throws std::out_of_range for an index outside 0 to 2.
    return std::array<QLineEdit *, 3>{color1_edit, color2_edit, color3_edit}.at(size_t(index));
}

void CustomHeroTab::_show_color(int index)
{
    QPushButton *swatch = color_swatches[size_t(index)];
    QLabel *hex = color_names[size_t(index)];
    const std::optional<quint32> value = color_value(_color_edit(index)->text());
    if (!value) {
        // The text of the field, not the label, decides: "abc" or "-5" both land here.
        hex->setText(QStringLiteral("not a color"));
        // An empty sheet hands the swatch back to the theme's look.
        swatch->setStyleSheet(QString());
        swatch->setText(QStringLiteral("?"));
        return;
    }
    // Only the low 24 bits are taken as RGB. For example, 4278190335 (0xFF0000FF) keeps 0x0000FF
    // and is shown as "#0000FF".
    const QColor color = QColor::fromRgb(*value & 0xFFFFFFu);
    hex->setText(color.name().toUpper());
    swatch->setText(QString());
    // Its own sheet, so the theme's button colours do not cover the colour.
    swatch->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; border: 1px solid "
                                         "palette(mid); } QPushButton:hover { border: 1px solid "
                                         "palette(highlight); }")
                              .arg(color.name()));
}

void CustomHeroTab::pick_color(int index)
{
    // Without `main` there is no dialog to ask.
    if (!main || index < 0 || index > 2)
        return;
    QLineEdit *edit = _color_edit(index);
    // A preview field is read-only, so the picker leaves it untouched.
    if (edit->isReadOnly())
        return;
    const std::optional<quint32> value = color_value(edit->text());
    // A field with no valid number starts the dialog at black.
    const QColor initial = QColor::fromRgb(value ? (*value & 0xFFFFFFu) : 0u);
    const std::optional<QColor> picked =
        main->dialogs().get_color(this, QStringLiteral("Color %1").arg(index + 1), initial);
    // Cancel already gives nullopt; an invalid colour is also ignored.
    if (!picked || !picked->isValid())
        return;
    // The top byte is not part of the colour the game shows; it stays as
    // the file had it (opaque for a field that held no number).
    const quint32 top = value ? (*value & 0xFF000000u) : 0xFF000000u;
    // For example, a field holding 4278190080 (0xFF000000) with red picked becomes 0xFFFF0000, or
    // 4294901760. The dialog's own alpha byte is masked away. setText fires textChanged, which
    // repaints the swatch and marks the tab unsaved.
    edit->setText(QString::number(top | (picked->rgb() & 0xFFFFFFu)));
}

void CustomHeroTab::set_layout_read_only(QLayout *layout)
{
    if (!layout)
        return;
    // Walks only the items of layouts; widgets nested inside other widgets are not visited. Labels
    // are left as they are.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        // Spacer items have neither a layout nor a widget; qobject_cast of a null widget gives
        // null, so they fall through every branch.
        if (QLayout *nested = item->layout()) {
            set_layout_read_only(nested);
            continue;
        }
        QWidget *widget = item->widget();
        if (auto *line = qobject_cast<QLineEdit *>(widget))
            line->setReadOnly(true);
        else if (auto *text = qobject_cast<QTextEdit *>(widget))
            text->setReadOnly(true);
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget))
            plain->setReadOnly(true);
        else if (auto *view = qobject_cast<QAbstractItemView *>(widget))
            view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        else if (auto *button = qobject_cast<QPushButton *>(widget))
            button->setEnabled(false);
    }
}

void CustomHeroTab::save()
{
    // A disposed tab saves nothing.
    if (disposed())
        return;
    if (external)
        _save_external();
    else
        _save_form();
}

void CustomHeroTab::_save_external()
{
    // The form is not read on this path; the external copy is stored as it is.
    store(read_external_copy());
}

void CustomHeroTab::_save_form()
{
    // Refuses the save and includes the original read error in the message.
    if (!hero)
        throw ValueError(QStringLiteral("This create-a-hero file could not be read, so there is "
                                        "nothing to save: %1")
                             .arg(m_read_error));
    // Built apart, so a refused value leaves the record as it was.
    CustomHero changed = _hero_from_form();
    // If write() or store throws, `hero` keeps the record as last saved.
    store(changed.write());
    hero = std::move(changed);
}

CustomHero CustomHeroTab::_hero_from_form() const
{
    // Starts from the record as read, so fields the form does not show are written back unchanged.
    CustomHero changed = *hero;
    changed.name = name_edit->text();
    changed.color1 = parse_integer(color1_edit->text(), QStringLiteral("Color 1"));
    changed.color2 = parse_integer(color2_edit->text(), QStringLiteral("Color 2"));
    changed.color3 = parse_integer(color3_edit->text(), QStringLiteral("Color 3"));

    // Powers and blings are rebuilt from the tables in row order, one entry per row.
    changed.powers.clear();
    for (int row = 0; row < powers_table->rowCount(); ++row) {
        // One-based in messages: a bad level in row 0 is reported as "The level of power 1 ...".
        const QString where = QStringLiteral("power %1").arg(row + 1);
        changed.powers.append(
            {cell_text(powers_table, row, 0),
             parse_integer(cell_text(powers_table, row, 1), QStringLiteral("The level of ") + where),
             parse_integer(cell_text(powers_table, row, 2),
                           QStringLiteral("The button index of ") + where)});
    }
    changed.blings.clear();
    for (int row = 0; row < blings_table->rowCount(); ++row) {
        changed.blings.append(
            {cell_text(blings_table, row, 0),
             parse_integer(cell_text(blings_table, row, 1),
                           QStringLiteral("The index of bling %1").arg(row + 1))});
    }
    // Any parse failure above has already thrown, so the caller gets either a complete record or
    // none.
    return changed;
}
