#pragma once
// Whole W3D files for the tests, shaped like the games' own: meshes with a first
// material pass, skeletons, HLods and animations of the plain and time-coded kinds.

#include "support/chunk_writer.h"

#include <array>
#include <vector>

namespace w3dtest {

struct MeshSpec {
    QByteArray name;
    QByteArray container = "UNIT";
    quint32 attrs = 0;  // 0x20000: skin, 0x2000: two-sided
    std::vector<std::array<float, 3>> verts;
    std::vector<std::array<quint32, 3>> tris;
    std::vector<quint16> bones;  // one per vertex, for skins
    QByteArray texture;          // the first pass's texture; none when empty
    std::array<quint8, 3> diffuse{255, 255, 255};
    std::array<quint8, 3> emissive{0, 0, 0};
    quint8 src_blend = 1;  // one
    quint8 dest_blend = 0; // zero
    quint8 alpha_test = 0;
};

// A unit quad in the y-z plane facing +x, the way units face.
inline MeshSpec quad_mesh(const QByteArray &name)
{
    MeshSpec m;
    m.name = name;
    m.verts = {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}};
    m.tris = {{0, 1, 2}, {0, 2, 3}};
    return m;
}

inline QByteArray mesh_chunk(const MeshSpec &m)
{
    const quint32 nv = quint32(m.verts.size());
    const QByteArray header = u32(0x40002) + u32(m.attrs) + fixed(m.name) + fixed(m.container) +
                              u32(quint32(m.tris.size())) + u32(nv) + QByteArray(7 * 4, '\0') +
                              QByteArray(10 * 4, '\0');
    QByteArray verts, normals, tris, infs, colours;
    for (const auto &v : m.verts) {
        verts += floats({v[0], v[1], v[2]});
        normals += floats({1, 0, 0});
    }
    for (const auto &t : m.tris)
        tris += u32(t[0]) + u32(t[1]) + u32(t[2]) + u32(13) + floats({1, 0, 0, 0});
    for (quint16 bone : m.bones)
        infs += u16(bone) + u16(0) + u16(100) + u16(0);
    QByteArray body = chunk(0x1F, header) + chunk(0x2, verts) + chunk(0x3, normals) + chunk(0x20, tris);
    if (!m.bones.empty())
        body += chunk(0xE, infs);
    body += chunk(0x28, u32(1) + u32(1) + u32(1) + u32(m.texture.isEmpty() ? 0 : 1));
    const QByteArray info = u32(0) + bytes({0, 0, 0, 0}) + bytes({m.diffuse[0], m.diffuse[1], m.diffuse[2], 0}) +
                            bytes({0, 0, 0, 0}) + bytes({m.emissive[0], m.emissive[1], m.emissive[2], 0}) +
                            floats({0, 1, 0});
    body += chunk(0x2A, chunk(0x2B, chunk(0x2C, cstr(m.name + "_MAT")) + chunk(0x2D, info), true), true);
    QByteArray shader(16, '\0');
    shader[1] = 1;  // depth writes
    shader[3] = char(m.dest_blend);
    shader[7] = char(m.src_blend);
    shader[8] = m.texture.isEmpty() ? 0 : 1;
    shader[12] = char(m.alpha_test);
    body += chunk(0x29, shader);
    if (!m.texture.isEmpty())
        body += chunk(0x30, chunk(0x31, chunk(0x32, cstr(m.texture)), true), true);
    QByteArray pass = chunk(0x39, u32(0)) + chunk(0x3A, u32(0));
    if (!m.texture.isEmpty()) {
        QByteArray uv;
        for (const auto &v : m.verts)
            uv += floats({v[1], v[2]});
        pass += chunk(0x48, chunk(0x49, i32(0)) + chunk(0x4A, uv), true);
    }
    body += chunk(0x38, pass, true);
    return chunk(0x0, body, true);
}

struct PivotSpec {
    QByteArray name;
    qint32 parent;
    std::array<float, 3> translation;
    std::array<float, 4> rotation{0, 0, 0, 1};  // x, y, z, w as stored
};

inline QByteArray skeleton_chunk(const QByteArray &name, const std::vector<PivotSpec> &pivots)
{
    QByteArray list;
    for (const PivotSpec &p : pivots)
        list += fixed(p.name) + i32(p.parent) + floats({p.translation[0], p.translation[1], p.translation[2]}) +
                floats({0, 0, 0}) + floats({p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3]});
    return chunk(0x100,
                 chunk(0x101, u32(0x40001) + fixed(name) + u32(quint32(pivots.size())) + floats({0, 0, 0})) +
                     chunk(0x102, list),
                 true);
}

// One level of detail per list of (bone, mesh name) pairs.
inline QByteArray hlod_chunk(const QByteArray &skeleton,
                             const std::vector<std::vector<std::pair<quint32, QByteArray>>> &levels)
{
    QByteArray body = chunk(0x701, u32(0x10000) + u32(quint32(levels.size())) + fixed("UNIT") + fixed(skeleton));
    for (const auto &level : levels) {
        QByteArray array = chunk(0x703, u32(quint32(level.size())) + f32(0));
        for (const auto &[bone, mesh] : level)
            array += chunk(0x704, u32(bone) + fixed("UNIT." + mesh, 32));
        body += chunk(0x702, array, true);
    }
    return chunk(0x700, body, true);
}

// A plain animation with one channel: a value per frame for one pivot along x
// (type 0), y (1) or z (2).
inline QByteArray plain_animation_chunk(const QByteArray &name, const QByteArray &skeleton, quint32 rate,
                                        quint16 pivot, quint16 type, const std::vector<float> &values)
{
    QByteArray channel = u16(0) + u16(quint16(values.size() - 1)) + u16(1) + u16(type) + u16(pivot) + u16(0);
    for (float v : values)
        channel += f32(v);
    return chunk(0x200,
                 chunk(0x201, u32(0x40001) + fixed(name) + fixed(skeleton) + u32(quint32(values.size())) + u32(rate)) +
                     chunk(0x202, channel),
                 true);
}

// A compressed animation of time-coded keys for one pivot and one axis:
// (frame, value) pairs, linearly interpolated between them.
inline QByteArray time_coded_animation_chunk(const QByteArray &name, const QByteArray &skeleton, quint32 frames,
                                             quint16 rate, quint16 pivot, quint8 type,
                                             const std::vector<std::pair<quint32, float>> &keys)
{
    QByteArray channel = u32(quint32(keys.size())) + u16(pivot) + u8(1) + u8(type);
    for (const auto &[frame, value] : keys)
        channel += u32(frame) + f32(value);
    return chunk(0x280,
                 chunk(0x281, u32(0x10000) + fixed(name) + fixed(skeleton) + u32(frames) + u16(rate) + u16(0)) +
                     chunk(0x282, channel),
                 true);
}

}  // namespace w3dtest
