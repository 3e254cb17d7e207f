// How fast the single-photo view shows a photo, against a bare libjpeg-turbo decode:
//
//  1. From ShowPhoto of a 12-megapixel photo to the view's first paint with the decoded
//     picture, in a view whose picture area is 1920 × 1080, against tjDecompress2 of the
//     same file at the scale that fits the area: the smallest of libjpeg-turbo's scaling
//     factors whose picture still covers the photo fitted into the area, whatever size
//     the view chose (goal: at most 1.2x).
//  2. The same for the next photo once the view has decoded it ahead (goal: within one
//     frame, 16.7 ms).
//  3. R (a quarter turn) until the turned picture is painted, shown for reference.
//  4. Ctrl+1 (100 %: one photo pixel per device pixel) until the view has painted the
//     full-size picture, against tjDecompress2 of the whole photo at full size into a new
//     buffer (goal: at most 1.3x).
//
// With --scale R the view is on a screen of R device pixels per pixel (QT_SCALE_FACTOR),
// its picture area still 1920 × 1080 device pixels, and decodes for those.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise. Prints, asserts
// nothing.
//
// Usage: bench_ui_photo_view [--folder DIR] [--rounds N] [--scale R]

#include "app/message_dialog.h"
#include "bench_support.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "support/quiet_parts_host.h"
#include "ui/photo_view/slide_vue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <turbojpeg.h>

using namespace kestrova;
using namespace kestrova::bench;
namespace fs = std::filesystem;

namespace {

class Quiet final : public MessageDialog {
public:
    bool Show(const std::string&, bool) override { return true; }
};

// Notes the paints that draw a decoded picture (with `fullSize`: the full-size one, at a
// closer look).
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(SlideVue& view) : m_view(view) { view.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_view.Session().State().image &&
            (!fullSize || (m_view.Zoom().on && m_view.Session().State().fullResolution)))
            painted = true;
        return false;
    }
    bool painted = false;
    bool fullSize = false;

private:
    SlideVue& m_view;
};

