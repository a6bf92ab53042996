// quenbar-cli list with 3,000 names that a 150,000-name archive does not hold,
// beside 3,000 names that it does, in the same run: a miss (a folder looked
// up, then a suggestion in any letter case) should cost about what a hit
// costs, not a pass over every name. And a long pattern of wildcards that
// never close beside a long plain name.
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
#include <ctime>
#include <string>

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

struct Listing {
    double wall_s;
    double cpu_s; // this thread's: the machine may be busy with other work
    int status;
};

double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The time to list `names` out of the archive, and the exit status.
Listing list(const QString &archive, const QStringList &names)
{
    Io io{stdin, std::fopen("/dev/null", "w"), std::fopen("/dev/null", "w")};
    QElapsedTimer clock;
    clock.start();
    const double cpu_start = thread_cpu_seconds();
    const int status = quenbar_cli::run(QStringList{"list", archive} + names, io);
    const Listing listing{double(clock.nsecsElapsed()) / 1e9, thread_cpu_seconds() - cpu_start, status};
    std::fclose(io.out);
    std::fclose(io.err);
    return listing;
}

// Lists `first` and then `second` out of a fresh archive in each iteration,
// each expected to end with its status; the counters of both under their
// names and the ratio of the second to the first.
void list_both(benchmark::State &state, const char *first_name, const QStringList &first, int first_status,
               const char *second_name, const QStringList &second, int second_status)
{
    QTemporaryDir dir;
    const QString archive = make_archive(dir);
    Listing first_sum{}, second_sum{};
    for (auto _ : state) {
        const Listing a = list(archive, first);
        const Listing b = list(archive, second);
        if (a.status != first_status || b.status != second_status) {
            state.SkipWithError("unexpected exit status");
            return;
        }
        first_sum.wall_s += a.wall_s;
        first_sum.cpu_s += a.cpu_s;
        second_sum.wall_s += b.wall_s;
        second_sum.cpu_s += b.cpu_s;
        state.SetIterationTime(a.wall_s + b.wall_s);
    }
    const double n = double(state.iterations());
    state.counters[std::string(first_name) + "_ms"] = first_sum.wall_s / n * 1000;
    state.counters[std::string(second_name) + "_ms"] = second_sum.wall_s / n * 1000;
    state.counters["ratio"] = second_sum.wall_s / first_sum.wall_s;
    state.counters["ratio_cpu"] = second_sum.cpu_s / first_sum.cpu_s;
}

void BM_MissingNamesAgainstPresentOnes(benchmark::State &state)
{
    QStringList present, missing;
    for (int i = 0; i < ASKED; ++i) {
        present.append(name_of(i * (NAMES / ASKED)));
        missing.append(name_of(i * (NAMES / ASKED)) + QStringLiteral(".missing"));
    }
    list_both(state, "present", present, 0, "missing", missing, 1);
}

// A pattern of 30,000 "[!" (sets that never close) beside a missing name of
// the same length without wildcards: each should cost its length times the
// names at most, not its length squared.
void BM_LongPatternAgainstLongName(benchmark::State &state)
{
    list_both(state, "plain", {QStringLiteral("ab").repeated(30000)}, 1, "unclosed",
              {QStringLiteral("[!").repeated(30000)}, 1);
}

} // namespace

BENCHMARK(BM_MissingNamesAgainstPresentOnes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LongPatternAgainstLongName)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
