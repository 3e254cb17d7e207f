// Drawing pages: which photo lands in which cell, turned and cut, and what is decoded.

#include "output/layout_engine.h"
#include "print_test_support.h"

#include <QImage>
#include <QPainter>
#include <QPicture>

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using test::EnsureGuiApplication;
using test::FixedPage;
using test::LetterPage;
using test::MemoryPhotos;
using test::TempDir;
using test::WriteFlatJpeg;

// Within JPEG's error of the wanted colour.
::testing::AssertionResult Near(QColor got, QColor want) {
    if (std::abs(got.red() - want.red()) < 40 && std::abs(got.green() - want.green()) < 40 &&
        std::abs(got.blue() - want.blue()) < 40)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << got.name().toStdString() << ", want " << want.name().toStdString();
}

// A photo whose top half is `top` and bottom half `bottom`, written as a JPEG.
void WriteTwoToneJpeg(const std::string& path, int width, int height, QColor top, QColor bottom) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(bottom);
    QPainter painter(&image);
    painter.fillRect(0, 0, width, height / 2, top);
    painter.end();
    const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
    PixelView view{
        const_cast<std::uint8_t*>(bgr.constBits()), bgr.bytesPerLine(), 3, width, height, true};
    const auto bytes = ImageFromView(kJpegImageKind, view)->EncodeJpegToMemory(95);
    test::WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

class PageDrawing : public ::testing::Test {
protected:
    void SetUp() override { EnsureGuiApplication(); }

    // A photo file of one colour, `width` x `height`, with a thumbnail of its proportions.
    void AddPhoto(const std::string& name, int width, int height, QColor color,
                  bool thumbnail = true) {
        MemoryPhotos::Photo photo;
        photo.info.path = m_dir.File(name);
        photo.info.title = PhotoTitle(name);
        if (width > 0)
            WriteFlatJpeg(photo.info.path, width, height, color);
        photo.color = color;
        photo.thumbWidth = thumbnail ? 140 : 0;
        photo.thumbHeight = thumbnail && width > 0 ? 140 * height / width : 0;
        m_photos.Add(photo);
    }

    // Page `page` drawn on a white image of the printable area.
    QImage Draw(LayoutEngine& engine, int page) {
        const LayoutEngine::Grid& g = engine.Current();
        QImage image(g.page.width, g.page.height, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        engine.PageSettings(page > 0 ? page - 1 : 0, page);
        engine.BeginPage(page, painter);
        EXPECT_TRUE(engine.DrawPage(page, painter));
        engine.EndPage(page, painter);
        painter.end();
        return image;
    }

    TempDir m_dir;
    MemoryPhotos m_photos;
    FixedPage m_letter{LetterPage(30)}; // 240 x 315 printable pixels
};

// "2 per page" with 3 copies: page 2 holds the last copy of photo 1 and the first of photo 2.
TEST_F(PageDrawing, CopiesRunOverPageBoundaries) {
    AddPhoto("red.jpg", 300, 200, Qt::red);
    AddPhoto("green.jpg", 300, 200, Qt::green);
    AddPhoto("blue.jpg", 300, 200, Qt::blue);
    AddPhoto("yellow.jpg", 300, 200, Qt::yellow);
    LayoutEngine engine;
    engine.SetPhotos(&m_photos);
    engine.SetLayout(PrintLayoutAt(4));
    engine.SetCopies(3);
    engine.ApplyPrinter(m_letter, PrinterSettingsBlock{});
    ASSERT_EQ(engine.PageCount(), 6);
    const QImage page = Draw(engine, 1);
    // Cells are 240 x 156, one above the other 3 pixels apart.
    EXPECT_TRUE(Near(page.pixelColor(120, 78), Qt::red));
    EXPECT_TRUE(Near(page.pixelColor(120, 237), Qt::green));
    const QImage last = Draw(engine, 5);
    EXPECT_TRUE(Near(last.pixelColor(120, 78), Qt::yellow));
    EXPECT_TRUE(Near(last.pixelColor(120, 237), Qt::yellow));
    EXPECT_GT(engine.DecodedPhotoCount(), 0);
}

// Fill page: every cell of page 3 shows photo 3, whatever copies says.
TEST_F(PageDrawing, FillPageRepeatsOnePhoto) {
    for (QColor c : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)})
        AddPhoto(c.name().mid(1).toStdString() + ".jpg", 200, 300, c);
    LayoutEngine engine;
    engine.SetPhotos(&m_photos);
    engine.SetLayout(PrintLayoutAt(5)); // 4 per page
    engine.SetCopies(2);
    engine.SetFillPage(true);
    engine.ApplyPrinter(m_letter, PrinterSettingsBlock{});
    ASSERT_EQ(engine.PageCount(), 3);
    const QImage page = Draw(engine, 2);
    const LayoutEngine::Grid& g = engine.Current();
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            const int x = (g.cellW + g.hgap) * c + g.cellW / 2;
            const int y = (g.cellH + g.vgap) * r + g.cellH / 2;
            EXPECT_TRUE(Near(page.pixelColor(x, y), Qt::blue)) << r << "," << c;
        }
    }
    // Prepared once for the run of cells that show it.
    EXPECT_EQ(engine.DecodedPhotoCount(), 1);
}

