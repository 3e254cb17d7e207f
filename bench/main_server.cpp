// One library on both backends, side by side in one run: the catalog file of this computer
// and the same catalog copied (kestrova-cli catalog copy) into a database on a PostgreSQL
// server of the benchmark's own, reached on its local Unix socket (tests/support's
// TestServer: initdb in a temporary folder, no TCP port).
//
// The library: PHOTOS photos, every one a hard link to one small real JPEG (so a million
// costs directory entries, not a million files' data), with dates for all and ratings,
// captions and subjects for some, and a thumbnail each; RESCAN of them in a folder of their
// own that `kestrova-cli import` recorded. Built once into the folder given and used again.
//
// Printed, as medians of interleaved rounds (wall time; the machine may be shared), each on
// the file and on the server, and the server's time over the file's (goal: at most 2x):
//   1. `kestrova` on Qt's offscreen platform from its start to the main window's first
//      paint (the log's "Main window painted."), and its peak memory (goal: at most 300 MB
//      on either backend);
//   2. a filter change as the window makes it (the photo set rebuilt with "rated 3 or
//      more", the filmstrip given it and painted) and a sort change;
//   3. a re-scan of the RESCAN unchanged photos (`kestrova-cli import --yes FOLDER`, a process).
//
// Usage: bench_main_server --library DIR [--photos N] [--rescan N] [--rounds N]
// (defaults: 1,000,000 photos, 20,000 re-scanned, 3 rounds)

#include "bench_processes.h"
#include "bench_support.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "catalog/stamp_list.h"
#include "catalog/thumbnail_cache.h"
#include "support/quiet_parts_host.h"
#include "support/test_server.h"
#include "ui/filmstrip/filmstrip.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace kestrova;
using namespace kestrova::bench;
namespace fs = std::filesystem;

namespace {

constexpr int kPerFolder = 1000;

std::string BuildFolder() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path().string();
}

struct Library {
    std::string root, pictures, data, photos, rescan;
    explicit Library(const std::string& at)
        : root(at), pictures(at + "/Pictures"), data(at + "/share/Kestrova"),
          photos(at + "/photos"), rescan(at + "/rescan") {}
};

