/*
 * Builds the W3D viewer tab. generate_layout loads the tab's data into a DataContext and hands it,
 * with a resolver, to a GLWidget. Around the widget it lays out a parts list, a notes label, a
 * camera and light row, a row for shading, level, bones, house colour and export, and an animation
 * row. The slots forward each choice to the widget, and _fill_parts rebuilds the checkable parts
 * list for the renderer's current level. m_clips is shared between the animation combo and
 * _export: combo index i stands for m_clips[i - 1], and index 0 means no animation. A QTimer
 * advances the frame slider, whose changes set the widget's frame.
 */
#include "w3d_tab.h"

#include "model/common/structs/data_context.h"
#include "model/w3d/import_w3d.h"
#include "session/archive_session.h"
#include "tabs/gl_widget.h"
#include "tabs/tab_host.h"
#include "model/export/gltf_export.h"
#include "model/export/model_files.h"
#include "tabs/dialogs.h"
#include "utils/errors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

void W3DTab::generate_layout()
{
    // Load first: a file the reader refuses leaves this tab without a layout,
    // and the row never takes it.
    model::DataContext context;
    model::load_file(context, QByteArrayView(data));

    auto *layout = new QVBoxLayout(this);
    // The host may know more places than the tab's archive (the game view:
    // every archive of the game, each name from its provider).
    std::shared_ptr<const model::AssetResolver> resolver = main ? main->model_resolver() : nullptr;
    // The tab's own archive is used only when the host offers no resolver.
    if (!resolver && has_archive())
        resolver = model::archive_resolver(archive());
    // Kept for _export, which passes it to write_gltf.
    m_resolver = resolver;
    gl_widget = new GLWidget(this, std::move(context), resolver, name);
    // Each theme's background, so that the lit model reads against it.
    gl_widget->set_background(main && !main->dark_mode() ? QColor(190, 196, 204) : QColor(51, 51, 51));
    auto *view_row = new QHBoxLayout();
    view_row->addWidget(gl_widget, 1);
    parts_list = new QListWidget(this);
    parts_list->setMaximumWidth(220);
    parts_list->setToolTip(QStringLiteral("The model's parts; uncheck one to hide it"));
    // Each item holds the mesh index, not its row, so the check state maps onto the renderer's
    // mesh-keyed hidden set on any level.
    connect(parts_list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        gl_widget->set_mesh_visible(item->data(Qt::UserRole).toULongLong(), item->checkState() == Qt::Checked);
    });
    view_row->addWidget(parts_list);
    layout->addLayout(view_row, 1);

    notes_label = new QLabel(this);
    notes_label->setWordWrap(true);
    notes_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QStringList notes;
    const model::ModelScene &scene = gl_widget->scene();
    if (scene.hierarchy_missing()) {
        const QString unread = gl_widget->hierarchy_unread();
        // The note says whether the skeleton was absent or found but unreadable. It also says what
        // that costs: a file with no meshes has only an animation left to move.
        const QString where = unread.isEmpty()
                                  ? QStringLiteral("Skeleton \"%1\" is neither in this file nor in the archive: ")
                                        .arg(scene.hierarchy_name())
                                  : QStringLiteral("Skeleton \"%1\" could not be read (%2): ")
                                        .arg(scene.hierarchy_name(), unread);
        notes << where + (scene.context().meshes.empty() ? QStringLiteral("the animation has nothing to move.")
                                                         : QStringLiteral("the meshes are drawn unplaced."));
    }
    const QStringList missing = gl_widget->renderer().missing_textures();
    if (!missing.isEmpty())
        notes << QStringLiteral("Missing textures: %1").arg(missing.join(QStringLiteral(", ")));
    notes_label->setText(notes.join(QLatin1Char('\n')));
    notes_label->setVisible(!notes.isEmpty());
    layout->addWidget(notes_label);

    auto *bar = new QHBoxLayout();
    auto *zoom_in = new QPushButton(QStringLiteral("Zoom In"), this);
    connect(zoom_in, &QPushButton::clicked, this, &W3DTab::_zoom_in);
    bar->addWidget(zoom_in);
    auto *zoom_out = new QPushButton(QStringLiteral("Zoom Out"), this);
    connect(zoom_out, &QPushButton::clicked, this, &W3DTab::_zoom_out);
    bar->addWidget(zoom_out);

    auto *direction = new QComboBox(this);
    direction->addItems({QStringLiteral("Front"), QStringLiteral("Back"), QStringLiteral("Left"),
                         QStringLiteral("Right"), QStringLiteral("Top"), QStringLiteral("Bottom")});
    // The preset name is the item text in lower case, for example "Front" becomes "front".
    connect(direction, &QComboBox::currentTextChanged, this,
            [this](const QString &text) { gl_widget->set_camera_preset(text.toLower()); });
    bar->addWidget(direction);

    light_combo = new QComboBox(this);
    light_combo->addItems({QStringLiteral("Default"), QStringLiteral("Bright"), QStringLiteral("Moody"),
                           QStringLiteral("Top Light"), QStringLiteral("Side Light")});
    connect(light_combo, &QComboBox::currentIndexChanged, this, &W3DTab::_change_lighting);
    bar->addWidget(light_combo);

    auto *reset_light = new QPushButton(QStringLiteral("Reset Light"), this);
    connect(reset_light, &QPushButton::clicked, this, &W3DTab::_reset_light);
    bar->addWidget(reset_light);
    auto *reset_camera = new QPushButton(QStringLiteral("Reset Camera"), this);
    connect(reset_camera, &QPushButton::clicked, this, [this] { gl_widget->reset_camera(); });
    bar->addWidget(reset_camera);
    bar->addStretch(1);
    layout->addLayout(bar);

    // What is drawn and what is done with it, on a row of their own: beside the
    // camera controls they make the tab wider than a laptop's screen leaves it.
    bar = new QHBoxLayout();
    bar->addWidget(new QLabel(QStringLiteral("Shading"), this));
    shading_combo = new QComboBox(this);
    shading_combo->addItems(shading_names());
    connect(shading_combo, &QComboBox::currentIndexChanged, this,
            [this](int index) { gl_widget->set_shading(Shading(std::max(index, 0))); });
    bar->addWidget(shading_combo);

    lod_combo = new QComboBox(this);
    for (const model::SceneLevel &level : scene.levels())
        lod_combo->addItem(level.name);
    lod_combo->setCurrentIndex(gl_widget->renderer().level());
    // Each level has its own parts, so the list is refilled after the level changes.
    connect(lod_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        gl_widget->set_level(index);
        _fill_parts();
    });
    // The level choice is shown only when there are at least two levels.
    lod_combo->setVisible(scene.levels().size() > 1);
    bar->addWidget(lod_combo);

    bones_check = new QCheckBox(QStringLiteral("Bones"), this);
    bones_check->setChecked(gl_widget->renderer().show_bones());
    // Bones can be shown only when the scene has a hierarchy.
    bones_check->setEnabled(scene.hierarchy().has_value());
    connect(bones_check, &QCheckBox::toggled, this, [this](bool on) { gl_widget->set_show_bones(on); });
    bar->addWidget(bones_check);

    house_colour_button = new QPushButton(QStringLiteral("House Colour..."), this);
    const auto &meshes = gl_widget->data_context().meshes;
    house_colour_button->setVisible(std::any_of(meshes.begin(), meshes.end(), model::mesh_takes_house_colour));
    connect(house_colour_button, &QPushButton::clicked, this, &W3DTab::_choose_house_colour);
    bar->addWidget(house_colour_button);

    export_button = new QPushButton(QStringLiteral("Export..."), this);
    export_button->setToolTip(QStringLiteral("Save the model as glTF, for modelling programs"));
    connect(export_button, &QPushButton::clicked, this, &W3DTab::_export);
    bar->addWidget(export_button);
    bar->addStretch(1);
    layout->addLayout(bar);
    _fill_parts();

    m_clips = model::offered_animations(scene, resolver.get(), name);
    layout->addWidget(_animation_bar());
    // A model with an animation of its own opens playing it.
    if (!m_clips.empty() && m_clips.front().source.isEmpty()) {
        animation_combo->setCurrentIndex(1);
        _toggle_play();
    }
}

