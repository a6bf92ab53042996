// String tables as rows. Import (rows back into a table, with and without the
// original) against export of the same table in the same run: target import
// within 3x export. Reading a .str file: peak memory against the file's size,
// target under 3x, for the shapes that once cost the most (millions of blank
// lines, one huge line) and for a table like the games' own.
//
// STRINGS_BENCH_FILE may name a real table to time instead of the generated ones.

#include "strings/table_io.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace {

using namespace strings;

// About the games' lotr.str: a comment above some entries, CR LF endings, a
// few labels repeated, texts of a few words.
QByteArray generated_str(int entries)
{
    QRandomGenerator random(7);
    const QStringList words{"the", "Riders", "of", "Rohan", "march", "to", "Helm's", "Deep", "\\n",
                            "Recruit", "a", "hero", "élite", "Ü", "Gondor"};
    QByteArray out = "// generated\r\n\r\n";
    for (int i = 0; i < entries; ++i) {
        if (i % 6 == 0)
            out += "// context: something about it\r\n";
        out += "OBJECT:Label" + QByteArray::number(i % 400 == 399 ? i - 1 : i) + "\r\n\"";
        const int count = 3 + int(random.bounded(12));
        for (int w = 0; w < count; ++w)
            out += words[random.bounded(int(words.size()))].toUtf8() + ' ';
        out += "\"\r\nEND\r\n\r\n";
    }
    return out;
}

QByteArray generated_csf(int labels)
{
    QRandomGenerator random(19);
    CsfFile file;
    for (int i = 0; i < labels; ++i) {
        CsfLabel label{"GUI:Label" + QByteArray::number(i), {}};
        QString text;
        for (int w = 3 + int(random.bounded(12)); w > 0; --w)
            text += QStringLiteral("word%1 ").arg(random.bounded(1000));
        label.strings.append(CsfString{text, i % 50 == 0, i % 50 == 0 ? QByteArray("voice.wav") : QByteArray()});
        file.labels.append(label);
    }
    file.recount();
    return write_csf(file);
}

QByteArray bench_file(QByteArray generated, TableFormat &format)
{
    const QByteArray path = qgetenv("STRINGS_BENCH_FILE");
    if (path.isEmpty())
        return generated;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return generated;
    const QByteArray bytes = file.readAll();
    format = StringTable::format_for(file.fileName(), bytes);
    return bytes;
}

double ms_of(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// Export to TSV (the baseline) and import of those rows, new and over the table.
void import_against_export(benchmark::State &state, const QByteArray &bytes, TableFormat format)
{
    const StringTable table = StringTable::read(bytes, format);
    double export_ms = 0, import_ms = 0, base_ms = 0;
    for (auto _ : state) {
        QByteArray tsv;
        export_ms += ms_of([&] { tsv = write_rows(table_rows(table), RowsFormat::Tsv); });
        import_ms += ms_of([&] {
            const TableExport rows = read_rows(tsv, RowsFormat::Tsv);
            benchmark::DoNotOptimize(table_from_rows(rows, format).to_bytes());
        });
        base_ms += ms_of([&] {
            StringTable base = StringTable::read(bytes, format);
            apply_rows(base, read_rows(tsv, RowsFormat::Tsv).rows);
            benchmark::DoNotOptimize(base.to_bytes());
        });
    }
    const double n = double(state.iterations());
    state.counters["rows"] = table.size();
    state.counters["export_ms"] = export_ms / n;
    state.counters["import_ms"] = import_ms / n;
    state.counters["import_base_ms"] = base_ms / n;
    state.counters["import_x_export"] = import_ms / export_ms;
    state.counters["import_base_x_export"] = base_ms / export_ms;
}

void BM_StrImportAgainstExport(benchmark::State &state)
{
    TableFormat format = TableFormat::Str;
    const QByteArray bytes = bench_file(generated_str(int(state.range(0))), format);
    import_against_export(state, bytes, format);
}
BENCHMARK(BM_StrImportAgainstExport)->Arg(13000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_CsfImportAgainstExport(benchmark::State &state)
{
    TableFormat format = TableFormat::Csf;
    import_against_export(state, generated_csf(int(state.range(0))), format);
}
BENCHMARK(BM_CsfImportAgainstExport)->Arg(8000)->Arg(400000)->Unit(benchmark::kMillisecond);

// The process's resident size (VmRSS) or its peak (VmHWM), in KB.
long status_kb(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The reader's peak memory above what the process held with the file's bytes
// in memory, measured in a child process whose peak is reset first.
double peak_growth_mb(const QByteArray &bytes)
{
    const pid_t child = fork();
    if (child == 0) {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
            _exit(255);
        clear.close();
        const long before = status_kb("VmRSS:");
        const StringTable table = StringTable::read(bytes, TableFormat::Str);
        benchmark::DoNotOptimize(table.size());
        const long grown_kb = status_kb("VmHWM:") - before;
        _exit(int(std::clamp<long>(grown_kb / 1024, 0, 250))); // MB, as the exit status
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? double(WEXITSTATUS(status)) : -1;
}

void str_peak(benchmark::State &state, const QByteArray &bytes)
{
    double grown = 0;
    double read_ms = 0;
    for (auto _ : state) {
        grown = std::max(grown, peak_growth_mb(bytes));
        read_ms += ms_of([&] { benchmark::DoNotOptimize(StringTable::read(bytes, TableFormat::Str).size()); });
    }
    const double file_mb = double(bytes.size()) / (1024.0 * 1024.0);
    state.counters["file_MB"] = file_mb;
    if (grown < 0 || grown >= 250) {
        state.SkipWithError("the peak could not be measured, or passed 250 MB");
        return;
    }
    state.counters["reader_peak_MB"] = grown; // above the file's bytes
    state.counters["peak_x_file"] = (file_mb + grown) / file_mb;
    state.counters["read_ms"] = read_ms / double(state.iterations());
}

void BM_StrPeakBlankLines(benchmark::State &state)
{
    str_peak(state, QByteArray(20 * 1024 * 1024, '\n'));
}
BENCHMARK(BM_StrPeakBlankLines)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_StrPeakOneHugeLine(benchmark::State &state)
{
    str_peak(state, "GUI:Huge\n\"" + QByteArray(50 * 1024 * 1024, 'x') + "\"\nEND\n");
}
BENCHMARK(BM_StrPeakOneHugeLine)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_StrPeakGameTable(benchmark::State &state)
{
    str_peak(state, generated_str(200000));
}
BENCHMARK(BM_StrPeakGameTable)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
