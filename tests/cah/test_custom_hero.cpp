/*
 * Checks how CustomHero turns a hero file's bytes into fields and how write() turns them back into
 * bytes. The files come from the small-hero fixtures and their SMALL_* offsets. The file ends in a
 * CRC-32 of the checked fields, which write() recomputes and checksum_ok() compares with the
 * stored one. Reading takes a cut or damaged file as far as it goes, logging a warning, but text
 * it cannot decode throws EncodingError. Writing normalises bytes it does not keep and throws
 * ValueError for a text or number that does not fit.
 */
#include "support/cah_fixtures.h"

#include "cah/custom_hero.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The reader's per-field debug lines would drown the test output.
class QuietDebug : public testing::Environment {
    // Only the debug level of quenbar.cah is turned off; warnings still reach LogCapture.
    void SetUp() override { QLoggingCategory::setFilterRules(QStringLiteral("quenbar.cah.debug=false")); }
};
// gtest owns the environment it is given. Keeping the result in a global makes the call run before
// main, so it covers every test.
const auto *const quiet_debug = testing::AddGlobalTestEnvironment(new QuietDebug);

// Field by field, so a failure names the field that differs.
void expect_same_record(const CustomHero &a, const CustomHero &b)
{
    EXPECT_EQ(a.alae2str, b.alae2str);
    EXPECT_EQ(a.blank, b.blank);
    EXPECT_EQ(a.header1, b.header1);
    EXPECT_EQ(a.header2, b.header2);
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.name_size, b.name_size);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.class_index, b.class_index);
    EXPECT_EQ(a.sub_class_index, b.sub_class_index);
    EXPECT_EQ(a.reserved1, b.reserved1);
    EXPECT_EQ(a.reserved2, b.reserved2);
    EXPECT_EQ(a.color1, b.color1);
    EXPECT_EQ(a.color2, b.color2);
    EXPECT_EQ(a.color3, b.color3);
    EXPECT_EQ(a.powers, b.powers);
    EXPECT_EQ(a.bling_number, b.bling_number);
    EXPECT_EQ(a.blings, b.blings);
    EXPECT_EQ(a.something_length, b.something_length);
    EXPECT_EQ(a.the_something, b.the_something);
    EXPECT_EQ(a.is_system, b.is_system);
}

// Reads four little-endian bytes at pos; the caller keeps pos + 4 within the array.
quint32 u32_at(const QByteArray &bytes, qsizetype pos)
{
    return qFromLittleEndian<quint32>(bytes.constData() + pos);
}

// The hero file with no power entries that a record without powers writes.
QByteArray powerless_hero(const QByteArray &head)
{
    // The head, then 45 zero bytes, a zero u32 and two zero bytes; the caller compares this with
    // written.chopped(4), leaving the checksum off.
    return Bytes{head}.raw(QByteArray(45, '\0')).u32(0).u8(0).u8(0).b;
}

} // namespace

