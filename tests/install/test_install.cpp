// `cmake --install` into a temporary prefix, then the installed tree used as a
// desktop uses it: programs started from the prefix, desktop files validated, the
// file types looked up, the thumbnailer run.

#include "support/chunk_writer.h"
#include "model/w3d/chunk_types.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace w3dtest;
using namespace model;

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Starts `program` in `env` and blocks for up to 120000 ms, two minutes. On a timeout it returns
// at once with status -1 and a note in err, without reading either stream.
Outcome run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    Outcome result;
    if (!process.waitForFinished(120000)) {
        result.err = program + QStringLiteral(" did not finish");
        return result;
    }
    // A crash is mapped to -1, so it can never pass a check for status 0 on a stale exit code.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// A quad facing +x, the way units face, so the front camera sees it whole.
QByteArray quad_w3d()
{
    // Each triangle record is three vertex indices, a 32-bit zero, the +x normal and one more
    // float. Triangles (0,1,2) and (0,2,3) share vertex 0 and together split the square along its
    // 0–2 diagonal.
    QByteArray triangles;
    for (const auto &ids : {std::array<quint32, 3>{0, 1, 2}, std::array<quint32, 3>{0, 2, 3}})
        triangles += u32(ids[0]) + u32(ids[1]) + u32(ids[2]) + u32(0) + floats({1, 0, 0}) + f32(0);
    // The four vertices lie in the x = 0 plane at (y, z) = (-1,-1), (1,-1), (1,1), (-1,1), listed
    // round the square so that the two triangles cover it.
    return chunk(W3D_CHUNK_MESH,
                 chunk(W3D_CHUNK_VERTICES, floats({0, -1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1})) +
                     chunk(W3D_CHUNK_TRIANGLES, triangles),
                 true);
}

// An uncompressed 32-bit TGA of `width` x `height` red pixels.
QByteArray red_tga(int width, int height)
{
    // The TGA header is 18 bytes with little-endian 16-bit sizes: a width of 64 becomes byte 64 at
    // offset 12 and byte 0 at offset 13. There is no image ID and no colour map, so the pixels
    // follow directly.
    QByteArray header(18, '\0');
    header[2] = 2;  // true colour
    header[12] = char(width & 0xff);
    header[13] = char(width >> 8);
    header[14] = char(height & 0xff);
    header[15] = char(height >> 8);
    // 32 bits per pixel.
    header[16] = 32;
    header[17] = 8;  // alpha bits
    QByteArray pixels;
    // Four bytes per pixel, so red_tga(64, 32) appends 8192 bytes after the header.
    for (int i = 0; i < width * height; ++i)
        pixels += QByteArray("\x00\x00\xff\xff", 4);  // BGRA
    return header + pixels;
}

// Creates any missing parent folders first. A failed open returns only from this helper, because
// ASSERT in a void function returns, so the calling test goes on and fails later on the missing
// file.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// One install for every test: it takes a while.
class InstallTest : public ::testing::Test {
protected:
    // Runs once, before the suite's first test: it installs the already built tree into a fresh
    // temporary prefix. Only the status and the combined log are kept, so a failed install is
    // reported by each test's SetUp instead of stopping here.
    static void SetUpTestSuite()
    {
        // Allocated on the heap so it outlives single tests; deleting it in TearDownTestSuite
        // removes the whole installed tree.
        prefix = new QTemporaryDir;
        const Outcome install = run(QStringLiteral("cmake"), {"--install", QStringLiteral(QUENBAR_BUILD_DIR), "--prefix",
                                                          prefix->path()});
        install_status = install.status;
        install_log = install.out + install.err;
    }
    static void TearDownTestSuite()
    {
        delete prefix;
        prefix = nullptr;
    }
    void SetUp() override
    {
        // Stops every test with the install log when the shared install failed.
        ASSERT_EQ(install_status, 0) << install_log.toStdString();
        ASSERT_TRUE(work.isValid());
    }

    static QString installed(const QString &relative) { return prefix->filePath(relative); }
    // Searches PATH for the tool; an empty string means it is absent, and callers turn that into
    // an assertion.
    static QString tool(const char *name)
    {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        return path;
    }

    static QTemporaryDir *prefix;
    static int install_status;
    static QString install_log;
    // Scratch folder made anew for each test and removed with the fixture.
    QTemporaryDir work;
};

QTemporaryDir *InstallTest::prefix = nullptr;
int InstallTest::install_status = -1;
QString InstallTest::install_log;

const char APP_ID[] = "io.github.quenbar.Quenbar";

