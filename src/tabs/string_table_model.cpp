#include "tabs/string_table_model.h"

#include "utils/errors.h"

#include <QColor>

#include <algorithm>

using strings::StringTable;

StringTableModel::StringTableModel(StringTable &table, bool editable, QObject *parent)
    : QAbstractTableModel(parent), m_table(table), m_editable(editable)
{
}

int StringTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_table.size();
}

int StringTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant StringTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_table.size())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        switch (index.column()) {
        case LABEL: return m_table.label(row);
        case CATEGORY: return m_table.category(row);
        case TEXT: {
            const QString text = m_table.text(row);
            if (role == Qt::EditRole)
                return text;
            QString shown = text;
            shown.replace(QLatin1Char('\n'), QChar(0x21B5));
            return shown;
        }
        case EXTRA: return m_table.extra(row);
        }
        return {};
    case RawTextRole:
        return m_table.text(row);
    case Qt::ToolTipRole:
        if (index.column() == TEXT && m_table.has_text(row))
            return m_table.text(row).toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"));
        if (index.column() == TEXT)
            return QStringLiteral("This label holds no text");
        return {};
    case Qt::ForegroundRole:
        // A label without a string reads differently from one with an empty text.
        if (index.column() == TEXT && !m_table.has_text(row))
            return QColor(Qt::gray);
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
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!m_editable || !index.isValid())
        return flags;
    const bool extra_ok = m_table.format() == strings::TableFormat::Csf;
    if (index.column() == LABEL || index.column() == TEXT || (index.column() == EXTRA && extra_ok))
        flags |= Qt::ItemIsEditable;
    return flags;
}

bool StringTableModel::_attempt(const QString &title, const std::function<void()> &edit)
{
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
        if (text == m_table.extra(row))
            return true;
        if (!_attempt(QStringLiteral("Extra value refused"), [&] { m_table.set_extra(row, text); }))
            return false;
        emit dataChanged(this->index(row, 0), this->index(row, COLUMN_COUNT - 1));
        emit edited();
        return true;
    }
    }
    return false;
}

bool StringTableModel::set_text(int row, const QString &text)
{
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
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : rows) {
        beginRemoveRows({}, row, row);
        m_table.remove(row);
        endRemoveRows();
    }
    emit edited();
}

void StringTableModel::set_compared(std::optional<QSet<QString>> labels)
{
    m_compared = std::move(labels);
    if (m_table.size() > 0)
        emit dataChanged(index(0, 0), index(m_table.size() - 1, COLUMN_COUNT - 1),
                         {Qt::BackgroundRole, MissingRole});
}

bool StringTableModel::missing(int row) const
{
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
    for (QChar c : pattern) {
        if (c == u'*')
            expression += QLatin1String(".*");
        else if (c == u'?')
            expression += QLatin1Char('.');
        else
            expression += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(expression),
                              QRegularExpression::CaseInsensitiveOption
                                  | QRegularExpression::DotMatchesEverythingOption);
}

bool StringTableFilter::set_pattern(const QString &pattern, bool regex)
{
    m_plain.clear();
    m_expression.reset();
    bool valid = true;
    if (regex && !pattern.isEmpty()) {
        QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
        valid = expression.isValid();
        if (valid)
            m_expression = expression;
    } else if (pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'))) {
        m_expression = wildcard_expression(pattern);
    } else {
        m_plain = pattern;
    }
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
    if (m_missing_only && !model->missing(source_row))
        return false;
    if (m_plain.isEmpty() && !m_expression)
        return true;
    const StringTable &table = model->table();
    const QString label = table.label(source_row);
    const QString text = table.text(source_row);
    if (m_expression)
        return m_expression->match(label).hasMatch() || m_expression->match(text).hasMatch();
    return label.contains(m_plain, Qt::CaseInsensitive) || text.contains(m_plain, Qt::CaseInsensitive);
}
