// Choosing files by name, folder and wildcard, and extracting the names that
// archives made by other tools really hold.

#include "cli_fixtures.h"
#include "kistlib/kistlib.h"

namespace {

using namespace cli_fixtures;

struct Case {
    QStringList args;
    int status;
    QByteArray out;
    QByteArray err;
};

class Patterns : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The names mix letter case (Readme.TXT, Tex_a beside tex_b) and put data\ini2.txt beside
        // the folder data\ini, so folder patterns can be seen not to match by prefix.
        write_file(archive, archive_of({{"Readme.TXT", "R"},
                                        {"art\\Tex_a.dds", "a"},
                                        {"art\\tex_b.dds", "b"},
                                        {"data\\ini2.txt", "2"},
                                        {"data\\ini\\armor.ini", "A"},
                                        {"data\\ini\\weapon.ini", "W"}}));
    }
    // Each case runs the CLI once and checks status, stdout and stderr, labelled with the argument
    // line.
    void check(const std::vector<Case> &cases)
    {
        for (const Case &c : cases) {
            const Result r = cli(c.args);
            const std::string line = c.args.join(' ').toStdString();
            EXPECT_EQ(r.status, c.status) << line;
            EXPECT_EQ(r.out, c.out) << line;
            EXPECT_EQ(r.err, c.err) << line;
        }
    }
    QTemporaryDir dir;
    // Initialised from dir, which must therefore be declared first: members are constructed in
    // declaration order.
    const QString archive = dir.filePath("m.big");
};

TEST_F(Patterns, NamesFoldersAndWildcardsSelectWhatTheySay)
{
    const QString a = archive;
    check({
        {{"list", a, "data\\ini\\weapon.ini"}, 0, "data\\ini\\weapon.ini\n", ""},
        {{"list", a, "data/ini/weapon.ini"}, 0, "data\\ini\\weapon.ini\n", ""},
        // A folder, in either spelling, takes what is under it and nothing beside it.
        {{"list", a, "data\\ini"}, 0, "data\\ini\\armor.ini\ndata\\ini\\weapon.ini\n", ""},
        {{"list", a, "data/ini/"}, 0, "data\\ini\\armor.ini\ndata\\ini\\weapon.ini\n", ""},
        {{"list", a, "*.dds"}, 0, "art\\Tex_a.dds\nart\\tex_b.dds\n", ""},
        {{"list", a, "data*weapon*"}, 0, "data\\ini\\weapon.ini\n", ""},
        {{"list", a, "art/*_[ab].dds"}, 0, "art\\Tex_a.dds\nart\\tex_b.dds\n", ""},
        // The games ignore letter case: what -i would add is told.
        {{"list", a, "art/tex_?.dds"}, 0, "art\\tex_b.dds\n",
         "quenbar-cli: 'art/tex_?.dds' matches 1 file; with -i (any letter case) it would match 1 more\n"},
        // Each name once, in the archive's order, however many patterns take it.
        {{"list", a, "*.ini", "data/ini/armor.ini"}, 0, "data\\ini\\armor.ini\ndata\\ini\\weapon.ini\n", ""},
        {{"cat", a, "data/ini/"}, 0, "AW", ""},
    });
}

