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

// Undo and Revert beside the tab buttons at every size: left of Print where they fit, else
// right of Copy (full screen), else a row of their own under the tab buttons, or above
// them in a view too short for that; never over each other or over a tab button.
TEST(ViewLayoutTest, UndoAndRevertKeepApartAtEverySize) {
    struct Case {
        const char* what;
        int clientWidth, clientHeight;
        bool fullScreen;
        int undo, revert, top; // top: the row's top, and 19 below or above it
    };
    constexpr int kUndo = 80;
    constexpr int kRevert = 90;
    const Case cases[] = {
        {"room left of Print", 820, 631, false, 474, 558, 0},
        {"full screen: right of Copy", 1280, 800, true, 139, 223, 0},
        {"a 600 pixel window: a row of its own", 278, 400, false, 69, 153, 19},
        {"narrow and short: above the tab buttons", 278, 240, false, 69, 153, -19},
    };
    for (const Case& c : cases) {
        const PictureLayout layout =
            LayOutPicture(c.clientWidth, c.clientHeight, c.fullScreen, {1600, 1200}, {1600, 1200});
        const ButtonRow row =
            PlaceViewButtons(layout, c.clientHeight, c.fullScreen, true, false, false);
        const EditButtonPlaces places =
            PlaceUndoRevert(row, kUndo, kRevert, c.clientWidth, c.clientHeight);
        EXPECT_EQ(places.undo, c.undo) << c.what;
        EXPECT_EQ(places.revert, c.revert) << c.what;
        EXPECT_EQ(places.top, row.top + c.top) << c.what;
        // Inside the view, apart from each other and from the tab buttons.
        EXPECT_GE(places.undo, 2) << c.what;
        EXPECT_LE(places.revert + kRevert, c.clientWidth - 2) << c.what;
        EXPECT_GE(places.top, 0) << c.what;
        EXPECT_LE(places.top + kViewButtonHeight, c.clientHeight) << c.what;
        EXPECT_GE(places.revert, places.undo + kUndo) << c.what;
        if (places.top == row.top) {
            const bool left = places.revert + kRevert <= row.print;
            const bool right = places.undo >= row.copy + kTabButtonWidth;
            EXPECT_TRUE(left || right) << c.what;
        }
    }
}

// At 100 % on a screen of two device pixels per pixel a photo pixel takes half a pixel of
// the view; the photo point asked for sits in the middle of the area.
TEST(ViewLayoutTest, ZoomedPictureIsLaidOutAtItsScale) {
    ViewZoom zoom{true, 1.0, 2000, 1500};
    const PictureLayout l = LayOutZoomed(820, 631, false, {500, 375}, {4000, 3000}, 2.0, zoom);
    EXPECT_DOUBLE_EQ(l.fileScale, 0.5);
    EXPECT_DOUBLE_EQ(l.scale, 4.0); // the eighth held, drawn four times larger meanwhile
    EXPECT_EQ(l.width, 2000);
    EXPECT_EQ(l.height, 1500);
    EXPECT_EQ(l.x, 10 + 400 - 1000);
    EXPECT_EQ(l.y, 5 + 300 - 750);
    int x = 0;
    int y = 0;
    ASSERT_TRUE(ScreenToPhoto(l, {4000, 3000}, 410, 305, x, y));
    EXPECT_EQ(x, 2000);
    EXPECT_EQ(y, 1500);
    // Off, the layout is the fitted one.
    zoom.on = false;
    const PictureLayout fitted = LayOutZoomed(820, 631, false, {500, 375}, {4000, 3000}, 2.0, zoom);
    EXPECT_EQ(fitted.width, 800);
    EXPECT_DOUBLE_EQ(FittedScale(820, 631, false, {4000, 3000}, 2.0), 0.4);
}

