// `quenbar --render`, run as a user or a script runs it: exit status, the message on
// standard error, and the picture it writes.

#include "support/chunk_writer.h"
#include "model/w3d/chunk_types.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace w3dtest;
using namespace model;

// status is the exit code, or -1 when the program crashed or did not finish; err is its standard
// error, decoded with the local 8-bit encoding.
struct Outcome {
    int status;
    QString err;
};

// Runs the program with the display the tests have (none: the variable is unset).
Outcome quenbar(const QStringList &args, bool with_display = true)
{
    QProcess process;
    // Starting from the suite's own environment passes PATH, HOME and DISPLAY through; only the
    // variables named below are removed.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The suite runs on the offscreen platform, which has no OpenGL; the program
    // picks its platform itself.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Both the X11 and the Wayland variable go, so the program can reach neither kind of display
    // server.
    if (!with_display) {
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    process.setProcessEnvironment(env);
    // QUENBAR_APP is a macro that the build supplies with the program's path.
    process.start(QStringLiteral(QUENBAR_APP), args);
    // A one-minute limit (60000 ms) turns a hang into a failed expectation instead of a stuck
    // suite.
    if (!process.waitForFinished(60000))
        return {-1, QStringLiteral("did not finish")};
    // A crash is not a NormalExit, so it reads as -1 and can never pass for the exit codes 0, 1 or
    // 2 that the tests expect.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// One mesh: a quad facing the front camera (which looks at a unit's face, along
// -x, z up), with a texture when one is named.
QByteArray quad_w3d(const QByteArray &texture = {})
{
    // The two index triples (0,1,2) and (0,2,3) split the square along its 0-2 diagonal. Each
    // record holds three indices, a zero word, the normal (1,0,0) pointing back at a camera that
    // looks along -x, and a float 0.
    QByteArray triangles;
    for (const auto &ids : {std::array<quint32, 3>{0, 1, 2}, std::array<quint32, 3>{0, 2, 3}})
        triangles += u32(ids[0]) + u32(ids[1]) + u32(ids[2]) + u32(0) + floats({1, 0, 0}) + f32(0);
    // Without a texture name this stays empty, and the mesh holds only vertices and triangles.
    QByteArray material;
    // The single texture name is texture id 0, which the material pass's stage points at.
    if (!texture.isEmpty())
        material =
            chunk(W3D_CHUNK_TEXTURES,
                  chunk(W3D_CHUNK_TEXTURE, chunk(W3D_CHUNK_TEXTURE_NAME, cstr(texture)), true), true) +
            chunk(W3D_CHUNK_MATERIAL_PASS,
                  chunk(W3D_CHUNK_TEXTURE_STAGE, chunk(W3D_CHUNK_TEXTURE_IDS, i32(0)), true), true);
    // The four vertices (0,-1,-1), (0,1,-1), (0,1,1) and (0,-1,1) form a 2 by 2 square in the x =
    // 0 plane, centred on the origin. The chunks wrapping other chunks pass true as the last
    // argument, and those carrying raw data do not.
    return chunk(W3D_CHUNK_MESH,
                 chunk(W3D_CHUNK_VERTICES, floats({0, -1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1})) +
                     chunk(W3D_CHUNK_TRIANGLES, triangles) + material,
                 true);
}

// Every test gets a fresh temporary folder with four models: a plain quad, a quad whose texture
// file exists nowhere, a text file and an empty file.
class RenderCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal assertion in SetUp stops the test before any file is written into a folder that
        // does not exist.
        ASSERT_TRUE(dir.isValid());
        write("quad.w3d", quad_w3d());
        write("textured.w3d", quad_w3d("gone.tga"));
        // The text file and the empty file are two different ways of not being W3D, and both must
        // give the same message.
        write("notes.w3d", "hello, this is not a model\n");
        write("empty.w3d", {});
    }

    // Called from SetUp, so a failed ASSERT here returns only from this helper; the failure is
    // still recorded.
    void write(const QString &name, const QByteArray &bytes)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Opening with WriteOnly creates the file, so empty.w3d exists with zero bytes.
        file.write(bytes);
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

TEST_F(RenderCommandTest, WrongArgumentsAndFilesFailWithAMessageAndWriteNothing)
{
    // Wrong usage exits with 2, files that cannot be used with 1.
    struct Case {
        QStringList args;
        const char *message;
        // Usage errors default to status 2; the cases about unusable files give 1 explicitly.
        int status = 2;
    };
    // The model is valid, so in each case only the argument under test is wrong.
    const QString model = path("quad.w3d");
    const QString out = path("out.png");
    // Messages are matched as substrings, so some cases give only the start. "20000x10" shows that
    // positive numbers can still be refused, and "-8x6" shows that a sign is not accepted.
    const Case cases[] = {
        {{"--render"}, "quenbar: --render needs a model and a picture to write (see quenbar --help)"},
        {{"--render", model}, "quenbar: --render needs a model and a picture to write"},
        {{"--render", model, out, "extra.png"}, "quenbar: --render needs a model and a picture to write"},
        {{"--render", model, out, "--size"}, "quenbar: option --size needs a value"},
        {{"--render", model, out, "--size", "800"}, "quenbar: size \"800\" is not WIDTHxHEIGHT"},
        {{"--render", model, out, "--size", "0x600"}, "quenbar: size \"0x600\" is not WIDTHxHEIGHT"},
        {{"--render", model, out, "--size", "20000x10"}, "quenbar: size \"20000x10\" is not WIDTHxHEIGHT"},
        {{"--render", model, out, "--size", "-8x6"}, "quenbar: size \"-8x6\" is not WIDTHxHEIGHT"},
        {{"--render", model, out, "--view", "sideways"},
         "quenbar: view \"sideways\" is none of front, back, left, right, top, bottom"},
        {{"--render", model, out, "--shading", "glossy"}, "quenbar: shading \"glossy\" is none of"},
        {{"--render", model, out, "--frame", "x"}, "quenbar: frame \"x\" is not a frame number"},
        {{"--render", model, out, "--colour", "red"}, "quenbar: unknown option --colour (see quenbar --help)"},
        {{"--render", path("absent.w3d"), out}, "quenbar: Cannot read '", 1},
        {{"--render", path("notes.w3d"), out}, "is not a W3D model: it holds no W3D record", 1},
        {{"--render", path("empty.w3d"), out}, "is not a W3D model: it holds no W3D record", 1},
        {{"--render", model, out, "--textures", path("no such archive.big")}, "does not exist", 1},
    };
    // Each case is its own process. All of them name the same out.png, so checking after each run
    // that it is absent also covers every earlier run.
    for (const Case &c : cases) {
        const Outcome run = quenbar(c.args);
        const QString what = c.args.join(' ');
        EXPECT_EQ(run.status, c.status) << what.toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << what.toStdString() << "\n"
                                                                    << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out)) << what.toStdString();
    }
}

