// Import speed and memory, as ratios against references measured in the same run:
//
//  1. Importing new photos (scan, dates, packet, thumbnail, catalog rows), 12-megapixel
//     ones at quality 90 and small 2-megapixel ones:
//     - on one core against the thumbnail reference over the same files (the in-process
//       thumbnail: decode at reduced scale, scale, quality-50 encode, plus one SQLite row
//       per photo). Goal: at most 1.3x.
//     - on two cores against the same import on one core. Goal: at least 1.9x for the big
//       photos, 1.8x for the small ones. Also against a bare two-thread pipeline (two
//       threads making the thumbnails, then the rows).
//  2. Re-scanning an unchanged library of 20,000 photos in many folders against `find DIR
//     -type f -name '*.jpg' -printf '%s %T@\n'` run as a process (goal: at most 1.25x) and
//     against a bare walk that only stats each file.
//  3. Peak memory of an import of N and of 4N photos (each in a child process): it must
//     not grow with the number of photos beyond the pending list.
//
// Rounds are interleaved (every method once per round, in a rotating order) and ratios are
// medians of the per-round ratios, so that a busy machine slows both sides alike.
//
// Usage: bench_discovery_import [--photos N] [--small N] [--library N] [--rounds N]
//                               [--folder DIR] [--only import|rescan]
// Photos are synthesised into a temporary folder (DIR when given) and removed afterwards.

#include "bench_support.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/import_scanner.h"
#include "imaging/photo_files.h"
#include "imaging/photo_image.h"
#include "imaging/pixel_view.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrova;
namespace fs = std::filesystem;

using namespace kestrova::bench;

extern char** environ;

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

double ImportSeconds(const std::string& photos, const std::string& data, int workers) {
    Store store(data);
    return Seconds([&] {
        ImportScanner scanner(photos, store.catalog, store.cache, nullptr);
        scanner.SetThumbnailWorkers(workers);
        scanner.Process();
    });
}

// One core: each thumbnail made and stored, one row each.
double ReferenceSeconds(const std::vector<std::string>& paths, const std::string& data) {
    Store store(data);
    return Seconds([&] {
        ThumbnailCache::Batch batch(store.cache);
        std::int32_t id = 1;
        for (const std::string& path : paths)
            store.cache.PutEncoded(id++, MakeThumbnailJpeg(path));
        batch.Done();
    });
}

// Two threads making the thumbnails of alternate photos, then one row each: what two
// cores give with nothing but the decoding in the way.
double BarePipelineSeconds(const std::vector<std::string>& paths, const std::string& data) {
    Store store(data);
    return Seconds([&] {
        std::vector<std::vector<std::uint8_t>> thumbnails(paths.size());
        auto work = [&](std::size_t first) {
            for (std::size_t i = first; i < paths.size(); i += 2)
                thumbnails[i] = MakeThumbnailJpeg(paths[i]);
        };
        {
            std::jthread helper(work, 1);
            work(0);
        }
        ThumbnailCache::Batch batch(store.cache);
        std::int32_t id = 1;
        for (const std::vector<std::uint8_t>& thumbnail : thumbnails)
            store.cache.PutEncoded(id++, thumbnail);
        batch.Done();
    });
}

// New photos of one size: every method once per round, in a rotating order.
void CompareImports(const char* title, const std::string& photos, const std::string& data,
                    int rounds, double twoCoreGoal) {
    const std::vector<std::string> paths = FilesIn(photos);
    ReadAll(paths);
    enum { kReference, kOne, kTwo, kBare, kMethods };
    std::vector<double> times[kMethods];
    std::vector<double> oneOverReference;
    std::vector<double> speedUp;
    std::vector<double> twoOverBare;
    for (int round = 0; round < rounds; ++round) {
        double t[kMethods] = {};
        for (int k = 0; k < kMethods; ++k) {
            const int method = (round + k) % kMethods;
            switch (method) {
            case kReference:
                t[method] = ReferenceSeconds(paths, data);
                break;
            case kOne:
                t[method] = ImportSeconds(photos, data, 1);
                break;
            case kTwo:
                t[method] = ImportSeconds(photos, data, 2);
                break;
            default:
                t[method] = BarePipelineSeconds(paths, data);
                break;
            }
            times[method].push_back(t[method]);
        }
        oneOverReference.push_back(t[kOne] / t[kReference]);
        speedUp.push_back(t[kOne] / t[kTwo]);
        twoOverBare.push_back(t[kTwo] / t[kBare]);
    }
    const double count = static_cast<double>(paths.size());
    std::printf("%s: %zu photos, %d interleaved rounds, load %.1f\n", title, paths.size(), rounds,
                LoadAverage());
    std::printf("  thumbnail reference, one core  %7.2f ms a photo\n",
                Median(times[kReference]) * 1000 / count);
    std::printf("  import, one core               %7.2f ms a photo  ratio %.2fx (goal <= 1.30x)\n",
                Median(times[kOne]) * 1000 / count, Median(oneOverReference));
    std::printf("  import, two cores              %7.2f ms a photo  speed-up %.2fx over one core "
                "(goal >= %.2fx)\n",
                Median(times[kTwo]) * 1000 / count, Median(speedUp), twoCoreGoal);
    std::printf("  bare two-thread pipeline       %7.2f ms a photo  import / bare %.2fx\n",
                Median(times[kBare]) * 1000 / count, Median(twoOverBare));
}

