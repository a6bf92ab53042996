/*
 * Builds the row's box, button and three check boxes in one horizontal layout, reads them into a
 * NameFilter, and keeps the box's error mark in step. Enter in the box and the button both run
 * apply, which goes through filter: an empty text yields a filter with no matcher, a text whose
 * matcher reports an error marks the box and yields nothing, and any other text carries a shared
 * matcher. The mark lives in the box's "invalid" property, its style sheet and its tool tip, and
 * error reads it back from there.
 */
#include "filter_row.h"

#include "tabs/search_box.h"
#include "utils/utils.h"
#include "utils/wildcard.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

bool NameFilter::shows(const QString &name, bool hidden) const
{
    // An empty filter shows every name, even one hidden before, so applying it undoes earlier
    // filters.
    if (!matcher)
        return true;
    // Re-filter only narrows: a name hidden before stays hidden whatever the match says.
    if (refilter && hidden)
        return false;
    // Comparing with invert flips the match: a matching name shows when invert is off and hides
    // when it is on.
    return matcher->matches(name) != invert;
}

FilterRow::FilterRow(QWidget *parent) : QWidget(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_box = new SearchBox(this);
    // Enter in the box applies the filter, the same as the button.
    m_box->enter_callback = [this] { apply(); };
    m_button = new QPushButton(QStringLiteral("Filter file list"), this);
    connect(m_button, &QPushButton::clicked, this, &FilterRow::apply);
    m_invert = new QCheckBox(QStringLiteral("Invert?"), this);
    m_invert->setToolTip(QStringLiteral("Filter based on names that do <b>NOT</b> match?"));
    m_refilter = new QCheckBox(QStringLiteral("Re-filter?"), this);
    m_refilter->setToolTip(QStringLiteral(
        "Apply the new filter on the current list rather than clearing previous filters"));
    m_regex = new QCheckBox(QStringLiteral("Regex?"), this);
    // The box takes five parts of the spare width for the button's one; the check boxes keep their
    // own size.
    m_layout->addWidget(m_box, 5);
    m_layout->addWidget(m_button, 1);
    m_layout->addWidget(m_invert);
    m_layout->addWidget(m_refilter);
    m_layout->addWidget(m_regex);
    // Escape in the box shows every name again.
    m_box->escape_callback = [this] { clear(); };
}

void FilterRow::add_widget(QWidget *widget)
{
    m_layout->addWidget(widget);
}

std::optional<NameFilter> FilterRow::filter()
{
    NameFilter filter;
    filter.text = m_box->currentText().trimmed();
    filter.regex = m_regex->isChecked();
    filter.invert = m_invert->isChecked();
    filter.refilter = m_refilter->isChecked();
    // Any earlier mark goes first, so only a failure of this text stays shown.
    show_error(QString());
    // An empty text is never compiled; its filter has no matcher and shows every name.
    if (filter.text.isEmpty())
        return filter;
    auto matcher = std::make_shared<const NameMatcher>(filter.text, filter.regex);
    // The matcher is built even for a wildcard, and any error it reports stops here with the box
    // marked.
    if (const QString error = matcher->error(); !error.isEmpty()) {
        show_error(error);
        return std::nullopt;
    }
    filter.matcher = std::move(matcher);
    return filter;
}

void FilterRow::apply()
{
    // The names stay as they are when the expression does not compile.
    const std::optional<NameFilter> current = filter();
    if (!current)
        return;
    emit filter_changed(*current);
    // The empty filter is still emitted, but only a text that was applied joins the history.
    if (!current->empty())
        m_box->add_to_history(current->text, SEARCH_HISTORY_MAX);
}

void FilterRow::clear()
{
    // The default NameFilter has a null matcher, so receivers show every name regardless of what
    // was hidden.
    m_box->setEditText(QString());
    show_error(QString());
    emit filter_changed(NameFilter());
}

QToolButton *FilterRow::make_clear_button(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(QStringLiteral("Clear filter"));
    button->setToolTip(QStringLiteral("Show every name of this list again"));
    button->setAutoRaise(true);
    connect(button, &QToolButton::clicked, this, &FilterRow::clear);
    return button;
}

QString FilterRow::error() const
{
    // The tool tip counts as the error only while the box is marked.
    return m_box->property("invalid").toBool() ? m_box->toolTip() : QString();
}

void FilterRow::show_error(const QString &error)
{
    if (error.isEmpty()) {
        // error_changed fires only when a mark actually goes, so clearing an unmarked box sends
        // nothing.
        if (m_box->property("invalid").toBool()) {
            m_box->setProperty("invalid", false);
            m_box->setStyleSheet(QString());
            m_box->setToolTip(QString());
            emit error_changed(QString());
        }
        return;
    }
    const QString text = QStringLiteral("Invalid regular expression: %1").arg(error);
    // The property records the mark so later calls and error can tell the box is marked.
    m_box->setProperty("invalid", true);
    m_box->setStyleSheet(QStringLiteral("QComboBox { border: 2px solid #e0443e; }"));
    m_box->setToolTip(text);
    emit error_changed(text);
}
