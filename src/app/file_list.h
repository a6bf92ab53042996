#pragma once
// One list of archive names. The names stay sorted; the filter and the content
// search hide names, they never remove them.
//
// A QListWidget spends about 17 µs hiding one item, so 100,000 names took
// seconds to filter; the list is instead a view over a model of our own that
// keeps the names with their hidden flags and shows the visible rows.

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>

#include <functional>
#include <vector>

class MainWindow;

class FileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Every name, sorted, hidden or not.
    const QStringList &names() const { return m_names; }
    bool contains(const QString &name) const { return position(name) >= 0; }
    bool is_hidden(const QString &name) const;
    int visible_count() const { return int(m_rows.size()); }
    // The name shown at a row.
    QString name_at(int row) const { return m_names.at(m_rows.at(size_t(row))); }
    // The row of a visible name, or -1.
    int row_of(const QString &name) const;

    // Replaces every name, all shown.
    void set_names(QStringList names);
    // Adds the names not held yet, shown.
    void add_names(const QStringList &names);
    // Removes one item per name held.
    void remove_names(const QStringList &names);
    // One pass over the names: `hide` gets each name with its hidden flag and
    // returns the new flag. The view is reset once, whatever changed.
    void set_hidden(const std::function<bool(const QString &, bool)> &hide);

private:
    qsizetype position(const QString &name) const;
    void rebuild_rows();

    QStringList m_names;
    std::vector<quint8> m_hidden;
    // Indices into m_names of the visible names: the model's rows.
    std::vector<int> m_rows;
};

class FileList : public QListView {
    Q_OBJECT
public:
    explicit FileList(MainWindow *window, bool is_favorite = false, QWidget *parent = nullptr);

    const bool is_favorite;

    // The names this list holds, sorted.
    const QStringList &files_list() const { return m_model->names(); }
    FileListModel *model_of() const { return m_model; }

    // Refills from the open archive (empty without one), then runs the filter
    // once on the current list tab.
    void update_list();
    // Shows `names` (the archive's list) without running the filter.
    void fill(const QStringList &names);
    void add_files(const QStringList &names);
    void remove_files(const QStringList &names);

    // Visible names, in list order.
    QStringList visible_names() const;
    QStringList selected_names() const;
    // The current item's name, or an empty text.
    QString current_name() const;
    bool is_hidden(const QString &name) const { return m_model->is_hidden(name); }
    void set_hidden(const std::function<bool(const QString &, bool)> &hide);

signals:
    // A click, or the Up or Down key released on a current item.
    void file_single_clicked();
    void file_double_clicked(const QModelIndex &index);

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // Runs `change` on the model and keeps the selection and current item on
    // the names that stay visible.
    void keeping_selection(const std::function<void()> &change);

    MainWindow *m_window;
    FileListModel *m_model;
};
