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

// Right held for 10 s over 1,100 photos: the first press, then the key's repeats every 33 ms
// while the strip takes a 10-pixel step every 10 ms. The strip keeps moving while the key is
// held and stops on the photo after the one it was passing when the key is let go, instead
// of working off every repeat (which would go on for many seconds more).
TEST(StripGeometryTest, HeldKeysFoldIntoTheMoveUnderWay) {
    using G = StripGeometry;
    G::Motion motion;
    bool moving = false;
    std::int64_t index = 100;
    int stepsAfterRelease = 0;
    int lastRepeat = -1000;
    for (int ms = 0; ms < 20000; ms += 1) {
        const bool pressed = ms < 10000;
        if (pressed && ms % 33 == 0) {
            lastRepeat = ms;
            if (G::FoldMove(motion, moving, index, 1, 1100, ms > 0))
                moving = true;
        }
        if (moving && ms % 10 == 0) {
            G::KeepGoing(motion, ms - lastRepeat < 120 ? 1 : 0, 1100);
            motion.moved = G::NextStep(motion);
            stepsAfterRelease += pressed ? 0 : 1;
            if (motion.Done()) {
                index = motion.target;
                moving = false;
            }
        }
    }
    EXPECT_FALSE(moving);
    // 1,000 steps of 10 pixels in 10 s, moving all the while: 66 photos on, and one more
    // after the key is let go.
    EXPECT_GE(index, 100 + 66);
    EXPECT_LE(index, 100 + 68);
    EXPECT_LE(stepsAfterRelease, 16 + 12); // one cell, and the wait for the next repeat
    // Held on at the last photo, it stops there; only the last step goes on, and only for
    // a key held the way the strip moves.
    G::Motion last{1098, 1099, 145};
    EXPECT_FALSE(G::KeepGoing(last, 1, 1100));
    G::Motion other{5, 6, 140};
    EXPECT_FALSE(G::KeepGoing(other, 1, 1100));
    other.moved = 145;
    EXPECT_FALSE(G::KeepGoing(other, -1, 1100));
    EXPECT_TRUE(G::KeepGoing(other, 1, 1100));
    EXPECT_EQ(other.target, 7);
    EXPECT_EQ(G::NextStep(other), 155);
}

// Separate presses add up; a press the other way turns back from where the strip is; a
// target outside the set changes nothing.
TEST(StripGeometryTest, MovesAskedForDuringAMove) {
    using G = StripGeometry;
    struct Case {
        const char* what;
        std::int64_t moved; // of a move from 10 to 11
        std::int64_t delta;
        bool repeat;
        bool accepted;
        std::int64_t target;
    };
    const Case cases[] = {
        {"a second press", 40, 1, false, true, 12},
        {"three more at once", 40, 3, false, true, 14},
        {"a repeat while the first cell passes", 40, 1, true, true, 11},
        {"a repeat once it has passed", 151, 1, true, true, 12},
        {"back while leaving photo 10", 40, -1, false, true, 10},
        {"back two", 40, -2, false, true, 9},
        {"past the last photo", 40, 9, false, false, 11},
    };
    for (const Case& c : cases) {
        G::Motion motion{10, 11, c.moved};
        EXPECT_EQ(G::FoldMove(motion, true, 10, c.delta, 20, c.repeat), c.accepted) << c.what;
        EXPECT_EQ(motion.target, c.target) << c.what;
        EXPECT_EQ(motion.moved, c.moved) << c.what;
    }
    // Turned back, the next steps go the other way from where the strip is.
    G::Motion motion{10, 11, 40};
    ASSERT_TRUE(G::FoldMove(motion, true, 10, -1, 20, false));
    EXPECT_EQ(G::NextStep(motion), 30);
    motion.moved = 4;
    EXPECT_EQ(G::NextStep(motion), 0);
    // At rest a move starts from the photo shown, and not past the ends.
    G::Motion rest;
    EXPECT_FALSE(G::FoldMove(rest, false, 0, -1, 20, false));
    ASSERT_TRUE(G::FoldMove(rest, false, 5, 2, 20, false));
    EXPECT_EQ(rest.from, 5);
    EXPECT_EQ(rest.target, 7);
    EXPECT_EQ(G::NextStep(rest), 10);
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

// The cache of rendered cells: a window of 2n cells (here 10) over the photos.
struct CacheCase {
    const char* name;
    StripGeometry::CacheWindow now;
    std::int64_t lo, hi;
    bool wholeCells;
    StripGeometry::CacheWindow want;
    std::int64_t shift;
    std::int64_t render0lo, render0hi, render1lo, render1hi;
};
class CachePlanTest : public ::testing::TestWithParam<CacheCase> {};
TEST_P(CachePlanTest, RendersOnlyWhatTheWindowLacks) {
    const CacheCase& c = GetParam();
    const StripGeometry::CachePlan plan =
        StripGeometry::PlanCache(c.now, c.lo, c.hi, 10, c.wholeCells);
    EXPECT_EQ(plan.window.first, c.want.first);
    EXPECT_EQ(plan.window.lo, c.want.lo);
    EXPECT_EQ(plan.window.hi, c.want.hi);
    EXPECT_EQ(plan.shift, c.shift);
    EXPECT_EQ(plan.render[0].lo, c.render0lo);
    EXPECT_EQ(plan.render[0].hi, c.render0hi);
    EXPECT_EQ(plan.render[1].lo, c.render1lo);
    EXPECT_EQ(plan.render[1].hi, c.render1hi);
}
INSTANTIATE_TEST_SUITE_P(
    Table, CachePlanTest,
    ::testing::Values(
        // An empty cache centres the cells asked for.
        CacheCase{"empty_centres", {0, 0, -1}, 20, 24, true, {18, 20, 24}, 0, 20, 24, 0, -1},
        // Within the window only the missing cell on the right is drawn.
        CacheCase{"grows_inside", {18, 20, 24}, 21, 25, true, {18, 20, 25}, 0, 21, 19, 25, 25},
        // Past the right edge the rendered cells slide left by two.
        CacheCase{"slides_left", {18, 20, 27}, 25, 29, true, {20, 20, 29}, 2, 25, 19, 28, 29},
        // At a fractional pixel ratio nothing slides: the cells are drawn afresh.
        CacheCase{
            "fractional_redraws", {18, 20, 27}, 25, 29, false, {20, 25, 29}, 0, 25, 29, 0, -1},
        // A jump beyond the window keeps nothing.
        CacheCase{"far_jump", {18, 20, 27}, 100, 104, true, {95, 100, 104}, 0, 100, 104, 0, -1},
        // More than the window holds is cut to it.
        CacheCase{"cut_to_capacity", {0, 0, -1}, 0, 30, true, {0, 0, 9}, 0, 0, 9, 0, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StripGeometryTest, AMoveRendersBothEndsAndTheCellBeyondFirst) {
    // Five cells shown, a window of ten: a move of three to the right from 20.
    const StripGeometry::Range right = StripGeometry::CellsBeforeMove(20, 3, 5, 10);
    EXPECT_EQ(right.lo, 18);
    EXPECT_EQ(right.hi, 26);
    const StripGeometry::Range left = StripGeometry::CellsBeforeMove(20, -3, 5, 10);
    EXPECT_EQ(left.lo, 14);
    EXPECT_EQ(left.hi, 22);
    // A long move renders the first window's worth; the rest comes as it goes.
    const StripGeometry::Range longMove = StripGeometry::CellsBeforeMove(20, 50, 5, 10);
    EXPECT_EQ(longMove.lo, 18);
    EXPECT_EQ(longMove.hi, 27);
}

} // namespace
} // namespace kestrova
