// quenbar-cli search as a whole process against `grep -c -F` on the same
// generated archive (20,000 INI-like files, 500 MB), both run in each
// iteration: the counters give each one's wall time, CPU time and peak
// memory (from the child's resource usage) and the ratio of the two.
// A second pair sets `search --regex` against the literal search.
// The archive is written once in a temporary folder; a first untimed run
// of each brings it into the page cache.

#include "kistlib/base_archive.h"
#include "utils/utils.h"
#include "ini_words.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int FILE_COUNT = 20000;
constexpr int FILE_SIZE = 25000; // 500 MB in all
constexpr int DISTINCT = 97;      // contents are drawn from this many
const QByteArray NEEDLE("ArmorUpgrade_Mithril");

// INI-like text of pseudo-random words; every 50th file holds the needle twice.
const QString &big_archive()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        std::mt19937 random(7);
        std::vector<QByteArray> contents;
        for (int i = 0; i < DISTINCT; ++i)
            contents.push_back(ini_words(random, FILE_SIZE));
        std::vector<kistlib::PackItem> items;
        for (int i = 0; i < FILE_COUNT; ++i)
            items.push_back({QStringLiteral("data\\ini\\folder%1\\object_%2.ini").arg(i % 40).arg(i),
                             FILE_SIZE, nullptr, nullptr});
        std::sort(items.begin(), items.end(),
                  [](const auto &a, const auto &b) { return code_point_less(a.name, b.name); });
        const QString file = dir.filePath(QStringLiteral("big.big"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            std::abort();
        out.write(kistlib::BaseArchive::_pack_file_list("BIG4", items).bytes);
        for (int i = 0; i < FILE_COUNT; ++i) {
            QByteArray content = contents[size_t(i % DISTINCT)];
            if (i % 50 == 0) {
                content.replace(100, NEEDLE.size(), NEEDLE);
                content.replace(FILE_SIZE - 100, NEEDLE.size(), NEEDLE);
            }
            out.write(content);
        }
        return file;
    }();
    return path;
}

struct Run {
    double wall_s;
    double cpu_s;
    double peak_mb;
    int status;
};

// Runs a program in the C locale, as a script would, its output read from a
// pipe and dropped. (Not /dev/null: GNU grep sees that nobody reads its output
// and stops at the first match, even with -c.)
Run run(const std::vector<std::string> &args)
{
    int out[2];
    if (::pipe(out) != 0)
        return {0, 0, 0, -1};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        dup2(out[1], STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        setenv("LC_ALL", "C", 1);
        std::vector<char *> argv;
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    ::close(out[1]);
    char buffer[65536];
    while (::read(out[0], buffer, sizeof buffer) > 0) {
    }
    ::close(out[0]);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                       + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return {wall, cpu, double(usage.ru_maxrss) / 1024.0, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Both command lines in each iteration, the second's time the iteration's;
// the counters of both under their names, and the ratios of the second to
// the first.
void run_both(benchmark::State &state, const char *first_name, const std::vector<std::string> &first,
              const char *second_name, const std::vector<std::string> &second)
{
    Run first_sum{}, second_sum{};
    double first_peak = 0, second_peak = 0;
    for (auto _ : state) {
        const Run a = run(first);
        const Run b = run(second);
        first_sum.wall_s += a.wall_s;
        first_sum.cpu_s += a.cpu_s;
        second_sum.wall_s += b.wall_s;
        second_sum.cpu_s += b.cpu_s;
        first_peak = std::max(first_peak, a.peak_mb);
        second_peak = std::max(second_peak, b.peak_mb);
        state.SetIterationTime(b.wall_s);
    }
    const double n = double(state.iterations());
    const std::string one(first_name), two(second_name);
    state.counters[one + "_ms"] = first_sum.wall_s / n * 1000;
    state.counters[two + "_ms"] = second_sum.wall_s / n * 1000;
    state.counters["ratio_wall"] = second_sum.wall_s / first_sum.wall_s;
    state.counters[one + "_cpu_ms"] = first_sum.cpu_s / n * 1000;
    state.counters[two + "_cpu_ms"] = second_sum.cpu_s / n * 1000;
    state.counters["ratio_cpu"] = second_sum.cpu_s / first_sum.cpu_s;
    state.counters[one + "_peak_MB"] = first_peak;
    state.counters[two + "_peak_MB"] = second_peak;
}

// Argument 0: the literal text as it is; 1: without regard to case (-i both).
void BM_CliSearchAgainstGrep(benchmark::State &state)
{
    const std::string archive = big_archive().toStdString();
    const bool any_case = state.range(0) == 1;
    std::vector<std::string> grep{"grep", "-c", "-F"};
    std::vector<std::string> cli{QUENBAR_CLI, "search"};
    if (any_case) {
        grep.push_back("-i");
        cli.push_back("-i");
    }
    grep.insert(grep.end(), {NEEDLE.toStdString(), archive});
    cli.insert(cli.end(), {archive, NEEDLE.toStdString()});
    run(grep);
    if (run(cli).status != 0) {
        state.SkipWithError("quenbar-cli search failed");
        return;
    }
    run_both(state, "grep", grep, "cli", cli);
}
BENCHMARK(BM_CliSearchAgainstGrep)->Arg(0)->Arg(1)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// `search --regex` with a pattern that begins with a literal against the
// literal search of the same archive, both quenbar-cli, both run in each
// iteration: the ratio of their times, and the expression's peak memory.
void BM_CliRegexAgainstLiteral(benchmark::State &state)
{
    const std::string archive = big_archive().toStdString();
    const std::vector<std::string> literal{QUENBAR_CLI, "search", archive, NEEDLE.toStdString()};
    const std::vector<std::string> regex{QUENBAR_CLI, "search", "--regex", archive, "ArmorUpgrade_M[a-z]+l"};
    run(literal);
    if (run(regex).status != 0) {
        state.SkipWithError("quenbar-cli search --regex failed");
        return;
    }
    run_both(state, "literal", literal, "regex", regex);
}
BENCHMARK(BM_CliRegexAgainstLiteral)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