TEST_F(Patterns, WhatIgnoringCaseWouldAddIsToldByEveryPatternCommand)
{
    const QString a = archive;
    const QByteArray note = "quenbar-cli: 'art/t*' matches 1 file; with -i (any letter case) it would match 1 more\n";
    check({
        {{"list", a, "art/t*"}, 0, "art\\tex_b.dds\n", note},
        {{"list", "--stored", a, "art/t*"}, 0, "art\\tex_b.dds\n", note},
        {{"cat", a, "art/t*"}, 0, "b", note},
        {{"list", "-i", a, "art/t*"}, 0, "art\\Tex_a.dds\nart\\tex_b.dds\n", ""},
        {{"list", a, "art/"}, 0, "art\\Tex_a.dds\nart\\tex_b.dds\n", ""},
    });
    // remove gives the same note and removes only tex_b.dds.
    const Result r = cli({"remove", a, "art/t*"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, note);
    EXPECT_EQ(cli({"list", a, "art/"}).out, "art\\Tex_a.dds\n");
}

TEST_F(Patterns, StoredOrderIsTheIndexs)
{
    // The index names b.txt twice, after another name.
    write_file(archive, archive_of({{"b.txt", "B"}, {"a.txt", "A"}, {"b.txt", "C"}}));
    check({
        {{"list", archive}, 0, "a.txt\nb.txt\n", ""},
        {{"list", "--stored", archive}, 0, "b.txt\na.txt\nb.txt\n", ""},
        {{"list", "--stored", "--long", archive, "b.txt"}, 0, "1\t63\tb.txt\n1\t65\tb.txt\n", ""},
        {{"list", "--stored", archive, "c.txt"}, 1, "", "quenbar-cli: File 'c.txt' does not exist\n"},
    });
}

TEST_F(Patterns, LetterCaseCountsUnlessIgnoredAndMissesAreNamed)
{
    const QString a = archive;
    check({
        {{"list", "-i", a, "art/tex_?.dds"}, 0, "art\\Tex_a.dds\nart\\tex_b.dds\n", ""},
        {{"list", "--ignore-case", a, "DATA\\INI\\WEAPON.INI"}, 0, "data\\ini\\weapon.ini\n", ""},
        {{"cat", "-i", a, "readme.txt"}, 0, "R", ""},
        {{"list", a, "readme.txt"}, 1, "",
         "quenbar-cli: File 'readme.txt' does not exist; did you mean 'Readme.TXT'?\n"},
        {{"cat", a, "Data/Ini/Weapon.ini"}, 1, "",
         "quenbar-cli: File 'Data/Ini/Weapon.ini' does not exist; did you mean 'data\\ini\\weapon.ini'?\n"},
        {{"list", a, "DATA/INI/"}, 1, "", "quenbar-cli: No file matches 'DATA/INI/'; did you mean 'data\\ini\\'?\n"},
        {{"list", a, "*.INI"}, 1, "",
         "quenbar-cli: No file matches '*.INI'; with -i (any letter case) it would match 2 files\n"},
        // The rest is done, then the miss fails the command.
        {{"list", a, "nothing", "*.dds"}, 1, "art\\Tex_a.dds\nart\\tex_b.dds\n",
         "quenbar-cli: File 'nothing' does not exist\n"},
        {{"cat", a, "art/tex_b.dds", "x*"}, 1, "b", "quenbar-cli: No file matches 'x*'\n"},
    });
}

TEST_F(Patterns, RemoveAndRenameTakeThemToo)
{
    const QString a = archive;
    check({
        // An unset shell variable removes nothing.
        {{"remove", a, ""}, 2, "", "quenbar-cli: PATTERN is empty\nTry 'quenbar-cli --help' for more information.\n"},
        {{"remove", a, "/"}, 1, "", "quenbar-cli: No file matches '/'\n"},
        {{"list", a}, 0, "Readme.TXT\nart\\Tex_a.dds\nart\\tex_b.dds\ndata\\ini2.txt\ndata\\ini\\armor.ini\n"
                        "data\\ini\\weapon.ini\n", ""},
        {{"remove", a, "data/ini", "*.Txt"}, 1, "",
         "quenbar-cli: No file matches '*.Txt'; with -i (any letter case) it would match 2 files\n"},
        {{"list", a}, 0, "Readme.TXT\nart\\Tex_a.dds\nart\\tex_b.dds\ndata\\ini2.txt\n", ""},
        {{"rename", a, "README.txt", "x.txt"}, 1, "",
         "quenbar-cli: File 'README.txt' does not exist; did you mean 'Readme.TXT'?\n"},
        {{"rename", "-i", a, "README.txt", "x.txt"}, 0, "", ""},
        {{"remove", "-i", a, "ART/"}, 0, "", ""},
        {{"list", a}, 0, "data\\ini2.txt\nx.txt\n", ""},
    });
}

TEST(CliExtract, FolderPatternWritesOnlyWhatIsUnderIt)
{
    QTemporaryDir dir;
    write_file(dir.filePath("m.big"), archive_of({{"data\\ini2.txt", "2"}, {"data\\ini\\a.ini", "A"}, {"x.txt", "X"}}));
    const Result r = cli({"extract", dir.filePath("m.big"), dir.filePath("out"), "data/ini/"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(read_file(dir.filePath("out/data/ini/a.ini")), "A");
    // data\ini2.txt is not under data/ini/, so out/data holds only the ini folder.
    EXPECT_EQ(QDir(dir.filePath("out/data")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"ini"});
    EXPECT_FALSE(QFile::exists(dir.filePath("out/x.txt")));
}

// Patterns read the index's records without building the archive's map: an
// index out of order, naming a file twice, must still give what the whole
// archive gives (sorted names, each once, the later record's bytes).
TEST(CliExtract, PatternsOverAnUnsortedIndexWithARepeatedNameGiveWhatTheWholeArchiveGives)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("m.big");
    // Four records in the index: d\b.txt twice, its later record holding "new".
    write_file(a, archive_of({{"d\\b.txt", "old"}, {"x.txt", "X"}, {"d\\a.txt", "A"}, {"d\\b.txt", "new"}}));
    EXPECT_EQ(cli({"list", a}).out, "d\\a.txt\nd\\b.txt\nx.txt\n");
    EXPECT_EQ(cli({"list", a, "d/"}).out, "d\\a.txt\nd\\b.txt\n");
    // The long listing of d/b.txt must equal the whole archive's second line, the entry shown for
    // d\b.txt.
    EXPECT_EQ(cli({"list", "--long", a, "d/b.txt"}).out, cli({"list", "--long", a}).out.split('\n')[1] + '\n');
    // Both names under d/, each once in sorted order, with the later record's bytes.
    EXPECT_EQ(cli({"cat", a, "d/"}).out, "Anew");
    // -i after the patterns is still taken as an option.
    const Result r = cli({"extract", a, dir.filePath("out"), "D/*", "-i"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(read_file(dir.filePath("out/d/b.txt")), "new");
    EXPECT_EQ(read_file(dir.filePath("out/d/a.txt")), "A");
    // Where only letter case differs, the suggestion is the first name as listed.
    EXPECT_EQ(cli({"cat", a, "D/"}).err, "quenbar-cli: No file matches 'D/'; did you mean 'd\\'?\n");
}

TEST(CliExtract, AbsoluteNamesLandUnderDestWithOneWarningAndDotDotStaysRefused)
{
    QTemporaryDir dir;
    write_file(dir.filePath("abs.big"), archive_of({{"/../evil.txt", "E"},
                                                     {"/test/hello.txt", "H"},
                                                     {"/test/world.txt", "W"},
                                                     {"C:\\x\\y.txt", "Y"}}));
    const Result r = cli({"extract", dir.filePath("abs.big"), dir.filePath("out")});
    EXPECT_EQ(r.status, 1);
    // Each kind of leading root is warned about once, not once per name, and the status is 1 only
    // for the refused '..' name.
    EXPECT_EQ(r.err, "quenbar-cli: Removing leading '/' from archive names\n"
                     "quenbar-cli: Removing leading 'C:\\' from archive names\n"
                     "quenbar-cli: Cannot extract '/../evil.txt': its '..' parts would leave the target folder\n");
    EXPECT_EQ(read_file(dir.filePath("out/test/hello.txt")), "H");
    EXPECT_EQ(read_file(dir.filePath("out/test/world.txt")), "W");
    EXPECT_EQ(read_file(dir.filePath("out/x/y.txt")), "Y");
    // The refused name lands neither beside out nor inside it.
    EXPECT_FALSE(QFile::exists(dir.filePath("evil.txt")));
    EXPECT_FALSE(QFile::exists(dir.filePath("out/evil.txt")));
    // "/" is the folder of the absolute names.
    EXPECT_EQ(cli({"list", dir.filePath("abs.big"), "/"}).out, "/../evil.txt\n/test/hello.txt\n/test/world.txt\n");
}

TEST(CliExtract, NamesThatLandOnOneFileAreNamedInAWarning)
{
    QTemporaryDir dir;
    // Three spellings reduce to a/b.txt; each pair that collides gets a warning naming which one
    // the file ends up holding.
    write_file(dir.filePath("m.big"), archive_of({{"a\\.\\b.txt", "1"}, {"a\\\\b.txt", "2"}, {"a\\b.txt", "3"}}));
    const Result r = cli({"extract", dir.filePath("m.big"), dir.filePath("out")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "quenbar-cli: 'a\\.\\b.txt' and 'a\\\\b.txt' both extract to 'a/b.txt'; it holds 'a\\\\b.txt'\n"
                     "quenbar-cli: 'a\\\\b.txt' and 'a\\b.txt' both extract to 'a/b.txt'; it holds 'a\\b.txt'\n");
    // The last record wins: the file holds "3", and the warnings alone do not fail the command.
    EXPECT_EQ(read_file(dir.filePath("out/a/b.txt")), "3");
}

TEST(CliExtract, AFileCutShortIsReadAsFarAsItGoesWithAWarning)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("cut.big");
    // The index promises ten bytes of z.bin; the file ends after four.
    write_file(archive, archive_of({{"ok.txt", "OK"}, {"z.bin", "1234567890"}}, 6));
    const QByteArray warning = "quenbar-cli: 'z.bin' runs past the end of the archive: 6 of its 10 bytes are missing\n";
    Result r = cli({"cat", archive, "ok.txt", "z.bin"});
    EXPECT_EQ(r.status, 1);
    // The four bytes that exist are written after OK, then the status is 1.
    EXPECT_EQ(r.out, "OK1234");
    EXPECT_EQ(r.err, warning);
    r = cli({"extract", archive, dir.filePath("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, warning);
    EXPECT_EQ(read_file(dir.filePath("out/ok.txt")), "OK");
    // The short z.bin is kept with the bytes there were.
    EXPECT_EQ(read_file(dir.filePath("out/z.bin")), "1234");
    // diff compares what is there, and says what is not.
    const QString whole = dir.filePath("whole.big");
    write_file(whole, archive_of({{"ok.txt", "OK"}, {"z.bin", "1234567890"}}));
    r = cli({"diff", whole, archive});
    EXPECT_EQ(r.status, 1);
    // The cut file compares as different, and the warning still goes to stderr.
    EXPECT_EQ(r.out, "~ z.bin\n");
    EXPECT_EQ(r.err, warning);
    // A whole file reads without a word.
    r = cli({"cat", archive, "ok.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(CliExtract, EveryByteValueAndNonLatinNamesComeOutExact)
{
    QTemporaryDir dir;
    QByteArray all;
    // Every byte value from 0 to 255 in one file.
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString name = QString::fromUtf8("data\\caf\xC3\xA9\\\xC3\xA6.bin"); // Latin-1 letters
    write_file(dir.filePath("m.big"), archive_of({{name, all}}));
    // A folder pattern with a Latin-1 letter selects the file under it.
    Result r = cli({"extract", dir.filePath("m.big"), dir.filePath("out"), QString::fromUtf8("data/caf\xC3\xA9/")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(read_file(dir.filePath(QString::fromUtf8("out/data/caf\xC3\xA9/\xC3\xA6.bin"))), all);
    // With -i the name is given in other letter case, Latin-1 letters included, and still finds
    // the file.
    r = cli({"cat", "-i", dir.filePath("m.big"), QString::fromUtf8("DATA/CAF\xC3\x89/\xC3\x86.BIN")});
    EXPECT_EQ(r.out, all);
}

} // namespace
