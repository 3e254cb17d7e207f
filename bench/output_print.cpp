// "4x6 prints" of 24 photos to a PDF file: time per page, and the peak memory the print
// adds, against one full-size decoded photo (the reference measured in the same run).
// Prints:  per_page_ms  peak_extra_MB  full_photo_MB  ratio (must stay below 4).

#include "imaging/photo_files.h"
#include "output/pdf_file_printer.h"
#include "output/print_job.h"

#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kestrova;

namespace {

// Peak resident memory so far, in bytes (VmHWM), and the current one (VmRSS).
long long StatusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string name;
    // Takes the first word of each line and drops the rest unless it matches, so the key must
    // include the colon. "VmRSS: 51200 kB" gives 52428800; a key that isn't found gives 0.
    while (status >> name) {
        long long kb = 0;
        if (name == key && status >> kb)
            return kb * 1024;
        std::getline(status, name);
    }
    return 0;
}

void ResetPeak() {
    // Writing 5 makes the kernel set VmHWM back to the current resident size. The temporary stream
    // is flushed and closed at the end of the statement, so the reset has happened before the next
    // reading.
    std::ofstream("/proc/self/clear_refs") << "5";
}

class FilePhotos final : public PrintPhotoSource {
public:
    void Add(PrintPhotoInfo info) { m_info.push_back(std::move(info)); }
    int Count() const override { return static_cast<int>(m_info.size()); }
    const PrintPhotoInfo& Info(int i) const override { return m_info.at(i); }
    // No ready-made small picture is on offer: the answer is null for every index.
    std::unique_ptr<PhotoImage> Thumbnail(int) override { return nullptr; }

private:
    std::vector<PrintPhotoInfo> m_info;
};

class QuietProgress final : public PrintProgress {
public:
    void Show(const std::string&, const std::string&, const std::string&) override {}
    bool ProcessEvents(int ms) override {
        // Waits are cut to 2 ms, so a longer pause asked for by the job doesn't swell the time per
        // page.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 2)));
        return false;
    }
    void Close() override {}
};

// A 12-megapixel photo with structure (gradients and blocks), so the codec works as on a
// real one.
void WriteSyntheticPhoto(const std::string& path, int width, int height, int seed) {
    const std::size_t stride = RowStride(width, 3);
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pixels.data() + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            // A left-to-right ramp shifted by the seed: at x 2000 of 4000 with seed 1 it is 127 +
            // 40 = 167. Sums over 255 wrap.
            row[3 * x] = static_cast<std::uint8_t>((x * 255 / width + seed * 40) & 255);
            // A top-to-bottom ramp XORed with a value that steps by 16 every 64 pixels, which
            // gives the hard block edges.
            row[3 * x + 1] = static_cast<std::uint8_t>((y * 255 / height) ^ ((x / 64) * 16));
            row[3 * x + 2] = static_cast<std::uint8_t>(((x + y) / 8 + seed * 13) & 255);
        }
    }
    // The view only points into pixels, which must stay alive until the encoding is done.
    PixelView view{pixels.data(), static_cast<std::ptrdiff_t>(stride), 3, width, height, true};
    const auto bytes = ImageFromView(kJpegImageKind, view)->EncodeJpegToMemory(90);
    // The temporary stream closes with this statement, so the file is complete before main copies
    // or opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    // Must come before the QGuiApplication, which picks its platform when constructed. The 1
    // replaces a value already set in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kestrova-bench-print-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    constexpr int kWidth = 4000, kHeight = 3000, kPhotos = 24;
    FilePhotos photos;
    // Even photos are 4000 × 3000 and odd ones 3000 × 4000. Since i % 4 keeps the parity, the
    // copies follow suit (photo 23 repeats photo 3) and each orientation occurs twelve times.
    for (int i = 0; i < kPhotos; ++i) {
        const std::string path = (dir / ("photo" + std::to_string(i) + ".jpg")).string();
        // Four distinct files, reused: the decoder sees the same work for each photo.
        if (i < 4)
            WriteSyntheticPhoto(path, i % 2 ? kHeight : kWidth, i % 2 ? kWidth : kHeight, i);
        else
            std::filesystem::copy_file(dir / ("photo" + std::to_string(i % 4) + ".jpg"), path);
        photos.Add({path, "photo" + std::to_string(i), "", 0});
    }

    // Reference: one full-size decode.
    ResetPeak();
    const long long before = StatusBytes("VmRSS:");
    const auto fullStart = std::chrono::steady_clock::now();
    // Declared outside the block so the size outlives the picture, which is freed at the closing
    // brace and isn't held while the print is measured.
    long long fullBytes = 0;
    {
        auto full = OpenPhoto((dir / "photo0.jpg").string(), 0, 0);
        fullBytes = static_cast<long long>(full->View().stride) * full->Size().height;
    }
    const double fullMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - fullStart)
            .count();

    const std::string out = (dir / "prints.pdf").string();
    PdfPrintService service(out);
    PrintSettings settings = MakePrintSettings(service);
    QuietProgress progress;
    // Reset, baseline, job, then peak: in another order the peak would include the photo making
    // and the reference decode above.
    ResetPeak();
    const long long base = StatusBytes("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    const PrintResult result = RunPrintJob(settings, photos, service, progress, "Kestrova");
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // What the job added at its highest point: a peak of 150 MB over a baseline of 60 MB counts as
    // 90 MB.
    const long long peak = StatusBytes("VmHWM:") - base;
    // Done before the result is looked at, so a failed print leaves no scratch files either. The
    // PDF goes with them.
    std::filesystem::remove_all(dir);
    if (!result.printed) {
        std::fprintf(stderr, "print failed: %s\n", result.error.c_str());
        return 1;
    }
    (void)before;
    // Against a decoded photo of 36,000,000 bytes, a peak of 90,000,000 gives 2.5 and exit status
    // 0, while 144,000,000 gives exactly 4 and exit status 1.
    const double ratio = static_cast<double>(peak) / static_cast<double>(fullBytes);
    std::printf("pages\t%d\nper_page_ms\t%.1f\nfull_decode_ms\t%.1f\npeak_extra_MB\t%.1f\n"
                "full_photo_MB\t%.1f\nmemory_ratio\t%.2f (limit 4)\n",
                result.pages, ms / result.pages, fullMs, peak / 1048576.0, fullBytes / 1048576.0,
                ratio);
    return ratio < 4 ? 0 : 1;
}
