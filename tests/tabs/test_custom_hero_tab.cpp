// The create-a-hero tab: the form, its warning, saving what the user typed,
// refusing what the file cannot hold, and files that cannot be read.

#include "tab_fixture.h"
#include "support/cah_fixtures.h"

#include "tabs/custom_hero_tab.h"
#include "tabs/tab_types.h"
#include "tabs/url_opener.h"
#include "cah/custom_hero.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTableWidget>

#include <functional>

namespace {

// Entry name that SetUp stores the small_hero() bytes under; stored() and edited() look up this
// same name, and title() compares tab texts against it.
const QString HERO = QStringLiteral("data\\heroes\\ann.cah");
// Exact text of the warning dialog that generate_layout shows; EditTabWarnsOnce compares the
// dialog text against it character for character, line break included.
const QString EDIT_WARNING = QStringLiteral(
    "Editing a .cah file can break it if you don't know what you're doing!\nProceed with caution.");

// Each test gets a fresh host and archive holding one settled hero, so modified_entries() lists
// nothing until a tab saves.
class CustomHeroTabTest : public TabTest {
protected:
    // Runs once before the suite's first test; the filter rule is process-wide, so it also stays
    // in force for suites that run later.
    static void SetUpTestSuite()
    {
        TabTest::SetUpTestSuite();
        // The reader's per-field debug lines would drown the test output.
        QLoggingCategory::setFilterRules(QStringLiteral("quenbar.cah.debug=false"));
    }
    void SetUp() override
    {
        TabTest::SetUp();
        // add() puts the hero in as a pending edit and settle() stores it, so edited() starts
        // false and only a tab's save can make it true.
        add(HERO, small_hero());
        settle();
    }

    // An edit tab in the row, its warning already taken.
    CustomHeroTab *edit(const QString &name = HERO)
    {
        // generate_layout shows the edit warning, and edit() consumes that dialog so later
        // expect_idle() calls see only what the test itself triggers.
        CustomHeroTab *tab = make(name, false);
        tab->generate_layout();
        // Without addTab, indexOf() returns -1 and title() would get an empty text instead of the
        // name.
        host->row->addTab(tab, name);
        host->scripted.take("warning", "Warning");
        return tab;
    }
    // The tab class is chosen from the file name by get_tab_from_file_type and built by make_tab;
    // the dynamic_cast gives null when the factory returns another class, and EXPECT_NE records
    // that as a failure.
    CustomHeroTab *make(const QString &name, bool preview)
    {
        auto *tab = dynamic_cast<CustomHeroTab *>(
            make_tab(get_tab_from_file_type(name), host.get(), &session, name, preview));
        EXPECT_NE(tab, nullptr);
        return tab;
    }
    // Reads what the archive holds for HERO, pending edits included, so a save can be checked
    // right after it without settling.
    QByteArray stored() const { return archive()->read_file(HERO); }
    // True once any save has put HERO among the pending entries, even when the bytes written equal
    // the stored ones.
    bool edited() const { return archive()->modified_entries().contains(HERO); }
    QString title(GenericTab *tab) const { return host->row->tabText(host->row->indexOf(tab)); }
};

} // namespace

TEST_F(CustomHeroTabTest, FormShowsTheRecord)
{
    CustomHeroTab *tab = edit();
    EXPECT_EQ(tab->name_edit->text(), "Ann");
    // Colour fields show the full unsigned 32-bit value in decimal, top byte included; the hex
    // labels further on drop that byte.
    EXPECT_EQ(tab->color1_edit->text(), QString::number(0xFF5F5D5Du));
    EXPECT_EQ(tab->color3_edit->text(), QString::number(0xFF7A7979u));
    // Ten power rows with three columns: name, level and button index; row 7 checks all three
    // columns against the small_hero values.
    ASSERT_EQ(tab->powers_table->rowCount(), 10);
    ASSERT_EQ(tab->powers_table->columnCount(), 3);
    EXPECT_EQ(tab->powers_table->horizontalHeaderItem(2)->text(), "Button Index");
    EXPECT_EQ(tab->powers_table->item(7, 0)->text(), "Pw7");
    EXPECT_EQ(tab->powers_table->item(7, 1)->text(), "7");
    EXPECT_EQ(tab->powers_table->item(7, 2)->text(), "4");
    ASSERT_EQ(tab->blings_table->rowCount(), 2);
    EXPECT_EQ(tab->blings_table->horizontalHeaderItem(0)->text(), "Bling");
    EXPECT_EQ(tab->blings_table->item(1, 0)->text(), "Boots");
    EXPECT_EQ(tab->blings_table->item(1, 1)->text(), "1");
    EXPECT_EQ(tab->save_button->text(), "Save .cah");
}

