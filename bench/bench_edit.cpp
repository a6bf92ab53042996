// Searching, extracting and merging a large archive, each beside a baseline
// measured in the same run, on a generated archive of 20,000 files and 500 MB:
//  - the literal content search (latin_1) against a plain memmem count over
//    the same bytes; the regular-expression search beside it; the search's
//    peak memory against the image's size (counter peak_per_image, measured
//    in a child process from before the archive is read);
//  - extracting everything through the window's command against writing the
//    files directly;
//  - merging the archive into a new one with the progress box shown.
// Run with QT_QPA_PLATFORM=offscreen.

#include "app/archive_lifecycle.h"
#include "app/edit_commands.h"
#include "app/filter_row.h"
#include "app/main_window.h"
#include "session/archive_session.h"
#include "kistlib/content_search.h"
#include "kistlib/memory_archive.h"
#include "ini_words.h"
#include "window_bench.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int FILE_COUNT = 20000;
constexpr int FILE_SIZE = 25000; // 500 MB in all
const QByteArray NEEDLE("ArmorUpgrade_Mithril");

QTemporaryDir &work_dir()
{
    static QTemporaryDir dir;
    return dir;
}

// INI-like text of pseudo-random words; every 50th file holds the needle twice.
const QString &big_archive()
{
    static const QString path = [] {
        std::mt19937 random(7);
        auto archive = kistlib::InMemoryArchive::empty();
        for (int i = 0; i < FILE_COUNT; ++i) {
            QByteArray content = ini_words(random, FILE_SIZE);
            if (i % 50 == 0) {
                content.replace(100, NEEDLE.size(), NEEDLE);
                content.replace(FILE_SIZE - 100, NEEDLE.size(), NEEDLE);
            }
            archive->add_file(QStringLiteral("data\\ini\\folder%1\\object_%2.ini").arg(i % 40).arg(i),
                              content);
        }
        const QString file = work_dir().filePath(QStringLiteral("big.big"));
        archive->save(file);
        return file;
    }();
    return path;
}

const QByteArray &big_image()
{
    static const QByteArray image = [] {
        QFile file(big_archive());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    return image;
}

qint64 memmem_count(const QByteArray &image)
{
    qint64 count = 0;
    const char *at = image.constData();
    const char *end = at + image.size();
    while (const void *hit = memmem(at, size_t(end - at), NEEDLE.constData(), size_t(NEEDLE.size()))) {
        ++count;
        at = static_cast<const char *>(hit) + NEEDLE.size();
    }
    return count;
}

void BM_MemmemCount(benchmark::State &state)
{
    const QByteArray &image = big_image();
    for (auto _ : state)
        state.counters["matches"] = double(memmem_count(image));
}
// The first passes over fresh memory run several times slower: compare medians.
BENCHMARK(BM_MemmemCount)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);


void BM_LiteralSearch(benchmark::State &state)
{
    const QByteArray &image = big_image();
    for (auto _ : state) {
        const auto result = kistlib::search_image(image, QString::fromLatin1(NEEDLE),
                                                  QStringLiteral("latin_1"), false);
        state.counters["matches"] = double(result.count);
        state.counters["files"] = double(result.names.size());
    }
}
BENCHMARK(BM_LiteralSearch)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RegexSearch(benchmark::State &state)
{
    const QByteArray &image = big_image();
    for (auto _ : state) {
        const auto result = kistlib::search_image(image, QStringLiteral("ArmorUpgrade_M[a-z]+l"),
                                                  QStringLiteral("latin_1"), true);
        state.counters["matches"] = double(result.count);
    }
}
BENCHMARK(BM_RegexSearch)->Unit(benchmark::kMillisecond)->Iterations(1);

long resident_kb()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    status.open(QIODevice::ReadOnly);
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// The whole search as the window runs it (the archive read into memory, its
// image packed, searched), in a child process so its peak is its own.
void BM_SearchPeakMemory(benchmark::State &state)
{
    const QString file = big_archive();
    const double image_kb = double(QFileInfo(file).size()) / 1024.0;
    for (auto _ : state) {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0)
            state.SkipWithError("pipe");
        const pid_t child = fork();
        if (child == 0) {
            const long before = resident_kb();
            auto archive = kistlib::InMemoryArchive::open(file);
            const auto result = kistlib::search_archive(*archive, QString::fromLatin1(NEEDLE),
                                                        QStringLiteral("latin_1"), false);
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            benchmark::DoNotOptimize(result.count);
            const double used = double(usage.ru_maxrss - before);
            [[maybe_unused]] auto written = write(pipe_fds[1], &used, sizeof used);
            _exit(0);
        }
        double used = 0;
        [[maybe_unused]] auto got = read(pipe_fds[0], &used, sizeof used);
        waitpid(child, nullptr, 0);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        state.counters["peak_per_image"] = used / image_kb;
    }
}
BENCHMARK(BM_SearchPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void clear_folder(const QString &folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

void BM_WriteFilesDirectly(benchmark::State &state)
{
    auto archive = kistlib::InMemoryArchive::open(big_archive());
    const QString folder = work_dir().filePath(QStringLiteral("direct"));
    for (auto _ : state) {
        state.PauseTiming();
        clear_folder(folder);
        state.ResumeTiming();
        for (const QString &name : archive->file_list()) {
            const QString target = folder + QLatin1Char('/') + QString(name).replace('\\', '/');
            QDir().mkpath(QFileInfo(target).absolutePath());
            QFile out(target);
            out.open(QIODevice::WriteOnly);
            out.write(archive->read_file(name));
        }
    }
}
BENCHMARK(BM_WriteFilesDirectly)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ExtractAllCommand(benchmark::State &state)
{
    MainWindow &w = bench_window();
    w.lifecycle()->load(big_archive());
    bench_dialogs().directory = work_dir().filePath(QStringLiteral("command"));
    for (auto _ : state) {
        state.PauseTiming();
        clear_folder(bench_dialogs().directory);
        state.ResumeTiming();
        w.edits()->extract_all();
    }
}
BENCHMARK(BM_ExtractAllCommand)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MergeIntoNewArchive(benchmark::State &state)
{
    MainWindow &w = bench_window();
    const QString file = big_archive();
    for (auto _ : state) {
        state.PauseTiming();
        w.session()->adopt(kistlib::InMemoryArchive::empty(), QString());
        state.ResumeTiming();
        const std::optional<MergeResult> result = w.edits()->merge_archive(file);
        state.counters["files"] = double(result ? result->merged.size() : 0);
    }
    w.session()->adopt(kistlib::InMemoryArchive::empty(), QString());
}
BENCHMARK(BM_MergeIntoNewArchive)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    return run_window_benchmarks(argc, argv);
}
