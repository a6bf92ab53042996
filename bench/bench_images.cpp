// Decoding a 4096x4096 DXT1 texture (8 MB of blocks, 64 MB of RGBA pixels), as
// the image tab, the thumbnailer and the model view do, against copying its
// 64 MB of decoded pixels once (the baseline), and against the general picture
// decoder the program used for DDS before.
// Target: the decode takes at most 10 times the copy (see decode_vs_copy), and
// opening the tab at most 20 times (open_vs_copy).
// Opening it in an image tab until the picture has painted is measured against
// the same copy.
// The model export's PNG of the same texture is measured beside it.
// Also quenbar-thumbnail over an 8192x8192 DXT1 texture as a whole process: its
// peak memory against the 256 MB of the decoded pixels (target: at most 1.5
// times, see peak_vs_pixels).

#include "tab_bench.h"

#include "kistlib/memory_archive.h"
#include "model/export/texture_png.h"
#include "session/archive_session.h"
#include "tabs/image_tab.h"
#include "tabs/image_view.h"
#include "tabs/tab_types.h"
#include "tabs/image_decoder.h"

#include <Magick++.h>

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int SIDE = 4096;

// A DXT1 texture of side x side random blocks (both colour modes, every index).
QByteArray dxt1_texture(int side)
{
    QByteArray out("DDS ");
    out.append(QByteArray(124, '\0'));
    auto put = [&out](int offset, quint32 value) { qToLittleEndian<quint32>(value, out.data() + offset); };
    put(4, 124);
    put(8, 0x1007);
    put(12, side);
    put(16, side);
    put(76, 32);
    put(80, 0x4);
    out.replace(84, 4, "DXT1");
    put(108, 0x1000);
    std::mt19937 random(7);
    QByteArray blocks(qsizetype(side / 4) * (side / 4) * 8, '\0');
    for (qsizetype i = 0; i < blocks.size(); i += 4)
        qToLittleEndian<quint32>(quint32(random()), blocks.data() + i);
    return out + blocks;
}

const QByteArray &texture()
{
    static const QByteArray data = dxt1_texture(SIDE);
    return data;
}

void BM_DecodeDxt1(benchmark::State &state)
{
    for (auto _ : state) {
        const QImage image = DecodedImage::decode(texture(), "dds").to_qimage();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetBytesProcessed(state.iterations() * qint64(SIDE) * SIDE * 4);
}

// The texture as the model export writes it: PNG.
void BM_Dxt1ToPng(benchmark::State &state)
{
    for (auto _ : state) {
        const QByteArray png = model::texture_to_png(texture(), "texture.dds");
        benchmark::DoNotOptimize(png.constData());
    }
}

// The general decoder the DDS texture went through before.
void BM_DecodeDxt1General(benchmark::State &state)
{
    static std::once_flag once;
    std::call_once(once, [] { Magick::InitializeMagick(nullptr); });
    for (auto _ : state) {
        Magick::Image image;
        image.magick("DDS");
        image.read(Magick::Blob(texture().constData(), size_t(texture().size())));
        QImage pixels(SIDE, SIDE, QImage::Format_RGBA8888);
        for (int y = 0; y < SIDE; ++y)
            image.write(0, ssize_t(y), SIDE, 1, "RGBA", Magick::CharPixel, pixels.scanLine(y));
        benchmark::DoNotOptimize(pixels.constBits());
    }
}

// Both in one loop, so the ratio compares times from the same moments of the run.
void BM_DecodeVsCopy(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    const QImage decoded = DecodedImage::decode(texture(), "dds").to_qimage();
    double copy_time = 0, decode_time = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        {
            QImage copy(SIDE, SIDE, QImage::Format_RGBA8888);
            std::memcpy(copy.bits(), decoded.constBits(), size_t(decoded.sizeInBytes()));
            benchmark::DoNotOptimize(copy.constBits());
        }
        auto t1 = clock::now();
        {
            const QImage image = DecodedImage::decode(texture(), "dds").to_qimage();
            benchmark::DoNotOptimize(image.constBits());
        }
        auto t2 = clock::now();
        copy_time += std::chrono::duration<double>(t1 - t0).count();
        decode_time += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["copy_ms"] = 1000 * copy_time / double(state.iterations());
    state.counters["decode_ms"] = 1000 * decode_time / double(state.iterations());
    state.counters["decode_vs_copy"] = decode_time / copy_time;
}

// Opening the texture in its tab until the picture paints, against copying its
// decoded pixels once in the same loop.
void BM_OpenImageTabVsCopy(benchmark::State &state)
{
    const QString name = QStringLiteral("art\\textures\\large.dds");
    ArchiveSession session;
    session.adopt(kistlib::InMemoryArchive::empty(), QString());
    session.add_file(name, texture());
    const QImage decoded = DecodedImage::decode(texture(), "dds").to_qimage();
    Host host;
    host.window.resize(1600, 1000);
    host.window.show();
    QCoreApplication::processEvents();
    double copy_ms = 0, open_ms = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        {
            QImage copy(SIDE, SIDE, QImage::Format_RGBA8888);
            std::memcpy(copy.bits(), decoded.constBits(), size_t(decoded.sizeInBytes()));
            benchmark::DoNotOptimize(copy.constBits());
        }
        copy_ms += double(timer.nsecsElapsed()) / 1e6;
        timer.restart();
        auto *tab = dynamic_cast<ImageTab *>(make_tab(get_tab_from_file_type(name), &host, &session, name, true));
        if (!tab) {
            state.SkipWithError("no image tab");
            break;
        }
        tab->generate_preview();
        host.row->setCurrentIndex(host.row->addTab(tab, name));
        if (!tab->image_view) {
            state.SkipWithError("the picture was not shown");
            break;
        }
        PaintWatch watch(tab->image_view->viewport());
        if (!watch.wait()) {
            state.SkipWithError("the picture never painted");
            break;
        }
        open_ms += double(timer.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        host.row->removeTab(host.row->indexOf(tab));
        delete tab;
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    const double runs = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["copy_ms"] = copy_ms / runs;
    state.counters["open_ms"] = open_ms / runs;
    state.counters["open_vs_copy"] = open_ms / copy_ms;
}

#ifdef QUENBAR_THUMBNAIL
// Peak resident memory of one run of the thumbnailer, in bytes.
double thumbnail_peak(const QString &input, const QString &output)
{
    const std::string in = input.toStdString(), out = output.toStdString();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(QUENBAR_THUMBNAIL, QUENBAR_THUMBNAIL, "-s", "256", in.c_str(), out.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "quenbar-thumbnail failed\n");
    return double(usage.ru_maxrss) * 1024;
}

void BM_ThumbnailPeakMemory(benchmark::State &state)
{
    constexpr int side = 8192;
    QTemporaryDir dir;
    const QString input = dir.filePath("large.dds");
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly) || file.write(dxt1_texture(side)) < 0) {
        state.SkipWithError("cannot write the texture");
        return;
    }
    file.close();
    double peak = 0;
    for (auto _ : state)
        peak = std::max(peak, thumbnail_peak(input, dir.filePath("large.png")));
    const double pixels = double(side) * side * 4;
    state.counters["peak_MB"] = peak / (1 << 20);
    state.counters["pixels_MB"] = pixels / (1 << 20);
    state.counters["peak_vs_pixels"] = peak / pixels;
}
BENCHMARK(BM_ThumbnailPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(2);
#endif

} // namespace

BENCHMARK(BM_DecodeDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxt1ToPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeDxt1General)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DecodeVsCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK(BM_OpenImageTabVsCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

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
