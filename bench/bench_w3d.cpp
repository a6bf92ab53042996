// Loading a large W3D model against copying its bytes once, in the same run.
// Target: the load takes at most 10 times the copy (see the load_vs_copy ratio).

#include "model/w3d/chunk_types.h"
#include "model/w3d/import_w3d.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>

using namespace model;

namespace {

// Writes v as four little-endian bytes, so the generated file has the same bytes on any host.
void put32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
// A float is written as its raw 32-bit pattern.
void putf(QByteArray &out, float v) { put32(out, std::bit_cast<quint32>(v)); }

// Frames a payload as type, size, payload; the size word is the payload's byte count, with the top
// bit set for containers whose payload is more chunks. For example, the 116-byte mesh header gives
// a size of 0x74, and a 20-byte container payload gives 0x80000014.
QByteArray chunk(quint32 type, const QByteArray &payload, bool container = false)
{
    QByteArray out;
    put32(out, type);
    put32(out, quint32(payload.size()) | (container ? 0x80000000u : 0));
    return out + payload;
}

// Pads the name with NUL bytes, or cuts it, to exactly width bytes; a name of width characters or
// more ends with no NUL.
QByteArray fixed(const char *name, int width = 16)
{
    QByteArray out(name);
    out.resize(width, '\0');
    return out;
}

// A mesh as exporters write them: header, geometry, influences, materials and a pass.
QByteArray make_mesh(int index, int verts, int faces)
{
    QByteArray header;
    put32(header, 0x40002);
    put32(header, 0x20000);
    // The header fields take 4+4+16+16+4+4 = 48 bytes, so the padding below adds 68 zero bytes to
    // reach 116.
    header += fixed(QByteArray("MESH").append(QByteArray::number(index)).constData()) + fixed("BENCH");
    put32(header, quint32(faces));
    put32(header, quint32(verts));
    header += QByteArray(116 - header.size(), '\0');

    QByteArray positions, normals, influences, triangles, shade, uv;
    // Each vertex adds 12 bytes of position, 12 of normal, 8 of influence, 4 of shade index and 8
    // of UV.
    for (int i = 0; i < verts; ++i) {
        putf(positions, float(i));
        putf(positions, float(i % 7));
        putf(positions, float(i % 13));
        putf(normals, 0);
        putf(normals, 0);
        putf(normals, 1);
        put32(influences, quint32(i % 30));
        put32(influences, 100);
        put32(shade, quint32(i));
        putf(uv, float(i) / verts);
        putf(uv, 0.5f);
    }
    // Indices wrap modulo verts, so every triangle refers to a real vertex; each triangle record
    // is 40 bytes.
    for (int i = 0; i < faces; ++i) {
        put32(triangles, quint32(i % verts));
        put32(triangles, quint32((i + 1) % verts));
        put32(triangles, quint32((i + 2) % verts));
        put32(triangles, 13);
        putf(triangles, 0);
        putf(triangles, 0);
        putf(triangles, 1);
        putf(triangles, 0.5f);
    }
    QByteArray vm_info;
    put32(vm_info, 0);
    vm_info += QByteArray(16, '\x7f');
    putf(vm_info, 1);
    putf(vm_info, 1);
    putf(vm_info, 0);
    // The length 9 keeps the terminating NUL in the name, as does 18 for the texture name below.
    const QByteArray vm = chunk(W3D_CHUNK_VERTEX_MATERIAL,
                                chunk(W3D_CHUNK_VERTEX_MATERIAL_NAME, QByteArray("Material", 9))
                                    + chunk(W3D_CHUNK_VERTEX_MATERIAL_INFO, vm_info),
                                true);
    const QByteArray texture =
        chunk(W3D_CHUNK_TEXTURE, chunk(W3D_CHUNK_TEXTURE_NAME, QByteArray("bench_texture.dds", 18)), true);
    QByteArray ids;
    put32(ids, 0);
    const QByteArray pass =
        chunk(W3D_CHUNK_MATERIAL_PASS,
              chunk(W3D_CHUNK_VERTEX_MATERIAL_IDS, ids) + chunk(W3D_CHUNK_SHADER_IDS, ids)
                  + chunk(W3D_CHUNK_TEXTURE_STAGE,
                          chunk(W3D_CHUNK_TEXTURE_IDS, ids) + chunk(W3D_CHUNK_STAGE_TEXCOORDS, uv), true),
              true);
    return chunk(W3D_CHUNK_MESH,
                 chunk(W3D_CHUNK_MESH_HEADER, header) + chunk(W3D_CHUNK_VERTICES, positions)
                     + chunk(W3D_CHUNK_VERTEX_NORMALS, normals) + chunk(W3D_CHUNK_VERTEX_INFLUENCES, influences)
                     + chunk(W3D_CHUNK_TRIANGLES, triangles) + chunk(W3D_CHUNK_VERTEX_SHADE_INDICES, shade)
                     + chunk(W3D_CHUNK_SHADERS, QByteArray(16, '\x01'))
                     + chunk(W3D_CHUNK_VERTEX_MATERIALS, vm, true) + chunk(W3D_CHUNK_TEXTURES, texture, true)
                     + pass,
                 true);
}

// Built on first call and kept for the whole run. Each 300-vertex, 500-face mesh comes to 33,571
// bytes, so 625 meshes are appended before the 20 MiB threshold is passed.
const QByteArray &model_bytes()
{
    static const QByteArray data = [] {
        // Turns off this logging category so that no log output is timed during loads.
        QLoggingCategory::setFilterRules(QStringLiteral("quenbar.w3d=false"));
        QByteArray out;
        for (int i = 0; out.size() < 20 * 1024 * 1024; ++i)
            out += make_mesh(i, 300, 500);
        return out;
    }();
    return data;
}

void BM_CopyBytes(benchmark::State &state)
{
    const QByteArray &data = model_bytes();
    for (auto _ : state) {
        // Building from a raw pointer and a size forces a real copy of the bytes, where copying
        // the QByteArray itself would only share them.
        QByteArray copy(data.constData(), data.size());
        benchmark::DoNotOptimize(copy.data());
    }
    // Reports bytes per second over the whole buffer, for comparison with the load benchmark.
    state.SetBytesProcessed(state.iterations() * data.size());
}

void BM_LoadModel(benchmark::State &state)
{
    const QByteArray &data = model_bytes();
    size_t meshes = 0;
    for (auto _ : state) {
        // A fresh context each iteration keeps meshes from piling up across loads.
        DataContext ctx;
        load_file(ctx, data);
        meshes = ctx.meshes.size();
        benchmark::DoNotOptimize(ctx.meshes.data());
    }
    state.SetBytesProcessed(state.iterations() * data.size());
    // Shows the mesh count from the last load, a check that the generated file was read in full.
    state.counters["meshes"] = double(meshes);
}

// Both in one loop, so the ratio compares times from the same moments of the run.
void BM_LoadVsCopy(benchmark::State &state)
{
    using clock = std::chrono::steady_clock;
    const QByteArray &data = model_bytes();
    double copy_time = 0, load_time = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        {
            QByteArray copy(data.constData(), data.size());
            benchmark::DoNotOptimize(copy.data());
        }
        auto t1 = clock::now();
        {
            DataContext ctx;
            load_file(ctx, data);
            benchmark::DoNotOptimize(ctx.meshes.data());
        }
        auto t2 = clock::now();
        copy_time += std::chrono::duration<double>(t1 - t0).count();
        load_time += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["MB"] = double(data.size()) / (1024 * 1024);
    state.counters["copy_ms"] = 1000 * copy_time / double(state.iterations());
    state.counters["load_ms"] = 1000 * load_time / double(state.iterations());
    // A ratio of summed times; for example, 5 ms of copying against 40 ms of loading gives 8.
    state.counters["load_vs_copy"] = load_time / copy_time;
}

}  // namespace

BENCHMARK(BM_CopyBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadModel)->Unit(benchmark::kMillisecond);
// A two-second minimum gives more iterations, so the summed times even out.
BENCHMARK(BM_LoadVsCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
