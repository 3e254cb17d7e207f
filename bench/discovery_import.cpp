// Import speed and memory, as ratios against references measured in the same run:
//
//  1. Importing new 12-megapixel photos (scan, dates, packet, thumbnail, catalog rows)
//     against the thumbnail reference over the same files: the in-process thumbnail
//     (decode at reduced scale, scale, quality-50 encode) plus one SQLite row per photo.
//     Goal: at most 1.3x on one core. Also the speed-up of two thumbnail workers.
//  1b. Importing the same photos stored sideways with the camera's orientation tag 6
//     against importing them untagged: the turn is made on the 1/8-size pixels, so it
//     must cost at most 3%.
//  2. Re-scanning an unchanged library against a bare walk of the same tree that only
//     stats each file. Goal: at most 3x.
//  3. Peak memory of an import of N and of 4N photos (each in a child process): it must
//     not grow with the number of photos beyond the pending list.
//
// Usage: bench_discovery_import [--photos N] [--library N] [--folder DIR]
// Photos are synthesised into a temporary folder (DIR when given) and removed afterwards.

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
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU time (user and system) of the calling thread: both sides of the re-scan measure are
// single-threaded and run from the page cache, and CPU time does not count the time other
// work on a busy machine takes from them.
double ThreadCpuSeconds(const std::function<void()>& work) {
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    work();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    return static_cast<double>(end.tv_sec - start.tv_sec) +
           static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

// CPU time of the whole process (every thread), for work that may hand pictures to
// thumbnail threads.
double ProcessCpuSeconds(const std::function<void()>& work) {
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    work();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    return static_cast<double>(end.tv_sec - start.tv_sec) +
           static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

double BestCpu(int runs, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, ThreadCpuSeconds(work));
    return best;
}

double Best(int runs, const std::function<void()>& setup, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        setup();
        best = std::min(best, Seconds(work));
    }
    return best;
}

// A textured 4000 x 3000 picture (gradients, a fine checker and noise), so that the JPEG
// has the size and entropy of a camera photo.
std::vector<std::uint8_t> CameraLikeJpeg(unsigned seed) {
    constexpr int kWidth = 4000;
    constexpr int kHeight = 3000;
    const std::size_t stride = RowStride(kWidth, 3);
    std::vector<std::uint8_t> pixels(stride * kHeight);
    std::uint32_t noise = seed * 2654435761u + 1;
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = pixels.data() + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < kWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = static_cast<int>(noise >> 27);
            const int checker = ((x / 5 + y / 7) & 1) * 20;
            row[3 * x] = static_cast<std::uint8_t>((x * 160 / kWidth + checker + grain) & 0xFF);
            row[3 * x + 1] =
                static_cast<std::uint8_t>((y * 160 / kHeight + grain + seed * 9) & 0xFF);
            row[3 * x + 2] = static_cast<std::uint8_t>(((x + y) / 16 + checker + grain) & 0xFF);
        }
    }
    PixelView view{pixels.data(), static_cast<std::ptrdiff_t>(stride), 3, kWidth, kHeight, true};
    auto image = ImageFromView(kJpegImageKind, view);
    return image->EncodeJpegToMemory(90);
}

// `jpeg` with an Exif segment right after SOI whose first directory holds only the
// orientation tag (0x0112) = `value`, the way phones write portrait photos.
std::vector<std::uint8_t> WithOrientation(const std::vector<std::uint8_t>& jpeg, int value) {
    const std::uint8_t exif[] = {0xFF,
                                 0xE1,
                                 0x00,
                                 0x22,
                                 'E',
                                 'x',
                                 'i',
                                 'f',
                                 0,
                                 0,
                                 'I',
                                 'I',
                                 0x2A,
                                 0,
                                 8,
                                 0,
                                 0,
                                 0,
                                 1,
                                 0,
                                 0x12,
                                 0x01,
                                 3,
                                 0,
                                 1,
                                 0,
                                 0,
                                 0,
                                 static_cast<std::uint8_t>(value),
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0,
                                 0};
    std::vector<std::uint8_t> out(jpeg.size() + sizeof exif);
    std::memcpy(out.data(), jpeg.data(), 2);
    std::memcpy(out.data() + 2, exif, sizeof exif);
    std::memcpy(out.data() + 2 + sizeof exif, jpeg.data() + 2, jpeg.size() - 2);
    return out;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> PhotoPaths(const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(folder))
        paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

void ReadAll(const std::vector<std::string>& paths) {
    std::vector<char> buffer(1 << 20);
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())))
            ;
    }
}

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
    std::unique_ptr<Store> store;
    return Best(
        1, [&] { store = std::make_unique<Store>(data); },
        [&] {
            ImportScanner scanner(photos, store->catalog, store->cache, nullptr);
            scanner.SetThumbnailWorkers(workers);
            scanner.Process();
        });
}

