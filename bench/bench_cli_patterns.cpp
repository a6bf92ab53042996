// quenbar-cli list with 3,000 names that a 150,000-name archive does not hold,
// beside 3,000 names that it does, in the same run: a miss (a folder looked
// up, then a suggestion in any letter case) should cost about what a hit
// costs, not a pass over every name.
//
// The archive holds only an index (every file empty); it is made in a
// temporary folder when the benchmark starts. Commands run in-process, their
// output dropped.

#include "cli/cli.h"
#include "kistlib/kistlib.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int NAMES = 150000;
constexpr int ASKED = 3000;

QString name_of(int i)
{
    return QStringLiteral("data\\folder_%1\\file_%2.ini").arg(i / 1000, 3, 10, QLatin1Char('0')).arg(i % 1000);
}

QString make_archive(const QTemporaryDir &dir)
{
    std::vector<kistlib::PackItem> items;
    for (int i = 0; i < NAMES; ++i)
        items.push_back(kistlib::PackItem{name_of(i), 0, nullptr, nullptr});
    const QString path = dir.filePath("names.big");
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return QString();
    out.write(kistlib::BaseArchive::_pack_file_list("BIG4", items).bytes);
    return path;
}

// Seconds to list `names` out of the archive, and the exit status.
std::pair<double, int> list(const QString &archive, const QStringList &names)
{
    Io io{stdin, std::fopen("/dev/null", "w"), std::fopen("/dev/null", "w")};
    QElapsedTimer clock;
    clock.start();
    const int status = quenbar_cli::run(QStringList{"list", archive} + names, io);
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    std::fclose(io.out);
    std::fclose(io.err);
    return {seconds, status};
}

void BM_MissingNamesAgainstPresentOnes(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString archive = make_archive(dir);
    QStringList present, missing;
    for (int i = 0; i < ASKED; ++i) {
        present.append(name_of(i * (NAMES / ASKED)));
        missing.append(name_of(i * (NAMES / ASKED)) + QStringLiteral(".missing"));
    }
    double present_s = 0, missing_s = 0;
    for (auto _ : state) {
        const auto [hit, hit_status] = list(archive, present);
        const auto [miss, miss_status] = list(archive, missing);
        if (hit_status != 0 || miss_status != 1) {
            state.SkipWithError("unexpected exit status");
            return;
        }
        present_s += hit;
        missing_s += miss;
        state.SetIterationTime(hit + miss);
    }
    const double n = double(state.iterations());
    state.counters["present_ms"] = present_s / n * 1000;
    state.counters["missing_ms"] = missing_s / n * 1000;
    state.counters["ratio"] = missing_s / present_s;
}

} // namespace

BENCHMARK(BM_MissingNamesAgainstPresentOnes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
