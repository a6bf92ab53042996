#include "file_list.h"

#include "edit_commands.h"
#include "file_tab_row.h"
#include "list_tabs.h"
#include "main_window.h"
#include "session/archive_session.h"
#include "utils/utils.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>

int FileListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int FileListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_rows.size())
        return {};
    const QString &name = m_names.at(m_rows[size_t(index.row())]);
    if (index.column() == NAME_COLUMN) {
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return name;
        return {};
    }
    switch (role) {
    case Qt::DisplayRole: {
        const qint64 size = size_of(name);
        // Bytes are whole: "13 B", not "13.00 B".
        return size < 0 ? QString() : human_readable_size(size, size < 1024 ? 0 : 2);
    }
    case Qt::ToolTipRole: {
        const qint64 size = size_of(name);
        return size < 0 ? QStringLiteral("Not in the open archive")
                        : QStringLiteral("%L1 bytes").arg(size);
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return section == NAME_COLUMN ? QStringLiteral("Name") : QStringLiteral("Size");
    if (role == Qt::TextAlignmentRole && section == SIZE_COLUMN)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled
           | Qt::ItemNeverHasChildren;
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
    return at < 0 ? -1 : m_row_of[size_t(at)];
}

void FileListModel::rebuild_rows()
{
    m_rows.clear();
    m_rows.reserve(m_names.size());
    for (size_t i = 0; i < m_hidden.size(); ++i) {
        if (!m_hidden[i])
            m_rows.push_back(int(i));
    }
    const bool descending = m_order == Qt::DescendingOrder;
    if (m_order_column == SIZE_COLUMN) {
        // Each size is looked up once; a stable sort keeps equal sizes in name order.
        std::vector<qint64> sizes(m_names.size(), -1);
        for (int i : m_rows)
            sizes[size_t(i)] = size_of(m_names.at(i));
        std::stable_sort(m_rows.begin(), m_rows.end(), [&](int a, int b) {
            return descending ? sizes[size_t(a)] > sizes[size_t(b)]
                              : sizes[size_t(a)] < sizes[size_t(b)];
        });
    } else if (descending) {
        std::reverse(m_rows.begin(), m_rows.end());
    }
    m_row_of.assign(size_t(m_names.size()), -1);
    for (size_t row = 0; row < m_rows.size(); ++row)
        m_row_of[size_t(m_rows[row])] = int(row);
}

void FileListModel::set_order(int column, Qt::SortOrder order)
{
    beginResetModel();
    m_order_column = column == SIZE_COLUMN ? SIZE_COLUMN : NAME_COLUMN;
    m_order = order;
    rebuild_rows();
    endResetModel();
}

void FileListModel::sizes_changed()
{
    if (!m_rows.empty())
        emit dataChanged(index(0, SIZE_COLUMN), index(int(m_rows.size()) - 1, SIZE_COLUMN));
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
    : QTreeView(parent), is_favorite(favorite), m_window(window), m_model(new FileListModel(this)),
      m_preview_timer(new QTimer(this))
{
    m_preview_timer->setSingleShot(true);
    m_preview_timer->setInterval(PREVIEW_DELAY_MS);
    connect(m_preview_timer, &QTimer::timeout, this, [this] {
        if (currentIndex().isValid())
            emit file_single_clicked();
    });
    if (window) {
        m_model->set_size_source([session = window->session()](const QString &name) -> qint64 {
            // A job that changes the archive works on it from another thread.
            const kistlib::BaseArchive *archive = session->archive();
            if (!archive || session->writing() || !archive->file_exists(name))
                return -1;
            return archive->get_file_entry(name).size;
        });
    }
    setModel(m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Every row has the same height: the view then lays out 100,000 rows at once.
    setUniformRowHeights(true);
    // Keep both the folder and the file name of a long name in sight.
    setTextElideMode(Qt::ElideMiddle);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Names leave the window as files; nothing is dropped onto a list.
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);

    // The name takes the room; the size keeps the width of its longest text.
    QHeaderView *head = header();
    head->setStretchLastSection(false);
    head->setSectionResizeMode(FileListModel::NAME_COLUMN, QHeaderView::Stretch);
    head->setSectionResizeMode(FileListModel::SIZE_COLUMN, QHeaderView::Fixed);
    head->resizeSection(FileListModel::SIZE_COLUMN,
                        fontMetrics().horizontalAdvance(QStringLiteral("1023.99 MB")) + 24);
    head->setSectionsClickable(true);
    head->setSortIndicatorShown(true);
    head->setSortIndicator(FileListModel::NAME_COLUMN, Qt::AscendingOrder);
    head->setSectionsMovable(false);
    connect(head, &QHeaderView::sortIndicatorChanged, this, &FileList::sort_by);

    connect(this, &QAbstractItemView::clicked, this, [this] { emit file_single_clicked(); });
    connect(this, &QAbstractItemView::doubleClicked, this, &FileList::file_double_clicked);
    if (window) {
        // The status bar counts the names shown.
        connect(m_model, &QAbstractItemModel::modelReset, window, &MainWindow::update_status);
        // A click previews the name, a double click opens it for editing.
        connect(this, &FileList::file_single_clicked, window,
                [this] { m_window->tabs()->show_file(current_name(), false); });
        connect(this, &FileList::file_double_clicked, window,
                [this] { m_window->tabs()->show_file(current_name(), true); });
    }
}

void FileList::sort_by(int column, Qt::SortOrder order)
{
    if (column == m_model->order_column() && order == m_model->order())
        return;
    keeping_selection([&] { m_model->set_order(column, order); });
    // Also when called from code: the header shows the order in force.
    const QSignalBlocker quiet(header());
    header()->setSortIndicator(m_model->order_column(), order);
}

void FileList::keeping_selection(const std::function<void()> &change, bool gone_to_next)
{
    const QStringList selected = selected_names();
    const QString current = current_name();
    const int current_row = currentIndex().isValid() ? currentIndex().row() : -1;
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
            selection.append(QItemSelectionRange(
                m_model->index(rows[i], 0),
                m_model->index(rows[j], FileListModel::COLUMN_COUNT - 1)));
            i = j + 1;
        }
        selectionModel()->select(selection, QItemSelectionModel::Select);
    }
    if (!current.isEmpty()) {
        int row = m_model->row_of(current);
        // The keyboard goes on from where the deleted file was.
        if (row < 0 && gone_to_next && current_row >= 0 && m_model->rowCount() > 0)
            row = std::min(current_row, m_model->rowCount() - 1);
        if (row >= 0)
            selectionModel()->setCurrentIndex(m_model->index(row, 0), QItemSelectionModel::NoUpdate);
    }
}

