// quenbar-cli overlay and which over a small game folder.

#include "support/game_fixtures.h"
#include "cli_fixtures.h"

#include <gtest/gtest.h>

namespace {

using namespace cli_fixtures;

// Four sources: INIZH.big, !mymod.big, a Patch.big in a subfolder that stores names with "/" and
// capitals, and a loose armor.ini. Each of the two names has more than one holder.
class Overlay : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.archive("INIZH.big", {{"Data\\INI\\Weapon.ini", "zh"}, {"data\\ini\\armor.ini", "zh armor"}});
        folder.archive("!mymod.big", {{"data\\ini\\weapon.ini", "mod"}, {"art\\new.tga", "tga"}});
        folder.archive("mods/Patch.big", {{"DATA/INI/WEAPON.INI", "patch!"}});
        folder.loose("data/ini/armor.ini", "loose");
    }
    fixtures::GameFolder folder;
};

// Each name appears once with its winner: !mymod.big for weapon.ini, and the loose file for
// armor.ini. --conflicts lists only names with several holders, winner first.
TEST_F(Overlay, ListsEachNameWithItsProvider)
{
    Result r = cli({"overlay", folder.path()});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "art\\new.tga\t!mymod.big\n"
                     "data\\ini\\armor.ini\t(loose files)\n"
                     "data\\ini\\weapon.ini\t!mymod.big\n");
    EXPECT_EQ(r.err, "");

    r = cli({"overlay", folder.path(), "--conflicts"});
    EXPECT_EQ(r.out, "data\\ini\\armor.ini\t(loose files)\tINIZH.big\n"
                     "data\\ini\\weapon.ini\t!mymod.big\tINIZH.big\tmods/Patch.big\n");

    // Patterns are matched whole, without case, "/" for "\".
    r = cli({"overlay", folder.path(), "DATA/*/weapon.*", "*.tga"});
    EXPECT_EQ(r.out, "art\\new.tga\t!mymod.big\ndata\\ini\\weapon.ini\t!mymod.big\n");

    // The order puts Patch.big before INIZH.big and leaves !mymod.big last, so Patch's spelling of
    // the name wins. The loose armor still wins. Lines stay in name order without regard to case,
    // so armor comes before DATA.
    r = cli({"overlay", "--order", "Patch.big,INIZH.big", folder.path(), "--conflicts"});
    EXPECT_EQ(r.out, "data\\ini\\armor.ini\t(loose files)\tINIZH.big\n"
                     "DATA/INI/WEAPON.INI\tmods/Patch.big\tINIZH.big\t!mymod.big\n");
}

