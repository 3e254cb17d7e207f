// A library of a million photos, each figure against a reference measured in the same run.
//
// The library is built once into the folder given (it takes minutes and some 10 GB: never
// in CI) and used again by later runs: PHOTOS small real JPEG files (64 x 48, some with the
// program's packet) in 10,000 folders of the pictures folder, all in the catalog with the
// rows, stamps and shared texts of a described library (dates for all; ratings, captions,
// subjects and places for some) and a thumbnail of a real thumbnail's size each. A second
// library of 10,000 photos beside it is the reference for memory that must not grow.
//
// Printed, as medians of interleaved rounds (wall time; the machine may be shared):
//   1. `kestrova` on Qt's offscreen platform from its start to the main window's first
//      paint (the log's "Main window painted."), against `kestrova-cli list` of the same
//      catalog, its output thrown away (goals: at most 2 s and 1.5x), and the desktop
//      program's peak memory then (goal: at most 300 MB);
//   2. a sort or filter change as the window makes it (the photo set rebuilt, the filmstrip
//      given it and painted), against the bare SQL query of the same rows and order
//      (goal: at most 100 ms);
//   3. Find typed letter by letter, each letter as such a change (goal: at most 50 ms a
//      letter; the first letter after a start also reads the catalog's text index);
//   4. a re-scan of the unchanged library (`kestrova-cli import`, the start-up import, as a
//      process) against `find PICTURES -type f -name '*.jpg' -printf '%s %T@\n'` as a
//      process (goal: at most 1.25x);
//   5. `kestrova-cli doctor` against that re-scan (goal: at most 2x). The check-up reads
//      every page of the catalog and of the thumbnail file, which nothing else here reads
//      whole and which a shared machine's page cache does not keep from one round to the
//      next: both are dropped from the page cache before it runs, and reading them from
//      the disk alone (`cat` as a process, dropped again first) is printed beside it;
//   6. the peak memory of `kestrova-cli list` of the million against the same command on
//      the 10,000 (goal: flat, about 1x).
//
// Usage: bench_main_million --library DIR [--photos N] [--rounds N]

#include "bench_processes.h"
#include "bench_support.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "catalog/stamp_list.h"
#include "catalog/thumbnail_cache.h"
#include "imaging/photo_files.h"
#include "photo/embedded_information.h"
#include "photo/xmp_packet.h"
#include "support/quiet_parts_host.h"
#include "ui/filmstrip/filmstrip.h"

#include <QApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrova;
using namespace kestrova::bench;
namespace fs = std::filesystem;

namespace {

constexpr int kFolders = 10000;
const char* const kWords[] = {"beach", "party",  "wedding",  "mountain", "sunset", "family",
                              "dog",   "garden", "snow",     "river",    "city",   "museum",
                              "paris", "rome",   "birthday", "school",   "forest", "lake"};

std::string BuildFolder() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path().string();
}

struct Home {
    std::string root, pictures, data, config;
    explicit Home(const std::string& at)
        : root(at), pictures(at + "/Pictures"), data(at + "/share/Kestrova"),
          config(at + "/config") {}
};