// An upright photo in a lying cell is turned clockwise: its top ends up on the right.
TEST_F(PageDrawing, RotateTurnsClockwise) {
    MemoryPhotos::Photo photo;
    photo.info.path = m_dir.File("upright.jpg");
    WriteTwoToneJpeg(photo.info.path, 200, 300, Qt::red, Qt::blue);
    m_photos.Add(photo);
    LayoutEngine engine;
    engine.SetPhotos(&m_photos);
    engine.SetLayout(PrintLayoutAt(4)); // cells 240 x 156, lying
    engine.ApplyPrinter(m_letter, PrinterSettingsBlock{});
    const QImage page = Draw(engine, 0);
    EXPECT_TRUE(Near(page.pixelColor(20, 78), Qt::blue));
    EXPECT_TRUE(Near(page.pixelColor(220, 78), Qt::red));
    // Cropped to the cell: the cell's corners are covered.
    EXPECT_FALSE(Near(page.pixelColor(2, 2), Qt::white));
}

// Without crop the picture is centred in the cell with white around it; without rotate an
// upright photo stays upright.
TEST_F(PageDrawing, WithoutCropThePictureIsCentred) {
    AddPhoto("square.jpg", 300, 300, Qt::green);
    LayoutEngine engine;
    engine.SetPhotos(&m_photos);
    engine.SetLayout(PrintLayoutAt(4));
    engine.SetCrop(false);
    engine.SetRotate(false);
    engine.ApplyPrinter(m_letter, PrinterSettingsBlock{});
    const QImage page = Draw(engine, 0);
    // 156 x 156 drawn from x = 42 in a 240 x 156 cell.
    EXPECT_TRUE(Near(page.pixelColor(20, 78), Qt::white));
    EXPECT_TRUE(Near(page.pixelColor(120, 78), Qt::green));
    EXPECT_TRUE(Near(page.pixelColor(220, 78), Qt::white));
}

// A photo that cannot be decoded and has no thumbnail leaves its cell blank; the next
// cell is drawn as usual. A photo with a broken file but a thumbnail shows the thumbnail.
TEST_F(PageDrawing, UndecodablePhotoLeavesItsCellBlank) {
    AddPhoto("gone.jpg", 0, 0, Qt::red, false);
    AddPhoto("blue.jpg", 300, 200, Qt::blue);
    test::WriteFileBytes(m_dir.File("broken.jpg"), "\xFF\xD8 not really a photo");
    MemoryPhotos::Photo broken;
    broken.info.path = m_dir.File("broken.jpg");
    broken.color = Qt::magenta;
    m_photos.Add(broken);
    LayoutEngine engine;
    engine.SetPhotos(&m_photos);
    engine.SetLayout(PrintLayoutAt(6)); // 6 per page: 3 rows x 2
    engine.SetLabels(kLabelTitle);
    engine.ApplyPrinter(m_letter, PrinterSettingsBlock{});
    const QImage page = Draw(engine, 0);
    const LayoutEngine::Grid& g = engine.Current();
    const int x0 = (g.page.width + g.hgap - (g.cellW + g.hgap) * g.cols) / 2;
    const int y0 = (g.page.height + g.vgap - (g.vgap + g.labelH + g.cellH) * g.rows) / 2;
    auto blank = [&](int left, int top, int width, int height) {
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x)
                if (page.pixelColor(x, y) != QColor(Qt::white))
                    return false;
        return true;
    };
    // Cell and label of the missing photo are untouched.
    EXPECT_TRUE(blank(x0, y0, g.cellW, g.cellH + g.labelH));
    EXPECT_TRUE(
        Near(page.pixelColor(x0 + g.cellW + g.hgap + g.cellW / 2, y0 + g.cellH / 2), Qt::blue));
    EXPECT_FALSE(blank(x0 + g.cellW + g.hgap, y0 + g.cellH, g.cellW, g.labelH));
    EXPECT_TRUE(Near(page.pixelColor(x0 + g.cellW / 2, y0 + g.vgap + g.labelH + g.cellH * 3 / 2),
                     Qt::magenta));
}

// The preview decodes photos at the size it draws them, and shows thumbnails in cells
// smaller than 140 x 105 screen pixels.
TEST_F(PageDrawing, PreviewDecodesAtTheDrawnSize) {
    for (int i = 0; i < 8; ++i)
        AddPhoto("p" + std::to_string(i) + ".jpg", 800, 600, Qt::darkCyan);
    FixedPage letter300(LetterPage(300));
    LayoutEngine engine;
    engine.SetPhotos(&m_photos);
    engine.SetLayout(PrintLayoutAt(7)); // 8 per page: cells 1185 x 765
    engine.SetPreview(QSize(240, 315), nullptr);
    engine.ApplyPrinter(letter300, PrinterSettingsBlock{});
    QPicture sink; // records the drawing: nothing is rasterised
    {
        QPainter painter(&sink);
        EXPECT_TRUE(engine.DrawPage(0, painter));
    }
    EXPECT_EQ(engine.DecodedPhotoCount(), 0);
    EXPECT_GE(m_photos.thumbnailReads, 8);

    LayoutEngine larger;
    larger.SetPhotos(&m_photos);
    larger.SetLayout(PrintLayoutAt(7));
    larger.SetPreview(QSize(600, 788), nullptr);
    larger.ApplyPrinter(letter300, PrinterSettingsBlock{});
    {
        QPainter painter(&sink);
        EXPECT_TRUE(larger.DrawPage(0, painter));
    }
    EXPECT_EQ(larger.DecodedPhotoCount(), 8);
    // Cells of 296 x 191 screen pixels: decoded at half size, 400 x 300 out of 800 x 600.
    EXPECT_EQ(larger.LargestDecodedPixels(), 400 * 300);
}

