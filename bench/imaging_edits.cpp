// Timed tool: the edit kernels and lossless rotation against references measured in the
// same run, on a 12-megapixel picture. Prints one line per measure with its ratio to the
// reference and the goal:
//   ZodoRureve <= 3x, Make B & W and Make Sepia <= 1.5x one pass of a 256-entry lookup
//   table over the same pixels; one red-eye click < 1/100 of that pass; lossless rotation
//   <= 1.1x jpegtran (whole process, same file); `kestrova-cli edit PHOTO right` as a whole
//   process <= 1.1x `jpegtran -rotate 90 -trim -copy all` of the same photo, in CPU time
//   (user + system of the child).
// Each kernel figure is the best of several runs (the least disturbed by other work); the
// two processes run in turn, and each figure is the median of its runs.
// Usage: bench_imaging_edits [--runs N] [--cli PATH-TO-kestrova-cli]

#include "imaging/edits/red_eye.h"
#include "imaging/edits/tone.h"
#include "imaging/edits/zodo_rureve.h"
#include "imaging/lossless_rotation.h"
#include "imaging/pixel_view.h"

#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

struct Picture {
    std::vector<std::uint8_t> bytes;
    std::size_t stride = RowStride(kWidth, 3);
    Picture() : bytes(RowStride(kWidth, 3) * kHeight) {}
    PixelView View() {
        return {bytes.data(), static_cast<std::ptrdiff_t>(stride), 3, kWidth, kHeight, true};
    }
};

void FillPicture(Picture& picture) {
    std::uint32_t state = 7;
    for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = picture.bytes.data() + y * picture.stride;
        for (int x = 0; x < kWidth; ++x) {
            state = state * 1664525u + 1013904223u;
            const int noise = static_cast<int>(state >> 27);
            row[x * 3] = static_cast<std::uint8_t>((x / 16 + noise) & 255);
            row[x * 3 + 1] = static_cast<std::uint8_t>((y / 12 + noise) & 255);
            row[x * 3 + 2] = static_cast<std::uint8_t>(((x + y) / 28 + noise) & 255);
        }
    }
    // A red pupil for the red-eye click, on skin.
    for (int y = 1450; y < 1550; ++y)
        for (int x = 1950; x < 2050; ++x) {
            std::uint8_t* p = picture.bytes.data() + y * picture.stride + x * 3;
            const int d2 = (x - 2000) * (x - 2000) + (y - 1500) * (y - 1500);
            p[0] = d2 <= 100 ? 30 : 150;
            p[1] = d2 <= 100 ? 30 : 170;
            p[2] = 220;
        }
}

double BestSeconds(int runs, const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(end - start).count());
    }
    return best;
}

void Report(const char* name, double seconds, double reference, double goal, bool below) {
    const double ratio = seconds / reference;
    const bool met = below ? ratio < goal : ratio <= goal;
    std::printf("%-34s %9.3f ms  ratio %7.4f  goal %s %.4g  %s\n", name, seconds * 1e3, ratio,
                below ? "<" : "<=", goal, met ? "met" : "MISSED");
}

// Runs a program to its end, its output thrown away; false when it fails. `cpuSeconds`
// (when given) gets the user and system time the child spent.
bool RunProgram(std::vector<std::string> args, double* cpuSeconds = nullptr) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started)
        return false;
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (cpuSeconds)
        *cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

