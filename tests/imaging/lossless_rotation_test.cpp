// Lossless rotation on real photos: byte-identical to jpegtran, the segments kept, a
// round trip back to the same pixels, and every failure leaving the photo as it was.

#include "imaging/jpeg_image.h"
#include "imaging/lossless_rotation.h"
#include "imaging/photo_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

// Rotates corpus photos and generated pictures with LosslessRotator and checks the result against
// jpegtran's output, decoded sizes and pixels, and the source's own segments. Each test writes a
// photo into its own TempDir, turns it into a second file with Transform or in place with
// RotatePhotoFile, and reads the bytes back. Failures take two routes: a picture that cannot be
// turned gives false and a text in LastError, while file errors and unsupported angles are thrown.
// Tests that need jpegtran or a mounted tmpfs skip themselves where those cannot be had.
extern char** environ;

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

fs::path CorpusPhoto(const std::string& name) {
    return test::CorpusDir() / "jpeg" / name;
}

// Tries two fixed paths rather than searching PATH; an empty result means neither can be executed,
// and the caller then skips its test.
std::string FindJpegtran() {
    for (const char* candidate : {"/usr/bin/jpegtran", "/usr/local/bin/jpegtran"})
        if (::access(candidate, X_OK) == 0)
            return candidate;
    return {};
}

// Runs jpegtran with an argument vector and returns its output file's bytes.
std::string RunJpegtran(const std::string& tool, const fs::path& source, int angle,
                        const fs::path& output) {
    const std::string angleText = std::to_string(angle);
    // argv below holds bare pointers into these strings, so they must stay alive and the vector
    // must not grow until the process has been spawned.
    std::vector<std::string> args = {tool,  "-rotate",  angleText,       "-trim",        "-copy",
                                     "all", "-outfile", output.string(), source.string()};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // No shell takes part, so a space or quote in a path reaches jpegtran as part of one argument.
    // The null pointer pushed last marks the end of the list, since no count is passed.
    EXPECT_EQ(::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns a string.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << source;
    return ReadFileBytes(output);
}

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels; // RGB
};

// Reads the header first to learn the size, then decodes into a buffer of exactly width x height x
// 3 bytes. If the header cannot be read, pixels stays empty.
Decoded Decode(const std::string& bytes) {
    Decoded out;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0;
    int colourspace = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (tjDecompressHeader3(handle, data, bytes.size(), &out.width, &out.height, &subsampling,
                            &colourspace) == 0) {
        out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 3);
        // The 0 after the width is the pitch: rows are packed with no padding, which matches the
        // buffer size above and lets two pictures be compared as whole vectors.
        tjDecompress2(handle, data, bytes.size(), out.pixels.data(), out.width, 0, out.height,
                      TJPF_RGB, 0);
    }
    tjDestroy(handle);
    return out;
}

// A noisy picture compresses badly, which is what the full-disk test needs.
std::string EncodeSynthetic(int width, int height, int quality, unsigned seed) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    unsigned state = seed;
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // A linear congruential step; unsigned overflow wraps, so one seed gives the same picture
        // on each run. The top byte, halved to 0-127, is added to the column number, so at width
        // 64 a value is at most 63 + 127 = 190; wider pictures wrap at 256.
        state = state * 1103515245u + 12345u;
        rgb[i] = static_cast<unsigned char>((i / 3 % width) + (state >> 24) / 2);
    }
    tjhandle handle = tjInitCompress();
    // A null pointer with size 0 lets TurboJPEG allocate the output itself. That buffer has to go
    // back through tjFree, so its bytes are copied into the string first.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, quality,
                0);
    std::string bytes(reinterpret_cast<char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order, so the names are sorted to let tests compare the whole
    // list and notice a leftover temporary file.
    std::sort(names.begin(), names.end());
    return names;
}

class SameAsJpegtran : public ::testing::TestWithParam<const char*> {};