// `find DIR -type f -name '*.jpg' -printf '%s %T@\n'` as a process, its output thrown away.
double FindSeconds(const std::string& folder) {
    std::vector<std::string> args = {"find",  folder,  "-type",   "f",
                                     "-name", "*.jpg", "-printf", "%s %T@\n"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    return Seconds([&] {
        pid_t child = 0;
        if (::posix_spawnp(&child, "find", &actions, nullptr, argv.data(), environ) == 0)
            ::waitpid(child, nullptr, 0);
    });
}

// The bare walk: every folder read, every entry stat-ed, nothing else.
std::size_t BareWalk(const std::string& folder) {
    std::size_t files = 0;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    DIR* dir = ::fdopendir(fd);
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat info {};
        if (::fstatat(fd, entry->d_name, &info, 0) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            folders.push_back(folder + "/" + entry->d_name);
        else
            ++files;
    }
    ::closedir(dir);
    for (const std::string& sub : folders)
        files += BareWalk(sub);
    return files;
}

long PeakKilobytesOfChildImport(const std::string& photos, const std::string& data) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        {
            Store store(data);
            ImportScanner scanner(photos, store.catalog, store.cache, nullptr);
            scanner.Process();
        }
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long peak = usage.ru_maxrss;
        if (::write(pipeFds[1], &peak, sizeof peak) != sizeof peak)
            ::_exit(1);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    long peak = -1;
    if (::read(pipeFds[0], &peak, sizeof peak) != sizeof peak)
        peak = -1;
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    return peak;
}

void MeasureImports(const std::string& base, int photoCount, int smallCount, int rounds) {
    const std::string data = base + "/data";
    const std::string photos = base + "/photos";
    const std::string small = base + "/small";
    fs::create_directories(photos);
    fs::create_directories(small);

    // 1. New photos, big and small.
    std::printf("synthesising %d photos of 4000 x 3000 and %d of 1600 x 1200...\n", photoCount,
                smallCount);
    std::vector<std::vector<std::uint8_t>> bases;
    std::vector<std::vector<std::uint8_t>> smallBases;
    for (unsigned seed = 0; seed < 4; ++seed) {
        bases.push_back(CameraLikeJpeg(seed));
        smallBases.push_back(CameraLikeJpeg(seed, 1600, 1200));
    }
    for (int i = 0; i < photoCount; ++i)
        WriteBytes(photos + "/IMG_" + std::to_string(1000 + i) + ".jpg", bases[i % 4]);
    for (int i = 0; i < smallCount; ++i)
        WriteBytes(small + "/IMG_" + std::to_string(1000 + i) + ".jpg", smallBases[i % 4]);
    const std::vector<std::string> paths = FilesIn(photos);
    CompareImports("new 12-megapixel photos", photos, data, rounds, 1.9);
    CompareImports("new 2-megapixel photos", small, data, rounds, 1.8);
    fs::remove_all(small);

    // 3. Peak memory: N photos against a quarter of them.
    const std::string quarter = base + "/quarter";
    fs::create_directories(quarter);
    for (int i = 0; i < photoCount / 4; ++i)
        fs::create_hard_link(paths[static_cast<std::size_t>(i)],
                             quarter + "/" +
                                 fs::path(paths[static_cast<std::size_t>(i)]).filename().string());
    const long peakQuarter = PeakKilobytesOfChildImport(quarter, data);
    const long peakAll = PeakKilobytesOfChildImport(photos, data);
    std::printf("peak memory: %ld KB importing %d photos, %ld KB importing %d (ratio %.2f)\n",
                peakQuarter, photoCount / 4, peakAll, photoCount,
                static_cast<double>(peakAll) / static_cast<double>(peakQuarter));
    fs::remove_all(photos);
    fs::remove_all(quarter);
}

