// Decoding an archive image (100 MB, and its first 4 MB, which stays in cache),
// mostly ASCII with some accented and CJK text, as UTF-8 and as Latin-1, against Qt's
// own converters on the same bytes (the baselines: decode_string must stay close to
// them), and finding the byte offsets of a thousand search hits in the UTF-8 image.

#include "utils/encodings.h"

#include <QByteArray>
#include <QString>

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// The image, 100 MB, or its first lines up to 4 MB.
const QByteArray &image(int megabytes = 100)
{
    static const QByteArray whole = [] {
        const qsizetype size = 100 << 20;
        std::mt19937 random(7);
        QByteArray out;
        out.reserve(size + 64);
        const QByteArray words[] = {"Object ", "Behavior = ", "ModuleTag_", "End\n", "  ", "= 300\n",
                                    "Art/Textures/ui.tga\n", "caf\xC3\xA9 ", "\xE6\x97\xA5\xE6\x9C\xAC "};
        while (out.size() < size) {
            unsigned r = random() % 64;
            out += words[r < 62 ? r % 7 : r - 55];
        }
        return out;
    }();
    static const QByteArray small = whole.left(whole.lastIndexOf('\n', 4 << 20) + 1);
    return megabytes == 4 ? small : whole;
}

void decode_utf8(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_string(image(int(state.range(0))), QStringLiteral("utf_8")));
    state.SetBytesProcessed(state.iterations() * image(int(state.range(0))).size());
}

void qt_from_utf8(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::fromUtf8(image(int(state.range(0)))));
    state.SetBytesProcessed(state.iterations() * image(int(state.range(0))).size());
}

void decode_latin1(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_string(image(), QStringLiteral("latin_1")));
    state.SetBytesProcessed(state.iterations() * image().size());
}

void qt_from_latin1(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::fromLatin1(image()));
    state.SetBytesProcessed(state.iterations() * image().size());
}

void offsets_utf8(benchmark::State &state)
{
    const qsizetype length = decode_string(image(), QStringLiteral("utf_8")).size();
    std::vector<qsizetype> positions;
    for (qsizetype k = 0; k < 1000; ++k)
        positions.push_back(length / 1000 * k);
    for (auto _ : state)
        benchmark::DoNotOptimize(byte_offsets(image(), QStringLiteral("utf_8"), positions));
    state.SetBytesProcessed(state.iterations() * image().size());
}
BENCHMARK(offsets_utf8)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK(qt_from_utf8)->Arg(4)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(decode_utf8)->Arg(4)->Arg(100)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(qt_from_latin1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(decode_latin1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
