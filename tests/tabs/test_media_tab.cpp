// The media tab: time texts, the video area by kind, the total time of a real
// WAV, play and stop, seeking by dragging only, and the playback copy's life.
// Nothing here needs a sound card: a player without one still loads, seeks
// and reports the duration.

#include "tab_fixture.h"
#include "tabs/media_tab.h"
#include "tabs/tab_types.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QAudioDevice>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QThread>
#include <QVideoWidget>
#include <QtEndian>

#include <functional>

namespace {

// A silent mono WAV of 8-bit samples, `seconds` long at a low rate.
QByteArray silent_wav(int seconds)
{
    const quint32 rate = 2000;
    const quint32 size = rate * seconds;
    QByteArray wav;
    auto u32 = [&wav](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        wav.append(b, 4);
    };
    auto u16 = [&wav](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        wav.append(b, 2);
    };
    wav.append("RIFF");
    u32(36 + size);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);    // PCM
    u16(1);    // mono
    u32(rate);
    u32(rate); // bytes a second
    u16(1);    // bytes a frame
    u16(8);    // bits a sample
    wav.append("data");
    u32(size);
    wav.append(QByteArray(size, char(0x80)));
    return wav;
}

// The player loads and seeks on its own threads, slower under load.
bool wait_for_player(const std::function<bool()> &done)
{
    return wait_for(done, 10000);
}

class MediaTabTest : public TabTest {
protected:
    // A tab of the row, as the window makes one.
    MediaTab *open(const QString &name, const QByteArray &bytes, bool preview = true)
    {
        add(name, bytes);
        GenericTab *tab = make_tab(get_tab_from_file_type(name), host.get(), &session, name, preview);
        auto *media = dynamic_cast<MediaTab *>(tab);
        EXPECT_NE(media, nullptr) << name.toStdString();
        host->row->addTab(tab, name);
        preview ? tab->generate_preview() : tab->generate_layout();
        return media;
    }

    static bool duration_known(MediaTab *tab)
    {
        return wait_for_player([tab] { return tab->player->duration() > 0; });
    }

    // Play and stop behave as on a machine with sound; without a device the
    // player still runs, silently.
    void SetUp() override
    {
        TabTest::SetUp();
        set_audio_output_probe([] { return true; });
    }
    void TearDown() override
    {
        set_audio_output_probe({});
        host->scripted.expect_idle();
    }
};

