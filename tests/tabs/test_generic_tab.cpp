// Choosing the tab kind, and the generic tab's fields, content and title.

#include "tab_fixture.h"

#include "tabs/tab_types.h"
#include "utils/errors.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

namespace {

// Gives each TabKind a printable name, so that a failed EXPECT_STREQ shows "Map" or "Text" rather
// than a bare enum value; the switch has no default, so any value it does not list falls through
// to "?".
const char *kind_name(TabKind kind)
{
    switch (kind) {
    case TabKind::Map: return "Map";
    case TabKind::Media: return "Media";
    case TabKind::CustomHero: return "CustomHero";
    case TabKind::W3D: return "W3D";
    case TabKind::Image: return "Image";
    case TabKind::Text: return "Text";
    case TabKind::StringTable: return "StringTable";
    }
    return "?";
}

} // namespace

// Each case pairs a path with the extension file_extension must return and the tab kind it must
// open as. The extension is lower-cased and taken from the last dot only ("a.b.tar.MP3" gives
// ".mp3"). A dot in a directory ("data.dds\\file") or a name that starts with a dot ("data\\.ini")
// gives "". Anything that matches no table entry opens as Text.
TEST_F(TabTest, DispatchByExtension)
{
    // One row of the table: the path given to both functions, the extension file_extension must
    // return, and the kind get_tab_from_file_type must choose.
    struct Case {
        const char *name;
        const char *extension;
        TabKind kind;
    };
    const Case cases[] = {
        {"maps\\m\\m.MAP", ".map", TabKind::Map},
        {"x.bse", ".bse", TabKind::Map},
        {"data\\ini\\weapon.Ini", ".ini", TabKind::Text},
        {"art\\textures\\a.DDS", ".dds", TabKind::Image},
        {"a.tga", ".tga", TabKind::Image},
        {"a.png", ".png", TabKind::Image},
        {"art\\w3d\\model.W3D", ".w3d", TabKind::W3D},
        {"hero.CAH", ".cah", TabKind::CustomHero},
        {"audio\\x.OGG", ".ogg", TabKind::Media},
        {"movies\\intro.mp4", ".mp4", TabKind::Media},
        {"lang\\english.str", ".str", TabKind::StringTable},
        {"data\\english\\generals.CSF", ".csf", TabKind::StringTable},
        // Text-like formats the image decoder also claims stay text.
        {"readme.txt", ".txt", TabKind::Text},
        {"page.html", ".html", TabKind::Text},
        {"data\\noextension", "", TabKind::Text},
        {"data\\.ini", "", TabKind::Text},
        {"data\\..ini", "", TabKind::Text},
        {"data.dds\\file", "", TabKind::Text},
        {"art/w3d/mixed.w3d", ".w3d", TabKind::W3D},
        {"a.b.tar.MP3", ".mp3", TabKind::Media},
        {"trailing.", ".", TabKind::Text},
        {"", "", TabKind::Text},
    };
    // Every path is checked twice, once for its extension and once for its kind; streaming c.name
    // labels a failure with the path that caused it.
    for (const Case &c : cases) {
        EXPECT_EQ(file_extension(QString::fromUtf8(c.name)), QString::fromUtf8(c.extension)) << c.name;
        // Both sides go through kind_name, so a mismatch prints two names instead of two numbers.
        EXPECT_STREQ(kind_name(get_tab_from_file_type(QString::fromUtf8(c.name))), kind_name(c.kind))
            << c.name;
    }
}

// Text is not in the table, which is why unmatched paths fall back to it. Image is last, so back()
// gives the image extensions. That list must not claim the text-like names that the dispatch test
// expects to stay Text.
TEST_F(TabTest, TableHoldsEveryKindInOrder)
{
    std::vector<TabKind> kinds;
    for (const TabType &type : TAB_TYPES())
        kinds.push_back(type.kind);
    EXPECT_EQ(kinds, (std::vector<TabKind>{TabKind::Map, TabKind::Media, TabKind::CustomHero,
                                          TabKind::W3D, TabKind::StringTable, TabKind::Image}));
    const QStringList &images = TAB_TYPES().back().extensions;
    EXPECT_TRUE(images.contains(".dds"));
    EXPECT_TRUE(images.contains(".tga"));
    for (const char *text_like : {".txt", ".map", ".html", ".xml", ".ini", ".info"})
        EXPECT_FALSE(images.contains(text_like)) << text_like;
    // By the order checked above, index 1 is Media; the count of 30 pins its list, so any added or
    // dropped extension fails here.
    EXPECT_EQ(TAB_TYPES().at(1).extensions.size(), 30);
}

