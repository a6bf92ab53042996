// The W3D tab: dispatch, its controls over the view, and files the reader refuses.

#include "support/chunk_writer.h"
#include "support/w3d_files.h"
#include "support/image_fixtures.h"
#include "tab_fixture.h"

#include "kistlib/memory_archive.h"
#include "tab_fixture.h"
#include "tabs/gl_widget.h"
#include "tabs/tab_types.h"
#include "tabs/w3d_tab.h"
#include "model/view/asset_resolver.h"
#include "utils/errors.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QTemporaryDir>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QPushButton>
#include <QtEndian>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace w3dtest;

namespace {

// A W3D mesh chunk: a unit quad named UNIT.<name>, optionally textured.
QByteArray mesh_chunk(const QByteArray &name, const QByteArray &texture = QByteArray())
{
    // The two counts agree with the chunks written below, two triangles and four vertices; the
    // rest of the header is zero-filled.
    const QByteArray header = u32(0x40002) + u32(0) + fixed(name) + fixed("UNIT") + u32(2) + u32(4) +
                              QByteArray(7 * 4, '\0') + QByteArray(10 * 4, '\0');
    // The four corners of the unit square in the plane y = 0, in the order the triangles index
    // them.
    const QByteArray verts = floats({0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1});
    QByteArray tris;
    for (const auto &ids : {std::array<quint32, 3>{0, 1, 2}, std::array<quint32, 3>{0, 2, 3}})
        tris += u32(ids[0]) + u32(ids[1]) + u32(ids[2]) + u32(13) + floats({0, -1, 0, 0});
    QByteArray body = chunk(0x1F, header) + chunk(0x2, verts) + chunk(0x20, tris);
    if (!texture.isEmpty()) {
        // The texture name goes three chunks deep; the stage that follows gives texture id 0 and
        // UVs for the four corners, in vertex order.
        body += chunk(0x30, chunk(0x31, chunk(0x32, cstr(texture)), true), true);
        const QByteArray stage = chunk(0x49, i32(0)) + chunk(0x4A, floats({0, 0, 1, 0, 1, 1, 0, 1}));
        body += chunk(0x38, chunk(0x48, stage, true), true);
    }
    // The whole mesh is wrapped in one outer chunk of type 0, so its bytes can be concatenated
    // with other chunks into one file.
    return chunk(0x0, body, true);
}

using w3dtest::hlod_chunk;

QByteArray skeleton_file(const QByteArray &name)
{
    QByteArray pivots;
    for (int i = 0; i < 2; ++i)
        pivots += fixed("P" + QByteArray::number(i)) + i32(i - 1) + floats({i * 5.0f, 0, 0}) + floats({0, 0, 0}) +
                  floats({0, 0, 0, 1});
    // The header's pivot count of 2 matches the two pivots written.
    return chunk(0x100, chunk(0x101, u32(0x40001) + fixed(name) + u32(2) + floats({0, 0, 0})) + chunk(0x102, pivots),
                 true);
}

QByteArray animation_file(const QByteArray &name, const QByteArray &skeleton, quint32 frames)
{
    const QByteArray channel = u16(0) + u16(1) + u16(1) + u16(0) + u16(1) + u16(0) + floats({0, 3});
    // After the name and skeleton name come the frame count and 15, which the tab shows as the
    // frame rate, e.g. "15 fps" in the frame label.
    return chunk(0x200, chunk(0x201, u32(0x40001) + fixed(name) + fixed(skeleton) + u32(frames) + u32(15)) +
                            chunk(0x202, channel),
                 true);
}

class W3DTabTest : public ::testing::Test {
protected:
    std::unique_ptr<W3DTab> open(const QByteArray &bytes)
    {
        archive()->add_file("art\\w3d\\unit.w3d", bytes);
        std::unique_ptr<GenericTab> tab(make_tab(get_tab_from_file_type("art\\w3d\\unit.w3d"), nullptr,
                                                 session(), "art\\w3d\\unit.w3d", false));
        auto *w3d = dynamic_cast<W3DTab *>(tab.get());
        EXPECT_NE(w3d, nullptr);
        // make_tab's GenericTab is released and the same object rewrapped as W3DTab, so it is
        // deleted exactly once through the returned pointer.
        tab.release();
        return std::unique_ptr<W3DTab>(w3d);
    }

