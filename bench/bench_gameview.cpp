// The game view's speed and memory on a generated game folder: 40 archives
// holding 150,000 names, 30% of them in more than one archive, 2 GB of data.
// The data areas are sparse (the archive files have their full size but the
// bytes are never written), since only the indexes are read here. The folder
// is made once under $QUENBAR_BENCH_DIR (default: the temporary folder).
// The ratios to the baselines of the same run are printed at the end.

#include "app/game_view_model.h"
#include "gameview/game_view.h"
#include "gameview/name_index.h"
#include "kistlib/file_io.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int ARCHIVES = 40;
constexpr int NAMES = 150000;
constexpr qint64 DATA_BYTES = 2LL * 1000 * 1000 * 1000;

QString folder()
{
    const QString base = qEnvironmentVariableIsSet("QUENBAR_BENCH_DIR")
                             ? qEnvironmentVariable("QUENBAR_BENCH_DIR")
                             : QDir::tempPath() + QStringLiteral("/quenbar-bench");
    return base + QStringLiteral("/game-folder");
}

// The names' own text over every record, for the memory figure.
qint64 g_name_text = 0;

void write_archive(const QString &path, const std::vector<QByteArray> &names, qint64 data_bytes)
{
    qint64 index_size = 16;
    for (const QByteArray &name : names)
        index_size += 8 + name.size() + 1;
    const qint64 each = names.empty() ? 0 : data_bytes / qint64(names.size());
    QByteArray image("BIG4");
    char word[4];
    qToLittleEndian(quint32(index_size + each * qint64(names.size())), word);
    image.append(word, 4);
    qToBigEndian(quint32(names.size()), word);
    image.append(word, 4);
    qToBigEndian(quint32(index_size), word);
    image.append(word, 4);
    qint64 position = index_size;
    for (const QByteArray &name : names) {
        qToBigEndian(quint32(position), word);
        image.append(word, 4);
        qToBigEndian(quint32(each), word);
        image.append(word, 4);
        image += name;
        image += '\0';
        position += each;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(image) != image.size()
        || !file.resize(position))
        std::abort();
}

const QString &game_folder()
{
    static const QString path = [] {
        const QString dir = folder();
        const QString done = dir + QStringLiteral("/.complete");
        // The names are made again each run (cheap) for the text count.
        QRandomGenerator random(16);
        static const char *const folders[] = {"data\\ini\\object\\", "art\\textures\\", "art\\w3d\\",
                                              "data\\lang\\", "audio\\sounds\\", "data\\maps\\internal\\"};
        std::vector<std::vector<QByteArray>> archives(ARCHIVES);
        for (int i = 0; i < NAMES; ++i) {
            const QByteArray name = QByteArray(folders[i % 6]) + "file_" + QByteArray::number(i) + ".dat";
            const int first = int(random.bounded(ARCHIVES));
            archives[size_t(first)].push_back(name);
            g_name_text += name.size();
            // 30% of the names are held again, by one to three other archives,
            // sometimes in another letter case.
            if (random.bounded(100) < 30) {
                const int extra = 1 + int(random.bounded(3));
                for (int k = 1; k <= extra; ++k) {
                    const int other = (first + k * 7) % ARCHIVES;
                    archives[size_t(other)].push_back(k == 2 ? name.toUpper() : name);
                    g_name_text += name.size();
                }
            }
        }
        if (!QFileInfo::exists(done)) {
            QDir().mkpath(dir);
            for (int a = 0; a < ARCHIVES; ++a) {
                std::sort(archives[size_t(a)].begin(), archives[size_t(a)].end());
                const QString name = a == 0 ? QStringLiteral("!mod.big")
                                            : QStringLiteral("Archive%1.big").arg(a, 2, 10, QLatin1Char('0'));
                write_archive(dir + QLatin1Char('/') + name, archives[size_t(a)], DATA_BYTES / ARCHIVES);
            }
            QFile(done).open(QIODevice::WriteOnly);
        }
        return dir;
    }();
    return path;
}

QStringList archive_paths()
{
    QStringList paths;
    for (const QString &name : QDir(game_folder()).entryList({QStringLiteral("*.big")}, QDir::Files))
        paths.append(game_folder() + QLatin1Char('/') + name);
    return paths;
}

// Opens every archive, reads its 16-byte header and hands both to `index`,
// which reads the index; sums what it returns.
template <class Index>
qint64 each_index(const QStringList &paths, Index index)
{
    qint64 sum = 0;
    for (const QString &path : paths) {
        const kistlib::ReadFile file(path);
        const QByteArray head = file.read_at(0, 16);
        sum += index(file, qFromBigEndian<quint32>(head.constData() + 8),
                     qint64(qFromBigEndian<quint32>(head.constData() + 12)));
    }
    return sum;
}

