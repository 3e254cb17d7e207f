#pragma once
// What the benchmark programs share: timing, camera-like photos, files and a scratch folder.
// Header only: every bench/*.cpp is a program of its own.

#include "imaging/jpeg_segment_index.h"
#include "imaging/photo_files.h"
#include "imaging/photo_image.h"
#include "imaging/pixel_view.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kestrova::bench {

inline double Seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The middle value (the mean of the two middle ones for an even count).
inline double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A textured picture (gradients, a fine checker and noise), so that the JPEG has the size
// and entropy of a camera photo; 4000 x 3000 at quality 90 is a 12-megapixel camera's.
inline std::vector<std::uint8_t> CameraLikeJpeg(unsigned seed, int width = 4000, int height = 3000,
                                                int quality = 90) {
    const std::size_t stride = RowStride(width, 3);
    std::vector<std::uint8_t> pixels(stride * static_cast<std::size_t>(height));
    std::uint32_t noise = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pixels.data() + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = static_cast<int>(noise >> 27);
            const int checker = ((x / 5 + y / 7) & 1) * 20;
            row[3 * x] = static_cast<std::uint8_t>((x * 160 / width + checker + grain) & 0xFF);
            row[3 * x + 1] =
                static_cast<std::uint8_t>((y * 160 / height + grain + seed * 9) & 0xFF);
            row[3 * x + 2] = static_cast<std::uint8_t>(((x + y) / 16 + checker + grain) & 0xFF);
        }
    }
    PixelView view{pixels.data(), static_cast<std::ptrdiff_t>(stride), 3, width, height, true};
    auto image = ImageFromView(kJpegImageKind, view);
    return image->EncodeJpegToMemory(quality);
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads every file once, so that both sides of a comparison start from the page cache.
inline void ReadAll(const std::vector<std::string>& paths) {
    std::vector<char> buffer(1 << 20);
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())))
            ;
    }
}

// The files of one folder, sorted.
inline std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A new folder for the run: `given` when not empty, else a fresh one in the temporary
// folder. Empty when it cannot be made.
inline std::string ScratchFolder(const std::string& given) {
    if (!given.empty()) {
        std::filesystem::create_directories(given);
        return given;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "kestrova-bench-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

// The load of the machine over the last minute, for the report of a noisy run.
inline double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

// A segment of `marker` holding `payload`.
inline std::vector<std::uint8_t> Segment(int marker, const std::string& payload) {
    const std::size_t length = payload.size() + 2;
    std::vector<std::uint8_t> out(payload.size() + 4);
    out[0] = 0xFF;
    out[1] = static_cast<std::uint8_t>(marker);
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = static_cast<std::uint8_t>(length & 0xFF);
    std::memcpy(out.data() + 4, payload.data(), payload.size());
    return out;
}

// `jpeg` as other programs leave it: an Exif block with a rating, an XMP packet of a
// photo organiser (rating, hierarchical keywords, place, date taken) and IPTC-IIM records.
inline std::vector<std::uint8_t>
WithOtherProgramsInformation(const std::vector<std::uint8_t>& jpeg) {
    const std::string exif("Exif\0\0II\x2A\0\x08\0\0\0\x01\0\x46\x47\x03\0\x01\0\0\0\x04\0\0\0"
                           "\0\0\0\0",
                           30);
    const std::string packet =
        std::string(kXmpNamespace) + '\0' +
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
        "rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' "
        "xmlns:lr='http://ns.adobe.com/lightroom/1.0/' "
        "xmlns:photoshop='http://ns.adobe.com/photoshop/1.0/' "
        "xmlns:exif='http://ns.adobe.com/exif/1.0/' xmp:Rating='4' photoshop:City='Lisbon' "
        "photoshop:Country='Portugal' exif:DateTimeOriginal='2019-05-04T10:11:12'>"
        "<lr:hierarchicalSubject><rdf:Bag><rdf:li>Places|Portugal|Lisbon</rdf:li>"
        "<rdf:li>People|Family|Ann</rdf:li><rdf:li>Trips|2019</rdf:li></rdf:Bag>"
        "</lr:hierarchicalSubject></rdf:Description></rdf:RDF></x:xmpmeta>"
        "<?xpacket end='w'?>";
    std::string iim;
    const auto dataset = [&](int record, int number, const std::string& value) {
        iim += {'\x1C', static_cast<char>(record), static_cast<char>(number),
                static_cast<char>(value.size() >> 8), static_cast<char>(value.size() & 0xFF)};
        iim += value;
    };
    dataset(1, 90, "\x1B%G");
    dataset(2, 120, "Tram 28 on the hill");
    dataset(2, 25, "tram");
    dataset(2, 25, "street");
    dataset(2, 90, "Lisbon");
    std::string resources = "8BIM\x04\x04";
    resources += std::string(2, '\0');
    for (int shift : {24, 16, 8, 0})
        resources += static_cast<char>((iim.size() >> shift) & 0xFF);
    resources += iim;
    if (iim.size() % 2)
        resources += '\0';
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    for (const auto& segment : {Segment(0xE1, exif), Segment(0xE1, packet),
                                Segment(0xED, std::string("Photoshop 3.0\0", 14) + resources)})
        out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

} // namespace kestrova::bench
