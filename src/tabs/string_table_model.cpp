/*
 * Adapts a StringTable, held by reference, to Qt's item views and filters its rows. data() renders
 * each cell by role: escaped text for display, raw text for editors, tooltips about repeated
 * labels and several strings, and grey, struck-out or tinted rows. setData() and the row methods
 * send every change through the table. A QuenbarError from the table becomes the refused signal;
 * otherwise they emit dataChanged or row notifications and then edited. set_compared stores the
 * folded labels of another table, which missing(), the background tint and StringTableFilter's
 * missing-only mode all read.
 */
#include "tabs/string_table_model.h"

#include "utils/errors.h"

#include <QColor>
#include <QFont>

#include <algorithm>

using strings::StringTable;

StringTableModel::StringTableModel(StringTable &table, bool editable, QObject *parent)
    : QAbstractTableModel(parent), m_table(table), m_editable(editable)
{
}

// The table is flat: any valid parent has no children, so only the root reports rows.
int StringTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table.size();
}

int StringTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

namespace {

// Text as a cell shows it: line breaks as "↵", other control characters and
// lone surrogates as escapes, so that nothing invisible hides in a cell.
QString shown(const QString &text, bool arrows = true)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else if (c == u'\n' && arrows) {
            out += QChar(0x21B5);
        } else if (c.isSurrogate()) {
            out += QLatin1String("\\u") + QString::number(c.unicode(), 16).toUpper();
        } else if ((c.unicode() < 0x20 && c != u'\t' && (c != u'\n' || arrows)) || c.unicode() == 0x7F) {
            out += QStringLiteral("\\x%1").arg(int(c.unicode()), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    return out;
}

// The name of a label's string: its language, else its number.
QString string_name(const StringTable &table, int row, int string)
{
    // An empty key gives the string its 1-based index instead, so the third unkeyed string is
    // named "[3]".
    const QString key = table.string_key(row, string);
    return key.isEmpty() ? QString::number(string + 1) : key;
}

} // namespace

QVariant StringTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_table.size())
        return {};
    const int row = index.row();
    const int strings = m_table.string_count(row);
    // A label is shown as named parts when it has more than one string, or when its only string
    // carries a key; a single unkeyed string shows plainly.
    const bool several = strings > 1 || !m_table.string_key(row, 0).isEmpty();
    // A negative value means no repeat handling applies. When it equals row, this row is the one
    // the games take among repeats; any other value means this row repeats that one.
    const int taken = m_table.taken_row(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (index.column()) {
        // EditRole hands the editor the raw label, so escapes made for display are never written
        // back as text.
        case LABEL: return role == Qt::EditRole ? m_table.label(row) : shown(m_table.label(row));
        case CATEGORY: return m_table.category(row);
        case TEXT: {
            // The editor always gets only text(row), with real line breaks, even when the label
            // holds several strings.
            if (role == Qt::EditRole)
                return m_table.text(row);
            if (!several)
                return shown(m_table.text(row));
            // Every string of the label, each named.
            QStringList parts;
            // Two unkeyed strings show as "[1] Yes  │  [2] Ja".
            for (int i = 0; i < strings; ++i)
                parts.append(QStringLiteral("[%1] %2").arg(string_name(m_table, row, i), shown(m_table.text(row, i))));
            return parts.join(QStringLiteral("  \u2502  "));
        }
        case EXTRA: {
            if (!several)
                return shown(m_table.extra(row));
            QStringList parts;
            // Strings without an extra are skipped, so this cell can list fewer parts than TEXT,
            // or none at all.
            for (int i = 0; i < strings; ++i) {
                if (m_table.has_extra(row, i))
                    parts.append(QStringLiteral("[%1] %2").arg(string_name(m_table, row, i), shown(m_table.extra(row, i))));
            }
            return parts.join(QStringLiteral("  \u2502  "));
        }
        }
        return {};
    case RawTextRole:
        return m_table.text(row);
    case Qt::ToolTipRole:
        // Only the LABEL column explains repeats; the wording depends on whether this row is the
        // one taken.
        if (index.column() == LABEL && taken >= 0) {
            return taken == row
                       ? QStringLiteral("This label is repeated further down: the games take this row.")
                       : QStringLiteral("This label repeats the one in row %1, which the games take; "
                                        "this row is kept as the file has it.")
                             .arg(taken + 1);
        }
        if (index.column() == TEXT && several) {
            QStringList parts;
            for (int i = 0; i < strings; ++i)
                parts.append(QStringLiteral("<b>%1</b> %2").arg(
                    string_name(m_table, row, i),
                    shown(m_table.text(row, i), false).toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"))));
            return QStringLiteral("This label holds %1 strings (the cell edits the first):<br>%2")
                .arg(strings)
                .arg(parts.join(QStringLiteral("<br>")));
        }
        // A single-string label gets its full text as the tooltip; a label without any text says
        // so instead.
        if (index.column() == TEXT && m_table.has_text(row))
            return shown(m_table.text(row), false).toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
        if (index.column() == TEXT)
            return QStringLiteral("This label holds no text");
        return {};
    case Qt::ForegroundRole:
        // A label without a string reads differently from one with an empty
        // text; so does a repeat that the games never show.
        if ((index.column() == TEXT && !m_table.has_text(row)) || (taken >= 0 && taken != row))
            return QColor(Qt::gray);
        return {};
    case Qt::FontRole:
        // Only the LABEL cell of a repeat that is not taken is struck out; the ForegroundRole
        // above greys its whole row.
        if (taken >= 0 && taken != row && index.column() == LABEL) {
            QFont font;
            font.setStrikeOut(true);
            return font;
        }
        return {};
    case Qt::BackgroundRole:
        if (missing(row))
            return QColor(255, 140, 0, 80); // readable in the dark and the light theme
        return {};
    case MissingRole:
        return missing(row);
    }
    return {};
}

QVariant StringTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Headers answer DisplayRole only; vertical sections show 1-based row numbers.
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case LABEL: return QStringLiteral("Label");
    case CATEGORY: return QStringLiteral("Category");
    case TEXT: return QStringLiteral("Text");
    case EXTRA: return QStringLiteral("Extra");
    }
    return {};
}