TEST(CahChecksum, IsTheStandardCrc32)
{
    // 0xCBF43926 is the standard CRC-32 check value of "123456789". The second line shows that the
    // second argument continues a running CRC, and the empty string gives 0.
    EXPECT_EQ(cah_crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(cah_crc32("6789", cah_crc32("12345")), 0xCBF43926u);
    EXPECT_EQ(cah_crc32(""), 0u);
}

TEST(CahChecksum, CoversTheFieldsTheGamesCheck)
{
    // Checks the fixture first, so a wrong fixture does not surface as a fault in CustomHero.
    ASSERT_EQ(cah_crc32(small_hero_checked_bytes()), SMALL_CHECKSUM);
    const CustomHero hero(small_hero());
    EXPECT_EQ(hero.checksum(), SMALL_CHECKSUM);
    EXPECT_EQ(hero.stored_checksum(), SMALL_CHECKSUM);
    EXPECT_TRUE(hero.checksum_ok());
    // An unchanged, well-formed file writes back byte for byte.
    EXPECT_EQ(hero.write(), small_hero());
}

TEST(CahChecksum, LeavesOutMarkerHeadersLengthsAndTrailingText)
{
    CustomHero hero(small_hero());
    const quint32 before = hero.checksum();
    // The marker, blank byte, headers and trailing text all lie outside the checked bytes, while
    // color2 lies inside them.
    hero.alae2str = QStringLiteral("ALAE2STX");
    hero.blank = QByteArray(1, '\x07');
    hero.header1 = 9;
    hero.header2 = 9;
    hero.the_something = QStringLiteral("anything else");
    EXPECT_EQ(hero.checksum(), before);
    hero.color2 += 1;
    EXPECT_NE(hero.checksum(), before);
}

TEST(CahRead, FillsEveryFieldOfAWholeFile)
{
    // A whole file reads without a single warning.
    LogCapture log;
    const CustomHero hero(small_hero());
    EXPECT_EQ(hero.alae2str, "ALAE2STR");
    EXPECT_EQ(hero.blank, QByteArray(1, '\x01'));
    EXPECT_EQ(hero.header1, 0);
    EXPECT_EQ(hero.header2, 0x08000000);
    EXPECT_EQ(hero.version, 0x39);
    EXPECT_EQ(hero.name_size, 3);
    EXPECT_EQ(hero.name, "Ann");
    EXPECT_EQ(hero.class_index, 4);
    EXPECT_EQ(hero.sub_class_index, 2);
    EXPECT_EQ(hero.color1, 0xFF5F5D5D);
    EXPECT_EQ(hero.color3, 0xFF7A7979);
    ASSERT_EQ(hero.powers.size(), 10);
    EXPECT_EQ(hero.powers[7], (CustomHero::Power{"Pw7", 7, 4}));
    EXPECT_EQ(hero.bling_number, 2);
    EXPECT_EQ(hero.blings, (QList<CustomHero::Bling>{{"Hat", 3}, {"Boots", 1}}));
    EXPECT_EQ(hero.something_length, 4);
    EXPECT_EQ(hero.the_something, "AB12");
    EXPECT_TRUE(hero.is_system);
    EXPECT_TRUE(log.warnings().isEmpty());
}

TEST(CahWrite, RoundTripKeepsEveryField)
{
    CustomHero hero(small_hero());
    // Seven characters but eight UTF-8 bytes, because Ä takes two.
    hero.alae2str = QStringLiteral("ALAE2SÄ"); // still 8 bytes in UTF-8
    hero.header1 = 0xDEADBEEF;
    hero.version = 0x37;
    // "Éowyn " is 6 UTF-16 units and the horse is a surrogate pair, so the name_size read back is
    // 8.
    hero.name = QStringLiteral("Éowyn \U0001F40E");
    hero.class_index = 7;
    hero.sub_class_index = 1;
    hero.reserved1 = 11;
    hero.reserved2 = 4294967295;
    hero.color1 = 0;
    hero.color2 = 123456789;
    // 4294967295 is the largest u32.
    hero.powers[0] = {QStringLiteral("Ström"), 4294967295, 0};
    // An empty power name is written and read back as empty.
    hero.powers[9] = {QString(), 5, 6};
    // write() derives counts from the lists and texts: three blings make bling_number 3, and
    // "zwölf", 5 letters in 6 bytes, makes something_length 6.
    hero.blings = {{QStringLiteral("\uFEFFBOM kept"), 9}, {QString(), 0}, {"Ring", 4294967295}};
    hero.the_something = QStringLiteral("zwölf");
    hero.is_system = false;

    const QByteArray written = hero.write();
    CustomHero back(written);
    EXPECT_EQ(back.name_size, 8);
    EXPECT_EQ(back.bling_number, 3);
    EXPECT_EQ(back.something_length, 6);
    // The counts read back describe the written texts and lists.
    hero.name_size = 8;
    hero.bling_number = 3;
    hero.something_length = 6;
    // The original now carries the counts read back from the bytes, so the records can match field
    // by field.
    expect_same_record(back, hero);
    EXPECT_TRUE(back.checksum_ok());
    // Writing what was read gives the same bytes again.
    EXPECT_EQ(back.write(), written);
}

TEST(CahWrite, NormalisesWhatItDoesNotKeep)
{
    const QByteArray canonical = small_hero();
    // A run with non-zero bytes at 3 and 44. It is not kept, so write() emits zeros.
    QByteArray dirty_run(45, '\0');
    dirty_run[3] = '\x10';
    dirty_run[44] = '\xFF';
    const struct {
        const char *what;
        QByteArray file;
        bool checksum_ok;
    } cases[] = {
        {"non-zero run", small_hero_body(dirty_run).u32(SMALL_CHECKSUM).b, true},
        {"flag byte 2", small_hero_body(QByteArray(45, '\0'), 2).u32(SMALL_CHECKSUM).b, true},
        {"wrong checksum", small_hero_body().u32(SMALL_CHECKSUM ^ 1).b, false},
        {"bytes after the checksum", small_hero() + "tail", true},
        {"checksum cut short", small_hero().chopped(1), false},
    };
    // Every damaged file writes back as the canonical file: write() recomputes the checksum and
    // drops any tail. Cutting one byte still leaves is_system set, because the checksum area has
    // begun.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const CustomHero hero(c.file);
        EXPECT_TRUE(hero.is_system);
        EXPECT_EQ(hero.checksum_ok(), c.checksum_ok);
        EXPECT_EQ(hero.write(), canonical);
    }
}

