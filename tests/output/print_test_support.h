#pragma once
// Fixtures of the printing tests: a headless QGuiApplication, fixed printer pages, and
// photos made on the spot (flat colours, so a drawn cell can be told by its colour).

#include "imaging/jpeg_codec.h"
#include "imaging/photo_files.h"
#include "output/page_metrics.h"
#include "output/print_photo_source.h"
#include "output/printer.h"
#include "support/test_support.h"

#include <QColor>
#include <QGuiApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace kestrova::test {

// Fonts, painters and printers need a QGuiApplication; tests run without a display.
inline void EnsureGuiApplication() {
    if (QGuiApplication::instance() != nullptr)
        return;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "output_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

// US Letter with a quarter inch unprintable all round: 8 x 10.5 inches printable.
inline PageMetrics LetterPage(int dpi) {
    return PageMetrics{8 * dpi, 21 * dpi / 2, dpi, dpi, 17 * dpi / 2, 11 * dpi, dpi / 4, dpi / 4};
}

// A printer whose page is fixed: `portrait` for every block but a landscape one, which
// gets the sheet turned.
class FixedPage final : public PageMetricsSource {
public:
    explicit FixedPage(PageMetrics portrait) : m_portrait(portrait) {}
    PageMetrics Metrics(const PrinterSettingsBlock& block) override {
        ++calls;
        return block.orientation == kLandscape ? Turned(m_portrait) : m_portrait;
    }
    int calls = 0;

private:
    PageMetrics m_portrait;
};

// A flat picture of one colour.
inline std::unique_ptr<PhotoImage> FlatImage(int width, int height, QColor color) {
    const std::size_t stride = RowStride(width, 3);
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = pixels.data() + stride * y + 3 * x;
            p[0] = static_cast<std::uint8_t>(color.blue());
            p[1] = static_cast<std::uint8_t>(color.green());
            p[2] = static_cast<std::uint8_t>(color.red());
        }
    }
    PixelView view{pixels.data(), static_cast<std::ptrdiff_t>(stride), 3, width, height, true};
    return ImageFromView(kJpegImageKind, view);
}

// Writes a flat JPEG photo of `width` x `height` to `path`.
inline void WriteFlatJpeg(const std::string& path, int width, int height, QColor color) {
    const std::vector<std::uint8_t> bytes = FlatImage(width, height, color)->EncodeJpegToMemory(90);
    WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

// Photos held in memory: their files (which may be missing) and thumbnails made on the
// spot in each photo's proportions.
class MemoryPhotos final : public PrintPhotoSource {
public:
    struct Photo {
        PrintPhotoInfo info;
        int thumbWidth = 140; // 0: no thumbnail
        int thumbHeight = 105;
        QColor color = Qt::gray;
    };
    void Add(Photo photo) { m_photos.push_back(std::move(photo)); }
    // `count` photos with no files, landscape thumbnails.
    static std::unique_ptr<MemoryPhotos> Blank(int count) {
        auto photos = std::make_unique<MemoryPhotos>();
        for (int i = 0; i < count; ++i) {
            Photo photo;
            photo.info.path = "/nonexistent/photo" + std::to_string(i) + ".jpg";
            photo.info.title = "photo" + std::to_string(i);
            photos->Add(photo);
        }
        return photos;
    }
    int Count() const override { return static_cast<int>(m_photos.size()); }
    const PrintPhotoInfo& Info(int index) const override { return m_photos.at(index).info; }
    std::unique_ptr<PhotoImage> Thumbnail(int index) override {
        ++thumbnailReads;
        const Photo& photo = m_photos.at(index);
        if (photo.thumbWidth <= 0)
            return nullptr;
        return FlatImage(photo.thumbWidth, photo.thumbHeight, photo.color);
    }
    Photo& At(int index) { return m_photos.at(index); }
    int thumbnailReads = 0;

private:
    std::vector<Photo> m_photos;
};

} // namespace kestrova::test
