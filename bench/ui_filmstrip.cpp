// How the filmstrip keeps up on a large library, at a width of 1920 pixels:
//
//  1. One animation step: copying the visible strip from the cell cache and drawing the
//     edges (goal: a tenth of the 10 ms step budget), as median and largest over the run,
//     the largest including steps that render newly exposed cells.
//  2. Holding Right: a keyboard's repeats (a press every 33 ms, posted from a thread of
//     their own, as they arrive whatever the GUI thread does) until the strip has passed M
//     photos; the steps it took and those that started a whole step late (dropped), with
//     the share kept (goal: at least 95%), and how long it went on after the key was let
//     go (goal: about a photo, 160 ms, not the queued repeats' seconds).
//  3. Decoded thumbnails: the bytes held after the walk and after jumping all over the
//     set, against the fixed bound.
//
// Thumbnails are read and decoded on the strip's loader thread; the GUI thread never reads
// one, so a newly exposed cell is drawn at once (without its picture until it arrives).
// With --scale R the strip is drawn on a screen of R device pixels per pixel (its cell cache
// and thumbnails at that ratio), as QT_SCALE_FACTOR sets it.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise. Prints, asserts
// nothing.
//
// Usage: bench_ui_filmstrip [--photos N] [--moves M] [--width W] [--scale R]
// Defaults: 100000 photos, 30 photos held past, width 1920, scale 1.

#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "catalog/thumbnail_cache.h"
#include "support/quiet_parts_host.h"
#include "ui/filmstrip/filmstrip.h"
#include "ui/window_parts.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDevice>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