// The constructor reads through the archive, so a pending edit_file wins over the stored bytes. A
// fresh tab starts saved, internal and without a path, and is parented to the host's window.
TEST_F(TabTest, ConstructorReadsTheFileWithPendingEdits)
{
    add("data\\ini\\weapon.ini", "stored");
    archive()->edit_file("data\\ini\\weapon.ini", "edited");
    GenericTab tab(host.get(), &session, "data\\ini\\weapon.ini", false);
    EXPECT_EQ(tab.data, QByteArray("edited"));
    EXPECT_EQ(tab.file_type, ".ini");
    EXPECT_FALSE(tab.unsaved);
    EXPECT_FALSE(tab.external);
    EXPECT_FALSE(tab.path);
    EXPECT_EQ(tab.parentWidget(), &host->window);
    // A path the archive does not hold makes the constructor itself throw LookupError, before any
    // tab exists.
    EXPECT_THROW(GenericTab(host.get(), &session, "missing.ini", false), LookupError);
}

// Runs once for a full tab and once for a preview. The file is 1536 bytes, which is 1.5 × 1024, so
// the size label must read "1.50 KB": the size in units of 1024, with two decimals.
TEST_F(TabTest, LayoutAndController)
{
    add("art\\a.w3d", QByteArray(1536, 'x'));
    for (const bool preview : {false, true}) {
        auto *tab = new GenericTab(host.get(), &session, "art\\a.w3d", preview);
        preview ? tab->generate_preview() : tab->generate_layout();
        auto *box = tab->findChild<QTextEdit *>();
        ASSERT_TRUE(box);
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_EQ(box->toPlainText(), ".w3d is not currently supported");

        // The controller bar holds rich-text labels in the order size, then type; it has a Save
        // button only when the tab is not a preview.
        QWidget *bar = tab->generate_controller();
        QStringList labels;
        for (QLabel *label : bar->findChildren<QLabel *>()) {
            EXPECT_EQ(label->textFormat(), Qt::RichText);
            labels << label->text();
        }
        EXPECT_EQ(labels, QStringList({"<b>Size:</b> 1.50 KB", "<b>Type:</b> .w3d"}));
        auto *button = bar->findChild<QPushButton *>();
        EXPECT_EQ(button != nullptr, !preview) << "preview " << preview;
        if (button) {
            EXPECT_EQ(button->text(), "Save");
            // Marking the tab unsaved and then clicking Save must clear the flag, which shows the
            // button is wired to save().
            tab->become_unsaved();
            button->click();
            EXPECT_FALSE(tab->unsaved);
        }
        delete tab;
    }
}

// The marker is " *" added to the tab's own title; it is added once and removed on save, and
// neither the tooltip nor other tabs change.
TEST_F(TabTest, UnsavedMarkerInTheTitle)
{
    add("data\\a.ini", "x");
    auto *tab = new GenericTab(host.get(), &session, "data\\a.ini", false);
    tab->generate_layout();
    // A tab is added first so that the tab under test sits at index 1, and index 0 can show that
    // only the tab's own title changes.
    host->row->addTab(new QWidget, "other");
    host->row->addTab(tab, "data\\a.ini");
    host->row->setTabToolTip(1, "data\\a.ini");

    tab->become_unsaved();
    // The flag is also exposed as a Qt dynamic property named "unsaved".
    EXPECT_TRUE(tab->property("unsaved").toBool());
    EXPECT_EQ(host->row->tabText(1), "data\\a.ini *");
    // A second become_unsaved must not add a second marker.
    tab->become_unsaved();
    EXPECT_EQ(host->row->tabText(1), "data\\a.ini *");
    tab->save();
    EXPECT_FALSE(tab->unsaved);
    EXPECT_EQ(host->row->tabText(1), "data\\a.ini");
    EXPECT_EQ(host->row->tabToolTip(1), "data\\a.ini");
    EXPECT_EQ(host->row->tabText(0), "other");
    // The generic tab stores nothing of its own.
    EXPECT_EQ(archive()->read_file("data\\a.ini"), QByteArray("x"));
    // gather_files lists just the tab's own archive path.
    EXPECT_EQ(tab->gather_files(), QStringList{"data\\a.ini"});
}