// `kestrova-cli edit PHOTO right` against jpegtran turning the same photo, each as a whole
// process, in CPU time; the runs alternate so that both meet the same machine.
void CompareEditCommand(const std::string& cli, const char* jpegtran, const fs::path& folder,
                        const std::string& photoBytesFrom, int runs) {
    // The command's own world: its catalog, settings and log in the scratch folder.
    const fs::path home = folder / "home";
    const fs::path pictures = home / "Pictures";
    fs::create_directories(pictures);
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    ::setenv("KESTROVA_LOG_DIR", (home / "share").c_str(), 1);
    ::setenv("KESTROVA_HOME", (home / "share" / "Kestrova").c_str(), 1);
    const std::string photo = (pictures / "photo.jpg").string();
    fs::copy_file(photoBytesFrom, photo, fs::copy_options::overwrite_existing);
    if (!RunProgram({cli, "import", "--yes", pictures.string()})) {
        std::printf("kestrova-cli edit: %s import failed, skipped\n", cli.c_str());
        return;
    }
    const std::string turned = (folder / "jpegtran-edit.jpg").string();
    std::vector<double> ours;
    std::vector<double> reference;
    bool failed = false;
    for (int i = 0; i < runs + 1; ++i) {
        double external = 0;
        double edit = 0;
        failed |= !RunProgram(
            {jpegtran, "-rotate", "90", "-trim", "-copy", "all", "-outfile", turned, photo},
            &external);
        failed |= !RunProgram({cli, "edit", photo, "right"}, &edit);
        if (i == 0)
            continue; // the first of each settles the page cache and the catalog
        reference.push_back(external);
        ours.push_back(edit);
    }
    if (failed)
        std::printf("kestrova-cli edit or jpegtran failed in a run\n");
    std::printf("%-34s %9.3f ms  (reference, CPU)\n", "jpegtran -rotate 90 -trim -copy all",
                Median(reference) * 1e3);
    Report("kestrova-cli edit PHOTO right (CPU)", Median(ours), Median(reference), 1.1, false);
    std::printf("load average %.2f\n", LoadAverage());
}

} // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::string cli =
        (fs::canonical("/proc/self/exe").parent_path().parent_path() / "src/cli/kestrova-cli")
            .string();
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--cli") == 0)
            cli = argv[i + 1];
    }

    Picture source;
    FillPicture(source);
    Picture target = source;

    // Reference: one pass of a 256-entry table over every pixel byte.
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<std::uint8_t>(255 - i);
    const double lutPass = BestSeconds(runs, [&] {
        const PixelView from = source.View();
        const PixelView to = target.View();
        for (int y = 0; y < kHeight; ++y) {
            const std::uint8_t* s = from.Row(y);
            std::uint8_t* t = to.Row(y);
            for (int x = 0; x < kWidth * 3; ++x)
                t[x] = table[s[x]];
        }
    });
    std::printf("%-34s %9.3f ms  (reference)\n", "256-entry table pass, 12 MP", lutPass * 1e3);

    const double zodo = BestSeconds(runs, [&] {
        std::memcpy(target.bytes.data(), source.bytes.data(), source.bytes.size());
        ZodoRureve(target.View());
    });
    const double copy = BestSeconds(
        runs, [&] { std::memcpy(target.bytes.data(), source.bytes.data(), source.bytes.size()); });
    Report("ZodoRureve", zodo - copy, lutPass, 3.0, false);
    Report("Make B & W",
           BestSeconds(runs, [&] { MakeBlackAndWhite(source.View(), target.View()); }), lutPass,
           1.5, false);
    Report("Make Sepia", BestSeconds(runs, [&] { MakeSepia(source.View(), target.View()); }),
           lutPass, 1.5, false);

    // One click as the editor makes it: copy the work box, repair from the copy (timed with
    // putting the unrepaired eye back first, so every click has work to do).
    const RedEyeWorkBox work = MakeRedEyeWorkBox(kWidth, kHeight, 2001, 1499);
    std::vector<std::uint8_t> boxCopy(static_cast<std::size_t>(work.box.Width()) *
                                      work.box.Height() * 3);
    const double click = BestSeconds(runs * 5, [&] {
        PixelView photo = target.View();
        PixelView box = photo;
        box.pixels = photo.Row(work.box.top) + work.box.left * 3;
        box.width = work.box.Width();
        box.height = work.box.Height();
        const PixelView copyView{boxCopy.data(), box.width * 3, 3, box.width, box.height, true};
        CopyPixels(PixelView{source.View().Row(work.box.top) + work.box.left * 3,
                             static_cast<std::ptrdiff_t>(source.stride), 3, box.width, box.height,
                             true},
                   box);
        CopyPixels(box, copyView);
        RepairRedEye(copyView, box, work.clickX, work.clickY, work.borders);
    });
    Report("Red-eye click", click, lutPass, 0.01, true);

    // Lossless rotation against jpegtran started as a process on the same file.
    const char* jpegtran = "/usr/bin/jpegtran";
    if (::access(jpegtran, X_OK) != 0) {
        std::printf("lossless rotation: jpegtran not installed, skipped\n");
        return 0;
    }
    const fs::path folder =
        fs::temp_directory_path() / ("kestrova-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    {
        tjhandle handle = tjInitCompress();
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        tjCompress2(handle, source.bytes.data(), kWidth, static_cast<int>(source.stride), kHeight,
                    TJPF_BGR, &jpeg, &size, TJSAMP_420, 90, 0);
        FILE* out = std::fopen((folder / "photo.jpg").c_str(), "wb");
        std::fwrite(jpeg, 1, size, out);
        std::fclose(out);
        tjFree(jpeg);
        tjDestroy(handle);
        std::printf("%-34s %9.1f MB\n", "12 MP test photo", size / 1e6);
    }
    const std::string photo = (folder / "photo.jpg").string();
    const std::string rotated = (folder / "jpegtran.jpg").string();
    const double external = BestSeconds(runs, [&] {
        RunProgram(
            {jpegtran, "-rotate", "90", "-trim", "-copy", "all", "-outfile", rotated, photo});
    });
    std::printf("%-34s %9.3f ms  (reference)\n", "jpegtran -rotate 90, whole process",
                external * 1e3);
    LosslessRotator rotator;
    const std::string ours = (folder / "ours.jpg").string();
    Report("Transform (file to file)",
           BestSeconds(runs, [&] { rotator.Transform(photo, ours, 90); }), external, 1.1, false);
    // In place, flushed to the disk and renamed: what the editor does (four quarter turns
    // of the same file, one measured at a time).
    Report("RotatePhotoFile (durable, in place)",
           BestSeconds(runs, [&] { rotator.RotatePhotoFile(photo, 90); }), external, 1.1, false);
    CompareEditCommand(cli, jpegtran, folder, photo, std::max(runs, 9));
    fs::remove_all(folder);
    return 0;
}