TEST(CahWrite, LongerNameMovesEveryLaterField)
{
    // Bytes 0 to 20, then "Anna" as a length byte and UTF-16 text, then everything that follows
    // "Ann" in the small hero.
    Bytes four;
    four.raw(small_hero().left(21)).utf16(QStringLiteral("Anna")).raw(small_hero().mid(SMALL_NAME_END));
    CustomHero hero(four.b);
    ASSERT_EQ(hero.name, "Anna");
    hero.name = QStringLiteral("Annabelle");
    const QByteArray after = hero.write();

    // Byte 21 holds the name length in UTF-16 units: 9 for "Annabelle", 18 bytes from 22.
    EXPECT_EQ(quint8(after[21]), 9);
    EXPECT_EQ(after.mid(22, 18), QByteArray("A\0n\0n\0a\0b\0e\0l\0l\0e\0", 18));
    // Five more units of 2 bytes each make the file 10 bytes longer.
    ASSERT_EQ(after.size(), four.b.size() + 10);
    // "Anna" ends at 22 + 8 in the source; the written bytes after it sit 10 further on. The last
    // 4 bytes are left out because the checksum covers the name.
    const int rest = 22 + 8;
    EXPECT_EQ(after.mid(rest + 10).chopped(4), four.b.mid(rest).chopped(4));
    EXPECT_TRUE(CustomHero(after).checksum_ok());
}

TEST(CahWrite, LengthByteCountsUtf8Bytes)
{
    CustomHero hero(small_hero());
    // Power names carry a UTF-8 byte count: "Rüstung" is 7 letters in 8 bytes.
    hero.powers[0].name = QStringLiteral("Rüstung"); // 7 letters, 8 bytes
    const QByteArray written = hero.write();
    EXPECT_EQ(quint8(written[SMALL_COLORS_END]), 8);
    EXPECT_EQ(written.mid(SMALL_COLORS_END + 1, 8), QStringLiteral("Rüstung").toUtf8());
    EXPECT_EQ(CustomHero(written).powers[0].name, QStringLiteral("Rüstung"));
}

// Each length byte holds at most 255. The name counts UTF-16 units and the other texts count UTF-8
// bytes, so the two limits part where they differ.
TEST(CahWrite, TextLimits)
{
    using Set = std::function<void(CustomHero &, const QString &)>;
    const struct {
        const char *field;
        Set set;
    } fields[] = {
        {"name", [](CustomHero &h, const QString &t) { h.name = t; }},
        {"power name", [](CustomHero &h, const QString &t) { h.powers[4].name = t; }},
        {"bling name", [](CustomHero &h, const QString &t) { h.blings[1].name = t; }},
        {"trailing text", [](CustomHero &h, const QString &t) { h.the_something = t; }},
    };
    // In units: 255, 256, 255, 128, 129 and 256; in bytes: 255, 256, 256, 256, 255 and 512, case
    // by case below.
    const QString emoji = QStringLiteral("\U0001F40E"); // 2 UTF-16 units, 4 UTF-8 bytes
    for (const auto &f : fields) {
        SCOPED_TRACE(f.field);
        // Only the hero name is measured in UTF-16 units.
        const bool utf16 = QByteArray(f.field) == "name";
        const struct {
            QString text;
            bool fits;
        } cases[] = {
            {QString(255, 'a'), true},
            {QString(256, 'a'), false},
            // 255 UTF-16 units but 256 UTF-8 bytes, and the other way round.
            {QString(254, 'a') + QChar(0xE9), utf16},
            {emoji.repeated(64), utf16},
            {emoji.repeated(63) + QStringLiteral("abc"), true},
            {emoji.repeated(128), false},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.text.size());
            CustomHero hero(small_hero());
            f.set(hero, c.text);
            // A text that fits must survive a read and a second write unchanged; any other must
            // make write() throw ValueError.
            if (c.fits)
                EXPECT_EQ(CustomHero(hero.write()).write(), hero.write());
            else
                EXPECT_THROW(hero.write(), ValueError);
        }
    }
}

TEST(CahWrite, UnpairedSurrogateIsAnEncodingError)
{
    CustomHero hero(small_hero());
    // A lone surrogate has no UTF-8 or UTF-16 form, in a power name or in the hero name.
    hero.powers[2].name = QString(QChar(0xD800)) + "x";
    EXPECT_THROW(hero.write(), EncodingError);
    CustomHero named(small_hero());
    named.name = QString(QChar(0xDC00));
    EXPECT_THROW(named.write(), EncodingError);
}

