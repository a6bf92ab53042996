// Tab-separated and JSON forms, the diff, and quenbar-cli strings.

#include "strings/table_io.h"
#include "kistlib/memory_archive.h"
#include "utils/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace strings;

namespace {

// Two .str entries with a leading comment line and a blank line between them; the quoted texts
// carry backslash escapes, so the tests cover both decoding the texts and keeping the bytes around
// them.
const QByteArray STR_SAMPLE = "// units\n"
                              "OBJECT:Gondor\n"
                              "\"Soldiers of\\nGondor\"\n"
                              "END\n"
                              "\n"
                              "OBJECT:Rohan\n"
                              "\"Riders\\tof \\\\ Rohan\"\n"
                              "END\n";

// Builds an import row for `label` holding one string with `text` and its other fields left empty,
// the shape apply_rows and the diff tests take.
TableRow row(const char *label, const char *text)
{
    return TableRow{QString::fromUtf8(label), {TableString{{}, QString::fromUtf8(text), std::nullopt}}, {}};
}

// A CSF table with a plain entry, an entry whose text holds a newline and which carries an extra
// value, and an entry added empty and then passed to drop_text, plus header values, so a round
// trip must keep each of these to give back the same bytes.
StringTable csf_sample()
{
    StringTable table(TableFormat::Csf);
    table.add(QStringLiteral("GUI:Ok"), QStringLiteral("OK"));
    table.add(QStringLiteral("SND:Voice"), QStringLiteral("Ja!\nJa?"));
    table.set_extra(1, QStringLiteral("voice.wav"));
    table.add(QStringLiteral("GUI:Empty"), {});
    table.drop_text(2);
    table.set_csf_header(3, 4);
    return table;
}

TEST(TableIo, TsvEscapesAndRoundTrips)
{
    const StringTable table = StringTable::read(STR_SAMPLE, TableFormat::Str);
    const QByteArray tsv = export_tsv(table);
    // One header line naming format, encoding and line end, one column line, then one line per
    // entry. The layout column keeps the bytes around each entry, the first row's holding the
    // leading comment; the second row's layout repeats its text in the file's escaped form.
    EXPECT_EQ(tsv, "#table\tformat=str\tencoding=utf_8\teol=\\n\n"
                   "label\tstring\ttext\textra\tlayout\n"
                   "OBJECT:Gondor\t\tSoldiers of\\nGondor\t\t// units\\n\\L\\n\"\\T\"\\nEND\\n\n"
                   "OBJECT:Rohan\t\tRiders\\tof \\\\ Rohan\t\t"
                   "\\n\\L\\n\"\\QRiders\\\\tof \\\\\\\\ Rohan\\q\"\\nEND\\n\n");
    const TableExport back = import_tsv(tsv);
    ASSERT_EQ(back.rows.size(), 2);
    EXPECT_EQ(back.rows[1].strings.value(0).text, table.text(1));
    // Rebuilding from the imported rows gives back the sample byte for byte, comment and blank
    // line included, because the layout column carries them.
    EXPECT_EQ(table_from_rows(back, TableFormat::Str).to_bytes(), STR_SAMPLE);
    // Rows without a header: label, text and an optional extra value.
    EXPECT_EQ(import_tsv("A:b\tone\nA:c\ttwo\tx.wav\n").rows[1].strings[0].extra, "x.wav");
    // A line with a label and no text column is refused rather than read as an empty text.
    EXPECT_THROW(import_tsv("only-a-label\n"), ValueError);
}

TEST(TableIo, JsonRebuildsTheSameBinaryFile)
{
    const StringTable table = csf_sample();
    // The JSON carries the format, so table_from_rows can rebuild the CSF with its header, extra
    // value and dropped text without the original table.
    const TableExport back = import_json(export_json(table));
    EXPECT_EQ(back.format, TableFormat::Csf);
    EXPECT_EQ(table_from_rows(back, TableFormat::Csf).to_bytes(), table.to_bytes());
    // A label of the wrong JSON type and a truncated document both raise the same ValueError.
    EXPECT_THROW(import_json("{\"strings\": [{\"label\": 5}]}"), ValueError);
    EXPECT_THROW(import_json("[1,"), ValueError);
}

TEST(TableIo, ApplyChangesOnlyTheRowsGiven)
{
    StringTable table = StringTable::read(STR_SAMPLE, TableFormat::Str);
    // "object:rohan" matches OBJECT:Rohan, so labels match without regard to case and the file
    // keeps its own spelling; OBJECT:Mordor matches nothing and is appended.
    apply_rows(table, {row("object:rohan", "Rohirrim"), row("OBJECT:Mordor", "Orcs")});
    QByteArray expected = STR_SAMPLE;
    expected.replace("\"Riders\\tof \\\\ Rohan\"", "\"Rohirrim\"");
    // The appended entry is preceded by a blank line, like the blank line between the sample's
    // entries.
    expected += "\nOBJECT:Mordor\n\"Orcs\"\nEND\n";
    EXPECT_EQ(table.to_bytes(), expected);
}

// The games' files repeat some labels; rows match them one occurrence after
// the other, so a re-imported export changes nothing.
TEST(TableIo, ApplyMatchesRepeatedLabelsInOrder)
{
    // Two entries whose labels differ only in case.
    const QByteArray twice = "A:b\n\"1\"\nEND\na:B\n\"2\"\nEND\n";
    StringTable table = StringTable::read(twice, TableFormat::Str);
    apply_rows(table, import_tsv(export_tsv(table)).rows);
    EXPECT_EQ(table.to_bytes(), twice);
    // Both rows name A:B; the first goes to the first matching entry and the second to the next,
    // and each entry keeps its own spelling of the label.
    apply_rows(table, {row("A:B", "one"), row("A:B", "two")});
    EXPECT_EQ(table.to_bytes(), "A:b\n\"one\"\nEND\na:B\n\"two\"\nEND\n");
}

TEST(TableIo, DiffFindsAddedRemovedAndChanged)
{
    const StringTable a = StringTable::read(STR_SAMPLE, TableFormat::Str);
    StringTable b = StringTable::read(STR_SAMPLE, TableFormat::Str);
    // After removing Gondor, Rohan is index 0 in b and gets the new text; Isengard is appended as
    // index 1. So removed holds indexes into a ({0}), added holds indexes into b ({1}) and changed
    // pairs an index in a with one in b ({1, 0} for Rohan).
    b.remove(0);
    b.set_text(0, QStringLiteral("Horse lords"));
    b.add(QStringLiteral("OBJECT:Isengard"), QStringLiteral("Uruks"));
    const TableDiff diff = diff_tables(a, b);
    EXPECT_EQ(diff.removed, QList<int>{0});
    EXPECT_EQ(diff.added, QList<int>{1});
    EXPECT_EQ(diff.changed, (QList<std::pair<int, int>>{{1, 0}}));
}

#ifdef QUENBAR_CLI

// Exit status and captured output of one run of the command line tool.
struct CliRun {
    int status;
    QByteArray out;
    QByteArray err;
};

// `input`: a file given as standard input.
CliRun cli(const QStringList &args, const QString &input = {})
{
    // Runs the tool with "strings" put before `args` and waits up to 60 seconds; standard input is
    // redirected only when `input` is not empty.
    QProcess process;
    if (!input.isEmpty())
        process.setStandardInputFile(input);
    process.start(QStringLiteral(QUENBAR_CLI), QStringList{"strings"} + args);
    process.waitForFinished(60000);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// An unreadable file reads as empty bytes, so a missing output fails any comparison with non-empty
// expected bytes.
QByteArray slurp(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT here ends only this helper; the test goes on but is marked failed.
void spill(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Each test gets its own temporary directory, and path() names a file inside it.
class StringsCommand : public ::testing::Test {
protected:
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }
    QTemporaryDir dir;
};

// Export, then import into a new file (JSON) or over the original (TSV with
// --base): the same bytes come back, from a file or from inside an archive.
TEST_F(StringsCommand, ExportImportRoundTrip)
{
    const QByteArray csf = csf_sample().to_bytes();
    spill(path("game.csf"), csf);
    spill(path("lotr.str"), STR_SAMPLE);
    // The archive holds the same CSF under a name with backslashes; export below names it with
    // forward slashes and --base with backslashes, and both find it.
    auto archive = kistlib::InMemoryArchive::empty();
    archive->add_file(QStringLiteral("data\\lang\\game.csf"), csf);
    archive->save(path("mod.big"));

    CliRun r = cli({"export", path("game.csf"), "-o", path("game.json")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // JSON is imported without --base since it holds the whole table.
    r = cli({"import", path("game.json"), path("new.csf")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(slurp(path("new.csf")), csf);

    r = cli({"export", path("mod.big") + ":data/lang/game.csf", "-o", path("game.tsv")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    r = cli({"import", path("game.tsv"), path("again.csf"), "--base",
             path("mod.big") + ":data\\lang\\game.csf"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(slurp(path("again.csf")), csf);

    // Without -o the export goes to standard output as TSV.
    r = cli({"export", path("lotr.str")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    spill(path("lotr.tsv"), r.out);
    r = cli({"import", path("lotr.tsv"), path("lotr2.str"), "--base", path("lotr.str")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(slurp(path("lotr2.str")), STR_SAMPLE);
}

TEST_F(StringsCommand, DiffAndErrors)
{
    spill(path("a.str"), STR_SAMPLE);
    StringTable b = StringTable::read(STR_SAMPLE, TableFormat::Str);
    // Rohan's text changes while it is still index 1, before Gondor is removed.
    b.set_text(1, QStringLiteral("Rohirrim\nof the Mark"));
    b.remove(0);
    b.add(QStringLiteral("OBJECT:Shire"), QStringLiteral("Hobbits"));
    spill(path("b.str"), b.to_bytes());

    // A difference gives status 1; lines come in the order removed, changed, added, with texts
    // escaped as in TSV.
    CliRun r = cli({"diff", path("a.str"), path("b.str")});
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_EQ(r.out, "removed\tOBJECT:Gondor\tSoldiers of\\nGondor\n"
                     "changed\tOBJECT:Rohan\tRiders\\tof \\\\ Rohan\tRohirrim\\nof the Mark\n"
                     "added\tOBJECT:Shire\tHobbits\n");
    // The options every command takes are taken here too.
    for (const char *global : {"--memory", "--large"})
        EXPECT_EQ(cli({"diff", path("a.str"), global, path("a.str")}).status, 0) << global;
    // Standard input named twice is the same table, as diff has it.
    r = cli({"diff", "-", "-"}, path("a.str"));
    EXPECT_EQ(r.status, 0) << r.out.toStdString();
    EXPECT_EQ(r.out, "");
    // A .str in the code page --encoding names; one the lines cannot be found in is refused.
    spill(path("czech.str"), "T:s\n\"Vte\xf8in\"\nEND\n");
    r = cli({"export", path("czech.str"), "--encoding", "cp1250"});
    EXPECT_TRUE(r.out.endsWith("T:s\t\tVte\xc5\x99in\t\t\n")) << r.out.toStdString();
    // Status 2, the status this suite expects for usage errors, unlike 1 for a failed run.
    EXPECT_EQ(cli({"export", path("czech.str"), "--encoding", "utf_16"}).status, 2);
    // A text the file's code page lacks names its label and the way out.
    spill(path("czech.tsv"), "T:s\tDn\xc5\xaf\n");
    // Without --encoding the base is read as cp1252, which cannot hold the TSV text, so the import
    // fails and names the label.
    r = cli({"import", path("czech.tsv"), path("out.str"), "--base", path("czech.str")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith("quenbar-cli: 'T:s': ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("read as cp1252; --encoding names its code page")) << r.err.toStdString();
    r = cli({"import", path("czech.tsv"), path("out.str"), "--base", path("czech.str"), "--encoding", "cp1250"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    // With the right code page the text is written back as one byte in the base's encoding.
    EXPECT_EQ(slurp(path("out.str")), "T:s\n\"Dn\xf9\"\nEND\n");

    // A CSF cut short by three bytes is refused with the place where reading failed.
    spill(path("broken.csf"), csf_sample().to_bytes().chopped(3));
    r = cli({"export", path("broken.csf")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("at offset")) << r.err.toStdString();

    r = cli({"import", path("missing.tsv"), path("x.str")});
    EXPECT_EQ(r.status, 1);
    // Each input that cannot be read says why.
    QDir(dir.path()).mkdir(QStringLiteral("folder.str"));
    QFile::link(path("loop.str"), path("loop.str"));
    const std::pair<const char *, const char *> unreadable[] = {
        {"missing.str", "no such file"},
        {"folder.str", "is a folder"},
        {"loop.str", "Too many levels of symbolic links"},
    };
    for (const auto &[name, reason] : unreadable) {
        // Export and import report the same reason for the same unreadable input.
        for (const QStringList &args : {QStringList{"export", path(name)}, QStringList{"import", path(name), path("x.str")}}) {
            r = cli(args);
            EXPECT_EQ(r.status, 1) << name;
            EXPECT_TRUE(r.err.contains(reason)) << r.err.toStdString();
        }
    }
    // The ARCHIVE:NAME form is refused when the part before the colon is not a BIG archive.
    r = cli({"export", path("a.str") + ":x.str"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.contains("is not a BIG archive")) << r.err.toStdString();
    r = cli({"frobnicate"});
    EXPECT_EQ(r.status, 2);
}

// ARCHIVE:NAME finds the file as other commands do; options end at "--";
// unknown options are usage errors; diff says by its status whether the
// tables differ.
TEST_F(StringsCommand, CommandLineRules)
{
    const QByteArray csf = csf_sample().to_bytes();
    auto archive = kistlib::InMemoryArchive::empty();
    archive->add_file(QStringLiteral("data\\english\\generals.csf"), csf);
    archive->save(path("mod.big"));
    spill(path("-dash.csf"), csf);
    spill(path("a.str"), STR_SAMPLE);

    // The name inside the archive matches regardless of case and slash direction.
    CliRun r = cli({"export", path("mod.big") + ":DATA/English/GENERALS.CSF", "-o", path("x.csv")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    // CSV output has comma-separated columns and CRLF line ends, with the same five columns as
    // TSV.
    EXPECT_TRUE(slurp(path("x.csv")).contains("\r\nGUI:Ok,,OK,,\r\n")) << slurp(path("x.csv")).toStdString();
    r = cli({"import", path("x.csv"), path("back.csf")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(slurp(path("back.csf")), csf);
    r = cli({"export", path("mod.big") + ":data/english/other.csf"});
    EXPECT_EQ(r.status, 1);

    // A separate working directory holds files named "-dash.csf" and "-h", so relative names that
    // look like options can be tested.
    QTemporaryDir cwd;
    spill(cwd.filePath("-dash.csf"), csf);
    spill(cwd.filePath("-h"), csf);
    // After "--" these are file names, not options; otherwise "-h" would be taken as an option.
    for (const QStringList &args : {QStringList{"export", "--", "-dash.csf"}, QStringList{"export", "--", "-h"}}) {
        QProcess process;
        process.setWorkingDirectory(cwd.path());
        process.start(QStringLiteral(QUENBAR_CLI), QStringList{"strings"} + args);
        process.waitForFinished(60000);
        EXPECT_EQ(process.exitCode(), 0) << args.join(' ').toStdString() << process.readAllStandardError().toStdString();
        EXPECT_TRUE(process.readAllStandardOutput().contains("GUI:Ok")) << args.join(' ').toStdString();
    }
    // An unknown option is a usage error whose message names it, without the usage text.
    r = cli({"export", "--lng", "x", path("a.str")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("Unknown option '--lng'")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("usage:")) << r.err.toStdString();
    r = cli({"export", path("a.str"), "--format", "xls"});
    EXPECT_EQ(r.status, 2);

    r = cli({"diff", path("a.str"), path("a.str")});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
    // diff needs two tables; one alone is a usage error.
    r = cli({"diff", path("a.str")});
    EXPECT_EQ(r.status, 2);

    // Every string of a label is compared and shown.
    StringTable a(TableFormat::Csf);
    a.add(QStringLiteral("GUI:Multi"), QStringLiteral("one"));
    // set_text with index 1 gives the label a second string.
    a.set_text(0, QStringLiteral("two"), 1);
    a.add(QStringLiteral("GUI:Gone"), QStringLiteral("x"));
    a.set_text(1, QStringLiteral("y"), 1);
    StringTable b = a;
    b.set_text(0, QStringLiteral("deux"), 1);
    b.remove(1);
    spill(path("a.csf"), a.to_bytes());
    spill(path("b.csf"), b.to_bytes());
    // Strings are shown as label[n]; the changed one is reported alone, and a removed label lists
    // every one of its strings.
    r = cli({"diff", path("a.csf"), path("b.csf")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "changed\tGUI:Multi[1]\ttwo\tdeux\n"
                     "removed\tGUI:Gone[0]\tx\n"
                     "removed\tGUI:Gone[1]\ty\n");
}

// The written table goes through the archives' safe file: a read-only table
// is refused and left alone, a writable one keeps its mode, a link is
// followed and kept.
TEST_F(StringsCommand, ImportWritesLikeAnArchiveSave)
{
    spill(path("rows.tsv"), "A:b\tnew\n");
    spill(path("locked.str"), STR_SAMPLE);
    // The target is read-only for everyone; the import must fail and leave its bytes and mode as
    // they were.
    QFile::setPermissions(path("locked.str"), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    CliRun r = cli({"import", path("rows.tsv"), path("locked.str")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(slurp(path("locked.str")), STR_SAMPLE);
    // Owner, group and others (the current user's bits depend on who runs it).
    EXPECT_EQ(QFileInfo(path("locked.str")).permissions() & 0x7077,
              QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);

    spill(path("open.str"), STR_SAMPLE);
    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QFile::setPermissions(path("open.str"), mode);
    // Importing through the link writes the target file, leaves the link a link and keeps the
    // target's mode.
    ASSERT_TRUE(QFile::link(path("open.str"), path("link.str")));
    r = cli({"import", path("rows.tsv"), path("link.str")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(QFileInfo(path("link.str")).isSymLink());
    EXPECT_EQ(slurp(path("open.str")), "A:b\n\"new\"\nEND\n");
    EXPECT_EQ(QFileInfo(path("open.str")).permissions() & 0x7077, mode);
}

#endif

} // namespace