TEST_F(CustomHeroTabTest, EditTabWarnsOnce)
{
    CustomHeroTab *tab = make(HERO, false);
    tab->generate_layout();
    // The first generate_layout asks once and sets warned_about_editing; a second
    // show_edit_warning() then leaves the dialog queue empty.
    EXPECT_EQ(host->scripted.take("warning", "Warning").text, EDIT_WARNING);
    EXPECT_TRUE(tab->warned_about_editing);
    tab->show_edit_warning();
    host->scripted.expect_idle();
}

TEST_F(CustomHeroTabTest, PreviewIsReadOnlyWithoutWarning)
{
    // A preview asks nothing: every field is read-only and every button disabled, but the colour
    // labels are still filled and unsaved stays false.
    CustomHeroTab *tab = make(HERO, true);
    tab->generate_preview();
    host->scripted.expect_idle();
    EXPECT_FALSE(tab->warned_about_editing);
    for (QLineEdit *edit : {tab->name_edit, tab->color1_edit, tab->color2_edit, tab->color3_edit})
        EXPECT_TRUE(edit->isReadOnly());
    for (QTableWidget *table : {tab->powers_table, tab->blings_table})
        EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(tab->save_button->isEnabled());
    for (QPushButton *swatch : tab->color_swatches)
        EXPECT_FALSE(swatch->isEnabled());
    EXPECT_EQ(tab->color_names[0]->text(), "#5F5D5D"); // shown all the same
    EXPECT_FALSE(tab->unsaved);
}

TEST_F(CustomHeroTabTest, ColorsShowASwatchAndHexAndArePicked)
{
    CustomHeroTab *tab = edit();
    EXPECT_EQ(tab->color_names[0]->text(), "#5F5D5D");
    EXPECT_EQ(tab->color_names[1]->text(), "#555353");
    EXPECT_EQ(tab->color_names[2]->text(), "#7A7979");
    // Sized, shown and given one event pass so the swatch is painted before grab(); the centre
    // pixel is sampled rather than an edge.
    tab->resize(700, 600);
    tab->show();
    QCoreApplication::processEvents();
    const QImage swatch = tab->color_swatches[2]->grab().toImage();
    EXPECT_EQ(QColor(swatch.pixel(swatch.width() / 2, swatch.height() / 2)), QColor(0x7A, 0x79, 0x79));

    // Cancel changes nothing.
    host->scripted.answer_color(std::nullopt);
    tab->color_swatches[1]->click();
    EXPECT_EQ(host->scripted.take("get_color", "Color 2").report, "#555353");
    EXPECT_FALSE(tab->unsaved);

    // A picked colour sets the number, keeping its top byte, and is saved.
    host->scripted.answer_color(QColor(0x12, 0x34, 0x56));
    tab->color_swatches[1]->click();
    host->scripted.take("get_color", "Color 2");
    EXPECT_EQ(tab->color2_edit->text(), QString::number(0xFF123456u));
    EXPECT_EQ(tab->color_names[1]->text(), "#123456");
    EXPECT_TRUE(tab->unsaved);
    tab->save_button->click();
    EXPECT_EQ(CustomHero(stored()).color2, 0xFF123456u);

    // Typing follows too; a field without a number says so.
    tab->color1_edit->setText(QString::number(0x00ABCDEFu));
    EXPECT_EQ(tab->color_names[0]->text(), "#ABCDEF");
    tab->color1_edit->setText("red");
    EXPECT_EQ(tab->color_names[0]->text(), "not a color");
    // With "red" in the field there is no number to take a top byte from, yet picking blue still
    // stores 0xFF0000FF.
    host->scripted.answer_color(QColor(0, 0, 255));
    tab->color_swatches[0]->click();
    host->scripted.take("get_color", "Color 1");
    EXPECT_EQ(tab->color1_edit->text(), QString::number(0xFF0000FFu));
}

