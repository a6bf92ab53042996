/*
 * Table model over a GameView's names: each row is a name id, and the columns give its name, size,
 * provider, other holders and, while one source is chosen, how it stands against that source.
 * m_sorted holds every id in the current sort order and m_rows those of them that pass the hidden
 * flags, the conflicts-only switch and the chosen source's held set; each change rebuilds m_rows
 * from m_sorted inside a model reset. set_view restarts everything for a new view, and
 * order_changed redoes what depends on the archives' order.
 */
#include "game_view_model.h"

#include "gameview/game_view.h"
#include "utils/utils.h"

#include <algorithm>
#include <numeric>

using gameview::GameView;


GameViewModel::GameViewModel(QObject *parent) : QAbstractTableModel(parent) {}

void GameViewModel::set_view(const GameView *view)
{
    beginResetModel();
    m_view = view;
    // Every name starts shown; a null view gives zero rows.
    m_hidden.assign(view ? size_t(view->name_count()) : 0, 0);
    m_held.clear();
    m_overridden_by = -1;
    // Ids 0 to n-1 are in name order, so iota yields the name-ascending order before sort applies
    // the kept column and order.
    m_sorted.resize(m_hidden.size());
    std::iota(m_sorted.begin(), m_sorted.end(), quint32(0));
    m_rows.clear();
    endResetModel();
    // sort runs after this reset and rebuilds the rows in a reset of its own.
    sort(m_sort_column, m_sort_order);
}

void GameViewModel::order_changed()
{
    // The chosen source's held set depends on the order, so it is rebuilt before sorting.
    if (m_overridden_by >= 0)
        set_overridden_by(m_overridden_by);
    sort(m_sort_column, m_sort_order);
}

int GameViewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int GameViewModel::columnCount(const QModelIndex &parent) const
{
    // The fifth column, STATE, exists only while a source is chosen.
    return parent.isValid() ? 0 : (m_overridden_by >= 0 ? 5 : 4);
}

QVariant GameViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NAME:
        return QStringLiteral("Name");
    case SIZE:
        return QStringLiteral("Size");
    case PROVIDER:
        return QStringLiteral("Providing archive");
    case OTHERS:
        return QStringLiteral("Other holders");
    case STATE:
        return QStringLiteral("This archive");
    }
    return {};
}

QVariant GameViewModel::data(const QModelIndex &index, int role) const
{
    if (!m_view || !index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    // Row numbers index m_rows, which holds name ids.
    const qsizetype id = m_rows[size_t(index.row())];
    if (role == Qt::TextAlignmentRole && (index.column() == SIZE || index.column() == OTHERS))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole && index.column() == SIZE)
        return QStringLiteral("%1 bytes").arg(m_view->size(id));
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case NAME:
        return m_view->name(id);
    case SIZE:
        return human_readable_size(m_view->size(id));
    case PROVIDER:
        return m_view->sources()[size_t(m_view->winner(id))].name;
    case OTHERS:
        // Holders other than the provider: a name held by 3 sources shows 2.
        return m_view->holder_count(id) - 1;
    case STATE:
        // The chosen source wins when it is the provider; otherwise the provider, which beats it,
        // is named.
        if (m_view->winner(id) == m_overridden_by)
            return QStringLiteral("Wins over %1").arg(m_view->holder_count(id) - 1);
        return QStringLiteral("Overridden by %1").arg(m_view->sources()[size_t(m_view->winner(id))].name);
    }
    return {};
}