// A cancel stops the page before the next cell and reports it; the page-ready notice is
// given only for pages finished without one.
TEST_F(PageDrawing, CancelStopsBeforeTheNextCell) {
    for (int i = 0; i < 4; ++i)
        AddPhoto("c" + std::to_string(i) + ".jpg", 300, 200, Qt::red);
    int ready = -1;
    LayoutEngine engine;
    engine.SetPhotos(&m_photos);
    engine.SetLayout(PrintLayoutAt(5));
    engine.SetPreview(QSize(240, 315), [&](int page) { ready = page; });
    engine.ApplyPrinter(m_letter, PrinterSettingsBlock{});
    QImage image(240, 315, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    engine.RequestCancel();
    EXPECT_FALSE(engine.DrawPage(0, painter));
    EXPECT_EQ(ready, -1);
    EXPECT_EQ(engine.DecodedPhotoCount() + m_photos.thumbnailReads, 0);
    engine.ClearCancel();
    EXPECT_TRUE(engine.DrawPage(0, painter));
    EXPECT_EQ(ready, 0);
}

// Rows of `page` from `top` down that hold anything but white.
int InkedRowsFrom(const QImage& page, int top) {
    int rows = 0;
    for (int y = std::max(0, top); y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (page.pixelColor(x, y) != QColor(Qt::white)) {
                ++rows;
                break;
            }
    return rows;
}

TEST_F(PageDrawing, ALongCaptionStaysInItsTwoLines) {
    FixedPage page(LetterPage(100));
    std::string caption;
    for (int i = 0; i < 60; ++i)
        caption += "sunset over the harbour ";
    AddPhoto("long.jpg", 300, 200, Qt::blue);
    m_photos.At(0).info.caption = caption;
    LayoutEngine engine;
    engine.SetPhotos(&m_photos);
    engine.SetLayout(PrintLayoutAt(4)); // two per page: the lower cell stays empty
    engine.SetLabels(kLabelCaption);
    engine.ApplyPrinter(page, PrinterSettingsBlock{});
    const LayoutEngine::Grid& g = engine.Current();
    ASSERT_EQ(g.rows, 2);
    const QImage drawn = Draw(engine, 0);
    const int y0 = (g.page.height + g.vgap - (g.vgap + g.labelH + g.cellH) * g.rows) / 2;
    const int captionTop = y0 + g.cellH + g.labelGap;
    // Both lines are written, and nothing below them: the rest is cut with an ellipsis.
    EXPECT_GT(InkedRowsFrom(drawn, captionTop + g.lineH) -
                  InkedRowsFrom(drawn, captionTop + 2 * g.lineH),
              0);
    EXPECT_EQ(InkedRowsFrom(drawn, captionTop + 2 * g.lineH), 0);
}

TEST_F(PageDrawing, APhotoWithoutADateHasItsTitleAlone) {
    AddPhoto("IMG_0012.jpg", 300, 200, Qt::blue);
    ASSERT_EQ(m_photos.At(0).info.date, 0);
    FixedPage page(LetterPage(100));
    auto draw = [&](LabelSet labels) {
        LayoutEngine engine;
        engine.SetPhotos(&m_photos);
        engine.SetLayout(PrintLayoutAt(1));
        engine.SetLabels(labels);
        engine.ApplyPrinter(page, PrinterSettingsBlock{});
        EXPECT_TRUE(engine.Current().titleAndDateOnOneLine);
        return Draw(engine, 0);
    };
    // "IMG_0012", not "IMG_0012 - " with the date missing.
    EXPECT_TRUE(draw(kLabelTitle | kLabelDate) == draw(kLabelTitle));
}

TEST(PhotoTitle, DropsTheLastExtensionOnly) {
    EXPECT_EQ(PhotoTitle("IMG_0012.JPG"), "IMG_0012");
    EXPECT_EQ(PhotoTitle("beach.day1.jpg"), "beach.day1");
    EXPECT_EQ(PhotoTitle("/photos/2003/noext"), "noext");
}

TEST(LabelDate, DropsTheLeadingZeroOfTheDay) {
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(LabelDate(1047038400), "March 7, 2003"); // 2003-03-07 12:00 UTC
    EXPECT_EQ(LabelDate(0), "");
}

} // namespace
} // namespace kestrova
