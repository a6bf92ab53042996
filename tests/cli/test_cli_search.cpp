// quenbar-cli search across encodings, and the progress line of long commands.

#include "cli_fixtures.h"
#include "cli/progress.h"
#include "kistlib/kistlib.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

using namespace cli_fixtures;

// Returns all 256 byte values, 0 through 255, in order.
QByteArray every_byte()
{
    QByteArray bytes;
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    return bytes;
}

// Four files in one archive. The first case shows that only sam.str decodes as utf_16, since the
// other three are skipped. Skipped files are counted on standard error, and do not change the
// status when another file matches.
TEST(CliSearch, FilesThatDoNotDecodeAreSkippedAndCounted)
{
    QTemporaryDir dir;
    write_file(dir.filePath("mod/all.bin"), every_byte());
    write_file(dir.filePath("mod/cafe.txt"), "caf\xE9!");
    write_file(dir.filePath("mod/odd.bin"), "odd");
    // The length 8 is given because the bytes contain zeros, which would otherwise end the
    // literal.
    write_file(dir.filePath("mod/sam.str"), QByteArray("\xFF\xFES\0a\0m\0", 8));
    ASSERT_EQ(cli({"pack", dir.filePath("mod"), dir.filePath("m.big")}).status, 0);
    const QString archive = dir.filePath("m.big");
    const QString missing = dir.filePath("missing.big");
    const struct {
        QStringList args;
        int status;
        QByteArray out, err;
    } cases[] = {
        {{"search", archive, "Sam", "--encoding", "utf_16"}, 0, "Found 1 instance over 1 file\nsam.str\n",
         "quenbar-cli: 3 files could not be decoded as utf_16 and were skipped\n"},
        {{"search", "-l", archive, "d", "--encoding=utf_8"}, 0, "odd.bin\n",
         "quenbar-cli: 3 files could not be decoded as utf_8 and were skipped\n"},
        {{"search", archive, "x", "--encoding", "ascii"}, 1, "Found 0 instances over 0 files\n",
         "quenbar-cli: 3 files could not be decoded as ascii and were skipped\n"},
        {{"search", "-c", "-i", archive, QString::fromLatin1("\xC9")}, 0, "all.bin:2\ncafe.txt:1\n", ""},
        {{"search", archive, QString::fromUtf8("\xD0\x96")}, 1, "Found 0 instances over 0 files\n", ""},
        {{"search", archive, QString::fromUtf8("\xD0\x96"), "--encoding", "utf_8"}, 1,
         "Found 0 instances over 0 files\n", "quenbar-cli: 3 files could not be decoded as utf_8 and were skipped\n"},
        {{"search", archive, "(", "--regex", "--encoding", "utf_16"}, 2, "",
         "quenbar-cli: Invalid regular expression: missing closing parenthesis at position 1\n"},
        {{"search", missing, "x"}, 2, "", "quenbar-cli: File '" + missing.toUtf8() + "' not found\n"},
        {{"search", archive, "x", "--encoding", "klingon"}, 2, "", ""},
    };
    for (const auto &c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.out, c.out) << c.args.join(' ').toStdString();
        // Standard error is compared in every case except a status-2 case with no expected text.
        if (!c.err.isEmpty() || c.status != 2) {
            EXPECT_EQ(r.err, c.err) << c.args.join(' ').toStdString();
        }
    }
}

// With several archives, each file is prefixed by its archive's path. -n prints matching lines and
// moves the summary to standard error. -h drops the prefix and -H forces it. A missing archive
// gives status 2 but does not stop the others.
TEST(CliSearch, SeveralArchivesAndLinesAsGrepHasThem)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.big");
    const QString b = dir.filePath("b.big");
    // w.ini has CRLF endings, yet "Weapon Sword" is printed without its carriage return.
    write_file(a, archive_of({{"w.ini", "Weapon Sword\r\nArmor\r\nSword sword\n"}, {"x.ini", "none"}}));
    write_file(b, archive_of({{"s.ini", "a sword"}}));
    const QByteArray pa = a.toUtf8(), pb = b.toUtf8();
    const struct {
        QStringList args;
        int status;
        QByteArray out, err;
    } cases[] = {
        {{"search", a, "Sword"}, 0, "Found 2 instances over 1 file\nw.ini\n", ""},
        {{"search", a, b, "-i", "sword"}, 0,
         "Found 4 instances over 2 files\n" + pa + ":w.ini\n" + pb + ":s.ini\n", ""},
        {{"search", "-n", a, "Sword"}, 0, "w.ini:1:Weapon Sword\nw.ini:3:Sword sword\n",
         "quenbar-cli: Found 2 instances over 1 file\n"},
        {{"search", "-n", "-H", a, "Armor"}, 0, pa + ":w.ini:2:Armor\n",
         "quenbar-cli: Found 1 instance over 1 file\n"},
        {{"search", "-n", "-h", a, b, "--regex", "[a ]sword"}, 0, "w.ini:3:Sword sword\ns.ini:1:a sword\n",
         "quenbar-cli: Found 2 instances over 2 files\n"},
        {{"search", "-c", a, b, "sword"}, 0, pa + ":w.ini:1\n" + pb + ":s.ini:1\n", ""},
        {{"search", "-l", a, dir.filePath("none.big"), "Sword"}, 2, pa + ":w.ini\n",
         "quenbar-cli: File '" + dir.filePath("none.big").toUtf8() + "' not found\n"},
    };
    for (const auto &c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.out, c.out) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.err) << c.args.join(' ').toStdString();
    }
}