double ReferenceSeconds(const std::vector<std::string>& paths, const std::string& data) {
    std::unique_ptr<Store> store;
    return Best(
        1, [&] { store = std::make_unique<Store>(data); },
        [&] {
            ThumbnailCache::Batch batch(store->cache);
            std::int32_t id = 1;
            for (const std::string& path : paths)
                store->cache.PutEncoded(id++, MakeThumbnailJpeg(path));
            batch.Done();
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

} // namespace

int main(int argc, char** argv) {
    int photoCount = 200;
    int libraryCount = 20000;
    std::string base;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--photos") == 0)
            photoCount = std::max(4, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--library") == 0)
            libraryCount = std::max(100, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--folder") == 0)
            base = argv[i + 1];
    }
    if (base.empty()) {
        std::string pattern = (fs::temp_directory_path() / "kestrova-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return 1;
        base = pattern;
    }
    const std::string photos = base + "/photos";
    const std::string data = base + "/data";
    fs::create_directories(photos);

    // 1. New 12-megapixel photos.
    std::printf("synthesising %d photos of 4000 x 3000...\n", photoCount);
    std::vector<std::vector<std::uint8_t>> bases;
    for (unsigned seed = 0; seed < 4; ++seed)
        bases.push_back(CameraLikeJpeg(seed));
    for (int i = 0; i < photoCount; ++i)
        WriteBytes(photos + "/IMG_" + std::to_string(1000 + i) + ".jpg", bases[i % 4]);
    const std::vector<std::string> paths = PhotoPaths(photos);
    ReadAll(paths); // warm cache for both sides
    const double reference = ReferenceSeconds(paths, data);
    const double importOne = ImportSeconds(photos, data, 1);
    const double importTwo = ImportSeconds(photos, data, 2);
    std::printf("new photos: %d, %.1f KB each\n", photoCount, bases[0].size() / 1024.0);
    std::printf("  thumbnail reference          %8.3f s  (%.1f photos/s)\n", reference,
                photoCount / reference);
    std::printf("  import, one core             %8.3f s  ratio %.2fx (goal <= 1.30x)\n", importOne,
                importOne / reference);
    std::printf("  import, two thumbnail workers %7.3f s  speed-up %.2fx over one core\n",
                importTwo, importOne / importTwo);

    // 1b. The same photos with the orientation tag.
    const std::string tagged = base + "/tagged";
    fs::create_directories(tagged);
    for (int i = 0; i < photoCount; ++i)
        WriteBytes(tagged + "/IMG_" + std::to_string(1000 + i) + ".jpg",
                   WithOrientation(bases[i % 4], 6));
    ReadAll(PhotoPaths(tagged));
    // Process CPU time, interleaved and best of three each: on a busy machine wall time
    // mostly measures the neighbours.
    auto importCpu = [&](const std::string& folder) {
        Store store(data);
        return ProcessCpuSeconds([&] {
            ImportScanner scanner(folder, store.catalog, store.cache, nullptr);
            scanner.SetThumbnailWorkers(1);
            scanner.Process();
        });
    };
    double plainBest = 1e9;
    double taggedBest = 1e9;
    for (int round = 0; round < 3; ++round) {
        plainBest = std::min(plainBest, importCpu(photos));
        taggedBest = std::min(taggedBest, importCpu(tagged));
    }
    std::printf("tagged photos (orientation 6), one core, process CPU time\n");
    std::printf("  import untagged              %8.3f s\n", plainBest);
    std::printf("  import tagged                %8.3f s  ratio %.3fx (goal <= 1.03x)\n", taggedBest,
                taggedBest / plainBest);
    fs::remove_all(tagged);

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

    // 2. Re-scan of an unchanged library (small photos: only entries and lookups count).
    const std::string library = base + "/library";
    const std::vector<std::uint8_t> small = [] {
        std::vector<std::uint8_t> pixels(RowStride(64, 3) * 48, 128);
        PixelView view{pixels.data(), static_cast<std::ptrdiff_t>(RowStride(64, 3)), 3, 64, 48,
                       true};
        return ImageFromView(kJpegImageKind, view)->EncodeJpegToMemory(75);
    }();
    std::printf("building a library of %d photos...\n", libraryCount);
    const int perFolder = 100;
    const std::string first = base + "/one.jpg";
    WriteBytes(first, small);
    {
        Store store(data);
        const std::vector<std::uint8_t> thumbnail = MakeThumbnailJpeg(first);
        CatalogChange change(store.catalog);
        ThumbnailCache::Batch batch(store.cache);
        for (int i = 0; i < libraryCount; ++i) {
            const std::string folder = library + "/" + std::to_string(2000 + i / perFolder);
            if (i % perFolder == 0)
                fs::create_directories(folder);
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
    const double walk = BestCpu(5, [&] { walked = BareWalk(library); });
    const double rescan = BestCpu(
        5, [&] { pending = ImportScanner(library, catalog, cache, nullptr).Pending().size(); });
    std::printf("re-scan of %zu unchanged photos (%zu pending), thread CPU time\n", walked,
                pending);
    std::printf("  bare stat walk               %8.3f s\n", walk);
    std::printf("  re-scan                      %8.3f s  ratio %.2fx (goal <= 3.00x)\n", rescan,
                rescan / walk);
    catalog.Close();
    cache.Close();
    fs::remove_all(base);
    return 0;
}