void FileList::update_list()
{
    m_model->set_names({});
    if (!m_window || !m_window->session()->is_open())
        return;
    m_model->set_names(m_window->session()->file_list());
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
    keeping_selection([&] { m_model->remove_names(names); }, true);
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
    // Rows from the selection's ranges: a select-all of 100,000 names is a
    // single range, where the selected indexes would be one per row and column.
    std::vector<quint8> chosen(size_t(m_model->visible_count()), 0);
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        for (int row = range.top(); row <= std::min(range.bottom(), m_model->visible_count() - 1); ++row)
            chosen[size_t(row)] = 1;
    }
    QStringList names;
    for (int row = 0; row < m_model->visible_count(); ++row) {
        if (chosen[size_t(row)])
            names.append(m_model->name_at(row));
    }
    return names;
}

QString FileList::current_name() const
{
    const QModelIndex index = currentIndex();
    return index.isValid() ? m_model->name_at(index.row()) : QString();
}

void FileList::sizes_changed()
{
    // Ordered by size, the rows may move.
    if (m_model->order_column() == FileListModel::SIZE_COLUMN)
        keeping_selection([this] { m_model->set_order(m_model->order_column(), m_model->order()); });
    else
        m_model->sizes_changed();
}

QMimeData *FileList::drag_data() const
{
    const QStringList names = selected_names();
    if (!m_window || names.isEmpty() || !m_window->session()->is_open())
        return nullptr;
    const QList<QUrl> urls = m_window->edits()->write_for_drag(names);
    if (urls.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setUrls(urls);
    data->setData(QLatin1String(DRAGGED_NAMES_FORMAT), names.join(QLatin1Char('\n')).toUtf8());
    return data;
}

void FileList::startDrag(Qt::DropActions)
{
    // The bytes are written before the drag starts, under the job's progress
    // box: a drop target copies the files the moment it takes them, and a
    // large selection written then would stall it and the window.
    QMimeData *data = drag_data();
    if (!data)
        return;
    // The button was let go while the files were written: there is no drag
    // left to carry them.
    if (QGuiApplication::mouseButtons() == Qt::NoButton) {
        delete data;
        return;
    }
    auto *drag = new QDrag(const_cast<FileList *>(this));
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

bool FileList::preview_pending() const
{
    return m_preview_timer->isActive();
}

void FileList::keyPressEvent(QKeyEvent *event)
{
    // The menu key, and Shift+F10 where a keyboard has none.
    if (m_window
        && (event->key() == Qt::Key_Menu
            || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier))) {
        show_context_menu(keyboard_menu_position());
        return;
    }
    // The keys of a file manager's list: Enter opens, Delete deletes (after
    // the question), F2 renames.
    if (m_window && event->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_preview_timer->stop();
            emit file_double_clicked(currentIndex());
            focus_file_tab();
            return;
        case Qt::Key_Delete:
            m_window->edits()->delete_selection();
            return;
        case Qt::Key_F2:
            m_window->edits()->rename();
            return;
        default:
            break;
        }
    }
    // The preview follows the keyboard once it rests: a held arrow key
    // moves on many times a second, and each file would be decoded.
    const int before = currentIndex().isValid() ? currentIndex().row() : -1;
    const bool chosen = currentIndex().isValid() && selectionModel()->isSelected(currentIndex());
    QTreeView::keyPressEvent(event);
    if (!currentIndex().isValid())
        return;
    if (currentIndex().row() != before) {
        m_preview_timer->start();
    } else if (!chosen && event->modifiers() == Qt::NoModifier
               && (event->key() == Qt::Key_Home || event->key() == Qt::Key_Up
                   || event->key() == Qt::Key_PageUp)) {
        // A list entered with Tab has its first name current but not chosen;
        // moving up onto it, where the current name cannot move, chooses it.
        selectionModel()->select(currentIndex(),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_preview_timer->start();
    }
}

void FileList::focus_file_tab()
{
    m_window->tabs()->focus_current_tab();
}

void FileList::mousePressEvent(QMouseEvent *event)
{
    // A click previews at once; a preview the keyboard left waiting is void.
    m_preview_timer->stop();
    QTreeView::mousePressEvent(event);
}

void FileList::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_window)
        return;
    // The platform sends the menu key as a menu request at the mouse
    // pointer, which may be anywhere: the menu goes to the current item.
    show_context_menu(event->reason() == QContextMenuEvent::Keyboard ? keyboard_menu_position()
                                                                     : event->globalPos());
}

QPoint FileList::keyboard_menu_position() const
{
    QPoint at(0, 0);
    if (currentIndex().isValid()) {
        const QRect item = visualRect(currentIndex()).intersected(viewport()->rect());
        if (!item.isEmpty())
            at = item.bottomLeft();
    }
    return viewport()->mapToGlobal(at);
}

void FileList::show_context_menu(const QPoint &global)
{
    QMenu menu(this);
    EditCommands *edits = m_window->edits();
    menu.addAction(QStringLiteral("Delete selection"), edits, &EditCommands::delete_selection);
    menu.addAction(QStringLiteral("Extract selection"), edits, &EditCommands::extract);
    menu.addAction(QStringLiteral("Rename file"), edits, &EditCommands::rename);
    menu.addAction(QStringLiteral("Copy file name"), edits, &EditCommands::copy_name);
    FileListTabs *lists = m_window->lists();
    if (is_favorite) {
        menu.addAction(QStringLiteral("Remove from favorites"), lists,
                       qOverload<>(&FileListTabs::remove_favorites));
    } else {
        menu.addAction(QStringLiteral("Add to favorites"), lists,
                       qOverload<>(&FileListTabs::add_favorites));
    }
    menu.exec(global);
}