Qt::ItemFlags StringTableModel::flags(const QModelIndex &index) const
{
    // A read-only model or an invalid index keeps the base flags. CATEGORY is never editable.
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!m_editable || !index.isValid())
        return flags;
    const bool extra_ok = true; // an extra value, or a .str text's sound name
    if (index.column() == LABEL || index.column() == TEXT || (index.column() == EXTRA && extra_ok))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool StringTableModel::_attempt(const QString &title, const std::function<void()> &edit)
{
    // Runs the edit and turns a QuenbarError into refused under the given title; any other
    // exception passes through. Callers emit their change signals only when this returns true.
    try {
        edit();
        return true;
    } catch (const QuenbarError &error) {
        emit refused(title, error.message());
        return false;
    }
}

bool StringTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_editable)
        return false;
    const int row = index.row();
    const QString text = value.toString();
    switch (index.column()) {
    case LABEL:
        return rename_row(row, text.trimmed());
    case TEXT:
        return set_text(row, text);
    case EXTRA: {
        // An unchanged extra counts as success without touching the table, so the tab does not
        // become unsaved.
        if (text == m_table.extra(row))
            return true;
        if (!_attempt(QStringLiteral("Extra value refused"), [&] { m_table.set_extra(row, text); }))
            return false;
        // The whole row, all COLUMN_COUNT columns, is announced as changed, and then the tab is
        // told it was edited.
        emit dataChanged(this->index(row, 0), this->index(row, COLUMN_COUNT - 1));
        emit edited();
        return true;
    }
    }
    return false;
}

bool StringTableModel::set_text(int row, const QString &text)
{
    // An unchanged text is a no-op. A row with no text still takes an empty text, so it then has a
    // text.
    if (m_table.has_text(row) && m_table.text(row) == text)
        return true;
    if (!_attempt(QStringLiteral("Text refused"), [&] { m_table.set_text(row, text); }))
        return false;
    emit dataChanged(index(row, 0), index(row, COLUMN_COUNT - 1));
    emit edited();
    return true;
}

bool StringTableModel::rename_row(int row, const QString &label)
{
    // Renaming to the same label succeeds at once. Otherwise label_refusal is asked before the
    // table is touched, and the rename is still guarded by _attempt.
    if (label == m_table.label(row))
        return true;
    const QString refusal = m_table.label_refusal(label, row);
    if (!refusal.isEmpty()) {
        emit refused(QStringLiteral("Label refused"), refusal);
        return false;
    }
    if (!_attempt(QStringLiteral("Label refused"), [&] { m_table.rename(row, label); }))
        return false;
    emit dataChanged(index(row, 0), index(row, COLUMN_COUNT - 1));
    emit edited();
    return true;
}

int StringTableModel::add_row(const QString &label, const QString &text, int at)
{
    const QString refusal = m_table.label_refusal(label);
    if (!refusal.isEmpty()) {
        emit refused(QStringLiteral("Label refused"), refusal);
        return -1;
    }
    // An index out of range appends: at = -1 with 5 rows inserts at 5. The returned row is
    // whatever the table's add reports.
    if (at < 0 || at > m_table.size())
        at = m_table.size();
    beginInsertRows({}, at, at);
    int made = -1;
    const bool ok = _attempt(QStringLiteral("Label refused"),
                             [&] { made = m_table.add(label, text, at); });
    endInsertRows();
    if (!ok) {
        // Nothing was inserted after all: let the views count again.
        beginResetModel();
        endResetModel();
        return -1;
    }
    emit edited();
    return made;
}