// Zooming in from the fitted picture, by steps or to 100 %, keeps the photo pixel under the
// pointer under it, at every pixel ratio, on screen and in full screen.
TEST(ViewLayoutTest, ZoomKeepsThePhotoPixelUnderThePointer) {
    struct Case {
        double ratio;
        bool fullScreen;
        int px, py;
    };
    const Case cases[] = {{1, false, 300, 200},
                          {1.5, false, 520, 410},
                          {2, false, 411, 306},
                          {2, true, 700, 350},
                          {1.25, true, 600, 420}};
    const ImageSize file{4000, 3000};
    for (const Case& c : cases) {
        const int w = c.fullScreen ? 1280 : 820;
        const int h = c.fullScreen ? 800 : 631;
        const PictureLayout fitted = LayOutPicture(w, h, c.fullScreen, {500, 375}, file);
        PictureLayout shown = fitted;
        int x0 = 0;
        int y0 = 0;
        ASSERT_TRUE(ScreenToPhoto(shown, file, c.px, c.py, x0, y0)) << c.ratio << " " << c.px;
        double scale = FittedScale(w, h, c.fullScreen, file, c.ratio);
        ViewZoom zoom;
        for (int step = 0; step < 4; ++step) {
            scale = ZoomStep(scale, 1);
            zoom = ZoomAround(zoom, fitted, w, h, c.fullScreen, file, c.ratio, scale, c.px, c.py);
            shown = LayOutZoomed(w, h, c.fullScreen, {500, 375}, file, c.ratio, zoom);
            int x = 0;
            int y = 0;
            ASSERT_TRUE(ScreenToPhoto(shown, file, c.px, c.py, x, y)) << c.ratio << " " << step;
            EXPECT_NEAR(x, x0, 1.0 / shown.fileScale + 1) << c.ratio << " step " << step;
            EXPECT_NEAR(y, y0, 1.0 / shown.fileScale + 1) << c.ratio << " step " << step;
        }
        const ViewZoom actual =
            ZoomAround(ViewZoom{}, fitted, w, h, c.fullScreen, file, c.ratio, 1.0, c.px, c.py);
        shown = LayOutZoomed(w, h, c.fullScreen, {500, 375}, file, c.ratio, actual);
        EXPECT_DOUBLE_EQ(shown.fileScale * c.ratio, 1.0);
        int x = 0;
        int y = 0;
        ASSERT_TRUE(ScreenToPhoto(shown, file, c.px, c.py, x, y));
        EXPECT_NEAR(x, x0, c.ratio + 1) << c.ratio;
        EXPECT_NEAR(y, y0, c.ratio + 1) << c.ratio;
    }
}

// A pointer off the picture zooms around the middle; the picture never leaves the area
// uncovered where it is larger, and sits in the middle where it is smaller.
TEST(ViewLayoutTest, ZoomStaysOnThePicture) {
    const ImageSize file{4000, 3000};
    const PictureLayout fitted = LayOutPicture(820, 631, false, {4000, 3000}, file);
    ViewZoom zoom = ZoomAround(ViewZoom{}, fitted, 820, 631, false, file, 1, 1.0, 2, 2);
    EXPECT_DOUBLE_EQ(zoom.centreX, 2000);
    EXPECT_DOUBLE_EQ(zoom.centreY, 1500);
    // Dragged far right and down: the picture's top-left corner stops at the area's.
    zoom = KeepInside(PanZoom(zoom, 1, 5000, 5000), 820, 631, false, file, 1);
    PictureLayout l = LayOutZoomed(820, 631, false, file, file, 1, zoom);
    EXPECT_EQ(l.x, kAreaInsetLeft);
    EXPECT_EQ(l.y, kAreaInsetTop);
    zoom = KeepInside(PanZoom(zoom, 1, -9000, -9000), 820, 631, false, file, 1);
    l = LayOutZoomed(820, 631, false, file, file, 1, zoom);
    EXPECT_EQ(l.x + l.width, 810);
    EXPECT_EQ(l.y + l.height, 605);
    // At an eighth the picture is smaller than the area: centred however it is dragged.
    zoom =
        KeepInside(PanZoom(ViewZoom{true, 0.125, 100, 100}, 1, 300, 300), 820, 631, false, file, 1);
    l = LayOutZoomed(820, 631, false, file, file, 1, zoom);
    EXPECT_EQ(l.x, 10 + (800 - 500) / 2);
    EXPECT_EQ(l.y, 5 + (600 - 375 + 1) / 2); // halves rounded away from zero
}

TEST(ViewLayoutTest, ZoomStepsGoToTheNextStepEachWay) {
    struct Case {
        double from;
        int steps;
        double to;
    };
    const Case cases[] = {{1, 1, 1.5},        {1, -1, 2.0 / 3}, {0.7, 1, 1},
                          {0.7, -1, 2.0 / 3}, {0.3, 2, 0.5},    {8, 1, 8},
                          {0.125, -1, 0.125}, {0.01, 1, 0.125}, {20, -2, 6}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(ZoomStep(c.from, c.steps), c.to) << c.from << " " << c.steps;
}

} // namespace
} // namespace kestrova
