// The game view's commands on names: previews, comparisons, opening the
// providing archive, extraction and the content search.

#include "game_view_window.h"

#include "game_view_compare.h"
#include "game_view_model.h"
#include "job_progress_view.h"
#include "session/job.h"
#include "gameview/game_search.h"
#include "gameview/game_view.h"
#include "kistlib/memory_archive.h"
#include "settings.h"
#include "tabs/dialogs.h"
#include "tabs/generic_tab.h"
#include "tabs/tab_types.h"
#include "utils/encodings.h"
#include "utils/errors.h"
#include "utils/utils.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTabWidget>

#include <functional>
#include <memory>

namespace {

// Runs `work` as a job while the progress view says what is going on.
// Returns the job's error message, if any.
QString run_job(QWidget *parent, const QString &title, const QString &text,
                const std::function<void()> &work)
{
    // The job's body returns an empty any; all the caller takes from it is the exception it may
    // carry.
    Job job(title, [&](Job::Control &) {
        work();
        return std::any();
    }, nullptr);
    JobProgressView view(parent);
    view.run(&job, title, text, false);
    // rethrow raises the job's stored exception here, where the handlers turn it into text in
    // order: the error's own message, a fixed note for lack of memory, or what() read in the local
    // 8-bit encoding.
    try {
        job.rethrow();
    } catch (const QuenbarError &error) {
        return error.message();
    } catch (const std::bad_alloc &) {
        return QStringLiteral("Not enough memory.");
    } catch (const std::exception &error) {
        return QString::fromLocal8Bit(error.what());
    }
    // An empty string means the job ended without an exception; every caller tests it with
    // isEmpty.
    return QString();
}

} // namespace

std::vector<qsizetype> GameViewWindow::selected_ids() const
{
    std::vector<qsizetype> ids;
    // Rows map to ids through the model, so the result follows the current sort and filter, in the
    // order the selection model lists the rows.
    for (const QModelIndex &index : table->selectionModel()->selectedRows())
        ids.push_back(model->id_at(index.row()));
    return ids;
}

void GameViewWindow::add_tab(QWidget *page, const QString &title)
{
    const int index = tabs->addTab(page, title);
    tabs->setTabToolTip(index, title);
    tabs->setCurrentIndex(index);
}

void GameViewWindow::show_compare(CompareView *compare, const QString &title)
{
    // A window of its own over this one: each side gets half its width.
    compare->setParent(this, Qt::Window);
    // Closing the window deletes the view, so nothing else has to free it.
    compare->setAttribute(Qt::WA_DeleteOnClose);
    compare->setWindowTitle(title);
    // The window starts over this one with the same size and position.
    compare->setGeometry(geometry());
    compare->show();
    compare->raise();
    compare->activateWindow();
}

void GameViewWindow::close_tab(int index)
{
    QWidget *page = tabs->widget(index);
    // removeTab does not delete the page, so it is deleted later, once events still aimed at it
    // are handled.
    tabs->removeTab(index);
    if (auto *tab = qobject_cast<GenericTab *>(page))
        tab->deleteLater();
    else if (page)
        page->deleteLater();
}

void GameViewWindow::open_file(std::optional<int> source)
{
    const qsizetype id = current_id();
    // A negative id means no current name, and nothing happens.
    if (id < 0)
        return;
    // Without a given source the name opens from its winner, the source the provider column shows.
    const int from = source.value_or(m_view->winner(id));
    const QString name = m_view->name(id);
    // The title is also how an open tab is found, so asking again for the same name from the same
    // source brings its tab forward instead of opening another.
    const QString title = QStringLiteral("%1 [%2]").arg(preview_name(name), m_view->sources()[size_t(from)].name);
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) == title) {
            tabs->setCurrentIndex(i);
            return;
        }
    }
    try {
        // The tab reads from an archive of its own that holds just this file,
        // so nothing it does can reach the game's archives.
        auto archive = kistlib::InMemoryArchive::empty();
        const QString tab_name = normalize_name(name);
        archive->add_file(tab_name, m_view->read(id, from));
        std::unique_ptr<GenericTab> tab(make_tab(get_tab_from_file_type(tab_name), this,
                                                 std::shared_ptr<const kistlib::BaseArchive>(std::move(archive)),
                                                 tab_name, true));
        // The preview is made before the tab is added, so if it throws, the unique_ptr deletes the
        // tab and the dialog shows the error.
        tab->generate_preview();
        // Ownership passes to the tab widget only after every step that could throw.
        add_tab(tab.release(), title);
    } catch (const QuenbarError &error) {
        dialogs().critical(this, QStringLiteral("Error"), error.message());
    }
}

