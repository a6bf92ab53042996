// quenbar-cli w3d: the JSON description of a model.

#include "support/chunk_writer.h"

#include "cli/commands.h"
#include "model/w3d/chunk_types.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace model;
using namespace w3dtest;

namespace {

// Writes the bytes as "model.w3d" in the given temporary folder and returns that path; the file
// lives only as long as the QTemporaryDir, so the folder must stay in scope while the command
// reads it.
QString write_file(const QTemporaryDir &dir, const QByteArray &data)
{
    const QString path = dir.filePath("model.w3d");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(data);
    return path;
}

// Runs the w3d command on the arguments and returns everything it printed, so a test can parse the
// JSON it writes to stdout.
QByteArray run(const QStringList &args)
{
    testing::internal::CaptureStdout();
    try {
        w3d_command(args);
    } catch (...) {
        // Ends the capture before rethrowing; otherwise the capture would stay open after a
        // throwing command, and the next capture would start while this one is still active.
        testing::internal::GetCapturedStdout();
        throw;
    }
    return QByteArray::fromStdString(testing::internal::GetCapturedStdout());
}

}  // namespace

TEST(W3dCommand, DescribesTheContainer)
{
    // The fields before the padding take 48 bytes (two words, two 16-byte names, two more words),
    // so the zeros pad the header to 116 bytes. The asserts below read 0x40002 back as version
    // "4.2", 0x20000 as attrs 131072, and the last two words as face_count 1 and vert_count 3.
    const QByteArray header = u32(0x40002) + u32(0x20000) + fixed("BODY") + fixed("UNIT") + u32(1) + u32(3)
                              + QByteArray(116 - 48, '\0');
    // The 36 zero bytes of vertices are expected to count as verts 3, that is, 12 bytes per
    // vertex. There is no triangle chunk, so triangles is 0. The quotes in the texture name check
    // that the JSON output escapes them.
    const QByteArray with_header = chunk(
        W3D_CHUNK_MESH,
        chunk(W3D_CHUNK_MESH_HEADER, header) + chunk(W3D_CHUNK_VERTICES, QByteArray(36, '\0'))
            + chunk(W3D_CHUNK_TEXTURES,
                    chunk(W3D_CHUNK_TEXTURE, chunk(W3D_CHUNK_TEXTURE_NAME, cstr("a \"b\".dds")), true), true)
            + chunk(W3D_CHUNK_PRELIT_VERTEX, {}, true) + chunk(W3D_CHUNK_AABBTREE, {}, true),
        true);
    // A mesh with no header chunk: each header-derived key must be present as null rather than
    // left out, and its user text is still read.
    const QByteArray bare = chunk(W3D_CHUNK_MESH, chunk(W3D_CHUNK_MESH_USER_TEXT, cstr("note")), true);
    // A box chunk: 8 leading bytes, a 32-byte name field and 28 trailing bytes; only the name is
    // checked, through collision_boxes.
    const QByteArray box = chunk(W3D_CHUNK_BOX, QByteArray(8, '\0') + fixed("UNIT.BOX", 32) + QByteArray(28, '\0'));
    QTemporaryDir dir;
    // The three top-level chunks sit in one file, so the description must walk them one after
    // another and keep meshes in file order.
    const QByteArray out = run({write_file(dir, with_header + bare + box)});
    ASSERT_TRUE(out.endsWith('\n'));
    const QJsonObject root = QJsonDocument::fromJson(out).object();

    const QJsonArray meshes = root["meshes"].toArray();
    ASSERT_EQ(meshes.size(), 2);
    const QJsonObject m0 = meshes[0].toObject();
    EXPECT_EQ(m0["mesh_name"], "BODY");
    EXPECT_EQ(m0["container_name"], "UNIT");
    EXPECT_EQ(m0["version"], "4.2");
    EXPECT_EQ(m0["attrs"], 131072);
    EXPECT_EQ(m0["face_count"], 1);
    EXPECT_EQ(m0["vert_count"], 3);
    EXPECT_EQ(m0["verts"], 3);
    EXPECT_EQ(m0["triangles"], 0);
    EXPECT_EQ(m0["textures"], QJsonArray{"a \"b\".dds"});
    EXPECT_EQ(m0["aabbtree"], true);
    EXPECT_EQ(m0["prelit"], QJsonArray{"prelit_vertex"});
    const QJsonObject m1 = meshes[1].toObject();
    // isNull holds only for a key present with a null value; a missing key reads back as
    // undefined, so this also checks that the keys are written.
    for (const char *key : {"mesh_name", "container_name", "version", "attrs", "face_count", "vert_count"})
        EXPECT_TRUE(m1[key].isNull()) << key;
    EXPECT_EQ(m1["user_text"], "note");
    EXPECT_EQ(m1["aabbtree"], false);

    // The file has no hierarchy, HLOD or animation chunk, so these keys are null, while list keys
    // such as dazzles come out as empty arrays.
    for (const char *key : {"hierarchy", "hlod", "animation", "compressed_animation"})
        EXPECT_TRUE(root[key].isNull()) << key;
    EXPECT_EQ(root["collision_boxes"], QJsonArray{"UNIT.BOX"});
    EXPECT_EQ(root["dazzles"], QJsonArray{});
    // Keys come in the documented order, not sorted.
    EXPECT_LT(out.indexOf("\"meshes\""), out.indexOf("\"hierarchy\""));
    // Byte offsets in the raw output are compared because a parsed QJsonObject keeps its keys
    // sorted and cannot show the printed order; this second check covers the keys inside a mesh.
    EXPECT_LT(out.indexOf("\"mesh_name\""), out.indexOf("\"attrs\""));
}

