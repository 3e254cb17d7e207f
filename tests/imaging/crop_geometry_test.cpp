// The crop tool's arithmetic: default rectangles, masks following quarter turns, the
// stored text form and the "Rotate Mask" turn.

#include "imaging/crop_geometry.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova {

// Readable failures for rectangles (found by argument-dependent lookup).
void PrintTo(const CropRect& r, std::ostream* out) {
    *out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

struct DefaultCase {
    const char* name;
    int width;
    int height;
    int a;
    int b;
    CropRect want;
};

class DefaultMask : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(DefaultMask, IsCentredAndProportioned) {
    const DefaultCase& c = GetParam();
    EXPECT_EQ(DefaultMaskRect(c.width, c.height, c.a, c.b), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefaultMask,
    ::testing::Values(
        // 1500 × 1125 box; 6 × 1125 is not below 4 × 1500, so f = 4 × 1500 / 6 = 1000.
        DefaultCase{"landscape_4x6", 2000, 1500, 4, 6, {250, 250, 1750, 1250}},
        DefaultCase{"landscape_6x4_same", 2000, 1500, 6, 4, {250, 250, 1750, 1250}},
        // A portrait photo turns the sides: d : f = 4 : 6.
        DefaultCase{"portrait_4x6", 1500, 2000, 4, 6, {250, 250, 1250, 1750}},
        // 3 x 5 is 7 : 10: box 1500 × 1125, 10 × 1125 ≥ 7 × 1500 → f = 7 × 1500 / 10.
        DefaultCase{"three_by_five_is_7_10", 2000, 1500, 7, 10, {250, 225, 1750, 1275}},
        DefaultCase{"square", 2000, 1500, 1, 1, {437, 187, 1562, 1312}},
        DefaultCase{"custom_75_percent", 2000, 1500, 0, 0, {250, 187, 1750, 1312}},
        DefaultCase{"square_photo_5x7", 1000, 1000, 5, 7, {125, 232, 875, 767}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TurnRect, CoversTheSamePixelsAfterAQuarterTurn) {
    // A pixel (x, y) of a W × H picture lands at (H − 1 − y, x) after a clockwise turn and
    // at (y, W − 1 − x) after a counter-clockwise one.
    const int width = 40;
    const int height = 30;
    const CropRect rect{5, 7, 19, 23};
    const CropRect cw = TurnRectClockwise(rect, width, height);
    const CropRect ccw = TurnRectCounterClockwise(rect, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inside =
                x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            const int cwX = height - 1 - y;
            const int cwY = x;
            EXPECT_EQ(inside, cwX >= cw.left && cwX < cw.right && cwY >= cw.top && cwY < cw.bottom);
            const int ccwX = y;
            const int ccwY = width - 1 - x;
            EXPECT_EQ(inside,
                      ccwX >= ccw.left && ccwX < ccw.right && ccwY >= ccw.top && ccwY < ccw.bottom);
        }
    // Back again.
    EXPECT_EQ(TurnRectCounterClockwise(cw, height, width), rect);
}

struct MaskTextCase {
    const char* name;
    const char* text;
    bool valid;
    CropMask mask;
};

class MaskText : public ::testing::TestWithParam<MaskTextCase> {};

TEST_P(MaskText, ParsesAndFormats) {
    const MaskTextCase& c = GetParam();
    const auto parsed = ParseCropMask(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (c.valid) {
        EXPECT_EQ(*parsed, c.mask);
        EXPECT_EQ(FormatCropMask(*parsed), c.text);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MaskText,
    ::testing::Values(
        MaskTextCase{"mask", "4,6,250,250,1750,1250", true, {4, 6, {250, 250, 1750, 1250}}},
        MaskTextCase{"current_portrait", "-1,-1,6,4,-1,-1", true,
                     CropMask::CurrentProportion(6, 4)},
        MaskTextCase{"five_numbers", "4,6,1,2,3", false, {}},
        MaskTextCase{"seven_numbers", "4,6,1,2,3,4,5", false, {}},
        MaskTextCase{"blank_inside", "4, 6,1,2,3,4", false, {}},
        MaskTextCase{"trailing_comma", "4,6,1,2,3,4,", false, {}},
        MaskTextCase{"overflow", "4,6,1,2,3,99999999999", false, {}},
        MaskTextCase{"empty", "", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CropMask, CurrentProportionRecordIsRecognised) {
    EXPECT_TRUE(CropMask::CurrentProportion(5, 7).IsCurrentProportion());
    EXPECT_FALSE((CropMask{5, 7, {1, 2, 3, 4}}).IsCurrentProportion());
}

TEST(PrintProportions, MatchEitherWayRound) {
    EXPECT_STREQ(FindPrintProportion(6, 4)->name, "4 x 6");
    EXPECT_STREQ(FindPrintProportion(10, 7)->name, "3 x 5");
    EXPECT_STREQ(FindPrintProportion(0, 0)->name, "Custom");
    EXPECT_FALSE(FindPrintProportion(3, 5).has_value());
    EXPECT_EQ(PrintProportions().front().name, std::string("3 x 5"));
    EXPECT_EQ(PrintProportions().back().name, std::string("Custom"));
}

TEST(RotateMask, SwapsSidesAboutTheCentreAndStaysInside) {
    // Room to turn: same centre, sides exchanged.
    EXPECT_EQ(RotateMaskRect({400, 300, 700, 500}, 1200, 900), (CropRect{450, 250, 650, 550}));
    // A wide mask on a wide photo would stick out at top and bottom: it shrinks evenly.
    const CropRect turned = RotateMaskRect({250, 250, 1750, 1250}, 2000, 1500);
    EXPECT_GE(turned.left, 0);
    EXPECT_GE(turned.top, 0);
    EXPECT_LE(turned.right, 2000);
    EXPECT_LE(turned.bottom, 1500);
    EXPECT_GT(turned.Height(), turned.Width());
    EXPECT_NEAR(static_cast<double>(turned.Height()) / turned.Width(), 1.5, 0.01);
    EXPECT_NEAR((turned.left + turned.right) / 2.0, 1000, 1);
    EXPECT_NEAR((turned.top + turned.bottom) / 2.0, 750, 1);
}

TEST(ClampToPicture, CutsToThePicture) {
    EXPECT_EQ(ClampToPicture({-5, -1, 120, 90}, 100, 80), (CropRect{0, 0, 100, 80}));
}

} // namespace
} // namespace kestrova