TEST(MediaTabTime, FormatTime)
{
    const struct {
        qint64 ms;
        const char *text;
    } cases[] = {
        {0, "00:00"},       {999, "00:00"},        {1000, "00:01"},   {59999, "00:59"},
        {60000, "01:00"},   {65000, "01:05"},      {3599999, "59:59"}, {6000000, "100:00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MediaTab::format_time(c.ms), c.text) << c.ms;
}

TEST_F(MediaTabTest, VideoAreaOnlyForVideo)
{
    const struct {
        const char *name;
        bool video;
    } cases[] = {
        {"sounds\\hit.wav", false},
        {"music\\theme.OGG", false},
        {"speech\\line.mp3", false},
        {"movies\\intro.mp4", true},
        {"movies\\outro.WebM", true},
    };
    for (const auto &c : cases) {
        MediaTab *tab = open(c.name, "not really media");
        ASSERT_NE(tab, nullptr);
        EXPECT_EQ(tab->video_frame->isHidden(), !c.video) << c.name;
        EXPECT_EQ(tab->play_pause_button->text(), "Play");
    }
}

TEST_F(MediaTabTest, PlaybackCopyIsInTheTemporaryFolderWithTheFileType)
{
    const QByteArray wav = silent_wav(1);
    MediaTab *tab = open("data\\audio\\speech.folder\\hello.WAV", wav);
    ASSERT_TRUE(tab->path);
    const QFileInfo copy(*tab->path);
    EXPECT_EQ(copy.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(copy.fileName().endsWith(".wav"));
    EXPECT_FALSE(copy.fileName().contains("hello"));
    QFile file(*tab->path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), wav);
}

TEST_F(MediaTabTest, KnownDurationShowsTotalTime)
{
    MediaTab *tab = open("music\\long.wav", silent_wav(65));
    EXPECT_TRUE(wait_for_player([tab] { return tab->total_time_label->text() == "01:05"; }))
        << tab->total_time_label->text().toStdString();
    EXPECT_EQ(tab->current_time_label->text(), "00:00");
    EXPECT_EQ(tab->slider->value(), 0);
}

TEST_F(MediaTabTest, PlayThenStopReturnsToStart)
{
    MediaTab *tab = open("music\\long.wav", silent_wav(65), false);
    ASSERT_TRUE(duration_known(tab));
    tab->player->setPosition(30000);
    tab->play_pause_button->click();
    EXPECT_EQ(tab->play_pause_button->text(), "Pause");
    EXPECT_TRUE(wait_for_player([tab] { return tab->player->playbackState() == QMediaPlayer::PlayingState; }));
    tab->play_pause_button->click();
    EXPECT_EQ(tab->play_pause_button->text(), "Play");
    EXPECT_EQ(tab->player->playbackState(), QMediaPlayer::PausedState);
    tab->play_pause_button->click();
    tab->stop_button->click();
    EXPECT_EQ(tab->play_pause_button->text(), "Play");
    EXPECT_EQ(tab->player->playbackState(), QMediaPlayer::StoppedState);
    EXPECT_TRUE(wait_for_player([tab] { return tab->player->position() == 0; }));
    tab->update_slider();
    EXPECT_EQ(tab->slider->value(), 0);
    EXPECT_EQ(tab->current_time_label->text(), "00:00");
}

TEST_F(MediaTabTest, OnlyDraggingTheHandleSeeks)
{
    MediaTab *tab = open("music\\four.wav", silent_wav(240));
    ASSERT_TRUE(duration_known(tab));
    QSlider *slider = tab->slider;

    slider->setSliderDown(true);
    slider->setSliderPosition(500);
    EXPECT_TRUE(tab->slider_being_dragged);
    EXPECT_EQ(tab->current_time_label->text(), "02:00");
    EXPECT_EQ(tab->total_time_label->text(), "04:00");
    tab->update_slider(); // a tick while dragging leaves the handle alone
    EXPECT_EQ(slider->value(), 500);
    slider->setSliderDown(false);
    EXPECT_FALSE(tab->slider_being_dragged);
    EXPECT_TRUE(wait_for_player([tab] { return tab->player->position() == 120000; }))
        << tab->player->position();

    // A click on the groove moves the value only; the next tick puts it back.
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_NE(slider->value(), 500);
    QCoreApplication::processEvents();
    EXPECT_EQ(tab->player->position(), 120000);
    tab->update_slider();
    EXPECT_EQ(slider->value(), 500);
}

TEST_F(MediaTabTest, UnplayableFileLeavesSliderAndLabels)
{
    MediaTab *tab = open("music\\broken.mp3", QByteArray(4096, 'x'));
    EXPECT_TRUE(wait_for_player([tab] { return tab->player->error() != QMediaPlayer::NoError; }));
    tab->play_pause_button->click();
    tab->slider->setSliderDown(true);
    tab->slider->setSliderPosition(300);
    tab->slider->setSliderDown(false);
    tab->update_slider();
    EXPECT_EQ(tab->player->duration(), 0);
    EXPECT_EQ(tab->slider->value(), 0);
    EXPECT_EQ(tab->current_time_label->text(), "00:00");
    EXPECT_EQ(tab->total_time_label->text(), "00:00");
}

TEST_F(MediaTabTest, ReplacingAPlayingPreviewStopsItAndDeletesItsCopy)
{
    MediaTab *first = open("music\\a.wav", silent_wav(65));
    ASSERT_TRUE(duration_known(first));
    first->play_pause_button->click();
    ASSERT_TRUE(wait_for_player([first] { return first->player->playbackState() == QMediaPlayer::PlayingState; }));
    const QString first_copy = *first->path;
    QPointer<QMediaPlayer> first_player = first->player;
    QPointer<MediaTab> first_tab = first;

    // What the row does with a preview it replaces.
    host->row->removeTab(host->row->indexOf(first));
    first->deleteLater();
    MediaTab *second = open("music\\b.wav", silent_wav(2));

    EXPECT_FALSE(QFile::exists(first_copy));
    ASSERT_TRUE(first_player);
    EXPECT_EQ(first_player->playbackState(), QMediaPlayer::StoppedState);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(first_tab);
    EXPECT_FALSE(first_player);
    ASSERT_TRUE(second->path);
    EXPECT_NE(*second->path, first_copy);
    EXPECT_TRUE(QFile::exists(*second->path));
}

} // namespace

TEST_F(MediaTabTest, SoundWithoutAnOutputSaysSoAndKeepsPlay)
{
    // Xvfb has no sound device; elsewhere one is stood in for.
    set_audio_output_probe({});
    if (!QMediaDevices::audioOutputs().isEmpty())
        set_audio_output_probe([] { return false; });
    MediaTab *tab = open("music\\long.wav", silent_wav(65), false);
    ASSERT_TRUE(duration_known(tab));
    EXPECT_TRUE(tab->no_audio_label->isVisibleTo(tab));
    EXPECT_EQ(tab->no_audio_label->text(), "No audio output available");
    tab->play_pause_button->click();
    EXPECT_EQ(tab->play_pause_button->text(), "Play");
    QCoreApplication::processEvents();
    EXPECT_NE(tab->player->playbackState(), QMediaPlayer::PlayingState);

    // A video still plays its picture, and says the sound is missing.
    MediaTab *video = open("movies\\intro.mp4", "not really a video", false);
    EXPECT_TRUE(video->no_audio_label->isVisibleTo(video));
    video->play_pause_button->click();
    EXPECT_EQ(video->play_pause_button->text(), "Pause");

    // With an output, no notice.
    set_audio_output_probe([] { return true; });
    MediaTab *with_sound = open("music\\other.wav", silent_wav(2), false);
    EXPECT_FALSE(with_sound->no_audio_label->isVisibleTo(with_sound));
}

TEST_F(MediaTabTest, AudioControlsSitTogetherUnderTheTitle)
{
    MediaTab *tab = open("data\\audio\\theme.wav", silent_wav(65));
    ASSERT_TRUE(tab->title_label && tab->length_label);
    EXPECT_EQ(tab->title_label->text(), "theme.wav");
    EXPECT_TRUE(wait_for_player([tab] { return tab->length_label->text() == "Length: 01:05"; }))
        << tab->length_label->text().toStdString();
    host->window.resize(900, 700);
    host->window.show();
    host->row->resize(900, 700);
    QCoreApplication::processEvents();
    auto top = [tab](QWidget *w) { return w->mapTo(tab, QPoint(0, 0)).y(); };
    // Title, length, buttons and slider make one block, in the middle of the tab.
    const int block_top = top(tab->title_label);
    const int block_bottom = top(tab->slider) + tab->slider->height();
    EXPECT_LT(top(tab->length_label), top(tab->play_pause_button));
    EXPECT_LT(top(tab->play_pause_button), top(tab->slider));
    EXPECT_LT(block_bottom - block_top, 200);
    EXPECT_GT(block_top, tab->height() / 5) << block_top << " of " << tab->height();
    // Videos have no title block.
    MediaTab *video = open("movies\\intro.mp4", "not really a video");
    EXPECT_FALSE(video->title_label);
}
