// quenbar-cli as a modder's script runs it.

#include "cli_fixtures.h"
#include "kistlib/kistlib.h"

namespace {

using namespace cli_fixtures;

// The parameter picks the archive kind. It is passed as a global option before the command, while
// HelpAndVersion puts it after the command.
class Cli : public ::testing::TestWithParam<bool> {
protected:
    // The same commands through the archive's file and in memory.
    Result run(QStringList args)
    {
        args.prepend(GetParam() ? "--large" : "--memory");
        // With no prepare callback, cli runs the command in this process with empty input.
        return cli(args);
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

// The suffixes Memory and Large name the false and true runs.
INSTANTIATE_TEST_SUITE_P(Kinds, Cli, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Large" : "Memory"; });

TEST_P(Cli, PackListCatExtract)
{
    write_file(path("mod/data/ini/weapon.ini"), "Weapon\n");
    write_file(path("mod/Art/a.tga"), "TGA");
    // pack takes forward-slash paths from disk and stores the names with backslashes, which is how
    // list prints them.
    Result r = run({"pack", path("mod"), path("mod.big"), "--format", "BIGF"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();

    r = run({"info", path("mod.big")});
    EXPECT_EQ(r.out, "magic: BIGF\nentries: 2\narchive size: 77\nindex size: 66\n");

    r = run({"list", path("mod.big")});
    EXPECT_EQ(r.out, "Art\\a.tga\ndata\\ini\\weapon.ini\n");
    r = run({"list", "--long", path("mod.big")});
    // Art\a.tga's 3 bytes start at offset 67, so weapon.ini's 7 bytes start at 67 + 3 = 70 and end
    // at 70 + 7 = 77, which is the archive size that info reports.
    EXPECT_EQ(r.out, "3\t67\tArt\\a.tga\n7\t70\tdata\\ini\\weapon.ini\n");

    // cat finds the entry when given forward slashes, although the entry is stored with
    // backslashes.
    r = run({"cat", path("mod.big"), "data/ini/weapon.ini"});
    EXPECT_EQ(r.out, "Weapon\n");

    r = run({"extract", path("mod.big"), path("out")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(read_file(path("out/data/ini/weapon.ini")), "Weapon\n");
    EXPECT_EQ(read_file(path("out/Art/a.tga")), "TGA");

    r = run({"extract", path("mod.big"), path("one"), "Art\\a.tga"});
    // Extracting one named entry creates only that entry's folder, Art, under the destination.
    EXPECT_EQ(QDir(path("one")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Art"});
}

TEST_P(Cli, EditsSaveInPlace)
{
    write_file(path("mod/a.ini"), "A");
    ASSERT_EQ(run({"pack", path("mod"), path("m.big")}).status, 0);
    write_file(path("new.txt"), "NEW");

    EXPECT_EQ(run({"add", path("m.big"), "data/new.txt", path("new.txt")}).status, 0);
    EXPECT_EQ(run({"rename", path("m.big"), "a.ini", "b.ini"}).status, 0);
    // The name given to add as data/new.txt is stored as data\new.txt.
    EXPECT_EQ(run({"list", path("m.big")}).out, "b.ini\ndata\\new.txt\n");

    Result r = run({"add", path("m.big"), "b.ini", path("new.txt")});
    // Adding over an existing name is a runtime error with status 1, not a usage error, unless
    // --replace is given.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quenbar-cli: File 'b.ini' already exists\n");
    EXPECT_EQ(run({"add", path("m.big"), "b.ini", path("new.txt"), "--replace"}).status, 0);
    EXPECT_EQ(run({"cat", path("m.big"), "b.ini"}).out, "NEW");

    // remove takes the stored backslash name.
    EXPECT_EQ(run({"remove", path("m.big"), "data\\new.txt"}).status, 0);
    auto expected = kistlib::InMemoryArchive::empty();
    expected->add_file("b.ini", "NEW");
    // After the replace and the remove, the file must match byte for byte a fresh archive holding
    // only b.ini, so edits leave no stale index entries or data behind.
    EXPECT_EQ(read_file(path("m.big")), expected->bytes());
}

TEST_P(Cli, SearchCountsMatchesAndNamesFiles)
{
    write_file(path("mod/data/a.ini"), "Sword Sword");
    write_file(path("mod/data/b.ini"), "sword");
    write_file(path("mod/c.str"), "Sw\xC3\xB6rd");
    ASSERT_EQ(run({"pack", path("mod"), path("m.big")}).status, 0);

    // The default search is case-sensitive: a.ini holds two matches, and b.ini's lowercase sword
    // does not count.
    EXPECT_EQ(run({"search", path("m.big"), "Sword"}).out,
              "Found 2 instances over 1 file\ndata\\a.ini\n");
    // The regex matches twice in a.ini and once in b.ini. c.str is not among the matches.
    EXPECT_EQ(run({"search", path("m.big"), "[Ss]w.r", "--regex"}).out,
              "Found 3 instances over 2 files\ndata\\a.ini\ndata\\b.ini\n");
    EXPECT_EQ(run({"search", path("m.big"), QString::fromUtf8("w\xC3\xB6"), "--encoding",
                   "utf_8"}).out,
              "Found 1 instance over 1 file\nc.str\n");
    // Asking for ascii encoding fails at run time with status 1 and a prefixed message. An invalid
    // regex is a usage error with status 2.
    Result r = run({"search", path("m.big"), "x", "--encoding", "ascii"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith("quenbar-cli: ")) << r.err.toStdString();
    EXPECT_EQ(run({"search", path("m.big"), "(", "--regex"}).status, 2);
}

TEST_P(Cli, ErrorsAndUsage)
{
    write_file(path("mod/a.ini"), "A");
    ASSERT_EQ(run({"pack", path("mod"), path("m.big")}).status, 0);
    const QByteArray before = read_file(path("m.big"));

    Result r = run({"cat", path("m.big"), "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quenbar-cli: File 'x' does not exist\n");
    EXPECT_TRUE(r.out.isEmpty());

    // A rename onto the same name fails and must leave the archive's bytes untouched.
    r = run({"rename", path("m.big"), "a.ini", "a.ini"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("m.big")), before);

    r = run({"info", path("missing.big")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quenbar-cli: File '" + path("missing.big").toUtf8() + "' not found\n");

    // Three bytes of BIG are too few to be an archive, so list fails with status 1.
    write_file(path("junk.big"), "BIG");
    EXPECT_EQ(run({"list", path("junk.big")}).status, 1);

    // A missing command, an unknown command, a cat with no entry name and an unknown format are
    // all usage errors: status 2 and the help hint at the end of the error text.
    for (const QStringList &args : {QStringList{}, QStringList{"frobnicate"}, QStringList{"cat", path("m.big")},
                                    QStringList{"pack", path("mod"), path("x.big"), "--format", "BIG5"}}) {
        r = run(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.endsWith("\nTry 'quenbar-cli --help' for more information.\n"))
            << args.join(' ').toStdString();
    }
}

TEST(CliInfo, HelpAndVersion)
{
    // Only the --version check runs the built program as a separate process. Every other call here
    // runs in-process.
    EXPECT_EQ(cli_process({"--version"}).out, "quenbar-cli " QUENBAR_VERSION "\n");
    const Result help = cli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("usage: quenbar-cli"));

    // Every command, and each subcommand, takes --help (and -h) and shows its usage.
    QList<QStringList> asks;
    // Each command is asked for its usage both as "NAME --help" and as "help NAME".
    for (const quenbar_cli::Command &command : quenbar_cli::commands())
        asks << QStringList{command.name, "--help"} << QStringList{"help", command.name};
    asks << QStringList{"map", "info", "--help"} << QStringList{"map", "preview", "-h"}
         << QStringList{"w3d", "export", "--help"} << QStringList{"strings", "import", "-h"};
    for (const QStringList &args : asks) {
        const Result r = cli(args);
        // The options every command takes are taken after any command.
        for (const char *global : {"--memory", "--large"}) {
            // The "help NAME" forms are not retried with a global option appended. Only the status
            // of the retried forms is checked.
            if (args.first() == QLatin1String("help"))
                break;
            const Result with = cli(QStringList(args) << global);
            EXPECT_EQ(with.status, 0) << args.join(' ').toStdString() << " " << global << ": " << with.err.toStdString();
        }
        EXPECT_EQ(r.status, 0) << args.join(' ').toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.startsWith("usage: quenbar-cli")) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.isEmpty()) << args.join(' ').toStdString();
    }
}

} // namespace

namespace {

TEST(CliNames, ListEscapesControlCharactersOrPrintsRawNamesWithNull)
{
    QTemporaryDir dir;
    std::vector<kistlib::PackItem> items;
    for (const QString &name : {QString("a\nb.txt"), QString("c\x1b[2J.txt"), QString::fromLatin1("d\x85\xE9.txt")})
        items.push_back(kistlib::PackItem{name, 0, nullptr, nullptr});
    write_file(dir.filePath("odd.big"), kistlib::BaseArchive::_pack_file_list("BIG4", items).bytes);
    Result r = cli({"list", dir.filePath("odd.big")});
    // Control characters are escaped: newline becomes \n, ESC becomes \x1b and the byte 0x85
    // becomes \x85. The stored byte 0xE9 is printed as é in UTF-8 (C3 A9).
    EXPECT_EQ(r.out, "a\\nb.txt\nc\\x1b[2J.txt\nd\\x85\xC3\xA9.txt\n");
    r = cli({"list", "-0", dir.filePath("odd.big")});
    // -0 gives the stored bytes as they are.
    EXPECT_EQ(r.out, QByteArray("a\nb.txt\0c\x1b[2J.txt\0d\x85\xE9.txt\0", 26));
}

TEST(CliSearch, ExitCodesCaseAndPerFileOutput)
{
    QTemporaryDir dir;
    write_file(dir.filePath("mod/a.ini"), "Sword sword");
    write_file(dir.filePath("mod/b.ini"), "SWORD");
    ASSERT_EQ(cli({"pack", dir.filePath("mod"), dir.filePath("m.big")}).status, 0);
    const QString archive = dir.filePath("m.big");
    // Finding nothing gives status 1 with a zero count, as with grep. -i counts Sword, sword and
    // SWORD as 3. -c prints name:count for each file. -l prints only the names, and prints nothing
    // when there is no match. Options may also come before the archive.
    const struct {
        QStringList args;
        int status;
        QByteArray out;
    } cases[] = {
        {{"search", archive, "axe"}, 1, "Found 0 instances over 0 files\n"},
        {{"search", archive, "sword"}, 0, "Found 1 instance over 1 file\na.ini\n"},
        {{"search", "-i", archive, "sword"}, 0, "Found 3 instances over 2 files\na.ini\nb.ini\n"},
        {{"search", "--ignore-case", "-c", archive, "SWORD"}, 0, "a.ini:2\nb.ini:1\n"},
        {{"search", "-l", archive, "[sS]word", "--regex"}, 0, "a.ini\n"},
        {{"search", "-l", archive, "axe"}, 1, ""},
    };
    for (const auto &c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.out, c.out) << c.args.join(' ').toStdString();
    }
}

} // namespace

namespace {

TEST(CliDiff, NamesWhatDiffersAndExitsOneWhenAnything)
{
    QTemporaryDir dir;
    write_file(dir.filePath("a/same.txt"), "S");
    write_file(dir.filePath("a/changed.txt"), "old");
    write_file(dir.filePath("a/gone.txt"), "G");
    write_file(dir.filePath("b/same.txt"), "S");
    write_file(dir.filePath("b/changed.txt"), "new");
    write_file(dir.filePath("b/data/new.txt"), "N");
    ASSERT_EQ(cli({"pack", dir.filePath("a"), dir.filePath("a.big")}).status, 0);
    ASSERT_EQ(cli({"pack", dir.filePath("b"), dir.filePath("b.big")}).status, 0);
    Result r = cli({"diff", dir.filePath("a.big"), dir.filePath("b.big")});
    EXPECT_EQ(r.status, 1);
    // Changed entries are marked ~, added ones +, and removed ones -. The lines are ordered by
    // name, not grouped by mark.
    EXPECT_EQ(r.out, "~ changed.txt\n+ data\\new.txt\n- gone.txt\n");
    r = cli({"diff", dir.filePath("a.big"), dir.filePath("a.big")});
    EXPECT_EQ(r.status, 0);
    // Comparing an archive with itself prints nothing and exits 0.
    EXPECT_EQ(r.out, "");
}

} // namespace

namespace {

TEST(CliMessages, FoldersFilesAndNonArchivesEachSayWhatIsWrong)
{
    QTemporaryDir dir;
    write_file(dir.filePath("mod/a.txt"), "A");
    write_file(dir.filePath("notes.txt"), "not an archive");
    ASSERT_EQ(cli({"pack", dir.filePath("mod"), dir.filePath("m.big")}).status, 0);
    const QByteArray mod = dir.filePath("mod").toUtf8();
    const QByteArray notes = dir.filePath("notes.txt").toUtf8();
    // Each wrong kind of path fails with status 1 and its own message: a folder where an archive
    // or file is expected, a non-archive file, or a file where a folder is expected.
    const struct {
        QStringList args;
        int status;
        QByteArray err;
    } cases[] = {
        {{"list", dir.filePath("mod")}, 1, "quenbar-cli: '" + mod + "' is a folder\n"},
        {{"remove", dir.filePath("mod"), "a.txt"}, 1, "quenbar-cli: '" + mod + "' is a folder\n"},
        {{"list", dir.filePath("notes.txt")}, 1,
         "quenbar-cli: '" + notes + "' is not a BIG archive (no BIG4/BIGF magic)\n"},
        {{"add", dir.filePath("m.big"), "x", dir.filePath("mod")}, 1, "quenbar-cli: '" + mod + "' is a folder\n"},
        {{"extract", dir.filePath("m.big"), dir.filePath("notes.txt")}, 1,
         "quenbar-cli: '" + notes + "' is not a folder\n"},
        {{"pack", dir.filePath("notes.txt"), dir.filePath("x.big")}, 1,
         "quenbar-cli: '" + notes + "' is not a folder\n"},
    };
    for (const auto &c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.err) << c.args.join(' ').toStdString();
    }
    const Result r = cli({"extract", dir.filePath("m.big"), ""});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.startsWith("quenbar-cli: DEST is empty\n")) << r.err.toStdString();
    // An empty DEST is refused as a usage error with status 2, and nothing is extracted into the
    // working directory.
    EXPECT_FALSE(QFile::exists("a.txt"));
}

} // namespace

namespace {

TEST(CliOptions, OptionsOnlyAsOptionsAndDashForStandardStreams)
{
    QTemporaryDir dir;
    write_file(dir.filePath("mod/-h"), "dash");
    ASSERT_EQ(cli({"pack", dir.filePath("mod"), dir.filePath("m.big")}).status, 0);
    const QString archive = dir.filePath("m.big");
    const QByteArray hint = "\nTry 'quenbar-cli --help' for more information.\n";
    // "--" ends the options, so -h can be an entry name. A misspelt option, or an option after
    // positional arguments, is refused as unknown. w3d without a subcommand has too few arguments,
    // and cah takes one file. pack with "-" writes the archive, a BIGF index for the 4-byte entry
    // -h followed by "dash", to standard output.
    const struct {
        QStringList args;
        int status;
        QByteArray out, err;
    } cases[] = {
        {{"cat", archive, "--", "-h"}, 0, "dash", ""},
        {{"list", "--lng", archive}, 2, "", "quenbar-cli: Unknown option '--lng'" + hint},
        {{"cat", archive, "-x"}, 2, "", "quenbar-cli: Unknown option '-x'" + hint},
        {{"w3d"}, 2, "", "quenbar-cli: Too few arguments" + hint},
        {{"cah", "a", "b"}, 2, "", "quenbar-cli: Too many arguments" + hint},
        {{"pack", "--format=BIGF", dir.filePath("mod"), "-"}, 0,
         kistlib::BaseArchive::_pack_file_list("BIGF", {kistlib::PackItem{"-h", 4, nullptr, nullptr}}).bytes + "dash",
         ""},
    };
    for (const auto &c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.out, c.out) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.err) << c.args.join(' ').toStdString();
    }
    // "-" as FILE reads standard input.
    const Result add = cli_with_input({"add", archive, "in.txt", "-"}, "from stdin");
    // cli_with_input is used here because cli always runs with empty standard input.
    EXPECT_EQ(add.status, 0) << add.err.toStdString();
    EXPECT_EQ(cli({"cat", archive, "in.txt"}).out, "from stdin");
}

} // namespace
