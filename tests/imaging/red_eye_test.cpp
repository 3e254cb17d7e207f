// Red-eye repair on synthetic faces: the work box at the photo's edges, the level choice
// at the rim of the pupil, what is left alone, and a golden hash of a repaired eye.

#include "edit_test_pictures.h"
#include "imaging/edits/red_eye.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace kestrova {

void PrintTo(const BoxRect& r, std::ostream* out) {
    *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

using test::TestPicture;

// Skin whose redness (30) stays under the ring's (89) and the pupil's (183).
constexpr int kSkin[3] = {220, 170, 150};
constexpr int kRing[3] = {200, 90, 90};
constexpr int kPupil[3] = {220, 30, 30};

// A face of `width` × `height` with an eye at (cx, cy): a pupil of radius 6 inside a ring
// reaching radius 9.
TestPicture Face(int width, int height, int cx, int cy, int bytesPerPixel = 3) {
    TestPicture picture(width, height, bytesPerPixel);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            const int* c = d2 <= 36 ? kPupil : d2 <= 81 ? kRing : kSkin;
            picture.Set(x, y, c[0], c[1], c[2]);
            if (bytesPerPixel == 4)
                picture.At(x, y)[3] = static_cast<std::uint8_t>(x * 7 + y);
        }
    return picture;
}

// What the editor does for one click: copy the work box, repair from the copy into the
// photo. Returns the result in photo coordinates (empty stays empty).
BoxRect Click(TestPicture& photo, int x, int y) {
    const RedEyeWorkBox work = MakeRedEyeWorkBox(photo.Width(), photo.Height(), x, y);
    const int w = work.box.Width();
    const int h = work.box.Height();
    std::vector<std::uint8_t> copy(static_cast<std::size_t>(w) * h * 3);
    PixelView whole = photo.View();
    PixelView target = whole;
    target.pixels = whole.Row(work.box.top) + work.box.left * whole.bytesPerPixel;
    target.width = w;
    target.height = h;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            std::memcpy(&copy[(row * w + col) * 3], target.Row(row) + col * whole.bytesPerPixel, 3);
    const PixelView source{copy.data(), w * 3, 3, w, h, true};
    BoxRect result = RepairRedEye(source, target, work.clickX, work.clickY, work.borders);
    if (result.IsEmpty())
        return result;
    return {result.left + work.box.left, result.top + work.box.top, result.right + work.box.left,
            result.bottom + work.box.top};
}

bool SameOutside(TestPicture& before, TestPicture& after, const BoxRect& inside) {
    for (int y = 0; y < before.Height(); ++y)
        for (int x = 0; x < before.Width(); ++x) {
            if (x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom)
                continue;
            if (std::memcmp(before.At(x, y), after.At(x, y), 3) != 0)
                return false;
        }
    return true;
}

TEST(RedEyeWorkBox, ReachesFiftyPixelsAndKnowsThePhotosBorders) {
    const RedEyeWorkBox middle = MakeRedEyeWorkBox(400, 300, 200, 150);
    EXPECT_EQ(middle.box, (BoxRect{150, 100, 250, 200}));
    EXPECT_FALSE(middle.borders.left || middle.borders.top || middle.borders.right ||
                 middle.borders.bottom);
    EXPECT_EQ(middle.clickX, 50);
    const RedEyeWorkBox corner = MakeRedEyeWorkBox(400, 300, 20, 290);
    EXPECT_EQ(corner.box, (BoxRect{0, 240, 70, 300}));
    EXPECT_TRUE(corner.borders.left);
    EXPECT_TRUE(corner.borders.bottom);
    EXPECT_FALSE(corner.borders.top);
    EXPECT_EQ(corner.clickX, 20);
    EXPECT_EQ(corner.clickY, 50);
}

TEST(RedEye, ChoosesTheLevelAboveTheSkinAndRepairsPupilAndRing) {
    TestPicture photo = Face(200, 160, 100, 80);
    TestPicture before = Face(200, 160, 100, 80);
    // The loop stops where the region reaches the skin (which runs out of the box); the
    // level just above it wins, so the worked area is the ring's bounding box.
    const BoxRect result = Click(photo, 102, 79);
    EXPECT_EQ(result, (BoxRect{91, 71, 110, 90}));
    EXPECT_TRUE(SameOutside(before, photo, result));
    for (int y = result.top; y < result.bottom; ++y)
        for (int x = result.left; x < result.right; ++x) {
            const std::uint8_t* p = photo.At(x, y);
            const std::uint8_t* q = before.At(x, y);
            const int d2 = (x - 100) * (x - 100) + (y - 80) * (y - 80);
            if (d2 > 81) {
                EXPECT_EQ(std::memcmp(p, q, 3), 0) << "skin changed at " << x << "," << y;
            } else {
                EXPECT_LT(p[2], q[2]) << "red not lowered at " << x << "," << y;
                EXPECT_GE(p[2], std::max(p[1], p[0])) << x << "," << y;
            }
        }
}

