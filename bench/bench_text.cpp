// Opening a 2 MB INI file in an edit tab until the editor has painted, against
// the same text shown in a bare QScintilla editor. Target: under 1 s (open_ms).
// Styling the text through the highlighter is measured in bench_ini.

#include "ini_sample.h"
#include "kistlib/memory_archive.h"
#include "session/archive_session.h"
#include "tabs/dialogs.h"
#include "tabs/generic_tab.h"
#include "tabs/tab_host.h"
#include "tab_bench.h"
#include "tabs/tab_types.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

const QString NAME = QStringLiteral("data\\ini\\object\\generated.ini");

// Times `show` (which returns the editor it shows) until that editor has
// painted; `drop` removes it again outside the timing. The mean goes into
// the counter `counter`.
template <class Show, class Drop>
void time_until_painted(benchmark::State &state, const char *counter, Show show, Drop drop)
{
    double total_ms = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QsciScintilla *editor = show();
        PaintWatch watch(editor->viewport());
        if (!watch.wait()) {
            state.SkipWithError("the editor never painted");
            break;
        }
        total_ms += double(timer.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        drop();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters[counter] = total_ms / double(state.iterations());
}

void BM_OpenIniEditTab(benchmark::State &state)
{
    ArchiveSession session;
    session.adopt(kistlib::InMemoryArchive::empty(), QString());
    session.add_file(NAME, ini_text(2 << 20));
    Host host;
    host.window.resize(1600, 1000);
    host.window.show();
    QCoreApplication::processEvents();
    GenericTab *tab = nullptr;
    time_until_painted(
        state, "open_ms",
        [&] {
            tab = make_tab(get_tab_from_file_type(NAME), &host, &session, NAME, false);
            tab->generate_layout();
            host.row->setCurrentIndex(host.row->addTab(tab, NAME));
            return tab->findChild<QsciScintilla *>();
        },
        [&] {
            host.row->removeTab(host.row->indexOf(tab));
            delete tab;
        });
}

void BM_BareEditorBaseline(benchmark::State &state)
{
    const QByteArray bytes = ini_text(2 << 20);
    QWidget window;
    window.resize(1600, 1000);
    window.show();
    QCoreApplication::processEvents();
    QsciScintilla *editor = nullptr;
    time_until_painted(
        state, "bare_ms",
        [&] {
            editor = new QsciScintilla(&window);
            editor->resize(window.size());
            editor->setText(QString::fromLatin1(bytes));
            editor->show();
            return editor;
        },
        [&] { delete editor; });
}

} // namespace

BENCHMARK(BM_OpenIniEditTab)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_BareEditorBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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
