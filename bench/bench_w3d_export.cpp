// Exporting a game model to glTF (binary, textures as PNG, every animation found for
// its skeleton) beside what `quenbar --render` does with it once: load the file,
// find its skeleton and textures, and draw one 800x600 picture. Target: the export
// under three times the picture.
//
// The models are the corpus's: its files carry a prefix naming their game
// ("zhmod_", "bfme2_"...), so they are copied once into a folder without it, where
// the game's name rules find skeletons, animations and textures as in the game.
// The largest model (with its animation) and the largest textured one are measured;
// QUENBAR_BENCH_CORPUS points at another corpus. Run under a display, e.g.:
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench_w3d_export
#include "model/export/gltf_export.h"
#include "model/export/model_files.h"
#include "model/view/model_assets.h"
#include "model/w3d/import_w3d.h"
#include "tabs/w3d_render_command.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <string>

#include <benchmark/benchmark.h>

namespace {

// The corpus's models and textures, their game prefix dropped, in one folder.
const QTemporaryDir &game_folder()
{
    static QTemporaryDir dir;
    static const bool filled = [] {
        const QString corpus = qEnvironmentVariableIsSet("QUENBAR_BENCH_CORPUS")
                                   ? qEnvironmentVariable("QUENBAR_BENCH_CORPUS")
                                   : QStringLiteral("/work/shared/corpus");
        for (const QString &folder : {QStringLiteral("/w3d"), QStringLiteral("/textures")})
            for (const QFileInfo &file : QDir(corpus + folder).entryInfoList(QDir::Files))
                QFile::copy(file.filePath(), dir.filePath(file.fileName().section('_', 1)));
        return true;
    }();
    (void)filled;
    return dir;
}

struct Inputs {
    model::ModelFile file;
    model::ResolverChain chain;
};

Inputs &inputs(const char *model)
{
    static std::map<std::string, Inputs> opened;
    auto [it, added] = opened.try_emplace(model);
    if (added) {
        it->second.file = model::open_model_file(game_folder().filePath(model));
        it->second.chain.add(it->second.file.place);
    }
    return it->second;
}

void BM_RenderOnce(benchmark::State &state, const char *model)
{
    if (!QFileInfo::exists(game_folder().filePath(model)))
        return state.SkipWithError("the corpus is not there: set QUENBAR_BENCH_CORPUS");
    Inputs &in = inputs(model);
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
BENCHMARK_CAPTURE(BM_RenderOnce, largest, "AVBattleSh_Dt.W3D")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RenderOnce, textured, "ABPatriotSW.W3D")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportGlb(benchmark::State &state, const char *model)
{
    if (!QFileInfo::exists(game_folder().filePath(model)))
        return state.SkipWithError("the corpus is not there: set QUENBAR_BENCH_CORPUS");
    Inputs &in = inputs(model);
    qint64 bytes = 0;
    size_t animations = 0;
    for (auto _ : state) {
        model::DataContext context;
        model::load_file(context, in.file.bytes);
        const model::ModelScene scene(context, model::find_model_hierarchy(context, &in.chain, in.file.name));
        QStringList warnings;
        model::GltfOptions options;
        for (model::NamedClip &clip : model::offered_animations(scene, &in.chain, in.file.name))
            options.animations.push_back(std::move(clip.clip));
        animations = options.animations.size();
        const QByteArray glb = model::gltf_bytes(scene, &in.chain, options, true, warnings);
        bytes = glb.size();
        benchmark::DoNotOptimize(glb.constData());
    }
    state.counters["glb_bytes"] = double(bytes);
    state.counters["animations"] = double(animations);
}
BENCHMARK_CAPTURE(BM_ExportGlb, largest, "AVBattleSh_Dt.W3D")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_ExportGlb, textured, "ABPatriotSW.W3D")->Unit(benchmark::kMillisecond)->UseRealTime();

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
