// Which files are photos, how big a picture is decoded for a box, and the sizes and pixels
// of scaled copies.

#include "imaging/area_resampler.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_image.h"
#include "imaging/photo_files.h"
#include "imaging/pixel_surface.h"
#include "imaging/video_clip.h"
#include "jpeg_test_files.h"
#include "support/test_support.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>

namespace kestrova {
namespace {

using test::Bytes;
using test::MakeJpeg;
using test::TempDir;

// Checks the path rules, the size arithmetic and the pixels of decoded and scaled pictures. Tables
// cover the pure functions: the name tests, the decode factor and the eighths for a screen. The
// LoadedPhoto tests write encoded JPEGs to a temporary directory and open them, so their sizes
// come from a real decode. The later tests mostly wrap raw pixel arrays with ImageFromView or draw
// straight to a surface, because JPEG loss would disturb the exact values they compare.
// Throughout, decoded sides round up and scaled sides truncate.
struct NameCase {
    const char* name;
    const char* path;
    bool photo;
    bool clip = false; // a video clip: catalogued, and its picture is a frame of it
};
class PhotoPath : public ::testing::TestWithParam<NameCase> {};
// The test creates no file, so the name has to be enough. The last two checks tie the functions
// together: a path is catalogued, and gets a picture object, exactly when it is a photo or a clip.
TEST_P(PhotoPath, Decides) {
    EXPECT_EQ(IsPhotoPath(GetParam().path), GetParam().photo);
    EXPECT_EQ(IsClipPath(GetParam().path), GetParam().clip);
    EXPECT_EQ(IsCataloguedPath(GetParam().path), GetParam().photo || GetParam().clip);
    EXPECT_EQ(CreatePhotoForFile(GetParam().path) != nullptr, GetParam().photo || GetParam().clip);
}
// What counts is the text after the last dot of the final path component, in upper or lower case:
// IMG_1.CR2.xmp is judged by .xmp, and the dot in /p.jpg/photo belongs to a folder.
INSTANTIATE_TEST_SUITE_P(
    Table, PhotoPath,
    ::testing::Values(
        NameCase{"upper", "/p/photo.JPG", true}, NameCase{"mixed_jpeg", "/p/photo.Jpeg", true},
        NameCase{"lower", "photo.jpg", true}, NameCase{"jpe", "/p/photo.jpe", false},
        NameCase{"tif", "/p/photo.tif", true}, NameCase{"heic_upper", "/p/IMG_1.HEIC", true},
        NameCase{"hif", "/p/a.hif", true}, NameCase{"avif", "/p/a.Avif", true},
        NameCase{"png", "/p/screen.png", true}, NameCase{"webp", "/p/a.WEBP", true},
        NameCase{"tiff", "/p/scan.tiff", true}, NameCase{"raw_canon", "/p/IMG_1.CR2", true},
        NameCase{"raw_dng", "/p/a.dng", true}, NameCase{"raw_fuji", "/p/a.RaF", true},
        NameCase{"bmp", "/p/photo.bmp", false}, NameCase{"gif", "/p/photo.gif", false},
        NameCase{"sidecar", "/p/IMG_1.CR2.xmp", false}, NameCase{"mov", "/p/clip.mov", false, true},
        NameCase{"no_extension", "/p/jpg", false}, NameCase{"dot_in_folder", "/p.jpg/photo", false},
        NameCase{"jpg_then_more", "/p/photo.jpg.orig", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PhotoFileName, TakesTheExtensionWithItsDot) {
    EXPECT_TRUE(IsPhotoFileName(".JPEG"));
    EXPECT_FALSE(IsPhotoFileName("jpg"));
    EXPECT_FALSE(IsPhotoFileName(".jpgx"));
}

// Two suites share this row type and read factor differently: for DecodeFactor it is the divisor
// of the file's size, for ScreenEighths the number of eighths kept, so full size is 1 in one and 8
// in the other.
struct FactorCase {
    const char* name;
    int width, height, boxWidth, boxHeight;
    int factor;
};
class DecodeFactor : public ::testing::TestWithParam<FactorCase> {};
TEST_P(DecodeFactor, Chooses) {
    const FactorCase& c = GetParam();
    EXPECT_EQ(ReducedDecodeFactor(c.width, c.height, c.boxWidth, c.boxHeight), c.factor);
}
// The divisor may grow only while the reduced picture is no smaller than the fitted one, compared
// before rounding. 1000 x 750 halves to exactly 500 x 375 and passes; 999 halves to 499.5, which
// falls short of 500 although it would round up to it.
INSTANTIATE_TEST_SUITE_P(Table, DecodeFactor,
                         ::testing::Values(FactorCase{"thumbnail_of_12mp", 4000, 3000, 140, 105, 8},
                                           FactorCase{"just_under_half", 1001, 751, 500, 375, 2},
                                           FactorCase{"exactly_half", 1000, 750, 500, 375, 2},
                                           FactorCase{"just_over_half", 999, 749, 500, 375, 1},
                                           FactorCase{"quarter", 4000, 3000, 1000, 750, 4},
                                           FactorCase{"full_size_request", 4000, 3000, 0, 0, 1},
                                           FactorCase{"box_larger_than_photo", 100, 80, 1000, 1000,
                                                      1},
                                           FactorCase{"one_side_zero", 4000, 3000, 200, 0, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

// A screen decode takes the fewest eighths whose picture still covers the fitted one.
class ScreenEighths : public ::testing::TestWithParam<FactorCase> {};
TEST_P(ScreenEighths, Chooses) {
    const FactorCase& c = GetParam();
    const int eighths = ScreenDecodeEighths(c.width, c.height, c.boxWidth, c.boxHeight);
    EXPECT_EQ(eighths, c.factor);
    // Covering, and one eighth fewer would not (except at the smallest).
    // 0 x 0 asks for the full size.
    const double fit = c.boxWidth <= 0 && c.boxHeight <= 0
                           ? 1.0
                           : FitRatio(c.boxWidth, c.boxHeight, false, c.width, c.height);
    // The tiny addend keeps a product that lands a hair below a whole number, in floating point,
    // from truncating to one less. Decoded sides round up, so two eighths of 9 (2.25) give 3 and
    // cover a fitted side of 3.
    const auto covers = [&](int m) {
        return EighthsSide(c.width, m) >= static_cast<int>(c.width * fit + 1e-7) &&
               EighthsSide(c.height, m) >= static_cast<int>(c.height * fit + 1e-7);
    };
    EXPECT_TRUE(covers(eighths));
    if (eighths > 1) {
        EXPECT_FALSE(covers(eighths - 1));
    }
}
// The first row fits by height: 1080 / 3000 is 0.36, giving 1440 x 1080. Three eighths are 1500 x
// 1125 and cover it; two are 1000 x 750 and do not.
INSTANTIATE_TEST_SUITE_P(
    Table, ScreenEighths,
    ::testing::Values(FactorCase{"twelve_mp_for_full_hd", 4000, 3000, 1920, 1080, 3},
                      FactorCase{"upright_twelve_mp_for_full_hd", 3000, 4000, 1920, 1080, 3},
                      FactorCase{"a_third_takes_three_eighths_not_a_half", 2400, 1200, 800, 600, 3},
                      FactorCase{"exactly_half", 1000, 750, 500, 375, 4},
                      FactorCase{"rounding_up_covers_with_fewer", 9, 9, 3, 3, 2},
                      FactorCase{"just_under_full_size", 1000, 750, 999, 749, 8},
                      FactorCase{"thumbnail_box", 4000, 3000, 140, 105, 1},
                      FactorCase{"full_size_request", 4000, 3000, 0, 0, 8},
                      FactorCase{"box_larger_than_photo", 100, 80, 1000, 1000, 8},
                      FactorCase{"one_side_zero", 4000, 3000, 200, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FitRatio, SmallerSideWinsAndNeverEnlargesUnlessAllowed) {
    EXPECT_DOUBLE_EQ(FitRatio(140, 105, false, 4000, 3000), 0.035);
    // 500 / 1001 is 0.49950 and 375 / 751 is 0.49933, so the height decides.
    EXPECT_DOUBLE_EQ(FitRatio(500, 375, false, 1001, 751), 375.0 / 751);
    // The side ratios are 2 and 3 here. Without leave to enlarge the result stops at 1; with it,
    // the smaller ratio, 2, applies.
    EXPECT_DOUBLE_EQ(FitRatio(200, 300, false, 100, 100), 1.0);
    EXPECT_DOUBLE_EQ(FitRatio(200, 300, true, 100, 100), 2.0);
    EXPECT_DOUBLE_EQ(FitRatio(50, 300, false, 100, 100), 0.5);
}

TEST(RowStride, PadsRowsToFourBytes) {
    EXPECT_EQ(RowStride(3, 3), 12u); // 9 bytes of pixels, 3 of padding
    EXPECT_EQ(RowStride(4, 3), 12u);
    EXPECT_EQ(RowStride(1, 3), 4u);
    EXPECT_EQ(RowStride(3, 4), 12u);
}

class LoadedPhoto : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = m_dir.File(name);
        test::WriteFileBytes(path, test::ToString(bytes));
        return path;
    }
    TempDir m_dir;
};

TEST_F(LoadedPhoto, ThumbnailOfALargePhotoIsDecodedAtAnEighth) {
    const std::string path = Write("big.jpg", MakeJpeg(4000, 3000, 50));
    auto image = OpenPhoto(path, 140, 105);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->FileSize(), (ImageSize{4000, 3000}));
    // Three sizes are kept apart: what the file holds, what was decoded (4000 / 8 by 3000 / 8) and
    // the box that was asked for. Only the scaled copy has the size of the box.
    EXPECT_EQ(image->Size(), (ImageSize{500, 375}));
    EXPECT_EQ(image->RequestedSize(), (ImageSize{140, 105}));
    EXPECT_EQ(image->FileName(), path);
    auto thumbnail = image->ScaledCopy(140, 105);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->Size(), (ImageSize{140, 105}));
    // The copy stands for no file: its own size serves as the file size, and its name is empty.
    EXPECT_EQ(thumbnail->FileSize(), (ImageSize{140, 105}));
    EXPECT_TRUE(thumbnail->FileName().empty());
    EXPECT_EQ(thumbnail->BitCount(), 24);
}

TEST_F(LoadedPhoto, ReducedSizesRoundUp) {
    const std::string path = Write("odd.jpg", MakeJpeg(1001, 751));
    auto image = OpenPhoto(path, 500, 375);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Size(), (ImageSize{501, 376}));
    // With one side of the box zero the smallest decode is taken: 1001 / 8 is 125.1 and 751 / 8 is
    // 93.9, so 126 x 94, narrower than the 200 asked for.
    auto eighth = OpenPhoto(path, 200, 0);
    ASSERT_TRUE(eighth);
    EXPECT_EQ(eighth->Size(), (ImageSize{126, 94}));
}

TEST_F(LoadedPhoto, ScreenLoadTakesEighthsAndTellsEveryRowAsItIsDone) {
    const std::string path = Write("wide.jpg", MakeJpeg(2400, 1200, 80));
    // Halvings would give 1200 x 600 for a third; three eighths is 900 x 450.
    EXPECT_EQ(OpenPhoto(path, 800, 600)->Size(), (ImageSize{1200, 600}));
    std::vector<int> told;
    std::vector<std::vector<std::uint8_t>> rowsWhenTold;
    const std::uint8_t* block = nullptr;
    auto image = OpenPhotoForScreen(path, 800, 600, [&](const PixelView& rows, int done) {
        block = rows.pixels;
        told.push_back(done);
        // The newest row is final when it is told.
        const std::uint8_t* row = rows.Row(done - 1);
        // The row is copied while the decode is still going; comparing the copy with the finished
        // image later shows whether a row changed after it was told.
        rowsWhenTold.emplace_back(row, row + rows.width * 3);
    });
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Size(), (ImageSize{900, 450}));
    EXPECT_EQ(image->FileSize(), (ImageSize{2400, 1200}));
    EXPECT_EQ(image->RequestedSize(), (ImageSize{800, 600}));
    ASSERT_EQ(told.size(), 450u);
    for (std::size_t i = 0; i < told.size(); ++i)
        ASSERT_EQ(told[i], static_cast<int>(i) + 1);
    // The block told about is the image's own, row for row.
    EXPECT_EQ(block, image->View().pixels);
    // Copy y was taken when done was y + 1, so the index matches the row. Every 37th row is
    // compared, over its 2700 pixel bytes.
    for (int y = 0; y < 450; y += 37)
        ASSERT_EQ(0, std::memcmp(rowsWhenTold[static_cast<std::size_t>(y)].data(),
                                 image->View().Row(y), 900 * 3))
            << y;
}

TEST_F(LoadedPhoto, ABoxLargerThanThePhotoKeepsItsOwnSize) {
    const std::string path = Write("small.jpg", MakeJpeg(90, 61));
    auto image = OpenPhoto(path, 140, 105);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Size(), (ImageSize{90, 61}));
    auto copy = image->ScaledCopy(140, 105);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->Size(), (ImageSize{90, 61}));
    // Not enlarged, so every pixel comes through unchanged.
    const PixelView a = image->View(), b = copy->View();
    // Rows are compared one by one over width * 3 bytes, because 90 pixels take 270 bytes of a
    // 272-byte row and the padding is not part of the picture.
    for (int y = 0; y < a.height; ++y)
        ASSERT_EQ(0, std::memcmp(a.Row(y), b.Row(y), static_cast<std::size_t>(a.width) * 3));
}

TEST_F(LoadedPhoto, DescribesItsPixels) {
    auto image = OpenPhoto(Write("three.jpg", MakeJpeg(3, 5)), 0, 0);
    ASSERT_TRUE(image);
    const PixelDescription d = image->DescribePixels();
    EXPECT_EQ(d.width, 3);
    EXPECT_EQ(d.height, 5);
    // Nine bytes of pixels in a 12-byte row leave three of padding.
    EXPECT_EQ(d.rowPadding, 3);
    EXPECT_FALSE(d.fourBytesPerPixel);
    EXPECT_EQ(d.info.header.biSize, 40u);
    EXPECT_EQ(d.info.header.biWidth, 3);
    // In a Windows bitmap header a negative height marks rows stored top to bottom; a positive one
    // would have the picture read upside down.
    EXPECT_EQ(d.info.header.biHeight, -5);
    EXPECT_EQ(d.info.header.biBitCount, 24);
    EXPECT_EQ(d.info.header.biPlanes, 1);
    EXPECT_EQ(image->View().stride, 12);
    EXPECT_EQ(image->MimeType(), "image/jpeg");
}

TEST(ScaledCopy, SidesOfZeroGiveNothing) {
    std::vector<std::uint8_t> pixels = test::TexturedPixels(1000, 2);
    auto image = ImageFromView(kJpegImageKind, test::ViewOf(pixels, 1000, 2));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->ScaledCopy(100, 100), nullptr); // 2 x 0.1 truncates to 0
    auto wide = image->ScaledCopy(500, 100);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->Size(), (ImageSize{500, 1}));
    JpegImage empty("/nowhere/photo.jpg");
    // Nothing has been decoded into this image, and the answer is null here as well, so callers
    // have to test the pointer before using the copy.
    EXPECT_EQ(empty.ScaledCopy(140, 105), nullptr);
}

