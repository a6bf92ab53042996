// The settings store: defaults, lenient booleans and recent files.

#include "window_fixture.h"

#include <QSettings>

// Numbers are true when non-zero, even negative. Strings are trimmed and matched regardless of
// case, so "  oN \t" is true. The string "2" is false although the number 2 is true, and both the
// empty string and a null QVariant are false.
TEST(StrToBool, ReadsHandEditedValuesLeniently)
{
    const std::vector<std::pair<QVariant, bool>> cases{
        {QVariant(true), true},        {QVariant(false), false},
        {QVariant(2), true},           {QVariant(0), false},
        {QVariant(-1), true},          {QVariant(QStringLiteral("On")), true},
        {QVariant(QStringLiteral("  oN \t")), true},
        {QVariant(QStringLiteral("YES")), true},
        {QVariant(QStringLiteral("true")), true},
        {QVariant(QStringLiteral("1")), true},
        {QVariant(QStringLiteral("2")), false},
        {QVariant(QStringLiteral("off")), false},
        {QVariant(QStringLiteral("")), false},
        {QVariant(), false},
    };
    // toString() of the null QVariant is empty, so its failure trace is blank.
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(str_to_bool(value), expected) << value.toString().toStdString();
}

TEST(SettingsStore, DefaultsWritesAndHandEditedValues)
{
    // Empties the shared store, so every getter below shows its default.
    clear_settings();
    Settings settings;
    EXPECT_TRUE(settings.dark_mode());
    EXPECT_EQ(settings.encoding(), "latin_1");
    EXPECT_FALSE(settings.external());
    EXPECT_EQ(settings.last_dir(), QDir::homePath());
    EXPECT_FALSE(settings.large_archive());
    EXPECT_TRUE(settings.preview_enabled());
    EXPECT_FALSE(settings.smart_replace_enabled());
    EXPECT_TRUE(settings.recent_files().isEmpty());

    // Booleans are stored as 1 and 0 and are on disk before the call returns.
    settings.set_dark_mode(false);
    settings.set_external(true);
    {
        // Opens the same store directly. There is no sync between the setters and these reads, so
        // the setters themselves must have written "0" and "1" to disk.
        QSettings file(QStringLiteral("Ostrel inc."), QStringLiteral("Zevidovu2"));
        EXPECT_EQ(file.value("settings/dark_mode").toString(), "0");
        EXPECT_EQ(file.value("settings/external").toString(), "1");
        // Strings as a hand edit leaves them: " Off " with spaces, and "2", which str_to_bool
        // reads as false.
        file.setValue("settings/preview", " Off ");
        file.setValue("settings/smart_replace", "On");
        file.setValue("settings/large_archive", "2");
        file.sync();
    }
    // A new Settings reads the edited store rather than cached values.
    Settings edited;
    EXPECT_FALSE(edited.dark_mode());
    EXPECT_FALSE(edited.preview_enabled());
    EXPECT_TRUE(edited.smart_replace_enabled());
    EXPECT_FALSE(edited.large_archive());
    // The integer 2 makes large_archive true where the string "2" did not.
    edited.set_value("settings/large_archive", 2);
    EXPECT_TRUE(edited.large_archive());
}

TEST(SettingsStore, RecentFilesInNormalFormWithoutMissingPaths)
{
    clear_settings();
    QTemporaryDir dir;
    const QString a = dir.filePath("a.big");
    const QString b = dir.filePath("b.big");
    for (const QString &path : {a, b}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    Settings settings;
    // The three paths name only two files, because the third normalises to a, so the list holds
    // each file once, a before b.
    settings.add_to_recent_files(a);
    settings.add_to_recent_files(dir.path() + "//sub/../b.big");
    settings.add_to_recent_files(dir.path() + "/./a.big");
    EXPECT_EQ(settings.recent_files(), QStringList({normal_path(a), normal_path(b)}));

    // A saved list is filtered on reading: the path that does not exist is dropped.
    settings.save_recent_files({dir.filePath("gone.big"), b});
    EXPECT_EQ(settings.recent_files(), QStringList{b});
    QFile::remove(b);
    // Filtering happens at every read, so deleting b after saving empties the list.
    EXPECT_TRUE(settings.recent_files().isEmpty());
}
