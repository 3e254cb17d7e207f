// Sharing 12-megapixel photos: a copy run's checked copy against a plain flushed copy, and
// the e-mail's reduced copy against decoding the photo alone (both references measured in
// the same run). Prints, per photo:
//   copy_ms  plain_ms  copy_ratio (flush, read-back check and no-replace naming)
//   mail_ms  decode_ms mail_ratio (scaling, encoding and writing over the decode)
//   photo_KB copy_KB   size_ratio (how much smaller the attachment is)

#include "imaging/jpeg_codec.h"
#include "imaging/photo_files.h"
#include "output/copy_job.h"
#include "output/mail_sender.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

double Ms(std::chrono::steady_clock::duration d) {
    // The floating-point duration keeps fractions: 1,500,000 ns gives 1.5, where whole
    // milliseconds would give 1.
    return std::chrono::duration<double, std::milli>(d).count();
}

// A deterministic textured picture, closer to a photo's entropy than flat colour.
std::vector<std::uint8_t> Picture(int width, int height, int seed) {
    const std::size_t stride = RowStride(width, 3);
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height));
    // The generator below is built from XORs and shifts, so a state of zero would stay zero for
    // good. The seeds 0 to 5 keep it non-zero and give each picture its own noise.
    std::uint32_t noise = 2463534242u + static_cast<std::uint32_t>(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            std::uint8_t* p = pixels.data() + stride * static_cast<std::size_t>(y) + 3 * x;
            // Each channel adds 0 to 15 from its own four bits of the noise to a slow ramp, and
            // the cast wraps the sum: at x 3500 with seed 0 and noise 3, 500 + 3 = 503 becomes
            // 247.
            p[0] = static_cast<std::uint8_t>((x / 7 + seed * 31) + (noise & 15));
            p[1] = static_cast<std::uint8_t>((y / 5) + ((noise >> 4) & 15));
            p[2] = static_cast<std::uint8_t>(((x + y) / 9) + ((noise >> 8) & 15));
        }
    }
    return pixels;
}

void PlainFlushedCopy(const std::string& from, const std::string& to) {
    // Overwriting is needed because the warm-up in main copies every photo to the same name.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    // Opened again only to flush: fsync works on the file, not on what this descriptor wrote, so
    // it covers the data copy_file has just written. Without it the time would be mostly that of
    // filling the page cache.
    const int fd = ::open(to.c_str(), O_RDONLY | O_CLOEXEC);
    ::fsync(fd);
    ::close(fd);
}

} // namespace

int main() {
    const fs::path root =
        fs::temp_directory_path() / ("kestrova-bench-share-" + std::to_string(::getpid()));
    // Each kind of copy gets a folder of its own, as the plain and mail copies keep the photo's
    // file name and would otherwise overwrite the originals or each other.
    fs::create_directories(root / "photos");
    fs::create_directories(root / "plain");
    fs::create_directories(root / "copies");
    fs::create_directories(root / "mail");
    constexpr int kPhotos = 6;
    std::vector<std::string> photos;
    for (int i = 0; i < kPhotos; ++i) {
        auto pixels = Picture(4000, 3000, i);
        // Borrows the pixels; the stride must come from the same RowStride call that Picture laid
        // its rows out with.
        const PixelView view{
            pixels.data(), static_cast<std::ptrdiff_t>(RowStride(4000, 3)), 3, 4000, 3000, true};
        const auto bytes = EncodeJpeg(view, 90);
        const std::string path = (root / "photos" / ("IMG_" + std::to_string(i) + ".jpg")).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        photos.push_back(path);
    }

    // Warm the page cache so both sides read from memory.
    for (const std::string& photo : photos)
        PlainFlushedCopy(photo, (root / "plain" / "warm.jpg").string());

    // Shares one clock variable with the later measurements, so each must set it again just before
    // its own loop.
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < photos.size(); ++i)
        PlainFlushedCopy(photos[i], (root / "plain" / fs::path(photos[i]).filename()).string());
    const double plainMs = Ms(std::chrono::steady_clock::now() - start) / kPhotos;

    CopyOptions options;
    options.targetFolder = (root / "copies").string();
    CopyJob job(options);
    // Kept outside the timed part, so the figure covers the copying of photos and not the set-up
    // of the job.
    job.Prepare();
    start = std::chrono::steady_clock::now();
    for (const std::string& photo : photos)
        job.CopyPhoto(photo);
    const double copyMs = Ms(std::chrono::steady_clock::now() - start) / kPhotos;

    start = std::chrono::steady_clock::now();
    // The pictures are dropped at once. This pass is the yardstick for the mail copies below,
    // which start from the same files.
    for (const std::string& photo : photos)
        (void)OpenPhoto(photo, 0, 0);
    const double decodeMs = Ms(std::chrono::steady_clock::now() - start) / kPhotos;

    double photoBytes = 0;
    double copyBytes = 0;
    start = std::chrono::steady_clock::now();
    for (const std::string& photo : photos) {
        const std::string target = (root / "mail" / fs::path(photo).filename()).string();
        WriteReducedMailCopy(photo, target);
    }
    const double mailMs = Ms(std::chrono::steady_clock::now() - start) / kPhotos;
    // Sizes are read after the clock has stopped. file_size throws when a reduced copy is absent,
    // so a missing attachment ends the run and isn't counted as zero bytes.
    for (const std::string& photo : photos) {
        photoBytes += static_cast<double>(fs::file_size(photo));
        copyBytes += static_cast<double>(fs::file_size(root / "mail" / fs::path(photo).filename()));
    }

    // 30 ms against 20 ms prints 1.50, meaning the checked copy takes half as long again as the
    // plain one.
    std::printf("copy_ms %.1f  plain_ms %.1f  copy_ratio %.2f\n", copyMs, plainMs,
                copyMs / plainMs);
    std::printf("mail_ms %.1f  decode_ms %.1f  mail_ratio %.2f\n", mailMs, decodeMs,
                mailMs / decodeMs);
    // The ratio is taken over the totals, so large photos weigh more than small ones; 4000 KB
    // reduced to 400 KB prints 0.100.
    std::printf("photo_KB %.0f  copy_KB %.0f  size_ratio %.3f\n", photoBytes / kPhotos / 1024,
                copyBytes / kPhotos / 1024, copyBytes / photoBytes);
    std::error_code ignored;
    // This overload reports through the error code and doesn't throw, so a failed clean-up leaves
    // the exit status alone.
    fs::remove_all(root, ignored);
    // Only errors collected by the copy job make the run fail; the ratios are for reading and
    // don't affect the status.
    return job.Errors().empty() ? 0 : 1;
}
