#pragma once
// The game view's list: one row per name (name, size, providing archive,
// number of other holders), sorted and filtered without a widget per row.

#include <QAbstractTableModel>

#include <functional>
#include <optional>
#include <vector>

namespace gameview {
class GameView;
}

class GameViewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NAME, SIZE, PROVIDER, OTHERS, STATE };

    explicit GameViewModel(QObject *parent = nullptr);

    // Shows `view` (not owned; null for none), every name visible.
    void set_view(const gameview::GameView *view);
    const gameview::GameView *view() const { return m_view; }
    // Call after the view's order changed: providers and sorting follow.
    void order_changed();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // The name id of a row.
    qsizetype id_at(int row) const { return m_rows[size_t(row)]; }
    // The row of a name id, or -1 when it is not shown.
    int row_of(qsizetype id) const;
    std::vector<qsizetype> visible_ids() const { return {m_rows.begin(), m_rows.end()}; }

    // The name filter: `keep` gets each name and whether the filter hides it
    // now, and answers whether it stays shown. Null shows every name again.
    void filter(const std::function<bool(const QString &name, bool hidden)> &keep);
    // Hides the shown names that are not in `ids` (the content search).
    void narrow_to(const std::vector<qsizetype> &ids);
    // Only names held by more than one source.
    void set_conflicts_only(bool on);
    // Only the names `source` holds that another source holds too, with the
    // state column saying whether it wins or loses; -1 for every name.
    void set_overridden_by(int source);
    int overridden_by() const { return m_overridden_by; }

private:
    bool passes(qsizetype id) const;
    void rebuild_rows();
    void fill_rows();

    const gameview::GameView *m_view = nullptr;
    // Every id in the current sort order; the rows are those that pass.
    std::vector<quint32> m_sorted;
    std::vector<quint32> m_rows;
    // Per id: hidden by the name filter or the content search.
    std::vector<char> m_hidden;
    // Per id, only while `m_overridden_by` is set: held by that source.
    std::vector<char> m_held;
    bool m_conflicts_only = false;
    int m_overridden_by = -1;
    int m_sort_column = NAME;
    Qt::SortOrder m_sort_order = Qt::AscendingOrder;
};
