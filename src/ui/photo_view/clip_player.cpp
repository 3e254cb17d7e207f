/*
 * Plays a video clip over the photo view, with a control bar and a play mark drawn on top.
 * m_playback holds the state: a click, the button or the owner asks it for an action, Apply
 * carries that out on the media player, and the player's signals report position, duration, frames
 * and end back to it. Refresh then brings the controls in line with it. Load only notes the clip;
 * the player is made and the file opened at the first play. A timer watches for a clip that stands
 * still, retries it without sound and then ends it through GiveUp.
 */
#include "ui/photo_view/clip_player.h"

#include "app/diagnostic_log.h"
#include "imaging/video_clip.h"
#include "platform/library_leaks.h"
#include "ui/program_palette.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolButton>
#include <QTransform>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <climits>

namespace kestrova {
namespace {

constexpr int kBarHeight = 28;
constexpr int kPlayMarkDiameter = 64;
// While playing, how often the position is looked at, and how many looks without a move
// mean the player is stuck (buffering and loading excepted).
constexpr int kWatchIntervalMs = 1000;
// The first look after a start only notes the position, so a clip that never moves is caught at
// the fifth look, about five seconds in.
constexpr int kStuckChecks = 4;

// The play (a triangle) or pause (two bars) sign, light on the slate, drawn in code.
QIcon ButtonIcon(bool pause) {
    // Drawn at twice the 16 pixels the button shows, and scaled down by the icon.
    QPixmap pixmap(QSize(32, 32));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ProgramPalette::Light());
    if (pause) {
        p.drawRect(QRectF(9, 7, 5, 18));
        p.drawRect(QRectF(18, 7, 5, 18));
    } else {
        QPainterPath triangle;
        triangle.moveTo(10, 6);
        triangle.lineTo(26, 16);
        triangle.lineTo(10, 26);
        triangle.closeSubpath();
        p.drawPath(triangle);
    }
    return QIcon(pixmap);
}

void DrawPlayMark(QPainter& p, const QRect& area) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(area).center();
    const double r = kPlayMarkDiameter / 2.0;
    QColor disc = ProgramPalette::Slate();
    // 190 of 255 leaves the disc about three quarters opaque, so the picture shows through a
    // little.
    disc.setAlpha(190);
    p.setPen(QPen(ProgramPalette::Light(), 2));
    p.setBrush(disc);
    p.drawEllipse(c, r, r);
    QPainterPath triangle;
    // With the radius of 32 the triangle runs from about 10 pixels left of the centre to 16 right
    // of it. The uneven split puts its centre of mass near the middle of the disc.
    triangle.moveTo(c.x() - r * 0.32, c.y() - r * 0.45);
    triangle.lineTo(c.x() + r * 0.5, c.y());
    triangle.lineTo(c.x() - r * 0.32, c.y() + r * 0.45);
    triangle.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ProgramPalette::Light());
    p.drawPath(triangle);
    p.restore();
}

} // namespace