TEST_F(Overlay, WhichPrintsHoldersWinnerFirst)
{
    Result r = cli({"which", folder.path(), "data/ini/WEAPON.ini"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // The middle field is the entry's size: "mod" is 3, "zh" is 2 and "patch!" is 6.
    EXPECT_EQ(r.out, "!mymod.big\t3\tdata\\ini\\weapon.ini\n"
                     "INIZH.big\t2\tData\\INI\\Weapon.ini\n"
                     "mods/Patch.big\t6\tDATA/INI/WEAPON.INI\n");

    r = cli({"which", "--order=INIZH.big", folder.path(), "data\\ini\\weapon.ini"});
    EXPECT_TRUE(r.out.startsWith("INIZH.big\t")) << r.out.toStdString();

    // An unheld name exits 1 and prints nothing on standard output.
    r = cli({"which", folder.path(), "data\\ini\\missing.ini"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.contains("holds 'data\\ini\\missing.ini'")) << r.err.toStdString();
}

// 4000 names, each in INIZH.big or Patch.big by i % 3, and every fourth also in !mod.big in
// capitals, where it wins. For example, i = 12 gives "DATA\INI\UNIT0012.INI\t!mod.big\tPatch.big"
// among the conflicts.
TEST(OverlayLarge, EveryNameOnceInNameOrder)
{
    // Enough names for the work to be shared between two threads, whose
    // lines must still come out in one order. INIZH.big holds two names in
    // three, the patch the third, the mod every fourth in capitals, each
    // archive listing them from the last.
    fixtures::GameFolder folder;
    fixtures::Files base, patch, mod;
    QByteArray expected, conflicts;
    // Counting down makes each archive store its names from the last, so the output order cannot
    // come from storage order.
    for (int i = 3999; i >= 0; --i) {
        // The field width of 4 with '0' gives names like unit0007.
        const QString name = QStringLiteral("data\\ini\\unit%1.ini").arg(i, 4, 10, QLatin1Char('0'));
        (i % 3 ? base : patch).emplace_back(name, "x");
        if (i % 4 == 0)
            mod.emplace_back(name.toUpper(), "m");
    }
    folder.archive("INIZH.big", base);
    folder.archive("Patch.big", patch);
    folder.archive("!mod.big", mod);
    for (int i = 0; i < 4000; ++i) {
        const QByteArray name = QStringLiteral("data\\ini\\unit%1.ini").arg(i, 4, 10, QLatin1Char('0')).toLatin1();
        const QByteArray other = i % 3 ? "INIZH.big" : "Patch.big";
        if (i % 4 == 0) {
            expected += name.toUpper() + "\t!mod.big\n";
            conflicts += name.toUpper() + "\t!mod.big\t" + other + "\n";
        } else {
            expected += name + "\t" + other + "\n";
        }
    }
    Result r = cli({"overlay", folder.path()});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out == expected);
    r = cli({"overlay", folder.path(), "--conflicts"});
    EXPECT_TRUE(r.out == conflicts);
}

// A three-byte "BIG" file is reported and skipped, but the lookup still answers from the other
// archives and exits 1. A missing folder is an error too, while bad usage exits 2 with nothing on
// standard output.
TEST_F(Overlay, ErrorsAndUsage)
{
    // An unreadable archive is reported and left out; the rest still answers.
    folder.loose("broken.big", "BIG");
    Result r = cli({"which", folder.path(), "art\\new.tga"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "!mymod.big\t3\tart\\new.tga\n");
    EXPECT_EQ(r.err, "quenbar-cli: Cannot read 'broken.big': Not a BIG archive: 3 bytes are too few for "
                     "the 16-byte header\n");

    r = cli({"overlay", folder.path() + "/nothing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith("quenbar-cli: Folder '")) << r.err.toStdString();

    // The cases are a missing folder, a missing name, --order without a value, --order naming no
    // archive, and an unknown option.
    for (const QStringList &args : {QStringList{"overlay"}, QStringList{"which", folder.path()},
                                    QStringList{"overlay", folder.path(), "--order"},
                                    QStringList{"overlay", folder.path(), "--order", "nope.big"},
                                    QStringList{"which", folder.path(), "a", "--bogus"}}) {
        r = cli(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.contains("usage: quenbar-cli")) << r.err.toStdString();
    }
}

// A text file named .big and a folder that cannot be entered are both reported and make the
// command exit 1. The readable archives are still listed.
TEST_F(Overlay, WhatCannotBeReadIsNamedAndFails)
{
    // A text file named .big is no archive, and a folder that cannot be
    // entered hides what it holds.
    folder.loose("notes.big", "just some text, long enough for a header");
    folder.archive("secret/deep.big", {{"x.ini", "x"}});
    const Result r = cli_process({"overlay", folder.path()}, deny("secret"));
    EXPECT_EQ(r.status, 1);
    // The folder is named by its full path, but the file in the next message only by its name
    // inside the game folder.
    EXPECT_TRUE(r.err.contains("quenbar-cli: Cannot read '" + folder.path().toUtf8() + "/secret': Permission denied\n"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("quenbar-cli: Cannot read 'notes.big': not a BIG archive (no BIG4/BIGF magic)\n"))
        << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("art\\new.tga\t!mymod.big\n"));
}

// Searching a game folder reads only each name's winning version, so INIZH's weapon.ini and the
// patch's copy are never searched. "o" finds two in the loose "loose" and one in the mod's "mod",
// three in all.
TEST_F(Overlay, SearchTakesTheVersionTheGameTakes)
{
    const QByteArray mod = folder.path("!mymod.big").toUtf8() + ':';
    const QByteArray loose = folder.path().toUtf8() + ':';
    const QByteArray zh = folder.path("INIZH.big").toUtf8() + ':';
    const struct {
        QStringList args;
        int status;
        QByteArray out, err;
    } cases[] = {
        // Only the providing version: not INIZH's weapon nor the patch's.
        {{"search", folder.path(), "o"}, 0,
         "Found 3 instances over 2 files\n" + loose + "data\\ini\\armor.ini\n" + mod + "data\\ini\\weapon.ini\n", ""},
        {{"search", folder.path(), "zh"}, 1, "Found 0 instances over 0 files\n", ""},
        {{"search", "-n", folder.path(), "mod"}, 0, mod + "data\\ini\\weapon.ini:1:mod\n",
         "quenbar-cli: Found 1 instance over 1 file\n"},
        {{"search", "-n", "-h", folder.path(), "mod"}, 0, "data\\ini\\weapon.ini:1:mod\n",
         "quenbar-cli: Found 1 instance over 1 file\n"},
        // A folder named as given, its archives under it.
        {{"search", "-l", "mods/..", "patch"}, 1, "", ""},
        {{"search", "-l", ".", "mod"}, 0, "./!mymod.big:data\\ini\\weapon.ini\n", ""},
        // A folder beside an archive.
        {{"search", "-c", folder.path("INIZH.big"), folder.path(), "--regex", "^[lz]"}, 0,
         zh + "Data\\INI\\Weapon.ini:1\n" + zh + "data\\ini\\armor.ini:1\n" + loose + "data\\ini\\armor.ini:1\n", ""},
    };
    // Some cases pass relative paths, so the working directory moves to the game folder. It is
    // restored afterwards, which the failed EXPECTs do not prevent.
    const QString here = QDir::currentPath();
    QDir::setCurrent(folder.path());
    for (const auto &c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.out, c.out) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.err) << c.args.join(' ').toStdString();
    }
    QDir::setCurrent(here);
}

// A pattern that matches nothing is reported and sets status 1, while the other patterns still
// print. Odd names are escaped in output and error text alike, including names and patterns given
// on the command line.
TEST_F(Overlay, PatternsThatMatchNothingAndOddNamesAreTold)
{
    folder.archive("odd.big", {{"bad\nname\x1b]0;title\x07.ini", "x"}});
    Result r = cli({"overlay", folder.path(), "nothere*", "art/*"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "art\\new.tga\t!mymod.big\n");
    EXPECT_EQ(r.err, "quenbar-cli: No name matches 'nothere*'\n");
    r = cli({"overlay", folder.path(), "bad*"});
    EXPECT_EQ(r.out, "bad\\nname\\x1b]0;title\\x07.ini\todd.big\n");
    // which takes the raw name with its control characters and prints it escaped.
    r = cli({"which", folder.path(), "bad\nname\x1b]0;title\x07.ini"});
    EXPECT_EQ(r.out, "odd.big\t1\tbad\\nname\\x1b]0;title\\x07.ini\n");
    // Names asked for and not found are told escaped too.
    r = cli({"which", folder.path(), "no\nname\x1b]0;title\x07.ini"});
    EXPECT_EQ(r.err, "quenbar-cli: No source in '" + folder.path().toUtf8()
                         + "' holds 'no\\nname\\x1b]0;title\\x07.ini'\n");
    r = cli({"overlay", folder.path(), "no\nname\x1b*"});
    EXPECT_EQ(r.err, "quenbar-cli: No name matches 'no\\nname\\x1b*'\n");
}

} // namespace
