// Video clips: the thumbnail of a 1080p H.264 clip in-process against `ffmpegthumbnailer`
// started per clip (the peer file managers use), side by side in one run on the same
// clips; and probing a clip for the catalog on a warm cache against a bare libavformat
// open of the same file. Prints, per measure:
//   thumbnail  ours_ms  ffmpegthumbnailer_ms  ratio (theirs / ours: >= 1.0 is the goal)
//   probe      ours_ms  bare_open_ms          ratio (ours / bare)   goal: ours <= 2 ms
// The clips are made first with ffmpeg: 6 seconds of 1920 x 1080 at 30 frames a second
// with grain (so that they have a phone clip's bit rate), a key frame every 2 seconds.
//   bench_imaging_clip [--clips N] [--rounds N]

#include "bench_support.h"
#include "imaging/clip_frame.h"
#include "imaging/video_clip.h"
#include "platform/child_program.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

double Ms(double seconds) {
    return seconds * 1000.0;
}

bool Run(const std::vector<std::string>& arguments) {
    return RunProgramAndWait(arguments).Succeeded();
}

} // namespace

int main(int argc, char** argv) {
    int clips = 4;
    int rounds = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--clips") == 0)
            clips = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    }
    char pattern[] = "/tmp/kestrova-bench-clip-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    std::vector<std::string> paths;
    for (int c = 0; c < clips; ++c) {
        const std::string path = (root / ("clip" + std::to_string(c) + ".mp4")).string();
        const std::string source =
            "testsrc2=size=1920x1080:rate=30:duration=6,noise=alls=" + std::to_string(10 + c) +
            ":allf=t";
        if (!Run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                  "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "60",
                  path})) {
            std::fprintf(stderr, "ffmpeg could not make the clips\n");
            return 1;
        }
        paths.push_back(path);
    }
    bench::ReadAll(paths);

    // The thumbnail, side by side: ours in this process, theirs a process per clip, each
    // writing a JPEG of about 140 pixels across.
    std::vector<double> ours, theirs;
    for (int r = 0; r < rounds; ++r) {
        for (const std::string& path : paths) {
            std::vector<std::uint8_t> jpeg;
            ours.push_back(bench::Seconds([&] { jpeg = ClipThumbnailJpeg(path); }));
            bench::WriteBytes((root / "ours.jpg").string(), jpeg);
            const std::string out = (root / "theirs.jpg").string();
            bool ok = true;
            theirs.push_back(bench::Seconds([&] {
                ok = Run({"ffmpegthumbnailer", "-i", path, "-o", out, "-s", "140"});
            }));
            if (!ok) {
                std::fprintf(stderr, "ffmpegthumbnailer failed on %s\n", path.c_str());
                return 1;
            }
        }
    }
    const double ourMs = Ms(bench::Median(ours)), theirMs = Ms(bench::Median(theirs));
    std::printf("thumbnail  %8.2f ms  ffmpegthumbnailer %8.2f ms  ratio %.2fx (goal >= 1.0)\n",
                ourMs, theirMs, theirMs / ourMs);

    // Probing, warm: every clip probed many times against opening it bare.
    constexpr int kProbes = 200;
    std::vector<double> probe, bare;
    for (int i = 0; i < kProbes; ++i) {
        const std::string& path = paths[static_cast<std::size_t>(i) % paths.size()];
        probe.push_back(bench::Seconds([&] { (void)ProbeClip(path); }));
        bare.push_back(bench::Seconds([&] {
            AVFormatContext* format = nullptr;
            if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) == 0)
                avformat_close_input(&format);
        }));
    }
    const double probeMs = Ms(bench::Median(probe)), bareMs = Ms(bench::Median(bare));
    std::printf("probe      %8.3f ms  bare open         %8.3f ms  ratio %.2fx (goal <= 2 ms)\n",
                probeMs, bareMs, probeMs / bareMs);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
