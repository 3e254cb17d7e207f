// How fast a photo set tab of 1,000 photos lays out and paints (goal: one frame, 16 ms):
//
//  1. The first layout and paint, which asks for every thumbnail (they are read and decoded
//     off the GUI thread), and how long until all of them are drawn.
//  2. A layout and paint with the thumbnails in hand (the median and the slowest of 30),
//     as after a change of the tab's photos or a repaint of the window.
//  3. The same after a resize, which scales the thumbnails again.
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise. Prints, asserts
// nothing. The catalog and the thumbnails live in a temporary folder removed afterwards.
//
// Usage: bench_ui_set_tab [--photos N]

#include "app/message_dialog.h"
#include "bench_support.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/program_startup.h"
#include "support/quiet_parts_host.h"
#include "ui/set_tabs/set_tab.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace kestrova;
using namespace kestrova::bench;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

class NoMessages final : public MessageDialog {
public:
    bool Show(const std::string&, bool) override { return true; }
};

std::vector<std::uint8_t> ThumbnailJpeg(int seed) {
    QImage image(160, 120, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QColor::fromHsv(seed * 37 % 360, 120, 200));
    painter.fillRect(20 + seed % 60, 20, 60, 60, QColor(0x3B, 0x5B, 0x92));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return {bytes.begin(), bytes.end()};
}

double PaintOnce(SetTab& tab, QImage& target) {
    const auto start = Clock::now();
    tab.Refresh();
    target.fill(Qt::white);
    tab.render(&target);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int photos = 1000;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--photos" && i + 1 < argc) {
            photos = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--photos N]\n", argv[0]);
            return 2;
        }
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const std::string folder = ScratchFolder("");
    if (folder.empty()) {
        std::fprintf(stderr, "cannot make a scratch folder\n");
        return 1;
    }
    for (const char* name : {"HOME", "KESTROVA_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        setenv(name, folder.c_str(), 1);
    setenv("KESTROVA_LOG_DIR", (folder + "/logs").c_str(), 1);
    setenv("KESTROVA_ACTIVE_DISK", "0", 1);
    {
        NoMessages messages;
        ProgramSession session(messages);
        session.Open();
        PhotoCatalog& catalog = session.Catalog();
        catalog.SetAutoCommit(false);
        session.Cache().SetAutoCommit(false);
        for (int i = 0; i < photos; ++i) {
            AssetRef photo =
                catalog.AddAsset(folder + "/photos/IMG_" + std::to_string(i) + ".jpg", false);
            photo.SetFlag(kFlagToRemotePrint, true);
            const std::vector<std::uint8_t> jpeg = ThumbnailJpeg(i);
            session.Cache().PutEncoded(photo.AssetID(), jpeg);
        }
        catalog.Commit();
        session.Cache().Commit();
        catalog.SetAutoCommit(true);
        session.Cache().SetAutoCommit(true);

        test::QuietPartsHost host;
        host.stripSet = PhotoSet(&catalog, kSetAvailable);
        SetTab tab(session, host, nullptr, 340);
        tab.resize(724, 560);
        QImage target(tab.size(), QImage::Format_ARGB32_Premultiplied);
        std::printf("load average %.2f\n", LoadAverage());
        const double first = PaintOnce(tab, target);
        std::printf("tab of %d photos, %d columns of %d x %d: first layout and paint %.1f ms "
                    "(asks for every thumbnail)\n",
                    tab.Count(), tab.Grid().columns, tab.Grid().thumbWidth, tab.Grid().thumbHeight,
                    first);
        const auto asked = std::chrono::steady_clock::now();
        while (tab.ThumbnailsDrawn() < static_cast<std::size_t>(tab.Count()) &&
               std::chrono::steady_clock::now() - asked < std::chrono::seconds(30)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            PaintOnce(tab, target);
        }
        std::printf(
            "  every thumbnail drawn %.0f ms after the first paint, the window painting "
            "meanwhile\n",
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked)
                .count());
        std::vector<double> warm;
        for (int i = 0; i < 30; ++i)
            warm.push_back(PaintOnce(tab, target));
        double slowest = 0;
        for (double value : warm)
            slowest = std::max(slowest, value);
        std::printf("  layout and paint with the thumbnails in hand: median %.2f ms, slowest "
                    "%.2f ms (frame budget 16 ms: %.2fx of it)\n",
                    Median(warm), slowest, Median(warm) / 16.0);
        tab.resize(900, 640);
        target = QImage(tab.size(), QImage::Format_ARGB32_Premultiplied);
        const double resized = PaintOnce(tab, target);
        std::printf("  after a resize (thumbnails scaled again): %.1f ms\n", resized);
    }
    fs::remove_all(folder);
    return 0;
}