// Checks both ways of turning a photo against one reference. photo.jpg is written afresh from the
// corpus for each angle, so the turns do not add up, and the listing at the end shows that nothing
// else stayed behind in the folder.
TEST_P(SameAsJpegtran, ForEveryAngle) {
    const std::string tool = FindJpegtran();
    if (tool.empty())
        GTEST_SKIP() << "jpegtran is not installed (libjpeg-turbo-progs)";
    TempDir dir;
    const fs::path source = CorpusPhoto(GetParam());
    LosslessRotator rotator;
    for (int angle : {90, 180, 270}) {
        const std::string want = RunJpegtran(tool, source, angle, dir.Path() / "want.jpg");
        ASSERT_TRUE(rotator.Transform(source.string(), dir.File("got.jpg"), angle))
            << rotator.LastError();
        EXPECT_TRUE(ReadFileBytes(dir.File("got.jpg")) == want) << GetParam() << " " << angle;

        // In place: the same bytes, under the photo's own name.
        WriteFileBytes(dir.Path() / "photo.jpg", ReadFileBytes(source));
        ASSERT_TRUE(rotator.RotatePhotoFile(dir.File("photo.jpg"), angle));
        EXPECT_TRUE(ReadFileBytes(dir.File("photo.jpg")) == want) << GetParam() << " " << angle;
    }
    EXPECT_EQ(FolderEntries(dir.Path()),
              (std::vector<std::string>{"got.jpg", "photo.jpg", "want.jpg"}));
}

