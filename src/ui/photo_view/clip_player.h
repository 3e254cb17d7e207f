#pragma once
// ClipPlayer: plays a video clip in place over the single-photo view's picture, with sound,
// through Qt Multimedia. Before the start it draws only a play mark over the view's still
// (the clip's representative frame); once started it draws the moving picture itself (from
// a QVideoSink, so that it shows on any platform, offscreen included) with a bar along the
// picture's bottom: play/pause, the position bar (click or drag to seek) and the time.
// Its rules are window_models/clip_playback.h.
//
// A clip that will not play (no decoder, a sound output that fails, a player that stops
// moving) ends as if it had played to its end, so that a slideshow never waits for it: a
// player whose position stands still while playing is given one more try without sound,
// then ended.
//
// GUI thread only; the media player's own threads are Qt Multimedia's.

#include "window_models/clip_playback.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QToolButton;
class QVideoFrame;
class QVideoSink;

namespace kestrova {

// Called before the QApplication is made: the frames of a playing clip are turned into
// pictures by the processor. Otherwise Qt Multimedia does it through an OpenGL context of
// its own on the GUI thread: on a machine without a graphics driver a software renderer,
// slow enough to hold up the media player's hand-over of frames, and never freed. The
// program's windows are all drawn by the processor anyway.
void PrepareClipFrames();

class ClipPlayer final : public QWidget {
    Q_OBJECT
public:
    explicit ClipPlayer(QWidget* parent = nullptr);
    ~ClipPlayer() override;

    // The clip at `path` is shown (not started), `durationMs` from the catalog. Its frames
    // are turned upright as its container says (read when it first plays) when the media
    // player hands them over as stored.
    void Load(const std::string& path, std::int64_t durationMs);
    // Stops and forgets the clip.
    void Clear();
    // Space, a click: play, pause, resume or start again. False when no clip is loaded.
    bool Toggle();
    // Pauses a playing clip (the view is left, the window hides).
    void Pause();
    // To a position in milliseconds.
    void Seek(std::int64_t positionMs);
    // The bar sits `pixels` above the picture's foot, clear of buttons of the view that lie
    // over it there (0: along the foot).
    void SetBarLift(int pixels);

    const ClipPlayback& Playback() const { return m_playback; }
    const std::string& Path() const { return m_path; }
    // The frame drawn now (null before the first one arrived).
    const QImage& Frame() const { return m_frame; }
    // The picture's rectangle and the bar under it, for tests.
    QSlider* PositionBar() const { return m_bar; }
    QToolButton* PlayButton() const { return m_button; }

signals:
    // Played to its end, or given up.
    void Finished();
    // Started, paused, ended, or a new clip loaded.
    void StateChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void EnsurePlayer();
    // Stops the media player and deletes it with its sink and sound output, cut off from
    // this widget first.
    void DropPlayer();
    void Apply(ClipAction action);
    void TakeFrame(const QVideoFrame& frame);
    void Refresh();
    void CheckMoving();
    void GiveUp();
    void PlaceControls();

    ClipPlayback m_playback;
    std::string m_path;
    int m_rotation = 0;
    int m_barLift = 0;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
    QVideoSink* m_sink = nullptr;
    QImage m_frame;
    QWidget* m_controls = nullptr;
    QToolButton* m_button = nullptr;
    QSlider* m_bar = nullptr;
    QLabel* m_time = nullptr;
    // While playing: the position seen at the last check, and the checks it stood still.
    QTimer m_watch;
    std::int64_t m_watchedPosition = -1;
    int m_stillChecks = 0;
    bool m_silentRetry = false;
};

} // namespace kestrova