void UseHome(const Library& home) {
    setenv("HOME", home.root.c_str(), 1);
    setenv("XDG_PICTURES_DIR", home.pictures.c_str(), 1);
    setenv("XDG_DATA_HOME", (home.root + "/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.root + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home.root + "/run").c_str(), 1);
    setenv("KESTROVA_LOG_DIR", home.data.c_str(), 1);
    setenv("KESTROVA_HOME", home.data.c_str(), 1);
    unsetenv("KESTROVA_CATALOG");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

const char* const kWords[] = {"beach", "party", "wedding", "mountain", "sunset", "family"};

// The catalog file: PHOTOS - RESCAN photos recorded as a described library is, then the
// re-scan's folder imported by kestrova-cli.
void BuildLibrary(const Library& home, int photos, int rescan, const std::string& cli) {
    std::printf("building a library of %d photos in %s (once)...\n", photos, home.root.c_str());
    std::fflush(stdout);
    for (const std::string& folder : {home.pictures, home.data, home.photos, home.rescan})
        fs::create_directories(folder);
    fs::create_directories(home.root + "/run");
    fs::permissions(home.root + "/run", fs::perms::owner_all);
    // A file system allows so many links to one file (65,000 on ext4): one original for
    // every 50,000 photos, all with the same bytes.
    const std::vector<std::uint8_t> picture = CameraLikeJpeg(7, 64, 48, 75);
    const auto original = [&](int i) {
        const std::string path = home.root + "/original-" + std::to_string(i / 50000) + ".jpg";
        if (!fs::exists(path))
            WriteBytes(path, picture);
        return path;
    };
    const std::vector<std::uint8_t> thumbnail = CameraLikeJpeg(8, 140, 105, 50);
    const int recorded = photos - rescan;
    for (int i = 0; i < rescan; ++i)
        fs::create_hard_link(original(photos - 1 - i),
                             home.rescan + "/IMG_" + std::to_string(i) + ".jpg");
    PhotoCatalog catalog;
    catalog.Open(home.data + "/tarnwell.db");
    ThumbnailCache cache;
    cache.Open(home.data + "/tarnwell.thumbs", catalog.CatalogGuid());
    const std::time_t first = 946684800; // 2000-01-01
    for (int start = 0; start < recorded; start += 50000) {
        CatalogChange change(catalog);
        ThumbnailCache::Batch batch(cache);
        for (int i = start; i < std::min(recorded, start + 50000); ++i) {
            const std::string folder = home.photos + "/" + std::to_string(i / kPerFolder);
            if (i % kPerFolder == 0)
                fs::create_directories(folder);
            const std::string path = folder + "/IMG_" + std::to_string(i) + ".jpg";
            fs::create_hard_link(original(i), path);
            const AssetRef photo = catalog.AddAsset(path, false);
            const std::time_t taken = first + static_cast<std::time_t>(i) * 600;
            StampList(catalog, photo, kStampFileCreateDate).SetDate(taken, 0, 0);
            StampList(catalog, photo, kStampCameraDate).SetDate(taken, 0, 0);
            StampList(catalog, photo, kStampDate).SetDate(taken, 0, kStampCameraDate);
            if (i % 10 < 3)
                StampList(catalog, photo, kStampRating).SetNumber(i % 4 + 1, 0);
            if (i % 10 == 3)
                StampList(catalog, photo, kStampNote).SetText(kWords[i % 6], 0);
            if (i % 5 == 4)
                StampList(catalog, photo, kStampThing).SetTexts({kWords[i % 6]});
            cache.PutEncoded(photo.AssetID(), thumbnail);
            if (i % (10 * kPerFolder) == 10 * kPerFolder - 1)
                catalog.AdvanceRoll();
        }
        batch.Done();
        change.Done();
        std::printf("\r  catalogued %d photos", std::min(recorded, start + 50000));
        std::fflush(stdout);
    }
    std::printf("\n");
    // No tip to wait on, no one-time question; the log tells the first paint.
    for (const char* pref : {"EnableLogging", "DontShowAddFolderTip", "Sync"})
        RunToEnd({cli, "pref", pref, "1"});
    RunToEnd({cli, "import", "--yes", home.rescan});
}

double Milliseconds(const std::function<void()>& work) {
    return Seconds(work) * 1000;
}

struct Changes {
    double filter = 0;
    double sort = 0;
    std::int32_t photos = 0; // in the set
};

// A filter and a sort change as the window makes them, on `location`'s catalog.
Changes MeasureChanges(const std::string& location, int rounds) {
    PhotoCatalog catalog;
    catalog.Open(location);
    ThumbnailCache cache;
    const std::string thumbnails =
        catalog.OnServer() ? PhotoCatalog::ServerThumbnailPath(PhotoCatalog::CatalogFolder(),
                                                               catalog.CatalogGuid())
                           : location.substr(0, location.rfind('/')) + "/tarnwell.thumbs";
    cache.Open(thumbnails, catalog.CatalogGuid());
    PhotoSet set(&catalog, kSetAvailable);
    set.SetOrder(kOrderDate);
    set.Rebuild();
    test::QuietPartsHost host;
    Filmstrip strip(host, catalog, &cache);
    strip.resize(1920, strip.height());
    strip.show();
    strip.SetPhotoSet(set, false);
    QApplication::processEvents();
    const auto change = [&](const std::function<void()>& choose) {
        return Milliseconds([&] {
            choose();
            set.Rebuild();
            strip.SetPhotoSet(set, false);
            strip.repaint();
        });
    };
    std::vector<double> filters, sorts;
    for (int round = 0; round < rounds; ++round) {
        filters.push_back(change([&] { set.SetRatingFilter(kRatedThreeOrBetter); }));
        change([&] { set.SetRatingFilter(kRatedAny); });
        sorts.push_back(change([&] { set.SetOrder(kOrderRating); }));
        change([&] { set.SetOrder(kOrderDate); });
    }
    return {Median(filters), Median(sorts), set.Count()};
}

void PrintPair(const char* what, double file, double server, const char* unit) {
    std::printf("   %-34s file %8.2f %s, server %8.2f %s: %.2fx (goal: at most 2x)\n", what, file,
                unit, server, unit, server / file);
}

} // namespace

int main(int argc, char** argv) {
    int photos = 1000000;
    int rescan = 20000;
    int rounds = 3;
    std::string folder;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--photos") == 0)
            photos = std::max(1000, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rescan") == 0)
            rescan = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--library") == 0)
            folder = argv[i + 1];
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: bench_main_server --library DIR [--photos N] [--rescan N] "
                             "[--rounds N]\n(DIR keeps the library between runs)\n");
        return 2;
    }
    rescan = std::min(rescan, photos);
    const Library home(folder + "/server-" + std::to_string(photos) + "-" + std::to_string(rescan));
    const std::string cli = BuildFolder() + "/src/cli/kestrova-cli";
    const std::string program = BuildFolder() + "/src/main/kestrova";
    UseHome(home);
    if (!fs::exists(home.root + "/built")) {
        fs::remove_all(home.root);
        BuildLibrary(home, photos, rescan, cli);
        WriteBytes(home.root + "/built", {});
    }
    const std::string file = home.data + "/tarnwell.db";
    // The server is the benchmark's own and goes with it: the copy is made in every run.
    const std::string server = test::TestServer::Get().NewDatabase();
    const double copied = Seconds([&] {
        if (RunToEnd({cli, "catalog", "copy", "--to", server}).seconds < 0)
            std::exit(1);
    });
    std::printf("library of %d photos (%d re-scanned), copied into the server in %.0f s\n", photos,
                rescan, copied);
    std::fflush(stdout);

    int qtArgc = 1;
    char name[] = "bench_main_server";
    char* qtArgv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(qtArgc, qtArgv);
    const Changes fileChanges = MeasureChanges(file, rounds);
    const Changes serverChanges = MeasureChanges(server, rounds);
    if (fileChanges.photos != serverChanges.photos || fileChanges.photos < photos) {
        std::printf("the sets differ: %d photos from the file, %d from the server\n",
                    fileChanges.photos, serverChanges.photos);
        return 1;
    }

    const std::string log = home.data + "/debug.log";
    const auto onServer = [&](bool yes) {
        if (yes)
            setenv("KESTROVA_CATALOG", server.c_str(), 1);
        else
            unsetenv("KESTROVA_CATALOG");
    };
    // Warm: every file, page and table read once.
    for (const bool yes : {false, true}) {
        onServer(yes);
        StartToPaint(program, log);
        RunToEnd({cli, "import", "--yes", home.rescan});
    }
    std::vector<double> starts[2], rescans[2];
    double memory[2] = {0, 0};
    const double loadBefore = LoadAverage();
    for (int round = 0; round < rounds; ++round) {
        for (const int backend : {0, 1}) {
            onServer(backend == 1);
            const Run start = StartToPaint(program, log);
            if (start.seconds < 0)
                return 1;
            starts[backend].push_back(start.seconds);
            memory[backend] = std::max(memory[backend], start.megabytes);
            rescans[backend].push_back(RunToEnd({cli, "import", "--yes", home.rescan}).seconds);
        }
    }
    onServer(false);

    std::printf("%d interleaved rounds (medians), load %.1f -> %.1f\n", rounds, loadBefore,
                LoadAverage());
    std::printf("1. kestrova to first paint\n");
    PrintPair("start to first paint", Median(starts[0]), Median(starts[1]), "s ");
    std::printf("   peak memory                        file %8.1f MB, server %8.1f MB (goal: at "
                "most 300 MB)\n",
                memory[0], memory[1]);
    std::printf("2. changes in the window\n");
    PrintPair("filter \"rated 3 or more\"", fileChanges.filter, serverChanges.filter, "ms");
    PrintPair("sort by rating", fileChanges.sort, serverChanges.sort, "ms");
    std::printf("3. re-scan of %d unchanged photos\n", rescan);
    PrintPair("kestrova-cli import --yes FOLDER", Median(rescans[0]), Median(rescans[1]), "s ");
    return 0;
}