void PrepareClipFrames() {
    // The attribute holds for the whole application, not just for clips: top-level windows use
    // raster surfaces, and child widgets based on OpenGL are not supported with it.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}

ClipPlayer::ClipPlayer(QWidget* parent) : QWidget(parent) {
    setObjectName("ClipPlayer");
    // The view's still shows through until the clip starts.
    setAttribute(Qt::WA_NoSystemBackground);
    setCursor(Qt::PointingHandCursor);
    m_controls = new QWidget(this);
    m_controls->setObjectName("ClipControls");
    m_controls->setAutoFillBackground(true);
    QPalette palette = m_controls->palette();
    palette.setColor(QPalette::Window, ProgramPalette::Slate());
    palette.setColor(QPalette::WindowText, ProgramPalette::Light());
    m_controls->setPalette(palette);
    auto* row = new QHBoxLayout(m_controls);
    row->setContentsMargins(4, 2, 8, 2);
    row->setSpacing(6);
    m_button = new QToolButton(m_controls);
    m_button->setObjectName("ClipPlayButton");
    m_button->setAutoRaise(true);
    m_button->setIconSize(QSize(16, 16));
    // Neither the button nor the bar takes the focus, so a click on them leaves the keyboard where
    // it was.
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setIcon(ButtonIcon(false));
    connect(m_button, &QToolButton::clicked, this, [this] { Toggle(); });
    m_bar = new QSlider(Qt::Horizontal, m_controls);
    m_bar->setObjectName("ClipPositionBar");
    m_bar->setFocusPolicy(Qt::NoFocus);
    m_bar->setRange(0, 0);
    // A click on the groove jumps there instead of paging.
    m_bar->setPageStep(0);
    // sliderMoved comes from the user's dragging only. The setValue call in Refresh does not raise
    // it, so playback does not seek to its own position.
    connect(m_bar, &QSlider::sliderMoved, this, [this](int value) { Seek(value); });
    m_time = new QLabel(m_controls);
    m_time->setObjectName("ClipTime");
    row->addWidget(m_button);
    row->addWidget(m_bar, 1);
    row->addWidget(m_time);
    m_controls->hide();
    m_watch.setInterval(kWatchIntervalMs);
    connect(&m_watch, &QTimer::timeout, this, [this] { CheckMoving(); });
    hide();
}

ClipPlayer::~ClipPlayer() {
    // Before QWidget's destructor deletes the children: the media player still hands over
    // frames and reports while it stops and goes, and they must not reach an object that
    // is no longer a ClipPlayer.
    DropPlayer();
}

void ClipPlayer::DropPlayer() {
    m_watch.stop();
    // Player, sink and sound output are made and dropped together, so checking the player covers
    // all three.
    if (!m_player)
        return;
    // The connections go first, because stopping can still send status, position and frame
    // signals.
    disconnect(m_sink, nullptr, this, nullptr);
    disconnect(m_player, nullptr, this, nullptr);
    m_player->stop();
    // The player lets go of its outputs before they are deleted.
    m_player->setVideoSink(nullptr);
    m_player->setAudioOutput(nullptr);
    delete m_player;
    delete m_sink;
    delete m_audio;
    m_player = nullptr;
    m_sink = nullptr;
    m_audio = nullptr;
}

void ClipPlayer::EnsurePlayer() {
    // One player serves clip after clip. It is made at the first play, so clips that are only
    // looked at do not start the multimedia library.
    if (m_player)
        return;
    {
        // The first media player of the process starts Qt Multimedia's GStreamer device
        // monitor, which keeps its PulseAudio context and a Vulkan error text for the
        // life of the process (GStreamer 1.22, PulseAudio 16; without frame pointers in
        // those libraries no suppression can name the calls).
        LibraryLeaksIgnored library;
        m_player = new QMediaPlayer(this);
        m_audio = new QAudioOutput(this);
        m_sink = new QVideoSink(this);
    }
    m_player->setAudioOutput(m_audio);
    m_player->setVideoSink(m_sink);
    connect(m_sink, &QVideoSink::videoFrameChanged, this,
            [this](const QVideoFrame& frame) { TakeFrame(frame); });
    connect(m_player, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
        m_playback.Moved(position);
        Refresh();
    });
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
        m_playback.SetDuration(duration);
        Refresh();
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                // The end counts only while playing, so a late report cannot emit Finished a
                // second time. The state is changed before the signals, so whoever receives them
                // already sees the clip as ended.
                if (status == QMediaPlayer::EndOfMedia &&
                    m_playback.State() == ClipState::Playing) {
                    m_watch.stop();
                    m_playback.Ended();
                    Refresh();
                    emit StateChanged();
                    emit Finished();
                } else if (status == QMediaPlayer::InvalidMedia) {
                    // A bad file can raise both this status and errorOccurred; GiveUp ignores the
                    // second call because the clip has ended by then.
                    GiveUp();
                }
            });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& text) {
                WriteLog("Clip %s cannot be played: %s\n", m_path.c_str(),
                         text.toUtf8().constData());
                GiveUp();
            });
}

