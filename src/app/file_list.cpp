#include "file_list.h"

#include "list_tabs.h"
#include "main_window.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_rows.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return m_names.at(m_rows[size_t(index.row())]);
    return {};
}

qsizetype FileListModel::position(const QString &name) const
{
    const auto it = std::lower_bound(m_names.cbegin(), m_names.cend(), name);
    if (it == m_names.cend() || *it != name)
        return -1;
    return it - m_names.cbegin();
}

bool FileListModel::is_hidden(const QString &name) const
{
    const qsizetype at = position(name);
    return at >= 0 && m_hidden[size_t(at)];
}

int FileListModel::row_of(const QString &name) const
{
    const qsizetype at = position(name);
    if (at < 0 || m_hidden[size_t(at)])
        return -1;
    const auto it = std::lower_bound(m_rows.cbegin(), m_rows.cend(), int(at));
    return int(it - m_rows.cbegin());
}

void FileListModel::rebuild_rows()
{
    m_rows.clear();
    m_rows.reserve(m_names.size());
    for (size_t i = 0; i < m_hidden.size(); ++i) {
        if (!m_hidden[i])
            m_rows.push_back(int(i));
    }
}

void FileListModel::set_names(QStringList names)
{
    // Qt's case-sensitive text order; archives list their names nearly so already.
    if (!std::is_sorted(names.cbegin(), names.cend()))
        std::sort(names.begin(), names.end());
    // Lists share the archive's names; only a list that changes them copies.
    if (std::adjacent_find(names.cbegin(), names.cend()) != names.cend())
        names.erase(std::unique(names.begin(), names.end()), names.end());
    beginResetModel();
    m_names = std::move(names);
    m_hidden.assign(size_t(m_names.size()), 0);
    rebuild_rows();
    endResetModel();
}

void FileListModel::add_names(const QStringList &names)
{
    // Sorted and unique first: a folder dropped on the window can bring
    // thousands of names, which a search of the new ones for each would slow.
    QStringList fresh;
    for (const QString &name : names) {
        if (!contains(name))
            fresh.append(name);
    }
    std::sort(fresh.begin(), fresh.end());
    fresh.erase(std::unique(fresh.begin(), fresh.end()), fresh.end());
    if (fresh.isEmpty())
        return;
    QStringList merged;
    std::vector<quint8> hidden;
    merged.reserve(m_names.size() + fresh.size());
    hidden.reserve(size_t(merged.capacity()));
    qsizetype a = 0, b = 0;
    while (a < m_names.size() || b < fresh.size()) {
        if (b >= fresh.size() || (a < m_names.size() && m_names.at(a) < fresh.at(b))) {
            merged.append(m_names.at(a));
            hidden.push_back(m_hidden[size_t(a)]);
            ++a;
        } else {
            merged.append(fresh.at(b));
            hidden.push_back(0);
            ++b;
        }
    }
    beginResetModel();
    m_names = std::move(merged);
    m_hidden = std::move(hidden);
    rebuild_rows();
    endResetModel();
}

void FileListModel::remove_names(const QStringList &names)
{
    std::vector<qsizetype> doomed;
    for (const QString &name : names) {
        const qsizetype at = position(name);
        if (at >= 0 && std::find(doomed.begin(), doomed.end(), at) == doomed.end())
            doomed.push_back(at);
    }
    if (doomed.empty())
        return;
    std::sort(doomed.begin(), doomed.end());
    beginResetModel();
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        m_names.removeAt(*it);
        m_hidden.erase(m_hidden.begin() + *it);
    }
    rebuild_rows();
    endResetModel();
}

void FileListModel::set_hidden(const std::function<bool(const QString &, bool)> &hide)
{
    beginResetModel();
    for (qsizetype i = 0; i < m_names.size(); ++i)
        m_hidden[size_t(i)] = hide(m_names.at(i), m_hidden[size_t(i)] != 0) ? 1 : 0;
    rebuild_rows();
    endResetModel();
}

