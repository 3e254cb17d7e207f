// The live library's costs, as ratios against references measured in the same run:
//
//  1. Watching a library of N folders with M photos each (100,000 photos in 2,000 folders
//     unless told): the memory the watch holds (the growth of the process's resident size)
//     against a bare inotify_add_watch of every folder, and the CPU time of the watching
//     event loop while nothing changes, against a bare poll() of the same wall time. Goals:
//     under 5 MB, and no measurable CPU (both sleep in poll).
//  2. A burst of P new 2-megapixel photos moved into a watched folder, from the first move
//     to the last photo recorded, against the import of the same photos (ImportScanner,
//     the import benchmark's code): the rate ratio. Goal: at least 0.9x.
//  3. The content fingerprint: making a thumbnail with its fingerprint from one mapping
//     against making the thumbnail alone, over 12-megapixel photos, in CPU time. Goal: at
//     most 1.03x.
//  4. A flood of F small photos written at once (10,000 unless told; the kernel's queue
//     overflows): the longest turn of the event loop, in which the window would not draw,
//     against the import's time for one photo, and the whole flood against the import.
//
// Usage: bench_discovery_live [--folders N] [--per-folder N] [--burst N] [--big N]
//                             [--rounds N] [--flood N] [--folder DIR]

#include "bench_support.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/import_scanner.h"
#include "discovery/live_library.h"
#include "imaging/thumbnail_picture.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

using namespace kestrova;
using namespace kestrova::bench;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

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

long ResidentKilobytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Polls the library's descriptors and runs it, as the program's event loop does, until
// `done` or `limit`.
// `longest`, when given, gets the longest Run() in seconds: how long the window would not draw.
bool Loop(LiveLibrary& live, const std::function<bool()>& done, std::chrono::milliseconds limit,
          double* longest = nullptr) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto turnStart = std::chrono::steady_clock::now();
        const auto wait = live.Run();
        if (longest)
            *longest =
                std::max(*longest,
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - turnStart)
                             .count());
        if (done && done())
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        std::vector<pollfd> fds;
        for (int fd : live.Descriptors())
            fds.push_back({fd, POLLIN, 0});
        ::poll(fds.data(), fds.size(),
               static_cast<int>(std::min(left, wait.value_or(left)).count()));
    }
}

void MeasureWatching(const std::string& base, int folders, int perFolder) {
    const std::string library = base + "/library";
    std::vector<std::string> paths;
    for (int f = 0; f < folders; ++f) {
        const std::string folder =
            library + "/" + std::to_string(2000 + f / 100) + "/" + std::to_string(f);
        fs::create_directories(folder);
        paths.push_back(folder);
        for (int p = 0; p < perFolder; ++p)
            std::fclose(std::fopen((folder + "/IMG_" + std::to_string(p) + ".jpg").c_str(), "w"));
    }
    Store store(base + "/data-watch");

    // The bare reference: one watch per folder, nothing else.
    long before = ResidentKilobytes();
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (const std::string& folder : paths)
        inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
    const long bareKb = ResidentKilobytes() - before;
    const double bareStart = CpuSeconds();
    pollfd wait{fd, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < until)
        ::poll(&wait, 1, 3000);
    const double bareCpu = CpuSeconds() - bareStart;
    ::close(fd);

    before = ResidentKilobytes();
    LiveLibrary live(store.catalog, store.cache);
    const double started = Seconds([&] { live.Watch({library}); });
    const long watchKb = ResidentKilobytes() - before;
    const double idleStart = CpuSeconds();
    Loop(live, {}, 3000ms);
    const double idleCpu = CpuSeconds() - idleStart;
    std::printf("watching %d photos in %d folders: %zu watches, set up in %.2f s\n",
                folders * perFolder, folders, live.Watcher().WatchCount(), started);
    std::printf("  memory held: %.2f MB (bare watches: %.2f MB) goal < 5 MB\n", watchKb / 1024.0,
                bareKb / 1024.0);
    std::printf("  CPU while nothing changes, 3 s: %.1f ms (bare poll: %.1f ms)\n", idleCpu * 1e3,
                bareCpu * 1e3);
}