void ClipPlayer::Load(const std::string& path, std::int64_t durationMs) {
    if (m_player)
        m_player->stop();
    m_watch.stop();
    m_path = path;
    m_rotation = -1; // read at the first play
    m_frame = QImage();
    m_silentRetry = false;
    m_playback.Load(durationMs);
    if (m_player) {
        // Gives the sound back in case the previous clip was switched to silent playing.
        m_player->setAudioOutput(m_audio);
        // The empty source tells Apply that the new path still has to be set.
        m_player->setSource(QUrl());
    }
    Refresh();
    show();
    raise();
    emit StateChanged();
}

void ClipPlayer::Clear() {
    // The player is stopped and emptied but kept for the next clip.
    if (m_player) {
        m_player->stop();
        m_player->setSource(QUrl());
    }
    m_watch.stop();
    m_path.clear();
    m_frame = QImage();
    m_playback.Clear();
    hide();
    emit StateChanged();
}

bool ClipPlayer::Toggle() {
    // False tells the caller that there was no active clip to act on.
    if (!m_playback.Active())
        return false;
    Apply(m_playback.Toggle());
    return true;
}

void ClipPlayer::Pause() {
    // The check matters because Toggle would start a clip that is paused or has ended.
    if (m_playback.State() == ClipState::Playing)
        Apply(m_playback.Toggle());
}

void ClipPlayer::Seek(std::int64_t positionMs) {
    if (!m_player || !m_playback.ShowsFrames())
        return; // the bar is shown only while playing or paused
    m_player->setPosition(positionMs);
    // The new position is noted at once, so the time text follows the drag without waiting for the
    // player's report.
    m_playback.Moved(positionMs);
    Refresh();
}

void ClipPlayer::Apply(ClipAction action) {
    switch (action) {
    case ClipAction::Nothing:
        return;
    case ClipAction::Pause:
        if (m_player)
            m_player->pause();
        m_watch.stop();
        break;
    case ClipAction::Restart:
    // Restart and Play share these steps; Restart differs only in going back to position 0 before
    // playing.
    case ClipAction::Play:
        EnsurePlayer();
        // The rotation is read once per clip. A failed probe stores 0, so it is not repeated at
        // each play.
        if (m_rotation < 0) {
            try {
                m_rotation = ProbeClip(m_path).rotation;
            } catch (const std::exception&) {
                m_rotation = 0; // the player will say what is wrong with it
            }
        }
        // After a pause the source is still set, and leaving it alone lets the clip go on from
        // where it stood.
        if (m_player->source().isEmpty())
            m_player->setSource(QUrl::fromLocalFile(QString::fromStdString(m_path)));
        if (action == ClipAction::Restart)
            m_player->setPosition(0);
        m_player->play();
        // No real position is -1, so the first look always counts as a move.
        m_watchedPosition = -1;
        m_stillChecks = 0;
        m_watch.start();
        break;
    }
    Refresh();
    emit StateChanged();
}

void ClipPlayer::TakeFrame(const QVideoFrame& frame) {
    // Frames can still arrive after the clip was cleared or replaced; they are dropped here.
    if (!m_playback.ShowsFrames() || !frame.isValid())
        return;
    QImage image = frame.toImage();
    if (image.isNull())
        return;
    // Turned here when the player handed the frame over as stored: a portrait clip comes
    // out of it landscape.
    const bool sideways = m_rotation == 90 || m_rotation == 270;
    // With rotation 90, a frame of 1920 by 1080 is turned to 1080 by 1920, while one that arrives
    // as 1080 by 1920 is taken as turned already. A rotation of 180 does not change the shape, so
    // it is applied without that test.
    if (m_rotation > 0 && (!sideways || image.width() > image.height()))
        image = image.transformed(QTransform().rotate(m_rotation));
    m_frame = std::move(image);
    update();
}