// A thumbnail-sized picture with a gradient of its own hue, as JPEG at quality 50.
std::vector<std::uint8_t> Thumbnail(int variant) {
    QImage image(140, 105, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 140, 105);
    gradient.setColorAt(0, QColor::fromHsv(variant * 11 % 360, 160, 220));
    gradient.setColorAt(1, QColor::fromHsv((variant * 11 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    painter.drawEllipse(QRect(20 + variant % 50, 20, 60, 50));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 50);
    return {bytes.begin(), bytes.end()};
}

double Ms(std::int64_t ns) {
    return static_cast<double>(ns) / 1e6;
}

// Moves the strip on Right, as the main window does.
class KeyWindow final : public QWidget {
public:
    explicit KeyWindow(Filmstrip& strip) : m_strip(strip) {}
    std::atomic<bool> letGo{false};

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Right)
            m_strip.Next(false);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (!event->isAutoRepeat())
            letGo = true;
    }

private:
    Filmstrip& m_strip;
};

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int photos = 100000;
    int moves = 30;
    int width = 1920;
    double scale = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--photos") == 0)
            photos = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--moves") == 0)
            moves = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--width") == 0)
            width = std::max(151, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--scale") == 0)
            scale = std::clamp(std::atof(argv[i + 1]), 1.0, 4.0);
    }
    // A screen large enough for the strip at that ratio.
    QTemporaryDir screens;
    const std::string ratio = std::to_string(scale);
    setenv("QT_SCALE_FACTOR", ratio.c_str(), 1);
    if (std::strcmp(std::getenv("QT_QPA_PLATFORM"), "offscreen") == 0) {
        QFile config(screens.filePath(QStringLiteral("screens.json")));
        if (config.open(QIODevice::WriteOnly)) {
            config.write(QStringLiteral("{\"screens\": [{\"name\": \"Screen\", \"x\": 0, \"y\": 0, "
                                        "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, "
                                        "\"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                             .arg(static_cast<int>((width + 100) * scale))
                             .arg(static_cast<int>(1200 * scale))
                             .toUtf8());
            config.close();
            const std::string platform = "offscreen:configfile=" + config.fileName().toStdString();
            setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
        }
    }
    QApplication application(argc, argv);

    const fs::path folder =
        fs::temp_directory_path() / ("kestrova-bench-strip-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    {
        PhotoCatalog catalog;
        catalog.Open((folder / "tarnwell.db").string());
        catalog.Database().Execute("PRAGMA synchronous = OFF");
        ThumbnailCache cache;
        cache.Open((folder / "tarnwell.thumbs").string(), catalog.CatalogGuid());

        std::printf("making %d photos with thumbnails...\n", photos);
        std::fflush(stdout);
        std::vector<std::vector<std::uint8_t>> variants;
        for (int v = 0; v < 32; ++v)
            variants.push_back(Thumbnail(v));
        QElapsedTimer made;
        made.start();
        catalog.SetAutoCommit(false);
        {
            ThumbnailCache::Batch batch(cache);
            for (int i = 0; i < photos; ++i) {
                const AssetRef photo = catalog.AddAsset(
                    (folder / ("f" + std::to_string(i / 500)) / ("p" + std::to_string(i) + ".jpg"))
                        .string(),
                    false);
                cache.PutEncoded(photo.AssetID(), variants[static_cast<std::size_t>(i % 32)]);
                if (i % 5000 == 4999)
                    catalog.AdvanceRoll();
            }
            batch.Done();
        }
        catalog.Commit();
        catalog.SetAutoCommit(true);
        std::printf("  made in %.1f s (thumbnail file %.1f MB)\n", made.elapsed() / 1000.0,
                    static_cast<double>(fs::file_size(folder / "tarnwell.thumbs")) / 1e6);

        PhotoSet set(&catalog, kSetAvailable);
        set.SetOrder(kOrderRoll);
        set.Rebuild();
        test::QuietPartsHost host;
        Filmstrip strip(host, catalog, &cache);
        strip.resize(width, strip.height());
        strip.show();
        strip.SetPhotoSet(set, false);
        strip.JumpTo(photos / 2);
        // The first screenful's thumbnails arrive.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);

        std::printf("\nwidth %d at %.2fx: %d visible cells, cache %d x 128 pixels\n", width,
                    strip.devicePixelRatioF(), strip.VisibleCells(),
                    strip.VisibleCells() * 302 + 6);
        // Right held until the strip has passed the photos asked for.
        KeyWindow keys(strip);
        keys.show();
        const std::int64_t start = strip.CurrentIndex();
        std::atomic<bool> release{false};
        std::atomic<qint64> letGoAt{0};
        QElapsedTimer clock;
        clock.start();
        // Key events name the keyboard they come from: made here, in the GUI thread, first.
        QInputDevice::primaryKeyboard();
        std::thread keyboard([&] {
            const auto post = [&](QEvent::Type type, bool repeat) {
                QCoreApplication::postEvent(
                    &keys, new QKeyEvent(type, Qt::Key_Right, Qt::NoModifier, QString(), repeat));
            };
            post(QEvent::KeyPress, false);
            while (!release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
                post(QEvent::KeyRelease, true);
                post(QEvent::KeyPress, true);
            }
            letGoAt = clock.elapsed();
            post(QEvent::KeyRelease, false);
        });
        while (strip.CurrentIndex() - start < moves && clock.elapsed() < 120000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        release = true;
        while (!keys.letGo || strip.Moving())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const qint64 stoppedAt = clock.elapsed();
        keyboard.join();
        const Filmstrip::MoveRecord& record = strip.LastMove();
        std::vector<double> stepMs;
        for (std::int64_t ns : record.stepNs)
            stepMs.push_back(Ms(ns));
        const long long scheduled = static_cast<long long>(record.stepNs.size());
        const long long dropped = record.droppedSteps;
        const double walkSeconds = static_cast<double>(stoppedAt) / 1000.0;
        std::sort(stepMs.begin(), stepMs.end());
        if (stepMs.empty())
            stepMs.push_back(0);
        const auto at = [&](double share) {
            return stepMs[std::min(
                stepMs.size() - 1,
                static_cast<std::size_t>(share * static_cast<double>(stepMs.size())))];
        };
        std::printf("one animation step (%zu steps): median %.3f ms (%.1f%% of the 10 ms budget), "
                    "99th percentile %.3f ms (%.1f%%), largest %.3f ms (%.1f%%)\n",
                    stepMs.size(), at(0.5), at(0.5) * 10, at(0.99), at(0.99) * 10, stepMs.back(),
                    stepMs.back() * 10);
        std::printf("holding Right over %lld photos: %lld steps taken, %lld dropped, %.2f%% "
                    "kept, %.1f s; it went on %lld ms after the key was let go\n",
                    static_cast<long long>(strip.CurrentIndex() - start), scheduled, dropped,
                    scheduled > 0 ? 100.0 * static_cast<double>(scheduled - dropped) /
                                        static_cast<double>(scheduled)
                                  : 100.0,
                    walkSeconds, static_cast<long long>(stoppedAt - letGoAt));
        std::printf("decoded thumbnails after the walk: %.2f MB (bound %.0f MB)\n",
                    static_cast<double>(strip.ThumbnailBytes()) / 1e6,
                    static_cast<double>(Filmstrip::ThumbnailByteBound()) / 1e6);

        // Jumps all over the set fill the decoded cache as far as it goes.
        std::mt19937 random(7);
        std::size_t most = 0;
        QElapsedTimer jumps;
        jumps.start();
        for (int j = 0; j < 400; ++j) {
            strip.JumpTo(static_cast<std::int64_t>(random() % static_cast<unsigned>(photos)));
            strip.repaint();
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 20)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            most = std::max(most, strip.ThumbnailBytes());
        }
        std::printf("decoded thumbnails over 400 jumps: at most %.2f MB (bound %.0f MB), %.1f s\n",
                    static_cast<double>(most) / 1e6,
                    static_cast<double>(Filmstrip::ThumbnailByteBound()) / 1e6,
                    jumps.elapsed() / 1000.0);
    }
    fs::remove_all(folder);
    return 0;
}