void W3DTab::_fill_parts()
{
    const model::ModelScene &scene = gl_widget->scene();
    const auto &parts = scene.levels()[size_t(gl_widget->renderer().level())].parts;
    // Signals are blocked so that clearing and adding checkable items does not fire itemChanged
    // and rewrite the meshes' visibility.
    parts_list->blockSignals(true);
    parts_list->clear();
    for (const model::ScenePart &part : parts) {
        const model::Mesh &mesh = scene.context().meshes[part.mesh];
        auto *item = new QListWidgetItem(mesh.header ? mesh.header->mesh_name : QStringLiteral("(unnamed)"), parts_list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Takes the check state from the renderer, so meshes hidden earlier stay unchecked after a
        // level change.
        item->setCheckState(gl_widget->renderer().mesh_visible(part.mesh) ? Qt::Checked : Qt::Unchecked);
        item->setData(Qt::UserRole, qulonglong(part.mesh));
    }
    parts_list->blockSignals(false);
    parts_list->setVisible(!parts.empty());
}

void W3DTab::_choose_house_colour()
{
    if (!main)
        return;
    const auto colour = main->dialogs().get_color(this, QStringLiteral("House Colour"),
                                                  gl_widget->renderer().house_colour());
    // A cancelled or invalid choice keeps the current colour.
    if (colour && colour->isValid())
        gl_widget->set_house_colour(*colour);
}

void W3DTab::_export()
{
    if (!main)
        return;
    Dialogs &dialogs = main->dialogs();
    const QString title = QStringLiteral("Export Model");
    QString path = dialogs.save_file(this, title, QFileInfo(last_component(name)).completeBaseName() + ".glb",
                                     QStringLiteral("glTF binary (*.glb);;glTF text (*.gltf)"));
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Any other suffix gets ".glb" added, so "model.obj" becomes "model.obj.glb".
    if (suffix != QLatin1String("glb") && suffix != QLatin1String("gltf"))
        path += QStringLiteral(".glb");

    const model::ModelScene &scene = gl_widget->scene();
    model::GltfOptions options;
    options.name = QFileInfo(last_component(name)).completeBaseName();
    options.level = gl_widget->renderer().level();
    if (scene.levels().size() > 1) {
        QStringList levels;
        for (const model::SceneLevel &level : scene.levels())
            levels << level.name;
        const auto level = dialogs.get_item(this, title, QStringLiteral("Level of detail:"), levels, options.level, false);
        if (!level)
            return;
        options.level = int(levels.indexOf(*level));
    }
    if (!m_clips.empty()) {
        // The choices mirror the combo: "No animation" first, then each clip in m_clips order,
        // then "All animations".
        QStringList choices{QStringLiteral("No animation")};
        for (int i = 1; i < animation_combo->count(); ++i)
            choices << animation_combo->itemText(i);
        choices << QStringLiteral("All animations");
        const auto choice =
            dialogs.get_item(this, title, QStringLiteral("Animation:"), choices, animation_combo->currentIndex(), false);
        if (!choice)
            return;
        // With three clips there are five choices. Index 4 exports all three clips, index 2
        // exports m_clips[1] only, and index 0 exports none.
        const qsizetype index = choices.indexOf(*choice);
        for (size_t i = 0; i < m_clips.size(); ++i)
            if (index == choices.size() - 1 || index == qsizetype(i) + 1)
                options.animations.push_back(m_clips[i].clip);
    }

    // write_gltf gets this list and may add its own warnings to it.
    QStringList warnings;
    if (scene.hierarchy_missing())
        warnings << (gl_widget->hierarchy_unread().isEmpty()
                         ? QStringLiteral("skeleton '%1' not found: the meshes are exported unplaced").arg(scene.hierarchy_name())
                         : QStringLiteral("skeleton '%1' could not be read (%2): the meshes are exported unplaced")
                               .arg(scene.hierarchy_name(), gl_widget->hierarchy_unread()));
    try {
        model::write_gltf(scene, m_resolver.get(), options, path, warnings);
    } catch (const QuenbarError &e) {
        dialogs.critical(this, title, e.message());
        return;
    }
    // The export succeeded, but the user is told what was left out.
    if (!warnings.isEmpty())
        dialogs.warning(this, title,
                        QStringLiteral("Exported to %1, without what was not found:\n%2").arg(path, warnings.join('\n')));
}

QWidget *W3DTab::_animation_bar()
{
    auto *row = new QWidget(this);
    auto *bar = new QHBoxLayout(row);
    bar->setContentsMargins(0, 0, 0, 0);
    animation_combo = new QComboBox(row);
    animation_combo->addItem(QStringLiteral("No animation"));
    // Clips found in other files are labelled with the last component of their source.
    for (const model::NamedClip &clip : m_clips)
        animation_combo->addItem(clip.source.isEmpty()
                                     ? clip.clip.name
                                     : QStringLiteral("%1 (%2)").arg(clip.clip.name, last_component(clip.source)));
    connect(animation_combo, &QComboBox::currentIndexChanged, this, &W3DTab::_choose_animation);
    bar->addWidget(animation_combo);

    play_button = new QPushButton(QStringLiteral("Play"), row);
    connect(play_button, &QPushButton::clicked, this, &W3DTab::_toggle_play);
    bar->addWidget(play_button);
    frame_slider = new QSlider(Qt::Horizontal, row);
    connect(frame_slider, &QSlider::valueChanged, this, &W3DTab::_show_frame);
    bar->addWidget(frame_slider, 1);
    frame_label = new QLabel(row);
    bar->addWidget(frame_label);

    // The timer must exist before the _choose_animation call below, which stops it.
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &W3DTab::_advance);
    row->setVisible(!m_clips.empty());
    // Puts the slider, buttons and label into the no-animation state.
    _choose_animation(0);
    return row;
}

