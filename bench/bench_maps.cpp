// Maps: RefPack decoding of the largest RefPack map of the corpus beside zlib
// inflating the same bytes (deflated in the set-up); opening the largest map
// in its tab until the picture is painted (target: under 150 ms); and
// `quenbar-cli map info` as a process beside `quenbar-cli --version` (target:
// under twice as long).
//
// The maps come from the folder in QUENBAR_MAP_CORPUS (default
// /work/shared/corpus/maps); a missing map skips its benchmark.

#include "tab_bench.h"

#include "kistlib/memory_archive.h"
#include "maps/map_file.h"
#include "maps/refpack.h"
#include "session/archive_session.h"
#include "tabs/image_view.h"
#include "tabs/map_tab.h"
#include "tabs/tab_types.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <array>
#include <sys/resource.h>
#include <zlib.h>

namespace {

// The corpus's largest RefPack map, its largest map in cells (zlib), and its
// largest file (a plain chunk file).
const char *const REFPACK_MAP = "rotwk_map_mp_harlindon.map";
const char *const LARGEST_MAP = "rotwk_map_mp_harlond.map";
const char *const LARGEST_FILE = "zh_vs5_Fluch_der_Karibik_ZH.map";

QString corpus_path(const char *name)
{
    const QString folder = qEnvironmentVariableIsEmpty("QUENBAR_MAP_CORPUS")
                               ? QStringLiteral("/work/shared/corpus/maps")
                               : qEnvironmentVariable("QUENBAR_MAP_CORPUS");
    return folder + QLatin1Char('/') + QLatin1String(name);
}

QByteArray corpus_map(const char *name)
{
    QFile file(corpus_path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void BM_RefPackDecode(benchmark::State &state)
{
    const QByteArray map = corpus_map(REFPACK_MAP);
    if (!map.startsWith(QByteArrayView("EAR\0", 4))) {
        state.SkipWithError("the RefPack map is missing");
        return;
    }
    const QByteArray stream = map.mid(8);
    qint64 size = 0;
    for (auto _ : state) {
        const QByteArray out = maps::refpack_decode(stream);
        size = out.size();
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_ZlibInflateBaseline(benchmark::State &state)
{
    const QByteArray map = corpus_map(REFPACK_MAP);
    if (!map.startsWith(QByteArrayView("EAR\0", 4))) {
        state.SkipWithError("the RefPack map is missing");
        return;
    }
    const QByteArray plain = maps::unwrap_map(map);
    uLongf packed_size = compressBound(uLong(plain.size()));
    QByteArray packed(qsizetype(packed_size), Qt::Uninitialized);
    compress2(reinterpret_cast<Bytef *>(packed.data()), &packed_size,
              reinterpret_cast<const Bytef *>(plain.constData()), uLong(plain.size()), Z_DEFAULT_COMPRESSION);
    for (auto _ : state) {
        // A fresh buffer each time, as the decoder makes one.
        QByteArray out(plain.size(), Qt::Uninitialized);
        uLongf out_size = uLongf(out.size());
        uncompress(reinterpret_cast<Bytef *>(out.data()), &out_size,
                   reinterpret_cast<const Bytef *>(packed.constData()), packed_size);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetBytesProcessed(state.iterations() * plain.size());
}

void BM_OpenMapTabUntilPainted(benchmark::State &state)
{
    const QByteArray map = corpus_map(LARGEST_MAP);
    if (map.isEmpty()) {
        state.SkipWithError("the largest map is missing");
        return;
    }
    const QString name = QStringLiteral("maps\\map_mp_harlond\\map_mp_harlond.map");
    ArchiveSession session;
    session.adopt(kistlib::InMemoryArchive::empty(), QString());
    session.add_file(name, map);
    Host host;
    host.window.resize(1600, 1000);
    host.window.show();
    QCoreApplication::processEvents();
    double total_ms = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto *tab = dynamic_cast<MapTab *>(make_tab(get_tab_from_file_type(name), &host, &session, name, true));
        tab->generate_preview();
        host.row->setCurrentIndex(host.row->addTab(tab, name));
        if (!tab->map_view) {
            state.SkipWithError("the map was not drawn");
            break;
        }
        PaintWatch watch(tab->map_view->viewport());
        if (!watch.wait()) {
            state.SkipWithError("the map never painted");
            break;
        }
        total_ms += double(timer.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        host.row->removeTab(host.row->indexOf(tab));
        delete tab;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["open_ms"] = total_ms / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

double child_cpu_ms()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The wall time, and the processes' own CPU time (cpu_ms), steadier on a busy machine.
void run_cli(benchmark::State &state, const QStringList &args)
{
    const double cpu_before = child_cpu_ms();
    for (auto _ : state) {
        QProcess process;
        process.start(QStringLiteral(QUENBAR_CLI), args);
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            state.SkipWithError("quenbar-cli failed");
            break;
        }
    }
    state.counters["cpu_ms"] = (child_cpu_ms() - cpu_before) / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// Argument: 0 the largest file, 1 the largest RefPack map, 2 the largest in cells.
void BM_MapInfoProcess(benchmark::State &state)
{
    const char *const map = std::array{LARGEST_FILE, REFPACK_MAP, LARGEST_MAP}[size_t(state.range(0))];
    state.SetLabel(map);
    if (!QFile::exists(corpus_path(map))) {
        state.SkipWithError("the map is missing");
        return;
    }
    run_cli(state, {QStringLiteral("map"), QStringLiteral("info"), corpus_path(map)});
}

void BM_VersionProcessBaseline(benchmark::State &state)
{
    run_cli(state, {QStringLiteral("--version")});
}

} // namespace

BENCHMARK(BM_RefPackDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibInflateBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenMapTabUntilPainted)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(10);
BENCHMARK(BM_MapInfoProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->DenseRange(0, 2);
BENCHMARK(BM_VersionProcessBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
