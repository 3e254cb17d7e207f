// Import speed and memory, as ratios against references measured in the same run:
//
//  1. Importing new photos (scan, dates, packet, thumbnail, catalog rows), 12-megapixel
//     ones at quality 90 and small 2-megapixel ones:
//     - on one core against the thumbnail reference over the same files (the in-process
//       thumbnail: decode at reduced scale, scale, quality-50 encode, plus one SQLite row
//       per photo). Goal: at most 1.3x.
//     - on two cores against the same import on one core. Goal: at least 1.9x for the big
//       photos, 1.8x for the small ones. Also against a bare two-thread pipeline (two
//       threads making the thumbnails, then the rows), and the speed-up that two
//       processes making the thumbnails alone get over one core: the machine's ceiling.
//  2. Re-scanning an unchanged library of 20,000 photos in many folders against `find DIR
//     -type f -name '*.jpg' -printf '%s %T@\n'` run as a process (goal: at most 1.25x) and
//     against a bare walk that only stats each file; in process, and as the whole
//     `kestrova-cli import` process (opening the catalog, its checks and the daily snapshot
//     included), which must be at most 1.25x find too; beside it the program's start alone
//     (`kestrova-cli --version`), a cost that does not grow with the library.
//  1b. Importing the 12-megapixel photos stored sideways with the camera's orientation
//     tag 6 against importing them untagged, in process CPU time: the turn is made on the
//     1/8-size pixels, so it must cost at most 3%.
//  1c. Importing 2-megapixel photos that carry other programs' information (an XMP packet
//     with their rating, keywords and place, an IPTC-IIM block in APP13 and the Exif
//     rating) against the same photos without it, in process CPU time. Goal: at most 1.10x.
//  4. The library's check-up (kestrova-cli doctor) of an unchanged library against a
//     re-scan of it: half the photos carry the program's packet (half of those after a
//     camera's Exif block, a few another program's packet instead) and a rating, subjects
//     and a place in the catalog, so their information is read and compared; thumbnails
//     of a real photo's size. Goal: at most 2x.
//  3. Peak memory of an import of N and of 4N photos (each in a child process): it must
//     not grow with the number of photos beyond the pending list.
//
// Rounds are interleaved (every method once per round, in a rotating order) and ratios are
// medians of the per-round ratios, so that a busy machine slows both sides alike.
//
// Usage: bench_discovery_import [--photos N] [--small N] [--library N] [--rounds N]
//                               [--others N] [--doctor N]
//                               [--folder DIR] [--only import|rescan|others|doctor]
// Photos are synthesised into a temporary folder (DIR when given) and removed afterwards.

#include "bench_support.h"
#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/import_scanner.h"
#include "discovery/library_doctor.h"
#include "imaging/photo_files.h"
#include "imaging/photo_image.h"
#include "imaging/pixel_view.h"
#include "imaging/thumbnail_picture.h"
#include "photo/embedded_information.h"
#include "photo/xmp_packet.h"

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

