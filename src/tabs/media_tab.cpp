/*
 * Plays audio and video from the archive. generate_layout writes the tab's data to a temporary
 * file that keeps the file type, points a QMediaPlayer at it and builds the controls. A 200 ms
 * timer drives update_slider, which maps the player's position onto the slider's 0 to 1000 range
 * while no drag is in progress. drag_slider and end_slider_drag map slider values back to
 * milliseconds through position_of. release_player, reached from the destructor, deleteLater and
 * closeEvent, stops the player, detaches its outputs and deletes the temporary copy.
 */
#include "media_tab.h"

#include "tab_types.h"

#include "utils/errors.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPalette>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <algorithm>

// is_audio matches file_type against this list exactly and case-sensitively, so a type must be
// lower case with its dot.
const QStringList AUDIO_MEDIA_TYPES{
    ".mp3", ".wav", ".ogg", ".flac", ".aac", ".m4a", ".opus", ".wma",
    ".aiff", ".amr", ".mid", ".midi", ".au", ".ra", ".mp2"};

const QStringList VIDEO_MEDIA_TYPES{
    ".mp4", ".m4v", ".avi", ".mkv", ".mov", ".flv", ".webm", ".ts",
    ".m2ts", ".ogv", ".wmv", ".3gp", ".3g2", ".asf", ".mxf"};

// Defined here, after the two lists it joins, so they are built first.
const QStringList MULTIE_MEDIA_TYPES = AUDIO_MEDIA_TYPES + VIDEO_MEDIA_TYPES;

