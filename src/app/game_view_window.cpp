// The game view's layout, archive list and holders panel. The commands on
// names (open, compare, extract, search) are in game_view_commands.cpp.

#include "game_view_window.h"

#include "filter_row.h"
#include "game_view_model.h"
#include "game_view_resolver.h"
#include "job_progress_view.h"
#include "gameview/game_view.h"
#include "session/job.h"
#include "settings.h"
#include "tabs/dialogs.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

using gameview::GameView;

namespace {

// Settings key for the "Include subfolders" box: the constructor reads it, defaulting to true, and
// the box's toggle writes it before reloading.
const QString SUBFOLDERS_KEY = QStringLiteral("game_view/subfolders");

// An unreadable source shows its error instead of a name count; otherwise the count uses "1 name"
// or "N names".
QString source_label(const gameview::Source &source)
{
    if (!source.error.isEmpty())
        return QStringLiteral("%1 (cannot be read: %2)").arg(source.name, source.error);
    return source.name_count == 1 ? QStringLiteral("%1 (1 name)").arg(source.name)
                                   : QStringLiteral("%1 (%2 names)").arg(source.name).arg(source.name_count);
}

} // namespace

QString GameViewWindow::order_key(const QString &folder)
{
    // One settings key per folder: the absolute path makes a relative and an absolute spelling of
    // the same folder share one key, and the SHA-1 hex keeps the key a fixed set of characters
    // whatever the path holds.
    const QByteArray hash =
        QCryptographicHash::hash(QDir(folder).absolutePath().toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("game_view/order_") + QString::fromLatin1(hash);
}

GameViewWindow::GameViewWindow(Settings &settings, Dialogs &dialogs, OpenArchive open_archive, const QString &folder,
                               QWidget *parent)
    : QMainWindow(parent, Qt::Window), m_settings(settings), m_dialogs(dialogs),
      m_open_archive(std::move(open_archive))
{
    // The window deletes itself when closed, so the caller of open_game_view never deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    gameview::Options options;
    options.include_subfolders = settings.get_bool(SUBFOLDERS_KEY, true);
    const QString order = settings.get_str(order_key(folder));
    // The saved order is newline-joined; splitting an empty string would give one empty entry, so
    // an unsaved order becomes an empty list instead.
    options.order = order.isEmpty() ? QStringList() : order.split(QLatin1Char('\n'));
    m_view = std::make_shared<GameView>(folder, options);
    // Runs before the archive list is filled, because fill_archive_list reads the order it
    // changes.
    const QStringList added = place_new_archives();

    setWindowTitle(QStringLiteral("%1 - Game view - Quenbar v2").arg(QDir(m_view->folder()).dirName()));
    create_ui();
    create_menu();
    fill_archive_list();
    // The model gets the view only after the list exists; set_view shows every name, and
    // update_status then counts the rows.
    model->set_view(m_view.get());
    update_status();
    say_new_archives(added);
    resize(1400, 850);
}

QStringList GameViewWindow::place_new_archives()
{
    // New archives that the saved order does not name.
    const QStringList added = m_view->unordered_archives();
    if (added.isEmpty())
        return added;
    QStringList order = m_view->archive_order();
    // Cuts as many entries from the end of the order as there are new archives, then place_by_name
    // sets the new ones among the rest. For example, [a, c, b] with b new becomes [a, c], and b is
    // placed by name among them.
    order.resize(order.size() - added.size());
    m_view->set_order(GameView::place_by_name(order, added));
    // Saved at once, so the next opening finds the new archives already ordered.
    m_settings.set_value(order_key(m_view->folder()), m_view->archive_order().join(QLatin1Char('\n')));
    return added;
}

void GameViewWindow::say_new_archives(const QStringList &added)
{
    if (added.isEmpty())
        return;
    statusBar()->showMessage(QStringLiteral("%1: %2, placed by name among the archives in your order.")
                                 .arg(counted(added.size(), QStringLiteral("new archive")), added.join(QStringLiteral(", "))));
}

// Holders whose bytes are compared with the winner's on a worker, and the
// answers, read back on the GUI thread when it is done.
struct GameViewWindow::CompareJob {
    // One holder whose bytes wait for comparison: its row in the holders table, where it and the
    // winner are, and the text the worker writes for that row.
    struct Row {
        int row;
        gameview::Location holder;
        gameview::Location winner;
        QString answer;
    };
    std::vector<Row> rows;
    // Set from the GUI thread; same_bytes and the worker loop both check it to stop early.
    std::atomic<bool> cancel{false};
};

GameViewWindow::~GameViewWindow()
{
    // Stops a running comparison so it does not go on after the window is gone.
    cancel_compare();
}

void GameViewWindow::cancel_compare()
{
    // The worker's lambda holds its own reference, so resetting here does not free the job under
    // it. The finished handler then finds m_compare_job differs from its job and leaves the table
    // alone.
    if (m_compare_job)
        m_compare_job->cancel = true;
    m_compare_job.reset();
}

QString GameViewWindow::encoding() const
{
    return m_settings.encoding();
}

std::shared_ptr<const model::AssetResolver> GameViewWindow::model_resolver() const
{
    // One for the open view: its file-name table is made once, on first need.
    if (!m_resolver)
        m_resolver = std::make_shared<GameViewResolver>(m_view);
    return m_resolver;
}

bool GameViewWindow::dark_mode() const
{
    return m_settings.dark_mode();
}

Dialogs &GameViewWindow::dialogs() const
{
    return m_dialogs;
}

void GameViewWindow::create_ui()
{
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    setCentralWidget(splitter);

    // The archives, first provider at the top.
    auto *left = new QWidget(splitter);
    auto *left_layout = new QVBoxLayout(left);
    left_layout->addWidget(new QLabel(QStringLiteral("<b>Archives</b> (the first that holds a name provides it)"), left));
    archive_list = new QListWidget(left);
    // Archives are reordered by dragging within the list; rowsMoved then runs archives_dropped,
    // which reads the new order back from the list.
    archive_list->setDragDropMode(QAbstractItemView::InternalMove);
    archive_list->setDefaultDropAction(Qt::MoveAction);
    connect(archive_list->model(), &QAbstractItemModel::rowsMoved, this, &GameViewWindow::archives_dropped);
    left_layout->addWidget(archive_list, 1);
    rule_label = new QLabel(left);
    rule_label->setWordWrap(true);
    left_layout->addWidget(rule_label);
    auto *order_buttons = new QHBoxLayout;
    // Takes either a lambda or a member-function pointer as the slot, so both kinds of button go
    // through one helper.
    auto add_button = [&](QBoxLayout *layout, const QString &text, auto slot) {
        auto *button = new QPushButton(text, left);
        connect(button, &QPushButton::clicked, this, slot);
        layout->addWidget(button);
        return button;
    };
    add_button(order_buttons, QStringLiteral("Move up"), [this] { move_archive(-1); });
    add_button(order_buttons, QStringLiteral("Move down"), [this] { move_archive(1); });
    add_button(order_buttons, QStringLiteral("Default order"), &GameViewWindow::default_order);
    left_layout->addLayout(order_buttons);
    auto *other_buttons = new QHBoxLayout;
    add_button(other_buttons, QStringLiteral("Overridden by me"), &GameViewWindow::overridden_by_me);
    subfolders_box = new QCheckBox(QStringLiteral("Include subfolders"), left);
    subfolders_box->setChecked(m_view->options().include_subfolders);
    // Saves the choice, then reloads the folder; reload reads the box's state to build its
    // options.
    connect(subfolders_box, &QCheckBox::toggled, this, [this](bool on) {
        m_settings.set_value(SUBFOLDERS_KEY, on);
        reload();
    });
    other_buttons->addWidget(subfolders_box);
    left_layout->addLayout(other_buttons);

    // The names.
    auto *middle = new QWidget(splitter);
    auto *middle_layout = new QVBoxLayout(middle);
    filter_row = new FilterRow(middle);
    connect(filter_row, &FilterRow::filter_changed, this, &GameViewWindow::apply_filter);
    conflicts_box = new QCheckBox(QStringLiteral("Conflicts only"), middle);
    conflicts_box->setToolTip(QStringLiteral("Show only the names that more than one archive holds"));
    connect(conflicts_box, &QCheckBox::toggled, this, &GameViewWindow::set_conflicts_only);
    filter_row->add_widget(conflicts_box);
    middle_layout->addWidget(filter_row);

    model = new GameViewModel(this);
    table = new QTableView(middle);
    table->setModel(model);
    table->setSortingEnabled(true);
    // Sets the header's sort indicator and calls the model's sort, so the names start sorted by
    // name.
    table->sortByColumn(GameViewModel::NAME, Qt::AscendingOrder);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    // Fixed row heights: no row is measured, whatever the number of names.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One fixed height from the font plus 6 pixels of padding, used for every row.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnWidth(GameViewModel::NAME, 380);
    table->setColumnWidth(GameViewModel::SIZE, 90);
    table->setColumnWidth(GameViewModel::PROVIDER, 220);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    // open_file with no argument opens the selected name.
    connect(table, &QTableView::doubleClicked, this, [this] { open_file(); });
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &GameViewWindow::show_holders);
    // After each model reset, the holders panel and the status line follow the new rows;
    // show_holders also cancels any comparison still running.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        show_holders();
        update_status();
    });
    connect(table, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Open"), this, [this] { open_file(); });
        menu.addAction(QStringLiteral("Open from..."), this, &GameViewWindow::open_from);
        menu.addAction(QStringLiteral("Compare with..."), this, &GameViewWindow::compare_with);
        menu.addAction(QStringLiteral("Open providing archive"), this, &GameViewWindow::open_providing_archive);
        menu.addAction(QStringLiteral("Extract selection"), this, [this] { extract(false); });
        // exec blocks until the menu closes, so the stack-allocated menu lives long enough.
        menu.exec(table->viewport()->mapToGlobal(at));
    });
    middle_layout->addWidget(table, 3);
    status_label = new QLabel(middle);
    middle_layout->addWidget(status_label);

    middle_layout->addWidget(new QLabel(QStringLiteral("<b>Holders</b> of the selected name, in precedence order"), middle));
    // Column 0 carries the source id under Qt::UserRole, which current_holder reads back.
    holders_table = new QTableWidget(0, 4, middle);
    holders_table->setHorizontalHeaderLabels(
        {QStringLiteral("Archive"), QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Same as winner")});
    holders_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    holders_table->setSelectionMode(QAbstractItemView::SingleSelection);
    holders_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    holders_table->verticalHeader()->hide();
    holders_table->horizontalHeader()->setStretchLastSection(true);
    holders_table->setColumnWidth(0, 220);
    holders_table->setColumnWidth(1, 300);
    connect(holders_table, &QTableWidget::cellDoubleClicked, this, [this] { open_file(current_holder()); });
    middle_layout->addWidget(holders_table, 1);
    auto *holder_buttons = new QHBoxLayout;
    add_button(holder_buttons, QStringLiteral("Open"), [this] {
        const int holder = current_holder();
        // Without a chosen holder, open_file gets no holder instead of -1.
        open_file(holder >= 0 ? std::optional<int>(holder) : std::nullopt);
    });
    add_button(holder_buttons, QStringLiteral("Compare with..."), &GameViewWindow::compare_with);
    add_button(holder_buttons, QStringLiteral("Open providing archive"), &GameViewWindow::open_providing_archive);
    holder_buttons->addStretch(1);
    middle_layout->addLayout(holder_buttons);

    // Previews and comparisons.
    tabs = new QTabWidget(splitter);
    tabs->setTabsClosable(true);
    tabs->setElideMode(Qt::ElideLeft);
    tabs->setUsesScrollButtons(true);
    connect(tabs, &QTabWidget::tabCloseRequested, this, &GameViewWindow::close_tab);

    splitter->addWidget(left);
    splitter->addWidget(middle);
    splitter->addWidget(tabs);
    // The names get the most room, the previews next and the archive list the least.
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 5);
    splitter->setStretchFactor(2, 4);
}