void UseHome(const Home& home) {
    setenv("HOME", home.root.c_str(), 1);
    setenv("XDG_PICTURES_DIR", home.pictures.c_str(), 1);
    setenv("XDG_DATA_HOME", (home.root + "/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home.root + "/run").c_str(), 1);
    setenv("KESTROVA_LOG_DIR", home.data.c_str(), 1);
    setenv("KESTROVA_HOME", home.data.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

// What photo `i` carries: a rating for three in ten, a caption for one in ten, subjects
// for one in five, a place for one in twenty. Most photos of a library are not described.
EmbeddedInformation InformationOf(int i) {
    EmbeddedInformation info;
    if (i % 10 < 3)
        info.rating = i % 4 + 1;
    if (i % 10 == 3)
        info.note = std::string("A day at the ") + kWords[i % 18];
    if (i % 5 == 4)
        info.things = {kWords[i % 18], kWords[(i / 7) % 18]};
    if (i % 20 == 9)
        info.places = {kWords[(i / 3) % 18]};
    return info;
}
bool Described(int i) {
    return i % 10 < 4 || i % 5 == 4 || i % 20 == 9;
}

std::vector<std::uint8_t> WithPacket(const std::vector<std::uint8_t>& jpeg,
                                     const std::string& packet) {
    // After the SOI and the JFIF segment, where the program puts it.
    std::size_t at = 2;
    if (jpeg.size() > 6 && jpeg[2] == 0xFF && jpeg[3] == 0xE0)
        at += 2 + ((std::size_t{jpeg[4]} << 8) | jpeg[5]);
    const std::size_t length = 2 + kXmpNamespace.size() + 1 + packet.size();
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + static_cast<long>(at));
    out.insert(out.end(), {0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                           static_cast<std::uint8_t>(length & 0xFF)});
    out.insert(out.end(), kXmpNamespace.begin(), kXmpNamespace.end());
    out.push_back(0);
    out.insert(out.end(), packet.begin(), packet.end());
    out.insert(out.end(), jpeg.begin() + static_cast<long>(at), jpeg.end());
    return out;
}

std::string FolderOf(const Home& home, int folder) {
    return home.pictures + "/" + std::to_string(1990 + folder / 300) + "/" +
           std::to_string(folder % 300 + 1) + " - outing";
}

void BuildLibrary(const Home& home, int photos) {
    std::printf("building a library of %d photos in %s (once)...\n", photos, home.root.c_str());
    std::fflush(stdout);
    fs::create_directories(home.data);
    fs::create_directories(home.root + "/run");
    fs::permissions(home.root + "/run", fs::perms::owner_all);
    std::vector<std::vector<std::uint8_t>> pictures;
    std::vector<std::vector<std::uint8_t>> thumbnails;
    for (unsigned v = 0; v < 64; ++v) {
        pictures.push_back(CameraLikeJpeg(v, 64, 48, 75));
        thumbnails.push_back(CameraLikeJpeg(v + 100, 140, 105, 50));
    }
    // The packets of the described photos, as the program writes them (one per pattern).
    std::vector<std::string> packets(20);
    for (int p = 0; p < 20; ++p) {
        if (!Described(p))
            continue;
        EmbeddedInformation info = InformationOf(p);
        info.photoId = "00000000-0000-4000-8000-000000000000";
        info.title = "IMG";
        info.mimeType = "image/jpeg";
        packets[static_cast<std::size_t>(p)] = BuildInformationPacket(info, {});
    }
    const auto started = std::chrono::steady_clock::now();
    const int perFolder = std::max(1, photos / kFolders);
    for (int i = 0; i < photos; ++i) {
        const int folder = i / perFolder;
        if (i % perFolder == 0)
            fs::create_directories(FolderOf(home, folder));
        const std::vector<std::uint8_t>& picture = pictures[static_cast<std::size_t>(i % 64)];
        const std::string path = FolderOf(home, folder) + "/IMG_" + std::to_string(i) + ".jpg";
        if (Described(i % 20))
            WriteBytes(path, WithPacket(picture, packets[static_cast<std::size_t>(i % 20)]));
        else
            WriteBytes(path, picture);
    }
    std::printf("  files written in %.0f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    std::fflush(stdout);
    PhotoCatalog catalog;
    catalog.Open(home.data + "/tarnwell.db");
    ThumbnailCache cache;
    cache.Open(home.data + "/tarnwell.thumbs", catalog.CatalogGuid());
    const std::time_t day = 24 * 60 * 60;
    const std::time_t first = 946684800; // 2000-01-01
    for (int start = 0; start < photos; start += 50000) {
        CatalogChange change(catalog);
        ThumbnailCache::Batch batch(cache);
        for (int i = start; i < std::min(photos, start + 50000); ++i) {
            const std::string path =
                FolderOf(home, i / perFolder) + "/IMG_" + std::to_string(i) + ".jpg";
            const AssetRef photo = catalog.AddAsset(path, false);
            const std::time_t taken = first + (i / perFolder) * day + (i % perFolder) * 60;
            StampList(catalog, photo, kStampFileCreateDate).SetDate(taken, 0, 0);
            StampList(catalog, photo, kStampCameraDate).SetDate(taken, 0, 0);
            StampList(catalog, photo, kStampDate).SetDate(taken, 0, kStampCameraDate);
            const EmbeddedInformation info = InformationOf(i % 20);
            if (info.rating != 0)
                StampList(catalog, photo, kStampRating).SetNumber(info.rating, 0);
            if (!info.note.empty())
                StampList(catalog, photo, kStampNote).SetText(info.note, 0);
            if (!info.things.empty())
                StampList(catalog, photo, kStampThing).SetTexts(info.things);
            if (!info.places.empty())
                StampList(catalog, photo, kStampPersonalPlace).SetTexts(info.places);
            cache.PutEncoded(photo.AssetID(), thumbnails[static_cast<std::size_t>(i % 64)]);
            if (i % perFolder == perFolder - 1 && (i / perFolder) % 10 == 9)
                catalog.AdvanceRoll();
        }
        batch.Done();
        change.Done();
        std::printf("\r  catalogued %d photos", std::min(photos, start + 50000));
        std::fflush(stdout);
    }
    std::printf(" in %.0f s; catalog %.0f MB, thumbnails %.0f MB\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                static_cast<double>(fs::file_size(home.data + "/tarnwell.db")) / 1e6,
                static_cast<double>(fs::file_size(home.data + "/tarnwell.thumbs")) / 1e6);
}

// Drops the file's pages from the system's page cache (this library's own files only), so
// that what reads it next reads it from the disk in every round alike.
void DropFromPageCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// The rows a set of "Available photos" in `order` shows, by the bare query; their count.
std::int64_t BareQuery(sqlite3* db, const char* orderBy, const char* where = "") {
    const std::string sql = std::string("SELECT AssetID FROM Asset WHERE Tossed = 0 AND Missing = "
                                        "0") +
                            where + " ORDER BY " + orderBy;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    std::int64_t rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows += sqlite3_column_int(statement, 0) > 0;
    sqlite3_finalize(statement);
    return rows;
}

void MeasureWindowChanges(const Home& home, int rounds) {
    int argc = 1;
    char name[] = "bench_main_million";
    char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    PhotoCatalog catalog;
    catalog.Open(home.data + "/tarnwell.db");
    ThumbnailCache cache;
    cache.Open(home.data + "/tarnwell.thumbs", catalog.CatalogGuid());
    sqlite3* bare = nullptr;
    sqlite3_open_v2((home.data + "/tarnwell.db").c_str(), &bare, SQLITE_OPEN_READONLY, nullptr);
    PhotoSet set(&catalog, kSetAvailable);
    set.SetOrder(kOrderDate);
    set.Rebuild();
    test::QuietPartsHost host;
    Filmstrip strip(host, catalog, &cache);
    strip.resize(1920, strip.height());
    strip.show();
    strip.SetPhotoSet(set, false);
    QApplication::processEvents();
    // What the window does on a change of the filter bar.
    const auto change = [&](const std::function<void()>& choose) {
        QElapsedTimer timer;
        timer.start();
        choose();
        set.Rebuild();
        strip.SetPhotoSet(set, false);
        strip.repaint();
        return static_cast<double>(timer.nsecsElapsed()) / 1e6;
    };
    struct Order {
        const char* name;
        std::int32_t order;
        const char* bare;
    };
    const Order orders[] = {{"date", kOrderDate, "CachedDate, AssetID"},
                            {"folder", kOrderFolder, "Location, CachedDate"},
                            {"rating", kOrderRating, "CachedRating DESC, CachedDate"},
                            {"roll", kOrderRoll, "RollID DESC, CachedDate"},
                            {"title", kOrderTitle, "Filename, AssetID"}};
    std::printf("2. sort and filter changes in the window over %d photos (median of %d)\n",
                set.Count(), rounds);
    double worst = 0;
    for (const Order& order : orders) {
        std::vector<double> window, query;
        for (int round = 0; round < rounds; ++round) {
            window.push_back(change([&] { set.SetOrder(order.order); }));
            query.push_back(Seconds([&] { BareQuery(bare, order.bare); }) * 1000);
        }
        worst = std::max(worst, Median(window));
        std::printf("   sort by %-8s %7.1f ms, bare query %6.1f ms (%.1fx)\n", order.name,
                    Median(window), Median(query), Median(window) / Median(query));
    }
    {
        std::vector<double> window, query;
        for (int round = 0; round < rounds; ++round) {
            window.push_back(change([&] { set.SetRatingFilter(kRatedThreeOrBetter); }));
            query.push_back(
                Seconds([&] { BareQuery(bare, "CachedDate", " AND CachedRating >= 3"); }) * 1000);
            change([&] { set.SetRatingFilter(kRatedAny); });
        }
        worst = std::max(worst, Median(window));
        std::printf("   rated 3 or more %6.1f ms, bare query %6.1f ms (%.1fx)\n", Median(window),
                    Median(query), Median(window) / Median(query));
    }
    std::printf("   slowest change %.1f ms (goal: at most 100 ms)\n", worst);

    std::printf("3. Find typed letter by letter (\"sunset\")\n");
    const std::string word = "sunset";
    std::vector<std::vector<double>> letters(word.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t n = 1; n <= word.size(); ++n)
            letters[n - 1].push_back(change([&] { set.SetTextFilter(word.substr(0, n)); }));
        change([&] { set.SetTextFilter(""); });
    }
    double slowest = 0;
    for (std::size_t n = 0; n < word.size(); ++n) {
        std::printf("   \"%s\" %7.1f ms (first round %.1f ms)\n", word.substr(0, n + 1).c_str(),
                    Median(letters[n]), letters[n][0]);
        slowest = std::max(slowest, Median(letters[n]));
    }
    const std::string like = std::string(" AND AssetID IN (SELECT AssetID FROM Stamp WHERE "
                                         "SortedString LIKE '%sunset%')");
    const double bareFind = Seconds([&] { BareQuery(bare, "CachedDate", like.c_str()); }) * 1000;
    std::printf("   slowest letter %.1f ms (goal: at most 50 ms); a bare LIKE over the "
                "annotations %.1f ms\n",
                slowest, bareFind);
    sqlite3_close(bare);
    unsetenv("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char** argv) {
    int photos = 1000000;
    int rounds = 5;
    std::string library;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--photos") == 0)
            photos = std::max(kFolders, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--library") == 0)
            library = argv[i + 1];
    }
    if (library.empty()) {
        std::fprintf(stderr, "usage: bench_main_million --library DIR [--photos N] [--rounds N]\n"
                             "(DIR keeps the library between runs: some 10 GB for a million)\n");
        return 2;
    }
    const Home big(library + "/million-" + std::to_string(photos));
    const Home small(library + "/ten-thousand");
    const std::string cli = BuildFolder() + "/src/cli/kestrova-cli";
    const std::string program = BuildFolder() + "/src/main/kestrova";
    for (const Home* home : {&small, &big}) {
        if (fs::exists(home->root + "/built"))
            continue;
        fs::remove_all(home->root);
        UseHome(*home);
        BuildLibrary(*home, home == &small ? kFolders : photos);
        // The log that tells the first paint; no tip to wait on, no embedding question.
        for (const char* pref : {"EnableLogging", "DontShowAddFolderTip", "Sync"})
            RunToEnd({cli, "pref", pref, "1"});
        // The first start of the day takes the catalog's snapshot and checks it.
        RunToEnd({cli, "import"});
        WriteBytes(home->root + "/built", {});
    }
    const std::string pictures = big.pictures;
    const std::string log = big.data + "/debug.log";
    UseHome(small);
    RunToEnd({cli, "list"});
    const Run smallList = RunToEnd({cli, "list"});
    UseHome(big);
    // Warm: every file and page read once.
    StartToPaint(program, log);
    RunToEnd({cli, "list"});
    RunToEnd({cli, "import"});
    RunToEnd({"find", pictures, "-type", "f", "-name", "*.jpg", "-printf", "%s %T@\n"});
    std::vector<double> lists, starts, startOverList, rescans, finds, rescanOverFind, doctors,
        doctorOverRescan, reads, doctorOverRescanAndRead;
    double startMemory = 0;
    double listMemory = 0;
    const double loadBefore = LoadAverage();
    for (int round = 0; round < rounds; ++round) {
        const Run list = RunToEnd({cli, "list"});
        const Run start = StartToPaint(program, log);
        const Run rescan = RunToEnd({cli, "import"});
        const Run find =
            RunToEnd({"find", pictures, "-type", "f", "-name", "*.jpg", "-printf", "%s %T@\n"});
        const std::string catalogFile = big.data + "/tarnwell.db";
        const std::string thumbnailFile = big.data + "/tarnwell.thumbs";
        DropFromPageCache(catalogFile);
        DropFromPageCache(thumbnailFile);
        const Run doctor = RunToEnd({cli, "doctor"});
        DropFromPageCache(catalogFile);
        DropFromPageCache(thumbnailFile);
        const Run read = RunToEnd({"cat", catalogFile, thumbnailFile});
        // The catalog back in the page cache, as the next round's list and start found it.
        RunToEnd({"cat", catalogFile});
        if (start.seconds < 0)
            return 1;
        lists.push_back(list.seconds);
        starts.push_back(start.seconds);
        startOverList.push_back(start.seconds / list.seconds);
        rescans.push_back(rescan.seconds);
        finds.push_back(find.seconds);
        rescanOverFind.push_back(rescan.seconds / find.seconds);
        doctors.push_back(doctor.seconds);
        doctorOverRescan.push_back(doctor.seconds / rescan.seconds);
        reads.push_back(read.seconds);
        doctorOverRescanAndRead.push_back(doctor.seconds / (rescan.seconds + read.seconds));
        startMemory = std::max(startMemory, start.megabytes);
        listMemory = std::max(listMemory, list.megabytes);
    }
    std::printf("library of %d photos in %d folders, %d interleaved rounds (medians), load %.1f "
                "-> %.1f\n",
                photos, kFolders, rounds, loadBefore, LoadAverage());
    std::printf("1. kestrova to first paint     %7.2f s  (goal: at most 2 s)\n", Median(starts));
    std::printf("   kestrova-cli list           %7.2f s  start / list %.2fx (goal: at most 1.5x)\n",
                Median(lists), Median(startOverList));
    std::printf("   kestrova's peak memory      %7.1f MB (goal: at most 300 MB)\n", startMemory);
    std::printf("4. re-scan (kestrova-cli import) %5.2f s, find %.2f s: %.2fx (goal: at most "
                "1.25x)\n",
                Median(rescans), Median(finds), Median(rescanOverFind));
    std::printf("5. kestrova-cli doctor         %7.2f s: %.2fx the re-scan (goal: at most 2x)\n",
                Median(doctors), Median(doctorOverRescan));
    std::printf("   its catalog and thumbnail files read from the disk alone (cat) %.2f s; doctor "
                "%.2fx the re-scan and that read together\n",
                Median(reads), Median(doctorOverRescanAndRead));
    std::printf("6. kestrova-cli list's memory  %7.1f MB, on 10,000 photos %.1f MB: %.2fx (goal: "
                "flat)\n",
                listMemory, smallList.megabytes, listMemory / smallList.megabytes);
    std::fflush(stdout);
    MeasureWindowChanges(big, rounds);
    return 0;
}
