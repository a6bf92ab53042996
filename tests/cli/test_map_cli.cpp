// quenbar-cli map as a process: the facts as JSON with exactly their keys, a
// map inside an archive, the picture, the unpacked chunk file, and the exit
// status of damaged files and wrong usage.

#include "support/map_builder.h"

#include "kistlib/memory_archive.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifdef QUENBAR_CLI

using namespace test_maps;

namespace {

// Status starts at -1 and is replaced by the exit code in run().
struct CliRun {
    int status = -1;
    QByteArray out, err;
};

// Waits up to 30 s, then returns the exit code with all of both output streams.
CliRun run(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(QUENBAR_CLI), args);
    process.waitForFinished(30000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// Each test starts with two copies of sample_map(): plain.map as it is, and packed.map passed
// through ear(). The info test expects packed.map to report "refpack".
class MapCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        write("plain.map", sample_map());
        write("packed.map", ear(sample_map()));
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // ASSERT_TRUE in a void helper returns from the helper only. QFile closes the file when it
    // goes out of scope.
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir dir;
};

} // namespace

// The map is read both as a file and as an archive member. It is stored with "\" separators, but
// the "archive:member" form uses "/". The JSON must have exactly these keys and values either way.
TEST_F(MapCli, InfoAsJsonHasExactlyItsKeys)
{
    auto archive = kistlib::InMemoryArchive::empty();
    archive->add_file("maps\\north\\north.map", zl5(sample_map()));
    write("maps.big", archive->bytes());

    for (const QString &map : {path("packed.map"), path("maps.big") + ":maps/north/north.map"}) {
        const CliRun r = run({"map", "info", "--json", map});
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        const QJsonObject info = QJsonDocument::fromJson(r.out).object();
        // QJsonObject::keys() returns the keys sorted, so this compares the exact set.
        EXPECT_EQ(info.keys(), QStringList({"chunks", "compression", "height_map", "starts", "world"}));
        // Only packed.map, the plain file, is "refpack"; the archive member was stored through zl5
        // and is "zlib".
        EXPECT_EQ(info["compression"].toString(), map.endsWith(".map") && !map.contains(':') ? "refpack" : "zlib");
        EXPECT_EQ(info["chunks"].toVariant().toStringList(),
                  QStringList({"HeightMapData", "WorldInfo", "ObjectsList", "Mystery"}));
        const QJsonObject h = info["height_map"].toObject();
        EXPECT_EQ(h.keys(), QStringList({"border", "elevation_max", "elevation_min", "height", "playable", "version", "width"}));
        EXPECT_EQ(QJsonDocument(h).toJson(QJsonDocument::Compact),
                  R"({"border":1,"elevation_max":900,"elevation_min":100,"height":3,"playable":[[2,1]],"version":5,"width":4})");
        EXPECT_EQ(QJsonDocument(info["starts"].toObject()).toJson(QJsonDocument::Compact),
                  R"({"Player_1_Start":[5,5],"Player_2_Start":[15,5]})");
        EXPECT_EQ(QJsonDocument(info["world"].toObject()).toJson(QJsonDocument::Compact),
                  R"({"mapName":"Nor","weather":1})");
    }
}

// In a PNG, the width sits at bytes 16–19 and the height at bytes 20–23. With --scale 3, the 4 × 3
// height map gives 12 × 9 pixels.
TEST_F(MapCli, PreviewAndUnpack)
{
    CliRun r = run({"map", "preview", path("packed.map"), path("out.png"), "--scale", "3", "--shade"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QFile png(path("out.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QByteArray head = png.read(24);
    EXPECT_TRUE(head.startsWith("\x89PNG"));
    EXPECT_EQ(qFromBigEndian<quint32>(head.constData() + 16), 12u);
    EXPECT_EQ(qFromBigEndian<quint32>(head.constData() + 20), 9u);

    // "-" sends the unpacked chunk file to standard output, and it must equal the unpacked sample
    // byte for byte.
    r = run({"map", "unpack", path("packed.map"), "-"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, sample_map());
}

// The packed map is cut at 2 bytes, 10 bytes, half its size and one byte short. Each subcommand
// must exit 1 with a single line naming the file. Usage errors exit 2 instead.
TEST_F(MapCli, DamagedMapsFailWithOneLineAndUsageErrorsWithTwo)
{
    const QByteArray packed = ear(sample_map());
    for (qsizetype cut : {qsizetype(2), qsizetype(10), packed.size() / 2, packed.size() - 1}) {
        write("cut.map", packed.left(cut));
        for (const char *sub : {"info", "preview", "unpack"}) {
            QStringList args{"map", sub, path("cut.map")};
            // Only preview and unpack take an output path.
            if (QLatin1String(sub) != QLatin1String("info"))
                args << path("out");
            const CliRun r = run(args);
            EXPECT_EQ(r.status, 1) << sub << " " << cut;
            EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
            EXPECT_TRUE(r.err.startsWith("quenbar-cli: '" + path("cut.map").toUtf8() + "': ")) << r.err.toStdString();
        }
    }
    // No failed preview or unpack may leave its output behind.
    EXPECT_FALSE(QFile::exists(path("out")));
    EXPECT_EQ(run({"map", "info", path("missing.map")}).status, 1);
    // ":x" asks for a member of a file that is not an archive.
    EXPECT_EQ(run({"map", "info", path("plain.map") + ":x"}).status, 1);

    for (const QStringList &args : {QStringList{"map"}, QStringList{"map", "draw", "x"},
                                    QStringList{"map", "info"}, QStringList{"map", "info", "--shade", path("plain.map")},
                                    QStringList{"map", "preview", path("plain.map"), path("o.png"), "--scale", "0"}})
        EXPECT_EQ(run(args).status, 2) << args.join(' ').toStdString();

    const QByteArray help = run({"--help"}).out;
    for (const char *usage : {"map info MAP [--json]", "map preview MAP OUT.png [--scale N] [--shade]", "map unpack MAP OUT"})
        EXPECT_TRUE(help.contains(usage)) << usage;
}

#endif