TEST(CahWrite, U32Range)
{
    using Set = std::function<void(CustomHero &, qint64)>;
    const struct {
        const char *field;
        Set set;
        // The offsets follow from the layout: an 8-byte marker and 1 blank byte put header1 at 9,
        // then 4 bytes each to 21, a name length byte, and "Ann" as 6 bytes from 22 to 28.
        int offset; // of the value in the small hero, -1 when it varies
    } fields[] = {
        {"header1", [](CustomHero &h, qint64 v) { h.header1 = v; }, 9},
        {"header2", [](CustomHero &h, qint64 v) { h.header2 = v; }, 13},
        {"version", [](CustomHero &h, qint64 v) { h.version = v; }, 17},
        {"class_index", [](CustomHero &h, qint64 v) { h.class_index = v; }, 28},
        {"sub_class_index", [](CustomHero &h, qint64 v) { h.sub_class_index = v; }, 32},
        {"reserved1", [](CustomHero &h, qint64 v) { h.reserved1 = v; }, 36},
        {"reserved2", [](CustomHero &h, qint64 v) { h.reserved2 = v; }, 40},
        {"color1", [](CustomHero &h, qint64 v) { h.color1 = v; }, 44},
        {"color2", [](CustomHero &h, qint64 v) { h.color2 = v; }, 48},
        {"color3", [](CustomHero &h, qint64 v) { h.color3 = v; }, 52},
        {"level", [](CustomHero &h, qint64 v) { h.powers[0].level = v; }, SMALL_COLORS_END + 4},
        {"button", [](CustomHero &h, qint64 v) { h.powers[9].button_index = v; }, SMALL_POWERS_END - 4},
        {"bling index", [](CustomHero &h, qint64 v) { h.blings[0].index = v; }, SMALL_RUN_END + 8},
    };
    for (const auto &f : fields) {
        SCOPED_TRACE(f.field);
        CustomHero hero(small_hero());
        // The largest u32 is written as four 0xFF bytes, and the file still verifies.
        f.set(hero, 4294967295);
        const QByteArray written = hero.write();
        EXPECT_EQ(written.mid(f.offset, 4), QByteArray(4, '\xFF'));
        EXPECT_TRUE(CustomHero(written).checksum_ok());
        // -1 and 2^32 lie just outside the range, and write() must refuse each.
        for (qint64 bad : {qint64(-1), qint64(4294967296)}) {
            f.set(hero, bad);
            EXPECT_THROW(hero.write(), ValueError);
        }
    }
}

TEST(CahRead, FileCutAfterTheThirdColour)
{
    const QByteArray cut = small_hero().left(SMALL_COLORS_END);
    LogCapture log;
    const CustomHero hero(cut);
    // The warning's position is the cut's size, where power 0's length was expected.
    EXPECT_EQ(log.warnings(), QStringList{QStringLiteral("Power 0 length missing at pos %1").arg(cut.size())});
    EXPECT_EQ(hero.color3, 0xFF7A7979);
    EXPECT_TRUE(hero.powers.isEmpty());
    EXPECT_EQ(hero.bling_number, 0);
    EXPECT_TRUE(hero.blings.isEmpty());
    EXPECT_EQ(hero.the_something, "");
    // A cut file is never marked as system and never passes its checksum.
    EXPECT_FALSE(hero.is_system);
    EXPECT_FALSE(hero.checksum_ok());

    const QByteArray written = hero.write();
    // write() still gives a whole file, with no powers and a freshly computed checksum.
    EXPECT_EQ(written.chopped(4), powerless_hero(cut));
    EXPECT_EQ(u32_at(written, written.size() - 4), hero.checksum());
}

TEST(CahRead, EveryCutReadsAsFarAsItGoes)
{
    const QByteArray whole = small_hero();
    LogCapture log;
    for (int length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        const QByteArray cut = whole.left(length);
        // Only a name cut inside a code unit cannot be decoded.
        if (length > 22 && length < SMALL_NAME_END && length % 2) {
            EXPECT_THROW(CustomHero{cut}, EncodingError);
            continue;
        }
        const CustomHero hero(cut);
        // is_system is set only from the length where the 4-byte checksum begins.
        EXPECT_EQ(hero.is_system, length >= whole.size() - 4);
        EXPECT_FALSE(hero.checksum_ok());
        EXPECT_LE(hero.powers.size(), 10);
        EXPECT_NO_THROW(hero.write());
    }
    // An integer cut short is what its bytes say.
    EXPECT_EQ(CustomHero(whole.left(44 + 2)).color1, 0x5D5D);
    // With two of its four bytes, color1 is the little-endian low half of 0xFF5F5D5D, that is
    // 0x5D5D; with none it is 0.
    EXPECT_EQ(CustomHero(whole.left(44)).color1, 0);
    // A text cut short is what is there.
    EXPECT_EQ(CustomHero(whole.left(SMALL_COLORS_END + 3)).powers.value(0).name, "Pw");
    // A marker cut to 5 bytes reads as those 5 letters.
    EXPECT_EQ(CustomHero(whole.left(5)).alae2str, "ALAE2");
}

