#include "window_models/view_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

struct PlaceCase {
    const char* what;
    int clientWidth, clientHeight;
    bool fullScreen;
    ImageSize size, fileSize;
    int x, y, width, height;
};

// A 820 × 631 view has a picture area of 800 × 600 in the normal arrangement.
TEST(ViewLayoutTest, PicturePlacedAsTheFormulasSay) {
    const std::vector<PlaceCase> cases = {
        {"wider than the area", 820, 631, false, {1600, 800}, {1600, 800}, 5, 110, 800, 400},
        {"taller than the area", 820, 631, false, {300, 1200}, {300, 1200}, 330, 10, 150, 600},
        {"smaller, enlarged to the width",
         820,
         631,
         false,
         {200, 100},
         {200, 100},
         5,
         110,
         800,
         400},
        {"smaller, enlarged to the height",
         820,
         631,
         false,
         {100, 100},
         {100, 100},
         105,
         10,
         600,
         600},
        {"decoded at half size", 820, 631, false, {800, 400}, {1600, 800}, 5, 110, 800, 400},
        {"odd room halves toward zero",
         821,
         632,
         false,
         {1600, 800},
         {1600, 800},
         5,
         110,
         801,
         400},
        {"full screen wider", 800, 600, true, {1600, 800}, {1600, 800}, 0, 100, 800, 400},
        {"full screen taller", 800, 600, true, {300, 1200}, {300, 1200}, 325, 0, 150, 600},
        {"full screen smaller", 800, 600, true, {100, 100}, {100, 100}, 100, 0, 600, 600},
    };
    for (const PlaceCase& c : cases) {
        const PictureLayout l =
            LayOutPicture(c.clientWidth, c.clientHeight, c.fullScreen, c.size, c.fileSize);
        ASSERT_FALSE(l.empty) << c.what;
        EXPECT_EQ(l.x, c.x) << c.what;
        EXPECT_EQ(l.y, c.y) << c.what;
        EXPECT_EQ(l.width, c.width) << c.what;
        EXPECT_EQ(l.height, c.height) << c.what;
    }
    EXPECT_TRUE(LayOutPicture(820, 631, false, {0, 0}, {0, 0}).empty);
}

TEST(ViewLayoutTest, ScreenPointsMapToFullSizePixels) {
    // Decoded at half size, drawn at half the file's size: one screen pixel is two.
    const PictureLayout l = LayOutPicture(820, 631, false, {800, 400}, {1600, 800});
    EXPECT_DOUBLE_EQ(l.scale, 1.0);
    EXPECT_DOUBLE_EQ(l.fileScale, 0.5);
    struct Case {
        int sx, sy;
        bool inside;
        int x, y;
    };
    const Case cases[] = {{5, 110, true, 0, 0},        {405, 210, true, 800, 200},
                          {804, 509, true, 1598, 798}, {805, 300, false, 0, 0},
                          {4, 300, false, 0, 0},       {300, 109, false, 0, 0},
                          {300, 510, false, 0, 0}};
    for (const Case& c : cases) {
        int x = -1;
        int y = -1;
        EXPECT_EQ(ScreenToPhoto(l, {1600, 800}, c.sx, c.sy, x, y), c.inside) << c.sx << "," << c.sy;
        if (c.inside) {
            EXPECT_EQ(x, c.x) << c.sx << "," << c.sy;
            EXPECT_EQ(y, c.y) << c.sx << "," << c.sy;
        }
    }
}

struct RowCase {
    const char* what;
    PictureLayout layout;
    int clientHeight;
    bool fullScreen, maskMode, rotateOffered;
    int top, print, email, copy, maskTop, proportion, rotateMask, crop;
};

PictureLayout At(int x, int y, int w, int h) {
    PictureLayout l;
    l.x = x;
    l.y = y;
    l.width = w;
    l.height = h;
    l.empty = false;
    return l;
}

TEST(ViewLayoutTest, ButtonsUnderThePicture) {
    const PictureLayout wide = At(5, 110, 800, 400);
    const PictureLayout narrow = At(402, 10, 5, 600);
    const std::vector<RowCase> cases = {
        {"a = 153, wide picture", wide, 631, false, false, false, 516, 654, 699, 745, 516, 5, -1,
         77},
        {"a = 153, narrow picture widened", narrow, 631, false, false, false, 616, 330, 375, 421,
         616, 328, -1, 400},
        {"a = 300, narrow picture widened", narrow, 631, false, true, false, 616, 404, 449, 495,
         616, 255, -1, 327},
        {"a = 372, narrow picture widened", narrow, 631, false, true, true, 616, 440, 485, 531, 616,
         219, 291, 363},
        {"a = 372, wide picture", wide, 631, false, true, true, 516, 654, 699, 745, 516, 5, 77,
         149},
        {"full screen, a = 153", At(0, 100, 800, 400), 600, true, false, false, 585, 2, 47, 93, 506,
         0, -1, 72},
        {"full screen, a = 372", At(0, 100, 800, 400), 600, true, true, true, 585, 221, 266, 312,
         506, 0, 72, 144},
    };
    for (const RowCase& c : cases) {
        const ButtonRow row = PlaceViewButtons(c.layout, c.clientHeight, c.fullScreen, true,
                                               c.maskMode, c.rotateOffered);
        ASSERT_TRUE(row.visible) << c.what;
        EXPECT_EQ(row.top, c.top) << c.what;
        EXPECT_EQ(row.print, c.print) << c.what;
        EXPECT_EQ(row.email, c.email) << c.what;
        EXPECT_EQ(row.copy, c.copy) << c.what;
        EXPECT_EQ(row.maskTop, c.maskTop) << c.what;
        EXPECT_EQ(row.proportion, c.proportion) << c.what;
        EXPECT_EQ(row.rotateMask, c.rotateMask) << c.what;
        EXPECT_EQ(row.crop, c.crop) << c.what;
    }
    EXPECT_FALSE(PlaceViewButtons(wide, 631, true, false, false, false).visible);
    EXPECT_FALSE(PlaceViewButtons(PictureLayout{}, 631, false, true, false, false).visible);
}

} // namespace
} // namespace kestrova
