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
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise. Prints, asserts
// nothing.
//
// Usage: bench_ui_photo_view [--folder DIR] [--rounds N]

#include "app/message_dialog.h"
#include "bench_support.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "support/quiet_parts_host.h"
#include "ui/photo_view/slide_vue.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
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

// Notes the paints that draw a decoded picture.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(SlideVue& view) : m_view(view) { view.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && m_view.Session().State().image)
            painted = true;
        return false;
    }
    bool painted = false;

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

double BareDecode(const std::vector<std::uint8_t>& jpeg, ImageSize size) {
    tjhandle handle = tjInitDecompress();
    std::vector<unsigned char> out(static_cast<std::size_t>(size.width) * size.height * 3);
    QElapsedTimer timer;
    timer.start();
    if (tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out.data(),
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
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--folder") == 0)
            folderArg = argv[i + 1];
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    QApplication app(argc, argv);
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
    ImageSize decodedSize;
    ImageSize referenceSize;
    for (int r = 0; r < rounds; ++r) {
        // A new view each round: nothing decoded ahead. Its picture area is 1920 × 1080.
        SlideVue view(catalog, nullptr, dialog, host);
        view.resize(1920 + kAreaInsetLeft + kAreaInsetRight,
                    1080 + kAreaInsetTop + kAreaInsetBottom);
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
    if (folderArg.empty())
        fs::remove_all(folder);
    return 0;
}
