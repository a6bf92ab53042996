// Hierarchies, HLods, collision boxes and dazzles.

#include "support/chunk_writer.h"

#include "model/common/structs/collision_box.h"
#include "model/common/structs/hierarchy.h"
#include "model/common/structs/hlod.h"
#include "model/w3d/chunk_types.h"
#include "model/w3d/structs/dazzle.h"

#include <gtest/gtest.h>

using namespace model;
using namespace w3dtest;

namespace {

// Wraps the payload in a Stream and reads one Record whose end is the payload size, then checks
// that the reader stopped exactly at that end. The check is non-fatal, so the record is returned
// either way and later expectations still run.
template <class Record>
Record read_payload(const QByteArray &payload)
{
    Stream s(payload);
    Record r = Record::read(s, payload.size());
    EXPECT_EQ(s.tell(), payload.size());
    return r;
}

// Builds one pivot record: a fixed-width name, a signed parent index (-1 for a root), a
// translation, Euler angles, and a rotation stored as x, y, z, w, as the rotation checks below
// confirm.
QByteArray pivot(const QByteArray &name, qint32 parent)
{
    return fixed(name) + i32(parent) + floats({1, 2, 3}) + floats({0.1f, 0.2f, 0.3f}) + floats({0.5f, 0, 0, 0.75f});
}

// A sub-object chunk holds a 32-bit bone index followed by the identifier in a 32-byte field.
QByteArray sub_object(const QByteArray &identifier, quint32 bone)
{
    return chunk(W3D_CHUNK_HLOD_SUB_OBJECT, u32(bone) + fixed(identifier, 32));
}

}  // namespace

TEST(W3dHierarchy, HeaderPivotsAndFixups)
{
    // Version 0x40001 is split into major 4 (upper 16 bits) and minor 1 (lower 16 bits). The 48
    // zero bytes of fixups come back as four entries, so each fixup takes 12 bytes.
    const QByteArray payload =
        chunk(W3D_CHUNK_HIERARCHY_HEADER, u32(0x40001) + fixed("UNIT_SKL") + u32(5) + floats({1, 2, 3}))
        + chunk(W3D_CHUNK_PIVOTS, pivot("ROOTTRANSFORM", -1) + pivot("BONE", 0))
        + chunk(W3D_CHUNK_PIVOT_FIXUPS, QByteArray(48, '\0'));
    const Hierarchy h = read_payload<Hierarchy>(payload);
    ASSERT_TRUE(h.header.has_value());
    EXPECT_EQ(h.header->version, (Version{4, 1}));
    EXPECT_EQ(h.header->name, "UNIT_SKL");
    EXPECT_EQ(h.header->num_pivots, 5u);  // as stated, not the two read
    EXPECT_EQ(h.header->center_pos.z, 3.f);
    ASSERT_EQ(h.pivots.size(), 2u);
    EXPECT_EQ(h.pivots[1].name, "BONE");
    EXPECT_EQ(h.pivots[0].parent_id, -1);
    EXPECT_EQ(h.pivots[1].translation.y, 2.f);
    EXPECT_EQ(h.pivots[1].euler_angles.z, 0.3f);
    EXPECT_EQ((std::tuple{h.pivots[1].rotation.x, h.pivots[1].rotation.w}), (std::tuple{0.5f, 0.75f}));
    // 48 bytes / 4 entries = 12 bytes per fixup record.
    EXPECT_EQ(h.pivot_fixups.size(), 4u);
}

TEST(W3dHierarchy, NoHeaderAndRepeatedPivots)
{
    LogCapture log;
    // The unknown 0x1FF chunk sits between two pivot chunks. The second pivot chunk replaces the
    // first list rather than appending to it.
    const QByteArray payload = chunk(W3D_CHUNK_PIVOTS, pivot("A", -1) + pivot("B", 0)) + chunk(0x1FF, "x"_b)
                               + chunk(W3D_CHUNK_PIVOTS, pivot("C", -1));
    const Hierarchy h = read_payload<Hierarchy>(payload);
    EXPECT_FALSE(h.header.has_value());
    ASSERT_EQ(h.pivots.size(), 1u);
    EXPECT_EQ(h.pivots[0].name, "C");
    // Unknown sub-chunk types are logged in lowercase hex, then skipped by their size, so the
    // following pivot chunk is still read.
    EXPECT_EQ(log.warnings(), QStringList{"unknown chunk_type in io_stream: 0x1ff"});
}