TEST_F(CustomHeroTabTest, UnsavedOnlyAfterAChange)
{
    CustomHeroTab *tab = edit();
    EXPECT_FALSE(tab->unsaved);
    EXPECT_EQ(title(tab), HERO);

    // setText leaves the cursor at the end, so inserting "e" turns "Ann" into "Anne"; both the
    // unsaved flag and the " *" title suffix follow.
    tab->name_edit->insert("e");
    EXPECT_TRUE(tab->unsaved);
    EXPECT_EQ(title(tab), HERO + " *");
    tab->save_button->click();
    EXPECT_FALSE(tab->unsaved);
    EXPECT_EQ(title(tab), HERO);
    EXPECT_EQ(CustomHero(stored()).name, "Anne");

    // A change to a table cell marks the tab unsaved just as a line edit does.
    tab->blings_table->item(0, 1)->setText("9");
    EXPECT_TRUE(tab->unsaved);
}

TEST_F(CustomHeroTabTest, UnchangedSaveStoresTheSameFile)
{
    CustomHeroTab *tab = edit();
    // A save with nothing changed still writes the entry, and the written bytes equal small_hero()
    // exactly, so reading and writing round-trip.
    tab->save();
    EXPECT_TRUE(edited());
    EXPECT_EQ(stored(), small_hero());
    host->scripted.expect_idle();
}

