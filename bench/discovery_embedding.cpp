// The one-time embedding pass (embed --all) against references measured in the same run:
//
//  - the bare durable rewrite: in this process, each photo read, the same XMP segment put
//    after its APP0/Exif segments into a temporary file, flushed, given the old times,
//    renamed over the photo and the folder flushed. Goal: the pass at >= 0.9x its speed.
//  - exiv2 (when installed), one process setting the same properties in every photo.
//
// The rounds are interleaved (each round runs every method, in a rotating order) and the
// ratio is the median of the per-round ratios, so that a busy machine slows both sides.
// Every method starts from the same untouched photos in the page cache.
//
// The photos come in batches, each with a catalog of its own, and every method runs on a
// batch in turn before the next batch, so that the flushes of other work on a shared disk
// fall on every method alike; a run prints the medians of its first and second half of
// rounds, which agree within a tenth when the run repeats. CPU time is printed beside.
//
// With --others the photos carry what other programs wrote (an Exif rating, another
// organiser's packet, IPTC-IIM records), so that the pass also merges into that packet and
// brings the IIM and Exif copies into line, against the same bare rewrite.
//
// Usage: bench_discovery_embedding [--photos N] [--rounds N] [--batch N] [--folder DIR]
//                                  [--others]

#include "app/message_dialog.h"
#include "bench_support.h"
#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/embedding_pass.h"
#include "discovery/import_scanner.h"
#include "imaging/file_fields.h"
#include "imaging/jpeg_segment_index.h"
#include "photo/embedded_information.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrova;
using namespace kestrova::bench;
namespace fs = std::filesystem;

extern char** environ;

