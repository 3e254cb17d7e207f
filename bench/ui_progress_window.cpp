// How the search progress window keeps up while an import runs on the GUI thread:
//
//  1. The longest gap between two repaints of the window while it imports N new
//     12-megapixel photos (goal: under 100 ms), with the median gap and the import's time.
//  2. Stop pressed part of the way: the time from the click (posted by another thread at
//     a moment unrelated to the import's steps) to the button's first repaint (goal:
//     under 200 ms), and to the end of the import.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise. Prints, asserts
// nothing.
//
// Usage: bench_ui_progress_window [--photos N] [--folder DIR]
// The photos are synthesised once into DIR (kept, and reused by the next run when it
// holds N photos) or into a temporary folder that is removed afterwards.

#include "bench_support.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/import_scanner.h"
#include "ui/progress/search_progress_window.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace kestrova;
using namespace kestrova::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Notes when a widget paints.
class PaintClock final : public QObject {
public:
    explicit PaintClock(QWidget& widget) { widget.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            times.push_back(Clock::now());
            ++count;
        }
        return false;
    }
    std::vector<Clock::time_point> times;
    std::atomic<int> count{0};
};

struct Store {
    explicit Store(const std::string& folder) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        catalog.Open(folder + "/tarnwell.db");
        cache.Open(folder + "/tarnwell.thumbs", catalog.CatalogGuid());
    }
    PhotoCatalog catalog;
    ThumbnailCache cache;
};

void MakePhotos(const std::string& folder, int count) {
    if (static_cast<int>(FilesIn(folder).size()) == count)
        return;
    for (const std::string& old : FilesIn(folder))
        fs::remove(old);
    std::printf("making %d 12-megapixel photos in %s...\n", count, folder.c_str());
    std::fflush(stdout);
    std::atomic<int> next{0};
    auto work = [&] {
        for (int i = next++; i < count; i = next++) {
            char name[32];
            std::snprintf(name, sizeof name, "/photo%04d.jpg", i);
            WriteBytes(folder + name, CameraLikeJpeg(static_cast<unsigned>(i) + 1));
        }
    };
    std::jthread helper(work);
    work();
}

void ImportWithWindow(const std::string& photos, const std::string& data) {
    Store store(data);
    SearchProgressWindow window(SearchProgressWindow::Form::Plain, nullptr);
    window.UseThumbnailCache(&store.cache);
    PaintClock paints(window);
    // Asks for a repaint every 10 ms, as an animation or the window being uncovered would,
    // so that the gaps show how soon the window can repaint, not only how often its
    // display changes.
    QTimer asker;
    QObject::connect(&asker, &QTimer::timeout, &window, [&window] { window.update(); });
    asker.start(10);
    const auto start = Clock::now();
    window.ShowNow();
    ImportScanner scanner(photos, store.catalog, store.cache, &window);
    const auto scanned = Clock::now();
    scanner.Process();
    const auto end = Clock::now();
    asker.stop();
    window.Stop();

    std::vector<double> gaps;
    for (std::size_t i = 1; i < paints.times.size(); ++i)
        gaps.push_back(Milliseconds(paints.times[i] - paints.times[i - 1]));
    if (!paints.times.empty())
        gaps.push_back(Milliseconds(end - paints.times.back()));
    const double longest = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    std::printf("import of %zu photos with the window: %.2f s (scan %.0f ms), %zu repaints\n",
                scanner.Pending().size(), std::chrono::duration<double>(end - start).count(),
                Milliseconds(scanned - start), paints.times.size());
    std::printf("  longest gap between two repaints: %.1f ms (goal: under 100 ms), median "
                "%.1f ms (the last gap ends with the import, after its commits)\n",
                longest, Median(gaps));
}

void StopPartWay(const std::string& photos, const std::string& data, int afterPaints) {
    Store store(data);
    SearchProgressWindow window(SearchProgressWindow::Form::Plain, nullptr);
    window.UseThumbnailCache(&store.cache);
    PaintClock paints(window);
    QPushButton* stop = window.findChild<QPushButton*>("StopSearching");
    PaintClock buttonPaints(*stop);
    window.ShowNow();
    ImportScanner scanner(photos, store.catalog, store.cache, &window);

    const QPointF centre = stop->rect().center();
    const QPointF global = stop->mapToGlobal(centre);
    // Made here: an event made on another thread would make Qt's pointing device there.
    auto* press = new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
    auto* release = new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
    std::atomic<bool> finished{false};
    Clock::time_point clicked{};
    std::jthread user([&] {
        while (paints.count < afterPaints && !finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        // A moment of its own, not one of the import's steps.
        std::this_thread::sleep_for(std::chrono::milliseconds(17));
        if (finished) {
            delete press;
            delete release;
            return;
        }
        clicked = Clock::now();
        QCoreApplication::postEvent(stop, press);
        QCoreApplication::postEvent(stop, release);
    });
    const bool completed = scanner.Process();
    const auto end = Clock::now();
    finished = true;
    user.join();
    window.Stop();
    if (completed || clicked == Clock::time_point{}) {
        std::printf("stop: the import ended before the click (use more photos)\n");
        return;
    }
    double firstRepaint = -1;
    for (const Clock::time_point t : buttonPaints.times)
        if (t >= clicked) {
            firstRepaint = Milliseconds(t - clicked);
            break;
        }
    std::printf("stop after %d repaints: the button repainted %.1f ms after the click (goal: "
                "under 200 ms); the import ended %.1f ms after it, %lld of %zu photos recorded\n",
                afterPaints, firstRepaint, Milliseconds(end - clicked),
                static_cast<long long>(store.catalog.CountRows("Asset")), scanner.Pending().size());
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int photos = 200;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--photos" && i + 1 < argc)
            photos = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--folder" && i + 1 < argc)
            folder = argv[++i];
        else if (arg != "-platform") {
            std::fprintf(stderr, "usage: %s [--photos N] [--folder DIR]\n", argv[0]);
            return 2;
        }
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const bool keep = !folder.empty();
    const std::string scratch = ScratchFolder(folder);
    if (scratch.empty()) {
        std::fprintf(stderr, "cannot make a scratch folder\n");
        return 1;
    }
    const std::string photoFolder = scratch + "/photos";
    fs::create_directories(photoFolder);
    MakePhotos(photoFolder, photos);
    ReadAll(FilesIn(photoFolder));
    std::printf("load average %.2f\n", LoadAverage());
    ImportWithWindow(photoFolder, scratch + "/data");
    StopPartWay(photoFolder, scratch + "/data", photos / 3);
    fs::remove_all(scratch + "/data");
    if (!keep)
        fs::remove_all(scratch);
    return 0;
}
