// Opening a 945 KB string table (the size of the Generals CSF, 6,545 labels)
// in an edit tab until its table has painted. Target: under 300 ms (open_ms).
// Baselines in the same run: reading the file's bytes out of the archive, and
// parsing them into a table without any widget (parse_ms).

#include "kistlib/memory_archive.h"
#include "session/archive_session.h"
#include "strings/string_table.h"
#include "tabs/dialogs.h"
#include "tabs/generic_tab.h"
#include "tabs/string_table_model.h"
#include "tabs/tab_host.h"
#include "tab_bench.h"
#include "tabs/tab_types.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

namespace {

const QString NAME = QStringLiteral("data\\english\\generals.csf");

// Labels in a handful of categories, texts of a few words with an occasional
// line break, a few with a sound file: about the corpus file's size and mix.
QByteArray generated_csf()
{
    static const QByteArray bytes = [] {
        QRandomGenerator random(19);
        const QStringList categories{"GUI", "CONTROLBAR", "OBJECT", "SCRIPT", "TOOLTIP", "MAP"};
        const QStringList words{"the",   "Overlord", "tank",  "upgrade", "Requires", "a",
                                "War",   "Factory",  "\n",    "Build",   "scud",     "storm",
                                "Ranger", "heals",   "units", "nearby",  "élite",    "Ü"};
        strings::StringTable table(strings::TableFormat::Csf);
        for (int i = 0; i < 6545; ++i) {
            QString text;
            const int count = 4 + int(random.bounded(13));
            for (int w = 0; w < count; ++w)
                text += words[random.bounded(int(words.size()))] + QLatin1Char(' ');
            const QString label = categories[random.bounded(int(categories.size()))]
                                  + QStringLiteral(":Label%1").arg(i);
            table.add(label, text);
            if (i % 50 == 0)
                table.set_extra(i, QStringLiteral("voice%1.wav").arg(i));
        }
        return table.to_bytes();
    }();
    return bytes;
}

void BM_OpenCsfTabUntilPainted(benchmark::State &state)
{
    ArchiveSession session;
    session.adopt(kistlib::InMemoryArchive::empty(), QString());
    session.add_file(NAME, generated_csf());
    Host host;
    host.window.resize(1600, 1000);
    host.window.show();
    QCoreApplication::processEvents();
    double total_ms = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        GenericTab *tab = make_tab(get_tab_from_file_type(NAME), &host, &session, NAME, false);
        tab->generate_layout();
        host.row->setCurrentIndex(host.row->addTab(tab, NAME));
        auto *view = tab->findChild<QTableView *>();
        PaintWatch watch(view->viewport());
        if (!watch.wait()) {
            state.SkipWithError("the table never painted");
            break;
        }
        total_ms += double(timer.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        host.row->removeTab(host.row->indexOf(tab));
        delete tab;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["open_ms"] = total_ms / double(state.iterations());
    state.counters["file_kb"] = double(generated_csf().size()) / 1024.0;
}

void BM_ReadBytesBaseline(benchmark::State &state)
{
    auto archive = kistlib::InMemoryArchive::empty();
    archive->add_file(NAME, generated_csf());
    for (auto _ : state) {
        QByteArray bytes = archive->read_file(NAME);
        bytes.detach(); // a real copy, as a tab's own bytes would be
        benchmark::DoNotOptimize(bytes.data());
    }
}

void BM_ParseBaseline(benchmark::State &state)
{
    const QByteArray bytes = generated_csf();
    double total_ms = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const strings::StringTable table = strings::StringTable::read(bytes, strings::TableFormat::Csf);
        benchmark::DoNotOptimize(table.size());
        total_ms += double(timer.nsecsElapsed()) / 1e6;
    }
    state.counters["parse_ms"] = total_ms / double(state.iterations());
}

// Deleting every other label of a text table (a filter's scattered matches,
// all selected) through the tab's model, against parsing the same table in
// the same run: the ratio stays flat as the table grows when the deletion is
// one pass, and grows with the size when each row is a pass.
QByteArray generated_str(int labels)
{
    QByteArray bytes;
    for (int i = 0; i < labels; ++i)
        bytes += "// about " + QByteArray::number(i) + "\nL:" + QByteArray::number(i) + "\n\"text "
                 + QByteArray::number(i) + "\"\nEND\n\n";
    return bytes;
}

void BM_DeleteScatteredRows(benchmark::State &state)
{
    const QByteArray bytes = generated_str(int(state.range(0)));
    QList<int> rows;
    for (int row = 0; row < int(state.range(0)); row += 2)
        rows.append(row);
    double delete_ms = 0, parse_ms = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        strings::StringTable table = strings::StringTable::read(bytes, strings::TableFormat::Str);
        parse_ms += double(timer.nsecsElapsed()) / 1e6;
        StringTableModel model(table, true);
        timer.restart();
        model.remove_rows(rows);
        delete_ms += double(timer.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(table.size());
    }
    state.counters["delete_ms"] = delete_ms / double(state.iterations());
    state.counters["delete_per_parse"] = delete_ms / parse_ms;
}

} // namespace

BENCHMARK(BM_DeleteScatteredRows)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OpenCsfTabUntilPainted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_ReadBytesBaseline)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ParseBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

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
