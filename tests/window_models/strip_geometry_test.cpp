// The filmstrip's arithmetic: visible cells for a width, where cells lie, what a point
// hits, animation steps, the position in percent and the position bars.

#include "window_models/strip_geometry.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using G = StripGeometry;

struct CellsCase {
    const char* name;
    int width;
    int cells;
};

class VisibleCellsTest : public ::testing::TestWithParam<CellsCase> {};

TEST_P(VisibleCellsTest, SmallestOddCountCoveringTheWidth) {
    EXPECT_EQ(G::VisibleCells(GetParam().width), GetParam().cells);
}

INSTANTIATE_TEST_SUITE_P(Widths, VisibleCellsTest,
                         ::testing::Values(CellsCase{"Zero", 0, 1}, CellsCase{"OneCell", 157, 1},
                                           CellsCase{"JustOverOne", 158, 3},
                                           CellsCase{"ThreeExactly", 459, 3},
                                           CellsCase{"ThreeTooFew", 460, 5},
                                           CellsCase{"SixHundred", 600, 5},
                                           CellsCase{"FullHd", 1920, 13}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StripGeometryTest, CellsAreCentredInTheStrip) {
    // 5 cells + 6 = 761 pixels in 600: 80 hang out left (and 81 right).
    EXPECT_EQ(G::AreaLeft(0, 5, 600), -74);
    EXPECT_EQ(G::CentreAreaLeft(5, 600), 228);
    EXPECT_EQ(G::AreaLeft(4, 5, 600), 530);
    // The centre area is centred: as much strip left of it as right of it (to a pixel).
    const int left = G::CentreAreaLeft(13, 1920);
    EXPECT_LE(std::abs(left - (1920 - (left + G::kAreaWidth))), 1);
    EXPECT_EQ(G::CentreAreaLeft(1, 151), 3);
}

struct HitCase {
    const char* name;
    int x;
    int y;
    int cell;
    bool inBand;
    int icon;
};

class HitTestTest : public ::testing::TestWithParam<HitCase> {};

TEST_P(HitTestTest, FindsCellBandAndIcon) {
    const HitCase& c = GetParam();
    const G::Hit hit = G::HitTest(c.x, c.y, 5, 600);
    EXPECT_EQ(hit.cell, c.cell);
    EXPECT_EQ(hit.inBand, c.inBand);
    EXPECT_EQ(hit.icon, c.icon);
}

// Centre area: x 228..372; icons 325..340, 341..356, 357..372; band y 113..124.
INSTANTIATE_TEST_SUITE_P(Points, HitTestTest,
                         ::testing::Values(HitCase{"CentreThumbnail", 300, 50, 2, false, -1},
                                           HitCase{"CentreFirstPixel", 228, 3, 2, false, -1},
                                           HitCase{"SeparatorIsNoCell", 225, 50, -1, false, -1},
                                           HitCase{"TopEdgeIsNoCell", 300, 2, -1, false, -1},
                                           HitCase{"BottomEdgeIsNoCell", 300, 125, -1, false, -1},
                                           HitCase{"BandLabel", 240, 118, 2, true, -1},
                                           HitCase{"PrintIcon", 325, 113, 2, true, 0},
                                           HitCase{"EmailIcon", 350, 120, 2, true, 1},
                                           HitCase{"CopyIconLastPixel", 372, 124, 2, true, 2},
                                           HitCase{"TwoRight", 530, 60, 4, false, -1},
                                           HitCase{"PartlyShownLeftCell", 10, 60, 0, false, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StripGeometryTest, StepsAreTenPixelsWithAShorterLast) {
    const std::vector<int> steps = G::StepEnds(302);
    ASSERT_EQ(steps.size(), 31u);
    EXPECT_EQ(steps.front(), 10);
    EXPECT_EQ(steps[29], 300);
    EXPECT_EQ(steps.back(), 302);
    EXPECT_EQ(G::StepEnds(151).size(), 16u);
    EXPECT_TRUE(G::StepEnds(0).empty());
}

TEST(StripGeometryTest, PositionInPercent) {
    EXPECT_EQ(G::RestingPercent(0, 1), 0);
    EXPECT_EQ(G::RestingPercent(0, 0), 0);
    EXPECT_EQ(G::RestingPercent(5, 11), 50);
    EXPECT_EQ(G::RestingPercent(10, 11), 100);
    // 11 photos: 10 cells from the first to the last.
    EXPECT_EQ(G::MovingPercent(5, 11, 0), 50);
    EXPECT_EQ(G::MovingPercent(5, 11, 75), (755 + 75) * 100 / 1510);
    EXPECT_EQ(G::MovingPercent(5, 11, -75), (755 - 75) * 100 / 1510);
    // A move ends where the lens rests.
    for (int to = 0; to < 11; ++to)
        EXPECT_EQ(G::MovingPercent(5, 11, (to - 5) * 151), G::RestingPercent(to, 11)) << to;
    EXPECT_EQ(G::MovingPercent(0, 1, 0), 0);
}

TEST(StripGeometryTest, TracksGrowWithThePhotosOnTheirSide) {
    // w = 200: the left track covers w x p / 100 from its right end, the right one the rest.
    const G::Track left = G::LeftTrack(212, 25);
    EXPECT_EQ(left.trackRight, 212);
    EXPECT_EQ(left.trackLeft, 162);
    EXPECT_EQ(left.capLeft, 150);
    const G::Track right = G::RightTrack(212, 25);
    EXPECT_EQ(right.trackLeft, 0);
    EXPECT_EQ(right.trackRight, 150);
    EXPECT_EQ(right.capLeft, 150);
    EXPECT_EQ(G::LeftTrack(212, 0).capLeft, 200);
    EXPECT_EQ(G::RightTrack(212, 100).capLeft, 0);
}

struct BarCase {
    const char* name;
    bool right;
    int x;
    int y;
    std::int64_t want;
};

class BarTargetTest : public ::testing::TestWithParam<BarCase> {};

// Bars 212 wide at 50 %, photo 10 of 31 current. Left: cap 100..111, track 112..211.
// Right: track 0..99, cap 100..111.
TEST_P(BarTargetTest, CapsJumpToTheEndsAndTracksInterpolate) {
    const BarCase& c = GetParam();
    EXPECT_EQ(G::BarTarget(c.right, c.x, c.y, 212, 50, 10, 31), c.want);
}

INSTANTIATE_TEST_SUITE_P(Clicks, BarTargetTest,
                         ::testing::Values(BarCase{"LeftCap", false, 105, 13, 0},
                                           BarCase{"LeftCapWidenedOutwards", false, 86, 2, 0},
                                           BarCase{"LeftBeyondCap", false, 84, 13, -1},
                                           BarCase{"LeftTrackMiddle", false, 162, 13, 5},
                                           BarCase{"LeftTrackLensEnd", false, 211, 13, 10},
                                           BarCase{"LeftTrackWidenedUp", false, 162, 4, 5},
                                           BarCase{"LeftAboveTrack", false, 162, 3, -1},
                                           BarCase{"RightCap", true, 105, 13, 30},
                                           BarCase{"RightCapWidenedOutwards", true, 126, 24, 30},
                                           BarCase{"RightTrackLensEnd", true, 0, 13, 11},
                                           BarCase{"RightTrackMiddle", true, 50, 13, 21},
                                           BarCase{"RightBelowTrack", true, 50, 23, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StripGeometryTest, RightTrackNeverPassesTheLastPhoto) {
    EXPECT_EQ(G::BarTarget(true, 99, 13, 212, 50, 10, 31), 30);
    EXPECT_EQ(G::BarTarget(true, 5, 13, 212, 0, 0, 1), 0);
    EXPECT_EQ(G::BarTarget(false, 5, 13, 212, 0, 0, 0), -1);
}

TEST(StripGeometryTest, SeparatorColumns) {
    EXPECT_EQ(G::SeparatorColumn(-1, 5, false), -1);
    EXPECT_EQ(G::SeparatorColumn(0, 5, true), 0);
    EXPECT_EQ(G::SeparatorColumn(2, 5, false), 1);
    EXPECT_EQ(G::SeparatorColumn(2, 5, true), 2);
    EXPECT_EQ(G::SeparatorColumn(5, 5, false), 3);
    EXPECT_EQ(G::SeparatorColumn(6, 5, false), -1);
}

TEST(StripGeometryTest, PageTargetsStayInTheSet) {
    EXPECT_EQ(G::PageTarget(10, 100, 5, false), 15);
    EXPECT_EQ(G::PageTarget(10, 100, 5, true), 5);
    EXPECT_EQ(G::PageTarget(2, 100, 5, true), 0);
    EXPECT_EQ(G::PageTarget(98, 100, 5, false), 99);
    EXPECT_EQ(G::PageTarget(0, 0, 5, false), -1);
}

} // namespace
} // namespace kestrova