TEST_F(InstallTest, EveryFileIsInPlaceAndTheProgramsRunFromThePrefix)
{
    const QString id = QString::fromLatin1(APP_ID);
    QStringList files = {"bin/quenbar", "bin/quenbar-cli", "bin/quenbar-thumbnail",
                         "share/applications/" + id + ".desktop", "share/applications/" + id + ".GameView.desktop",
                         "share/mime/packages/" + id + ".xml", "share/metainfo/" + id + ".metainfo.xml",
                         "share/thumbnailers/quenbar.thumbnailer", "share/icons/hicolor/scalable/apps/" + id + ".svg",
                         "share/man/man1/quenbar.1", "share/man/man1/quenbar-cli.1", "share/man/man1/quenbar-thumbnail.1",
                         "share/bash-completion/completions/quenbar-cli", "share/zsh/vendor-completions/_quenbar-cli",
                         "share/fish/vendor_completions.d/quenbar-cli.fish"};
    // Each raster icon must exist and decode to a square of its nominal size. A missing or
    // unreadable PNG gives a null image whose size fails the check.
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString png = QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(size) + id + ".png";
        files << png;
        EXPECT_EQ(QImage(installed(png)).size(), QSize(size, size)) << png.toStdString();
    }
    // Runs after the icon loop, so the PNG paths appended there are checked for existence too.
    for (const QString &file : files)
        EXPECT_TRUE(QFileInfo::exists(installed(file))) << file.toStdString();

    // Nothing the programs run with names the build or the source folder (their debug
    // information may, for a debugger): the tree may be moved, the sources deleted.
    for (const char *program : {"bin/quenbar", "bin/quenbar-cli", "bin/quenbar-thumbnail"}) {
        const QString stripped = work.filePath("stripped");
        // Only debug sections are removed, so any path still found in the bytes belongs to code or
        // data the program uses when it runs.
        const Outcome strip =
            run(QStringLiteral("objcopy"), {"--strip-debug", installed(QString::fromLatin1(program)), stripped});
        ASSERT_EQ(strip.status, 0) << strip.err.toStdString();
        QFile file(stripped);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.contains(QUENBAR_BUILD_DIR)) << program;
        EXPECT_FALSE(bytes.contains(QUENBAR_SOURCE_DIR)) << program;
    }

    // Both programs say the one version, without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With every display variable removed, a program that tried to open a window would fail;
    // --version must answer without one.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const Outcome window = run(installed("bin/quenbar"), {"--version"}, env);
    EXPECT_EQ(window.status, 0) << window.err.toStdString();
    // The exact text, trailing newline included, must carry the project version compiled into the
    // build.
    EXPECT_EQ(window.out, QStringLiteral("quenbar " QUENBAR_PROJECT_VERSION "\n"));
    const Outcome cli = run(installed("bin/quenbar-cli"), {"--version"}, env);
    EXPECT_EQ(cli.out, QStringLiteral("quenbar-cli " QUENBAR_PROJECT_VERSION "\n"));

    // The manuals are the --help texts.
    const Outcome help = run(installed("bin/quenbar"), {"--help"}, env);
    EXPECT_EQ(help.status, 0);
    QFile manual(installed("share/man/man1/quenbar.1"));
    ASSERT_TRUE(manual.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(manual.readAll());
    EXPECT_TRUE(page.contains(".TH QUENBAR 1"));
    // Every --help line must appear in the page after roff escaping. Backslashes become \e first
    // and hyphens \- second, so the backslash added by the second step is not escaped again;
    // '--version' is looked for as '\-\-version'.
    for (const QString &line : help.out.split('\n')) {
        QString roff = line;
        roff.replace('\\', "\\e").replace('-', "\\-");
        EXPECT_TRUE(page.contains(roff)) << line.toStdString();
    }
}

TEST_F(InstallTest, DesktopEntriesAndMetadataValidate)
{
    const QString validate = tool("desktop-file-validate");
    const QString appstream = tool("appstreamcli");
    // Missing validators fail the test instead of skipping it.
    ASSERT_FALSE(validate.isEmpty() || appstream.isEmpty()) << "scripts/install-deps installs the validators";
    const QString id = QString::fromLatin1(APP_ID);
    for (const QString &entry : {id + ".desktop", id + ".GameView.desktop"}) {
        const Outcome check = run(validate, {installed("share/applications/" + entry)});
        EXPECT_EQ(check.status, 0) << (check.out + check.err).toStdString();
        // Exit status 0 alone would let warnings through, so any output at all fails the entry.
        EXPECT_TRUE(check.out.trimmed().isEmpty()) << check.out.toStdString();
    }
    // --no-net keeps the check offline.
    const Outcome meta = run(appstream, {"validate", "--no-net", installed("share/metainfo/" + id + ".metainfo.xml")});
    EXPECT_EQ(meta.status, 0) << (meta.out + meta.err).toStdString();
}