std::optional<int> GameViewWindow::choose_holder(qsizetype id, const QString &title, int except)
{
    QStringList items;
    std::vector<int> sources;
    for (const gameview::Holder &holder : m_view->holders(id)) {
        // except skips one source, such as the left side of a comparison; -1 skips none, since
        // source indexes start at 0.
        if (holder.source == except)
            continue;
        items.append(m_view->sources()[size_t(holder.source)].name);
        sources.push_back(holder.source);
    }
    // When every holder was skipped the user is told and nothing is returned.
    if (items.isEmpty()) {
        dialogs().information(this, title, QStringLiteral("No other archive holds '%1'.").arg(m_view->name(id)));
        return std::nullopt;
    }
    const auto chosen = dialogs().get_item(this, title, QStringLiteral("Archive:"), items, 0, false);
    if (!chosen)
        return std::nullopt;
    // The chosen text maps back to its source through its place in the list; indexOf takes the
    // first item with that text.
    const qsizetype at = items.indexOf(*chosen);
    return at < 0 ? std::nullopt : std::optional<int>(sources[size_t(at)]);
}

void GameViewWindow::open_from()
{
    const qsizetype id = current_id();
    if (id < 0)
        return;
    // Every holder is offered here, the winner included.
    if (const auto source = choose_holder(id, QStringLiteral("Open from"), -1))
        open_file(*source);
}

void GameViewWindow::compare_with()
{
    const qsizetype id = current_id();
    if (id < 0)
        return;
    const int holder = current_holder();
    // The left side is the holder picked in the view, or the winner when none is; the right is
    // chosen among the other holders.
    const int left = holder >= 0 ? holder : m_view->winner(id);
    const auto right = choose_holder(id, QStringLiteral("Compare with"), left);
    if (!right)
        return;
    const QString name = m_view->name(id);
    const QString left_name = m_view->sources()[size_t(left)].name;
    const QString right_name = m_view->sources()[size_t(*right)].name;
    // Reading both sides and lining them up takes a while for big files.
    ComparedText rows;
    const QString failure = run_job(
        this, QStringLiteral("Comparing"),
        QStringLiteral("Comparing %1 in %2 and %3, please wait...")
            .arg(name.toHtmlEscaped(), left_name.toHtmlEscaped(), right_name.toHtmlEscaped()),
        [&, view = m_view, encoding_name = encoding(), other = *right] {
            auto text_of = [&](int source) {
                QString text;
                try {
                    // An encoding failure is rethrown with a message that names the file and the
                    // encoding, and leaves the job through run_job.
                    text = decode_string(view->read(id, source), encoding_name);
                } catch (const EncodingError &) {
                    throw EncodingError(
                        QStringLiteral("'%1' is not text in the encoding %2, so it cannot be compared line by line.")
                            .arg(name, encoding_name));
                }
                // Carriage returns are dropped so CRLF and LF copies of the same lines compare as
                // equal.
                text.remove(QLatin1Char('\r'));
                return text;
            };
            rows = compare_texts(text_of(left), text_of(other));
        });
    // On failure no view is made and only the error is shown.
    if (!failure.isEmpty()) {
        dialogs().critical(this, QStringLiteral("Error"), failure);
        return;
    }
    show_compare(new CompareView(left_name, right_name, rows, dark_mode()),
                 QStringLiteral("COMPARE - %1 [%2 | %3]").arg(name, left_name, right_name));
}