void GameViewWindow::create_menu()
{
    QMenu *file_menu = menuBar()->addMenu(QStringLiteral("&File"));
    file_menu->addAction(QStringLiteral("E&xtract selection..."), this, [this] { extract(false); });
    file_menu->addAction(QStringLiteral("Extract &all..."), this, [this] { extract(true); });
    file_menu->addAction(QStringLiteral("&Reload folder"), QKeySequence(QStringLiteral("F5")), this,
                         &GameViewWindow::reload);
    file_menu->addSeparator();
    file_menu->addAction(QStringLiteral("&Close"), QKeySequence(QStringLiteral("CTRL+W")), this, &QWidget::close);
    QMenu *search_menu = menuBar()->addMenu(QStringLiteral("&Search"));
    search_menu->addAction(QStringLiteral("&Search the providing versions"), this, [this] { search_contents(false); });
    search_menu->addAction(QStringLiteral("Search the providing versions (&Regex)"), this,
                           [this] { search_contents(true); });
}

void GameViewWindow::fill_archive_list()
{
    // Keeps the list model's signals from running archives_dropped while the list is cleared and
    // refilled.
    const QSignalBlocker blocker(archive_list->model());
    archive_list->clear();
    int place = 0;
    // Rows follow precedence, numbered from 1; each row keeps its source id under Qt::UserRole, so
    // rows map back to sources after a drag.
    for (int id : m_view->precedence()) {
        const gameview::Source &source = m_view->sources()[size_t(id)];
        auto *item = new QListWidgetItem(QStringLiteral("%1. %2").arg(++place).arg(source_label(source)), archive_list);
        item->setData(Qt::UserRole, id);
        if (!source.error.isEmpty()) {
            item->setForeground(QColor(0xd0, 0x40, 0x40));
            item->setToolTip(source.error);
        }
        else
            item->setToolTip(source.path);
        // The loose files always come first.
        if (source.loose)
            item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
    }
    // Wide enough for the archives' names (within reason), so they are not cut.
    const int wanted = archive_list->sizeHintForColumn(0) + 2 * archive_list->frameWidth()
                       + archive_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    archive_list->setMinimumWidth(std::min(wanted, 420));
    // The rule text names the user's order only when it differs from the default.
    const bool custom = !m_view->is_default_order();
    rule_label->setText(
        QStringLiteral("Loose files in the folder come first, then the archives %1; the first that "
                       "holds a name provides it (names compared without case, \"/\" as \"\\\"). %2")
            .arg(custom ? QStringLiteral("in your order (drag them, or Move up / Move down)")
                        : QStringLiteral("in the byte order of their file names"),
                 m_view->options().include_subfolders ? QStringLiteral("Archives in subfolders are included.")
                                                      : QStringLiteral("Archives in subfolders are left out.")));
}