void MeasureRescan(const std::string& base, int libraryCount, int rounds) {
    const std::string data = base + "/data";
    // 2. Re-scan of an unchanged library (small photos: only entries and lookups count), in
    // folders of about fifteen photos, two levels deep, as a library sorted by date is.
    const std::string library = base + "/library";
    const std::vector<std::uint8_t> tiny = [] {
        std::vector<std::uint8_t> pixels(RowStride(64, 3) * 48, 128);
        PixelView view{pixels.data(), static_cast<std::ptrdiff_t>(RowStride(64, 3)), 3, 64, 48,
                       true};
        return ImageFromView(kJpegImageKind, view)->EncodeJpegToMemory(75);
    }();
    std::printf("building a library of %d photos...\n", libraryCount);
    const int perFolder = 15;
    const std::string first = base + "/one.jpg";
    WriteBytes(first, tiny);
    int folders = 0;
    {
        Store store(data);
        const std::vector<std::uint8_t> thumbnail = MakeThumbnailJpeg(first);
        CatalogChange change(store.catalog);
        ThumbnailCache::Batch batch(store.cache);
        for (int i = 0; i < libraryCount; ++i) {
            const int folderNumber = i / perFolder;
            const std::string folder = library + "/" + std::to_string(2000 + folderNumber / 12) +
                                       "/" + std::to_string(folderNumber % 12 + 1) + " - outing";
            if (i % perFolder == 0) {
                fs::create_directories(folder);
                ++folders;
            }
            const std::string path = folder + "/DSC" + std::to_string(10000 + i) + ".jpg";
            fs::create_hard_link(first, path);
            const AssetRef photo = store.catalog.AddAsset(path, false);
            store.cache.PutEncoded(photo.AssetID(), thumbnail);
        }
        batch.Done();
        change.Done();
    }
    PhotoCatalog catalog;
    catalog.Open(data + "/tarnwell.db");
    ThumbnailCache cache;
    cache.Open(data + "/tarnwell.thumbs", catalog.CatalogGuid());
    std::size_t walked = 0;
    std::size_t pending = 0;
    const int rescanRounds = std::max(5, rounds * 3);
    enum { kFind, kWalk, kRescan, kMethods };
    std::vector<double> times[kMethods];
    std::vector<double> overFind;
    std::vector<double> overWalk;
    // Warm: the first walk reads the folders from the disk, the first re-scan the files.
    BareWalk(library);
    ImportScanner(library, catalog, cache, nullptr);
    for (int round = 0; round < rescanRounds; ++round) {
        double t[kMethods] = {};
        for (int k = 0; k < kMethods; ++k) {
            const int method = (round + k) % kMethods;
            if (method == kFind)
                t[method] = FindSeconds(library);
            else if (method == kWalk)
                t[method] = Seconds([&] { walked = BareWalk(library); });
            else
                t[method] = Seconds([&] {
                    pending = ImportScanner(library, catalog, cache, nullptr).Pending().size();
                });
            times[method].push_back(t[method]);
        }
        overFind.push_back(t[kRescan] / t[kFind]);
        overWalk.push_back(t[kRescan] / t[kWalk]);
    }
    std::printf("re-scan of %zu unchanged photos in %d folders (%zu pending), %d interleaved "
                "rounds, load %.1f\n",
                walked, folders, pending, rescanRounds, LoadAverage());
    std::printf("  find as a process            %7.2f us a file\n",
                Median(times[kFind]) * 1e6 / static_cast<double>(walked));
    std::printf("  bare stat walk               %7.2f us a file\n",
                Median(times[kWalk]) * 1e6 / static_cast<double>(walked));
    std::printf("  re-scan                      %7.2f us a file  ratio %.2fx find (goal <= 1.25x), "
                "%.2fx the bare walk\n",
                Median(times[kRescan]) * 1e6 / static_cast<double>(walked), Median(overFind),
                Median(overWalk));
    catalog.Close();
    cache.Close();
}

} // namespace

int main(int argc, char** argv) {
    int photoCount = 60;
    int smallCount = 600;
    int libraryCount = 20000;
    int rounds = 3;
    std::string given;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--photos") == 0)
            photoCount = std::max(4, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--small") == 0)
            smallCount = std::max(4, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--library") == 0)
            libraryCount = std::max(100, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--folder") == 0)
            given = argv[i + 1];
        else if (std::strcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
    }
    const std::string base = ScratchFolder(given);
    if (base.empty())
        return 1;
    if (only != "rescan")
        MeasureImports(base, photoCount, smallCount, rounds);
    if (only != "import")
        MeasureRescan(base, libraryCount, rounds);
    fs::remove_all(base);
    return 0;
}
