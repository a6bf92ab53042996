// quenbar-cli in a mod build: packing a folder, reading other kinds of files,
// the help a script writer reads and the shell completion.

#include "cli_fixtures.h"
#include "kistlib/kistlib.h"

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace cli_fixtures;

QByteArray list(const QString &archive)
{
    return cli({"list", archive}).out;
}

// The mod tree puts version-control folders at the top and deeper down (sub/.git is a plain file,
// art/.hg is nested), .bak files at two depths, and "build" and "tmp" folders at two depths, so
// each exclusion rule shows whether it matches by position or at any depth.
TEST(CliPack, VersionControlFoldersAndExcludedFilesStayOut)
{
    QTemporaryDir dir;
    const QString mod = dir.filePath("mod");
    for (const char *file : {"a.ini", ".git/config", ".svn/entries", "art/.hg/store", "sub/.git", "b.bak",
                             "art/c.bak", "build/out.txt", "data/build/x.ini", "data/tmp/t.txt", "data/keep.txt"})
        write_file(mod + "/" + file, "x");
    // One output path serves every case; each pack replaces it, so the listing shows only the
    // current case's result.
    const QString out = dir.filePath("o.big");
    // Expected names are backslash-separated and sorted, as list prints them. By default every
    // .git, .svn and .hg entry is left out, sub/.git too, though it is a file and not a folder. In
    // the third case "*.bak" and "build" have no separator, so they match at any depth ("build"
    // takes build/out.txt and data/build/x.ini), while "data/tmp/" is anchored at the top. The
    // last case shows a backslash also anchors: only data\build goes and the top-level build
    // stays.
    const struct {
        QStringList options;
        QByteArray names;
    } cases[] = {
        {{}, "a.ini\nart\\c.bak\nb.bak\nbuild\\out.txt\ndata\\build\\x.ini\ndata\\keep.txt\ndata\\tmp\\t.txt\n"},
        {{"--include-vcs"},
         ".git\\config\n.svn\\entries\na.ini\nart\\.hg\\store\nart\\c.bak\nb.bak\nbuild\\out.txt\n"
         "data\\build\\x.ini\ndata\\keep.txt\ndata\\tmp\\t.txt\nsub\\.git\n"},
        // No separator: any part of a path; with one: the path from the top.
        {{"--exclude", "*.bak", "--exclude=build", "--exclude", "data/tmp/"}, "a.ini\ndata\\keep.txt\n"},
        {{"--exclude", "data\\build"}, "a.ini\nart\\c.bak\nb.bak\nbuild\\out.txt\ndata\\keep.txt\ndata\\tmp\\t.txt\n"},
    };
    for (const auto &c : cases) {
        // Options sit between the command and the two positional arguments, and "--exclude=build"
        // checks the joined spelling alongside the split one.
        const Result r = cli(QStringList{"pack"} + c.options + QStringList{mod, out});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(list(out), c.names) << c.options.join(' ').toStdString();
    }
}