void GameViewWindow::update_status()
{
    qsizetype conflicts = 0;
    // Walks every name on each status update; a name counts as a conflict when it has more than
    // one holder.
    for (qsizetype id = 0; id < m_view->name_count(); ++id)
        conflicts += m_view->holder_count(id) > 1;
    QString text = QStringLiteral("%1 names, %2 shown, %3 held by more than one archive")
                       .arg(m_view->name_count())
                       .arg(model->rowCount())
                       .arg(conflicts);
    // A non-negative value means the "Overridden by me" view is active; it names that source.
    if (model->overridden_by() >= 0)
        text += QStringLiteral(" - showing what %1 overrides and what overrides it (Overridden by me again shows all)")
                    .arg(m_view->sources()[size_t(model->overridden_by())].name);
    status_label->setText(text);
}

void GameViewWindow::order_changed()
{
    // Saves first, so the order survives even if a later step fails. The list is refilled from the
    // new precedence, and the model then picks up the new providers and re-sorts.
    m_settings.set_value(order_key(m_view->folder()), m_view->archive_order().join(QLatin1Char('\n')));
    fill_archive_list();
    model->order_changed();
}

void GameViewWindow::move_archive(int delta)
{
    const int row = archive_list->currentRow();
    if (row < 0)
        return;
    // The list row is passed as the source's place. It is the same index because fill_archive_list
    // adds rows in precedence order.
    m_view->move_source(row, row + delta);
    order_changed();
    // Keeps the moved archive selected. The clamp holds the row in range, for example row 0 moved
    // up stays 0.
    archive_list->setCurrentRow(std::clamp(row + delta, 0, archive_list->count() - 1));
}

