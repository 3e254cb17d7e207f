// Thumbnails of every still format on 12-megapixel files, in-process, against the tool a
// user would pick for that format, started per file, side by side in one run on the same
// files (warm cache):
//   HEIC  heif-thumbnailer -s 140 (libheif's own thumbnailer) and vipsthumbnail
//   RAW   `simple_dcraw -e` (LibRaw's preview extraction; dcraw_emu has no -e in 0.20) followed by
//   vipsthumbnail of the
//         preview, and `exiftool -b -PreviewImage` piped to vipsthumbnail
//   PNG, WebP, TIFF  vipsthumbnail
// Prints one line per format and reference:
//   FORMAT  ours_ms  REFERENCE  theirs_ms  ratio (theirs / ours; goal: >= 1.0, RAW >= 2.0)
// The files are made first: a grainy 4000 x 3000 picture (camera-like detail) encoded by
// heif-enc (quality 50, no thumbnail item, so the whole picture is decoded on both sides),
// ImageMagick (PNG, LZW TIFF), cwebp (quality 80), and the test build's DNG writer (a
// 16-bit sensor mosaic with a full-size quality-90 JPEG preview).
//   bench_imaging_formats [--rounds N]

#include "bench_support.h"
#include "imaging/thumbnail_picture.h"
#include "platform/child_program.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

bool Run(const std::vector<std::string>& arguments) {
    return RunProgramAndWait(arguments).Succeeded();
}

bool Shell(const std::string& command) {
    return Run({"/bin/sh", "-c", command});
}

double PerRunMs(int rounds, const std::function<bool()>& once) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        bool ok = true;
        times.push_back(bench::Seconds([&] { ok = once(); }));
        if (!ok) {
            std::fprintf(stderr, "a run failed\n");
            std::exit(1);
        }
    }
    return bench::Median(times) * 1000.0;
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));
    const fs::path dir =
        fs::temp_directory_path() / ("kestrova-formats-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string d = dir.string();
    bench::WriteBytes(d + "/scene.jpg", bench::CameraLikeJpeg(7, 4000, 3000, 95));
    const std::string dng =
        (fs::absolute(argv[0]).parent_path().parent_path() / "tests/make_test_dng").string();
    const bool made =
        Shell("cd '" + d +
              "' && convert scene.jpg -depth 8 ppm:scene.ppm && convert scene.jpg scene.png" +
              " && convert scene.jpg -compress lzw scene.tif && cwebp -quiet -q 80 scene.jpg -o "
              "scene.webp" +
              " && heif-enc -q 50 -o scene.heic scene.jpg >/dev/null && convert scene.jpg -quality "
              "90 preview.jpg" +
              " && '" + dng + "' scene.ppm preview.jpg scene.dng 1 '2021:06:15 10:20:30'");
    if (!made) {
        std::fprintf(stderr, "the sample files could not be made (convert, cwebp, heif-enc, %s)\n",
                     dng.c_str());
        return 1;
    }
    bench::ReadAll({d + "/scene.heic", d + "/scene.png", d + "/scene.tif", d + "/scene.webp",
                    d + "/scene.dng"});
    auto ours = [&](const std::string& name) {
        return PerRunMs(rounds, [&] { return !MakeThumbnailJpeg(d + "/" + name).empty(); });
    };
    auto report = [](const char* format, double mine, const char* reference, double theirs) {
        std::printf("%-5s %8.1f  %-34s %8.1f  %5.2f\n", format, mine, reference, theirs,
                    theirs / mine);
    };
    const std::string out = d + "/out.jpg";
    auto vips = [&](const std::string& name) {
        return PerRunMs(rounds, [&] {
            return Run({"vipsthumbnail", d + "/" + name, "--size", "140x105", "-o", out});
        });
    };

    const double heic = ours("scene.heic");
    report("HEIC", heic, "heif-thumbnailer -s 140", PerRunMs(rounds, [&] {
               return Run({"heif-thumbnailer", "-s", "140", d + "/scene.heic", d + "/out.png"});
           }));
    report("HEIC", heic, "vipsthumbnail", vips("scene.heic"));

    const double raw = ours("scene.dng");
    report("RAW", raw, "simple_dcraw -e + vipsthumbnail", PerRunMs(rounds, [&] {
               return Shell("simple_dcraw -e '" + d + "/scene.dng' && vipsthumbnail '" + d +
                            "/scene.dng.thumb.jpg' --size 140x105 -o '" + out + "'");
           }));
    report("RAW", raw, "exiftool -b -PreviewImage | vips", PerRunMs(rounds, [&] {
               return Shell("exiftool -b -PreviewImage '" + d +
                            "/scene.dng' | vipsthumbnail stdin --size 140x105 -o '" + out + "'");
           }));
    for (const char* name : {"scene.png", "scene.webp", "scene.tif"}) {
        const std::string format = fs::path(name).extension().string().substr(1);
        report(format == "png"    ? "PNG"
               : format == "webp" ? "WebP"
                                  : "TIFF",
               ours(name), "vipsthumbnail", vips(name));
    }
    fs::remove_all(dir);
    return 0;
}
