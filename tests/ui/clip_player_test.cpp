// The clip player on the offscreen platform, which has no sound device: a click plays the
// clip with its picture moving, a second click pauses it where it is, the bar seeks, the
// end is reported once, and a click after the end plays it again from the start. A clip
// that cannot be played ends at once instead of holding a slideshow.

#include "support/test_support.h"
#include "ui/photo_view/clip_player.h"

#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace kestrova {
namespace {

std::string Clip(const char* name) {
    return (test::ClipsDir() / name).string();
}

double MeanBrightness(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = rgb.pixel(x, y);
            sum += qRed(c) + qGreen(c) + qBlue(c);
        }
    return sum / (3.0 * rgb.width() * rgb.height());
}

constexpr int kWaitMs = 8000;

TEST(ClipPlayer, ClickPlaysPausesSeeksAndEndsOnce) {
    ClipPlayer player;
    player.resize(320, 240);
    QSignalSpy finished(&player, &ClipPlayer::Finished);
    player.Load(Clip("black_start.mp4"), 3000);
    EXPECT_EQ(player.Playback().State(), ClipState::Still);
    EXPECT_TRUE(player.isVisible() || !player.parentWidget()); // shown over its parent
    player.show();

    QTest::mouseClick(&player, Qt::LeftButton, {}, QPoint(160, 100));
    EXPECT_EQ(player.Playback().State(), ClipState::Playing);
    // The picture moves past its black first second, on a machine without sound.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.Playback().Position() > 1300; }, kWaitMs))
        << "the clip does not play";
    ASSERT_FALSE(player.Frame().isNull());
    EXPECT_GT(MeanBrightness(player.Frame()), 40.0);
    EXPECT_TRUE(player.PositionBar()->isVisible());

    QTest::mouseClick(&player, Qt::LeftButton, {}, QPoint(160, 100));
    EXPECT_EQ(player.Playback().State(), ClipState::Paused);
    QTest::qWait(50); // the player's last position report lands
    const std::int64_t pausedAt = player.Playback().Position();
    // Paused stays paused: the position a quarter second later is where it was.
    QTest::qWait(250);
    EXPECT_LE(std::abs(player.Playback().Position() - pausedAt), 40);

    player.Seek(2500);
    EXPECT_EQ(player.Playback().Position(), 2500);
    EXPECT_EQ(player.PositionBar()->value(), 2500);
    player.PlayButton()->click();
    EXPECT_EQ(player.Playback().State(), ClipState::Playing);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, kWaitMs));
    EXPECT_EQ(player.Playback().State(), ClipState::Ended);
    QTest::qWait(100);
    EXPECT_EQ(finished.count(), 1);

    // Again from the start.
    EXPECT_TRUE(player.Toggle());
    EXPECT_EQ(player.Playback().State(), ClipState::Playing);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player.Playback().Position() > 0 && player.Playback().Position() < 1500; },
        kWaitMs));
    player.Clear();
    EXPECT_EQ(player.Playback().State(), ClipState::None);
    EXPECT_FALSE(player.Toggle());
}

TEST(ClipPlayer, PortraitClipIsShownUpright) {
    ClipPlayer player;
    player.resize(240, 320);
    player.show();
    player.Load(Clip("portrait.mov"), 2000);
    ASSERT_TRUE(player.Toggle());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player.Frame().isNull(); }, kWaitMs));
    EXPECT_LT(player.Frame().width(), player.Frame().height());
}

TEST(ClipPlayer, ClipThatCannotPlayEndsAtOnce) {
    ClipPlayer player;
    player.resize(160, 120);
    player.show();
    QSignalSpy finished(&player, &ClipPlayer::Finished);
    for (const char* name : {"unknown_codec.mp4", "not_a_clip.mov"}) {
        player.Load(Clip(name), 2000);
        ASSERT_TRUE(player.Toggle());
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return player.Playback().State() == ClipState::Ended; }, kWaitMs))
            << name;
    }
    EXPECT_EQ(finished.count(), 2);
}

} // namespace
} // namespace kestrova