TEST(W3dHLod, ArraysHeadersAndSubObjectNames)
{
    LogCapture log;
    // The final true argument sets bit 31 of the chunk size, which the loader tests show is
    // ignored. The unknown 0x7FF chunk between sub-objects is skipped without losing the ones
    // after it.
    const QByteArray lod1 = chunk(W3D_CHUNK_HLOD_LOD_ARRAY,
                                  chunk(W3D_CHUNK_HLOD_SUB_OBJECT_ARRAY_HEADER, u32(3) + f32(100.f))
                                      + sub_object("UNIT.BODY", 1) + chunk(0x7FF, {}) + sub_object("UNIT.A.B", 2)
                                      + sub_object("NODOT", 3),
                                  true);
    const QByteArray lod2 = chunk(W3D_CHUNK_HLOD_LOD_ARRAY, sub_object("UNIT.LOW", 0), true);
    const QByteArray agg1 = chunk(W3D_CHUNK_HLOD_AGGREGATE_ARRAY, sub_object("X.FIRST", 0), true);
    const QByteArray agg2 = chunk(W3D_CHUNK_HLOD_AGGREGATE_ARRAY, sub_object("X.SECOND", 0), true);
    const QByteArray proxy = chunk(W3D_CHUNK_HLOD_PROXY_ARRAY, sub_object("X.PROXY", 0), true);
    // The chunks alternate LOD, aggregate, LOD, aggregate, proxy. LOD arrays append in order,
    // while a later aggregate array replaces an earlier one.
    const QByteArray payload =
        chunk(W3D_CHUNK_HLOD_HEADER, u32(0x10000) + u32(7) + fixed("UNIT") + fixed("UNIT_SKL")) + lod1 + agg1 + lod2
        + agg2 + proxy;
    const HLod h = read_payload<HLod>(payload);
    ASSERT_TRUE(h.header.has_value());
    // lod_count is taken as stated in the header (7), even though only two LOD arrays follow.
    EXPECT_EQ(h.header->lod_count, 7u);
    EXPECT_EQ(h.header->model_name, "UNIT");
    EXPECT_EQ(h.header->hierarchy_name, "UNIT_SKL");
    ASSERT_EQ(h.lod_arrays.size(), 2u);
    const auto &subs = h.lod_arrays[0].sub_objects;
    ASSERT_EQ(subs.size(), 3u);
    EXPECT_EQ(h.lod_arrays[0].header->model_count, 3u);
    EXPECT_EQ(h.lod_arrays[0].header->max_screen_size, 100.f);
    // A sub-object's name is its identifier after the first dot. "UNIT.BODY" becomes "BODY",
    // "UNIT.A.B" keeps "A.B", and an identifier with no dot is kept whole.
    EXPECT_EQ((std::tuple{subs[0].bone_index, subs[0].identifier, subs[0].name}),
              (std::tuple{1u, QString("UNIT.BODY"), QString("BODY")}));
    EXPECT_EQ(subs[1].name, "A.B");
    EXPECT_EQ(subs[2].name, "NODOT");
    // An array with no header sub-chunk leaves its header empty but still collects its
    // sub-objects.
    EXPECT_FALSE(h.lod_arrays[1].header.has_value());
    EXPECT_EQ(h.lod_arrays[1].sub_objects[0].name, "LOW");
    ASSERT_TRUE(h.aggregate_array.has_value());
    EXPECT_EQ(h.aggregate_array->sub_objects[0].name, "SECOND");
    ASSERT_TRUE(h.proxy_array.has_value());
    EXPECT_EQ(h.proxy_array->sub_objects[0].name, "PROXY");
    EXPECT_EQ(log.warnings(), QStringList{"unknown chunk_type in io_stream: 0x7ff"});
}

TEST(W3dCollisionBox, SplitsTheFlagsWord)
{
    // box_type is the low 4 bits of flags and collision_types is flags & 0xFF0. For example, 0x123
    // gives 3 and 0x120, while 0x1000 has neither range set and gives 0 and 0.
    const struct {
        quint32 flags;
        quint32 box_type;
        quint32 collision_types;
    } cases[] = {{0x123, 3, 0x120}, {0x1000, 0, 0}, {0xFFFFFFFF, 0xF, 0xFF0}};
    for (const auto &c : cases) {
        // The layout is 4 version bytes, 4 flag bytes, a 32-byte name, 4 colour bytes and six
        // floats, 68 bytes in all. The trailing "more" must stay unread.
        const QByteArray data = u32(0x10000) + u32(c.flags) + fixed("UNIT.PICKBOX", 32) + bytes({1, 2, 3, 4})
                                + floats({1, 2, 3, 4, 5, 6}) + "more"_b;
        Stream s(data);
        const CollisionBox box = CollisionBox::read(s);
        EXPECT_EQ(s.tell(), 68);
        EXPECT_EQ(box.box_type, c.box_type) << c.flags;
        EXPECT_EQ(box.collision_types, c.collision_types) << c.flags;
        // 0x10000 splits into major 1 and minor 0.
        EXPECT_EQ(box.version, (Version{1, 0}));
        EXPECT_EQ(box.name_, "UNIT.PICKBOX");
        EXPECT_EQ(box.color, (RGBA{1, 2, 3, 4}));
        EXPECT_EQ(box.center.z, 3.f);
        EXPECT_EQ(box.extend.x, 4.f);
    }
}

TEST(W3dDazzle, NamesAndRepeats)
{
    LogCapture log;
    // With only a type-name chunk present, name_ stays empty.
    const Dazzle only_type = read_payload<Dazzle>(chunk(W3D_CHUNK_DAZZLE_TYPENAME, cstr("REN_SUN")));
    EXPECT_TRUE(only_type.name_.isEmpty());
    EXPECT_EQ(only_type.type_name, "REN_SUN");
    // A second name chunk overwrites the first. The unknown 0x903 chunk between them only adds a
    // warning.
    const Dazzle twice = read_payload<Dazzle>(chunk(W3D_CHUNK_DAZZLE_NAME, cstr("first")) + chunk(0x903, "x"_b)
                                              + chunk(W3D_CHUNK_DAZZLE_NAME, cstr("second")));
    EXPECT_EQ(twice.name_, "second");
    EXPECT_EQ(log.warnings(), QStringList{"unknown chunk_type in io_stream: 0x903"});
}
