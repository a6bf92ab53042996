#pragma once
// Audio and video of the archive played with Qt Multimedia from a temporary
// copy: a video area, Play/Pause and Stop, and a position slider between the
// elapsed and the total time. Stores nothing back.

#include "tabs/generic_tab.h"

#include <QStringList>

#include <functional>

class QAudioOutput;
class QCloseEvent;
class QLabel;
class QMediaPlayer;
class QPushButton;
class QSlider;
class QTimer;
class QVideoWidget;

// Lower case, with the dot; together, audio first, they make MULTIE_MEDIA_TYPES.
extern const QStringList AUDIO_MEDIA_TYPES;
extern const QStringList VIDEO_MEDIA_TYPES;

// Points Qt Multimedia at its FFmpeg back end, unless QT_MEDIA_BACKEND is set
// already. Qt reads the variable once, when the first player, video sink or
// audio output is made, so this runs before any of them.
void select_media_backend();

// Whether the system has a sound output. An empty probe (the default) asks
// Qt Multimedia; tests stand in for machines with and without one.
using AudioOutputProbe = std::function<bool()>;
void set_audio_output_probe(AudioOutputProbe probe);
bool audio_output_available();

class MediaTab : public GenericTab {
    Q_OBJECT
public:
    using GenericTab::GenericTab;
    ~MediaTab() override;

    void generate_layout() override;
    void deleteLater() override;

    void toggle_play_pause();
    void stop();
    void start_slider_drag();
    void end_slider_drag();
    void drag_slider(int value);
    // Seeks to `position` thousandths of the duration.
    void set_position(int position);
    void update_slider();
    void update_time_labels(qint64 position_ms, qint64 duration_ms);
    // Minutes and seconds, each at least two digits: 65000 gives "01:05".
    static QString format_time(qint64 ms);

    QMediaPlayer *player = nullptr;
    QAudioOutput *audio_output = nullptr;
    bool slider_being_dragged = false;
    QVideoWidget *video_frame = nullptr;
    QPushButton *play_pause_button = nullptr;
    QPushButton *stop_button = nullptr;
    QSlider *slider = nullptr;
    QLabel *current_time_label = nullptr;
    QLabel *total_time_label = nullptr;
    QTimer *timer = nullptr;
    // Audio files: the file name and its length above the controls.
    QLabel *title_label = nullptr;
    QLabel *length_label = nullptr;
    // Shown while the system has no sound output.
    QLabel *no_audio_label = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool is_audio() const;
    void show_length(qint64 duration_ms);
    void audio_outputs_changed();
    void attach_audio_output();
    void release_player();
    // The millisecond that `thousandths` of the duration stands for.
    qint64 position_of(int thousandths) const;
};
