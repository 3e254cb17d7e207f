/*
 * Checks the geometry of dragging a crop mask: DragMask turns a start rectangle, a handle and a
 * mouse movement into a new rectangle, and HandleAt tells which handle lies under a point. A table
 * gives exact results for chosen drags, and a sweep over many movements then checks the rules that
 * must hold for resizing in general. The last two tests cover the pointer, first on a rectangle of
 * normal size and then on ones so small that the handles overlap.
 */
#include "window_models/mask_drag.h"

#include <gtest/gtest.h>

#include <set>

#include <cstdlib>
#include <string>
#include <vector>

namespace kestrova {
namespace {

// Comparing these strings makes a failure print all four edges at once, in the order left, top,
// right, bottom used by the initialisers.
std::string Show(const CropRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// Rows are filled by position and most fields are plain ints, so swapping two of them still
// compiles and silently tests something else.
struct DragCase {
    const char* what;
    CropRect start;
    MaskHandle handle;
    // Movement is measured from the start rectangle, not from an earlier step of the same drag.
    int dx;
    int dy;
    // Height goes with a and width with b, so a = 4, b = 6 gives a height of width * 4 / 6: a
    // width of 1650 gives 1100. When both are 0 the proportion is free and each edge moves by
    // itself.
    int a;
    int b;
    int width;
    int height;
    // Values are exact, including the rounding. For "top side" the height becomes 1150 and the
    // width 1150 * 6 / 4 = 1725. Centred on 1000, the left edge falls at 137.5, is cut to 137, and
    // the right edge is 137 + 1725 = 1862. For "left side pushed down from the top", the height of
    // 1160 about the centre 500 would start at -80, so the rectangle is shifted to run from 0 to
    // 1160.
    CropRect expected;
};

// Landscape 2000 × 1500 and portrait 1500 × 2000 photos; 4 × 6 is 6 : 4 on a landscape
// photo (sides 4, 6 on screen) and 4 : 6 on a portrait one (sides 6, 4).
const std::vector<DragCase>& Cases() {
    // Where a corner moves both ways, the larger size asked for wins: "square corner" wants 800 by
    // 600 and gets 800 by 800. A drag past the anchor does not flip the rectangle but stops at a
    // smallest size, 12 by 8 for 6 : 4, because the shorter side stops at 8 and the other follows
    // the proportion.
    static const std::vector<DragCase> cases = {
        // Moving: free inside, stopped at each edge of the photo.
        {"move",
         {250, 250, 1750, 1250},
         MaskHandle::Move,
         100,
         -50,
         4,
         6,
         2000,
         1500,
         {350, 200, 1850, 1200}},
        {"move past left",
         {250, 250, 1750, 1250},
         MaskHandle::Move,
         -900,
         0,
         4,
         6,
         2000,
         1500,
         {0, 250, 1500, 1250}},
        {"move past right",
         {250, 250, 1750, 1250},
         MaskHandle::Move,
         900,
         0,
         4,
         6,
         2000,
         1500,
         {500, 250, 2000, 1250}},
        {"move past top",
         {250, 250, 1750, 1250},
         MaskHandle::Move,
         0,
         -900,
         4,
         6,
         2000,
         1500,
         {250, 0, 1750, 1000}},
        {"move past bottom",
         {250, 250, 1750, 1250},
         MaskHandle::Move,
         0,
         900,
         4,
         6,
         2000,
         1500,
         {250, 500, 1750, 1500}},
        {"move portrait",
         {250, 250, 1250, 1750},
         MaskHandle::Move,
         600,
         600,
         6,
         4,
         1500,
         2000,
         {500, 500, 1500, 2000}},
        // Corners keep the opposite corner and 6 : 4.
        {"bottom-right grows",
         {250, 250, 1750, 1250},
         MaskHandle::BottomRight,
         150,
         0,
         4,
         6,
         2000,
         1500,
         {250, 250, 1900, 1350}},
        {"bottom-right height wins",
         {250, 250, 1750, 1250},
         MaskHandle::BottomRight,
         0,
         100,
         4,
         6,
         2000,
         1500,
         {250, 250, 1900, 1350}},
        {"bottom-right stopped by bottom",
         {250, 250, 1750, 1250},
         MaskHandle::BottomRight,
         800,
         0,
         4,
         6,
         2000,
         1500,
         {250, 250, 2000, 1416}},
        {"top-left grows",
         {250, 250, 1750, 1250},
         MaskHandle::TopLeft,
         -150,
         0,
         4,
         6,
         2000,
         1500,
         {100, 150, 1750, 1250}},
        {"top-left stopped by top",
         {250, 250, 1750, 1250},
         MaskHandle::TopLeft,
         -800,
         0,
         4,
         6,
         2000,
         1500,
         {0, 84, 1750, 1250}},
        {"top-right shrinks",
         {250, 250, 1750, 1250},
         MaskHandle::TopRight,
         -300,
         0,
         4,
         6,
         2000,
         1500,
         {250, 450, 1450, 1250}},
        {"bottom-left shrinks past the anchor",
         {250, 250, 1750, 1250},
         MaskHandle::BottomLeft,
         5000,
         -5000,
         4,
         6,
         2000,
         1500,
         {1738, 250, 1750, 258}},
        {"bottom-right portrait stopped by bottom",
         {250, 250, 1250, 1750},
         MaskHandle::BottomRight,
         600,
         0,
         6,
         4,
         1500,
         2000,
         {250, 250, 1416, 1999}},
        {"top-left portrait",
         {250, 250, 1250, 1750},
         MaskHandle::TopLeft,
         -100,
         0,
         6,
         4,
         1500,
         2000,
         {150, 100, 1250, 1750}},
        // Sides keep the opposite side; the other direction follows about the centre.
        {"right side",
         {250, 250, 1750, 1250},
         MaskHandle::Right,
         150,
         0,
         4,
         6,
         2000,
         1500,
         {250, 200, 1900, 1300}},
        {"right side stopped by right",
         {250, 250, 1750, 1250},
         MaskHandle::Right,
         900,
         0,
         4,
         6,
         2000,
         1500,
         {250, 167, 2000, 1333}},
        {"left side pushed down from the top",
         {250, 0, 1750, 1000},
         MaskHandle::Left,
         -240,
         0,
         4,
         6,
         2000,
         1500,
         {10, 0, 1750, 1160}},
        {"top side",
         {250, 250, 1750, 1250},
         MaskHandle::Top,
         0,
         -150,
         4,
         6,
         2000,
         1500,
         {137, 100, 1862, 1250}},
        {"top side stopped by the top",
         {250, 250, 1750, 1250},
         MaskHandle::Top,
         0,
         -250,
         4,
         6,
         2000,
         1500,
         {62, 0, 1937, 1250}},
        {"bottom side portrait",
         {250, 250, 1250, 1750},
         MaskHandle::Bottom,
         0,
         150,
         6,
         4,
         1500,
         2000,
         {200, 250, 1300, 1900}},
        // Square and free proportions.
        {"square corner",
         {500, 500, 1000, 1000},
         MaskHandle::BottomRight,
         300,
         100,
         1,
         1,
         2000,
         1500,
         {500, 500, 1300, 1300}},
        {"square stopped by bottom",
         {500, 500, 1000, 1000},
         MaskHandle::BottomRight,
         900,
         0,
         1,
         1,
         2000,
         1500,
         {500, 500, 1500, 1500}},
        {"custom corner is free",
         {250, 187, 1750, 1312},
         MaskHandle::BottomRight,
         100,
         -300,
         0,
         0,
         2000,
         1500,
         {250, 187, 1850, 1012}},
        {"custom left side past the edge",
         {250, 187, 1750, 1312},
         MaskHandle::Left,
         -900,
         0,
         0,
         0,
         2000,
         1500,
         {0, 187, 1750, 1312}},
        {"custom top past the bottom",
         {250, 187, 1750, 1312},
         MaskHandle::Top,
         0,
         5000,
         0,
         0,
         2000,
         1500,
         {250, 1304, 1750, 1312}},
        {"custom bottom past the edge portrait",
         {200, 200, 1300, 1800},
         MaskHandle::Bottom,
         0,
         900,
         0,
         0,
         1500,
         2000,
         {200, 200, 1300, 2000}},
    };
    return cases;
}

TEST(MaskDragTest, EachHandleProportionAndEdge) {
    for (const DragCase& c : Cases()) {
        const CropRect got = DragMask(c.start, c.handle, c.dx, c.dy, c.a, c.b, c.width, c.height);
        // The check does not stop the loop, so one run reports every row that is wrong, each by
        // its name.
        EXPECT_EQ(Show(got), Show(c.expected)) << c.what;
    }
}

// Whatever the mouse does, a resized rectangle stays inside the photo, keeps its
// proportion to a pixel and keeps the corner or side opposite the handle.
TEST(MaskDragTest, ResizedRectanglesStayInsideAndProportional) {
    // Move is left out because it keeps the size and has no opposite edge to hold.
    const MaskHandle handles[] = {
        MaskHandle::Left,    MaskHandle::Top,      MaskHandle::Right,      MaskHandle::Bottom,
        MaskHandle::TopLeft, MaskHandle::TopRight, MaskHandle::BottomLeft, MaskHandle::BottomRight};
    struct Photo {
        int width, height;
        CropRect start;
        int a, b;
    };
    // The 5 x 7 starts are slightly off their proportion: 960 by 672 gives 960 * 5 = 4800 against
    // 672 * 7 = 4704. The proportion check below therefore also demands that a drag corrects the
    // shape, even one with no movement. No row uses 0 for a and b, since that check would then
    // pass for any size.
    const Photo photos[] = {{2000, 1500, {250, 250, 1750, 1250}, 4, 6},
                            {1500, 2000, {250, 250, 1250, 1750}, 6, 4},
                            {2000, 1500, {400, 300, 1360, 972}, 5, 7},
                            {1500, 2000, {300, 400, 972, 1360}, 7, 5},
                            {2000, 1500, {500, 500, 1000, 1000}, 1, 1}};
    // The outer values exceed both photo sizes, so they push against every limit. The small odd
    // ones give sizes that do not divide evenly and so exercise the rounding. Both directions are
    // combined for all handles, so side handles also receive movement along the axis they do not
    // control.
    const int moves[] = {-4000, -333, -7, 0, 9, 251, 4000};
    for (const Photo& p : photos)
        for (MaskHandle handle : handles)
            for (int dx : moves)
                for (int dy : moves) {
                    const CropRect r =
                        DragMask(p.start, handle, dx, dy, p.a, p.b, p.width, p.height);
                    // Built before the checks because the first failing ASSERT leaves the test,
                    // and this text is what identifies the combination. The scoped enum needs the
                    // cast to become a number.
                    const std::string where = Show(r) + " handle " +
                                              std::to_string(static_cast<int>(handle)) + " by " +
                                              std::to_string(dx) + "," + std::to_string(dy);
                    ASSERT_GE(r.left, 0) << where;
                    ASSERT_GE(r.top, 0) << where;
                    ASSERT_LE(r.right, p.width) << where;
                    ASSERT_LE(r.bottom, p.height) << where;
                    ASSERT_GE(r.Width(), kMinMaskSide) << where;
                    ASSERT_GE(r.Height(), kMinMaskSide) << where;
                    // width : height = b : a, up to the cut pixel.
                    ASSERT_LE(std::abs(r.Width() * p.a - r.Height() * p.b), p.b) << where;
                    // A corner handle fixes two edges and a side handle one. The anchors of
                    // TopRight, BottomLeft, Right and Top are pinned by rows of the table instead.
                    if (handle == MaskHandle::BottomRight) {
                        ASSERT_EQ(r.left, p.start.left) << where;
                        ASSERT_EQ(r.top, p.start.top) << where;
                    }
                    if (handle == MaskHandle::TopLeft) {
                        ASSERT_EQ(r.right, p.start.right) << where;
                        ASSERT_EQ(r.bottom, p.start.bottom) << where;
                    }
                    if (handle == MaskHandle::Left) {
                        ASSERT_EQ(r.right, p.start.right) << where;
                    }
                    if (handle == MaskHandle::Bottom) {
                        ASSERT_EQ(r.top, p.start.top) << where;
                    }
                }
}

TEST(MaskDragTest, HandleUnderThePointer) {
    const CropRect shown{100, 100, 300, 200};
    struct Case {
        int x, y;
        MaskHandle expected;
    };
    // With a reach of 4 the limit is inclusive: x = 96 still hits the left side at 100, while 95
    // hits nothing. A point near two edges belongs to the corner, also from outside, as 303,97
    // does.
    const Case cases[] = {
        {100, 100, MaskHandle::TopLeft},   {303, 97, MaskHandle::TopRight},
        {98, 202, MaskHandle::BottomLeft}, {300, 200, MaskHandle::BottomRight},
        {96, 150, MaskHandle::Left},       {304, 150, MaskHandle::Right},
        {200, 96, MaskHandle::Top},        {200, 204, MaskHandle::Bottom},
        {200, 150, MaskHandle::Move},      {95, 150, MaskHandle::None},
        {200, 205, MaskHandle::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HandleAt(shown, c.x, c.y, 4), c.expected) << c.x << "," << c.y;
}

// A mask dragged down to its smallest side is drawn a few pixels wide or less: every handle
// must still be under some point, so that it can be grown again from any side.
TEST(MaskDragTest, EveryHandleStaysReachableAtAnySize) {
    const MaskHandle all[] = {
        MaskHandle::Move,     MaskHandle::Left,       MaskHandle::Top,
        MaskHandle::Right,    MaskHandle::Bottom,     MaskHandle::TopLeft,
        MaskHandle::TopRight, MaskHandle::BottomLeft, MaskHandle::BottomRight};
    // Zero is included because a mask scaled down for display can lose a whole side to rounding.
    for (int width = 0; width <= 12; ++width)
        for (int height : {0, 1, 2, 3, 5, 8, 12}) {
            // The largest rectangle ends at 212,112 and the reach adds 5, so the scan from 190,90
            // to 220,120 covers every point that could hit a handle, with some to spare.
            const CropRect shown{200, 100, 200 + width, 100 + height};
            std::set<MaskHandle> found;
            for (int y = 90; y <= 120; ++y)
                for (int x = 190; x <= 220; ++x)
                    found.insert(HandleAt(shown, x, y, 5));
            // None may be in the set too and is ignored; what counts is that no real handle is
            // absent.
            for (const MaskHandle handle : all)
                EXPECT_EQ(found.count(handle), 1u)
                    << width << " x " << height << ", handle " << static_cast<int>(handle);
        }
    // On a tiny rectangle each corner answers on its own side of it.
    const CropRect tiny{200, 100, 202, 102};
    // This point lies within 5 of all four corners, as do the next three, so taking the first
    // corner in reach would give the same answer for all of them. The nearer one has to win: 205
    // is 3 from the right edge and 5 from the left.
    EXPECT_EQ(HandleAt(tiny, 205, 105, 5), MaskHandle::BottomRight);
    EXPECT_EQ(HandleAt(tiny, 197, 97, 5), MaskHandle::TopLeft);
    EXPECT_EQ(HandleAt(tiny, 205, 97, 5), MaskHandle::TopRight);
    EXPECT_EQ(HandleAt(tiny, 197, 105, 5), MaskHandle::BottomLeft);
    // The centre is one pixel from every edge and still has to move the mask; otherwise a tiny
    // mask could be resized but not dragged.
    EXPECT_EQ(HandleAt(tiny, 201, 101, 5), MaskHandle::Move);
}

} // namespace
} // namespace kestrova