void GameViewWindow::open_providing_archive()
{
    const qsizetype id = current_id();
    if (id < 0)
        return;
    const int holder = current_holder();
    // Same choice of side as for a comparison: the picked holder, else the winner.
    const gameview::Source &source = m_view->sources()[size_t(holder >= 0 ? holder : m_view->winner(id))];
    // A loose file has no archive to open, so the user is told why instead.
    if (source.loose) {
        dialogs().information(this, QStringLiteral("Open providing archive"),
                              QStringLiteral("'%1' is a loose file in the folder, not in an archive.")
                                  .arg(m_view->name(id)));
        return;
    }
    m_open_archive(source.path);
}

void GameViewWindow::extract(bool all)
{
    // No ids means every name; with all off, an empty selection is refused rather than taken as
    // all.
    std::optional<std::vector<qsizetype>> ids;
    if (!all) {
        ids = selected_ids();
        if (ids->empty()) {
            dialogs().information(this, QStringLiteral("Extract"), QStringLiteral("Select the names to extract first."));
            return;
        }
    }
    // The dialog starts in the last folder used; an empty answer means it was cancelled.
    const QString folder = dialogs().existing_directory(this, QStringLiteral("Extract to"), m_settings.last_dir());
    if (folder.isEmpty())
        return;
    // The folder is remembered before extracting, so it stays even if the extraction fails.
    m_settings.set_last_dir(folder);
    gameview::ExtractResult result;
    const QString failure = run_job(this, QStringLiteral("Extracting"),
                                    QStringLiteral("Extracting the game's files, please wait..."),
                                    [&] { result = m_view->extract(folder, ids); });
    if (!failure.isEmpty()) {
        dialogs().critical(this, QStringLiteral("Error"), failure);
        return;
    }
    QString text = QStringLiteral("%1 extracted as the game sees them, each from the archive that provides it.")
                       .arg(counted(result.count, QStringLiteral("file")));
    // Each merged folder is listed with the spelling that was written and the spellings folded
    // into it.
    if (!result.merged.empty()) {
        QStringList lines;
        for (const gameview::MergedFolder &merged : result.merged)
            lines.append(QStringLiteral("%1 also holds %2").arg(merged.written, merged.spellings.join(QStringLiteral(", "))));
        text += QStringLiteral("\n\nThe game sees names that differ only in letter case as one, so each of "
                               "these folders was written once:\n")
                + lines.join(QLatin1Char('\n'));
    }
    dialogs().information(this, QStringLiteral("Done"), text);
}

void GameViewWindow::search_contents(bool regex)
{
    QString label = QStringLiteral("This will search the providing version of every name in the list. Search keyword");
    if (regex)
        label += QStringLiteral(" (Regex)");
    label += QLatin1Char(':');
    const auto text = dialogs().get_text(this, QStringLiteral("Search archive"), label);
    if (!text)
        return;
    // Only the names visible now are searched, so a search narrows an earlier filter or search.
    const std::vector<qsizetype> ids = model->visible_ids();
    const QString encoding_name = encoding();
    gameview::GameSearchResult result;
    const QString failure = run_job(this, QStringLiteral("Search in progress"),
                                    QStringLiteral("Searching the archives, please wait..."), [&] {
                                        result = gameview::search_names(*m_view, ids, *text, encoding_name, regex);
                                    });
    if (!failure.isEmpty()) {
        dialogs().critical(this, QStringLiteral("Search failed"), failure);
        return;
    }
    // narrow_to hides the visible names that were not found, so the results add to what was hidden
    // before.
    model->narrow_to(result.ids);
    QString message = found_text(result.count, qsizetype(result.ids.size()));
    // Files that do not decode in the encoding are counted and reported instead of failing the
    // search.
    if (result.undecodable > 0)
        message += QStringLiteral(" %1 not text in %2 and %3 skipped.")
                       .arg(counted(result.undecodable, QStringLiteral("file is"), QStringLiteral("files are")),
                            encoding_name, noun(result.undecodable, QStringLiteral("was"), QStringLiteral("were")));
    dialogs().information(this, QStringLiteral("Search finished"), message);
}
