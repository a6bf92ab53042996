// Styling a 2 MB INI text through the highlighter against a pass that only splits
// it into the same tokens. Target: styling takes at most 3 times the split (see the
// style_vs_split ratio).

#include "ini_sample.h"
#include "tabs/ini_highlighter.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <vector>

namespace {

const QByteArray &text()
{
    static const QByteArray built = ini_text(2 << 20);
    return built;
}

qsizetype split(const QByteArray &data)
{
    qsizetype tokens = 0;
    ini::tokenize(data, [&](const ini::Token &token) {
        benchmark::DoNotOptimize(token);
        ++tokens;
    });
    return tokens;
}

std::size_t style(const QByteArray &data, std::vector<ini::StyleRun> &runs)
{
    runs.clear();
    ini::highlight(data, {}, runs);
    return runs.size();
}

void BM_SplitTokens(benchmark::State &state)
{
    const QByteArray &data = text();
    for (auto _ : state)
        benchmark::DoNotOptimize(split(data));
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_StyleText(benchmark::State &state)
{
    const QByteArray &data = text();
    std::vector<ini::StyleRun> runs;
    for (auto _ : state)
        benchmark::DoNotOptimize(style(data, runs));
    state.SetBytesProcessed(state.iterations() * data.size());
}

// Both in one loop, so the ratio compares times from the same moments of the run.
// Thread CPU time, as other processes on a busy machine stretch wall time unevenly.
struct ThreadClock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ThreadClock>;
    static time_point now()
    {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec));
    }
};

void BM_StyleVsSplit(benchmark::State &state)
{
    using clock = ThreadClock;
    const QByteArray &data = text();
    std::vector<ini::StyleRun> runs;
    double split_time = 0, style_time = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(split(data));
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(style(data, runs));
        const auto t2 = clock::now();
        split_time += std::chrono::duration<double>(t1 - t0).count();
        style_time += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["split_ms"] = 1000 * split_time / double(state.iterations());
    state.counters["style_ms"] = 1000 * style_time / double(state.iterations());
    state.counters["style_vs_split"] = style_time / split_time;
}

} // namespace

BENCHMARK(BM_SplitTokens)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleVsSplit)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
