// The preview: a recorded page replays what the same drawing puts on paper, and the box
// shows the sheet, "Generating preview..." or "Photos don't fit on page".

#include "output/print_preview.h"
#include "print_test_support.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using test::EnsureGuiApplication;
using test::FixedPage;
using test::LetterPage;
using test::MemoryPhotos;

class PrintPreview : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApplication();
        const QColor colors[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
        for (int i = 0; i < 4; ++i) {
            MemoryPhotos::Photo photo;
            photo.info.path = m_dir.File("p" + std::to_string(i) + ".jpg");
            photo.info.title = "Photo " + std::to_string(i);
            test::WriteFlatJpeg(photo.info.path, 300, 200, colors[i]);
            photo.color = colors[i];
            m_photos.Add(photo);
        }
    }
    test::TempDir m_dir;
    MemoryPhotos m_photos;
};

// The recording replayed at full size matches the page drawn directly, labels included.
TEST_F(PrintPreview, RecordingReplaysThePrintedPage) {
    FixedPage page(LetterPage(40)); // 320 x 420 printable, 340 x 440 sheet
    LayoutEngine engine;
    engine.SetPhotos(&m_photos);
    engine.SetLayout(PrintLayoutAt(5));
    engine.SetLabels(kLabelTitle);
    engine.ApplyPrinter(page, PrinterSettingsBlock{});
    const PageMetrics& m = engine.Current().page;

    QImage direct(m.physicalWidth, m.physicalHeight, QImage::Format_RGB32);
    direct.fill(Qt::white);
    {
        QPainter painter(&direct);
        painter.translate(m.offsetX, m.offsetY);
        engine.DrawPage(0, painter);
    }
    QPicture picture;
    ASSERT_TRUE(RecordPage(engine, 0, picture));
    EXPECT_EQ(picture.boundingRect(), QRect(0, 0, m.physicalWidth, m.physicalHeight));
    QImage replayed(m.physicalWidth, m.physicalHeight, QImage::Format_RGB32);
    replayed.fill(Qt::white);
    {
        QPainter painter(&replayed);
        painter.drawPicture(0, 0, picture);
    }
    long long differing = 0;
    for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x)
            differing += direct.pixel(x, y) != replayed.pixel(x, y);
    // Text may be rasterised a hair differently; pictures and places must agree.
    EXPECT_LT(differing, direct.width() * direct.height() / 200);
}

TEST_F(PrintPreview, BackgroundRenderingCanBeStoppedAndFinished) {
    FixedPage page(LetterPage(300));
    LayoutEngine engine;
    engine.SetPhotos(&m_photos);
    engine.SetLayout(PrintLayoutAt(0));
    std::atomic<int> notices{0};
    engine.SetPreview(QSize(200, 260), [&](int) { ++notices; });
    engine.ApplyPrinter(page, PrinterSettingsBlock{});
    PreviewRenderer renderer;
    renderer.Start(engine, 1);
    while (!renderer.Done())
        std::this_thread::yield();
    ASSERT_TRUE(renderer.Finish());
    EXPECT_EQ(notices.load(), 1);
    ASSERT_NE(renderer.Picture(), nullptr);
    EXPECT_EQ(renderer.Page(), 1);
    // A stopped rendering keeps the picture shown before.
    const QPicture* shown = renderer.Picture();
    engine.RequestCancel();
    renderer.Start(engine, 0); // clears the cancel request first
    renderer.Stop(&engine);
    EXPECT_FALSE(renderer.Running());
    EXPECT_EQ(renderer.Picture(), shown);
}

// The box: a white sheet fitted and centred with a shadow; the texts while rendering and
// when nothing fits.
TEST_F(PrintPreview, BoxShowsTheSheetOrTheTexts) {
    const QRect box(0, 0, 219, 219); // inner 200 x 200 from (10, 10)
    const QRect sheet = PreviewSheetRect(box, 850, 1100);
    EXPECT_EQ(sheet.height(), 200);
    EXPECT_EQ(sheet.width(), 154);
    EXPECT_EQ(sheet.left(), 10 + (200 - 154) / 2);
    EXPECT_EQ(sheet.top(), 10);

    auto draw = [&](const PreviewView& view) {
        QImage image(box.size(), QImage::Format_RGB32);
        image.fill(QColor(200, 200, 200));
        QPainter painter(&image);
        DrawPreviewBox(painter, box, view);
        painter.end();
        return image;
    };
    PreviewView empty;
    empty.sheetWidth = 850;
    empty.sheetHeight = 1100;
    const QImage noFit = draw(empty);
    EXPECT_EQ(noFit.pixelColor(sheet.left() + 2, sheet.top() + 2), QColor(Qt::white));
    EXPECT_EQ(noFit.pixelColor(sheet.right() + 2, sheet.bottom() + 2), QColor(96, 96, 96));
    // "Photos don't fit on page" is written in the middle of the sheet.
    bool ink = false;
    for (int x = sheet.left(); x <= sheet.right(); ++x)
        for (int y = sheet.center().y() - 20; y < sheet.center().y() + 20; ++y)
            ink = ink || noFit.pixelColor(x, y).lightness() < 128;
    EXPECT_TRUE(ink);

    PreviewView rendering;
    rendering.rendering = true;
    const QImage busy = draw(rendering);
    EXPECT_EQ(busy.pixelColor(sheet.left() + 2, sheet.top() + 2), QColor(200, 200, 200));
}

TEST(LabelFontTest, IsArialOrAMetricTwin) {
    EnsureGuiApplication();
    const QFont font = LayoutEngine::LabelFont(LayoutKind::PrintSize, 300);
    EXPECT_EQ(font.pixelSize(), 48);
    EXPECT_EQ(LayoutEngine::LabelFont(LayoutKind::ThumbnailSheet, 300).pixelSize(), 24);
    const QString family = QFontInfo(font).family();
    EXPECT_TRUE(family == "Arial" || family == "Liberation Sans" || family == "Arimo")
        << family.toStdString();
}

} // namespace
} // namespace kestrova
