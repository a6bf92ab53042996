// Exporting a game model to glTF (binary, textures as PNG, every animation found for
// its skeleton) beside what `quenbar --render` does with it once: load the file,
// find its skeleton, textures and animation, and draw one 800x600 picture. The
// model is the largest of the corpus by default; QUENBAR_BENCH_MODEL names another
// and QUENBAR_BENCH_PLACES (colon-separated folders or BIG archives) where its
// textures, skeleton and animations are looked up. Run under a display, e.g.:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench_w3d_export
// Target: the export under three times the picture.

#include "model/export/gltf_export.h"
#include "model/export/model_files.h"
#include "model/view/model_assets.h"
#include "model/w3d/import_w3d.h"
#include "tabs/w3d_render_command.h"

#include <QApplication>
#include <QDir>

#include <benchmark/benchmark.h>

namespace {

const QString CORPUS = QStringLiteral("/work/shared/corpus");

QString model_path()
{
    if (qEnvironmentVariableIsSet("QUENBAR_BENCH_MODEL"))
        return qEnvironmentVariable("QUENBAR_BENCH_MODEL");
    // The largest model file of the corpus.
    const QFileInfoList files = QDir(CORPUS + "/w3d").entryInfoList({"*.w3d", "*.W3D"}, QDir::Files, QDir::Size);
    return files.isEmpty() ? QString() : files.first().filePath();
}

QStringList places()
{
    if (qEnvironmentVariableIsSet("QUENBAR_BENCH_PLACES"))
        return qEnvironmentVariable("QUENBAR_BENCH_PLACES").split(':', Qt::SkipEmptyParts);
    QStringList list{CORPUS + "/w3d", CORPUS + "/textures"};
    for (const QFileInfo &big : QDir(CORPUS + "/big").entryInfoList({"*.big"}, QDir::Files, QDir::Name))
        list << big.filePath();
    return list;
}

// Everything both sides start from: the file's bytes and the places to look in,
// opened once (opening a BIG archive is the same work for both).
struct Inputs {
    model::ModelFile file;
    model::ResolverChain chain;
};

Inputs *inputs()
{
    static Inputs *shared = [] {
        auto *in = new Inputs;
        in->file = model::open_model_file(model_path());
        in->chain.add(in->file.place);
        for (const QString &place : places())
            in->chain.add(model::path_resolver(place));
        return in;
    }();
    return shared;
}

void BM_RenderOnce(benchmark::State &state)
{
    if (model_path().isEmpty())
        return state.SkipWithError("no model: set QUENBAR_BENCH_MODEL");
    Inputs &in = *inputs();
    for (auto _ : state) {
        model::DataContext context;
        model::load_file(context, in.file.bytes);
        RenderOptions options;
        options.model_name = in.file.name;
        RenderResult result = render_w3d(context, &in.chain, options);
        if (result.image.isNull())
            return state.SkipWithError(result.error.toStdString().c_str());
        benchmark::DoNotOptimize(result.image.constBits());
    }
}
BENCHMARK(BM_RenderOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportGlb(benchmark::State &state)
{
    if (model_path().isEmpty())
        return state.SkipWithError("no model: set QUENBAR_BENCH_MODEL");
    Inputs &in = *inputs();
    qint64 bytes = 0;
    for (auto _ : state) {
        model::DataContext context;
        model::load_file(context, in.file.bytes);
        const model::ModelScene scene(context, model::find_model_hierarchy(context, &in.chain, in.file.name));
        QStringList warnings;
        model::GltfOptions options;
        for (model::NamedClip &clip : model::offered_animations(scene, &in.chain, in.file.name))
            options.animations.push_back(std::move(clip.clip));
        const QByteArray glb = model::gltf_bytes(scene, &in.chain, options, true, warnings);
        bytes = glb.size();
        benchmark::DoNotOptimize(glb.constData());
    }
    state.counters["glb_bytes"] = double(bytes);
}
BENCHMARK(BM_ExportGlb)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb;offscreen");
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
