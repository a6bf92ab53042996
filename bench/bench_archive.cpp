// Archive library speed, each figure beside a baseline measured in the same
// run: a generated archive of ~500 MB in 20,000 files and one of 100,000
// small files. Archives are made once under $QUENBAR_BENCH_DIR (default: the
// temporary folder) and reused. The ratios are printed at the end.

#include "kistlib/file_io.h"
#include "kistlib/kistlib.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fcntl.h>
#include <unistd.h>
#include <map>

using namespace kistlib;

namespace {

QString bench_dir()
{
    // The folder comes from QUENBAR_BENCH_DIR when it is set, even to an empty value; otherwise it
    // is "quenbar-bench" under the system temporary folder.
    const QString dir = qEnvironmentVariableIsSet("QUENBAR_BENCH_DIR")
                            ? qEnvironmentVariable("QUENBAR_BENCH_DIR")
                            : QDir::tempPath() + QStringLiteral("/quenbar-bench");
    // The result of mkpath is not checked, so an unwritable folder only shows up later, when an
    // archive or output file is written.
    QDir().mkpath(dir);
    return dir;
}

// Builds an archive of `count` files whose sizes average `mean` bytes, in
// folders a modder's archive would have.
QString make_archive(const QString &name, int count, int mean)
{
    const QString path = bench_dir() + QLatin1Char('/') + name;
    // Only the file's existence is checked, so after changing count or mean the old archive must
    // be removed by hand.
    if (QFileInfo::exists(path))
        return path;
    // A fixed seed gives the same sizes, offsets and bytes on every build, so runs on different
    // machines measure the same archive.
    QRandomGenerator random(42);
    // The archive is built under a ".part" name and saved to the real path only after every file
    // is added, so an interrupted build leaves nothing at path for the check above to reuse.
    const QString tmp = path + QStringLiteral(".part");
    auto archive = InDiskArchive::empty(tmp);
    // Each file is a slice starting below 2*mean with a length below 2*mean, so it ends before
    // 4*mean. With mean 25000, the largest end is 49999 + 49999 = 99998, which is inside the
    // 100001-byte pool.
    QByteArray pool(4 * mean + 1, Qt::Uninitialized);
    for (char &c : pool)
        c = char(random.bounded(256));
    static const char *const folders[] = {"data\\ini\\object\\", "art\\textures\\", "art\\w3d\\",
                                          "data\\lang\\", "audio\\sounds\\"};
    for (int i = 0; i < count; ++i) {
        // Sizes are uniform over [0, 2*mean), so they average about mean. 20,000 files of about
        // 25,000 bytes come to roughly 500 MB.
        const int size = int(random.bounded(2 * mean));
        const QString file = QString::fromLatin1(folders[i % 5]) + QStringLiteral("file_%1.dat").arg(i);
        archive->add_file(file, QByteArray(pool.constData() + random.bounded(2 * mean), size));
    }
    archive->save(path);
    return path;
}

const QString &large_archive()
{
    // The function-local static builds or finds the archive once per process, on the first
    // benchmark that asks for it.
    static const QString path = make_archive("large.big", 20000, 25000);
    return path;
}

const QString &many_archive()
{
    static const QString path = make_archive("many.big", 100000, 1000);
    return path;
}

const QString &archive_for(const benchmark::State &state)
{
    // Argument 0 picks the large archive; every other value picks the one with many small files.
    return state.range(0) == 0 ? large_archive() : many_archive();
}

const char *label_for(const benchmark::State &state)
{
    return state.range(0) == 0 ? "500MB/20k" : "100k small";
}

void BM_ReadIntoMemory(benchmark::State &state)
{
    const QString &path = archive_for(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(read_whole_file(path));
    state.SetLabel(label_for(state));
}

void BM_OpenInMemory(benchmark::State &state)
{
    const QString &path = archive_for(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(InMemoryArchive::open(path));
    state.SetLabel(label_for(state));
}

void BM_ReadIndexBytes(benchmark::State &state)
{
    const QString &path = archive_for(state);
    for (auto _ : state) {
        ReadFile file(path);
        const QByteArray head = file.read_at(0, 16);
        // The big-endian 32-bit value at byte 12 of the 16-byte head is the number of bytes read
        // next, starting at byte 16.
        benchmark::DoNotOptimize(file.read_at(16, qFromBigEndian<quint32>(head.constData() + 12)));
    }
    state.SetLabel(label_for(state));
}

void BM_OpenOnDisk(benchmark::State &state)
{
    const QString &path = archive_for(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(InDiskArchive(path));
    state.SetLabel(label_for(state));
}

// Writes of one benchmark must not slow the next through the kernel's
// write-back: each timed step starts with no dirty pages.
void settle(benchmark::State &state)
{
    // The sync runs with the clock paused, so its cost stays out of the figure.
    state.PauseTiming();
    ::sync();
    state.ResumeTiming();
}

QString out_path()
{
    return bench_dir() + QStringLiteral("/out.big");
}

void BM_CopyFile(benchmark::State &state)
{
    const QString &path = archive_for(state);
    for (auto _ : state) {
        settle(state);
        std::filesystem::copy_file(path.toStdString(), out_path().toStdString(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    state.SetLabel(label_for(state));
}

// The copy a durable save has to match: the same copy, flushed to the disk
// before it counts as done (saves flush the new archive before the rename).
void BM_CopyFileSynced(benchmark::State &state)
{
    const QString &path = archive_for(state);
    for (auto _ : state) {
        settle(state);
        std::filesystem::copy_file(path.toStdString(), out_path().toStdString(),
                                   std::filesystem::copy_options::overwrite_existing);
        // The copy is reopened only to fsync it, and the flush is timed along with the copy.
        const int fd = ::open(QFile::encodeName(out_path()).constData(), O_WRONLY);
        ::fsync(fd);
        ::close(fd);
    }
    state.SetLabel(label_for(state));
}

// The same copy through a 1 MiB buffer in user space, as a program without
// the kernel's copy offload does it.
void BM_CopyFileBuffered(benchmark::State &state)
{
    const QString &path = archive_for(state);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (auto _ : state) {
        settle(state);
        ReadFile in(path);
        WriteFile out(out_path());
        qint64 offset = 0;
        for (;;) {
            // pread is given an explicit offset, and the loop ends at the first read of zero bytes
            // (end of file) or an error.
            const ssize_t got = ::pread(in.fd(), buffer.data(), size_t(buffer.size()), offset);
            if (got <= 0)
                break;
            out.write(buffer.constData(), got);
            offset += got;
        }
        out.close();
    }
    state.SetLabel(label_for(state));
}

void BM_SaveInMemoryOneChanged(benchmark::State &state)
{
    auto archive = InMemoryArchive::open(archive_for(state));
    // The name in the middle of the list is edited, and the same one on every round.
    const QString name = archive->file_list().at(archive->file_list().size() / 2);
    int round = 0;
    for (auto _ : state) {
        settle(state);
        // The fill byte changes each round, so every save writes content that differs from the
        // previous save.
        archive->edit_file(name, QByteArray(1000, char(round++)));
        archive->save(out_path());
    }
    state.SetLabel(label_for(state));
}

void BM_SaveOnDiskOneChanged(benchmark::State &state)
{
    // Work on a copy: each save moves the archive to the file it wrote.
    const QString copy = bench_dir() + QStringLiteral("/disk-copy.big");
    // The copy is remade each time the function runs, that is, once per argument, so no argument
    // starts from the other's saved file.
    QFile::remove(copy);
    QFile::copy(archive_for(state), copy);
    InDiskArchive archive(copy);
    const QString name = archive.file_list().at(archive.file_list().size() / 2);
    int round = 0;
    for (auto _ : state) {
        settle(state);
        archive.edit_file(name, QByteArray(1000, char(round++)));
        archive.save();
    }
    state.SetLabel(label_for(state));
}

// The extraction baseline: the same files, already in memory, written straight out.
void BM_WriteFilesDirectly(benchmark::State &state)
{
    auto archive = InMemoryArchive::open(archive_for(state));
    std::vector<std::pair<QString, QByteArray>> files;
    // Every file is read into memory before timing, so the loop measures only writing them under
    // their extraction paths.
    for (const QString &name : archive->file_list())
        files.emplace_back(extraction_path(name), archive->read_file(name));
    const QString root = bench_dir() + QStringLiteral("/direct");
    for (auto _ : state) {
        state.PauseTiming();
        // Removing the previous output and syncing stay outside the timing, so each round writes
        // into a missing folder.
        QDir(root).removeRecursively();
        ::sync();
        state.ResumeTiming();
        for (const auto &[relative, content] : files) {
            const QString path = root + QLatin1Char('/') + relative;
            QFile out(path);
            // Folders are made only when opening a file fails, which avoids a mkpath call for
            // every file.
            if (!out.open(QIODevice::WriteOnly)) {
                QDir().mkpath(QFileInfo(path).path());
                out.open(QIODevice::WriteOnly);
            }
            out.write(content);
        }
    }
    state.SetLabel(label_for(state));
}

// open must return something that supports ->extract(root). Both lambdas below return a
// pointer-like owner.
template <typename Open>
void extract_all(benchmark::State &state, Open open)
{
    auto archive = open(archive_for(state));
    const QString root = bench_dir() + QStringLiteral("/extracted");
    for (auto _ : state) {
        state.PauseTiming();
        QDir(root).removeRecursively();
        ::sync();
        state.ResumeTiming();
        archive->extract(root);
    }
    state.SetLabel(label_for(state));
}

void BM_ExtractInMemory(benchmark::State &state)
{
    extract_all(state, [](const QString &path) { return InMemoryArchive::open(path); });
}

void BM_ExtractOnDisk(benchmark::State &state)
{
    extract_all(state, [](const QString &path) { return std::make_unique<InDiskArchive>(path); });
}

void BM_FileList(benchmark::State &state)
{
    InDiskArchive archive(many_archive());
    for (auto _ : state)
        benchmark::DoNotOptimize(archive.file_list());
    state.SetLabel("100k names");
}

void BM_SortNamesBaseline(benchmark::State &state)
{
    // Plain UTF-16 sort of the same names, for scale.
    InDiskArchive archive(many_archive());
    QStringList names;
    for (const Entry &entry : archive.entries())
        names.append(entry.name);
    // The names are reversed so the sort does not start from the order the entries came in.
    std::reverse(names.begin(), names.end());
    for (auto _ : state) {
        // The copy is made inside the loop so each sort gets unsorted input, and its cost counts
        // in the figure.
        QStringList copy = names;
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy);
    }
    state.SetLabel("100k names");
}

// These benchmarks are too slow for automatic iteration counts, so each runs exactly 5 times per
// argument, reported in milliseconds.
#define HEAVY(name) BENCHMARK(name)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)
HEAVY(BM_ReadIntoMemory);
HEAVY(BM_OpenInMemory);
// Only the index is touched here, so the library picks the iteration count and the unit is
// microseconds, matching BM_OpenOnDisk so their ratio compares like units.
BENCHMARK(BM_ReadIndexBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenOnDisk)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
HEAVY(BM_CopyFile);
HEAVY(BM_CopyFileBuffered);
HEAVY(BM_CopyFileSynced);
HEAVY(BM_SaveInMemoryOneChanged);
HEAVY(BM_SaveOnDiskOneChanged);
BENCHMARK(BM_WriteFilesDirectly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExtractInMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExtractOnDisk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortNamesBaseline)->Unit(benchmark::kMillisecond);

// Prints each measured figure's ratio to its baseline after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Only per-iteration runs are kept, and aggregates are skipped. The key is the function
        // name plus "/arg", for example "BM_CopyFile/0", and a later run with the same key
        // overwrites an earlier one.
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_times[run.run_name.function_name
                        + (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                    run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // Each figure is divided by its baseline. The target is printed as text and never checked,
        // and both members of a pair share a time unit, so the ratio has no unit.
        const struct {
            const char *figure, *baseline, *target;
        } pairs[] = {
            {"BM_OpenInMemory", "BM_ReadIntoMemory", "<= 1.2"},
            {"BM_OpenOnDisk", "BM_ReadIndexBytes", "<= 3"},
            {"BM_SaveInMemoryOneChanged", "BM_CopyFile", "<= 1.3"},
            {"BM_SaveInMemoryOneChanged", "BM_CopyFileBuffered", "<= 1.3"},
            {"BM_SaveOnDiskOneChanged", "BM_CopyFile", "<= 1.3"},
            {"BM_SaveOnDiskOneChanged", "BM_CopyFileBuffered", "<= 1.3"},
            {"BM_SaveInMemoryOneChanged", "BM_CopyFileSynced", "<= 1.3"},
            {"BM_SaveOnDiskOneChanged", "BM_CopyFileSynced", "<= 1.3"},
            {"BM_ExtractInMemory", "BM_WriteFilesDirectly", "<= 1.2"},
            {"BM_ExtractOnDisk", "BM_WriteFilesDirectly", "<= 1.2"},
            {"BM_FileList", "BM_SortNamesBaseline", "(for scale)"},
        };
        std::printf("\nratio to baseline (same run)\n");
        for (const auto &pair : pairs) {
            // "/0" and "/1" match the benchmarks with arguments, and "" matches those without,
            // like BM_FileList. Pairs where either side did not run, for example under a filter,
            // are skipped.
            for (const char *arg : {"/0", "/1", ""}) {
                const auto figure = m_times.find(pair.figure + std::string(arg));
                const auto baseline = m_times.find(pair.baseline + std::string(arg));
                if (figure == m_times.end() || baseline == m_times.end())
                    continue;
                const char *label = std::string(arg) == "/0" ? "500MB/20k" : *arg ? "100k small" : "";
                // For example, a save of 130 ms against a copy of 100 ms prints 1.30.
                std::printf("  %-26s %-11s / %-21s %6.2f  (target %s)\n", pair.figure, label,
                            pair.baseline, figure->second / baseline->second, pair.target);
            }
        }
    }

private:
    // Maps a run key to its adjusted real time in that benchmark's own time unit.
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    // Debug and info logging from the libraries is switched off so it does not interleave with the
    // table.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // The custom reporter prints the usual console table and then the ratio section from Finalize.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