// Milliseconds from `start` until the view has painted a decoded picture. The wait sleeps
// in the event loop as the program's does, leaving the cores to the decoding thread.
double UntilPainted(SlideVue& view, PaintWatch& watch, const std::function<void()>& start) {
    watch.painted = false;
    QElapsedTimer timer;
    timer.start();
    start();
    view.repaint();
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The size libjpeg-turbo decodes a width × height photo to for an area: at the smallest
// of its scaling factors whose picture covers the photo fitted into the area.
ImageSize CoveringSize(int width, int height, int areaWidth, int areaHeight) {
    const double fit = std::min(
        {1.0, static_cast<double>(areaWidth) / width, static_cast<double>(areaHeight) / height});
    const int fittedWidth = static_cast<int>(width * fit + 1e-7);
    const int fittedHeight = static_cast<int>(height * fit + 1e-7);
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    ImageSize best{width, height};
    for (int i = 0; i < count; ++i) {
        const int w = TJSCALED(width, factors[i]);
        const int h = TJSCALED(height, factors[i]);
        if (w >= fittedWidth && h >= fittedHeight && w <= best.width && h <= best.height)
            best = {w, h};
    }
    return best;
}

// tjDecompress2 of `jpeg` at `size` into a buffer made before the clock starts, or (with
// `allocating`) into a new one the decode's clock includes, as any decode that hands out
// a new picture of a whole photo has to get.
double BareDecode(const std::vector<std::uint8_t>& jpeg, ImageSize size, bool allocating = false) {
    tjhandle handle = tjInitDecompress();
    QElapsedTimer timer;
    if (allocating)
        timer.start();
    std::unique_ptr<unsigned char[]> out(
        new unsigned char[static_cast<std::size_t>(size.width) * size.height * 3]);
    if (!allocating) {
        std::fill_n(out.get(), static_cast<std::size_t>(size.width) * size.height * 3, 0);
        timer.start();
    }
    if (tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out.get(),
                      size.width, 0, size.height, TJPF_BGR, 0) != 0)
        std::fprintf(stderr, "tjDecompress2: %s\n", tjGetErrorStr2(handle));
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    tjDestroy(handle);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string folderArg;
    int rounds = 9;
    double scale = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--folder") == 0)
            folderArg = argv[i + 1];
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--scale") == 0)
            scale = std::clamp(std::atof(argv[i + 1]), 1.0, 4.0);
    }
    // The screen, at the ratio asked for and large enough for the view.
    qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));
    QTemporaryDir screens;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
        QFile config(screens.filePath(QStringLiteral("screens.json")));
        if (config.open(QIODevice::WriteOnly)) {
            config.write(QByteArray("{\"screens\": [{\"name\": \"Screen\", \"x\": 0, \"y\": 0, "
                                    "\"width\": 2200, \"height\": 1400, \"logicalDpi\": 96, "
                                    "\"logicalBaseDpi\": 96, \"dpr\": 1}]}"));
            config.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toUtf8());
        }
    }
    QApplication app(argc, argv);
    // The picture area: 1920 × 1080 device pixels.
    const int areaWidth = static_cast<int>(1920 / scale);
    const int areaHeight = static_cast<int>(1080 / scale);
    const std::string folder = ScratchFolder(folderArg);
    const int photos = 2 * rounds + 1;
    std::vector<std::string> paths;
    for (int i = 0; i < photos; ++i) {
        const std::string path = folder + "/photo" + std::to_string(i) + ".jpg";
        if (!fs::exists(path))
            WriteBytes(path, CameraLikeJpeg(static_cast<unsigned>(i + 1)));
        paths.push_back(path);
    }
    PhotoCatalog catalog;
    fs::remove(folder + "/tarnwell.db");
    catalog.Open(folder + "/tarnwell.db");
    for (const std::string& path : paths)
        catalog.AddAsset(path, false);
    Quiet dialog;
    test::QuietPartsHost host;
    host.stripSet = PhotoSet(&catalog, kSetAvailable);
    host.stripSet.Rebuild();

    std::vector<double> shown;
    std::vector<double> bare;
    std::vector<double> ahead;
    std::vector<double> turned;
    std::vector<double> turnOnly;
    std::vector<double> ours;
    std::vector<double> actual;
    std::vector<double> bareFull;
    std::vector<double> oursFull;
    std::vector<double> paintFull;
    ImageSize decodedSize;
    ImageSize referenceSize;
    for (int r = 0; r < rounds; ++r) {
        // A new view each round: nothing decoded ahead. Its picture area is 1920 × 1080
        // device pixels.
        SlideVue view(catalog, nullptr, dialog, host);
        view.resize(areaWidth + kAreaInsetLeft + kAreaInsetRight,
                    areaHeight + kAreaInsetTop + kAreaInsetBottom);
        view.show();
        // The window is up before a photo becomes current, as in the program: its first
        // paint (the backing store made) is not the photo's.
        view.repaint();
        QCoreApplication::processEvents();
        PaintWatch watch(view);
        const AssetRef photo = host.stripSet.AssetAt(2 * r);
        const std::vector<std::uint8_t> bytes = ReadBytes(photo.FullPath());
        shown.push_back(UntilPainted(view, watch, [&] { view.ShowPhoto(photo); }));
        decodedSize = view.Session().State().image->Size();
        const ImageSize file = view.Session().FullSize();
        referenceSize = CoveringSize(file.width, file.height, 1920, 1080);
        // The next one is decoded ahead now; the bare decode waits for it, so that it
        // meets the machine as the view's did. One of each per round.
        while (!view.PrefetchReady())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        bare.push_back(BareDecode(bytes, referenceSize));
        QElapsedTimer t;
        t.start();
        const auto again = OpenPhotoForScreen(photo.FullPath(), 1920, 1080);
        ours.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        const AssetRef next = host.stripSet.AssetAt(2 * r + 1);
        ahead.push_back(UntilPainted(view, watch, [&] { view.ShowPhoto(next); }));
        // A closer look: Ctrl+1 until the full-size picture is painted, against the bare
        // full-size decode (after the photo ahead is decoded, so that both meet the machine
        // alike).
        while (!view.PrefetchReady())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        watch.fullSize = true;
        actual.push_back(UntilPainted(view, watch, [&] { view.Command(kCmdZoomActual); }));
        watch.fullSize = false;
        {
            QElapsedTimer p;
            p.start();
            view.repaint();
            paintFull.push_back(static_cast<double>(p.nsecsElapsed()) / 1e6);
        }
        bareFull.push_back(BareDecode(ReadBytes(next.FullPath()), view.Session().FullSize(), true));
        QElapsedTimer full;
        full.start();
        const auto whole = OpenPhotoForScreen(next.FullPath(), 0, 0);
        oursFull.push_back(static_cast<double>(full.nsecsElapsed()) / 1e6);
        view.Command(kCmdZoomFit);
        turned.push_back(UntilPainted(view, watch, [&] {
            QElapsedTimer t;
            t.start();
            view.Command(327);
            turnOnly.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        }));
        view.Command(57643);
        view.ShowPhoto(AssetRef());
    }
    const double shownMs = Median(shown);
    const double bareMs = Median(bare);
    std::printf("load average %.2f\n", LoadAverage());
    std::printf("shown picture: %.1f ms, bare scaled decode: %.1f ms, ratio %.2fx (goal 1.2x)\n",
                shownMs, bareMs, bareMs > 0 ? shownMs / bareMs : 0.0);
    std::printf("  decoded by the view at %d x %d, by the reference at %d x %d\n",
                decodedSize.width, decodedSize.height, referenceSize.width, referenceSize.height);
    std::printf("  of which the program's own decode (for 1920 x 1080): %.1f ms\n", Median(ours));
    std::printf("next photo decoded ahead: %.1f ms (goal: one frame, 16.7 ms)\n", Median(ahead));
    std::printf("R until the turned picture is painted: %.1f ms (the command alone %.1f ms)\n",
                Median(turned), Median(turnOnly));
    const double actualMs = Median(actual);
    const double bareFullMs = Median(bareFull);
    std::printf("100 %% until the full-size picture is painted: %.1f ms, bare full-size decode: "
                "%.1f ms, ratio %.2fx (goal 1.3x)\n",
                actualMs, bareFullMs, bareFullMs > 0 ? actualMs / bareFullMs : 0.0);
    std::printf("  of which the program's own full-size decode: %.1f ms, a paint at 100 %%: %.1f "
                "ms\n",
                Median(oursFull), Median(paintFull));
    std::printf("screen of %.2f device pixels per pixel\n", scale);
    if (folderArg.empty())
        fs::remove_all(folder);
    return 0;
}
