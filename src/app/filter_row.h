#pragma once
// The name filter's row: the filter box with its history, the button that
// runs it, and the Invert / Re-filter / Regex check boxes. The row reads what
// the user asked for, marks an expression that does not compile, and hands
// the filter to whoever shows the names (the main window's lists, the game
// view's table).

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class NameMatcher;
class QCheckBox;
class QHBoxLayout;
class QPushButton;
class QToolButton;
class SearchBox;

// What the filter row asks for: the names that match `text` (a wildcard, or a
// regular expression), or with `invert` those that do not; with `refilter`
// only among the names shown already. An empty text shows every name.
struct NameFilter {
    QString text;
    bool regex = false;
    bool invert = false;
    bool refilter = false;
    // Null for an empty text.
    std::shared_ptr<const NameMatcher> matcher;

    bool empty() const { return !matcher; }
    // Whether `name` is shown, given whether it was hidden before.
    bool shows(const QString &name, bool hidden) const;
};

class FilterRow : public QWidget {
    Q_OBJECT
public:
    explicit FilterRow(QWidget *parent = nullptr);

    SearchBox *box() const { return m_box; }
    QPushButton *button() const { return m_button; }
    QCheckBox *invert_box() const { return m_invert; }
    QCheckBox *re_filter_box() const { return m_refilter; }
    QCheckBox *regex_box() const { return m_regex; }
    // Appends a widget of the holder's to the row, after the check boxes.
    void add_widget(QWidget *widget);

    // The filter the row holds now; none when its expression does not
    // compile, which the box then shows.
    std::optional<NameFilter> filter();
    // Sends the row's filter as `filter_changed`, or shows why it cannot.
    // A text that was applied joins the box's history.
    void apply();
    // Empties the box and sends the empty filter: every name shows again.
    void clear();
    // A button that clears the filter, for the holder to place.
    QToolButton *make_clear_button(QWidget *parent);
    // The error the box shows, empty when it shows none.
    QString error() const;

signals:
    void filter_changed(const NameFilter &filter);
    // "Invalid regular expression: ..." when the box is marked, empty when
    // the mark goes.
    void error_changed(const QString &text);

private:
    void show_error(const QString &error);

    SearchBox *m_box = nullptr;
    QPushButton *m_button = nullptr;
    QCheckBox *m_invert = nullptr;
    QCheckBox *m_refilter = nullptr;
    QCheckBox *m_regex = nullptr;
    QHBoxLayout *m_layout = nullptr;
};