// The types as the desktop finds them: a database made from the installed XML,
// asked through xdg-mime (by way of gio, as under GNOME).
TEST_F(InstallTest, FileTypesAreKnownByNameAndByFirstBytes)
{
    const QString update = tool("update-mime-database");
    const QString xdg_mime = tool("xdg-mime");
    // gio is required because XDG_CURRENT_DESKTOP=GNOME below makes xdg-mime answer through it.
    ASSERT_FALSE(update.isEmpty() || xdg_mime.isEmpty() || tool("gio").isEmpty());
    // A private shared-MIME database is built from the installed XML alone, so the system's own
    // database cannot supply these types.
    const QString data = work.filePath("data");
    ASSERT_TRUE(QDir().mkpath(data + "/mime/packages"));
    ASSERT_TRUE(QFile::copy(installed(QStringLiteral("share/mime/packages/%1.xml").arg(APP_ID)),
                            data + "/mime/packages/quenbar.xml"));
    const Outcome built = run(update, {data + "/mime"});
    ASSERT_EQ(built.status, 0) << built.err.toStdString();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The private data folder comes first so its database is consulted first; the system folders
    // follow for the base types.
    env.insert("XDG_DATA_DIRS", data + ":/usr/local/share:/usr/share");
    // Points the user data folder into the scratch folder so a user's own MIME or
    // default-application settings play no part.
    env.insert("XDG_DATA_HOME", work.filePath("home"));
    env.insert("XDG_CURRENT_DESKTOP", "GNOME");
    struct Case {
        const char *name;
        QByteArray bytes;
        const char *type;
    };
    // Names without a known extension must be matched by their leading bytes. Names with the
    // extension but filled with bytes matching no magic must be matched by name alone. The two
    // archive headers differ only in their fourth byte.
    const Case cases[] = {
        {"renamed archive", QByteArray("BIGF\x10\0\0\0", 8) + QByteArray(32, '\0'), "application/x-big-archive"},
        {"other", QByteArray("BIG4\x10\0\0\0", 8) + QByteArray(32, '\0'), "application/x-big-archive"},
        {"game.big", QByteArray(40, '\x01'), "application/x-big-archive"},
        {"lang", QByteArray(" FSC\3\0\0\0", 8), "application/x-csf-strings"},
        {"game.csf", QByteArray(40, '\x01'), "application/x-csf-strings"},
        {"model.w3d", quad_w3d(), "model/x-w3d"},
        {"map file", QByteArray("CkMp\1\0\0\0", 8) + QByteArray(32, '\x02'), "application/x-rts-map"},
        {"compressed", QByteArray("EAR\0\1\0\0\0", 8) + QByteArray(32, '\x02'), "application/x-rts-map"},
        {"zipped", QByteArray("ZL5\0\1\0\0\0", 8) + QByteArray(32, '\x02'), "application/x-rts-map"},
        {"strings.str", "GUI:Ok\n\"Ok\"\nEND\n", "text/x-str-strings"},
    };
    // Each sample is written under its case name and asked for its type; trimmed() drops
    // xdg-mime's trailing newline.
    for (const Case &c : cases) {
        const QString path = work.filePath(QString::fromLatin1(c.name));
        write(path, c.bytes);
        const Outcome query = run(xdg_mime, {"query", "filetype", path}, env);
        EXPECT_EQ(query.out.trimmed(), QString::fromLatin1(c.type)) << c.name << "\n" << query.err.toStdString();
    }

    // A file manager opening an archive starts Quenbar, by its desktop entry.
    const QString update_desktop = tool("update-desktop-database");
    ASSERT_FALSE(update_desktop.isEmpty());
    ASSERT_TRUE(QDir().mkpath(data + "/applications"));
    const QString entry = QStringLiteral("%1.desktop").arg(APP_ID);
    ASSERT_TRUE(QFile::copy(installed("share/applications/" + entry), data + "/applications/" + entry));
    // Builds the MIME-to-application cache from the copied entry's MimeType key, which the
    // default-handler query below reads.
    ASSERT_EQ(run(update_desktop, {data + "/applications"}).status, 0);
    const Outcome handler = run(xdg_mime, {"query", "default", "application/x-big-archive"}, env);
    EXPECT_EQ(handler.out.trimmed(), entry) << handler.err.toStdString();
}

