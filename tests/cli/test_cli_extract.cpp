// Extraction into a folder that already holds things: links, files of the
// same names, and a disk that fills up.

#include "cli_fixtures.h"

#include <csignal>
#include <sys/resource.h>

namespace {

using namespace cli_fixtures;

class Extract : public ::testing::Test {
protected:
    // Paths inside the test's temporary folder; bytes gives the UTF-8 form that appears in error
    // messages.
    QString path(const QString &name) const { return dir.filePath(name); }
    QByteArray bytes(const QString &name) const { return path(name).toUtf8(); }
    // Each test gets a fresh fixture and so a new empty folder.
    QTemporaryDir dir;
};

TEST_F(Extract, NeverWritesThroughALinkWhereAFolderGoes)
{
    write_file(path("m.big"), archive_of({{"data\\ini\\a.ini", "A"}, {"b.ini", "B"}}));
    QDir().mkpath(path("outside"));
    QDir().mkpath(path("out"));
    // out/data is a link to a folder outside out, placed where extracting data\ini\a.ini needs a
    // folder.
    ASSERT_TRUE(QFile::link(path("outside"), path("out/data")));
    const Result r = cli({"extract", path("m.big"), path("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quenbar-cli: '" + bytes("out/data") + "' is a symbolic link: nothing is written through it\n");
    // Nothing reaches the linked folder, and b.ini, which needs no folder, is still extracted.
    EXPECT_EQ(QDir(path("outside")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(read_file(path("out/b.ini")), "B");

    // A link as DEST itself was named by the user, and is followed.
    ASSERT_TRUE(QFile::link(path("outside"), path("dest")));
    EXPECT_EQ(cli({"extract", path("m.big"), path("dest")}).status, 0);
    EXPECT_EQ(read_file(path("outside/data/ini/a.ini")), "A");
}

TEST_F(Extract, AFileAndAFolderOfOneNameStopNothing)
{
    // "data" is stored as a file and also needed as the folder of data\inside.ini; the first
    // record wins and the folder cannot be made.
    write_file(path("m.big"), archive_of({{"data", "file"}, {"data\\inside.ini", "I"}, {"z.ini", "Z"}}));
    const Result r = cli({"extract", path("m.big"), path("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quenbar-cli: Could not create the folder '" + bytes("out/data") + "': Not a directory\n");
    EXPECT_EQ(read_file(path("out/data")), "file");
    // The failure fails only that name; z.ini after it is still extracted.
    EXPECT_EQ(read_file(path("out/z.ini")), "Z");
}

TEST_F(Extract, RefusedNamesReachTheTerminalEscaped)
{
    // The name holds "..", an escape character, a bell and a newline.
    write_file(path("m.big"), archive_of({{"..\\\x1b]0;owned\x07\n.txt", "x"}}));
    const Result r = cli({"extract", path("m.big"), path("out")});
    EXPECT_EQ(r.status, 1);
    // In the message, the backslash is doubled and the control characters appear as \x1b, \x07 and
    // \n, so none of them reaches the terminal raw.
    EXPECT_EQ(r.err, "quenbar-cli: Cannot extract '..\\\\x1b]0;owned\\x07\\n.txt': its '..' parts would leave the "
                     "target folder\n");
}

TEST_F(Extract, ExistingFilesAreReplacedKeptOrSkipped)
{
    write_file(path("m.big"), archive_of({{"Hacker.ini", "new"}, {"b.ini", "B"}}));
    struct Case {
        QStringList options;
        int status;
        QByteArray out;
        QByteArray err;
        // The content Hacker.ini is expected to hold after the run; "edited" means it was not
        // replaced.
        QByteArray kept;
    };
    const QByteArray refused = "quenbar-cli: '" + bytes("out/Hacker.ini") + "' exists: not replaced\n";
    // By default an existing file is replaced silently. -v lists each written name on stdout. -k
    // refuses the file and fails with status 1 but still writes b.ini. --skip-old-files skips the
    // file and succeeds.
    const std::vector<Case> cases = {
        {{}, 0, "", "", "new"},
        {{"-v"}, 0, "Hacker.ini\nb.ini\n", "", "new"},
        {{"-k"}, 1, "", refused, "edited"},
        {{"--keep-old-files", "--verbose"}, 1, "b.ini\n", refused, "edited"},
        {{"--skip-old-files", "-v"}, 0, "b.ini\n", "", "edited"},
    };
    for (const Case &c : cases) {
        // Each case starts from out holding only the edited Hacker.ini.
        QDir(path("out")).removeRecursively();
        write_file(path("out/Hacker.ini"), "edited");
        const Result r = cli(QStringList{"extract"} + c.options + QStringList{path("m.big"), path("out")});
        const std::string label = c.options.join(' ').toStdString();
        EXPECT_EQ(r.status, c.status) << label;
        EXPECT_EQ(r.out, c.out) << label;
        EXPECT_EQ(r.err, c.err) << label;
        EXPECT_EQ(read_file(path("out/Hacker.ini")), c.kept) << label;
        EXPECT_EQ(read_file(path("out/b.ini")), "B") << label;
    }
    // -k and --skip-old-files together are a usage error, status 2.
    EXPECT_EQ(cli({"extract", "-k", "--skip-old-files", path("m.big"), path("out")}).status, 2);
}

TEST_F(Extract, AFullDiskTakesTheFilesThatFit)
{
    // The large file is twice the 4096-byte limit set below; the small one fits.
    write_file(path("m.big"), archive_of({{"a_large.bin", QByteArray(8192, 'x')}, {"b_small.ini", "B"}}));
    // A file size limit fails large writes as a full disk would.
    const Result r = cli({"extract", path("m.big"), path("out")}, [](QProcess &process) {
        process.setChildProcessModifier([] {
            // With SIGXFSZ ignored, a write past the limit fails with "File too large" instead of
            // killing the process, so the CLI can report it and go on.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit rl{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &rl);
        });
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("a_large.bin") && r.err.contains("File too large")) << r.err.toStdString();
    EXPECT_EQ(read_file(path("out/b_small.ini")), "B");
    // The file that could not be written whole is not left behind.
    EXPECT_FALSE(QFile::exists(path("out/a_large.bin")));
}

} // namespace