TEST(ImageFromView, CopiesThreeBytesOfEveryPixel) {
    // 2 x 2 pixels of four bytes; the fourth byte must not reach the new image.
    std::uint8_t bgrx[16] = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99};
    const PixelView view{bgrx, 8, 4, 2, 2, true};
    auto image = ImageFromView(kJpegImageKind, view);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->BitCount(), 24);
    EXPECT_EQ(image->FileSize(), (ImageSize{2, 2}));
    EXPECT_EQ(image->RequestedSize(), (ImageSize{2, 2}));
    const PixelView v = image->View();
    // Two pixels of three bytes need 6, padded to 8. The source stride is also 8, but there the
    // rows are full of four-byte pixels.
    EXPECT_EQ(v.stride, 8);
    const std::uint8_t row0[8] = {1, 2, 3, 4, 5, 6, 0, 0};
    const std::uint8_t row1[8] = {7, 8, 9, 10, 11, 12, 0, 0};
    EXPECT_EQ(0, std::memcmp(v.Row(0), row0, 8));
    EXPECT_EQ(0, std::memcmp(v.Row(1), row1, 8));
    EXPECT_EQ(ImageFromView(7, view), nullptr);
}

TEST(AreaResampler, AveragesWhatEachTargetPixelCovers) {
    // A 4 x 2 checker of black and white shrunk to 2 x 1 is mid grey; a flat area stays
    // exactly flat at any ratio.
    std::vector<std::uint8_t> checker(RowStride(4, 3) * 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            for (int c = 0; c < 3; ++c)
                checker[RowStride(4, 3) * y + 3 * x + c] = ((x + y) & 1) ? 255 : 0;
    auto image = ImageFromView(kJpegImageKind, test::ViewOf(checker, 4, 2));
    auto half = image->ScaledCopy(2, 1);
    ASSERT_TRUE(half);
    // Each target pixel covers two white and two black source pixels, so the mean is 127.5, which
    // rounds up to 128.
    EXPECT_EQ(half->View().Row(0)[0], 128);
    EXPECT_EQ(half->View().Row(0)[5], 128);

    // 997 to 140 is not a whole ratio, so target pixels cover fractions of source pixels, and
    // weights that did not add up to one would shift the 77. The height, 13 * 140 / 997, is 1.8
    // and truncates to 1.
    std::vector<std::uint8_t> flat(RowStride(997, 3) * 13, 77);
    auto big = ImageFromView(kJpegImageKind, test::ViewOf(flat, 997, 13));
    auto shrunk = big->ScaledCopy(140, 105);
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(shrunk->Size(), (ImageSize{140, 1}));
    for (int x = 0; x < 140 * 3; ++x)
        ASSERT_EQ(shrunk->View().Row(0)[x], 77) << x;
}

TEST(AreaResampler, SplitsABoundaryPixelByArea) {
    // Three source pixels 0, 90, 180 into two: the middle one is shared half and half.
    std::uint8_t row[12] = {0, 0, 0, 90, 90, 90, 180, 180, 180, 0, 0, 0};
    std::uint8_t out[8] = {};
    const PixelView source{row, 12, 3, 3, 1, true};
    const PixelView target{out, 8, 3, 2, 1, true};
    PixelSurface surface(target);
    ASSERT_TRUE(surface.SetStretchMode(StretchMode::Halftone));
    surface.StretchPixels(0, 0, 2, 1, source, BitmapInfo::ForTopDown(3, 1, 24));
    EXPECT_EQ(out[0], 30);  // (0 + 90 / 2) / 1.5
    EXPECT_EQ(out[3], 150); // (90 / 2 + 180) / 1.5
}

// A caller that waits for rows is asked for each source row once, top to bottom, and gets
// the same picture; one that stops leaves the rest of the target as it was.
TEST(AreaResampler, AsksForEachSourceRowInTurnAndStopsWhenTold) {
    std::vector<std::uint8_t> pixels = test::TexturedPixels(37, 29);
    const PixelView source = test::ViewOf(pixels, 37, 29);
    for (const int outBytes : {3, 4}) {
        SCOPED_TRACE(outBytes);
        const std::size_t stride = RowStride(11, outBytes);
        // All three targets start out as 0xAB, so bytes the resampler leaves alone compare equal,
        // and untouched rows can be told from written ones.
        std::vector<std::uint8_t> plain(stride * 7, 0xAB), followed(plain), stopped(plain);
        ResampleArea(source,
                     {plain.data(), static_cast<std::ptrdiff_t>(stride), outBytes, 11, 7, true});
        std::vector<int> asked;
        ResampleArea(source,
                     {followed.data(), static_cast<std::ptrdiff_t>(stride), outBytes, 11, 7, true},
                     [&](int row) {
                         asked.push_back(row);
                         return true;
                     });
        EXPECT_TRUE(followed == plain);
        ASSERT_EQ(asked.size(), 29u);
        for (std::size_t i = 0; i < asked.size(); ++i)
            ASSERT_EQ(asked[i], static_cast<int>(i));

        // Target row 3 covers source rows 12 to 16: stopping at 15 writes rows 0-2 only.
        ResampleArea(source,
                     {stopped.data(), static_cast<std::ptrdiff_t>(stride), outBytes, 11, 7, true},
                     [](int row) { return row < 15; });
        // Target row 2 ends within source row 12 (3 * 29 / 7 is 12.4), so rows 0 to 2 are complete
        // before row 15 is refused. Row 3 still needs rows 15 and 16 and must stay unwritten.
        EXPECT_TRUE(std::equal(stopped.begin(), stopped.begin() + 3 * stride, plain.begin()));
        EXPECT_TRUE(std::all_of(stopped.begin() + 3 * stride, stopped.end(),
                                [](std::uint8_t b) { return b == 0xAB; }));
    }
}

// A surface that refuses averaging, the way some printers do.
class NoHalftoneSurface final : public DrawingSurface {
public:
    // Refusing leaves m_mode alone, so after an accepted call it holds the last mode accepted.
    bool SetStretchMode(StretchMode mode) override {
        if (mode == StretchMode::Halftone)
            return false;
        m_mode = mode;
        return true;
    }
    void StretchPixels(int x, int y, int width, int height, const PixelView&,
                       const BitmapInfo&) override {
        m_drawn = {x, y, width, height};
    }
    // Starts as the refused mode, so finding ColorOnColor later proves that a second, accepted
    // call was made.
    StretchMode m_mode = StretchMode::Halftone;
    struct {
        int x, y, width, height;
    } m_drawn{};
};

TEST(DrawScaled, FallsBackToColourOnColourAndTruncatesTheSize) {
    std::vector<std::uint8_t> pixels = test::TexturedPixels(101, 51);
    auto image = ImageFromView(kJpegImageKind, test::ViewOf(pixels, 101, 51));
    NoHalftoneSurface surface;
    const ImageSize drawn = image->DrawScaled(surface, 5, 7, 0.5);
    EXPECT_EQ(drawn, (ImageSize{50, 25}));
    EXPECT_EQ(surface.m_mode, StretchMode::ColorOnColor);
    EXPECT_EQ(surface.m_drawn.x, 5);
    EXPECT_EQ(surface.m_drawn.width, 50);
    // Both sides truncate to 0, but drawing raises them to 1, unlike ScaledCopy, which gives
    // nothing for a side of 0.
    EXPECT_EQ(image->DrawScaled(surface, 0, 0, 0.001), (ImageSize{1, 1}));
    EXPECT_EQ(image->ScaledSize(2.0), (ImageSize{202, 102}));
}

TEST(DrawScaled, ClipsToTheSurface) {
    std::vector<std::uint8_t> pixels(RowStride(4, 3) * 4, 200);
    auto image = ImageFromView(kJpegImageKind, test::ViewOf(pixels, 4, 4));
    std::vector<std::uint8_t> target(RowStride(3, 3) * 3, 0);
    PixelSurface surface(test::ViewOf(target, 3, 3));
    // The 4 x 4 picture covers columns 1 to 4 and rows -2 to 1; on the 3 x 3 surface that leaves
    // columns 1 and 2 of rows 0 and 1 to paint.
    image->DrawScaled(surface, 1, -2, 1.0);
    const PixelView t = test::ViewOf(target, 3, 3);
    EXPECT_EQ(t.Row(0)[0], 0);   // left of the drawing
    EXPECT_EQ(t.Row(0)[3], 200); // inside
    EXPECT_EQ(t.Row(1)[8], 200);
    EXPECT_EQ(t.Row(2)[3], 0); // below it (rows -2..1 were drawn)
}

} // namespace
} // namespace kestrova