TEST(RedEye, RepairedEyeMatchesGoldenAndKeepsTheFourthByte) {
    TestPicture photo = Face(120, 100, 60, 50, 4);
    TestPicture before = Face(120, 100, 60, 50, 4);
    ASSERT_FALSE(Click(photo, 60, 50).IsEmpty());
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ(photo.At(x, y)[3], before.At(x, y)[3]);
    EXPECT_EQ(photo.Hash(), 372621411702897473ull);
}

// The red area winds round the click in a spiral of noisy redness, so the region has to
// grow along a long path that doubles back on itself; the golden hash pins every pixel.
TEST(RedEye, RegionFollowsAWindingPath) {
    TestPicture photo(90, 80);
    std::uint32_t state = 99;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 90; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 27); // 0..31
            const double angle = std::atan2(y - 40, x - 45);
            const double radius = std::hypot(x - 45, y - 40);
            const bool arm = std::fmod(radius - 2.0 * angle + 100.0, 6.0) < 3.0;
            const int red =
                std::clamp((arm ? 220 : 140) + noise - static_cast<int>(radius), 0, 255);
            photo.Set(x, y, red, 40 + noise, 60 - noise);
        }
    const BoxRect repaired = Click(photo, 45, 40);
    EXPECT_EQ(repaired, (BoxRect{10, 3, 87, 80}));
    EXPECT_EQ(photo.Hash(), 3222927859518822798ull);
}

TEST(RedEye, PupilOnThePhotosEdgeIsStillRepaired) {
    // The eye is cut by the photo's left edge, which the box shares: not a reason to stop.
    TestPicture photo = Face(160, 120, 3, 60);
    TestPicture before = Face(160, 120, 3, 60);
    const BoxRect result = Click(photo, 4, 60);
    ASSERT_FALSE(result.IsEmpty());
    EXPECT_EQ(result.left, 0);
    EXPECT_LT(photo.At(1, 60)[2], before.At(1, 60)[2]);
}

TEST(RedEye, NothingRedNearTheClickChangesNothing) {
    // The nearest red is 30 pixels away: outside the ±10 search.
    TestPicture photo(200, 160);
    photo.Fill(128, 128, 128);
    for (int y = 75; y < 85; ++y)
        for (int x = 130; x < 140; ++x)
            photo.Set(x, y, kPupil[0], kPupil[1], kPupil[2]);
    const std::uint64_t hash = photo.Hash();
    EXPECT_TRUE(Click(photo, 100, 80).IsEmpty());
    EXPECT_EQ(photo.Hash(), hash);
}

TEST(RedEye, WeakRedAreaCutByTheBoxChangesNothing) {
    // A pinkish wall (redness below 96) filling the box: it runs out of the box at the
    // peak level, so the result is empty.
    TestPicture photo(300, 300);
    photo.Fill(200, 140, 140);
    const std::uint64_t hash = photo.Hash();
    EXPECT_TRUE(Click(photo, 150, 150).IsEmpty());
    EXPECT_EQ(photo.Hash(), hash);
}

TEST(RedEye, StrongRedShirtFillingTheBoxIsLeftUntouched) {
    TestPicture photo(300, 300);
    photo.Fill(kPupil[0], kPupil[1], kPupil[2]);
    const std::uint64_t hash = photo.Hash();
    const BoxRect result = Click(photo, 150, 150);
    EXPECT_EQ(result, (BoxRect{100, 100, 200, 200})); // the whole box: an undo entry
    EXPECT_EQ(photo.Hash(), hash);
}

TEST(RedEye, TinyPhotosAndClicksOutsideAreSafe) {
    TestPicture one(1, 1);
    one.Set(0, 0, 255, 0, 0);
    Click(one, 0, 0);
    TestPicture photo = Face(40, 40, 20, 20);
    const PixelView view = photo.View();
    EXPECT_TRUE(RepairRedEye(view, view, 40, 0, {}).IsEmpty());
    EXPECT_TRUE(RepairRedEye(view, view, -1, 5, {}).IsEmpty());
}

} // namespace
} // namespace kestrova
