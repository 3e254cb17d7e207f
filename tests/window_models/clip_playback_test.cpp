// The player's rules: what Space does in each state, which states hold a slideshow, where a
// click on the bar seeks, and the time beside the bar.

#include "window_models/clip_playback.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

// One object goes through the whole life of a clip, so each check depends on the calls before it.
// Toggle both changes the state and returns what the player must do.
TEST(ClipPlayback, SpaceStartsPausesResumesAndRestartsAfterTheEnd) {
    ClipPlayback playback;
    EXPECT_EQ(playback.Toggle(), ClipAction::Nothing) << "no clip shown";
    EXPECT_FALSE(playback.HoldsSlideshow());

    playback.Load(7400);
    EXPECT_TRUE(playback.ShowsPlayMark());
    EXPECT_FALSE(playback.ShowsFrames());
    EXPECT_TRUE(playback.HoldsSlideshow()) << "a slideshow plays a clip it comes to";
    EXPECT_EQ(playback.Toggle(), ClipAction::Play);
    EXPECT_EQ(playback.State(), ClipState::Playing);
    EXPECT_FALSE(playback.ShowsPlayMark());
    playback.Moved(3100);
    EXPECT_EQ(playback.Toggle(), ClipAction::Pause);
    EXPECT_TRUE(playback.ShowsPlayMark());
    EXPECT_TRUE(playback.ShowsFrames()) << "the paused frame stays";
    EXPECT_FALSE(playback.HoldsSlideshow()) << "the user paused it: the slideshow goes on";
    EXPECT_EQ(playback.Toggle(), ClipAction::Play);
    EXPECT_EQ(playback.Position(), 3100);

    // The end moves the position to the full 7400, although the last report said 3100. That is why
    // the next Toggle is a Restart from 0, while resuming from a pause kept 3100.
    playback.Ended();
    EXPECT_EQ(playback.Position(), 7400);
    EXPECT_FALSE(playback.HoldsSlideshow());
    EXPECT_FALSE(playback.ShowsFrames()) << "the still again";
    EXPECT_TRUE(playback.ShowsPlayMark());
    EXPECT_EQ(playback.Toggle(), ClipAction::Restart);
    EXPECT_EQ(playback.Position(), 0);

    playback.Clear();
    EXPECT_FALSE(playback.Active());
    playback.Moved(500);
    playback.Ended();
    EXPECT_EQ(playback.State(), ClipState::None) << "reports of a clip left are ignored";
}

// Times are in milliseconds. A duration of 0 means not known yet: a seek gives 0 and the text
// shows the position alone.
TEST(ClipPlayback, BarClicksAndTimeText) {
    ClipPlayback playback;
    playback.Load(0);
    EXPECT_EQ(playback.SeekTarget(50, 100), 0) << "unknown running time";
    playback.Moved(65'000);
    EXPECT_EQ(playback.TimeText(), "1:05");
    playback.SetDuration(-1);
    playback.SetDuration(120'000); // the player learned it
    EXPECT_EQ(playback.TimeText(), "1:05 / 2:00");
    // 50 of 200 is a quarter of the bar, so a quarter of 120'000. Clicks beyond either end are
    // held to 0 and the duration, and a bar of width 0 gives 0.
    EXPECT_EQ(playback.SeekTarget(50, 200), 30'000);
    EXPECT_EQ(playback.SeekTarget(-20, 200), 0);
    EXPECT_EQ(playback.SeekTarget(900, 200), 120'000);
    EXPECT_EQ(playback.SeekTarget(10, 0), 0);
    playback.Moved(999'000);
    EXPECT_EQ(playback.Position(), 120'000) << "never past the end";
}

} // namespace
} // namespace kestrova