void BM_ReadIndexBytes(benchmark::State &state)
{
    // Baseline: open every archive and read its header and index, nothing more.
    const QStringList paths = archive_paths();
    for (auto _ : state) {
        const qint64 bytes = each_index(paths, [](const kistlib::ReadFile &file, quint32, qint64 size) {
            return qint64(file.read_at(16, size).size());
        });
        benchmark::DoNotOptimize(bytes);
    }
    state.SetLabel("40 archives, 150k names");
}

void BM_ReadAndCheckFloor(benchmark::State &state)
{
    // A floor beside the baseline: the least any open must do beyond reading
    // the bytes. The same reads, then every record checked and every name
    // folded once (and compared with the name before it), on one thread,
    // with nothing kept: no table, no grouping, no order.
    const QStringList paths = archive_paths();
    for (auto _ : state) {
        const qint64 names = each_index(paths, [](const kistlib::ReadFile &file, quint32 count, qint64 size) {
            gameview::detail::Records records;
            records.own_buffer(size);
            records.size = std::max<qint64>(0, ::pread(file.fd(), records.data, size_t(size), 16));
            gameview::detail::parse_records(records, count);
            return qint64(records.count);
        });
        benchmark::DoNotOptimize(names);
    }
    state.SetLabel("read, check and fold, one thread");
}

void BM_OpenView(benchmark::State &state)
{
    // The view's open: every index read and merged, then the list filled and sorted by name.
    const QString dir = game_folder();
    for (auto _ : state) {
        gameview::GameView view(dir);
        GameViewModel model;
        model.set_view(&view);
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetLabel("until the list is filled");
}

void BM_OpenIndexOnly(benchmark::State &state)
{
    const QString dir = game_folder();
    for (auto _ : state) {
        gameview::GameView view(dir);
        benchmark::DoNotOptimize(view.name_count());
    }
    state.SetLabel("without the list");
}

void BM_WhichOneName(benchmark::State &state)
{
    // `which`: every index read and walked, only names that may be the asked
    // one compared (a name in several archives), only its records kept.
    const QString dir = game_folder();
    gameview::Options options;
    options.keep_names = false;
    options.lookup_only = true;
    const gameview::GameView full(dir);
    const QString name = full.name(full.conflicts().at(full.conflicts().size() / 2));
    options.lookup_name = name;
    for (auto _ : state) {
        gameview::GameView view(dir, options);
        benchmark::DoNotOptimize(view.holders_of(name).size());
    }
    state.SetLabel("one name's holders");
}

void BM_ConflictsSwitch(benchmark::State &state)
{
    gameview::GameView view(game_folder());
    GameViewModel model;
    model.set_view(&view);
    for (auto _ : state) {
        model.set_conflicts_only(true);
        benchmark::DoNotOptimize(model.rowCount());
        state.PauseTiming();
        model.set_conflicts_only(false);
        state.ResumeTiming();
    }
    state.counters["conflicts"] = double(view.conflicts().size());
}

QString self_dir()
{
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? QFileInfo(QString::fromLocal8Bit(buffer, length)).absolutePath() : QString();
}

double children_cpu_ms()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 + double(usage.ru_utime.tv_usec)
            + double(usage.ru_stime.tv_usec))
           / 1e3;
}

// Runs quenbar-cli with `args` as a process, output to /dev/null.
void run_cli(benchmark::State &state, const QStringList &args)
{
    const QString cli = self_dir() + QStringLiteral("/../src/cli/quenbar-cli");
    if (!QFileInfo::exists(cli)) {
        state.SkipWithError("quenbar-cli not built");
        return;
    }
    const double cpu_before = children_cpu_ms();
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(cli, args);
        process.waitForFinished(-1);
        if (process.exitCode() != 0)
            state.SkipWithError("quenbar-cli failed");
    }
    // The child's CPU time, for the ratio on a busy machine.
    state.counters["child_cpu_ms"] = (children_cpu_ms() - cpu_before) / double(state.iterations());
    state.SetLabel("process, output to /dev/null");
}

void BM_CliOverlay(benchmark::State &state)
{
    run_cli(state, {QStringLiteral("overlay"), game_folder()});
}

void BM_CliWhich(benchmark::State &state)
{
    const gameview::GameView full(game_folder());
    run_cli(state, {QStringLiteral("which"), game_folder(), full.name(full.conflicts().front())});
}