INSTANTIATE_TEST_SUITE_P(Corpus, SameAsJpegtran,
                         ::testing::Values("exifsamples-Canon_40D.jpg", "exifsamples-Nikon_D70.jpg",
                                           "exiv2-Reagan.jpg",
                                           "exifsamples-nikon-d300-progressive.jpeg",
                                           "exiftool-ExifTool.jpg", "pillow-hopper_gray.jpg",
                                           "mozilla-jpg-size-7x7.jpg", "mozilla-jpg-size-17x17.jpg",
                                           "jpegdec-restarts-33x33.jpg", "libvips-sample.jpg",
                                           "pillow-cmyk-ycck.jpg", "exiftool-ExtendedXMP.jpg"),
                         [](const auto& info) {
                             std::string name = info.param;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "mozilla-jpg-size-7x7.jpg" becomes
                             // "mozilla_jpg_size_7x7_jpg". The cast matters because isalnum is
                             // undefined for negative char values.
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// 64 and 48 are both multiples of the 16-pixel 4:2:0 block, so neither turn has a partial block to
// trim. That is why 90 and then 270 degrees can give back each pixel exactly.
TEST(LosslessRotation, QuarterTurnSwapsSidesAndBackGivesTheSamePixels) {
    TempDir dir;
    const std::string original = EncodeSynthetic(64, 48, 90, 1);
    WriteFileBytes(dir.Path() / "p.jpg", original);
    LosslessRotator rotator;
    ASSERT_TRUE(rotator.RotatePhotoFile(dir.File("p.jpg"), 90));
    const Decoded turned = Decode(ReadFileBytes(dir.File("p.jpg")));
    EXPECT_EQ(turned.width, 48);
    EXPECT_EQ(turned.height, 64);
    ASSERT_TRUE(rotator.RotatePhotoFile(dir.File("p.jpg"), 270));
    const Decoded back = Decode(ReadFileBytes(dir.File("p.jpg")));
    const Decoded first = Decode(original);
    EXPECT_EQ(back.width, 64);
    EXPECT_EQ(back.height, 48);
    EXPECT_TRUE(back.pixels == first.pixels);
}

TEST(LosslessRotation, PartialBlocksAreTrimmed) {
    // 4:2:0 blocks are 16 pixels: a 70 × 50 picture keeps 70 × 48 on a half turn and
    // becomes 48 × 64 on a quarter turn (the partial column moves to the bottom edge).
    TempDir dir;
    WriteFileBytes(dir.Path() / "p.jpg", EncodeSynthetic(70, 50, 90, 2));
    LosslessRotator rotator;
    ASSERT_TRUE(rotator.Transform(dir.File("p.jpg"), dir.File("r90.jpg"), 90));
    const Decoded turned = Decode(ReadFileBytes(dir.File("r90.jpg")));
    // A quarter turn makes the old height the new width: 50 is cut to 3 x 16 = 48. The old width
    // of 70 becomes the height and keeps its partial block, which now lies at the bottom edge.
    EXPECT_EQ(turned.width, 48);
    EXPECT_EQ(turned.height, 70);
    ASSERT_TRUE(rotator.Transform(dir.File("p.jpg"), dir.File("r180.jpg"), 180));
    const Decoded half = Decode(ReadFileBytes(dir.File("r180.jpg")));
    // A half turn would bring both partial edges to the left and top, where a JPEG cannot hold
    // them, so both sides are cut: 70 to 4 x 16 = 64 and 50 to 48.
    EXPECT_EQ(half.width, 64);
    EXPECT_EQ(half.height, 48);
}

TEST(LosslessRotation, KeepsEverySegmentByteForByte) {
    // Exif, XMP and the comment come through unchanged (whatever jpegtran is).
    const std::string source = ReadFileBytes(CorpusPhoto("exifsamples-Nikon_D70.jpg"));
    TempDir dir;
    WriteFileBytes(dir.Path() / "p.jpg", source);
    LosslessRotator rotator;
    ASSERT_TRUE(rotator.RotatePhotoFile(dir.File("p.jpg"), 270));
    const std::string rotated = ReadFileBytes(dir.File("p.jpg"));
    // Walk the source's segments up to the scan and find each APPn/COM in the result.
    std::size_t at = 2;
    int found = 0;
    // Starts after the two SOI bytes and needs four more for the marker and length. It ends at the
    // first byte that is not 0xFF, so the walk stays within the header segments.
    while (at + 4 <= source.size() && static_cast<unsigned char>(source[at]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(source[at + 1]);
        // The length is big-endian and counts its own two bytes but not the marker's two. With
        // 0x00 0x10 it is 16, so the segment takes 18 bytes and the next one starts at + 18.
        const std::size_t length = (static_cast<unsigned char>(source[at + 2]) << 8) |
                                   static_cast<unsigned char>(source[at + 3]);
        // The scan header is followed by compressed data that has no segment lengths, so the walk
        // cannot go on past it.
        if (marker == 0xDA)
            break;
        // APP1 to APP15 and COM. APP0, the JFIF header, is left out of the comparison.
        if ((marker >= 0xE1 && marker <= 0xEF) || marker == 0xFE) {
            EXPECT_NE(rotated.find(source.substr(at, 2 + length)), std::string::npos)
                << "segment 0x" << std::hex << int(marker);
            ++found;
        }
        at += 2 + length;
    }
    // Without this count the test would pass even if the walk met no segment at all.
    EXPECT_GE(found, 3); // Exif, XMP, comment at least
}

TEST(LosslessRotation, KeepsThePhotosPermissions) {
    TempDir dir;
    WriteFileBytes(dir.Path() / "p.jpg", EncodeSynthetic(32, 32, 80, 3));
    ASSERT_EQ(::chmod(dir.File("p.jpg").c_str(), 0640), 0);
    LosslessRotator rotator;
    ASSERT_TRUE(rotator.RotatePhotoFile(dir.File("p.jpg"), 180));
    struct stat info {};
    ASSERT_EQ(::stat(dir.File("p.jpg").c_str(), &info), 0);
    // The mask drops the file type bits but keeps setuid, setgid and sticky, so the whole mode has
    // to match. A new file put in the photo's place with default permissions would be noticed
    // here.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(LosslessRotation, PhotoImageRotatesItsFileAndReloadsForTheSameBox) {
    TempDir dir;
    WriteFileBytes(dir.Path() / "p.jpg", EncodeSynthetic(64, 48, 90, 6));
    auto image = OpenPhoto(dir.File("p.jpg"), 32, 24); // decoded at half size
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->Size(), (ImageSize{32, 24}));
    ASSERT_TRUE(image->RotateFile(270));
    EXPECT_EQ(image->FileSize(), (ImageSize{48, 64}));
    // The 48 x 64 file fitted into the unchanged 32 x 24 box is 18 x 24. Half size, 24 x 32, still
    // covers that, while a quarter, 12 x 16, would not.
    EXPECT_EQ(image->Size(), (ImageSize{24, 32}));
    EXPECT_EQ(ReadPhotoDimensions(dir.File("p.jpg")), (ImageSize{48, 64}));

    JpegImage empty(dir.File("p.jpg")); // no pixels: nothing to turn
    // An image that was never loaded refuses with false, and the size read afterwards shows the
    // file was not turned.
    EXPECT_FALSE(empty.RotateFile(90));
    EXPECT_EQ(ReadPhotoDimensions(dir.File("p.jpg")), (ImageSize{48, 64}));
}

class DamagedPhoto : public ::testing::TestWithParam<const char*> {};

// A refusal is a false return with a text in LastError, not an exception. The photo keeps each
// byte, and the folder listing shows that no half-written copy is left next to it.
TEST_P(DamagedPhoto, IsRefusedAndLeftAsItWas) {
    TempDir dir;
    const std::string bytes = ReadFileBytes(CorpusPhoto(GetParam()));
    WriteFileBytes(dir.Path() / "photo.jpg", bytes);
    LosslessRotator rotator;
    EXPECT_FALSE(rotator.RotatePhotoFile(dir.File("photo.jpg"), 90));
    EXPECT_FALSE(rotator.LastError().empty());
    EXPECT_TRUE(ReadFileBytes(dir.File("photo.jpg")) == bytes);
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"photo.jpg"});
}

