// Makes a small real DNG for the tests: a 16-bit RGGB colour filter array picture mosaicked
// from a PPM (linear light, so that a RAW developer gives the picture back), an embedded
// JPEG preview in a second sub-directory (a whole JPEG stream, as cameras store theirs),
// the orientation tag and the camera date in the first directory, as a camera writes them.
//
//   make_test_dng SCENE.ppm PREVIEW.jpg OUT.dng ORIENTATION "YYYY:MM:DD HH:MM:SS"
//
// No Debian tool writes a DNG; LibRaw and exiftool read this one (the tests check both).

#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Builds a DNG with libtiff from a colour PPM and a finished JPEG. Both inputs are read and
// checked before the output is opened, so a bad one leaves no new file. The three directories must
// then be written in this order, because the first reserves two sub-directory slots that the next
// two directories fill. Raw samples pass through Linear on the way, while the JPEG bytes go in
// unchanged. Field and strip writes go through Check, which ends the program with status 1 at the
// first failure.
struct Ppm {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// Returns the rows as packed RGB or exits with status 1. A comment line in the header is not
// understood: the number after it fails to parse, max stays 0 and the file is refused.
Ppm ReadPpm(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    Ppm ppm;
    in >> magic >> ppm.width >> ppm.height >> max;
    // Exactly one whitespace byte parts the header from the pixels. Skipping more would swallow
    // pixels whose value happens to be a space or a newline.
    in.get();
    // Two by two is the least that holds one whole RGGB cell.
    if (magic != "P6" || max != 255 || ppm.width < 2 || ppm.height < 2) {
        std::cerr << path << ": not an 8-bit binary PPM\n";
        std::exit(1);
    }
    ppm.rgb.resize(static_cast<std::size_t>(ppm.width) * ppm.height * 3);
    in.read(reinterpret_cast<char*>(ppm.rgb.data()), static_cast<std::streamsize>(ppm.rgb.size()));
    // A short read sets the fail state, so even one missing byte is caught; bytes after the
    // picture are ignored.
    if (!in) {
        std::cerr << path << ": cut short\n";
        std::exit(1);
    }
    return ppm;
}

// Undoes the sRGB curve and scales to 16 bits: 0 gives 0, 10 lies on the straight part and gives
// 199, 128 gives 14146 and 255 gives 65535.
std::uint16_t Linear(unsigned char v) {
    const double s = v / 255.0;
    const double l = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    return static_cast<std::uint16_t>(std::lround(l * 65535.0));
}

// TIFFSetField returns 0 on failure, but the strip writers return -1, which would pass as true
// here. Callers therefore compare those with >= 0 first.
void Check(int ok, const char* what) {
    if (!ok) {
        std::cerr << "make_test_dng: cannot write " << what << "\n";
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::cerr << "usage: make_test_dng SCENE.ppm PREVIEW.jpg OUT.dng ORIENTATION DATE\n";
        return 2;
    }
    const Ppm scene = ReadPpm(argv[1]);
    std::ifstream previewFile(argv[2], std::ios::binary);
    // The extra parentheses stop this from being parsed as a function declaration. A file that
    // cannot be opened gives an empty vector, which ends at the missing frame header message
    // below.
    const std::vector<char> preview((std::istreambuf_iterator<char>(previewFile)),
                                    std::istreambuf_iterator<char>());
    int previewWidth = 0;
    int previewHeight = 0;
    // The preview's size from its frame header.
    for (std::size_t at = 2; at + 9 < preview.size();) {
        // Plain char may be signed, and then 0xFF would read as -1, breaking the comparison and
        // the shifts.
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(preview[i]); };
        if (byte(at) != 0xFF) {
            ++at;
            continue;
        }
        const unsigned marker = byte(at + 1);
        // Big-endian, and it counts its own two bytes but not the marker. A segment at 2 with
        // length 16 is therefore followed by one at 2 + 2 + 16 = 20.
        const std::size_t length = byte(at + 2) << 8 | byte(at + 3);
        // Baseline, extended sequential and progressive frames; other frame types are passed over.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            // Marker, length and one precision byte come first, so the height is at 5 and the
            // width at 7. The loop condition keeps at + 8 inside the data.
            previewHeight = byte(at + 5) << 8 | byte(at + 6);
            previewWidth = byte(at + 7) << 8 | byte(at + 8);
            break;
        }
        at += 2 + length;
    }
    if (previewWidth == 0) {
        std::cerr << argv[2] << ": no JPEG frame header\n";
        return 1;
    }

    TIFF* tif = TIFFOpen(argv[3], "w");
    Check(tif != nullptr, argv[3]);
    // libtiff takes 1 to 8 and refuses the rest, including the 0 that atoi gives for text, so
    // Check stops there.
    const std::uint16_t orientation = static_cast<std::uint16_t>(std::atoi(argv[4]));
    static const std::uint8_t dngVersion[4] = {1, 4, 0, 0};
    static const std::uint8_t backwardVersion[4] = {1, 1, 0, 0};
    // XYZ (D65) to linear sRGB: the "camera" sees sRGB primaries.
    static const float colorMatrix[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                                         0.0415f, 0.0557f,  -0.2040f, 1.0570f};
    // Equal values mean that grey in the scene is grey to the camera, with no white balance to
    // correct.
    static const float neutral[3] = {1.0f, 1.0f, 1.0f};
    toff_t subIfds[2] = {0, 0};

    // The first directory: a tiny picture of its own is not needed; it names the camera.
    Check(TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 8), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 8), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_MAKE, "Kestrova"), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_MODEL, "Test Camera"), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Kestrova Test Camera"), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_ORIENTATION, orientation), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_DATETIME, argv[5]), "IFD0");
    // The version tags have a fixed length, so only the pointer is passed; the matrix and the
    // neutral need their count first. The arguments are variadic, so the compiler does not catch a
    // mix-up.
    Check(TIFFSetField(tif, TIFFTAG_DNGVERSION, dngVersion), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_DNGBACKWARDVERSION, backwardVersion), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, colorMatrix), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21), "IFD0");
    Check(TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral), "IFD0");
    // The zeros only hold the places: libtiff turns the next two directories into sub-directories
    // and fills in their offsets.
    Check(TIFFSetField(tif, TIFFTAG_SUBIFD, 2, subIfds), "IFD0");
    std::vector<unsigned char> tiny(8 * 8 * 3, 128);
    Check(TIFFWriteEncodedStrip(tif, 0, tiny.data(), static_cast<tmsize_t>(tiny.size())) >= 0,
          "IFD0 strip");
    // Ends this directory and starts an empty one, so the next has to set its size, sample layout
    // and compression again.
    Check(TIFFWriteDirectory(tif), "IFD0");

    // Sub-directory 1: the sensor data, RGGB.
    Check(TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0), "raw");
    Check(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, scene.width), "raw");
    Check(TIFFSetField(tif, TIFFTAG_IMAGELENGTH, scene.height), "raw");
    Check(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16), "raw");
    Check(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1), "raw");
    Check(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803), "raw"); // colour filter array
    Check(TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), "raw");
    Check(TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE), "raw");
    Check(TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, scene.height), "raw");
    static const std::uint16_t repeat[2] = {2, 2};
    // Each value is both the colour code in the tag and the channel's index in an RGB pixel, so
    // the mosaic loop below can use the same table.
    static const std::uint8_t pattern[4] = {0, 1, 1, 2};
    Check(TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat), "raw");
    Check(TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern), "raw");
    std::vector<std::uint16_t> mosaic(static_cast<std::size_t>(scene.width) * scene.height);
    for (int y = 0; y < scene.height; ++y)
        for (int x = 0; x < scene.width; ++x) {
            // Even rows alternate red and green, odd rows green and blue. At x = 3, y = 1 the
            // index is 1 * 2 + 1 = 3, which picks channel 2, blue.
            const int channel = pattern[(y % 2) * 2 + (x % 2)];
            mosaic[static_cast<std::size_t>(y) * scene.width + x] =
                Linear(scene.rgb[(static_cast<std::size_t>(y) * scene.width + x) * 3 + channel]);
        }
    // The length is in bytes, two for each sample. One strip is enough because the rows per strip
    // equal the height.
    Check(TIFFWriteEncodedStrip(tif, 0, mosaic.data(),
                                static_cast<tmsize_t>(mosaic.size() * sizeof(std::uint16_t))) >= 0,
          "raw strip");
    Check(TIFFWriteDirectory(tif), "raw");

    // Sub-directory 2: the camera's preview, a whole JPEG stream in one strip.
    Check(TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE), "preview");
    Check(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, previewWidth), "preview");
    Check(TIFFSetField(tif, TIFFTAG_IMAGELENGTH, previewHeight), "preview");
    Check(TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8), "preview");
    Check(TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3), "preview");
    Check(TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR), "preview");
    Check(TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG), "preview");
    Check(TIFFSetField(tif, TIFFTAG_COMPRESSION, 7), "preview");
    Check(TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, previewHeight), "preview");
    // The raw call stores the stream as it is, where the encoded one would run it through a
    // compressor. The cast is needed because libtiff takes a non-const pointer.
    Check(TIFFWriteRawStrip(tif, 0, const_cast<char*>(preview.data()),
                            static_cast<tmsize_t>(preview.size())) >= 0,
          "preview strip");
    Check(TIFFWriteDirectory(tif), "preview");
    TIFFClose(tif);
    return 0;
}
