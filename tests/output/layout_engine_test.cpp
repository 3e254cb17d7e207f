// The layout engine's grid and pagination on fixed printer pages.

#include "imaging/jpeg_codec.h"
#include "output/layout_engine.h"
#include "print_test_support.h"
#include "support/tagged_jpeg.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

// fontconfig keeps a few bytes of its configuration to the end of the process on purpose;
// the leak checker of the sanitizer build is told so, and reports everything else.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace kestrova {
namespace {

using test::EnsureGuiApplication;
using test::FixedPage;
using test::LetterPage;
using test::MemoryPhotos;
using test::TempDir;
using test::WriteFileBytes;

struct GridCase {
    const char* name;
    int layoutRow;
    PageMetrics page;
    int orientation; // of the block applied
    int photos;
    int wantRows, wantCols, wantCellW, wantCellH;
    bool wantPerPhoto;
};

class LayoutGrid : public ::testing::TestWithParam<GridCase> {
protected:
    void SetUp() override { EnsureGuiApplication(); }
};

TEST_P(LayoutGrid, Computes) {
    const GridCase& c = GetParam();
    auto photos = MemoryPhotos::Blank(c.photos);
    FixedPage printer(c.page);
    LayoutEngine engine;
    engine.SetPhotos(photos.get());
    engine.SetLayout(PrintLayoutAt(c.layoutRow));
    PrinterSettingsBlock block;
    block.orientation = c.orientation;
    engine.ApplyPrinter(printer, block);
    const LayoutEngine::Grid& g = engine.Current();
    EXPECT_EQ(g.rows, c.wantRows);
    EXPECT_EQ(g.cols, c.wantCols);
    if (c.wantCellW >= 0) {
        EXPECT_EQ(g.cellW, c.wantCellW);
        EXPECT_EQ(g.cellH, c.wantCellH);
    }
    EXPECT_EQ(engine.PageCount() == 0, c.wantRows == 0);
    EXPECT_EQ(engine.PerPhotoOrientation(), c.wantPerPhoto);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LayoutGrid,
    ::testing::Values(
        // One 8x10 per page upright or lying: each photo gets a page turned its own way.
        GridCase{"eight_by_ten_on_letter", 2, LetterPage(300), kPortrait, 3, 1, 1, 2400, 3000,
                 true},
        GridCase{"eight_by_ten_on_letter_landscape", 2, LetterPage(300), kLandscape, 3, 1, 1, 3000,
                 2400, true},
        // One upright 5x7 cell would fit, two lying ones do: lying wins.
        GridCase{"five_by_seven_lying", 1, LetterPage(300), kPortrait, 3, 2, 1, 2100, 1500, false},
        // 2 upright cells (1 row x 2) against 2 lying cells (2 rows x 1): the tie lies.
        GridCase{"tie_takes_lying",
                 0,
                 {2500, 2500, 300, 300, 2700, 2700, 100, 100},
                 kPortrait,
                 3,
                 2,
                 1,
                 1800,
                 1200,
                 false},
        // Four 4x6 cells lying on a letter page.
        GridCase{"four_by_six_on_letter", 0, LetterPage(300), kPortrait, 8, 2, 1, 1800, 1200,
                 false},
        // 8x10 does not fit a 4x6 sheet, even shrunk by the printable share of the sheet.
        GridCase{"too_big_for_sheet",
                 2,
                 {1140, 1740, 300, 300, 1200, 1800, 30, 30},
                 kPortrait,
                 2,
                 0,
                 0,
                 -1,
                 -1,
                 false},
        // Shrinking by printable / sheet area makes a 4x6 fit a sheet just short of it.
        GridCase{"shrunk_to_fit",
                 0,
                 {399, 599, 100, 100, 420, 620, 10, 10},
                 kPortrait,
                 2,
                 1,
                 1,
                 367,
                 550,
                 true},
        GridCase{"one_per_page", 3, LetterPage(300), kPortrait, 2, 1, 1, 2400, 3150, true},
        GridCase{"two_per_page_portrait", 4, LetterPage(300), kPortrait, 2, 2, 1, 2400, 1560,
                 false},
        GridCase{"two_per_page_landscape", 4, LetterPage(300), kLandscape, 2, 1, 2, 1560, 2400,
                 false},
        GridCase{"six_per_page_portrait", 6, LetterPage(300), kPortrait, 2, 3, 2, 1185, 1030,
                 false},
        GridCase{"eight_per_page_landscape", 7, LetterPage(300), kLandscape, 2, 2, 4, 765, 1185,
                 false},
        GridCase{"thumbnails", 9, LetterPage(300), kPortrait, 40, 10, 7, 300, 300, false},
        // Columns grow until ceil(10 / cols) rows of 2:3 cells fit the height: 4 x 3.
        GridCase{"all_on_one_page_ten", 8, LetterPage(300), kPortrait, 10, 3, 4, 392, 588, false},
        GridCase{"all_on_one_page_one", 8, LetterPage(300), kPortrait, 1, 1, 1, 1600, 2400, false},
        GridCase{"all_on_one_page_landscape", 8, LetterPage(300), kLandscape, 5, 2, 4, 776, 1164,
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

// Pages, first photo on a page and page of a photo.
struct PagingCase {
    const char* name;
    int layoutRow;
    int photos;
    int copies;
    bool fill;
    int wantPages;
    std::vector<int> wantFirstPhoto;  // per page
    std::vector<int> wantPageOfPhoto; // per photo
};

class Paging : public ::testing::TestWithParam<PagingCase> {
protected:
    void SetUp() override { EnsureGuiApplication(); }
};

TEST_P(Paging, Counts) {
    const PagingCase& c = GetParam();
    auto photos = MemoryPhotos::Blank(c.photos);
    FixedPage printer(LetterPage(300));
    LayoutEngine engine;
    engine.SetPhotos(photos.get());
    engine.SetLayout(PrintLayoutAt(c.layoutRow));
    engine.SetCopies(c.copies);
    engine.SetFillPage(c.fill);
    engine.ApplyPrinter(printer, PrinterSettingsBlock{});
    EXPECT_EQ(engine.PageCount(), c.wantPages);
    for (std::size_t p = 0; p < c.wantFirstPhoto.size(); ++p)
        EXPECT_EQ(engine.FirstPhotoOnPage(static_cast<int>(p)), c.wantFirstPhoto[p]) << p;
    for (std::size_t i = 0; i < c.wantPageOfPhoto.size(); ++i)
        EXPECT_EQ(engine.PageOfPhoto(static_cast<int>(i)), c.wantPageOfPhoto[i]) << i;
    EXPECT_EQ(engine.FirstPhotoOnPage(-1), -1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Paging,
    ::testing::Values(
        // Copies of one photo follow each other across page boundaries.
        PagingCase{
            "two_per_page_three_copies", 4, 4, 3, false, 6, {0, 0, 1, 2, 2, 3}, {0, 1, 3, 4}},
        // Fill page ignores copies: one page per photo.
        PagingCase{"fill_four_per_page", 5, 5, 3, true, 5, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
        PagingCase{"four_by_six_seven_photos", 0, 7, 1, false, 4, {0, 2, 4, 6}, {0, 0, 1, 1}},
        // Thumbnails print each photo once whatever the copies say.
        PagingCase{"thumbnails_ignore_copies", 9, 75, 5, true, 2, {0, 70}, {0}},
        PagingCase{"all_on_one_page_ignores_fill", 8, 10, 4, true, 1, {0}, {0, 0}},
        PagingCase{"huge_copies_are_capped",
                   3,
                   2,
                   2000000000,
                   false,
                   2 * kMaxCopies,
                   {0},
                   {0, kMaxCopies}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LayoutEngineOptions, StoringZeroOrNegativeCopiesStoresOne) {
    PrintOptions options;
    options.SetCopies(0);
    EXPECT_EQ(options.copies, 1);
    options.SetCopies(-4);
    EXPECT_EQ(options.copies, 1);
    options.SetCopies(7);
    EXPECT_EQ(options.copies, 7);
}

TEST(LayoutEngineOptions, EffectiveOptionsByKind) {
    PrintOptions options;
    options.copies = 3;
    options.fillPage = true;
    options.labels = kLabelTitle | kLabelDate;
    const PrintOptions thumbs = EffectiveOptions(options, LayoutKind::ThumbnailSheet);
    EXPECT_EQ(thumbs.copies, 1);
    EXPECT_FALSE(thumbs.fillPage || thumbs.rotate || thumbs.crop);
    EXPECT_EQ(thumbs.labels, options.labels);
    const PrintOptions all = EffectiveOptions(options, LayoutKind::AllOnOnePage);
    EXPECT_EQ(all.copies, 1);
    EXPECT_FALSE(all.fillPage);
    EXPECT_TRUE(all.rotate && all.crop);
    EXPECT_EQ(all.labels, kLabelNone);
    const PrintOptions sized = EffectiveOptions(options, LayoutKind::PrintSize);
    EXPECT_EQ(sized.copies, 3);
    EXPECT_TRUE(sized.fillPage);
}

class LayoutLabels : public ::testing::Test {
protected:
    void SetUp() override { EnsureGuiApplication(); }
};

// On a one-inch thumbnail cell half the width is too short for "September 28, 2000": the
// date gets a line of its own under the title.
TEST_F(LayoutLabels, ThumbnailDateGetsItsOwnLine) {
    auto photos = MemoryPhotos::Blank(3);
    FixedPage printer(LetterPage(300));
    LayoutEngine engine;
    engine.SetPhotos(photos.get());
    engine.SetLayout(PrintLayoutAt(9));
    engine.SetLabels(kLabelTitle | kLabelDate);
    engine.ApplyPrinter(printer, PrinterSettingsBlock{});
    const LayoutEngine::Grid& g = engine.Current();
    EXPECT_FALSE(g.titleAndDateOnOneLine);
    EXPECT_GT(g.lineH, 0);
    EXPECT_EQ(g.labelGap, 9);
    EXPECT_EQ(g.labelH, 2 * g.lineH + g.labelGap);
    // The label font is 8 hundredths of an inch: 24 pixels at 300 dpi, about 28 per line.
    EXPECT_GT(g.lineH, 20);
    EXPECT_LT(g.lineH, 36);
}

// On a 5x7 cell the longest month fits in half the cell: title and date share a line.
TEST_F(LayoutLabels, WideCellsPutTitleAndDateOnOneLine) {
    auto photos = MemoryPhotos::Blank(2);
    FixedPage printer(LetterPage(300));
    LayoutEngine engine;
    engine.SetPhotos(photos.get());
    engine.SetLayout(PrintLayoutAt(1));
    engine.SetLabels(kLabelTitle | kLabelDate | kLabelCaption);
    engine.ApplyPrinter(printer, PrinterSettingsBlock{});
    const LayoutEngine::Grid& g = engine.Current();
    EXPECT_TRUE(g.titleAndDateOnOneLine);
    EXPECT_EQ(g.labelGap, 18);
    EXPECT_EQ(g.labelH, 3 * g.lineH + g.labelGap);
}

// Labels are reserved under every cell, so they can push a grid down to fewer rows.
TEST_F(LayoutLabels, LabelsReserveRoomUnderEveryRow) {
    auto photos = MemoryPhotos::Blank(8);
    FixedPage printer(LetterPage(300));
    LayoutEngine engine;
    engine.SetPhotos(photos.get());
    engine.SetLayout(PrintLayoutAt(4)); // 2 per page
    engine.ApplyPrinter(printer, PrinterSettingsBlock{});
    const int bare = engine.Current().cellH;
    engine.SetLabels(kLabelCaption);
    engine.Recompute();
    const LayoutEngine::Grid& g = engine.Current();
    EXPECT_EQ(g.cellH, (3150 - 30 - 2 * g.labelH) / 2);
    EXPECT_LT(g.cellH, bare);
}

// Layout 2 (one photo per page, each page turned the way its photo is) on `printer`.
void UseOnePerPageLayout(LayoutEngine& engine, MemoryPhotos& photos, FixedPage& printer) {
    engine.SetPhotos(&photos);
    engine.SetLayout(PrintLayoutAt(2));
    engine.ApplyPrinter(printer, PrinterSettingsBlock{});
}

// With per-photo orientation each page takes the block turned the way its photo is.
TEST_F(LayoutLabels, PerPhotoOrientationFollowsTheThumbnail) {
    MemoryPhotos photos;
    for (auto [w, h] : {std::pair{140, 105}, {70, 105}, {100, 100}}) {
        MemoryPhotos::Photo photo;
        photo.info.path = "/nonexistent.jpg";
        photo.thumbWidth = w;
        photo.thumbHeight = h;
        photos.Add(photo);
    }
    FixedPage printer(LetterPage(300));
    LayoutEngine engine;
    UseOnePerPageLayout(engine, photos, printer);
    ASSERT_TRUE(engine.PerPhotoOrientation());
    EXPECT_EQ(engine.PageSettings(0, 0)->orientation, kLandscape);
    EXPECT_EQ(engine.Current().page.width, 3150);
    EXPECT_EQ(engine.Current().cellW, 3000);
    EXPECT_EQ(engine.PageSettings(0, 1)->orientation, kPortrait);
    EXPECT_EQ(engine.Current().cellW, 2400);
    // A square photo gets an upright page.
    EXPECT_EQ(engine.PageSettings(1, 2)->orientation, kPortrait);
}

// Without a thumbnail the photo file says which way it stands: a landscape photo gets a
// landscape page, a portrait one stored sideways with its camera's tag a portrait page.
TEST_F(LayoutLabels, PerPhotoOrientationOfATaggedPortraitWithoutThumbnailIsPortrait) {
    TempDir dir;
    std::vector<std::uint8_t> rgb(RowStride(64, 3) * 48, 90);
    const PixelView view{rgb.data(), static_cast<std::ptrdiff_t>(RowStride(64, 3)), 3, 64, 48,
                         true};
    const std::vector<std::uint8_t> encoded = EncodeJpeg(view, 80);
    const std::string landscape(encoded.begin(), encoded.end());
    WriteFileBytes(dir.Path() / "wide.jpg", landscape);
    WriteFileBytes(dir.Path() / "tall.jpg", test::WithOrientationTag(landscape, 6));
    MemoryPhotos photos;
    for (const char* name : {"wide.jpg", "tall.jpg"}) {
        MemoryPhotos::Photo photo;
        photo.info.path = dir.File(name);
        photo.thumbWidth = 0;
        photos.Add(photo);
    }
    FixedPage printer(LetterPage(300));
    LayoutEngine engine;
    UseOnePerPageLayout(engine, photos, printer);
    ASSERT_TRUE(engine.PerPhotoOrientation());
    EXPECT_EQ(engine.PageSettings(0, 0)->orientation, kLandscape);
    EXPECT_EQ(engine.PageSettings(0, 1)->orientation, kPortrait);
}

TEST_F(LayoutLabels, WithoutPerPhotoOrientationPagesKeepTheBlock) {
    auto photos = MemoryPhotos::Blank(4);
    FixedPage printer(LetterPage(300));
    LayoutEngine engine;
    engine.SetPhotos(photos.get());
    engine.SetLayout(PrintLayoutAt(0));
    PrinterSettingsBlock block;
    block.orientation = kLandscape;
    block.paperSize = 1;
    engine.ApplyPrinter(printer, block);
    ASSERT_FALSE(engine.PerPhotoOrientation());
    const auto settings = engine.PageSettings(0, 1);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->orientation, kLandscape);
    EXPECT_EQ(settings->paperSize, 1);
}

} // namespace
} // namespace kestrova