TEST(CahRead, CorruptBlingCountStopsAtTheData)
{
    const struct {
        quint32 count;
        qsizetype blings;
    } cases[] = {
        // 28 bytes follow the count: room for 5 of the smallest blings.
        {4294967295u, 5},
        {1000u, 5},
    };
    // Both counts are cut to the 5 blings that the remaining bytes can hold, at the smallest size
    // of 1 length byte and 4 index bytes.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        QByteArray file = small_hero();
        // Overwrites the 4-byte bling count in place, so no byte moves.
        qToLittleEndian(c.count, file.data() + SMALL_RUN_END);
        LogCapture log;
        const CustomHero hero(file);
        EXPECT_EQ(hero.bling_number, c.blings);
        ASSERT_EQ(hero.blings.size(), c.blings);
        // The real blings before the cut still read correctly.
        EXPECT_EQ(hero.blings[1], (CustomHero::Bling{"Boots", 1}));
        EXPECT_EQ(hero.blings.last(), CustomHero::Bling{});
        EXPECT_EQ(log.warnings(),
                  QStringList{QStringLiteral("Bling count %1 cut to 5 at pos %2").arg(c.count).arg(SMALL_RUN_END)});
        // The count written is the count kept, 5.
        EXPECT_EQ(CustomHero(hero.write()).blings.size(), c.blings);
    }
}

TEST(CahRead, UndecodableTextFails)
{
    LogCapture log; // the short files warn of their missing powers
    const QByteArray whole = small_hero();
    // Overwrites bytes in place, so the length and every offset stay those of the whole file.
    auto patched = [&](qsizetype pos, const QByteArray &bytes) {
        return QByteArray(whole).replace(pos, bytes.size(), bytes);
    };
    const qsizetype bling0 = SMALL_RUN_END + 4;
    // The count's 4 bytes are skipped, then "Hat" (1 + 3 + 4 bytes) and "Boots" (1 + 5 + 4 bytes);
    // the trailing text's length byte follows, with its text at trailing + 1.
    const qsizetype trailing = bling0 + 8 + 10;
    const struct {
        const char *what;
        QByteArray file;
    } cases[] = {
        {"marker byte 0xFF", patched(3, "\xFF")},
        {"marker ends inside a character", QByteArray("ALAE2ST\xC3")},
        {"short marker of one bad byte", QByteArray("\xFF")},
        {"overlong UTF-8 in a power name", patched(SMALL_COLORS_END + 1, "\xC0\xAF")},
        {"UTF-8 encoded surrogate in a power name", patched(SMALL_COLORS_END + 1, "\xED\xA0\x80")},
        {"bling name", patched(bling0 + 2, "\x80")},
        {"trailing text", patched(trailing + 1, "\xFE")},
        {"unpaired high surrogate in the name", patched(22, QByteArray("\x00\xD8", 2))},
        {"unpaired low surrogate in the name", patched(26, QByteArray("\x00\xDC", 2))},
        {"name ends inside a code unit", whole.left(25)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(CustomHero{c.file}, EncodingError);
    }
    // A short marker that decodes is fine, and a byte order mark is a letter.
    EXPECT_EQ(CustomHero("AB").alae2str, "AB");
    // The UTF-8 byte order mark decodes to U+FEFF and stays in the name.
    EXPECT_EQ(CustomHero(patched(SMALL_COLORS_END + 1, "\xEF\xBB\xBF")).powers[0].name,
              QStringLiteral("\uFEFF"));
}

TEST(CahRead, ReadAgainStartsClean)
{
    CustomHero hero(small_hero());
    hero.name = "changed";
    // read() parses the held bytes again, replacing edited fields and refilling the lists instead
    // of appending to them.
    hero.read();
    EXPECT_EQ(hero.name, "Ann");
    EXPECT_EQ(hero.powers.size(), 10);
    EXPECT_EQ(hero.blings.size(), 2);
}