    QPushButton *button(QWidget *tab, const QString &text)
    {
        // Gives the first push button among the tab's descendants whose text matches exactly, or
        // null when there is none.
        for (QPushButton *b : tab->findChildren<QPushButton *>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    // One archive and session shared by every tab the test opens, so files added before open are
    // visible to the tab.
    TabArchive tab_archive;
    kistlib::BaseArchive *archive() const { return tab_archive.archive(); }
    ArchiveSession *session() { return &tab_archive.session; }
};

TEST_F(W3DTabTest, EmptyModelGivesAViewWhoseControlsWork)
{
    // Even empty bytes give a tab whose view has no meshes and working controls.
    auto tab = open(QByteArray());
    tab->generate_layout();
    ASSERT_NE(tab->gl_widget, nullptr);
    EXPECT_TRUE(tab->gl_widget->data_context().meshes.empty());

    const float start = tab->gl_widget->state().zoom;
    button(tab.get(), "Zoom Out")->click();
    // Each zoom click moves the zoom by 5, so Zoom Out then Zoom In returns exactly to the start.
    EXPECT_FLOAT_EQ(tab->gl_widget->state().zoom, start - 5.0f);
    button(tab.get(), "Zoom In")->click();
    EXPECT_FLOAT_EQ(tab->gl_widget->state().zoom, start);

    // Index 2 of the light list is the "Moody" preset; Reset Light sets the list back to index 0,
    // which applies "Default" to the view.
    tab->light_combo->setCurrentIndex(2);
    EXPECT_EQ(tab->gl_widget->state().lighting_preset, "Moody");
    button(tab.get(), "Reset Light")->click();
    EXPECT_EQ(tab->light_combo->currentIndex(), 0);
    EXPECT_EQ(tab->gl_widget->state().lighting_preset, "Default");

    // The first combo box among the tab's descendants is taken to be the camera direction list;
    // choosing "Top" tilts the view 90 degrees about x.
    auto *direction = tab->findChildren<QComboBox *>().first();
    direction->setCurrentText("Top");
    EXPECT_EQ(tab->gl_widget->state().rot_x, 90);
    EXPECT_NE(button(tab.get(), "Reset Camera"), nullptr);
    // Moving the camera and light does not mark the tab as unsaved.
    EXPECT_FALSE(tab->unsaved);
}

TEST_F(W3DTabTest, RefusedFileBuildsNoView)
{
    // A chunk that claims far more bytes than the file holds.
    QByteArray bytes(8, '\0');
    // A chunk header of type 0 whose size is 0x7fffffff while the file holds only this 8-byte
    // header.
    qToLittleEndian<quint32>(0x0000, bytes.data());
    qToLittleEndian<quint32>(0x7fffffff, bytes.data() + 4);
    auto tab = open(bytes);
    // The refusal comes from generate_layout as a QuenbarError, and gl_widget is left null
    // afterwards.
    EXPECT_THROW(tab->generate_layout(), QuenbarError);
    EXPECT_EQ(tab->gl_widget, nullptr);
}

TEST_F(W3DTabTest, SkeletonAndAnimationsComeFromTheArchive)
{
    // Stored in mixed case; the HLOD's INF_SKL must still find it as <name>.w3d.
    archive()->add_file("art\\w3d\\Inf_SKL.W3D", skeleton_file("INF_SKL"));
    archive()->add_file("art\\w3d\\inf_walk.w3d", animation_file("INF_WALK", "INF_SKL", 12));
    // Its skeleton is TANK_SKL, so it must stay out of the animation list, which therefore has two
    // entries with INF_WALK at index 1.
    archive()->add_file("art\\w3d\\tank_move.w3d", animation_file("TANK_MOVE", "TANK_SKL", 5));
    auto tab = open(mesh_chunk("A") + mesh_chunk("B") + hlod_chunk("INF_SKL", {{{0, "A"}, {1, "B"}}}));
    tab->generate_layout();
    ASSERT_TRUE(tab->gl_widget->scene().hierarchy().has_value()) << "found as <name>.w3d without case";
    EXPECT_FALSE(tab->notes_label->isVisibleTo(tab.get()));
    EXPECT_FALSE(tab->lod_combo->isVisibleTo(tab.get())) << "one level: no list";

    ASSERT_EQ(tab->animation_combo->count(), 2);
    EXPECT_EQ(tab->animation_combo->itemText(1), "INF_WALK (inf_walk.w3d)");
    // Play stays disabled until an animation is chosen.
    EXPECT_FALSE(tab->play_button->isEnabled());
    tab->animation_combo->setCurrentIndex(1);
    // The screenshot is taken only when QUENBAR_TEST_SHOTS names a folder; nothing is checked
    // about it.
    if (qEnvironmentVariableIsSet("QUENBAR_TEST_SHOTS")) {
        tab->resize(900, 600);
        tab->show();
        tab->grab().save(qEnvironmentVariable("QUENBAR_TEST_SHOTS") + "/w3d_tab.png");
    }
    // 12 frames run from 0 to 11, so the slider's maximum is the frame count minus one.
    EXPECT_EQ(tab->frame_slider->maximum(), 11);
    EXPECT_EQ(tab->frame_label->text(), "Frame 0 of 11, 15 fps");
    tab->frame_slider->setValue(1);
    // Moving the slider sets the view's frame directly.
    EXPECT_EQ(tab->gl_widget->frame(), 1.0);
    tab->play_button->click();
    EXPECT_EQ(tab->play_button->text(), "Pause");
    tab->play_button->click();
    EXPECT_EQ(tab->play_button->text(), "Play");
}

TEST_F(W3DTabTest, MissingSkeletonAndTexturesAreNoted)
{
    // The empty file exists but cannot be decoded, so found.tga is listed as missing beside
    // gone.tga.
    archive()->add_file("art\\textures\\found.tga", QByteArray());  // undecodable: missing too
    auto tab = open(mesh_chunk("A", "found.tga") + mesh_chunk("B", "gone.tga") + mesh_chunk("C") +
                    hlod_chunk("NONE_SKL", {{{0, "C"}}, {{0, "A"}, {1, "B"}}}));
    tab->generate_layout();
    EXPECT_TRUE(tab->notes_label->isVisibleTo(tab.get()));
    EXPECT_EQ(tab->notes_label->text(),
              "Skeleton \"NONE_SKL\" is neither in this file nor in the archive: the meshes are drawn unplaced.\n"
              "Missing textures: found.tga, gone.tga");
    EXPECT_TRUE(tab->lod_combo->isVisibleTo(tab.get()));
    // The list opens on index 1, the level with more meshes, and choosing index 0 switches the
    // renderer to it.
    EXPECT_EQ(tab->lod_combo->currentIndex(), 1) << "the most detailed level first";
    tab->lod_combo->setCurrentIndex(0);
    EXPECT_EQ(tab->gl_widget->renderer().level(), 0);

    // Shading starts as Textured, and picking Wireframe in the list sets the view's shading.
    EXPECT_EQ(tab->shading_combo->currentText(), "Textured");
    tab->shading_combo->setCurrentText("Wireframe");
    EXPECT_EQ(tab->gl_widget->shading(), Shading::Wireframe);
}

// A skeleton file that is there but gives no skeleton is not called missing:
// the note says what is wrong with it.
TEST_F(W3DTabTest, UnreadableSkeletonIsNotCalledMissing)
{
    const struct {
        QByteArray skeleton;
        QString note;
    } cases[] = {
        {skeleton_file("UNIT_SKL").left(40),
         "Skeleton \"UNIT_SKL\" could not be read (its file is damaged: "},
        {mesh_chunk("Z"), "Skeleton \"UNIT_SKL\" could not be read (its file holds no skeleton): "
                          "the meshes are drawn unplaced."},
    };
    for (const auto &c : cases) {
        archive()->add_file("art\\w3d\\unit_skl.w3d", c.skeleton);
        auto tab = open(mesh_chunk("A") + hlod_chunk("UNIT_SKL", {{{1, "A"}}}));
        tab->generate_layout();
        EXPECT_TRUE(tab->notes_label->text().startsWith(c.note)) << tab->notes_label->text().toStdString();
        // Both files are removed so the next case adds its own skeleton and open can store the
        // model again.
        archive()->remove_file("art\\w3d\\unit_skl.w3d");
        archive()->remove_file("art\\w3d\\unit.w3d");
    }
}

// A host that looks names up in places of its own, as the game view does.
class ResolvingHost : public FakeHost {
public:
    // The tab takes this resolver from the host to look up textures and skeletons outside its own
    // archive.
    std::shared_ptr<const model::AssetResolver> model_resolver() const override { return resolver; }
    std::shared_ptr<model::AssetResolver> resolver;
};

TEST_F(W3DTabTest, TexturesAndSkeletonComeThroughTheHost)
{
    // The tab's archive holds the model only; the host knows the rest.
    ResolvingHost host;
    std::map<QString, QByteArray> files = {{"art\\textures\\skin.tga", image_fixtures::tga(false)},
                                           {"art\\w3d\\unit_skl.w3d", skeleton_file("UNIT_SKL")}};
    QStringList names;
    for (const auto &file : files)
        names << file.first;
    // The resolver is given the file names and a lookup that returns a file's bytes or nullopt;
    // the lambda holds its own copy of the map.
    host.resolver = std::make_shared<model::IndexedResolver>(names, [files](const QString &name) {
        const auto found = files.find(name);
        return found == files.end() ? std::nullopt : std::optional<QByteArray>(found->second);
    });
    const QByteArray model = mesh_chunk("A", "skin.tga") + hlod_chunk("UNIT_SKL", {{{0, "A"}}});
    archive()->add_file("art\\w3d\\unit.w3d", model);
    // Unlike open(), this passes the host and true to make_tab, so the tab can reach the host's
    // resolver.
    std::unique_ptr<GenericTab> tab(make_tab(get_tab_from_file_type("art\\w3d\\unit.w3d"), &host, session(),
                                             "art\\w3d\\unit.w3d", true));
    auto *w3d = dynamic_cast<W3DTab *>(tab.get());
    ASSERT_NE(w3d, nullptr);
    w3d->generate_layout();
    // The skeleton was found, no texture is missing and so no note is shown, though the archive
    // holds only the model.
    EXPECT_TRUE(w3d->gl_widget->scene().hierarchy().has_value());
    EXPECT_TRUE(w3d->gl_widget->renderer().missing_textures().isEmpty());
    EXPECT_FALSE(w3d->notes_label->isVisibleTo(w3d));
}

TEST_F(W3DTabTest, OwnAnimationPlaysWhenOpened)
{
    // Skeleton, mesh, HLOD and animation are all in one file; the tab chooses that animation at
    // index 1 and starts playing it, so the button reads "Pause".
    auto tab = open(skeleton_file("UNIT_SKL") + mesh_chunk("A") + hlod_chunk("UNIT_SKL", {{{1, "A"}}}) +
                    animation_file("UNIT_IDLE", "UNIT_SKL", 4));
    tab->generate_layout();
    EXPECT_EQ(tab->animation_combo->currentIndex(), 1);
    EXPECT_EQ(tab->animation_combo->currentText(), "UNIT_IDLE");
    EXPECT_EQ(tab->play_button->text(), "Pause");
}

TEST_F(W3DTabTest, PartsListHidesMeshesAndBonesAreASwitch)
{
    auto tab = open(skeleton_file("UNIT_SKL") + mesh_chunk("A") + mesh_chunk("HOUSECOLOR01") +
                    hlod_chunk("UNIT_SKL", {{{0, "A"}, {1, "HOUSECOLOR01"}}}));
    tab->generate_layout();
    // The parts list has one entry per mesh, in file order; unchecking entry 0 hides mesh 0 and
    // leaves mesh 1 shown.
    ASSERT_EQ(tab->parts_list->count(), 2);
    EXPECT_EQ(tab->parts_list->item(1)->text(), "HOUSECOLOR01");
    tab->parts_list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(tab->gl_widget->renderer().mesh_visible(0));
    EXPECT_TRUE(tab->gl_widget->renderer().mesh_visible(1));
    // The house colour button is shown for this model, which has a mesh named HOUSECOLOR01.
    EXPECT_TRUE(tab->house_colour_button->isVisibleTo(tab.get()));

    EXPECT_TRUE(tab->bones_check->isEnabled());
    // With meshes present the bones switch is enabled but starts off; checking it turns bones on
    // in the renderer.
    EXPECT_FALSE(tab->bones_check->isChecked()) << "meshes first; the bones on request";
    tab->bones_check->setChecked(true);
    EXPECT_TRUE(tab->gl_widget->renderer().show_bones());

    // Removed because open stores every model under the same name.
    archive()->remove_file("art\\w3d\\unit.w3d");
    auto skeleton_only = open(skeleton_file("UNIT_SKL"));
    skeleton_only->generate_layout();
    // A file with only a skeleton starts with bones on and no parts list shown.
    EXPECT_TRUE(skeleton_only->bones_check->isChecked());
    EXPECT_FALSE(skeleton_only->parts_list->isVisibleTo(skeleton_only.get()));
}

// With every control shown (levels, bones, house colour, an animation), the tab
// still fits beside the file list on a screen 1280 pixels wide: a wider tab
// widens the window past such a screen and cuts off the controls at its right.
TEST_F(W3DTabTest, EveryControlFitsOnANarrowScreen)
{
    // Two levels, a house colour mesh and an animation are given so that every optional control is
    // shown at once.
    auto tab = open(skeleton_file("UNIT_SKL") + mesh_chunk("A") + mesh_chunk("HOUSECOLOR01") +
                    hlod_chunk("UNIT_SKL", {{{1, "A"}}, {{1, "A"}, {1, "HOUSECOLOR01"}}}) +
                    animation_file("UNIT_IDLE", "UNIT_SKL", 4));
    tab->generate_layout();
    for (QWidget *shown : std::initializer_list<QWidget *>{tab->lod_combo, tab->bones_check, tab->house_colour_button,
                                                           tab->export_button, tab->animation_combo})
        ASSERT_TRUE(shown->isVisibleTo(tab.get()));
    // 800 pixels is the widest minimum the tab may ask for while still fitting beside the file
    // list on a 1280-pixel screen.
    EXPECT_LE(tab->minimumSizeHint().width(), 800);
}

// TabTest supplies the add helper, the session and a host whose scripted dialogs give queued
// answers in order.
class W3DTabDialogTest : public TabTest {};

TEST_F(W3DTabDialogTest, ExportAsksForFileLevelAndAnimationThenWrites)
{
    add("art\\w3d\\unit_skl.w3d", skeleton_file("UNIT_SKL"));
    add("art\\w3d\\unit_walk.w3d", animation_file("UNIT_WALK", "UNIT_SKL", 3));
    add("art\\w3d\\unit.w3d", mesh_chunk("A") + mesh_chunk("B") + mesh_chunk("C") +
                                    hlod_chunk("UNIT_SKL", {{{1, "A"}}, {{1, "B"}, {1, "C"}}}));
    std::unique_ptr<GenericTab> tab(
        make_tab(get_tab_from_file_type("art\\w3d\\unit.w3d"), host.get(), &session, "art\\w3d\\unit.w3d", false));
    auto *w3d = dynamic_cast<W3DTab *>(tab.get());
    ASSERT_NE(w3d, nullptr);
    w3d->generate_layout();
    w3d->animation_combo->setCurrentIndex(1);

    QTemporaryDir dir;
    // The answers are queued in the order the dialogs come: output path, level, then animation.
    const QString out = dir.filePath("unit");  // the extension is added
    host->scripted.answer_file(out);
    host->scripted.answer_item(QString("Level 1 (2 triangles)"));
    host->scripted.answer_item(QString("All animations"));
    w3d->export_button->click();
    // Each take removes the next recorded dialog call of that kind and title; expect_idle then
    // checks no answer or call is left over.
    const DialogCall file = host->scripted.take("save_file", "Export Model");
    // The file dialog suggests unit.glb and offers binary and text glTF.
    EXPECT_EQ(file.report, "unit.glb");
    EXPECT_EQ(file.text, "glTF binary (*.glb);;glTF text (*.gltf)");
    const DialogCall level = host->scripted.take("get_item", "Export Model");
    EXPECT_EQ(level.current, 1) << "the shown level, the most detailed";
    const DialogCall animation = host->scripted.take("get_item", "Export Model");
    // The animation choices are no animation, each animation for the skeleton, and all animations,
    // with the shown one preselected.
    EXPECT_EQ(animation.items, (QStringList{"No animation", "UNIT_WALK (unit_walk.w3d)", "All animations"}));
    EXPECT_EQ(animation.current, 1) << "the shown animation";
    host->scripted.expect_idle();
    // The answer had no extension, so the file is written as unit.glb.
    EXPECT_TRUE(QFileInfo(out + ".glb").size() > 0);

    // Cancelling the file dialog writes nothing.
    host->scripted.answer_file(QString());
    w3d->export_button->click();
    host->scripted.take("save_file", "Export Model");
    host->scripted.expect_idle();
}

} // namespace