void W3DTab::_choose_animation(int index)
{
    m_timer->stop();
    play_button->setText(QStringLiteral("Play"));
    std::optional<model::AnimationClip> clip;
    // Indices outside 1..m_clips.size() leave clip empty.
    if (index > 0 && size_t(index) <= m_clips.size())
        clip = m_clips[size_t(index - 1)].clip;
    // At least one frame, so the slider range is never negative. For example, a 60-frame clip
    // gives 0..59, and an empty clip gives 0..0.
    const int frames = clip ? std::max(clip->num_frames, 1) : 1;
    gl_widget->set_animation(std::move(clip));
    // Signals are blocked so the range and value changes do not call _show_frame; it is called
    // once, explicitly, at the end.
    frame_slider->blockSignals(true);
    frame_slider->setRange(0, frames - 1);
    frame_slider->setValue(0);
    frame_slider->blockSignals(false);
    play_button->setEnabled(index > 0);
    frame_slider->setEnabled(index > 0);
    _show_frame(0);
}

void W3DTab::_toggle_play()
{
    const auto &clip = gl_widget->animation();
    if (!clip)
        return;
    if (m_timer->isActive()) {
        m_timer->stop();
        play_button->setText(QStringLiteral("Play"));
        return;
    }
    // Missing or zero rates fall back to 30 fps. This gives a 33 ms interval, and 15 fps gives 66.
    // The max keeps the interval at least 1 ms when the rate exceeds 1000.
    const double rate = clip->frame_rate > 0 ? clip->frame_rate : 30.0;
    m_timer->start(std::max(1, int(1000.0 / rate)));
    play_button->setText(QStringLiteral("Pause"));
}