void GameViewWindow::archives_dropped()
{
    // Rebuilds the order from the list as dropped, leaving out loose files, since the order names
    // only archives.
    QStringList order;
    for (int row = 0; row < archive_list->count(); ++row) {
        const int id = archive_list->item(row)->data(Qt::UserRole).toInt();
        if (!m_view->sources()[size_t(id)].loose)
            order.append(m_view->sources()[size_t(id)].name);
    }
    m_view->set_order(order);
    order_changed();
}

void GameViewWindow::default_order()
{
    // An empty order returns to the default order.
    m_view->set_order({});
    order_changed();
}

// Works as a toggle. If the view is already active, or no archive is chosen, it is turned off and
// every name shows again; with no choice, the user is also told to pick one.
void GameViewWindow::overridden_by_me()
{
    QListWidgetItem *item = archive_list->currentItem();
    if (model->overridden_by() >= 0 || !item) {
        model->set_overridden_by(-1);
        if (!item)
            dialogs().information(this, QStringLiteral("Overridden by me"),
                                  QStringLiteral("Choose an archive in the list first."));
        return;
    }
    model->set_overridden_by(item->data(Qt::UserRole).toInt());
    // Sorted by the state column, so the names grouped as winning and losing come together.
    table->sortByColumn(GameViewModel::STATE, Qt::AscendingOrder);
}