TEST_F(RenderCommandTest, WithoutADisplayItSaysSoInsteadOfAborting)
{
    // Passing false strips the display variables, so the program must exit with 1 and a message
    // rather than abort.
    const Outcome run = quenbar({"--render", path("quad.w3d"), path("out.png")}, false);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains("needs a display server")) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("out.png")));
}

TEST_F(RenderCommandTest, GoodRenderWritesAPictureOfTheAskedSizeAndDrawingFailuresAreReported)
{
    // quenbar() passes DISPLAY through unchanged, so this check sees the same display that the
    // child process gets.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "drawing needs a display with OpenGL (run under xvfb-run)";
    // The capital F in "Front" expects view names to be matched without regard to case.
    const Outcome run = quenbar({"--render", path("quad.w3d"), path("out.png"), "--size", "96x64", "--view", "Front"});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    QImage image(path("out.png"), "PNG");
    ASSERT_FALSE(image.isNull()) << "a PNG picture";
    // At 96x64 the centre pixel is (48,32); the comparison pixel (1,1) lies one pixel in from the
    // corner.
    EXPECT_EQ(image.size(), QSize(96, 64));
    // The quad, facing the camera, fills the middle; the corners are background.
    EXPECT_NE(image.pixelColor(48, 32), image.pixelColor(1, 1));

    // Seen from behind, the single-sided quad is culled: nothing but background.
    ASSERT_EQ(quenbar({"--render", path("quad.w3d"), path("back.png"), "--size", "96x64", "--view", "back"}).status,
              0);
    // The same two pixels as the front view; here they must match.
    const QImage back(path("back.png"), "PNG");
    EXPECT_EQ(back.pixelColor(48, 32), back.pixelColor(1, 1));

    // A texture that is nowhere is noted for the textured picture only.
    for (const char *shading : {"textured", "plain", "wireframe"}) {
        // Every shading writes t.png, and only the exit status and standard error are checked.
        const Outcome run = quenbar({"--render", path("textured.w3d"), path("t.png"), "--shading", shading});
        EXPECT_EQ(run.status, 0) << shading;
        // Comparing with a QByteArray compares text, not pointers; the note is expected exactly
        // when the shading is "textured".
        EXPECT_EQ(run.err.contains("quenbar: texture \"gone.tga\" not found"), shading == QByteArray("textured"))
            << shading << "\n" << run.err.toStdString();
    }

    // Failures found while drawing and saving.
    const Outcome no_animation = quenbar({"--render", path("quad.w3d"), path("posed.png"), "--frame", "3"});
    // Frame 3 is asked of a model without animation, so there is status 1 and no picture.
    EXPECT_EQ(no_animation.status, 1);
    EXPECT_TRUE(no_animation.err.contains("quenbar: the model has no animation to take frame 3 from"))
        << no_animation.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("posed.png")));
    // The folder does not exist, so the failure comes only when the drawn picture is saved.
    const Outcome unwritable = quenbar({"--render", path("quad.w3d"), path("no such folder/out.png")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(unwritable.err.contains("quenbar: cannot write the picture \"")) << unwritable.err.toStdString();
}

}  // namespace
