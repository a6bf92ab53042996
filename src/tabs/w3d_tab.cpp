#include "w3d_tab.h"

#include "model/common/structs/data_context.h"
#include "model/w3d/import_w3d.h"
#include "session/archive_session.h"
#include "tabs/gl_widget.h"
#include "tabs/tab_host.h"
#include "tabs/w3d_archive_resolver.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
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
    std::optional<model::AnimationClip> own = model::AnimationClip::from_context(context);

    auto *layout = new QVBoxLayout(this);
    // The host may know more places than the tab's archive (the game view:
    // every archive of the game, each name from its provider).
    std::shared_ptr<const model::AssetResolver> resolver = main ? main->model_resolver() : nullptr;
    if (!resolver && session && session->archive())
        resolver = archive_resolver(archive());
    gl_widget = new GLWidget(this, std::move(context), resolver, name);
    layout->addWidget(gl_widget, 1);

    notes_label = new QLabel(this);
    notes_label->setWordWrap(true);
    notes_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QStringList notes;
    const model::ModelScene &scene = gl_widget->scene();
    if (scene.hierarchy_missing())
        notes << QStringLiteral("Skeleton \"%1\" is neither in this file nor in the archive: the meshes are "
                                "drawn unplaced.")
                     .arg(scene.hierarchy_name());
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
    connect(lod_combo, &QComboBox::currentIndexChanged, this, [this](int index) { gl_widget->set_level(index); });
    lod_combo->setVisible(scene.levels().size() > 1);
    bar->addWidget(lod_combo);
    bar->addStretch(1);
    layout->addLayout(bar);

    if (own)
        m_clips.push_back({QString(), std::move(*own)});
    if (resolver && scene.hierarchy()) {
        const QString skeleton = scene.hierarchy()->header ? scene.hierarchy()->header->name : scene.hierarchy_name();
        for (model::NamedClip &clip : model::find_animations(*resolver, skeleton))
            if (clip.source.compare(name, Qt::CaseInsensitive) != 0)
                m_clips.push_back(std::move(clip));
    }
    layout->addWidget(_animation_bar());
}

QWidget *W3DTab::_animation_bar()
{
    auto *row = new QWidget(this);
    auto *bar = new QHBoxLayout(row);
    bar->setContentsMargins(0, 0, 0, 0);
    animation_combo = new QComboBox(row);
    animation_combo->addItem(QStringLiteral("No animation"));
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

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &W3DTab::_advance);
    row->setVisible(!m_clips.empty());
    _choose_animation(0);
    return row;
}

void W3DTab::_choose_animation(int index)
{
    m_timer->stop();
    play_button->setText(QStringLiteral("Play"));
    std::optional<model::AnimationClip> clip;
    if (index > 0 && size_t(index) <= m_clips.size())
        clip = m_clips[size_t(index - 1)].clip;
    const int frames = clip ? std::max(clip->num_frames, 1) : 1;
    gl_widget->set_animation(std::move(clip));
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
    const double rate = clip->frame_rate > 0 ? clip->frame_rate : 30.0;
    m_timer->start(std::max(1, int(1000.0 / rate)));
    play_button->setText(QStringLiteral("Pause"));
}

void W3DTab::_advance()
{
    const int next = frame_slider->value() + 1;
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
    gl_widget->set_lighting(light_combo->currentText());
}

void W3DTab::_reset_light()
{
    light_combo->setCurrentIndex(0);
    gl_widget->set_lighting(QStringLiteral("Default"));
}