void GameViewModel::sort(int column, Qt::SortOrder order)
{
    m_sort_column = column;
    m_sort_order = order;
    if (m_view) {
        const GameView &view = *m_view;
        // The ids are numbered in name order.
        auto by_name = [](quint32 a, quint32 b) { return a < b; };
        std::function<bool(quint32, quint32)> less;
        switch (column) {
        case SIZE:
            less = [&](quint32 a, quint32 b) {
                // Ties fall back to the id, that is name order, so equal sizes keep their names in
                // order.
                const qint64 x = view.size(a), y = view.size(b);
                return x != y ? x < y : by_name(a, b);
            };
            break;
        case PROVIDER:
            less = [&](quint32 a, quint32 b) {
                // Providers sort by the winner's rank, not by their display names.
                const int x = view.rank(view.winner(a)), y = view.rank(view.winner(b));
                return x != y ? x < y : by_name(a, b);
            };
            break;
        case OTHERS:
        // STATE shares the holder-count order with OTHERS.
        case STATE:
            less = [&](quint32 a, quint32 b) {
                const int x = view.holder_count(a), y = view.holder_count(b);
                return x != y ? x < y : by_name(a, b);
            };
            break;
        default:
            break;
        }
        if (!less) {
            // The ids are numbered in name order.
            if (order == Qt::DescendingOrder) {
                // The is_sorted check skips the sort when the ids are already in that order, as
                // right after set_view.
                if (!std::is_sorted(m_sorted.begin(), m_sorted.end(), std::greater<>()))
                    std::sort(m_sorted.begin(), m_sorted.end(), std::greater<>());
            } else if (!std::is_sorted(m_sorted.begin(), m_sorted.end())) {
                std::sort(m_sorted.begin(), m_sorted.end());
            }
        } else if (order == Qt::AscendingOrder) {
            std::sort(m_sorted.begin(), m_sorted.end(), less);
        } else {
            // Swapping the arguments reverses the ties too, so equal keys go in reverse name
            // order.
            std::sort(m_sorted.begin(), m_sorted.end(), [&less](quint32 a, quint32 b) { return less(b, a); });
        }
    }
    rebuild_rows();
}

bool GameViewModel::passes(qsizetype id) const
{
    // All three tests must pass; m_held is read only while a source is chosen.
    if (m_hidden[size_t(id)])
        return false;
    if (m_conflicts_only && m_view->holder_count(id) < 2)
        return false;
    if (m_overridden_by >= 0 && !m_held[size_t(id)])
        return false;
    return true;
}

void GameViewModel::rebuild_rows()
{
    beginResetModel();
    fill_rows();
    endResetModel();
}

void GameViewModel::fill_rows()
{
    m_rows.clear();
    if (!m_view)
        return;
    // When nothing can hide a row, m_rows is a plain copy of m_sorted and the per-id test is
    // skipped.
    const bool all = !m_conflicts_only && m_overridden_by < 0
                     && std::find(m_hidden.begin(), m_hidden.end(), char(1)) == m_hidden.end();
    if (all) {
        m_rows = m_sorted;
        return;
    }
    m_rows.reserve(m_sorted.size());
    for (quint32 id : m_sorted) {
        if (passes(id))
            m_rows.push_back(id);
    }
}

int GameViewModel::row_of(qsizetype id) const
{
    // A linear search; -1 when the id is not shown.
    const auto found = std::find(m_rows.begin(), m_rows.end(), quint32(id));
    return found == m_rows.end() ? -1 : int(found - m_rows.begin());
}

void GameViewModel::filter(const std::function<bool(const QString &, bool)> &keep)
{
    if (!m_view)
        return;
    for (qsizetype id = 0; id < m_view->name_count(); ++id)
        m_hidden[size_t(id)] = keep ? !keep(m_view->name(id), m_hidden[size_t(id)]) : 0;
    rebuild_rows();
}

void GameViewModel::narrow_to(const std::vector<qsizetype> &ids)
{
    // Only names shown now can be hidden; found names hidden before stay hidden.
    std::vector<char> found(m_hidden.size(), 0);
    for (qsizetype id : ids)
        found[size_t(id)] = 1;
    for (quint32 id : m_rows) {
        if (!found[size_t(id)])
            m_hidden[size_t(id)] = 1;
    }
    rebuild_rows();
}

void GameViewModel::set_conflicts_only(bool on)
{
    m_conflicts_only = on;
    rebuild_rows();
}

void GameViewModel::set_overridden_by(int source)
{
    // The column count changes with it, so the change is made inside the reset.
    beginResetModel();
    m_held.clear();
    if (m_view && source >= 0) {
        // A name is held when the chosen source either loses it or wins it.
        m_held.assign(size_t(m_view->name_count()), 0);
        const gameview::Overridden sets = m_view->overridden_by(source);
        for (qsizetype id : sets.loses)
            m_held[size_t(id)] = 1;
        for (qsizetype id : sets.wins)
            m_held[size_t(id)] = 1;
    }
    // Without a view, or with a negative source, the held set stays empty and the choice becomes
    // -1, which drops the STATE column.
    m_overridden_by = m_held.empty() ? -1 : source;
    fill_rows();
    endResetModel();
}