void W3DTab::_advance()
{
    const int next = frame_slider->value() + 1;
    // Wraps to frame 0 after the last frame. setValue reaches _show_frame through valueChanged.
    frame_slider->setValue(next > frame_slider->maximum() ? 0 : next);
}

void W3DTab::_show_frame(int frame)
{
    const auto &clip = gl_widget->animation();
    if (!clip) {
        frame_label->setText(QString());
        return;
    }
    gl_widget->set_frame(frame);
    // The second number is the last frame index, num_frames - 1.
    frame_label->setText(QStringLiteral("Frame %1 of %2, %3 fps")
                             .arg(frame)
                             .arg(std::max(clip->num_frames, 1) - 1)
                             .arg(clip->frame_rate));
}

void W3DTab::_zoom_in()
{
    gl_widget->zoom_in();
}

void W3DTab::_zoom_out()
{
    gl_widget->zoom_out();
}

void W3DTab::_change_lighting(int)
{
    // Presets are looked up by the combo's text, not its index.
    gl_widget->set_lighting(light_combo->currentText());
}

void W3DTab::_reset_light()
{
    // setCurrentIndex emits nothing when the index is already 0, so the preset is also set
    // directly.
    light_combo->setCurrentIndex(0);
    gl_widget->set_lighting(QStringLiteral("Default"));
}
