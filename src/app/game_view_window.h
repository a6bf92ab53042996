#pragma once
// The game view: a folder of archives as the game sees it, read-only.
//
// Left, the archives in precedence order (reorderable, remembered per
// folder); in the middle the names with their providing archive, the filter
// row and the holders of the selected name; right, preview tabs. A comparison
// of two holders opens in a window of its own, as large as this one.

#include "tabs/tab_host.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace gameview {
class GameView;
}
class CompareView;
class GameViewModel;
class Dialogs;
class Settings;
class FilterRow;
struct NameFilter;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableView;
class QTableWidget;
class QTabWidget;

class GameViewWindow : public QMainWindow, public TabHost {
    Q_OBJECT
public:
    // Opens an archive in the editor window; whether it was opened.
    using OpenArchive = std::function<bool(const QString &path)>;

    // Opens `folder`; errors reach the caller (ValueError for a missing folder).
    // Without a parent the window is one of the program's own: the program
    // ends with it when no other window is open.
    GameViewWindow(Settings &settings, Dialogs &dialogs, OpenArchive open_archive, const QString &folder,
                   QWidget *parent = nullptr);
    ~GameViewWindow() override;

    gameview::GameView &view() { return *m_view; }
    GameViewModel *model = nullptr;
    QTableView *table = nullptr;
    QListWidget *archive_list = nullptr;
    QLabel *rule_label = nullptr;
    QLabel *status_label = nullptr;
    QTableWidget *holders_table = nullptr;
    QTabWidget *tabs = nullptr;
    FilterRow *filter_row = nullptr;
    QCheckBox *conflicts_box = nullptr;
    QCheckBox *subfolders_box = nullptr;

    // The settings key that remembers a folder's order.
    static QString order_key(const QString &folder);

    // Commands.
    // Runs the filter row's filter again.
    void filter_list();
    void set_conflicts_only(bool on);
    void move_archive(int delta);
    void default_order();
    void overridden_by_me();
    // The selected name's file from its winner, or from `source`.
    void open_file(std::optional<int> source = std::nullopt);
    void open_from();
    void compare_with();
    void open_providing_archive();
    void extract(bool all);
    void search_contents(bool regex);
    void reload();

    // The name shown in the holders panel, or -1.
    qsizetype current_id() const;
    // The source whose holder row is selected, or -1.
    int current_holder() const;
    // Whether the holders panel still compares bytes on a worker (big files).
    bool comparing() const { return m_compare_job != nullptr; }

    // TabHost.
    QWidget *host_widget() override { return this; }
    QTabWidget *file_tabs() const override { return tabs; }
    QString encoding() const override;
    std::shared_ptr<const model::AssetResolver> model_resolver() const override;
    bool dark_mode() const override;
    Dialogs &dialogs() const override;

private:
    void create_ui();
    void create_menu();
    void fill_archive_list();
    void show_holders();
    void update_status();
    // Archives the remembered order does not know take their place by name
    // in it (remembered again); returns them.
    QStringList place_new_archives();
    // "1 new archive: NAME" in the status bar.
    void say_new_archives(const QStringList &added);
    void apply_filter(const NameFilter &filter);
    // The view's order changed: remember it and show the new winners.
    void order_changed();
    void archives_dropped();
    void add_tab(QWidget *page, const QString &title);
    void show_compare(CompareView *compare, const QString &title);
    void close_tab(int index);
    std::vector<qsizetype> selected_ids() const;
    // Asks for one of the name's holders other than `except`.
    std::optional<int> choose_holder(qsizetype id, const QString &title, int except);

    // Stops the holders panel's comparison still running, if any.
    void cancel_compare();

    Settings &m_settings;
    Dialogs &m_dialogs;
    OpenArchive m_open_archive;
    // Shared with the models' resolver, which may outlive a reload.
    std::shared_ptr<gameview::GameView> m_view;
    mutable std::shared_ptr<const model::AssetResolver> m_resolver;
    // The holders panel's comparison on a worker; null when none runs.
    struct CompareJob;
    std::shared_ptr<CompareJob> m_compare_job;
};

// File > Open folder...: asks for a folder when none is given, and shows its
// game view (a window of `parent`'s, when given). Null when nothing was opened
// (Cancel, or an error shown).
GameViewWindow *open_game_view(Settings &settings, Dialogs &dialogs, GameViewWindow::OpenArchive open_archive,
                               QWidget *parent, const QString &folder = QString());