namespace {

class AlwaysOk final : public MessageDialog {
public:
    bool Show(const std::string&, bool) override { return true; }
};

bool WriteAllTo(int fd, const void* bytes, std::size_t size) {
    const char* data = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Where the packet goes: after the SOI and the leading APP0 and Exif APP1 segments.
std::size_t InsertionPoint(const std::vector<std::uint8_t>& jpeg) {
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const std::uint8_t marker = jpeg[at + 1];
        const std::size_t length = (std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3];
        const bool exif = marker == 0xE1 && at + 10 <= jpeg.size() &&
                          std::memcmp(&jpeg[at + 4], "Exif\0\0", 6) == 0;
        if (marker != 0xE0 && !exif)
            break;
        at += 2 + length;
    }
    return std::min(at, jpeg.size());
}

// One photo rewritten with `packet` as durably as the program does it.
bool BareRewrite(const std::string& path, const std::string& packet) {
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat info {};
    ::fstat(in, &info);
    std::vector<std::uint8_t> jpeg(static_cast<std::size_t>(info.st_size));
    const bool read = ::read(in, jpeg.data(), jpeg.size()) == static_cast<ssize_t>(jpeg.size());
    ::close(in);
    if (!read)
        return false;
    const std::size_t at = InsertionPoint(jpeg);
    const std::size_t length = 2 + kXmpNamespace.size() + 1 + packet.size();
    std::string segment = {'\xFF', '\xE1', static_cast<char>(length >> 8),
                           static_cast<char>(length & 0xFF)};
    segment += kXmpNamespace;
    segment += '\0';
    segment += packet;
    const std::string folder = fs::path(path).parent_path().string();
    std::string temporary = folder + "/.bare-XXXXXX.tmp";
    const int out = ::mkostemps(temporary.data(), 4, O_CLOEXEC);
    if (out < 0)
        return false;
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    bool ok = WriteAllTo(out, jpeg.data(), at) && WriteAllTo(out, segment.data(), segment.size()) &&
              WriteAllTo(out, jpeg.data() + at, jpeg.size() - at) &&
              ::fchmod(out, info.st_mode & 07777) == 0 && ::fsync(out) == 0 &&
              ::futimens(out, times) == 0;
    ok = ::close(out) == 0 && ok && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool HaveExiv2() {
    return std::system("command -v exiv2 >/dev/null 2>&1") == 0;
}

// exiv2 in one process over every photo, with properties of the same kind and size.
bool RunExiv2(const std::vector<std::string>& paths) {
    std::vector<std::string> args = {"exiv2", "-q",
                                     "-M",    "set Xmp.xmp.Rating 3",
                                     "-M",    "set Xmp.dc.description lang=x-default On the beach",
                                     "-M",    "set Xmp.dc.subject XmpBag sun",
                                     "-M",    "set Xmp.dc.subject XmpBag sea",
                                     "-M",    "set Xmp.dc.title lang=x-default IMG",
                                     "mo"};
    args.insert(args.end(), paths.begin(), paths.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (::posix_spawnp(&child, "exiv2", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Puts the untouched photos back (a new link each: every method replaces the photo's
// file by a rename, exiv2 may write into it) and flushes, so that no method pays for
// another's writes.
void Restore(const std::vector<std::string>& originals, const std::vector<std::string>& paths,
             bool copy) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        fs::remove(paths[i]);
        if (copy)
            fs::copy_file(originals[i], paths[i]);
        else
            fs::create_hard_link(originals[i], paths[i]);
    }
    ::sync();
}

// CPU seconds (user and system) of this process, or of its ended children.
double CpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One batch of photos with its own catalog, so that each method runs over the batch alone.
struct Batch {
    std::vector<std::string> originals, paths, packets;
    std::unique_ptr<PhotoCatalog> catalog;
};

} // namespace

int main(int argc, char** argv) {
    int photoCount = 120;
    int rounds = 7;
    int batchSize = 10;
    std::string given;
    bool others = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--others") == 0) {
            others = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        if (std::strcmp(argv[i], "--photos") == 0)
            photoCount = std::max(2, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--batch") == 0)
            batchSize = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--folder") == 0)
            given = argv[i + 1];
        ++i;
    }
    const std::string base = ScratchFolder(given);
    if (base.empty())
        return 1;
    const std::string originalsFolder = base + "/originals";
    fs::create_directories(originalsFolder);

    std::printf("synthesising %d photos of 4000 x 3000 at quality 90%s...\n", photoCount,
                others ? " carrying other programs' information" : "");
    std::vector<std::vector<std::uint8_t>> bases;
    for (unsigned seed = 0; seed < 4; ++seed)
        bases.push_back(others ? WithOtherProgramsInformation(CameraLikeJpeg(seed))
                               : CameraLikeJpeg(seed));
    std::vector<Batch> batches((photoCount + batchSize - 1) / batchSize);
    for (int i = 0; i < photoCount; ++i) {
        const std::size_t b = static_cast<std::size_t>(i / batchSize);
        const std::string folder = base + "/photos/" + std::to_string(b);
        fs::create_directories(folder);
        const std::string name = "IMG_" + std::to_string(1000 + i) + ".jpg";
        batches[b].originals.push_back(originalsFolder + "/" + name);
        batches[b].paths.push_back(folder + "/" + name);
        WriteBytes(batches[b].originals.back(), bases[static_cast<std::size_t>(i) % bases.size()]);
    }
    for (std::size_t b = 0; b < batches.size(); ++b) {
        Batch& batch = batches[b];
        Restore(batch.originals, batch.paths, false);
        const std::string data = base + "/data/" + std::to_string(b);
        fs::create_directories(data);
        batch.catalog = std::make_unique<PhotoCatalog>();
        PhotoCatalog& catalog = *batch.catalog;
        catalog.Open(data + "/tarnwell.db");
        ThumbnailCache cache;
        cache.Open(data + "/tarnwell.thumbs", catalog.CatalogGuid());
        ImportScanner(fs::path(batch.paths[0]).parent_path().string(), catalog, cache, nullptr)
            .Process();
        CatalogChange change(catalog);
        for (std::size_t i = 0; i < batch.paths.size(); ++i) {
            const AssetRef photo = catalog.FindAssetByPath(batch.paths[i]);
            StampList(catalog, photo, kStampRating).SetNumber(static_cast<int>(i % 5) + 1, 0);
            StampList(catalog, photo, kStampNote).SetText("On the beach", 0);
            StampList(catalog, photo, kStampThing).SetTexts({"sun", "sea"});
            StampList(catalog, photo, kStampEvent).SetTexts({"Holiday"});
            StampList(catalog, photo, kStampPersonalPlace).SetTexts({"Hove"});
        }
        change.Done();
        for (const std::string& path : batch.paths) {
            EmbeddedInformation info = CollectInformation(catalog, catalog.FindAssetByPath(path));
            info.mimeType = "image/jpeg";
            // The bare rewrite writes the packet the pass writes: merged into the one the
            // photo has.
            batch.packets.push_back(BuildInformationPacket(info, ReadXmpPacket(path)));
        }
    }
    const bool exiv2 = HaveExiv2();
    if (!exiv2)
        std::printf("exiv2 is not installed: compared with the bare rewrite only\n");

    enum Method { kPass, kBare, kExiv2, kMethods };
    const char* names[kMethods] = {"embed --all (the pass)", "bare durable rewrite",
                                   "exiv2, one process a batch"};
    std::vector<double> times[kMethods];
    std::vector<double> cpu[kMethods];
    std::vector<double> passOverBare;
    std::vector<double> passOverExiv2;
    std::vector<double> cpuPassOverBare;
    const double loadBefore = LoadAverage();
    for (int round = 0; round < rounds; ++round) {
        double seconds[kMethods] = {0, 0, 0};
        double cpuSeconds[kMethods] = {0, 0, 0};
        // Batch by batch, every method in turn on the same batch: the disk's flushes of
        // other work on the machine fall on all of them alike.
        for (std::size_t b = 0; b < batches.size(); ++b) {
            Batch& batch = batches[b];
            for (int k = 0; k < kMethods; ++k) {
                const int method = (round + static_cast<int>(b) + k) % kMethods;
                if (method == kExiv2 && !exiv2)
                    continue;
                Restore(batch.originals, batch.paths, method == kExiv2);
                ReadAll(batch.paths);
                const double cpuBefore =
                    CpuSeconds(method == kExiv2 ? RUSAGE_CHILDREN : RUSAGE_SELF);
                if (method == kPass) {
                    AlwaysOk yes;
                    seconds[method] +=
                        Seconds([&] { RunEmbeddingPass(*batch.catalog, yes, nullptr); });
                } else if (method == kBare) {
                    seconds[method] += Seconds([&] {
                        for (std::size_t i = 0; i < batch.paths.size(); ++i)
                            BareRewrite(batch.paths[i], batch.packets[i]);
                    });
                } else {
                    seconds[method] += Seconds([&] { RunExiv2(batch.paths); });
                }
                cpuSeconds[method] +=
                    CpuSeconds(method == kExiv2 ? RUSAGE_CHILDREN : RUSAGE_SELF) - cpuBefore;
            }
        }
        for (int method = 0; method < kMethods; ++method) {
            times[method].push_back(seconds[method]);
            cpu[method].push_back(cpuSeconds[method]);
        }
        passOverBare.push_back(seconds[kPass] / seconds[kBare]);
        cpuPassOverBare.push_back(cpuSeconds[kPass] / cpuSeconds[kBare]);
        if (exiv2)
            passOverExiv2.push_back(seconds[kPass] / seconds[kExiv2]);
    }
    std::printf("%d photos in batches of %d, %.1f MB each, %d interleaved rounds, load %.1f -> "
                "%.1f\n",
                photoCount, batchSize, bases[0].size() / 1048576.0, rounds, loadBefore,
                LoadAverage());
    for (int method = 0; method < kMethods; ++method) {
        if (!exiv2 && method == kExiv2)
            continue;
        std::printf("  %-28s %7.2f ms a photo, %5.2f ms of CPU (median round)\n", names[method],
                    Median(times[method]) * 1000.0 / photoCount,
                    Median(cpu[method]) * 1000.0 / photoCount);
    }
    // The spread shows whether a run repeats: the medians of the first and the second half
    // of the rounds.
    const auto half = [&](const std::vector<double>& values, bool second) {
        const auto middle = values.begin() + static_cast<long>(values.size() / 2);
        return Median(second ? std::vector<double>(middle, values.end())
                             : std::vector<double>(values.begin(), middle));
    };
    std::printf("  pass / bare durable rewrite    ratio %.2fx (goal <= 1.11x: the pass at >= "
                "0.9x its speed); halves %.2fx, %.2fx\n",
                Median(passOverBare), half(passOverBare, false), half(passOverBare, true));
    std::printf("  pass / bare, CPU time          ratio %.2fx\n", Median(cpuPassOverBare));
    if (exiv2)
        std::printf("  pass / exiv2                   ratio %.2fx (below 1: ahead of exiv2)\n",
                    Median(passOverExiv2));
    for (Batch& batch : batches)
        batch.catalog->Close();
    fs::remove_all(base);
    return 0;
}
