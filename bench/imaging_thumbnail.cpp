// How fast and how lean a thumbnail is, on 12-megapixel photos made here (textured, not
// flat, so the entropy decoder has real work): the program's thumbnail path against a
// minimal libjpeg-turbo reference measured in the same run, against vipsthumbnail when it
// is installed, its peak heap against the 1/8-scale decoded picture, and header-only reads
// against a full decode. Prints ratios; with --check exits 1 when a goal is missed.
//
//   bench_imaging_thumbnail [--check] [--photos N] [--rounds N]

#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_image.h"
#include "imaging/mapped_file.h"
#include "imaging/photo_files.h"
#include "imaging/photo_image.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <string>
#include <vector>

#include <jpeglib.h>

// --- heap accounting: every malloc of the process, current and peak bytes --------------
extern "C" void* __libc_malloc(std::size_t);
// These glibc entry points do the real allocating. The replacements below have to go through them,
// because a replacement that called malloc itself would recurse without end.
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void __libc_free(void*);

namespace {
// Both counters are constant-initialized, so they are usable even when an allocation happens
// before the dynamic initializers of the program have run.
std::atomic<long long> g_current{0};
std::atomic<long long> g_peak{0};
// Adds a signed byte change to the running total and raises the peak if the new total passes it.
// It must not allocate, since it runs inside malloc and free.
void Count(long long delta) {
    // fetch_add returns the value before the addition, so delta is added again to get the total
    // that this call produced.
    const long long now = g_current.fetch_add(delta) + delta;
    long long peak = g_peak.load();
    // A failed exchange reloads peak with the value another thread stored, so the loop either
    // retries against that value or stops because it is already high enough. The peak therefore
    // never moves down here.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}
} // namespace

// Counts the usable size of the block, not the requested size, so that free, which only knows the
// pointer, later subtracts the same amount.
extern "C" void* malloc(std::size_t size) {
    void* p = __libc_malloc(size);
    if (p)
        Count(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
    void* p = __libc_calloc(n, size);
    if (p)
        Count(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
extern "C" void* realloc(void* old, std::size_t size) {
    // The old size has to be read before the call, because the old pointer may no longer be valid
    // afterwards.
    const long long before = old ? static_cast<long long>(malloc_usable_size(old)) : 0;
    void* p = __libc_realloc(old, size);
    if (p)
        Count(static_cast<long long>(malloc_usable_size(p)) - before);
    else if (size == 0)
        Count(-before);
    return p;
}
extern "C" void free(void* p) {
    if (p)
        Count(-static_cast<long long>(malloc_usable_size(p)));
    __libc_free(p);
}

namespace {

using namespace kestrova;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 4000, kHeight = 3000;

// Deterministic texture: gradients, a sine pattern and noise from a fixed LCG.
std::vector<std::uint8_t> PhotoPixels(unsigned seed) {
    const std::size_t stride = RowStride(kWidth, 3);
    std::vector<std::uint8_t> pixels(stride * kHeight);
    std::uint32_t state = 12345u + seed * 7919u;
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = pixels.data() + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < kWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 28) - 8;
            const double wave = 40 * std::sin((x + seed * 100) * 0.013) * std::cos(y * 0.021);
            row[3 * x] =
                static_cast<std::uint8_t>(std::clamp(x * 160 / kWidth + 40 + noise, 0, 255));
            row[3 * x + 1] =
                static_cast<std::uint8_t>(std::clamp(static_cast<int>(110 + wave) + noise, 0, 255));
            row[3 * x + 2] =
                static_cast<std::uint8_t>(std::clamp(y * 180 / kHeight + 30 - noise, 0, 255));
        }
    }
    return pixels;
}

// The minimal reference: libjpeg-turbo decode at 1/8 into BGR, a box downscale into
// 140 x 105 (fit, no enlarging), encode at 50 to memory.
std::size_t ReferenceThumbnail(const std::string& path) {
    const MappedFile file(path, "cannot read");
    jpeg_decompress_struct d{};
    jpeg_error_mgr e{};
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.Bytes().data(), static_cast<unsigned long>(file.Bytes().size()));
    jpeg_read_header(&d, TRUE);
    d.scale_num = 1;
    d.scale_denom = 8;
    d.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&d);
    const int w = static_cast<int>(d.output_width), h = static_cast<int>(d.output_height);
    std::vector<std::uint8_t> decoded(static_cast<std::size_t>(w) * h * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = decoded.data() + static_cast<std::size_t>(d.output_scanline) * w * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);