TEST_F(InstallTest, ThumbnailerDrawsModelsAndTexturesWithoutADisplay)
{
    // Thumbnailer Exec lines receive the size, input and output through %s, %i and %o, so the
    // installed line must pass them in that order.
    QFile entry(installed("share/thumbnailers/quenbar.thumbnailer"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(entry.readAll().contains("Exec=quenbar-thumbnail -s %s %i %o"));

    write(work.filePath("quad.w3d"), quad_w3d());
    write(work.filePath("wide.tga"), red_tga(64, 32));
    // Carries the .tga extension but holds plain text, to reach the decode failure.
    write(work.filePath("notes.tga"), "not a picture");
    // A map header with nothing after it.
    write(work.filePath("map.map"), QByteArray("CkMp\1\0\0\0", 8));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString thumbnailer = installed("bin/quenbar-thumbnail");

    // With -s 128 the 64×32 texture comes out 128×64: its longer side is scaled to the size and
    // the 2:1 ratio is kept.
    const Outcome texture = run(thumbnailer, {"-s", "128", work.filePath("wide.tga"), work.filePath("wide.png")}, env);
    ASSERT_EQ(texture.status, 0) << texture.err.toStdString();
    const QImage wide(work.filePath("wide.png"), "PNG");
    EXPECT_EQ(wide.size(), QSize(128, 64));
    // The centre pixel must keep the exact source red, so scaling must not blend in other colours
    // there.
    EXPECT_EQ(wide.pixelColor(64, 32), QColor(Qt::red));

    // A model thumbnail is square at the requested size, 96×96.
    const Outcome model = run(thumbnailer, {"-s", "96", work.filePath("quad.w3d"), work.filePath("quad.png")}, env);
    ASSERT_EQ(model.status, 0) << model.err.toStdString();
    const QImage quad(work.filePath("quad.png"), "PNG");
    EXPECT_EQ(quad.size(), QSize(96, 96));
    // The quad fills the middle; the corners are background.
    EXPECT_NE(quad.pixelColor(48, 48), quad.pixelColor(1, 1));

    // Where no OpenGL can be had (EGL told to use a display there is not), a model
    // fails and leaves nothing; a texture needs none.
    QProcessEnvironment no_gl = env;
    // EGL is pointed at X11 while DISPLAY is unset, so no OpenGL context can be created.
    no_gl.insert("EGL_PLATFORM", "x11");
    const Outcome without_gl = run(thumbnailer, {"-s", "96", work.filePath("quad.w3d"), work.filePath("a.png")}, no_gl);
    EXPECT_EQ(without_gl.status, 1);
    EXPECT_TRUE(without_gl.err.startsWith("quenbar-thumbnail: no OpenGL without a display")) << without_gl.err.toStdString();
    // A failed run must leave no partial output file.
    EXPECT_FALSE(QFile::exists(work.filePath("a.png")));
    EXPECT_EQ(run(thumbnailer, {"-s", "96", work.filePath("wide.tga"), work.filePath("b.png")}, no_gl).status, 0);

    // What cannot be drawn fails, and leaves no picture behind.
    struct Case {
        QStringList args;
        int status;
    };
    // Status 1 marks input that cannot be drawn or written: text in a .tga, a missing file, a map,
    // or a missing output folder. Status 2 marks bad usage: a size of 0, or no -s at all.
    const Case cases[] = {
        {{"-s", "64", work.filePath("notes.tga"), work.filePath("a.png")}, 1},
        {{"-s", "64", work.filePath("absent.w3d"), work.filePath("a.png")}, 1},
        {{"-s", "64", work.filePath("map.map"), work.filePath("a.png")}, 1},
        {{"-s", "64", work.filePath("wide.tga"), work.filePath("no folder/a.png")}, 1},
        {{"-s", "0", work.filePath("wide.tga"), work.filePath("a.png")}, 2},
        {{work.filePath("wide.tga"), work.filePath("a.png")}, 2},
    };
    // Every case writes to the same a.png, so a file left behind by any case would also fail every
    // later check.
    for (const Case &c : cases) {
        const Outcome failed = run(thumbnailer, c.args, env);
        EXPECT_EQ(failed.status, c.status) << c.args.join(' ').toStdString() << "\n" << failed.err.toStdString();
        EXPECT_FALSE(QFile::exists(work.filePath("a.png")));
    }
}

}  // namespace