// Matches never join the end of one file to the start of the next, and names only in the index are
// not searched. ^ and $ match at each file's own start and end: "b$" matches the end of "xxab" and
// "^c" the start of "cdyy".
TEST(CliSearch, AMatchLiesInsideOneFile)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.big");
    write_file(a, archive_of({{"one.txt", "xxab"}, {"two.txt", "cdyy"}}));
    const struct {
        QStringList args;
        int status;
        QByteArray out;
    } cases[] = {
        {{"search", a, "abcd"}, 1, "Found 0 instances over 0 files\n"},
        {{"search", a, "--regex", "ab\\s*cd"}, 1, "Found 0 instances over 0 files\n"},
        {{"search", a, "two.txt"}, 1, "Found 0 instances over 0 files\n"}, // only in the index
        {{"search", a, "x"}, 0, "Found 2 instances over 1 file\none.txt\n"},
        {{"search", "-c", a, "x"}, 0, "one.txt:2\n"},
        {{"search", "-c", a, "--regex", "^c|b$"}, 0, "one.txt:1\ntwo.txt:1\n"},
    };
    for (const auto &c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.out, c.out) << c.args.join(' ').toStdString();
    }
}

// The second argument to archive_of is 4. The message reports that 4 of b.ini's 14 bytes are
// missing, and the search fails with status 1 even though a.ini matches.
TEST(CliSearch, AFileCutShortIsToldAndFails)
{
    QTemporaryDir dir;
    write_file(dir.filePath("m.big"), archive_of({{"a.ini", "Sword"}, {"b.ini", "Sword and more"}}, 4));
    const Result r = cli({"search", dir.filePath("m.big"), "Sword"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quenbar-cli: 'b.ini' runs past the end of the archive: 4 of its 14 bytes are missing\n");
}

// cli() reads standard error back rather than giving it a terminal, and each of these four
// commands must leave it empty.
TEST(CliProgress, NothingOnStandardErrorWhenItIsNotATerminal)
{
    QTemporaryDir dir;
    write_file(dir.filePath("mod/a.ini"), "Sword");
    write_file(dir.filePath("b.ini"), "Axe");
    for (const QStringList &args :
         {QStringList{"pack", dir.filePath("mod"), dir.filePath("m.big")},
          QStringList{"search", dir.filePath("m.big"), "Sword"},
          QStringList{"extract", dir.filePath("m.big"), dir.filePath("out")},
          QStringList{"add", dir.filePath("m.big"), "b.ini", dir.filePath("b.ini")}}) {
        const Result r = cli(args);
        EXPECT_EQ(r.status, 0) << args.join(' ').toStdString();
        EXPECT_EQ(r.err, "") << args.join(' ').toStdString();
    }
}

// Sizes use units of 1024. 1536 << 10 = 1572864 bytes is 1.50 MB of 3 << 20 = 3.00 MB, and 1572864
// bytes over 2000 ms is 768.00 KB/s. Zero elapsed time leaves out the rate, and a zero total
// leaves out "/total" and "of total".
TEST(CliProgress, LineSaysFilesBytesAndRate)
{
    const struct {
        qint64 files, total_files, bytes, total_bytes, elapsed_ms;
        QByteArray line;
    } cases[] = {
        {12, 40, 1536 << 10, 3 << 20, 2000, "Searching: 12/40 files, 1.50 MB of 3.00 MB, 768.00 KB/s"},
        {0, 40, 0, 3 << 20, 0, "Searching: 0/40 files, 0.00 B of 3.00 MB"},
        {3, 0, 100, 0, 50, "Searching: 3 files, 100.00 B"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProgressLine::format("Searching", c.files, c.total_files, c.bytes, c.total_bytes, c.elapsed_ms),
                  c.line);
}

// Standard error goes to a pseudo-terminal, so progress is drawn. Every update starts with a
// carriage return, and the line is erased at the end, so no newline reaches the terminal.
TEST(CliProgress, DrawnInPlaceAndClearedOnATerminal)
{
    QTemporaryDir dir;
    write_file(dir.filePath("mod/a.ini"), "Sword");
    ASSERT_EQ(cli({"pack", dir.filePath("mod"), dir.filePath("m.big")}).status, 0);
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The child opens the terminal by its device path, through setStandardErrorFile.
    const QString terminal = QString::fromLocal8Bit(ttyname(slave));
    const Result r = cli({"search", dir.filePath("m.big"), "Sword"},
                         [&](QProcess &process) { process.setStandardErrorFile(terminal); });
    ::close(slave);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Found 1 instance over 1 file\na.ini\n");
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    QByteArray shown;
    char buffer[4096];
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, got);
    ::close(master);
    EXPECT_TRUE(shown.startsWith("\rSearching: 0/1 files")) << shown.toStdString();
    // The end is a carriage return followed by ESC [K, which erases to the end of the line.
    EXPECT_TRUE(shown.endsWith("\r\x1b[K")) << shown.toStdString();
    EXPECT_FALSE(shown.contains('\n')) << shown.toStdString();
}

} // namespace
