// The single-photo view's decoding thread: the picture scaled while it is decoded is the one
// a single scaling of the decoded picture gives, and the owner hears of the end once, from
// the decoding thread.

#include "window_models/view_decoder.h"

#include "../photo/edit_session_fixture.h"
#include "support/test_support.h"
#include "window_models/view_layout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kestrova::test {
namespace {

TEST(ViewDecoder, TheFollowingScalerDrawsWhatOneScalingOfTheDecodedPictureDraws) {
    TempDir dir;
    const std::string path = dir.File("a.jpg");
    WriteFileBytes(path, EncodeTestPhoto(640, 480, 90, true));
    std::atomic<int> finished = 0;
    std::atomic<bool> elsewhere = false;
    const std::thread::id caller = std::this_thread::get_id();
    // The view is smaller than the half-size picture decoded for its box: the follower shrinks.
    ViewPicture picture = DecodeForView({path, 320, 240, 300, 231, false}, [&] {
                              ++finished;
                              elsewhere = std::this_thread::get_id() != caller;
                          }).get();
    ASSERT_TRUE(picture.image);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(elsewhere);
    const PictureLayout layout =
        LayOutPicture(300, 231, false, picture.image->Size(), picture.image->FileSize());
    ASSERT_EQ(picture.scaled.width(), layout.width);
    ASSERT_EQ(picture.scaled.height(), layout.height);
    EXPECT_TRUE(picture.scaled == ScaledForScreen(*picture.image, layout.width, layout.height));
}

TEST(ViewDecoder, AFileThatCannotBeDecodedGivesNoPictureAndStillEnds) {
    TempDir dir;
    const std::string path = dir.File("broken.jpg");
    WriteFileBytes(path, "not a photo");
    std::atomic<int> finished = 0;
    ViewPicture picture =
        DecodeForView({path, 320, 240, 300, 231, false}, [&] { ++finished; }).get();
    EXPECT_FALSE(picture.image);
    EXPECT_TRUE(picture.scaled.isNull());
    EXPECT_EQ(finished, 1);
}

} // namespace
} // namespace kestrova::test
