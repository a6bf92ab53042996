/*
 * Tests the cah command, which reads one .cah file and prints its record to standard output as a
 * JSON object. The small hero from the shared fixtures must print all 21 fields with their decoded
 * values. A wrong or truncated checksum still prints the record, with checksum_ok false. Wrong
 * argument counts, a missing file or bytes without the marker each throw their own error type.
 */
#include "support/cah_fixtures.h"

#include "cli/commands.h"
#include "utils/errors.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class CahCommand : public testing::Test {
protected:
    void SetUp() override
    {
        // Debug output from the cah category is turned off so that the captured standard output
        // holds only the JSON.
        QLoggingCategory::setFilterRules(QStringLiteral("quenbar.cah.debug=false"));
        ASSERT_TRUE(dir.isValid());
    }

    // Every call writes the same hero.cah and truncates it first, so a test that calls this twice
    // replaces the first file's bytes with the second's.
    QString file_with(const QByteArray &bytes)
    {
        const QString path = dir.filePath(QStringLiteral("hero.cah"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }

    // Standard output is captured around cah_command. Status 0 and parseable JSON are expected,
    // and when parsing fails the result is an empty object, so the field checks that follow fail
    // too.
    QJsonObject run(const QString &path)
    {
        testing::internal::CaptureStdout();
        const int status = cah_command({path});
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << out;
        return doc.object();
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(CahCommand, PrintsTheRecord)
{
    const QJsonObject json = run(file_with(small_hero()));
    EXPECT_EQ(json.keys().size(), 21);
    EXPECT_EQ(json["alae2str"], "ALAE2STR");
    EXPECT_EQ(json["blank"], "01");
    EXPECT_EQ(json["header2"], 0x08000000);
    EXPECT_EQ(json["name_size"], 3);
    EXPECT_EQ(json["name"], "Ann");
    EXPECT_EQ(json["color1"].toInteger(), 0xFF5F5D5D);
    const QJsonArray powers = json["powers"].toArray();
    ASSERT_EQ(powers.size(), 10);
    EXPECT_EQ(powers[7], (QJsonArray{"Pw7", 7, 4}));
    EXPECT_EQ(json["bling_number"], 2);
    EXPECT_EQ(json["blings"], (QJsonArray{QJsonArray{"Hat", 3}, QJsonArray{"Boots", 1}}));
    EXPECT_EQ(json["something_length"], 4);
    EXPECT_EQ(json["the_something"], "AB12");
    EXPECT_EQ(json["is_system"], true);
    EXPECT_EQ(json["checksum_ok"], true);
}

TEST_F(CahCommand, ReportsAWrongChecksum)
{
    EXPECT_EQ(run(file_with(small_hero_body().u32(SMALL_CHECKSUM + 1).b))["checksum_ok"], false);
    // Dropping the last two bytes leaves only part of the trailing checksum, yet the command still
    // prints the record rather than throwing.
    EXPECT_EQ(run(file_with(small_hero().chopped(2)))["checksum_ok"], false);
}

TEST_F(CahCommand, Failures)
{
    EXPECT_THROW(cah_command({}), ValueError);
    EXPECT_THROW(cah_command({"a.cah", "b.cah"}), ValueError);
    EXPECT_THROW(cah_command({dir.filePath("missing.cah")}), FileSystemError);
    // Without the marker it is some other file, whatever its bytes.
    EXPECT_THROW(cah_command({file_with("\xFF")}), FormatError);
    EXPECT_THROW(cah_command({file_with("DDS \x7c\0\0\0")}), FormatError);
}
