// quenbar-cli on the files and streams a build script really meets: links,
// read-only archives, two scripts at once, full disks and hostile names.

#include "support/cah_fixtures.h"
#include "cli_fixtures.h"
#include "kistlib/kistlib.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace cli_fixtures;

// Each test runs twice, once per value of the parameter: true puts "--large" before the arguments
// of run() and false puts "--memory". Each test also gets its own temporary folder.
class CliSafety : public ::testing::TestWithParam<bool> {
protected:
    // The same commands through the archive's file and in memory.
    QStringList mode(QStringList args) const
    {
        // The flag is prepended, so it comes before the subcommand: {"remove", x, "a.txt"} becomes
        // {"--memory", "remove", x, "a.txt"}.
        args.prepend(GetParam() ? "--large" : "--memory");
        return args;
    }
    // Only run() adds the mode flag. Direct cli() calls carry no flag, so setup steps such as pack
    // and checks such as list run the same way in both instances.
    Result run(const QStringList &args, const std::function<void(QProcess &)> &prepare = {})
    {
        return cli(mode(args), prepare);
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    // m.big holding a.txt ("A") and b.txt ("B").
    QString make_archive()
    {
        // The pack goes through cli() without a mode flag. EXPECT_EQ rather than ASSERT_EQ lets a
        // test go on even if the pack fails, and its own checks then report the failure.
        write_file(path("mod/a.txt"), "A");
        write_file(path("mod/b.txt"), "B");
        EXPECT_EQ(cli({"pack", path("mod"), path("m.big")}).status, 0);
        return path("m.big");
    }
    // QTemporaryDir removes the folder and everything in it when the fixture is destroyed, so no
    // test sees another's files.
    QTemporaryDir dir;
};

// The generated names end in "Memory" for false and "Large" for true, so a failing run shows which
// mode it used.
INSTANTIATE_TEST_SUITE_P(Kinds, CliSafety, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Large" : "Memory"; });

// Limits the address space of the process, so that reading a large file into
// memory fails.
std::function<void(QProcess &)> memory_limit(rlim_t bytes)
{
    // The returned callback only installs the limit. setChildProcessModifier runs the inner lambda
    // in the child after the fork and before the program starts, so the test process itself stays
    // unlimited. The soft and hard limits are both set to bytes, so the child cannot raise them
    // again.
    return [bytes](QProcess &process) {
        process.setChildProcessModifier([bytes] {
            rlimit rl{bytes, bytes};
            ::setrlimit(RLIMIT_AS, &rl);
        });
    };
}

TEST_P(CliSafety, EditsThroughALinkChangeItsTargetAndKeepTheLink)
{
    const QString real = make_archive();
    // The link target "m.big" is relative, so it resolves against the link's own folder, not the
    // working directory.
    ASSERT_EQ(::symlink("m.big", QFile::encodeName(path("link.big")).constData()), 0);
    write_file(path("c.txt"), "C");
    EXPECT_EQ(run({"remove", path("link.big"), "a.txt"}).status, 0);
    EXPECT_EQ(run({"add", path("link.big"), "c.txt", path("c.txt")}).status, 0);
    EXPECT_EQ(run({"rename", path("link.big"), "b.txt", "d.txt"}).status, 0);
    // isSymLink() looks at the link itself, so this fails if saving replaced the link with a plain
    // file.
    EXPECT_TRUE(QFileInfo(path("link.big")).isSymLink());
    // Listing by the real path proves the edits reached the target rather than a new file at the
    // link's path.
    EXPECT_EQ(cli({"list", real}).out, "c.txt\nd.txt\n");
}

TEST_P(CliSafety, ReadOnlyArchiveIsRefused)
{
    const QString archive = make_archive();
    const QByteArray before = read_file(archive);
    // Mode 0444 makes the file read-only for everyone. The later byte comparison shows that a
    // refused edit leaves the archive exactly as it was.
    ASSERT_EQ(::chmod(QFile::encodeName(archive).constData(), 0444), 0);
    const Result r = run({"remove", archive, "a.txt"});
    EXPECT_EQ(r.status, 1);
    // The message ends with the system's text for the error, after the quoted path.
    EXPECT_EQ(r.err, "quenbar-cli: Could not write '" + archive.toUtf8() + "': Permission denied\n");
    EXPECT_EQ(read_file(archive), before);
}

// Two add processes race on one archive, four times. Each writer either succeeds and its entry is
// present, or it fails with the busy message and its entry is absent. Both may succeed if their
// saves happen one after the other.
TEST_P(CliSafety, TwoWritersAtOnceNeverLoseAnEdit)
{
    // Large enough that the saves overlap.
    write_file(path("mod/big.bin"), QByteArray(16 << 20, 'x'));
    // The 16 MiB entry makes each save take long enough for the two writers to overlap.
    ASSERT_EQ(cli({"pack", path("mod"), path("m.big")}).status, 0);
    write_file(path("new.txt"), "N");
    // Entries from earlier trials stay in the archive. The trial number in each name keeps the
    // names from colliding across trials.
    for (int trial = 0; trial < 4; ++trial) {
        QStringList names;
        std::vector<std::unique_ptr<QProcess>> writers;
        for (int writer = 0; writer < 2; ++writer) {
            // Trial 2, writer 1 adds "n2-1.txt"; both writers add the same content from new.txt.
            names.append(QStringLiteral("n%1-%2.txt").arg(trial).arg(writer));
            writers.push_back(std::make_unique<QProcess>());
            // start() does not wait, so both writers are running before either is waited on.
            writers.back()->start(QStringLiteral(QUENBAR_CLI),
                                  mode({"add", path("m.big"), names.back(), path("new.txt")}));
        }
        // The listing is taken only after both writers have finished, each given up to 60 s, so it
        // shows the final state of the archive.
        const QByteArray listed = [&] {
            for (auto &writer : writers)
                writer->waitForFinished(60000);
            return cli({"list", path("m.big")}).out;
        }();
        for (int writer = 0; writer < 2; ++writer) {
            const QProcess &process = *writers[size_t(writer)];
            // The process has finished, so its whole standard error is already buffered and can be
            // read in one call.
            const QByteArray err = writers[size_t(writer)]->readAllStandardError();
            // A zero exit is a reported success, so that writer's name must appear in the listing.
            if (process.exitCode() == 0) {
                EXPECT_TRUE(listed.contains(names[writer].toUtf8())) << "a reported edit was lost";
            } else {
                // Only the message of a busy archive excuses a failure.
                EXPECT_EQ(err, "quenbar-cli: The archive '" + path("m.big").toUtf8()
                                   + "' is being changed by another program. Try again when it "
                                     "has finished\n");
                // A writer that gave up must leave no trace of its entry.
                EXPECT_FALSE(listed.contains(names[writer].toUtf8()));
            }
        }
    }
}

TEST_P(CliSafety, PackLeavesItsOwnOutputOut)
{
    write_file(path("mod/a.txt"), "A");
    ASSERT_EQ(run({"pack", path("mod"), path("mod/out.big")}).status, 0);
    const QByteArray first = read_file(path("mod/out.big"));
    ASSERT_EQ(run({"pack", path("mod"), path("mod/out.big")}).status, 0);
    EXPECT_EQ(read_file(path("mod/out.big")), first);
    EXPECT_EQ(cli({"list", path("mod/out.big")}).out, "a.txt\n");
}

// Each bad name is tried with both add and rename. The expected message is built from
// kistlib::extraction_refusal on the stored form, so this checks that the wording matches the
// check used on extraction. After all fourteen attempts, the archive bytes must be unchanged.
TEST_P(CliSafety, AddAndRenameRefuseNamesThatCouldNotBeExtracted)
{
    const QString archive = make_archive();
    const QByteArray before = read_file(archive);
    for (const char *bad : {"", ".", "..\\x", "/abs.txt", "C:\\x.txt", "data\\", "a/../../x"}) {
        const QString name = QString::fromLatin1(bad);
        // The copy keeps name intact, because QString::replace changes the string in place. For
        // example, "a/../../x" is stored as "a\..\..\x" and "/abs.txt" as "\abs.txt".
        const QString stored = QString(name).replace('/', '\\');
        const QByteArray expected = "quenbar-cli: The name '" + stored.toUtf8() + "' cannot be used: "
                                    + kistlib::extraction_refusal(stored).toUtf8() + "\n";
        // Add is given the original name with "/", but the message quotes the stored form with
        // "\".
        Result r = run({"add", archive, name, path("mod/a.txt")});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_EQ(r.err, expected) << bad;
        r = run({"rename", archive, "a.txt", name});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_EQ(r.err, expected) << bad;
    }
    EXPECT_EQ(read_file(archive), before);
}

// These names pass the extraction check but fail elsewhere: control characters, a path part over
// 255 bytes, and a name equal to another only in letter case. Each is refused, and the archive
// stays unchanged.
TEST_P(CliSafety, AddAndRenameRefuseNamesThatFailLater)
{
    const QString archive = make_archive();
    const QByteArray before = read_file(archive);
    const QByteArray control = "holds a control character: no game or file system takes it\n";
    const QByteArray twin = "only in letter case: the game sees one of them, and a disk that ignores case holds "
                            "one (--allow-case-twin adds it all the same)\n";
    // Each case pairs a command with the exact standard error it must produce. In that text,
    // control characters appear as escapes such as \x1b and \n.
    const struct {
        QStringList args;
        QByteArray err;
    } cases[] = {
        {{"add", archive, "esc\x1b[2J.txt", path("mod/a.txt")}, "quenbar-cli: 'esc\\x1b[2J.txt' " + control},
        {{"rename", archive, "a.txt", "two\nlines.txt"}, "quenbar-cli: 'two\\nlines.txt' " + control},
        {{"add", archive, "d/" + QString(256, 'x'), path("mod/a.txt")},
         "quenbar-cli: 'd\\" + QByteArray(58, 'x') + "...' has a part of 256 bytes: no file system holds a name "
         "over 255 bytes\n"},
        {{"add", archive, "A.TXT", path("mod/a.txt")}, "quenbar-cli: 'A.TXT' differs from 'a.txt' " + twin},
        {{"rename", archive, "a.txt", "B.txt"}, "quenbar-cli: 'B.txt' differs from 'b.txt' " + twin},
    };
    // Every case expects status 1 and its exact message. The joined arguments label any failure.
    for (const auto &c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.err, c.err) << c.args.join(' ').toStdString();
    }
    // Checked after all the refusals, so any one that wrote something is caught.
    EXPECT_EQ(read_file(archive), before);
    // A file's own name in another case is no twin; a twin asked for is one.
    EXPECT_EQ(run({"rename", archive, "a.txt", "A.txt"}).status, 0);
    // The flag must come after "add". B.TXT is then kept beside b.txt, and the listing has three
    // entries in byte order, with capitals first.
    EXPECT_EQ(run({"add", "--allow-case-twin", archive, "B.TXT", path("mod/a.txt")}).status, 0);
    EXPECT_EQ(cli({"list", archive}).out, "A.txt\nB.TXT\nb.txt\n");
}

// _pack_file_list writes the index directly, so the refused names get into the archive. Extraction
// must report each refused name, write the others, and exit 1.
TEST_P(CliSafety, ExtractReportsEachRefusedNameAndWritesTheRest)
{
    // Made by another tool: names that would leave the target folder.
    std::vector<kistlib::PackItem> items;
    const QStringList names = {"", ".", "..\\evil.txt", "a.txt", "z\\z.txt"};
    for (const QString &name : names)
        items.push_back(kistlib::PackItem{name, 1, nullptr, nullptr});
    // Five data bytes follow the header. a.txt is the fourth name and gets "4"; z\z.txt is the
    // fifth and gets "5".
    write_file(path("odd.big"), kistlib::BaseArchive::_pack_file_list("BIG4", items).bytes + "12345");
    const Result r = run({"extract", path("odd.big"), path("out")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quenbar-cli: Cannot extract '': it does not end in a file name\n"
                     "quenbar-cli: Cannot extract '.': it does not end in a file name\n"
                     "quenbar-cli: Cannot extract '..\\evil.txt': its '..' parts would leave the "
                     "target folder\n");
    EXPECT_EQ(read_file(path("out/a.txt")), "4");
    // "\" in a stored name becomes a folder on disk.
    EXPECT_EQ(read_file(path("out/z/z.txt")), "5");
    // path("evil.txt") is the parent of out, where "..\evil.txt" would have landed.
    EXPECT_FALSE(QFile::exists(path("evil.txt")));
}

// Names and string-file text carry ESC, BEL, a newline and U+0080-range character U+009B. Every
// command must show them as escapes, and none of them may appear raw in either output stream.
TEST_P(CliSafety, ControlCharactersOfNamesNeverReachTheTerminal)
{
    // An escape sequence that would retitle the terminal, and a newline that would split a line.
    const QString odd = QStringLiteral("d\\e\x1b]0;x\x07\n\u009b.txt");
    std::vector<kistlib::PackItem> items;
    // With "." dropped, the second name extracts to the same path as the first, which triggers the
    // "both extract to" report.
    for (const QString &name : {odd, QStringLiteral("d\\.\\e\x1b]0;x\x07\n\u009b.txt")})
        items.push_back(kistlib::PackItem{name, 1, nullptr, nullptr});
    write_file(path("odd.big"), kistlib::BaseArchive::_pack_file_list("BIG4", items).bytes + "12");
    // In UTF-8, U+009B is the bytes C2 9B, so the raw check at the end looks for that pair.
    write_file(path("a.str"), "GUI:One\x1b]0;x\x07\xC2\x9b\n\"one\"\nEND\n");
    write_file(path("b.str"), "GUI:One\x1b]0;x\x07\xC2\x9b\n\"uno\x1b[2J\xC2\x9b\"\nEND\n");
    // The escaped form: ESC becomes \x1b, BEL \x07, newline \n, and U+009B \x9b.
    const QString shown = "d\\e\\x1b]0;x\\x07\\n\\x9b.txt";
    const struct {
        QStringList args;
        QByteArray expected; // on standard output or standard error
    } cases[] = {
        {{"extract", path("odd.big"), path("out")}, "both extract to 'd/" + shown.mid(2).toUtf8() + "'"},
        {{"list", path("odd.big"), QString(odd).toUpper()}, "did you mean '" + shown.toUtf8() + "'?"},
        {{"cat", path("odd.big"), odd + "x"}, "File '" + shown.toUtf8() + "x' does not exist"},
        {{"cat", path("odd.big"), QString::fromUtf8("\xF0\x9F\x98\x80")}, "File '\xF0\x9F\x98\x80' does not exist"},
        {{"strings", "export", path("a.str")}, "GUI:One\\x1b]0;x\\x07\\x9b"},
        {{"strings", "diff", path("a.str"), path("b.str")}, "uno\\x1b[2J\\x9b"},
        {{"strings", "export", "--format", "json", path("a.str")}, "GUI:One\\u001b]0;x\\u0007\\u009b"},
    };
    for (const auto &c : cases) {
        const Result r = run(c.args);
        // The expected text may be on either stream, so both are searched together.
        const QByteArray both = r.out + r.err;
        EXPECT_TRUE(both.contains(c.expected)) << c.args.join(' ').toStdString() << "\n" << both.toStdString();
        EXPECT_FALSE(both.contains('\x1b') || both.contains('\x07') || both.contains("\xC2\x9b"))
            << c.args.join(' ').toStdString();
    }
}

// /dev/full fails every write with "No space left on device". Each command must notice this, exit
// 1 and give the reason, including --version.
TEST_P(CliSafety, OutputThatCannotBeWrittenFailsWithTheReason)
{
    const QString archive = make_archive();
    // More than the output's buffer holds: the write fails before the exit.
    write_file(path("big.bin"), QByteArray(1 << 20, 'x'));
    ASSERT_EQ(cli({"add", archive, "big.bin", path("big.bin")}).status, 0);
    // An empty mesh: a model that describes itself in a few hundred bytes.
    write_file(path("m.w3d"), QByteArray("\0\0\0\0\0\0\0\x80", 8));
    write_file(path("hero.cah"), small_hero());
    write_file(path("a.str"), "GUI:One\n\"one\"\nEND\n");
    write_file(path("b.str"), "GUI:One\n\"uno\"\nEND\nGUI:Two\n\"two\"\nEND\n");
    for (const QStringList &args : {QStringList{"cat", archive, "a.txt"}, QStringList{"cat", archive, "big.bin"},
                                    QStringList{"w3d", path("m.w3d")}, QStringList{"cah", path("hero.cah")},
                                    QStringList{"strings", "export", path("a.str")},
                                    QStringList{"strings", "diff", path("a.str"), path("b.str")},
                                    QStringList{"list", archive},
                                    QStringList{"list", "--long", archive}, QStringList{"info", archive},
                                    QStringList{"search", archive, "A"}, QStringList{"--version"}}) {
        // Only standard output goes to /dev/full; standard error is still captured for the
        // message.
        const Result r = run(args, [](QProcess &process) { process.setStandardOutputFile("/dev/full"); });
        EXPECT_EQ(r.status, 1) << args.join(' ').toStdString();
        EXPECT_EQ(r.err, "quenbar-cli: Could not write to standard output: No space left on device\n")
            << args.join(' ').toStdString();
    }
}

// The file is 5 GiB (5368709120 bytes), over the 4 GiB limit, and the child may use only 1 GiB of
// address space. Reading the file first would fail on memory, so the size message shows the
// refusal came before the read.
TEST_P(CliSafety, FileTooLargeForTheFormatIsRefusedBeforeItIsRead)
{
    const QString archive = make_archive();
    const QByteArray before = read_file(archive);
    // 5 GB that take no disk space; reading them would pass the memory limit.
    write_file(path("huge.bin"), QByteArray());
    // truncate extends the empty file without writing data, so it takes no disk space.
    ASSERT_EQ(::truncate(QFile::encodeName(path("huge.bin")).constData(), 5LL << 30), 0);
    const Result r = run({"add", archive, "huge.bin", path("huge.bin")}, memory_limit(1ULL << 30));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quenbar-cli: 'huge.bin' is too big: a BIG archive holds at most 4 GiB\n");
    EXPECT_EQ(read_file(archive), before);
}

// Not parameterised: "--large" is passed directly, since only this path streams from standard
// input.
TEST(CliLarge, StreamPastWhatTheArchiveHoldsIsRefusedByName)
{
    // An archive 1 MiB short of the format's limit (its entry takes no disk
    // space), and 8 MiB on standard input: refused once the room is passed.
    QTemporaryDir dir;
    const QString archive = dir.filePath("m.big");
    // 4294967295 − 40 − 1048576 = 4293918679 bytes for the one entry.
    const qint64 size = 4294967295LL - 40 - (1 << 20);
    std::vector<kistlib::PackItem> items{kistlib::PackItem{"big.bin", size, nullptr, nullptr}};
    const QByteArray head = kistlib::BaseArchive::_pack_file_list("BIG4", items).bytes;
    write_file(archive, head);
    // Extending to header plus entry size makes the archive as large as the index claims, without
    // writing data.
    ASSERT_EQ(::truncate(QFile::encodeName(archive).constData(), head.size() + size), 0);
    write_file(dir.filePath("more.bin"), QByteArray(8 << 20, 'm'));
    // "-" reads the new file from standard input. The 8 MiB there exceeds the 1 MiB of room, and
    // the error still names the file as "more.bin".
    const Result r = cli({"--large", "add", archive, "more.bin", "-"},
                         [&](QProcess &process) { process.setStandardInputFile(dir.filePath("more.bin")); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quenbar-cli: 'more.bin' is too big: a BIG archive holds at most 4 GiB\n");
    // The unchanged size shows nothing was appended before the refusal.
    EXPECT_EQ(QFileInfo(archive).size(), head.size() + size);
}

// Both the 160 MiB entry and the 160 MiB file exceed the 140 MiB limit, so the two commands can
// succeed only by streaming data rather than holding an entry whole in memory.
TEST(CliLarge, RenameAndAddStreamInBoundedMemory)
{
    // A 160 MB entry that takes no disk space in the archive, and a 160 MB
    // file to add: neither may pass through memory under a 140 MB limit.
    QTemporaryDir dir;
    const QString archive = dir.filePath("m.big");
    // 160 << 20 = 167772160 bytes.
    const qint64 size = 160LL << 20;
    std::vector<kistlib::PackItem> items{kistlib::PackItem{"big.bin", size, nullptr, nullptr}};
    const QByteArray head = kistlib::BaseArchive::_pack_file_list("BIG4", items).bytes;
    write_file(archive, head);
    ASSERT_EQ(::truncate(QFile::encodeName(archive).constData(), head.size() + size), 0);
    write_file(dir.filePath("add.bin"), QByteArray());
    ASSERT_EQ(::truncate(QFile::encodeName(dir.filePath("add.bin")).constData(), size), 0);

    Result r = cli({"--large", "rename", archive, "big.bin", "moved.bin"}, memory_limit(140 << 20));
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    r = cli({"--large", "add", archive, "added.bin", dir.filePath("add.bin")}, memory_limit(140 << 20));
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // The expected index is computed by the same _pack_file_list, with the names in the order the
    // listing gives them, so the sizes and positions match the real layout.
    std::vector<kistlib::PackItem> final_items{kistlib::PackItem{"added.bin", size, nullptr, nullptr},
                                               kistlib::PackItem{"moved.bin", size, nullptr, nullptr}};
    const auto entries = kistlib::BaseArchive::_pack_file_list("BIG4", final_items).entries;
    QByteArray expected;
    // "list --long" prints size, position and name, separated by tabs.
    for (const kistlib::Entry &entry : entries)
        expected += QByteArray::number(entry.size) + "\t" + QByteArray::number(entry.position) + "\t"
                    + entry.name.toUtf8() + "\n";
    EXPECT_EQ(cli({"list", "--long", archive}).out, expected);
}

// A preloaded probe library writes each sync-related event to the log. Both a removal and a pack
// over an existing archive must flush the file, then rename it into place, then flush the folder.
TEST(CliSave, FlushesTheFileBeforeTheRenameAndTheFolderAfter)
{
    QTemporaryDir dir;
    write_file(dir.filePath("mod/a.txt"), "A");
    ASSERT_EQ(cli({"pack", dir.filePath("mod"), dir.filePath("m.big")}).status, 0);
    for (const QStringList &args : {QStringList{"remove", dir.filePath("m.big"), "a.txt"},
                                    QStringList{"pack", dir.filePath("mod"), dir.filePath("m.big")}}) {
        const QString log = dir.filePath("sync.log");
        // The log is removed before each command, so it holds only that command's events.
        QFile::remove(log);
        const Result r = cli(args, [&](QProcess &process) {
            // Starting from the system environment keeps everything else the child needs. Only the
            // two variables are added.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("LD_PRELOAD", SYNC_PROBE);
            env.insert("SYNC_PROBE_LOG", log);
            process.setProcessEnvironment(env);
        });
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(read_file(log), "flush file\nrename\nflush folder\n") << args.join(' ').toStdString();
    }
}

} // namespace