void MeasureBurst(const std::string& base, int count, int rounds) {
    const std::string source = base + "/burst-source";
    fs::create_directories(source);
    std::vector<std::string> photos;
    for (int i = 0; i < count; ++i) {
        const std::string path = source + "/IMG_" + std::to_string(10000 + i) + ".jpg";
        WriteBytes(path, CameraLikeJpeg(static_cast<unsigned>(i), 1600, 1200));
        photos.push_back(path);
    }
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        ReadAll(photos);
        double importSeconds = 0;
        {
            Store store(base + "/data-import");
            importSeconds = Seconds([&] {
                ImportScanner scanner(source, store.catalog, store.cache, nullptr);
                scanner.Process();
            });
        }
        Store store(base + "/data-live");
        const std::string watched = base + "/watched";
        fs::remove_all(watched);
        fs::create_directories(watched);
        LiveLibrary live(store.catalog, store.cache);
        live.Watch({watched});
        ReadAll(photos);
        const double liveSeconds = Seconds([&] {
            // Moved in whole, as a phone's sync tool or a card reader's copy ends.
            for (const std::string& photo : photos)
                fs::rename(photo, watched + "/" + fs::path(photo).filename().string());
            Loop(
                live, [&] { return store.catalog.CountRows("Asset") >= count; }, 600s);
        });
        for (const std::string& photo : photos)
            fs::rename(watched + "/" + fs::path(photo).filename().string(), photo);
        ratios.push_back(importSeconds / liveSeconds);
        std::printf("  round %d: import %.2f s, live burst %.2f s\n", round + 1, importSeconds,
                    liveSeconds);
    }
    std::printf("burst of %d new 2-megapixel photos: %.2fx the import's rate (goal >= 0.9x)\n",
                count, Median(ratios));
}

// A flood: so many small photos written at once that the kernel's queue overflows and the
// folder is searched again. The longest turn of the event loop (how long the window would
// not draw) against the import's time for one photo, and the whole flood against the import.
void MeasureFlood(const std::string& base, int count) {
    const std::string source = base + "/flood-source";
    fs::create_directories(source);
    std::vector<std::string> photos;
    for (int i = 0; i < count; ++i) {
        const std::string path = source + "/IMG_" + std::to_string(10000 + i) + ".jpg";
        WriteBytes(path, CameraLikeJpeg(static_cast<unsigned>(i), 160, 120));
        photos.push_back(path);
    }
    double importSeconds = 0;
    {
        Store store(base + "/data-flood-import");
        importSeconds = Seconds([&] {
            ImportScanner scanner(source, store.catalog, store.cache, nullptr);
            scanner.Process();
        });
    }
    Store store(base + "/data-flood-live");
    const std::string watched = base + "/flood-watched";
    fs::create_directories(watched);
    LiveLibrary live(store.catalog, store.cache);
    live.Watch({watched});
    double longest = 0;
    const double liveSeconds = Seconds([&] {
        // Written in place, as a copy of a whole folder does.
        for (const std::string& photo : photos)
            fs::copy_file(photo, watched + "/" + fs::path(photo).filename().string());
        Loop(
            live, [&] { return store.catalog.CountRows("Asset") >= count; }, 600s, &longest);
    });
    const double perPhoto = importSeconds / count;
    std::printf("flood of %d small photos written at once: longest turn of the event loop "
                "%.0f ms = %.0fx the import's time for one photo; all recorded in %.2f s = "
                "%.2fx the import's rate\n",
                count, longest * 1e3, longest / perPhoto, liveSeconds, importSeconds / liveSeconds);
}

void MeasureFingerprint(const std::string& base, int count, int rounds) {
    const std::string folder = base + "/big";
    fs::create_directories(folder);
    std::vector<std::string> photos;
    for (int i = 0; i < count; ++i) {
        const std::string path = folder + "/IMG_" + std::to_string(i) + ".jpg";
        WriteBytes(path, CameraLikeJpeg(static_cast<unsigned>(i + 100)));
        photos.push_back(path);
    }
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        ReadAll(photos);
        double start = CpuSeconds();
        for (const std::string& photo : photos)
            MakeThumbnailJpeg(photo);
        const double bare = CpuSeconds() - start;
        start = CpuSeconds();
        for (const std::string& photo : photos)
            MakeThumbnailAndFingerprint(photo);
        const double with = CpuSeconds() - start;
        ratios.push_back(with / bare);
    }
    std::printf("thumbnail with fingerprint against the thumbnail alone, %d 12-megapixel "
                "photos: %.3fx CPU time (goal <= 1.03x)\n",
                count, Median(ratios));
}

} // namespace

int main(int argc, char** argv) {
    int folders = 2000;
    int perFolder = 50;
    int burst = 1000;
    int big = 20;
    int flood = 10000;
    int rounds = 3;
    std::string folder;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--folders")
            folders = std::stoi(value);
        else if (name == "--per-folder")
            perFolder = std::stoi(value);
        else if (name == "--burst")
            burst = std::stoi(value);
        else if (name == "--big")
            big = std::stoi(value);
        else if (name == "--flood")
            flood = std::stoi(value);
        else if (name == "--rounds")
            rounds = std::stoi(value);
        else if (name == "--folder")
            folder = value;
    }
    const std::string base =
        folder.empty()
            ? (fs::temp_directory_path() / ("kestrova-live-" + std::to_string(getpid()))).string()
            : folder;
    fs::create_directories(base);
    MeasureWatching(base, folders, perFolder);
    MeasureFingerprint(base, big, rounds);
    MeasureBurst(base, burst, rounds);
    MeasureFlood(base, flood);
    fs::remove_all(base);
    return 0;
}
