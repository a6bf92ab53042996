// quenbar-cli extract as a whole process: a folder pattern that selects 1% of
// a 500 MB archive, beside a full extract of the same archive in the same
// run. Only the index and the selected bytes should be read, so the pattern
// should cost well under 5% of the full extract.
//
// The archive (10,000 files of 50 KB in 100 folders) is generated in a
// temporary folder when the benchmark starts and removed at its end.

#include "kistlib/kistlib.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int FOLDERS = 100;
constexpr int FILES_PER_FOLDER = 100;
constexpr qint64 FILE_SIZE = 52 * 1024;

QString make_archive(const QTemporaryDir &dir)
{
    std::vector<kistlib::PackItem> items;
    for (int folder = 0; folder < FOLDERS; ++folder)
        for (int file = 0; file < FILES_PER_FOLDER; ++file)
            items.push_back(kistlib::PackItem{QStringLiteral("data\\folder_%1\\file_%2.bin")
                                                  .arg(folder, 2, 10, QLatin1Char('0'))
                                                  .arg(file),
                                              FILE_SIZE, nullptr, nullptr});
    const kistlib::PackedIndex index = kistlib::BaseArchive::_pack_file_list("BIG4", items);
    const QString path = dir.filePath("big.big");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QString();
    out.write(index.bytes);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < chunk.size(); ++i)
        chunk[i] = char((i * 131) >> 3);
    for (qint64 left = FOLDERS * FILES_PER_FOLDER * FILE_SIZE; left > 0; left -= chunk.size())
        out.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    return path;
}

struct Timing {
    double wall = 0; // seconds
    double cpu = 0;  // user and system seconds of the process
};

double child_cpu_seconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One run of quenbar-cli as a process.
Timing run(const QStringList &args)
{
    QProcess process;
    QElapsedTimer clock;
    const double cpu_before = child_cpu_seconds();
    clock.start();
    process.start(QStringLiteral(QUENBAR_CLI), args);
    process.waitForFinished(-1);
    const Timing timing{clock.nsecsElapsed() / 1e9, child_cpu_seconds() - cpu_before};
    if (process.exitCode() != 0)
        std::fprintf(stderr, "quenbar-cli failed: %s\n", process.readAllStandardError().constData());
    return timing;
}

// One extract; the output folder is removed after.
Timing extract(const QString &archive, const QString &dest, const QStringList &patterns)
{
    const Timing timing = run(QStringList{"extract", archive, dest} + patterns);
    QDir(dest).removeRecursively();
    return timing;
}

Timing best(const Timing &a, const Timing &b)
{
    return {std::min(a.wall, b.wall), std::min(a.cpu, b.cpu)};
}

// The best of the iterations: on a shared machine the others mostly measure
// the wait for a processor.
void BM_ExtractOnePercentFolderVsFull(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString archive = make_archive(dir);
    const QString dest = dir.filePath("out");
    Timing full{1e9, 1e9}, folder{1e9, 1e9}, start{1e9, 1e9};
    for (auto _ : state) {
        full = best(full, extract(archive, dest, {}));
        const Timing p = extract(archive, dest, {"data/folder_42/"});
        folder = best(folder, p);
        // What any run of the program costs before it does anything.
        start = best(start, run({"--version"}));
        state.SetIterationTime(p.wall);
    }
    state.counters["full_ms"] = full.wall * 1000;
    state.counters["folder_ms"] = folder.wall * 1000;
    state.counters["ratio"] = folder.wall / full.wall;
    state.counters["cpu_ratio"] = folder.cpu / full.cpu;
    std::printf("extract 1%% by folder: %.1f ms (cpu %.1f ms); full extract (baseline): %.1f ms (cpu %.1f ms); "
                "ratio %.4f, cpu ratio %.4f (target < 0.05)\n",
                folder.wall * 1000, folder.cpu * 1000, full.wall * 1000, full.cpu * 1000, folder.wall / full.wall,
                folder.cpu / full.cpu);
    std::printf("starting the program (--version): %.1f ms (cpu %.1f ms); beyond it, ratio %.4f, cpu ratio %.4f\n",
                start.wall * 1000, start.cpu * 1000, (folder.wall - start.wall) / (full.wall - start.wall),
                (folder.cpu - start.cpu) / (full.cpu - start.cpu));
}

} // namespace

BENCHMARK(BM_ExtractOnePercentFolderVsFull)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
