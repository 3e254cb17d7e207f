// The desktop program's start on a large library against listing the same catalog.
//
// Builds a library of PHOTOS photos (default 100,000) that are already in the catalog with
// their thumbnails, in the pictures folder that the start-up import searches, so that a
// start finds nothing new. Then times, as whole processes (wall time, median of ROUNDS):
//   - `kestrova-cli list` of the same catalog, its output thrown away;
//   - `kestrova` on Qt's offscreen platform from its start to the main window's first
//     paint (the line "Main window painted." in its log), after which it is stopped;
// and prints the ratio (goal: at most 1.5x) and the program's peak resident memory
// (goal: under 250 MB).
//
// Usage: bench_main_startup [--photos N] [--rounds N] [--folder DIR]

#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "imaging/photo_files.h"
#include "imaging/photo_image.h"
#include "imaging/pixel_view.h"
#include "imaging/thumbnail_picture.h"

#include "bench_support.h"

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

extern char** environ;

using namespace kestrova;
using namespace kestrova::bench;
namespace fs = std::filesystem;

namespace {

std::string ProgramFolder() {
    return fs::canonical("/proc/self/exe").parent_path().parent_path().string();
}

struct Home {
    std::string root, pictures, data, config;
};

void UseHome(const Home& home) {
    setenv("HOME", home.root.c_str(), 1);
    setenv("XDG_PICTURES_DIR", home.pictures.c_str(), 1);
    setenv("XDG_DATA_HOME", (home.root + "/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home.root + "/run").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KESTROVA_LOG_DIR", home.data.c_str(), 1);
    unsetenv("KESTROVA_HOME");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}

void BuildLibrary(const Home& home, int photos) {
    std::printf("building a library of %d photos...\n", photos);
    const std::vector<std::uint8_t> tiny = [] {
        std::vector<std::uint8_t> pixels(RowStride(64, 3) * 48, 128);
        PixelView view{pixels.data(), static_cast<std::ptrdiff_t>(RowStride(64, 3)), 3, 64, 48,
                       true};
        return ImageFromView(kJpegImageKind, view)->EncodeJpegToMemory(75);
    }();
    const std::string first = home.root + "/one.jpg";
    WriteBytes(first, tiny);
    fs::create_directories(home.data);
    PhotoCatalog catalog;
    catalog.Open(home.data + "/tarnwell.db");
    ThumbnailCache cache;
    cache.Open(home.data + "/tarnwell.thumbs", catalog.CatalogGuid());
    const std::vector<std::uint8_t> thumbnail = MakeThumbnailJpeg(first);
    CatalogChange change(catalog);
    ThumbnailCache::Batch batch(cache);
    for (int i = 0; i < photos; ++i) {
        const int folderNumber = i / 15;
        const std::string folder = home.pictures + "/" + std::to_string(2000 + folderNumber / 12) +
                                   "/" + std::to_string(folderNumber % 12 + 1) + " - outing";
        if (i % 15 == 0)
            fs::create_directories(folder);
        const std::string path = folder + "/DSC" + std::to_string(10000 + i) + ".jpg";
        // A file system allows some 65,000 links to one file: a fresh copy every 50,000.
        if (i > 0 && i % 50000 == 0)
            fs::copy_file(first, first + std::to_string(i));
        fs::create_hard_link(i < 50000 ? first : first + std::to_string(i / 50000 * 50000), path);
        const AssetRef photo = catalog.AddAsset(path, false);
        cache.PutEncoded(photo.AssetID(), thumbnail);
    }
    batch.Done();
    change.Done();
}

pid_t Spawn(const std::vector<std::string>& args, bool quiet) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool LogHas(const std::string& log, const char* line) {
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find(line) != std::string::npos;
}

double TimeList(const std::string& cli) {
    return Seconds([&] {
        const pid_t pid = Spawn({cli, "list"}, false);
        int status = 0;
        waitpid(pid, &status, 0);
    });
}

// Seconds to the first paint, and the peak resident set in megabytes.
std::pair<double, double> TimeStart(const std::string& program, const std::string& log) {
    fs::remove(log);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = Spawn({program}, true);
    double seconds = -1;
    while (seconds < 0) {
        if (LogHas(log, "Main window painted.")) {
            seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            std::printf("kestrova ended before its window was painted\n");
            return {-1, 0};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

} // namespace

int main(int argc, char** argv) {
    int photos = 100000;
    int rounds = 3;
    std::string given;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--photos") == 0)
            photos = std::max(10, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--folder") == 0)
            given = argv[i + 1];
    }
    const std::string base = ScratchFolder(given);
    if (base.empty())
        return 1;
    Home home{base + "/home", base + "/home/Pictures", base + "/home/share/Kestrova",
              base + "/home/config"};
    fs::create_directories(home.pictures);
    fs::create_directories(home.root + "/run");
    fs::permissions(home.root + "/run", fs::perms::owner_all);
    UseHome(home);
    BuildLibrary(home, photos);
    const std::string folder = ProgramFolder();
    const std::string cli = folder + "/src/cli/kestrova-cli";
    const std::string program = folder + "/src/main/kestrova";
    // The log that tells the first paint; no tip to wait on, no embedding question.
    for (const char* pref : {"EnableLogging", "DontShowAddFolderTip", "Sync"}) {
        const pid_t pid = Spawn({cli, "pref", pref, "1"}, true);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    const std::string log = home.data + "/debug.log";
    // Warm: the first start settles the folder choice and reads the library once.
    TimeStart(program, log);
    TimeList(cli);
    std::vector<double> lists, starts, ratios;
    double peak = 0;
    for (int round = 0; round < rounds; ++round) {
        const double list = TimeList(cli);
        const auto [start, megabytes] = TimeStart(program, log);
        if (start < 0)
            return 1;
        lists.push_back(list);
        starts.push_back(start);
        ratios.push_back(start / list);
        peak = std::max(peak, megabytes);
    }
    std::printf("library of %d photos, %d rounds (median)\n", photos, rounds);
    std::printf("  kestrova-cli list            %8.3f s\n", Median(lists));
    std::printf("  kestrova to first paint      %8.3f s\n", Median(starts));
    std::printf("  start / list                 %8.2fx   (goal: at most 1.5x)\n", Median(ratios));
    std::printf("  peak resident memory         %8.1f MB (goal: under 250 MB)\n", peak);
    fs::remove_all(base);
    return 0;
}
