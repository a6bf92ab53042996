// Main window speed, each figure beside a baseline measured in the same run:
//  - opening an archive of 100,000 names until every list tab is filled,
//    against opening the archive alone;
//  - filtering those names with a wildcard (with the repaint that follows),
//    against matching the names alone. `paints` counts list repaints per run.
// Run with QT_QPA_PLATFORM=offscreen.

#include "tabs/dialogs.h"
#include "app/file_list.h"
#include "utils/wildcard.h"
#include "app/list_tabs.h"
#include "app/archive_lifecycle.h"
#include "app/edit_commands.h"
#include "app/filter_row.h"
#include "app/main_window.h"
#include "session/archive_session.h"
#include "tabs/search_box.h"
#include "window_bench.h"
#include "kistlib/memory_archive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int NAME_COUNT = 100000;

QTemporaryDir &work_dir()
{
    static QTemporaryDir dir;
    return dir;
}

// 100,000 names a modder's archive would hold, each file a few bytes.
const QString &names_archive()
{
    static const QString path = [] {
        static const char *const folders[] = {"data\\ini\\object\\", "art\\textures\\",
                                              "art\\w3d\\", "data\\lang\\", "audio\\sounds\\"};
        static const char *const kinds[] = {".ini", ".dds", ".w3d", ".str", ".wav"};
        auto archive = kistlib::InMemoryArchive::empty();
        for (int i = 0; i < NAME_COUNT; ++i) {
            archive->add_file(QString::fromLatin1(folders[i % 5])
                                  + QStringLiteral("Unit_%1_part%2").arg(i / 7).arg(i % 7)
                                  + QLatin1String(kinds[i % 5]),
                              QByteArray("data"));
        }
        const QString file = work_dir().filePath(QStringLiteral("names.big"));
        archive->save(file);
        return file;
    }();
    return path;
}

void BM_OpenArchiveAlone(benchmark::State &state)
{
    const QString file = names_archive();
    for (auto _ : state) {
        auto archive = kistlib::InMemoryArchive::open(file);
        benchmark::DoNotOptimize(archive.get());
    }
}
BENCHMARK(BM_OpenArchiveAlone)->Unit(benchmark::kMillisecond);

// What any view of the names needs: the archive opened and its names listed.
void BM_OpenArchiveAndListNames(benchmark::State &state)
{
    const QString file = names_archive();
    for (auto _ : state) {
        auto archive = kistlib::InMemoryArchive::open(file);
        benchmark::DoNotOptimize(archive->file_list().size());
    }
}
BENCHMARK(BM_OpenArchiveAndListNames)->Unit(benchmark::kMillisecond);

// The share of that which decodes the index, without building the sorted list.
void BM_OpenArchiveAndDecodeIndex(benchmark::State &state)
{
    const QString file = names_archive();
    for (auto _ : state) {
        auto archive = kistlib::InMemoryArchive::open(file);
        benchmark::DoNotOptimize(archive->entries().size());
        benchmark::DoNotOptimize(archive->entries().begin()->name.size());
    }
}
BENCHMARK(BM_OpenArchiveAndDecodeIndex)->Unit(benchmark::kMillisecond);

// The argument is the number of list tabs to fill.
void BM_OpenArchiveInWindow(benchmark::State &state)
{
    const QString file = names_archive();
    MainWindow &w = bench_window();
    while (w.lists()->all_but_favorite().size() < state.range(0))
        w.lists()->add_file_list(QStringLiteral("More"));
    while (w.lists()->all_but_favorite().size() > state.range(0))
        w.lists()->remove_list_tab(0);
    for (auto _ : state) {
        w.lifecycle()->load(file);
        benchmark::DoNotOptimize(w.lists()->active_list()->visible_names().size());
    }
    state.counters["names"] = double(w.lists()->active_list()->files_list().size());
}
BENCHMARK(BM_OpenArchiveInWindow)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_MatchNamesAlone(benchmark::State &state)
{
    const QStringList names = kistlib::InMemoryArchive::open(names_archive())->file_list();
    int i = 0;
    for (auto _ : state) {
        const WildcardPattern pattern(i++ % 2 ? QStringLiteral("*w3d\\unit_1*") : QStringLiteral("*.ini*"));
        int matched = 0;
        for (const QString &name : names)
            matched += pattern.matches(name);
        benchmark::DoNotOptimize(matched);
    }
}
BENCHMARK(BM_MatchNamesAlone)->Unit(benchmark::kMillisecond);

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void BM_FilterInWindow(benchmark::State &state)
{
    MainWindow &w = bench_window();
    if (w.session()->path() != names_archive())
        w.lifecycle()->load(names_archive());
    FileList *list = w.lists()->active_list();
    // With the argument 1, every name is selected first: the filter keeps the
    // selection on the names that stay visible.
    if (state.range(0))
        list->selectAll();
    PaintCounter counter;
    list->viewport()->installEventFilter(&counter);
    QCoreApplication::processEvents();
    counter.paints = 0;
    int i = 0;
    for (auto _ : state) {
        w.filter_row()->box()->setEditText(i++ % 2 ? QStringLiteral("w3d/unit_1") : QStringLiteral(".ini"));
        w.filter_list();
        QCoreApplication::processEvents();
    }
    list->viewport()->removeEventFilter(&counter);
    state.counters["paints"] = benchmark::Counter(double(counter.paints), benchmark::Counter::kAvgIterations);
    state.counters["shown"] = double(list->visible_names().size());
    w.filter_row()->box()->setEditText(QString());
    w.filter_list();
    list->clearSelection();
}
BENCHMARK(BM_FilterInWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return run_window_benchmarks(argc, argv);
}