void BM_CliStart(benchmark::State &state)
{
    // What any quenbar-cli command pays before it starts: loading the
    // program and its libraries.
    run_cli(state, {QStringLiteral("--version")});
}

// Peak resident memory of a child that opens the view and fills the list,
// beside a child that only starts; the difference per name, beyond the
// names' own text, is the figure.
qint64 child_peak_kb(const char *mode)
{
    QProcess process;
    process.start(self_dir() + QStringLiteral("/bench_gameview"),
                  {QStringLiteral("--child"), QLatin1String(mode), game_folder()});
    process.waitForFinished(-1);
    return process.readAllStandardOutput().trimmed().toLongLong();
}

void BM_PeakMemory(benchmark::State &state)
{
    game_folder();
    qint64 empty = 0;
    qint64 view = 0;
    for (auto _ : state) {
        empty = child_peak_kb("empty");
        view = child_peak_kb("view");
    }
    const double beyond = double(view - empty) * 1024.0 - double(g_name_text);
    state.counters["peak_kb"] = double(view - empty);
    state.counters["text_kb"] = double(g_name_text) / 1024.0;
    state.counters["bytes_per_name"] = beyond / NAMES;
    gameview::GameView steady(game_folder());
    state.counters["steady_bytes_per_name"] = double(steady.memory_overhead()) / NAMES;
}

int child(const char *mode, const char *dir)
{
    std::optional<gameview::GameView> view;
    GameViewModel model;
    if (std::string(mode) == "view") {
        view.emplace(QString::fromLocal8Bit(dir));
        model.set_view(&*view);
    }
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::printf("%lld\n", std::stoll(line.substr(6)));
            return 0;
        }
    }
    return 1;
}

// The open uses both cores: CPU time is the whole process's.
BENCHMARK(BM_ReadIndexBytes)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ReadAndCheckFloor)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_OpenView)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_OpenIndexOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_WhichOneName)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ConflictsSwitch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CliOverlay)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CliStart)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CliWhich)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
                const auto child = run.counters.find("child_cpu_ms");
                m_cpu[run.run_name.function_name] =
                    child != run.counters.end() ? double(child->second) : run.GetAdjustedCPUTime();
            }
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const struct {
            const char *figure, *baseline, *target;
        } pairs[] = {
            {"BM_ReadAndCheckFloor", "BM_ReadIndexBytes", "(floor of any open)"},
            {"BM_OpenView", "BM_ReadIndexBytes", "<= 3"},
            {"BM_OpenView", "BM_ReadAndCheckFloor", "(for scale)"},
            {"BM_OpenIndexOnly", "BM_ReadIndexBytes", "(for scale)"},
            {"BM_CliOverlay", "BM_OpenView", "<= 2"},
            {"BM_WhichOneName", "BM_ReadIndexBytes", "<= 1.5"},
        };
        std::printf("\nratio to baseline (same run; CPU time beside it, which a busy machine\n"
                    "disturbs less than the wall clock)\n");
        for (const auto &pair : pairs) {
            const auto figure = m_times.find(pair.figure);
            const auto baseline = m_times.find(pair.baseline);
            if (figure != m_times.end() && baseline != m_times.end())
                std::printf("  %-18s / %-18s %6.2f  cpu %6.2f  (target %s)\n", pair.figure, pair.baseline,
                            figure->second / baseline->second,
                            m_cpu[pair.figure] / std::max(1e-9, m_cpu[pair.baseline]), pair.target);
        }
        // The overlay without the program's start, which no open pays.
        const auto overlay = m_times.find("BM_CliOverlay");
        const auto start = m_times.find("BM_CliStart");
        const auto open = m_times.find("BM_OpenView");
        if (overlay != m_times.end() && start != m_times.end() && open != m_times.end())
            std::printf("  %-18s / %-18s %6.2f  cpu %6.2f  (for scale: the start is %.1f ms)\n",
                        "CliOverlay-Start", "BM_OpenView", (overlay->second - start->second) / open->second,
                        (m_cpu["BM_CliOverlay"] - m_cpu["BM_CliStart"]) / std::max(1e-9, m_cpu["BM_OpenView"]),
                        start->second);
        const auto conflicts = m_times.find("BM_ConflictsSwitch");
        if (conflicts != m_times.end())
            std::printf("  %-18s %.1f ms (target < 100 ms)\n", "BM_ConflictsSwitch", conflicts->second);
    }

private:
    std::map<std::string, double> m_times;
    std::map<std::string, double> m_cpu;
};

} // namespace

int main(int argc, char **argv)
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    if (argc == 4 && std::string(argv[1]) == "--child")
        return child(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