TEST(CliPack, FilesThatCannotBeReadAreNamedAndNothingIsWritten)
{
    QTemporaryDir dir;
    write_file(dir.filePath("mod/a.ini"), "A");
    write_file(dir.filePath("mod/secret1.txt"), "S");
    write_file(dir.filePath("mod/data/secret2.txt"), "S");
    // An archive already exists at the output path, so the test can show that a failed pack leaves
    // it byte for byte as it was.
    write_file(dir.filePath("old.big"), "the archive of yesterday");
    // Refused as permission bits would refuse anyone but root.
    const Result r = cli({"pack", dir.filePath("mod"), dir.filePath("old.big")}, deny("secret"));
    // Any unreadable file fails the whole pack with status 1, even though a.ini could be read.
    EXPECT_EQ(r.status, 1);
    const QByteArray mod = dir.filePath("mod").toUtf8();
    // One line for each unreadable file, then a summary that counts them (2 here) and points to
    // --exclude.
    const QByteArray expected = "quenbar-cli: Could not read '" + mod + "/data/secret2.txt': Permission denied\n"
                                "quenbar-cli: Could not read '" + mod + "/secret1.txt': Permission denied\n"
                                "quenbar-cli: No archive written: 2 files could not be read (--exclude leaves "
                                "files out)\n";
    // Listing order is the file system's: compare the lines as a set.
    QList<QByteArray> lines = r.err.split('\n');
    // Splitting on '\n' gives four elements: two file lines, the summary and an empty string after
    // the final newline. Only the first two are sorted, because their order comes from the
    // directory listing; "/data/secret2.txt" sorts before "/secret1.txt" since 'd' < 's', which
    // matches the expected text.
    std::sort(lines.begin(), lines.begin() + 2);
    EXPECT_EQ(lines.join('\n'), expected);
    EXPECT_EQ(read_file(dir.filePath("old.big")), "the archive of yesterday");
}

TEST(CliPack, FoldersAndLinksThatCannotBeReadAreNamedAndNothingIsWritten)
{
    QTemporaryDir dir;
    const QString mod = dir.filePath("mod");
    write_file(mod + "/a.ini", "A");
    write_file(mod + "/secret/b.ini", "B");
    // A dangling link: its target does not exist, and the message names both the link and its
    // target.
    ASSERT_TRUE(QFile::link(mod + "/nowhere", mod + "/dangling"));
    // A link pointing at the folder that holds it; the expected message for it is the system's
    // "Too many levels of symbolic links".
    ASSERT_TRUE(QFile::link(mod, mod + "/loop"));
    Result r = cli({"pack", mod, dir.filePath("m.big")}, deny("secret"));
    EXPECT_EQ(r.status, 1);
    // Unlike the test above, these lines are compared in a fixed order. The summary counts files
    // and folders apart and writes the singular for a count of one.
    EXPECT_EQ(r.err, "quenbar-cli: Could not read '" + mod.toUtf8() + "/dangling': it is a symbolic link to '"
                         + mod.toUtf8() + "/nowhere', which does not exist\n"
                         "quenbar-cli: Could not read '" + mod.toUtf8() + "/loop': Too many levels of symbolic links\n"
                         "quenbar-cli: Could not read '" + mod.toUtf8() + "/secret': Permission denied\n"
                         "quenbar-cli: No archive written: 1 file and 2 folders could not be read (--exclude "
                         "leaves files out)\n");
    // No archive existed before, and none exists after the failure.
    EXPECT_FALSE(QFile::exists(dir.filePath("m.big")));

    // What --exclude leaves out is not read, so not refused.
    r = cli({"pack", "--exclude", "secret", "--exclude", "dangling", "--exclude", "loop", mod, dir.filePath("m.big")},
            deny("secret"));
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // secret/b.ini goes out with its folder, so a.ini is the only name left.
    EXPECT_EQ(cli({"list", dir.filePath("m.big")}).out, "a.ini\n");

    // A folder that cannot be entered is there all the same.
    r = cli({"pack", mod + "/secret", dir.filePath("s.big")}, deny("secret"));
    EXPECT_EQ(r.err, "quenbar-cli: Could not read '" + mod.toUtf8() + "/secret': Permission denied\n"
                     "quenbar-cli: No archive written: 1 folder could not be read (--exclude leaves files out)\n");
}

TEST(CliPack, ReplacingAnArchiveWithAnEmptyOneIsTold)
{
    QTemporaryDir dir;
    write_file(dir.filePath("mod/a.ini"), "A");
    // The first pack gives m.big one file, so the second pack really replaces something.
    ASSERT_EQ(cli({"pack", dir.filePath("mod"), dir.filePath("m.big")}).status, 0);
    // The empty folder is made after the first pack, so m.big does not hold it.
    QDir(dir.filePath("mod")).mkpath("empty");
    const Result r = cli({"pack", dir.filePath("mod/empty"), dir.filePath("m.big")});
    // Replacing with an empty archive still succeeds; only stderr reports the replacement.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "quenbar-cli: '" + dir.filePath("m.big").toUtf8() + "' was replaced by an archive of no files\n");
    // A new archive of no files is what was asked.
    EXPECT_EQ(cli({"pack", dir.filePath("mod/empty"), dir.filePath("new.big")}).err, "");
}