TEST(W3dCommand, SkeletonAndAnimations)
{
    // Hierarchy header: version word, 16-byte name, pivot count 9, then 12 zero bytes; one pivot
    // record follows, a 16-byte name plus 44 bytes. num_pivots must come from the header's 9, not
    // from the single record present.
    const QByteArray hierarchy = chunk(
        W3D_CHUNK_HIERARCHY,
        chunk(W3D_CHUNK_HIERARCHY_HEADER, u32(0x40001) + fixed("SKL") + u32(9) + QByteArray(12, '\0'))
            + chunk(W3D_CHUNK_PIVOTS, fixed("ROOTTRANSFORM") + QByteArray(44, '\0')),
        true);
    // The HLOD header is two words followed by the model and hierarchy names; its one empty
    // LOD-array chunk is what gives lod_arrays 1.
    const QByteArray hlod = chunk(W3D_CHUNK_HLOD,
                                  chunk(W3D_CHUNK_HLOD_HEADER, u32(0) + u32(2) + fixed("UNIT") + fixed("SKL"))
                                      + chunk(W3D_CHUNK_HLOD_LOD_ARRAY, {}, true),
                                  true);
    // Animation header: a word, the animation and hierarchy names, 12 frames and a rate of 30; the
    // single bit-channel chunk gives channels 1.
    const QByteArray animation = chunk(
        W3D_CHUNK_ANIMATION,
        chunk(W3D_CHUNK_ANIMATION_HEADER, u32(0) + fixed("WALK") + fixed("SKL") + u32(12) + u32(30))
            + chunk(W3D_CHUNK_ANIMATION_BIT_CHANNEL, QByteArray(9, '\0') + u8(1)),
        true);
    QTemporaryDir dir;
    const QJsonObject root = QJsonDocument::fromJson(run({write_file(dir, hierarchy + hlod + animation)})).object();
    const QJsonObject h = root["hierarchy"].toObject();
    EXPECT_EQ(h["name"], "SKL");
    EXPECT_EQ(h["num_pivots"], 9);
    EXPECT_EQ(h["pivots"], QJsonArray{"ROOTTRANSFORM"});
    const QJsonObject l = root["hlod"].toObject();
    EXPECT_EQ((std::tuple{l["model_name"], l["hierarchy_name"], l["lod_arrays"]}),
              (std::tuple{QJsonValue("UNIT"), QJsonValue("SKL"), QJsonValue(1)}));
    const QJsonObject a = root["animation"].toObject();
    EXPECT_EQ((std::tuple{a["name"], a["num_frames"], a["frame_rate"], a["channels"]}),
              (std::tuple{QJsonValue("WALK"), QJsonValue(12), QJsonValue(30), QJsonValue(1)}));
    EXPECT_TRUE(root["compressed_animation"].isNull());
}

TEST(W3dCommand, FailuresReachTheCaller)
{
    QTemporaryDir dir;
    // No path, or two paths without the export word, are refused as bad arguments rather than as
    // file errors.
    EXPECT_THROW(run({}), ValueError);
    EXPECT_THROW(run({"a", "b"}), ValueError);
    EXPECT_THROW(run({dir.filePath("missing.w3d")}), FileSystemError);
    // Three bytes are too few to hold a chunk, so the failure is about the format and not the file
    // system.
    EXPECT_THROW(run({write_file(dir, "abc"_b)}), FormatError);

    // A texture under a .w3d name is refused as such, by the description and the
    // export alike, rather than taken for an empty model.
    const QString texture = write_file(dir, "DDS |" + QByteArray(124, '\0'));
    const QString out = dir.filePath("out.glb");
    // The same refusal and message are expected from both the description and the export
    // subcommand.
    for (const QStringList &args : {QStringList{texture}, QStringList{"export", texture, out}}) {
        try {
            run(args);
            ADD_FAILURE() << args.join(' ').toStdString();
        } catch (const FormatError &error) {
            EXPECT_EQ(error.message(), "'" + texture + "' is not a W3D file (it does not start with a model chunk)");
        }
    }
    // A failed export must leave no partial output file behind.
    EXPECT_FALSE(QFile::exists(out));

    // An export from ARCHIVE:NAME whose archive is another kind of file says so.
    const QString zip = write_file(dir, QByteArray("PK\x03\x04\x14\0\0\0\x08\0\x74\x5a\x6e\x20\0\0\0\0data.ini", 26));
    try {
        run({"export", zip + ":unit.w3d", out});
        ADD_FAILURE() << "exported from a zip";
    } catch (const ValueError &error) {
        EXPECT_EQ(error.message(), "'" + zip + "' is not a BIG archive (no BIG4/BIGF magic)");
    }

    // A model cut short is named in the message, for a script that reads many.
    const QString cut = write_file(dir, chunk(W3D_CHUNK_MESH, chunk(W3D_CHUNK_VERTICES, floats({1, 2, 3})), true).chopped(4));
    // chopped(4) drops the last four bytes, so the chunk's declared length runs past the end of
    // the file; both modes must report it with the quoted path first.
    for (const QStringList &args : {QStringList{cut}, QStringList{"export", cut, out}}) {
        try {
            run(args);
            ADD_FAILURE() << args.join(' ').toStdString();
        } catch (const FormatError &error) {
            EXPECT_TRUE(error.message().startsWith("'" + cut + "': ")) << error.message().toStdString();
        }
    }
}