int StringTableModel::duplicate_row(int row, const QString &label)
{
    const QString refusal = m_table.label_refusal(label);
    if (!refusal.isEmpty()) {
        emit refused(QStringLiteral("Label refused"), refusal);
        return -1;
    }
    // The copy is announced, and returned, at row + 1, right after its source.
    beginInsertRows({}, row + 1, row + 1);
    m_table.duplicate(row, label);
    endInsertRows();
    emit edited();
    return row + 1;
}

void StringTableModel::remove_rows(QList<int> rows)
{
    if (rows.isEmpty())
        return;
    // Example: [7, 5, 6, 6] becomes [5, 6, 7]; 7 - 5 + 1 = 3 equals its size, so it is one run
    // removed with a single beginRemoveRows.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // One contiguous run is told as such; scattered rows (thousands of a
    // filter's matches) in one pass and one reset, never a pass for each.
    if (rows.last() - rows.first() + 1 == rows.size()) {
        beginRemoveRows({}, rows.first(), rows.last());
        m_table.remove_rows(rows);
        endRemoveRows();
    } else {
        beginResetModel();
        m_table.remove_rows(rows);
        endResetModel();
    }
    emit edited();
}

void StringTableModel::set_compared(std::optional<QSet<QString>> labels)
{
    m_compared = std::move(labels);
    // Only the background and missing roles are announced, over every cell. An empty table is
    // skipped because index(0, 0) would not be valid.
    if (m_table.size() > 0)
        emit dataChanged(index(0, 0), index(m_table.size() - 1, COLUMN_COUNT - 1),
                         {Qt::BackgroundRole, MissingRole});
}

bool StringTableModel::missing(int row) const
{
    // With no comparison nothing is missing. The row's label is folded before lookup, since the
    // stored set holds folded labels.
    return m_compared && !m_compared->contains(strings::fold_label(m_table.label(row)));
}

int StringTableModel::missing_count() const
{
    int count = 0;
    for (int row = 0; row < m_table.size(); ++row)
        count += missing(row) ? 1 : 0;
    return count;
}

QRegularExpression wildcard_expression(const QString &pattern)
{
    QString expression;
    // Example: "a*b?" becomes "a.*b." anchored, so "A_xxb1" matches and "xa_b1" does not. Every
    // other character is escaped, so "." matches only a dot.
    for (QChar c : pattern) {
        if (c == u'*')
            expression += QLatin1String(".*");
        else if (c == u'?')
            expression += QLatin1Char('.');
        else
            expression += QRegularExpression::escape(QString(c));
    }
    // DotMatchesEverything lets "*" and "?" span line breaks inside multi-line texts.
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::CaseInsensitiveOption
                                  | QRegularExpression::DotMatchesEverythingOption);
}

bool StringTableFilter::set_pattern(const QString &pattern, bool regex)
{
    // Both modes are cleared first so that at most one is active. An invalid regex leaves both
    // empty, so every row passes while false is returned.
    m_plain.clear();
    m_expression.reset();
    bool valid = true;
    if (regex && !pattern.isEmpty()) {
        // A typed regex is unanchored and case-insensitive, but "." does not cross line breaks as
        // it does in wildcards.
        QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
        valid = expression.isValid();
        if (valid)
            m_expression = expression;
    } else if (pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'))) {
        m_expression = wildcard_expression(pattern);
    } else {
        m_plain = pattern;
    }
    // Re-runs filterAcceptsRow over every source row.
    invalidateFilter();
    return valid;
}

void StringTableFilter::set_missing_only(bool on)
{
    m_missing_only = on;
    invalidateFilter();
}

bool StringTableFilter::filterAcceptsRow(int source_row, const QModelIndex &) const
{
    const auto *model = static_cast<const StringTableModel *>(sourceModel());
    // The missing-only test runs first and applies whatever the pattern.
    if (m_missing_only && !model->missing(source_row))
        return false;
    if (m_plain.isEmpty() && !m_expression)
        return true;
    const StringTable &table = model->table();
    const QString label = table.label(source_row);
    const QString text = table.text(source_row);
    // The expression is matched against the label and the text separately; a hit in either keeps
    // the row.
    if (m_expression)
        return m_expression->match(label).hasMatch() || m_expression->match(text).hasMatch();
    return label.contains(m_plain, Qt::CaseInsensitive) || text.contains(m_plain, Qt::CaseInsensitive);
}