void ClipPlayer::CheckMoving() {
    if (!m_player || m_playback.State() != ClipState::Playing) {
        m_watch.stop();
        return;
    }
    const QMediaPlayer::MediaStatus status = m_player->mediaStatus();
    const std::int64_t position = m_player->position();
    if (status == QMediaPlayer::LoadingMedia || status == QMediaPlayer::BufferingMedia ||
        position != m_watchedPosition) {
        m_watchedPosition = position;
        m_stillChecks = 0;
        return;
    }
    if (++m_stillChecks < kStuckChecks)
        return;
    if (!m_silentRetry) {
        // A sound output that takes the samples but never plays them holds the picture:
        // once more without sound.
        WriteLog("Clip %s stands still: playing it without sound\n", m_path.c_str());
        m_silentRetry = true;
        // The silent attempt gets its own four looks before the clip is given up.
        m_stillChecks = 0;
        m_player->setAudioOutput(nullptr);
        // Goes on from the place where the picture stopped, not from the beginning.
        m_player->setPosition(position);
        m_player->play();
        return;
    }
    GiveUp();
}

void ClipPlayer::GiveUp() {
    m_watch.stop();
    // Errors and the watch timer can both lead here; a clip that is gone or has ended is left
    // alone, so Finished is emitted once.
    if (m_playback.State() == ClipState::None || m_playback.State() == ClipState::Ended)
        return;
    if (m_player)
        m_player->pause();
    // A failed clip ends like one played through, so an owner waiting for Finished is not held up
    // by it.
    m_playback.Ended();
    Refresh();
    emit StateChanged();
    emit Finished();
}

void ClipPlayer::Refresh() {
    const bool frames = m_playback.ShowsFrames();
    m_controls->setVisible(frames);
    m_button->setIcon(ButtonIcon(m_playback.State() == ClipState::Playing));
    // The slider counts in int, so longer values are capped at INT_MAX milliseconds, about 24
    // days.
    const int duration = static_cast<int>(std::min<std::int64_t>(m_playback.Duration(), INT_MAX));
    if (m_bar->maximum() != duration)
        m_bar->setRange(0, duration);
    // While the user holds the handle, playback does not pull it away.
    if (!m_bar->isSliderDown())
        m_bar->setValue(static_cast<int>(std::min<std::int64_t>(m_playback.Position(), INT_MAX)));
    m_time->setText(QString::fromStdString(m_playback.TimeText()));
    update();
}

void ClipPlayer::SetBarLift(int pixels) {
    pixels = std::max(pixels, 0);
    if (pixels == m_barLift)
        return;
    m_barLift = pixels;
    PlaceControls();
    update();
}

void ClipPlayer::PlaceControls() {
    // In a height of 600 with a lift of 32, the bar's top is at 600 - 28 - 32 = 540.
    m_controls->setGeometry(0, height() - kBarHeight - m_barLift, width(), kBarHeight);
}

void ClipPlayer::resizeEvent(QResizeEvent*) {
    PlaceControls();
}

void ClipPlayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_playback.ShowsFrames()) {
        // The black hides the still underneath. Before the clip starts this is skipped, and the
        // still stays visible.
        p.fillRect(rect(), Qt::black);
        if (!m_frame.isNull()) {
            // The widget has the picture's shape already; the frame fills it, centred.
            const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
            // Where the shapes differ, the rest stays black: a 640 by 360 frame in an 800 by 600
            // widget is drawn 800 by 450, starting 75 pixels down.
            const QRect target(
                QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(target, m_frame);
        }
    }
    // With frames showing, the mark is centred in the area above the control bar instead of the
    // whole widget.
    if (m_playback.ShowsPlayMark())
        DrawPlayMark(p, m_playback.ShowsFrames() ? rect().adjusted(0, 0, 0, -kBarHeight - m_barLift)
                                                 : rect());
}

void ClipPlayer::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        Toggle();
        // A left click stops here even if Toggle had nothing to do. Other buttons get QWidget's
        // handling, which passes them on to the parent.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

} // namespace kestrova