void select_media_backend()
{
    // Debian's Qt prefers GStreamer, which without extra plugin packages
    // refuses even a WAV; FFmpeg's decoders come with the multimedia package.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

namespace {
// A function-local static holds the probe, made on first use and replaced by
// set_audio_output_probe.
AudioOutputProbe &audio_output_probe()
{
    static AudioOutputProbe probe;
    return probe;
}
} // namespace

void set_audio_output_probe(AudioOutputProbe probe)
{
    audio_output_probe() = std::move(probe);
}

// A non-empty probe decides alone; otherwise the answer is whether Qt lists any audio output.
bool audio_output_available()
{
    if (audio_output_probe())
        return audio_output_probe()();
    return !QMediaDevices::audioOutputs().isEmpty();
}

MediaTab::~MediaTab()
{
    // Releasing here also removes the temporary copy when the tab is destroyed without
    // deleteLater.
    release_player();
}

void MediaTab::generate_layout()
{
    select_media_backend();
    auto *layout = new QVBoxLayout(this);

    // The player tells the format by the ending, so the copy keeps the file
    // type; nothing else of the archive name goes into the path.
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/media-XXXXXX") + file_type);
    // Auto-remove is off so the copy outlives the QTemporaryFile at the end of this function;
    // release_player deletes it. A failed open, a short write or a failed flush removes the
    // partial copy and throws FileSystemError naming the archive file.
    copy.setAutoRemove(false);
    if (!copy.open() || copy.write(data) != data.size() || !copy.flush()) {
        const QString reason = copy.errorString();
        copy.remove();
        throw FileSystemError(
            QStringLiteral("Could not write the playback copy of '%1': %2").arg(name, reason));
    }
    path = copy.fileName();
    copy.close();

    video_frame = new QVideoWidget(this);
    // A black, auto-filled background keeps the video area black while no frame is shown.
    QPalette dark = video_frame->palette();
    dark.setColor(QPalette::Window, Qt::black);
    video_frame->setPalette(dark);
    video_frame->setAutoFillBackground(true);
    player = new QMediaPlayer(this);
    audio_output = new QAudioOutput(this);
    // The output is attached only when a device exists. The QMediaDevices object reports later
    // changes so the output can be attached then.
    attach_audio_output();
    connect(new QMediaDevices(this), &QMediaDevices::audioOutputsChanged, this,
            &MediaTab::audio_outputs_changed);
    player->setVideoOutput(video_frame);
    player->setSource(QUrl::fromLocalFile(*path));
    const bool audio = is_audio();
    video_frame->setVisible(!audio);

    auto *buttons = new QHBoxLayout();
    play_pause_button = new QPushButton(QStringLiteral("Play"), this);
    connect(play_pause_button, &QPushButton::clicked, this, &MediaTab::toggle_play_pause);
    stop_button = new QPushButton(QStringLiteral("Stop"), this);
    connect(stop_button, &QPushButton::clicked, this, &MediaTab::stop);
    buttons->addWidget(play_pause_button);
    buttons->addWidget(stop_button);
    no_audio_label = new QLabel(QStringLiteral("No audio output available"), this);
    no_audio_label->setToolTip(
        QStringLiteral("The system reports no sound device, so nothing can be heard."));
    no_audio_label->setVisible(!audio_output_available());
    buttons->addWidget(no_audio_label);
    buttons->addStretch(1);
    // At the end of the file, or when it cannot be played, the button offers
    // Play again.
    connect(player, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) {
                if (state == QMediaPlayer::StoppedState)
                    play_pause_button->setText(QStringLiteral("Play"));
            });

    auto *position_row = new QHBoxLayout();
    current_time_label = new QLabel(QStringLiteral("00:00"), this);
    slider = new QSlider(Qt::Horizontal, this);
    // The slider counts thousandths of the duration.
    slider->setRange(0, 1000);
    // Only a drag of the handle seeks: sliderMoved comes from the handle alone,
    // never from a click on the groove or from the keyboard.
    connect(slider, &QSlider::sliderPressed, this, &MediaTab::start_slider_drag);
    connect(slider, &QSlider::sliderReleased, this, &MediaTab::end_slider_drag);
    connect(slider, &QSlider::sliderMoved, this, &MediaTab::drag_slider);
    total_time_label = new QLabel(QStringLiteral("00:00"), this);
    position_row->addWidget(current_time_label);
    position_row->addWidget(slider, 1);
    position_row->addWidget(total_time_label);

    if (audio) {
        // No picture: the controls sit together in the middle of the tab,
        // under the file's name and length.
        layout->addWidget(video_frame);
        auto *panel = new QWidget(this);
        panel->setMinimumWidth(480);
        panel->setMaximumWidth(640);
        auto *column = new QVBoxLayout(panel);
        title_label = new QLabel(last_component(name), panel);
        title_label->setTextFormat(Qt::PlainText);
        QFont title_font = title_label->font();
        title_font.setPointSizeF(title_font.pointSizeF() * 1.4);
        title_font.setBold(true);
        title_label->setFont(title_font);
        title_label->setToolTip(name);
        length_label = new QLabel(QStringLiteral("Length: unknown"), panel);
        column->addWidget(title_label);
        column->addWidget(length_label);
        column->addSpacing(8);
        column->addLayout(buttons);
        column->addLayout(position_row);
        // The duration is read once now and again on each durationChanged, so "unknown" stays
        // until the player reports a positive length.
        show_length(player->duration());
        connect(player, &QMediaPlayer::durationChanged, this, &MediaTab::show_length);
        layout->addStretch(1);
        layout->addWidget(panel, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    } else {
        layout->addWidget(video_frame, 1);
        layout->addLayout(buttons);
        layout->addLayout(position_row);
    }
    layout->addWidget(generate_controller());

    timer = new QTimer(this);
    timer->setInterval(200);
    connect(timer, &QTimer::timeout, this, &MediaTab::update_slider);
    timer->start();
}

bool MediaTab::is_audio() const
{
    return AUDIO_MEDIA_TYPES.contains(file_type);
}

void MediaTab::audio_outputs_changed()
{
    attach_audio_output();
    if (no_audio_label)
        no_audio_label->setVisible(!audio_output_available());
}

void MediaTab::attach_audio_output()
{
    // Without an output device FFmpeg's audio renderer writes to a sink that
    // never opened and crashes; the player then runs without sound.
    if (player && audio_output && !player->audioOutput()
        && !QMediaDevices::audioOutputs().isEmpty())
        player->setAudioOutput(audio_output);
}

// Pauses when playing. An audio file without an output only shows the warning label. Anything else
// plays, including video without sound.
void MediaTab::toggle_play_pause()
{
    if (!player)
        return;
    if (player->playbackState() == QMediaPlayer::PlayingState) {
        player->pause();
        play_pause_button->setText(QStringLiteral("Play"));
    } else if (is_audio() && !audio_output_available()) {
        // Sound alone cannot play without an output: the clock would stand
        // at 00:00 behind a "Pause" button. The tab says why instead.
        no_audio_label->show();
    } else {
        player->play();
        play_pause_button->setText(QStringLiteral("Pause"));
    }
}

void MediaTab::stop()
{
    if (player)
        player->stop();
    play_pause_button->setText(QStringLiteral("Play"));
}

void MediaTab::start_slider_drag()
{
    slider_being_dragged = true;
}

// With no duration the slider snaps back to 0; position_of then gives 0 anyway.
void MediaTab::end_slider_drag()
{
    slider_being_dragged = false;
    // A file whose duration never came has no position to show.
    if (player && player->duration() <= 0)
        slider->setValue(0);
    set_position(slider->value());
}

// Computed in qint64: 250 thousandths of 80000 ms gives 20000 ms.
qint64 MediaTab::position_of(int thousandths) const
{
    return player ? thousandths * player->duration() / 1000 : 0;
}

// Seeks on every handle move and sets the labels directly, because update_slider skips its work
// while a drag is in progress.
void MediaTab::drag_slider(int value)
{
    if (!player)
        return;
    const qint64 position = position_of(value);
    player->setPosition(position);
    update_time_labels(position, player->duration());
}

void MediaTab::set_position(int position)
{
    if (player)
        player->setPosition(position_of(position));
}

// A position of 20000 ms in 80000 ms gives 250. The clamp keeps a position past the reported
// duration at 1000. Nothing changes until the duration is positive.
void MediaTab::update_slider()
{
    if (!player || slider_being_dragged)
        return;
    const qint64 duration = player->duration();
    if (duration <= 0)
        return;
    const qint64 position = player->position();
    show_length(duration);
    slider->setValue(static_cast<int>(std::clamp<qint64>(position * 1000 / duration, 0, 1000)));
    update_time_labels(position, duration);
}

void MediaTab::show_length(qint64 duration_ms)
{
    if (length_label)
        length_label->setText(QStringLiteral("Length: ")
                              + (duration_ms > 0 ? format_time(duration_ms) : QStringLiteral("unknown")));
}

void MediaTab::update_time_labels(qint64 position_ms, qint64 duration_ms)
{
    current_time_label->setText(format_time(position_ms));
    total_time_label->setText(format_time(duration_ms));
}

// Negative times show as 00:00, and minutes do not roll into hours: 3725000 ms gives "62:05".
QString MediaTab::format_time(qint64 ms)
{
    const qint64 seconds = std::max<qint64>(ms, 0) / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Outputs are detached before the player's deletion is scheduled. Each pointer is cleared, so a
// second call finds nothing to release. The copy is deleted only if it still exists.
void MediaTab::release_player()
{
    if (timer && timer->isActive())
        timer->stop();
    if (player) {
        player->stop();
        player->setVideoOutput(nullptr);
        player->setAudioOutput(nullptr);
        player->deleteLater();
        player = nullptr;
    }
    if (audio_output) {
        audio_output->deleteLater();
        audio_output = nullptr;
    }
    if (path && QFile::exists(*path)) {
        QFile::remove(*path); // a copy that cannot go stays behind
        path.reset();
    }
}

// The player and copy are released before Qt schedules the tab's deletion; closeEvent goes through
// here too.
void MediaTab::deleteLater()
{
    release_player();
    GenericTab::deleteLater();
}

void MediaTab::closeEvent(QCloseEvent *event)
{
    deleteLater();
    GenericTab::closeEvent(event);
}