// CPU time of the whole process (every thread) of one import of `photos` on one core.
double ImportCpuSeconds(const std::string& photos, const std::string& data) {
    Store store(data);
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    ImportScanner scanner(photos, store.catalog, store.cache, nullptr);
    scanner.SetThumbnailWorkers(1);
    scanner.Process();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    return static_cast<double>(end.tv_sec - start.tv_sec) +
           static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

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

// One core: each photo decoded at the reduction the thumbnail box needs, as the import
// decodes it, fitted into a box of `width` x `height` and encoded at `quality`, one row
// each. At twice the box this is what the import stores; at the box alone, what an earlier
// version stored: the two tell what the sharper thumbnails add to the import.
double BoxedThumbnailSeconds(const std::vector<std::string>& paths, const std::string& data,
                             int width, int height, int quality) {
    Store store(data);
    return Seconds([&] {
        ThumbnailCache::Batch batch(store.cache);
        std::int32_t id = 1;
        for (const std::string& path : paths) {
            const auto photo = CreatePhotoForFile(path);
            photo->Load(path, kThumbnailWidth, kThumbnailHeight);
            store.cache.PutEncoded(id++,
                                   photo->ScaledCopy(width, height)->EncodeJpegToMemory(quality));
        }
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

// Two processes making the thumbnails of alternate photos, sharing nothing: what this
// machine's two cores give to decoding alone. Two decoders slow each other down through the
// caches and memory they share, so this, not twice one core, is the ceiling of any
// two-thread import here.
double TwoProcessSeconds(const std::vector<std::string>& paths) {
    return Seconds([&] {
        const auto work = [&](std::size_t first) {
            for (std::size_t i = first; i < paths.size(); i += 2)
                MakeThumbnailJpeg(paths[i]);
        };
        const pid_t child = ::fork();
        if (child == 0) {
            work(1);
            ::_exit(0);
        }
        work(0);
        int status = 0;
        if (child > 0)
            ::waitpid(child, &status, 0);
    });
}

// New photos of one size: every method once per round, in a rotating order.
void CompareImports(const char* title, const std::string& photos, const std::string& data,
                    int rounds, double twoCoreGoal) {
    const std::vector<std::string> paths = FilesIn(photos);
    ReadAll(paths);
    enum { kReference, kOne, kTwo, kBare, kProcesses, kAtBox, kAtTwiceTheBox, kMethods };
    std::vector<double> times[kMethods];
    std::vector<double> oneOverReference;
    std::vector<double> speedUp;
    std::vector<double> twoOverBare;
    std::vector<double> ceiling;
    std::vector<double> twoOverProcesses;
    std::vector<double> overBoxOnly;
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
            case kBare:
                t[method] = BarePipelineSeconds(paths, data);
                break;
            case kAtBox:
                t[method] = BoxedThumbnailSeconds(paths, data, kThumbnailWidth, kThumbnailHeight,
                                                  kThumbnailQuality);
                break;
            case kAtTwiceTheBox:
                t[method] = BoxedThumbnailSeconds(paths, data, kStoredThumbnailWidth,
                                                  kStoredThumbnailHeight, kStoredThumbnailQuality);
                break;
            default:
                t[method] = TwoProcessSeconds(paths);
                break;
            }
            times[method].push_back(t[method]);
        }
        oneOverReference.push_back(t[kOne] / t[kReference]);
        speedUp.push_back(t[kOne] / t[kTwo]);
        twoOverBare.push_back(t[kTwo] / t[kBare]);
        ceiling.push_back(t[kReference] / t[kProcesses]);
        twoOverProcesses.push_back(t[kTwo] / t[kProcesses]);
        // The same import had it stored the box's thumbnails alone.
        overBoxOnly.push_back(t[kOne] / (t[kOne] - (t[kAtTwiceTheBox] - t[kAtBox])));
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
    std::printf("  two processes, thumbnails only %7.2f ms a photo  speed-up %.2fx over the "
                "reference (the machine's ceiling); import / these %.2fx\n",
                Median(times[kProcesses]) * 1000 / count, Median(ceiling),
                Median(twoOverProcesses));
    std::printf("  thumbnails at the box / twice  %7.2f / %.2f ms a photo  import at twice the "
                "box / at the box %.3fx (goal <= 1.05x)\n",
                Median(times[kAtBox]) * 1000 / count, Median(times[kAtTwiceTheBox]) * 1000 / count,
                Median(overBoxOnly));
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

// The folder of the build (bench/ is one below it).
std::string BuildFolder() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path().string();
}

// `kestrova-cli import --catalog DATA FOLDER` as a process, its output thrown away.
double CliSeconds(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    return Seconds([&] {
        pid_t child = 0;
        if (::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0)
            ::waitpid(child, nullptr, 0);
    });
}
double CliImportSeconds(const std::string& data, const std::string& folder) {
    return CliSeconds(
        {BuildFolder() + "/src/cli/kestrova-cli", "import", "--catalog", data, folder});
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

    // 1b. The same big photos with the orientation tag, interleaved with untagged ones.
    const std::string tagged = base + "/tagged";
    fs::create_directories(tagged);
    for (int i = 0; i < photoCount; ++i)
        WriteBytes(tagged + "/IMG_" + std::to_string(1000 + i) + ".jpg",
                   WithOrientation(bases[i % 4], 6));
    ReadAll(FilesIn(tagged));
    std::vector<double> tagRatios;
    for (int round = 0; round < rounds; ++round) {
        const double plain = ImportCpuSeconds(photos, data);
        tagRatios.push_back(ImportCpuSeconds(tagged, data) / plain);
    }
    std::printf("tagged photos (orientation 6) against untagged, one core, process CPU time:\n"
                "  ratio %.3fx (median of %d rounds; goal <= 1.03x)\n",
                Median(tagRatios), rounds);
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
}

// 1c. Other programs' information against none, on the same 2-megapixel pictures.
void MeasureOtherPrograms(const std::string& base, int count, int rounds) {
    const std::string data = base + "/data";
    const std::string plain = base + "/plain";
    const std::string others = base + "/others";
    fs::create_directories(plain);
    fs::create_directories(others);
    std::vector<std::vector<std::uint8_t>> bases;
    for (unsigned seed = 0; seed < 4; ++seed)
        bases.push_back(CameraLikeJpeg(seed, 1600, 1200));
    for (int i = 0; i < count; ++i) {
        const std::string name = "/IMG_" + std::to_string(1000 + i) + ".jpg";
        WriteBytes(plain + name, bases[i % 4]);
        WriteBytes(others + name, WithOtherProgramsInformation(bases[i % 4]));
    }
    ReadAll(FilesIn(plain));
    ReadAll(FilesIn(others));
    std::vector<double> ratios;
    for (int round = 0; round < std::max(3, rounds); ++round) {
        // Alternating which goes first, so that neither always meets a warmer machine.
        double without = 0;
        double with = 0;
        if (round % 2 == 0) {
            without = ImportCpuSeconds(plain, data);
            with = ImportCpuSeconds(others, data);
        } else {
            with = ImportCpuSeconds(others, data);
            without = ImportCpuSeconds(plain, data);
        }
        ratios.push_back(with / without);
    }
    {
        // The information did land: the benchmark measures the real reading.
        Store store(data);
        ImportScanner scanner(others, store.catalog, store.cache, nullptr);
        scanner.Process();
        const AssetRef photo = store.catalog.FindAssetByPath(others + "/IMG_1000.jpg");
        if (photo.CachedRating() != 4)
            std::printf("  (the other programs' rating was not read!)\n");
    }
    std::printf("%d photos with other programs' information (XMP, IPTC-IIM, Exif) against "
                "none, one core, process CPU time:\n  ratio %.3fx (median of %zu rounds; goal "
                "<= 1.10x), load %.1f\n",
                count, Median(ratios), ratios.size(), LoadAverage());
    fs::remove_all(plain);
    fs::remove_all(others);
}

// `jpeg` with an Exif block right after SOI the size a camera writes (a first directory
// with the orientation, then `extra` bytes standing for the maker notes and the preview).
std::vector<std::uint8_t> WithCameraExif(const std::vector<std::uint8_t>& jpeg, std::size_t extra) {
    std::string exif("Exif\0\0II\x2A\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x01\0\0\0"
                     "\0\0\0\0",
                     30);
    exif.append(extra, '\x5A');
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    const std::vector<std::uint8_t> segment = Segment(0xE1, exif);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// 4. The check-up against a re-scan of the same unchanged library.
void MeasureDoctor(const std::string& base, int libraryCount, int rounds) {
    const std::string data = base + "/data";
    const std::string library = base + "/doctor";
    const std::vector<std::uint8_t> tiny = [] {
        std::vector<std::uint8_t> pixels(RowStride(64, 3) * 48, 128);
        PixelView view{pixels.data(), static_cast<std::ptrdiff_t>(RowStride(64, 3)), 3, 64, 48,
                       true};
        return ImageFromView(kJpegImageKind, view)->EncodeJpegToMemory(75);
    }();
    std::printf("building a library of %d photos for the check-up...\n", libraryCount);
    // Half the photos plain; of the others, half carry only the program's packet, half an
    // Exif block of 12 KB before it, as cameras write; one in fifty carries another
    // program's packet (read by the full parse) instead.
    const std::string plain = base + "/plain.jpg";
    const std::string described = base + "/described.jpg";
    const std::string camera = base + "/camera.jpg";
    const std::string other = base + "/other.jpg";
    WriteBytes(plain, tiny);
    WriteBytes(described, tiny);
    WriteBytes(camera, WithCameraExif(tiny, 12 * 1024));
    WriteBytes(other, WithOtherProgramsInformation(tiny));
    for (const std::string& path : {described, camera}) {
        EmbeddedInformation info;
        info.photoId = "0f8e2a3c-5b7d-4e1f-9a2b-3c4d5e6f7a8b";
        info.rating = 2;
        info.things = {"harbour", "boats"};
        info.places = {"Porto"};
        CreatePhotoForFile(path)->WriteEmbedded(BuildInformationPacket(info, ""));
    }
    {
        Store store(data);
        // A thumbnail of the size a real photo's has (the row's size is what the thumbnail
        // file's check reads).
        const std::vector<std::uint8_t> thumbnail = [&] {
            const std::string big = base + "/big.jpg";
            WriteBytes(big, CameraLikeJpeg(1, 1600, 1200));
            return MakeThumbnailJpeg(big);
        }();
        std::printf("  thumbnails of %zu bytes\n", thumbnail.size());
        CatalogChange change(store.catalog);
        ThumbnailCache::Batch batch(store.cache);
        for (int i = 0; i < libraryCount; ++i) {
            const std::string folder = library + "/" + std::to_string(2000 + i / 180) + "/" +
                                       std::to_string(i / 15 % 12 + 1) + " - outing";
            if (i % 15 == 0)
                fs::create_directories(folder);
            const std::string path = folder + "/DSC" + std::to_string(10000 + i) + ".jpg";
            const bool rated = i % 2 == 1 && i % 50 != 49;
            fs::create_hard_link(i % 2 == 0     ? plain
                                 : i % 50 == 49 ? other
                                 : i % 4 == 1   ? described
                                                : camera,
                                 path);
            const AssetRef photo = store.catalog.AddAsset(path, false);
            if (rated) {
                StampList(store.catalog, photo, kStampRating).SetNumber(2, 0);
                StampList(store.catalog, photo, kStampThing).SetTexts({"harbour", "boats"});
                StampList(store.catalog, photo, kStampPersonalPlace).SetTexts({"Porto"});
            }
            store.cache.PutEncoded(photo.AssetID(), thumbnail);
        }
        batch.Done();
        change.Done();
    }
    PhotoCatalog catalog;
    catalog.Open(data + "/tarnwell.db");
    ThumbnailCache cache;
    cache.Open(data + "/tarnwell.thumbs", catalog.CatalogGuid());
    std::size_t findings = 0;
    ImportScanner(library, catalog, cache, nullptr);
    ExamineLibrary(catalog, cache, "");
    std::vector<double> ratios;
    std::vector<double> cpuRatios;
    std::vector<double> doctorTimes;
    std::vector<double> rescanTimes;
    // Wall time, and the CPU time of the whole process (every thread): on a machine busy
    // with other work the check-up's threads wait for a core, which the CPU time leaves out.
    const auto cpuSeconds = [](clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
        timespec now{};
        clock_gettime(clock, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    };
    std::vector<double> callingThreadRatios;
    for (int round = 0; round < std::max(3, rounds); ++round) {
        double doctor = 0;
        double rescan = 0;
        double doctorCpu = 0;
        double rescanCpu = 0;
        double doctorThreadCpu = 0;
        const auto runDoctor = [&] {
            const double cpu = cpuSeconds();
            const double threadCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            doctor =
                Seconds([&] { findings = ExamineLibrary(catalog, cache, "").findings.size(); });
            doctorCpu = cpuSeconds() - cpu;
            doctorThreadCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadCpu;
        };
        const auto runRescan = [&] {
            const double cpu = cpuSeconds();
            rescan = Seconds([&] { ImportScanner(library, catalog, cache, nullptr); });
            rescanCpu = cpuSeconds() - cpu;
        };
        if (round % 2 == 0) {
            runDoctor();
            runRescan();
        } else {
            runRescan();
            runDoctor();
        }
        doctorTimes.push_back(doctor);
        rescanTimes.push_back(rescan);
        ratios.push_back(doctor / rescan);
        cpuRatios.push_back(doctorCpu / rescanCpu);
        callingThreadRatios.push_back(doctorThreadCpu / rescanCpu);
    }
    std::printf("check-up of %d unchanged photos (%zu findings), %zu interleaved rounds, load "
                "%.1f\n",
                libraryCount, findings, ratios.size(), LoadAverage());
    std::printf("  re-scan                      %7.2f us a file\n",
                Median(rescanTimes) * 1e6 / libraryCount);
    std::printf("  check-up                     %7.2f us a file  ratio %.2fx the re-scan (goal "
                "<= 2x)\n",
                Median(doctorTimes) * 1e6 / libraryCount, Median(ratios));
    std::printf("  check-up's CPU time (all threads) against the re-scan's: %.2fx; the calling "
                "thread's alone: %.2fx\n",
                Median(cpuRatios), Median(callingThreadRatios));
    catalog.Close();
    cache.Close();
    fs::remove_all(library);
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
    // The program's start alone (its libraries loaded, nothing read): what the whole
    // process pays before its first folder, whatever the library's size.
    enum { kFind, kWalk, kRescan, kProcess, kStart, kMethods };
    // The command's preferences and logs stay in the scratch folder.
    setenv("XDG_CONFIG_HOME", (base + "/config").c_str(), 1);
    setenv("XDG_STATE_HOME", (base + "/state").c_str(), 1);
    // The catalog as the command leaves it: its day's snapshot taken, its check recorded.
    catalog.Close();
    cache.Close();
    CliImportSeconds(data, library);
    catalog.Open(data + "/tarnwell.db");
    cache.Open(data + "/tarnwell.thumbs", catalog.CatalogGuid());
    std::vector<double> times[kMethods];
    std::vector<double> overFind;
    std::vector<double> overWalk;
    std::vector<double> processOverFind;
    std::vector<double> processAfterStartOverFind;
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
            else if (method == kProcess)
                t[method] = CliImportSeconds(data, library);
            else if (method == kStart)
                t[method] = CliSeconds({BuildFolder() + "/src/cli/kestrova-cli", "--version"});
            else
                t[method] = Seconds([&] {
                    pending = ImportScanner(library, catalog, cache, nullptr).Pending().size();
                });
            times[method].push_back(t[method]);
        }
        overFind.push_back(t[kRescan] / t[kFind]);
        overWalk.push_back(t[kRescan] / t[kWalk]);
        processOverFind.push_back(t[kProcess] / t[kFind]);
        processAfterStartOverFind.push_back((t[kProcess] - t[kStart]) / t[kFind]);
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
    std::printf("  kestrova-cli import, a process %5.2f us a file  ratio %.2fx find (goal <= "
                "1.25x: find at >= 0.8x of it)\n",
                Median(times[kProcess]) * 1e6 / static_cast<double>(walked),
                Median(processOverFind));
    std::printf("    of it the program's start (kestrova-cli --version) %.1f ms; the process "
                "after its start %.2fx find\n",
                Median(times[kStart]) * 1e3, Median(processAfterStartOverFind));
    catalog.Close();
    cache.Close();
}

} // namespace

int main(int argc, char** argv) {
    int photoCount = 60;
    int smallCount = 600;
    int libraryCount = 20000;
    int rounds = 3;
    int othersCount = 150;
    int doctorCount = 3000;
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
        else if (std::strcmp(argv[i], "--others") == 0)
            othersCount = std::max(4, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--doctor") == 0)
            doctorCount = std::max(100, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--folder") == 0)
            given = argv[i + 1];
        else if (std::strcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
    }
    const std::string base = ScratchFolder(given);
    if (base.empty())
        return 1;
    if (only.empty() || only == "import")
        MeasureImports(base, photoCount, smallCount, rounds);
    if (only.empty() || only == "others")
        MeasureOtherPrograms(base, othersCount, rounds);
    if (only.empty() || only == "rescan")
        MeasureRescan(base, libraryCount, rounds);
    if (only.empty() || only == "doctor")
        MeasureDoctor(base, doctorCount, rounds);
    fs::remove_all(base);
    return 0;
}