void GameViewWindow::set_conflicts_only(bool on)
{
    model->set_conflicts_only(on);
}

void GameViewWindow::filter_list()
{
    filter_row->apply();
}

void GameViewWindow::apply_filter(const NameFilter &filter)
{
    if (filter.empty())
        model->filter(nullptr);
    else
        model->filter([&filter](const QString &name, bool hidden) { return filter.shows(name, hidden); });
}

qsizetype GameViewWindow::current_id() const
{
    const QModelIndex index = table->currentIndex();
    // -1 when no row is current.
    return index.isValid() ? model->id_at(index.row()) : -1;
}

int GameViewWindow::current_holder() const
{
    const int row = holders_table->currentRow();
    // -1 when no holder row is current or its first cell is missing.
    if (row < 0 || !holders_table->item(row, 0))
        return -1;
    return holders_table->item(row, 0)->data(Qt::UserRole).toInt();
}

void GameViewWindow::show_holders()
{
    // Any earlier comparison belongs to the previous name, so it is cancelled before the table is
    // cleared.
    cancel_compare();
    holders_table->setRowCount(0);
    std::shared_ptr<CompareJob> job;
    const qsizetype id = current_id();
    if (id < 0)
        return;
    const std::vector<gameview::Holder> holders = m_view->holders(id);
    holders_table->setRowCount(int(holders.size()));
    // Row 0 is the winner. Holders of the winner's size above COMPARE_CHUNK go to the worker. All
    // others are compared here. Example: a winner of 10 MB with a 10 MB holder goes to the worker,
    // while a 9 MB holder is answered at once.
    for (int row = 0; row < int(holders.size()); ++row) {
        const gameview::Holder &holder = holders[size_t(row)];
        auto *archive = new QTableWidgetItem(m_view->sources()[size_t(holder.source)].name);
        archive->setData(Qt::UserRole, holder.source);
        holders_table->setItem(row, 0, archive);
        holders_table->setItem(row, 1, new QTableWidgetItem(holder.name));
        holders_table->setItem(row, 2, new QTableWidgetItem(human_readable_size(holder.size)));
        QString same;
        if (row == 0) {
            same = QStringLiteral("(provides it)");
        } else if (holder.size == holders.front().size && holder.size > gameview::COMPARE_CHUNK) {
            // Big files are compared on a worker: selecting a row never waits for them.
            if (!job)
                job = std::make_shared<CompareJob>();
            // The holder's place for this name and the winner's place, which location gives when
            // no source is passed.
            job->rows.push_back(CompareJob::Row{row, m_view->location(id, holder.source), m_view->location(id), {}});
            same = QStringLiteral("comparing...");
        } else {
            try {
                same = m_view->same_as_winner(id, holder.source) ? QStringLiteral("yes") : QStringLiteral("no");
            } catch (const QuenbarError &error) {
                // A failed read shows its message in the column instead of yes or no.
                same = error.message();
            }
        }
        holders_table->setItem(row, 3, new QTableWidgetItem(same));
    }
    if (!job)
        return;
    // Remembered so the finished handler can tell whether this job is still the current one.
    m_compare_job = job;
    // A job of its own, parented to the window: the window waits for it
    // when it goes, after the cancel has stopped the comparison.
    auto *worker = new Job(QStringLiteral("Comparing"), [job](Job::Control &) {
        for (CompareJob::Row &row : job->rows) {
            try {
                const bool same = gameview::same_bytes(row.holder, row.winner, &job->cancel);
                row.answer = same ? QStringLiteral("yes") : QStringLiteral("no");
            } catch (const QuenbarError &error) {
                row.answer = error.message();
            }
            // Stops after the row in progress. Rows left unanswered are never shown, because a
            // cancelled job is no longer m_compare_job.
            if (job->cancel)
                break;
        }
        return std::any();
    }, nullptr, this);
    connect(worker, &Job::finished, this, [this, job, worker] {
        // The finished handler frees the worker, whatever happens to the answers.
        worker->deleteLater();
        if (job != m_compare_job)
            return; // another name was selected meanwhile
        m_compare_job.reset();
        for (const CompareJob::Row &row : job->rows) {
            // Rows are written back by the number each one stored; a missing cell is skipped.
            if (QTableWidgetItem *item = holders_table->item(row.row, 3))
                item->setText(row.answer);
        }
    });
    worker->start();
}

