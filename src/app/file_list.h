#pragma once
// One list of archive names with their sizes. The names stay sorted; the
// filter and the content search hide names, they never remove them. The view
// shows the visible names in the order its header asks for: by name or by
// size, either way round.
//
// A QListWidget spends about 17 µs hiding one item, so 100,000 names took
// seconds to filter; the list is instead a view over a model of our own that
// keeps the names with their hidden flags and shows the visible rows.

#include <QAbstractTableModel>
#include <QStringList>
#include <QTreeView>

#include <functional>
#include <vector>

class MainWindow;
class QMimeData;
class QTimer;

// Marks the files of a drag out of a list, with the archive names they came
// from, one a line.
inline constexpr char DRAGGED_NAMES_FORMAT[] = "application/x-quenbar-archive-names";

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NAME_COLUMN = 0, SIZE_COLUMN = 1, COLUMN_COUNT = 2 };
    // The size of a name in the open archive, or -1 when it holds no such name.
    using SizeSource = std::function<qint64(const QString &)>;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void set_size_source(SizeSource source) { m_size_of = std::move(source); }
    qint64 size_of(const QString &name) const { return m_size_of ? m_size_of(name) : -1; }

    // Every name, sorted by name, hidden or not.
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
    // Orders the rows by a column; ties of sizes go by name.
    void set_order(int column, Qt::SortOrder order);
    int order_column() const { return m_order_column; }
    Qt::SortOrder order() const { return m_order; }
    // Tells the view that sizes changed.
    void sizes_changed();

private:
    qsizetype position(const QString &name) const;
    void rebuild_rows();

    QStringList m_names;
    std::vector<quint8> m_hidden;
    // Indices into m_names of the visible names, in the order shown: the rows.
    std::vector<int> m_rows;
    // The row of each name of m_names, -1 while hidden.
    std::vector<int> m_row_of;
    SizeSource m_size_of;
    int m_order_column = NAME_COLUMN;
    Qt::SortOrder m_order = Qt::AscendingOrder;
};

class FileList : public QTreeView {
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
    // Selected names, in list order.
    QStringList selected_names() const;
    // The current item's name, or an empty text.
    QString current_name() const;
    bool is_hidden(const QString &name) const { return m_model->is_hidden(name); }
    void set_hidden(const std::function<bool(const QString &, bool)> &hide);
    // Orders the list as a click on a column's header does.
    void sort_by(int column, Qt::SortOrder order);
    // Files kept their names but not their sizes (a file replaced).
    void sizes_changed();

    // What a drag of the selected names carries out of the window: the files
    // themselves, written into a temporary folder with the archive's folders,
    // for a file manager to copy. Null when nothing was written.
    QMimeData *drag_data() const;

    // How long the current item must stay put under the keyboard before it
    // is previewed: holding an arrow key previews only where it stops.
    static constexpr int PREVIEW_DELAY_MS = 250;
    // Whether a preview waits for the keyboard to rest.
    bool preview_pending() const;

signals:
    // A click, or the keyboard resting on a new current item.
    void file_single_clicked();
    void file_double_clicked(const QModelIndex &index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void startDrag(Qt::DropActions supported) override;

private:
    // Runs `change` on the model and keeps the selection and current item on
    // the names that stay visible.
    // With `gone_to_next`, a current file that the change removes hands its
    // place to the file that takes its row.
    void keeping_selection(const std::function<void()> &change, bool gone_to_next = false);
    // The list's menu of commands, at `global` on the screen.
    void show_context_menu(const QPoint &global);
    // Where a menu opened from the keyboard goes: under the current item.
    QPoint keyboard_menu_position() const;
    // Gives the keyboard to the current file tab, opened from the keyboard.
    void focus_file_tab();

    MainWindow *m_window;
    FileListModel *m_model;
    QTimer *m_preview_timer;
};