TEST(CliPack, NamesAnArchiveCannotHoldAreRefusedPlainly)
{
    QTemporaryDir dir;
    write_file(dir.filePath(QString::fromUtf8("mod/\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD/a.txt")), "A"); // иван
    write_file(dir.filePath("mod/b.txt"), "B");
    // The refusal names the stored form with a backslash separator and quotes the first character
    // that is outside Latin-1. pack and add share this text.
    const QByteArray refusal = QByteArray("The name '\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD\\a.txt' cannot be stored: archive "
                                          "names hold Latin-1 characters only, and '\xD0\xB8' is not one of them\n");
    // The whole pack is refused; b.txt alone is not written either.
    Result r = cli({"pack", dir.filePath("mod"), dir.filePath("m.big")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quenbar-cli: " + refusal
                         + "quenbar-cli: No archive written: 1 names are not Latin-1 (--exclude leaves files out)\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("m.big")));
    // The pattern has no separator, so it applies to every path part; any part holding a character
    // other than a to z or '.' is left out. That drops the non-Latin folder, while "b.txt" matches
    // nothing and stays.
    ASSERT_EQ(cli({"pack", "--exclude", "*[!a-z.]*", dir.filePath("mod"), dir.filePath("m.big")}).status, 0);
    // A snapshot of the archive, so the test can show that the refused add and rename below change
    // nothing.
    const QByteArray before = read_file(dir.filePath("m.big"));
    // add gives the same refusal as pack but without a summary line, and fails with status 1.
    r = cli({"add", dir.filePath("m.big"), QString::fromUtf8("\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD/a.txt"),
             dir.filePath("mod/b.txt")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quenbar-cli: " + refusal);
    // A character beyond the basic plane is named whole, not half of it.
    r = cli({"rename", dir.filePath("m.big"), "b.txt", QString::fromUtf8("\xF0\x9F\x98\x80.txt")});
    EXPECT_EQ(r.status, 1);
    // Only the end is checked: the message quotes the whole four-byte UTF-8 character.
    EXPECT_TRUE(r.err.endsWith("and '\xF0\x9F\x98\x80' is not one of them\n")) << r.err.toStdString();
    EXPECT_EQ(read_file(dir.filePath("m.big")), before);
}

TEST(CliReaders, FilesOfAnotherKindAreRefusedByName)
{
    QTemporaryDir dir;
    const QString dds = dir.filePath("tex.dds");
    // A file that starts with "DDS " and is padded with zeros stands for a file of another kind;
    // neither reader may accept it.
    write_file(dds, QByteArray("DDS \x7c\0\0\0", 8) + QByteArray(120, '\0'));
    const QString empty = dir.filePath("empty.w3d");
    // An empty file gets the same W3D refusal as a foreign one.
    write_file(empty, "");
    const struct {
        QStringList args;
        QByteArray err;
    } cases[] = {
        {{"w3d", dds}, "quenbar-cli: '" + dds.toUtf8() + "' is not a W3D file (it does not start with a model chunk)\n"},
        {{"w3d", empty}, "quenbar-cli: '" + empty.toUtf8() + "' is not a W3D file (it does not start with a model chunk)\n"},
        {{"cah", dds}, "quenbar-cli: '" + dds.toUtf8() + "' is not a create-a-hero file (no ALAE2STR marker)\n"},
        {{"cah", dir.filePath("none.cah")},
         "quenbar-cli: Cannot read '" + dir.filePath("none.cah").toUtf8() + "': No such file or directory\n"},
    };
    for (const auto &c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, 1) << c.args.join(' ').toStdString();
        // A refused file writes nothing to standard output.
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(CliEdits, TheDefaultWorksThroughTheFileAndWritesWhatMemoryWrites)
{
    QTemporaryDir dir;
    write_file(dir.filePath("mod/a.ini"), "A");
    write_file(dir.filePath("mod/data/b.ini"), "B");
    write_file(dir.filePath("new.txt"), "NEW");
    ASSERT_EQ(cli({"pack", dir.filePath("mod"), dir.filePath("disk.big")}).status, 0);
    // Both archives start byte-identical, so any difference later comes from the way the edit was
    // written.
    ASSERT_TRUE(QFile::copy(dir.filePath("disk.big"), dir.filePath("memory.big")));
    const QList<QStringList> edits = {{"add", "@", "data/new.txt", dir.filePath("new.txt")},
                                      {"add", "--replace", "@", "a.ini", dir.filePath("new.txt")},
                                      {"rename", "@", "data/b.ini", "c.ini"},
                                      {"remove", "@", "data/new.txt"}};
    // edit is taken by value, so replacing "@" changes only this copy. in_memory is copied before
    // that replacement; done after it, the copy would name disk.big.
    for (QStringList edit : edits) {
        QStringList in_memory = edit;
        edit.replaceInStrings("@", dir.filePath("disk.big"));
        in_memory.replaceInStrings("@", dir.filePath("memory.big"));
        ASSERT_EQ(cli(edit).status, 0) << edit.join(' ').toStdString();
        // --memory comes before the command name.
        ASSERT_EQ(cli(QStringList{"--memory"} + in_memory).status, 0);
        // The archives are compared after every step, and the edits build on one another, so a
        // difference at any step is caught there.
        EXPECT_EQ(read_file(dir.filePath("disk.big")), read_file(dir.filePath("memory.big")))
            << edit.join(' ').toStdString();
    }
    // After the four edits, a.ini holds NEW, data/b.ini has become the top-level c.ini, and
    // data/new.txt has been added and removed again.
    EXPECT_EQ(list(dir.filePath("disk.big")), "a.ini\nc.ini\n");

    // 160 MB to add under a 140 MB memory limit: only the default's streaming gets it in.
    write_file(dir.filePath("big.bin"), QByteArray());
    // truncate gives the empty file 160 << 20 bytes (167772160) without writing them.
    ASSERT_EQ(::truncate(QFile::encodeName(dir.filePath("big.bin")).constData(), 160LL << 20), 0);
    // setChildProcessModifier runs in the child after fork and before exec, so only the CLI gets
    // the address-space cap: 140 << 20 bytes, 146800640.
    const auto limit = [](QProcess &process) {
        process.setChildProcessModifier([] {
            rlimit rl{140 << 20, 140 << 20};
            ::setrlimit(RLIMIT_AS, &rl);
        });
    };
    EXPECT_EQ(cli({"add", dir.filePath("disk.big"), "big.bin", dir.filePath("big.bin")}, limit).status, 0);
    // The same add with --memory must fail under the cap, with status 1.
    EXPECT_EQ(cli({"--memory", "add", dir.filePath("memory.big"), "big.bin", dir.filePath("big.bin")}, limit).status, 1);
}

TEST(CliReaders, ALinkInACircleIsToldAsSuch)
{
    QTemporaryDir dir;
    // A link whose target is itself; opening it fails with the system's loop error, reported as
    // "Cannot open".
    ASSERT_TRUE(QFile::link(dir.filePath("loop.big"), dir.filePath("loop.big")));
    const Result r = cli({"list", dir.filePath("loop.big")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quenbar-cli: Cannot open '" + dir.filePath("loop.big").toUtf8()
                         + "': Too many levels of symbolic links\n");
}

TEST(CliHelp, ServesAsTheManual)
{
    const Result r = cli({"--help"});
    EXPECT_EQ(r.status, 0);
    // Fragments that the manual must contain: command synopses, options, the version-control
    // folder names, exit status, the wildcard class form and the "did you mean" wording.
    for (const char *word : {"info ARCHIVE", "list [", "cat [", "extract [", "pack [", "add [", "remove [",
                             "rename [", "search ARCHIVE", "diff ARCHIVE", "w3d FILE", "cah FILE", "strings",
                             "overlay", "which", "--long", "--null", "--ignore-case", "--exclude", "--include-vcs",
                             ".git", ".svn", ".hg", "--replace", "--format", "--memory", "--regex", "--encoding",
                             "--files-with-matches", "--count", "--version", "Exit status", "standard input",
                             "standard output", "wildcard", "folder", "did you mean", "[!abc]"})
        EXPECT_TRUE(r.out.contains(word)) << word;
    // Every command, and "help COMMAND".
    for (const char *command : {"list", "overlay", "which", "w3d", "cah", "extract"}) {
        // Each command's --help and "help COMMAND" print the whole manual, not a per-command part.
        EXPECT_EQ(cli({command, "--help"}).out, r.out) << command;
        EXPECT_EQ(cli({"help", command}).out, r.out) << command;
    }
    // For strings the test checks only that the two spellings give the same text.
    EXPECT_EQ(cli({"help", "strings"}).out, cli({"strings", "--help"}).out);
    // An unknown command after help exits with status 2, as other usage errors do.
    EXPECT_EQ(cli({"help", "nope"}).status, 2);
    for (const char *word : {"--stored", "--keep-old-files", "--skip-old-files", "--verbose", "help COMMAND"})
        EXPECT_TRUE(r.out.contains(word)) << word;
}

TEST(CliCompletion, OffersCommandsOptionsAndTheArchivesNames)
{
    QTemporaryDir dir;
    // Names with a space and with a leading "-" test the escaping of completions and how they are
    // told apart from options.
    write_file(dir.filePath("mod/data/ini/weapon.ini"), "W");
    write_file(dir.filePath("mod/art/a b.tga"), "T");
    write_file(dir.filePath("mod/-h"), "dash");
    ASSERT_EQ(cli({"pack", dir.filePath("mod"), dir.filePath("m.big")}).status, 0);
    // The words are those after the program name. COMP_WORDS puts the program at index 0, so
    // COMP_CWORD = words.size() points at the last word, the one being completed. For example,
    // {"re"} gives COMP_WORDS=('quenbar-cli' 're') and COMP_CWORD=1. printf prints each reply on
    // its own line.
    const auto complete = [&](const QStringList &words) {
        QProcess bash;
        QStringList quoted;
        for (const QString &word : words)
            quoted.append(QLatin1Char('\'') + word + QLatin1Char('\''));
        const QString script = QStringLiteral("source '%1'; COMP_WORDS=('%2' %3); COMP_CWORD=%4; _quenbar_cli; "
                                              "printf '%s\\n' \"${COMPREPLY[@]}\"")
                                   .arg(COMPLETION_SCRIPT, QStringLiteral(QUENBAR_CLI), quoted.join(' '))
                                   .arg(words.size());
        bash.start("bash", {"-c", script});
        // bash may run for up to 30 seconds; the output read after that is whatever it printed.
        bash.waitForFinished(30000);
        return bash.readAllStandardOutput();
    };
    EXPECT_EQ(complete({"re"}), "remove\nrename\n");
    EXPECT_EQ(complete({"pack", "--inc"}), "--include-vcs\n");
    // Archive names are offered with forward slashes, and the space is backslash-escaped for the
    // shell.
    EXPECT_EQ(complete({"cat", dir.filePath("m.big"), ""}), "art/a\\ b.tga\ndata/ini/weapon.ini\n");
    EXPECT_EQ(complete({"extract", dir.filePath("m.big"), dir.filePath("out"), "data/"}), "data/ini/weapon.ini\n");
    // Options before and after the command are skipped when working out that the archive comes
    // first and the name is being completed.
    EXPECT_EQ(complete({"--memory", "rename", "-i", dir.filePath("m.big"), "d"}), "data/ini/weapon.ini\n");
    // A name that starts with "-" only where it cannot be taken for an option.
    EXPECT_EQ(complete({"cat", dir.filePath("m.big"), "--", ""}), "-h\nart/a\\ b.tga\ndata/ini/weapon.ini\n");
    // A lone "-" where extract's first argument goes is completed as an option.
    EXPECT_EQ(complete({"extract", "-"}).contains("--keep-old-files"), true);
    EXPECT_EQ(complete({"help", "wh"}), "which\n");
}

TEST(CliEndToEnd, AModBuild)
{
    // A game archive and a mod folder; the build packs the mod, patches one
    // INI taken from the game and pulls a texture out.
    QTemporaryDir dir;
    write_file(dir.filePath("game/data/ini/weapon.ini"), "AttackRange = 100\n");
    write_file(dir.filePath("game/art/textures/gu_sword.dds"), "DDS sword");
    write_file(dir.filePath("game/art/textures/gu_bow.dds"), "DDS bow");
    write_file(dir.filePath("game/art/textures/mu_orc.dds"), "DDS orc");
    write_file(dir.filePath("mod/data/ini/hero.ini"), "Hero\n");
    write_file(dir.filePath("mod/art/hero.psd"), "layers");
    write_file(dir.filePath("mod/.git/HEAD"), "ref");
    ASSERT_EQ(cli({"pack", dir.filePath("game"), dir.filePath("game.big")}).status, 0);

    // .psd files are left out by the pattern, and mod/.git by the default.
    ASSERT_EQ(cli({"pack", "--exclude", "*.psd", dir.filePath("mod"), dir.filePath("mymod.big")}).status, 0);
    Result r = cli({"cat", dir.filePath("game.big"), "data/ini/weapon.ini"});
    ASSERT_EQ(r.status, 0);
    // The INI comes out through cat and is patched in memory: "100" becomes "120".
    write_file(dir.filePath("weapon.ini"), r.out.replace("100", "120"));
    ASSERT_EQ(cli({"add", "--replace", dir.filePath("mymod.big"), "data/ini/weapon.ini", dir.filePath("weapon.ini")}).status, 0);
    // Extraction keeps each name's full path under the destination, so the textures land in
    // art/art/textures.
    r = cli({"extract", dir.filePath("game.big"), dir.filePath("art"), "art/textures/gu_*.dds"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();

    // hero.psd and .git/HEAD are absent, and the patched weapon.ini is present.
    EXPECT_EQ(list(dir.filePath("mymod.big")), "data\\ini\\hero.ini\ndata\\ini\\weapon.ini\n");
    // cat finds the name in the archive's own backslash spelling too.
    EXPECT_EQ(cli({"cat", dir.filePath("mymod.big"), "data\\ini\\weapon.ini"}).out, "AttackRange = 120\n");
    EXPECT_EQ(QDir(dir.filePath("art/art/textures")).entryList(QDir::Files), (QStringList{"gu_bow.dds", "gu_sword.dds"}));
    r = cli({"diff", dir.filePath("game.big"), dir.filePath("mymod.big")});
    // diff marks names only in the first archive with "-", names only in the second with "+", and
    // names in both with different bytes with "~", in sorted name order.
    EXPECT_EQ(r.out, "- art\\textures\\gu_bow.dds\n- art\\textures\\gu_sword.dds\n- art\\textures\\mu_orc.dds\n"
                     "+ data\\ini\\hero.ini\n~ data\\ini\\weapon.ini\n");
}

} // namespace