    const double s = std::min({140.0 / w, 105.0 / h, 1.0});
    const int tw = static_cast<int>(w * s), th = static_cast<int>(h * s);
    std::vector<std::uint8_t> small(static_cast<std::size_t>(tw) * th * 3);
    for (int ty = 0; ty < th; ++ty) {
        const int y0 = ty * h / th, y1 = std::max(y0 + 1, (ty + 1) * h / th);
        for (int tx = 0; tx < tw; ++tx) {
            const int x0 = tx * w / tw, x1 = std::max(x0 + 1, (tx + 1) * w / tw);
            unsigned sum[3] = {0, 0, 0};
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += decoded[(static_cast<std::size_t>(y) * w + x) * 3 + c];
            const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 3; ++c)
                small[(static_cast<std::size_t>(ty) * tw + tx) * 3 + c] =
                    static_cast<std::uint8_t>((sum[c] + n / 2) / n);
        }
    }

    jpeg_compress_struct c{};
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&c, &out, &outSize);
    c.image_width = static_cast<JDIMENSION>(tw);
    c.image_height = static_cast<JDIMENSION>(th);
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 50, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = small.data() + static_cast<std::size_t>(c.next_scanline) * tw * 3;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::free(out);
    return outSize;
}

// The program's thumbnail: load for the box, ScaledCopy, encode at 50.
std::size_t ProgramThumbnail(const std::string& path) {
    const auto photo = OpenPhoto(path, 140, 105);
    if (!photo)
        std::abort();
    const auto thumbnail = photo->ScaledCopy(140, 105);
    return thumbnail->EncodeJpegToMemory(50).size();
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Median over rounds of the time one pass over all photos takes.
double MedianPass(const std::vector<std::string>& photos, int rounds,
                  const std::function<void(const std::string&)>& work) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (const std::string& p : photos)
            work(p);
        times.push_back(Seconds(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    bool check = false;
    int photoCount = 4, rounds = 7;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--check")
            check = true;
        else if (arg == "--photos" && i + 1 < argc)
            photoCount = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    char pattern[] = "/tmp/kestrova-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::filesystem::path folder = pattern;
    std::vector<std::string> photos;
    std::uintmax_t bytes = 0;
    for (int i = 0; i < photoCount; ++i) {
        auto pixels = PhotoPixels(static_cast<unsigned>(i));
        const PixelView view{
            pixels.data(), static_cast<std::ptrdiff_t>(RowStride(kWidth, 3)), 3, kWidth, kHeight,
            true};
        const auto jpeg = EncodeJpeg(view, 90);
        const std::string path = (folder / ("photo" + std::to_string(i) + ".jpg")).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()),
                   static_cast<std::streamsize>(jpeg.size()));
        photos.push_back(path);
        bytes += jpeg.size();
    }
    std::printf("photos: %d of %dx%d, %.1f MB each on average\n", photoCount, kWidth, kHeight,
                static_cast<double>(bytes) / photoCount / 1e6);
    bool ok = true;

    // Warm the file cache and both code paths.
    for (const std::string& p : photos) {
        ReferenceThumbnail(p);
        ProgramThumbnail(p);
    }
    // Alternate the two, so that load from other processes hits both alike.
    std::vector<double> ours, reference;
    for (int r = 0; r < rounds; ++r) {
        reference.push_back(
            MedianPass(photos, 1, [](const std::string& p) { ReferenceThumbnail(p); }));
        ours.push_back(MedianPass(photos, 1, [](const std::string& p) { ProgramThumbnail(p); }));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(reference.begin(), reference.end());
    const double oursPer = ours[ours.size() / 2] / photoCount;
    const double referencePer = reference[reference.size() / 2] / photoCount;
    const double ratio = oursPer / referencePer;
    std::printf("thumbnail: %.2f ms per photo, minimal libjpeg-turbo reference %.2f ms: ratio %.3f "
                "(goal <= 1.15)\n",
                oursPer * 1e3, referencePer * 1e3, ratio);
    ok = ok && ratio <= 1.15;

    // vipsthumbnail in batch mode over the same photos, when installed.
    if (std::system("command -v vipsthumbnail >/dev/null 2>&1") == 0) {
        std::string command =
            "vipsthumbnail -s 140x105 -o '" + (folder / "%s-vips.jpg[Q=50]").string() + "'";
        for (const std::string& p : photos)
            command += " '" + p + "'";
        std::vector<double> times;
        for (int r = 0; r < 3; ++r) {
            const auto start = Clock::now();
            if (std::system(command.c_str()) != 0)
                break;
            times.push_back(Seconds(Clock::now() - start));
        }
        if (!times.empty()) {
            std::sort(times.begin(), times.end());
            const double vipsPer = times[times.size() / 2] / photoCount;
            std::printf("vipsthumbnail (batch): %.2f ms per photo: ours / vips ratio %.3f\n",
                        vipsPer * 1e3, oursPer / vipsPer);
        }
    } else {
        std::printf("vipsthumbnail: not installed, skipped\n");
    }

    // Peak heap of one thumbnail against the 1/8-scale decoded picture.
    const long long eighth =
        static_cast<long long>(RowStride(ReducedSide(kWidth, 8), 3)) * ReducedSide(kHeight, 8);
    g_peak.store(g_current.load());
    const long long base = g_current.load();
    ProgramThumbnail(photos[0]);
    const long long peak = g_peak.load() - base;
    const double memoryRatio = static_cast<double>(peak) / static_cast<double>(eighth);
    std::printf("peak heap of one thumbnail: %lld bytes, 1/8-scale picture %lld bytes: ratio %.2f "
                "(goal < 3)\n",
                peak, eighth, memoryRatio);
    ok = ok && memoryRatio < 3;

    // Header-only reads against a full decode of the same file.
    const double full = MedianPass(photos, 3,
                                   [](const std::string& p) {
                                       if (!OpenPhoto(p, 0, 0))
                                           std::abort();
                                   }) /
                        photoCount;
    const int many = 200;
    const double dims = MedianPass(photos, 3,
                                   [](const std::string& p) {
                                       for (int i = 0; i < many; ++i)
                                           if (ReadPhotoDimensions(p).width != kWidth)
                                               std::abort();
                                   }) /
                        photoCount / many;
    const double embedded = MedianPass(photos, 3,
                                       [](const std::string& p) {
                                           for (int i = 0; i < many; ++i) {
                                               JpegImage photo(p);
                                               std::time_t date = 0;
                                               std::string packet;
                                               photo.ReadEmbedded(&date, &packet);
                                           }
                                       }) /
                            photoCount / many;
    std::printf("full decode %.2f ms; ReadPhotoDimensions %.1f us: %.0fx faster; ReadEmbedded "
                "%.1f us: %.0fx faster (goal >= 50x)\n",
                full * 1e3, dims * 1e6, full / dims, embedded * 1e6, full / embedded);
    ok = ok && full / dims >= 50 && full / embedded >= 50;

    std::filesystem::remove_all(folder);
    std::printf("%s\n", ok ? "all goals met" : "GOAL MISSED");
    return check && !ok ? 1 : 0;
}