TEST_F(CustomHeroTabTest, RefusedValuesChangeNothing)
{
    // Each case is one value past what the file can hold; "4294967296" is 2^32, one past the
    // largest colour.
    const struct {
        const char *what;
        std::function<void(CustomHeroTab *)> change;
    } cases[] = {
        {"letters in a colour", [](CustomHeroTab *t) { t->color2_edit->setText("12ab"); }},
        {"an empty colour", [](CustomHeroTab *t) { t->color1_edit->setText(""); }},
        {"a level of -1", [](CustomHeroTab *t) { t->powers_table->item(3, 1)->setText("-1"); }},
        {"a colour past 32 bits", [](CustomHeroTab *t) { t->color3_edit->setText("4294967296"); }},
        {"a fractional index", [](CustomHeroTab *t) { t->blings_table->item(0, 1)->setText("1.5"); }},
        {"a 256-character name", [](CustomHeroTab *t) { t->name_edit->setText(QString(256, 'n')); }},
        {"a 256-byte power name",
         [](CustomHeroTab *t) { t->powers_table->item(0, 0)->setText(QString(128, QChar(0xE9))); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CustomHeroTab *tab = edit();
        c.change(tab);
        // Captured after the change, so the check below shows the refused save leaves the typed
        // text as it was.
        const QString typed = tab->color2_edit->text();
        // A refused save returns false, shows one critical dialog with text, and leaves the
        // archive, the unsaved flag and the title as they were.
        EXPECT_FALSE(tab->save_or_report());
        const DialogCall call = host->scripted.take("critical", "Error");
        EXPECT_FALSE(call.text.isEmpty());
        EXPECT_FALSE(edited());
        EXPECT_TRUE(tab->unsaved);
        EXPECT_EQ(title(tab), HERO + " *");
        EXPECT_EQ(tab->color2_edit->text(), typed);
        host->scripted.expect_idle();
        // Deleting the page removes it from the QTabWidget, so title() in the next pass finds only
        // the new tab.
        delete tab;
    }
}

TEST_F(CustomHeroTabTest, LimitsThatFitAreStored)
{
    CustomHeroTab *tab = edit();
    // 255 characters, a colour with spaces and a plus sign, and 4294967295 (2^32 - 1) are each at
    // or within the limits and are stored without any dialog.
    tab->name_edit->setText(QString(255, 'n'));
    tab->color1_edit->setText(" +42 ");
    tab->color2_edit->setText("4294967295");
    tab->save();
    host->scripted.expect_idle();
    const CustomHero saved(stored());
    EXPECT_EQ(saved.name, QString(255, 'n'));
    EXPECT_EQ(saved.color1, 42);
    EXPECT_EQ(saved.color2, 4294967295);
    EXPECT_FALSE(tab->unsaved);
}

TEST_F(CustomHeroTabTest, LongerPowerNameStoresALongerFileWithItsChecksum)
{
    CustomHeroTab *tab = edit();
    tab->powers_table->item(0, 0)->setText("Power");
    tab->save();
    host->scripted.expect_idle();

    // The expected file and checksum, put together apart from the writer.
    QByteArray checked = small_hero_checked_bytes();
    // The expected checksum is computed over the small_hero_checked_bytes() sequence with the same
    // three-byte name swapped for "Power", not over the stored body.
    checked.replace(4 + 3 + 28, 3, "Power");
    QByteArray expected = small_hero_body().b;
    // The four bytes after the colours, a one-byte length and a three-byte name, become a length
    // of 5 and "Power", so the file grows by 2.
    expected.replace(SMALL_COLORS_END, 4, "\x05Power");
    expected += Bytes{}.u32(cah_crc32(checked)).b;

    EXPECT_EQ(stored().size(), small_hero().size() + 2);
    EXPECT_EQ(stored(), expected);
}

TEST_F(CustomHeroTabTest, UnreadableFileShowsTheErrorReport)
{
    // The name announces three UTF-16 units; the data ends inside the third.
    const QString broken = QStringLiteral("data\\heroes\\broken.cah");
    add(broken, Bytes{}.raw("ALAE2STR").u8(1).u32(0).u32(0).u32(0x39).u8(3).raw(QByteArray("A\0n\0n", 5)).b);
    settle();
    // Both modes must fail the same way: no hero, no form fields or buttons, no warning, and an
    // error label starting with the exception's type name.
    for (bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "preview" : "edit");
        CustomHeroTab *tab = make(broken, preview);
        preview ? tab->generate_preview() : tab->generate_layout();
        host->scripted.expect_idle(); // no warning without a form
        EXPECT_FALSE(tab->hero);
        EXPECT_FALSE(tab->name_edit);
        EXPECT_TRUE(tab->findChildren<QLineEdit *>().isEmpty());
        EXPECT_TRUE(tab->findChildren<QPushButton *>().isEmpty());
        ASSERT_TRUE(tab->error_label);
        EXPECT_TRUE(tab->error_label->text().startsWith("EncodingError: "))
            << tab->error_label->text().toStdString();

        // Saving a tab that never read its file is refused with a critical dialog, and the broken
        // entry is not marked modified.
        EXPECT_FALSE(tab->save_or_report());
        host->scripted.take("critical", "Error");
        EXPECT_FALSE(archive()->modified_entries().contains(broken));
        delete tab;
    }
}

TEST_F(CustomHeroTabTest, ExternalCopyIsTakenBackAsBytes)
{
    // The stubbed opener launches nothing; it is reset straight after so later tests get the
    // default one.
    set_url_opener([](const QUrl &) {});
    CustomHeroTab *tab = make(HERO, false);
    tab->open_externally();
    set_url_opener({});
    ASSERT_TRUE(tab->path);
    host->row->addTab(tab, HERO);
    // Marks the tab unsaved so the save below has work to do; it takes the external copy's bytes
    // as they are, without parsing them as a hero.
    tab->become_unsaved();

    // Bytes no form could hold: the copy goes in as it is.
    {
        QFile copy(*tab->path);
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly | QIODevice::Truncate));
        copy.write("not a hero");
    }
    tab->save();
    EXPECT_EQ(stored(), "not a hero");
    EXPECT_FALSE(tab->unsaved);

    // A copy that is gone is reported, and nothing changes.
    ASSERT_TRUE(QFile::remove(*tab->path));
    tab->become_unsaved();
    EXPECT_FALSE(tab->save_or_report());
    host->scripted.take("critical", "Error");
    EXPECT_EQ(stored(), "not a hero");
    EXPECT_TRUE(tab->unsaved);
    delete tab;
}