INSTANTIATE_TEST_SUITE_P(Corpus, DamagedPhoto,
                         ::testing::Values("libvips-truncated.jpg",
                                           "gwenview-png-with-jpeg-extension.jpg",
                                           "exiv2-truncated-17bytes.jpg",
                                           "pillow-truncated_progressive.jpg", "ljt-monkey12.jpg"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// File trouble throws std::domain_error and a bad angle std::runtime_error. Neither derives from
// the other, so an error of the wrong kind escapes its catch and fails the test; the ADD_FAILURE
// calls deal with no error at all.
TEST(LosslessRotation, ReportsTheFailuresTheirOwnWay) {
    TempDir dir;
    WriteFileBytes(dir.Path() / "p.jpg", EncodeSynthetic(16, 16, 80, 4));
    LosslessRotator rotator;
    try {
        rotator.Transform(dir.File("missing.jpg"), dir.File("out.jpg"), 90);
        ADD_FAILURE() << "no error for a missing source";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "Cannot read src file");
    }
    try {
        rotator.Transform(dir.File("p.jpg"), dir.File("no/such/folder.jpg"), 90);
        ADD_FAILURE() << "no error for an impossible destination";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "Cannot open destination file");
    }
    // Angles are not brought into range first: -90 and 360 are refused just like 45, and so is 0.
    for (int angle : {0, 45, -90, 360}) {
        try {
            rotator.RotatePhotoFile(dir.File("p.jpg"), angle);
            ADD_FAILURE() << "no error for angle " << angle;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Angle not supported");
        }
    }
}

TEST(LosslessRotation, FullDiskLeavesThePhotoUntouched) {
    TempDir dir;
    const fs::path mountPoint = dir.Path() / "small";
    fs::create_directory(mountPoint);
    // Mounting usually needs root rights, so the test skips itself where they are missing.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here";
    // Declared after dir and so destroyed before it: the tmpfs is detached before the TempDir
    // goes, also when an ASSERT leaves the test early. MNT_DETACH works even if something still
    // holds the mount busy.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    // About 600 kB: the rotated copy cannot fit beside it on a 1 MB disk.
    const std::string bytes = EncodeSynthetic(640, 640, 100, 5);
    // These bounds keep the test meaningful. Above 520 KiB, two files of that size need over 1040
    // KiB and cannot share 1024; below 1000 KiB, the original itself still fits.
    ASSERT_GT(bytes.size(), 520u * 1024u);
    ASSERT_LT(bytes.size(), 1000u * 1024u);
    const fs::path photo = mountPoint / "photo.jpg";
    WriteFileBytes(photo, bytes);
    LosslessRotator rotator;
    try {
        rotator.RotatePhotoFile(photo.string(), 90);
        ADD_FAILURE() << "a full disk went unnoticed";
    } catch (const std::domain_error& e) {
        // Searches within the message, so the system's reason must be in it but other text may
        // stand around it.
        EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(ReadFileBytes(photo) == bytes);
    EXPECT_EQ(FolderEntries(mountPoint), std::vector<std::string>{"photo.jpg"});
}

} // namespace
} // namespace kestrova