FileList::FileList(MainWindow *window, bool favorite, QWidget *parent)
    : QListView(parent), is_favorite(favorite), m_window(window), m_model(new FileListModel(this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row has the same height: the view then lays out 100,000 rows at once.
    setUniformItemSizes(true);
    // Keep both the folder and the file name of a long name in sight.
    setTextElideMode(Qt::ElideMiddle);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(this, &QListView::clicked, this, [this] { emit file_single_clicked(); });
    connect(this, &QListView::doubleClicked, this, &FileList::file_double_clicked);
    if (window) {
        // The status bar counts the names shown.
        connect(m_model, &QAbstractItemModel::modelReset, window, &MainWindow::update_status);
        connect(this, &FileList::file_single_clicked, window, &MainWindow::file_single_clicked);
        connect(this, &FileList::file_double_clicked, window, &MainWindow::file_double_clicked);
    }
}

void FileList::keeping_selection(const std::function<void()> &change)
{
    const QStringList selected = selected_names();
    const QString current = current_name();
    change();
    if (!selected.isEmpty()) {
        // Runs of rows become one range each, so a select-all stays cheap.
        std::vector<int> rows;
        rows.reserve(size_t(selected.size()));
        for (const QString &name : selected) {
            const int row = m_model->row_of(name);
            if (row >= 0)
                rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end());
        QItemSelection selection;
        for (size_t i = 0; i < rows.size();) {
            size_t j = i;
            while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
                ++j;
            selection.append(QItemSelectionRange(m_model->index(rows[i]), m_model->index(rows[j])));
            i = j + 1;
        }
        selectionModel()->select(selection, QItemSelectionModel::Select);
    }
    if (!current.isEmpty()) {
        const int row = m_model->row_of(current);
        if (row >= 0)
            selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::NoUpdate);
    }
}

void FileList::update_list()
{
    m_model->set_names({});
    if (!m_window || !m_window->session->is_open())
        return;
    m_model->set_names(m_window->session->file_list());
    m_window->filter_list();
}

void FileList::fill(const QStringList &names)
{
    m_model->set_names(names);
}

void FileList::add_files(const QStringList &names)
{
    keeping_selection([&] { m_model->add_names(names); });
}

void FileList::remove_files(const QStringList &names)
{
    keeping_selection([&] { m_model->remove_names(names); });
}

void FileList::set_hidden(const std::function<bool(const QString &, bool)> &hide)
{
    // One repaint per run, however many names change.
    setUpdatesEnabled(false);
    keeping_selection([&] { m_model->set_hidden(hide); });
    setUpdatesEnabled(true);
}

QStringList FileList::visible_names() const
{
    QStringList names;
    names.reserve(m_model->visible_count());
    for (int row = 0; row < m_model->visible_count(); ++row)
        names.append(m_model->name_at(row));
    return names;
}

QStringList FileList::selected_names() const
{
    QModelIndexList rows = selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList names;
    names.reserve(rows.size());
    for (const QModelIndex &index : rows)
        names.append(m_model->name_at(index.row()));
    return names;
}

QString FileList::current_name() const
{
    const QModelIndex index = currentIndex();
    return index.isValid() ? m_model->name_at(index.row()) : QString();
}

void FileList::keyReleaseEvent(QKeyEvent *event)
{
    QListView::keyReleaseEvent(event);
    // The preview follows the keyboard.
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && currentIndex().isValid())
        emit file_single_clicked();
}

void FileList::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_window)
        return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("Delete selection"), m_window, &MainWindow::delete_selection);
    menu.addAction(QStringLiteral("Extract selection"), m_window, &MainWindow::extract);
    menu.addAction(QStringLiteral("Rename file"), m_window, &MainWindow::rename);
    menu.addAction(QStringLiteral("Copy file name"), m_window, &MainWindow::copy_name);
    if (is_favorite) {
        menu.addAction(QStringLiteral("Remove from favorites"), m_window,
                       &MainWindow::remove_favorites);
    } else {
        menu.addAction(QStringLiteral("Add to favorites"), m_window, &MainWindow::add_favorites);
    }
    menu.exec(event->globalPos());
}