void GameViewWindow::reload()
{
    gameview::Options options;
    options.include_subfolders = subfolders_box->isChecked();
    // In the default order an archive that came meanwhile goes by its name anyway.
    if (!m_view->is_default_order())
        options.order = m_view->archive_order();
    // The new view is built before anything is changed: if building fails, the old view and table
    // stay as they were.
    std::unique_ptr<GameView> view;
    try {
        view = std::make_unique<GameView>(m_view->folder(), options);
    } catch (const QuenbarError &error) {
        dialogs().critical(this, QStringLiteral("Error"), error.message());
        return;
    }
    // The model lets go of the old view before m_view is replaced; the old view may be released
    // then, apart from references other holders keep.
    model->set_view(nullptr);
    m_view = std::move(view);
    const QStringList added = place_new_archives();
    // The old resolver wraps the old view; dropping it makes the next model open build one for the
    // new view.
    m_resolver.reset();
    fill_archive_list();
    model->set_view(m_view.get());
    // set_view showed every name, so the current name filter is applied again.
    filter_list();
    say_new_archives(added);
}

GameViewWindow *open_game_view(Settings &settings, Dialogs &dialogs, GameViewWindow::OpenArchive open_archive,
                               QWidget *parent, const QString &folder)
{
    QString path = folder;
    // With no folder given, the user is asked for one; cancelling returns null, and a chosen
    // folder becomes the last used one.
    if (path.isEmpty()) {
        path = dialogs.existing_directory(parent, QStringLiteral("Open folder"), settings.last_dir());
        if (path.isEmpty())
            return nullptr;
        settings.set_last_dir(path);
    }
    // The view is built inside the constructor, so the wait cursor covers reading the folder. It
    // is restored on both the error path and the success path.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    GameViewWindow *window = nullptr;
    try {
        window = new GameViewWindow(settings, dialogs, std::move(open_archive), path, parent);
    } catch (const QuenbarError &error) {
        QApplication::restoreOverrideCursor();
        dialogs.critical(parent, QStringLiteral("Error"), error.message());
        return nullptr;
    }
    QApplication::restoreOverrideCursor();
    window->show();
    return window;
}
