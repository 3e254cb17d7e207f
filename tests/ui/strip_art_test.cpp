// The filmstrip's pictures: their sizes at 1x and 2x, and the key colour keyed out.

#include "ui/filmstrip/strip_art.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestrova::test {
namespace {

// One picture to check: how to draw it at a given device pixel ratio and what must hold for the
// result. The name ends up in the test's name, so it must be unique and free of spaces and
// punctuation.
struct ArtCase {
    const char* name;
    std::function<QImage(qreal)> make;
    QSize size; // in device-independent pixels
    // True demands at least one fully transparent pixel; false makes no demand on transparency.
    bool keyed;
};

class StripArtTest : public ::testing::TestWithParam<ArtCase> {};

TEST_P(StripArtTest, HasItsSizeAtEachRatioAndNoKeyColourLeft) {
    for (qreal ratio : {1.0, 2.0}) {
        const QImage image = GetParam().make(ratio);
        // QImage counts device pixels: a 24 × 128 picture must come out as 48 × 256 at ratio 2.
        EXPECT_EQ(image.size(), GetParam().size * ratio) << ratio;
        EXPECT_EQ(image.devicePixelRatio(), ratio);
        int transparent = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Only fully opaque, pure magenta counts. The assertion ends the test at the first
                // such pixel, so a badly keyed picture gives one message, not thousands.
                ASSERT_FALSE(qAlpha(pixel) == 255 && qRed(pixel) == 255 && qGreen(pixel) == 0 &&
                             qBlue(pixel) == 255)
                    << "magenta left at " << x << "," << y << " at " << ratio;
                transparent += qAlpha(pixel) == 0 ? 1 : 0;
            }
        }
        if (GetParam().keyed) {
            EXPECT_GT(transparent, 0) << ratio;
        }
    }
}

// The lambdas fix the icon or button arguments, leaving the ratio as the only parameter, as make
// requires.
INSTANTIATE_TEST_SUITE_P(
    Pictures, StripArtTest,
    ::testing::Values(
        ArtCase{"Separators", strip_art::SeparatorStrip, QSize(24, 128), false},
        ArtCase{"Shadow", strip_art::ShadowPieces, QSize(20, 4), false},
        ArtCase{"PrintIcon", [](qreal r) { return strip_art::TabIcons(0, r); }, QSize(64, 12),
                true},
        ArtCase{"CopyIcon", [](qreal r) { return strip_art::TabIcons(2, r); }, QSize(64, 12), true},
        ArtCase{"Stars", strip_art::StarStrip, QSize(52, 60), true},
        ArtCase{"BarPieces", strip_art::BarPieces, QSize(25, 7), true},
        ArtCase{"NextGroupButton", [](qreal r) { return strip_art::LensButton(3, false, true, r); },
                QSize(32, 19), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StripArtTest, SeparatorColumnsDiffer) {
    // At ratio 1 the columns are 6 pixels wide. x = 2, 8 and 14 are the same offset in the first
    // three, so a difference comes from the column itself.
    const QImage strip = strip_art::SeparatorStrip(1.0);
    // Middle rows of the four columns: start, between, new group, end.
    EXPECT_NE(strip.pixel(2, 60), strip.pixel(8, 60));
    EXPECT_NE(strip.pixel(8, 60), strip.pixel(14, 60));
    // Each column's three top and bottom rows match the strip's edge rows.
    for (int column = 0; column < 4; ++column) {
        // Samples x = 3, 9, 15 and 21, one in each column.
        EXPECT_EQ(QColor(strip.pixel(column * 6 + 3, 0)), QColor(222, 222, 222));
        EXPECT_EQ(QColor(strip.pixel(column * 6 + 3, 2)), QColor(205, 205, 205));
        EXPECT_EQ(QColor(strip.pixel(column * 6 + 3, 127)), QColor(60, 60, 60));
    }
}

} // namespace
} // namespace kestrova::test
