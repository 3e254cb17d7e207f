// The camera's orientation tag: the eight values decoded upright (pixels, not only sizes),
// at full and reduced size; the corpus photos tagged 6 and 8; lossless turns of tagged
// photos that bake the tag into the blocks and write 1 (checked against jpegtran and read
// back by exiftool); re-encoded saves that write 1.

#include "imaging/exif_orientation.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_image.h"
#include "imaging/jpeg_segment_index.h"
#include "imaging/lossless_rotation.h"
#include "imaging/photo_files.h"
#include "imaging/thumbnail_picture.h"
#include "jpeg_test_files.h"
#include "support/child_process.h"
#include "support/ci_and_users.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// An Exif block whose first directory holds only the orientation tag.
Bytes OrientationExif(int value, bool bigEndian) {
    test::TiffWriter t(bigEndian);
    t.U16(1);
    // A SHORT sits in the first two bytes of the value field, in the block's order.
    t.Entry(kOrientationTag, 3, 1,
            bigEndian ? static_cast<std::uint32_t>(value) << 16
                      : static_cast<std::uint32_t>(value));
    t.U32(0);
    return t.Block();
}

// `jpeg` with an Exif segment carrying `value` in front of its tables.
Bytes Tagged(const Bytes& jpeg, int value, bool bigEndian = false) {
    return test::WithSegments(
        jpeg, {test::Segment(0xE1, test::ExifPayload(OrientationExif(value, bigEndian)))});
}

// Where the upright pixel (x, y) comes from in a stored picture of w x h, for each tag,
// written out from the Exif definitions one by one.
using Source = std::function<std::pair<int, int>(int x, int y, int w, int h)>;
const Source kExpectedSource[9] = {
    nullptr,
    [](int x, int y, int, int) {
        return std::pair{x, y};
    }, // as stored
    [](int x, int y, int w, int) {
        return std::pair{w - 1 - x, y};
    }, // mirrored
    [](int x, int y, int w, int h) {
        return std::pair{w - 1 - x, h - 1 - y};
    }, // half turn
    [](int x, int y, int, int h) {
        return std::pair{x, h - 1 - y};
    }, // upside down
    [](int x, int y, int, int) {
        return std::pair{y, x};
    }, // transposed
    [](int x, int y, int, int h) {
        return std::pair{y, h - 1 - x};
    }, // quarter right
    [](int x, int y, int w, int h) {
        return std::pair{w - 1 - y, h - 1 - x};
    }, // transverse
    [](int x, int y, int w, int) {
        return std::pair{w - 1 - y, x};
    }, // quarter left
};

// Every upright pixel of `upright` equals the stored pixel the tag says it comes from (up
// to `tolerance` in each channel).
void ExpectUprightOf(const PhotoImage& upright, const PhotoImage& stored, int tag,
                     int tolerance = 0) {
    const PixelView u = upright.View();
    const PixelView s = stored.View();
    const bool swaps = tag >= 5;
    ASSERT_EQ(u.width, swaps ? s.height : s.width) << "tag " << tag;
    ASSERT_EQ(u.height, swaps ? s.width : s.height) << "tag " << tag;
    int wrong = 0;
    for (int y = 0; y < u.height; ++y)
        for (int x = 0; x < u.width; ++x) {
            const auto [sx, sy] = kExpectedSource[tag](x, y, s.width, s.height);
            const std::uint8_t* a = u.Row(y) + 3 * x;
            const std::uint8_t* b = s.Row(sy) + 3 * sx;
            for (int c = 0; c < 3; ++c)
                wrong += std::abs(int{a[c]} - int{b[c]}) > tolerance;
        }
    EXPECT_EQ(wrong, 0) << "tag " << tag;
}

std::unique_ptr<PhotoImage> LoadFile(const std::string& path, int w = 0, int h = 0) {
    auto image = std::make_unique<JpegImage>();
    image->Load(path, w, h);
    return image;
}

TEST(ExifOrientation, EveryTagDecodesUprightAtFullAndReducedSize) {
    TempDir dir;
    // Asymmetric in every direction: a gradient each way plus texture.
    const Bytes plain = test::MakeJpeg(48, 32, 95);
    WriteFileBytes(dir.Path() / "plain.jpg", test::ToString(plain));
    for (int tag = 1; tag <= 8; ++tag) {
        const bool bigEndian = tag % 2 == 0;
        const std::string path = dir.File("tag" + std::to_string(tag) + ".jpg");
        WriteFileBytes(path, test::ToString(Tagged(plain, tag, bigEndian)));
        EXPECT_EQ(JpegOrientationTag(Tagged(plain, tag, bigEndian)), tag);

        const auto stored = LoadFile(dir.File("plain.jpg"));
        const auto upright = LoadFile(path);
        ExpectUprightOf(*upright, *stored, tag);
        const ImageSize want = tag >= 5 ? ImageSize{32, 48} : ImageSize{48, 32};
        EXPECT_EQ(upright->FileSize(), want) << tag;
        EXPECT_EQ(ReadPhotoDimensions(path), want) << tag;

        // A box that fits the upright picture at a quarter is decoded at a quarter, then
        // turned: the same reduced pixels as the untagged file, turned.
        const ImageSize box = tag >= 5 ? ImageSize{8, 12} : ImageSize{12, 8};
        const auto reducedStored = LoadFile(dir.File("plain.jpg"), 12, 8);
        const auto reduced = LoadFile(path, box.width, box.height);
        EXPECT_EQ(reduced->Size(), (tag >= 5 ? ImageSize{8, 12} : ImageSize{12, 8})) << tag;
        EXPECT_EQ(reduced->RequestedSize(), box);
        ExpectUprightOf(*reduced, *reducedStored, tag);

        // Decoding from memory honours the tag the same way.
        const auto fromMemory = DecodeJpegFromMemory(Tagged(plain, tag, bigEndian));
        ExpectUprightOf(*fromMemory, *stored, tag);
    }
}

TEST(ExifOrientation, MissingDamagedAndOutOfRangeTagsLeaveThePictureAsStored) {
    const Bytes plain = test::MakeJpeg(24, 16);
    EXPECT_EQ(JpegOrientationTag(plain), std::nullopt);
    EXPECT_EQ(JpegOrientationTag(Tagged(plain, 0)), std::nullopt);
    EXPECT_EQ(JpegOrientationTag(Tagged(plain, 9)), std::nullopt);
    // A directory offset past the end of the block, and a tag of the wrong type.
    Bytes farDirectory = OrientationExif(6, false);
    farDirectory[4] = 0xF0;
    EXPECT_EQ(ExifBlockOrientation(farDirectory), std::nullopt);
    test::TiffWriter longType(false);
    longType.U16(1);
    longType.Entry(kOrientationTag, 4, 1, 6);
    longType.U32(0);
    EXPECT_EQ(ExifBlockOrientation(longType.Block()), std::nullopt);
    // A tag in the preview's directory (the second one) is not the photo's.
    test::TiffWriter second(false);
    second.U16(0);
    second.U32(14);
    second.U16(1);
    second.Entry(kOrientationTag, 3, 1, 6);
    second.U32(0);
    EXPECT_EQ(ExifBlockOrientation(second.Block()), std::nullopt);

    const auto image = DecodeJpegFromMemory(Tagged(plain, 9));
    EXPECT_EQ(image->Size(), (ImageSize{24, 16}));
}

// The corpus photos tagged 6 (quarter right) and 8 (quarter left) come out upright: the
// pixels are the stored ones turned, compared with the codec's own decode of the file.
TEST(ExifOrientation, CorpusPhotosTaggedSixAndEightDecodeUpright) {
    struct Case {
        const char* file;
        int tag;
    };
    for (const Case c :
         {Case{"gwenview-orient6.jpg", 6}, Case{"libvips-rotation-6-progressive.jpg", 6},
          Case{"exiftool-Pentax.jpg", 8}}) {
        const fs::path path = test::CorpusDir() / "jpeg" / c.file;
        const std::string bytes = ReadFileBytes(path);
        const std::span<const std::uint8_t> data(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ASSERT_EQ(JpegOrientationTag(data), c.tag) << c.file;
        DecodedJpeg raw = DecodeJpeg(data, 0, 0);
        const PixelView rawView{raw.pixels.get(),
                                static_cast<std::ptrdiff_t>(RowStride(raw.width, 3)),
                                3,
                                raw.width,
                                raw.height,
                                true};
        const auto rawImage = ImageFromView(kJpegImageKind, rawView);
        const auto upright = LoadFile(path.string());
        ExpectUprightOf(*upright, *rawImage, c.tag);
        EXPECT_EQ(upright->FileSize(), (ImageSize{raw.height, raw.width})) << c.file;

        // The thumbnail is upright too: taller than wide for a landscape-stored photo.
        const Bytes thumbnail = MakeThumbnailJpeg(path.string());
        const auto decoded = DecodeJpegFromMemory(thumbnail);
        if (raw.width > raw.height) {
            EXPECT_LT(decoded->Size().width, decoded->Size().height) << c.file;
        }
    }
}

bool HaveTool(const char* name) {
    return test::RunProgram("sh", {"-c", std::string("command -v ") + name}).exitCode == 0;
}

#define REQUIRE_TOOL(name)                                                                         \
    do {                                                                                           \
        if (!HaveTool(name))                                                                       \
            KESTROVA_SKIP_UNLESS_CI(std::string(name) + " is missing (scripts/install-deps)");     \
    } while (0)

// Turning what the user sees, for every tag and every angle: the file afterwards shows the
// upright picture turned by that angle, to a program that honours the tag (ours) and to
// one that ignores it (the tag is now 1).
TEST(ExifOrientation, LosslessTurnOfEveryTagGivesWhatTheUserSawTurned) {
    TempDir dir;
    const Bytes plain = test::MakeJpeg(48, 32, 95); // whole blocks: trimming drops nothing
    LosslessRotator rotator;
    for (int tag = 1; tag <= 8; ++tag) {
        for (int angle : {90, 180, 270}) {
            const std::string path = dir.File("photo.jpg");
            WriteFileBytes(path, test::ToString(Tagged(plain, tag, angle == 180)));
            const auto before = LoadFile(path);
            ASSERT_TRUE(rotator.RotatePhotoFile(path, angle)) << rotator.LastError();
            const std::string after = ReadFileBytes(path);
            const std::span<const std::uint8_t> data(
                reinterpret_cast<const std::uint8_t*>(after.data()), after.size());
            EXPECT_EQ(JpegOrientationTag(data), 1) << tag << " " << angle;
            const auto turned = LoadFile(path);
            // Up to the decoder's rounding: its chroma upsampling runs in a fixed direction,
            // so blocks moved by a transform decode a little differently.
            ExpectUprightOf(*turned, *before, OrientationOfTurn(angle), 3);
        }
    }
}

// A photo tagged 6 turned right once more is the stored picture turned half round: the
// same file jpegtran makes with "-rotate 180 -trim", except for the tag, which exiftool
// reads back as 1 ("Horizontal (normal)").
TEST(ExifOrientation, TaggedSixTurnedRightIsJpegtranHalfTurnWithTagOne) {
    REQUIRE_TOOL("jpegtran");
    REQUIRE_TOOL("exiftool");
    TempDir dir;
    const fs::path source = test::CorpusDir() / "jpeg" / "gwenview-orient6.jpg";
    const std::string photo = dir.File("photo.jpg");
    WriteFileBytes(photo, ReadFileBytes(source));
    ASSERT_TRUE(ThreadLosslessRotator().RotatePhotoFile(photo, 90));

    const std::string want = dir.File("want.jpg");
    const auto jpegtran = test::RunProgram(
        "jpegtran", {"-rotate", "180", "-trim", "-copy", "all", "-outfile", want, source.string()});
    ASSERT_EQ(jpegtran.exitCode, 0) << jpegtran.err;
    // Both ignore the tag: a plain decode of either gives the same pixels.
    const std::string got = ReadFileBytes(photo);
    std::string expected = ReadFileBytes(want);
    const auto plainPixels = [](const std::string& bytes) {
        const std::span<const std::uint8_t> data(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        DecodedJpeg d = DecodeJpeg(data, 0, 0);
        return std::string(reinterpret_cast<const char*>(d.pixels.get()),
                           RowStride(d.width, 3) * static_cast<std::size_t>(d.height));
    };
    EXPECT_TRUE(plainPixels(got) == plainPixels(expected));
    // Byte for byte, once jpegtran's copied tag is set to 1 as well.
    std::span<std::uint8_t> editable(reinterpret_cast<std::uint8_t*>(expected.data()),
                                     expected.size());
    ASSERT_TRUE(SetJpegOrientationUpright(editable));
    EXPECT_TRUE(got == expected);

    const auto exiftool =
        test::RunProgram("exiftool", {"-s", "-s", "-s", "-n", "-Orientation", photo});
    EXPECT_EQ(exiftool.out, "1\n");
    const auto words = test::RunProgram("exiftool", {"-s", "-s", "-s", "-Orientation", photo});
    EXPECT_EQ(words.out, "Horizontal (normal)\n");
}

// Re-encoded saves write upright pixels, so the copied Exif segment must say 1; nothing
// else in it changes.
TEST(ExifOrientation, ReencodedSaveOfATaggedPhotoWritesTagOne) {
    TempDir dir;
    const Bytes plain = test::MakeJpeg(48, 32, 95);
    for (bool bigEndian : {false, true}) {
        const std::string source = dir.File("source.jpg");
        WriteFileBytes(source, test::ToString(Tagged(plain, 6, bigEndian)));
        const auto upright = LoadFile(source);
        const std::string out = dir.File("saved.jpg");
        upright->SaveJpeg(out, source, 90);

        const std::string saved = ReadFileBytes(out);
        const std::span<const std::uint8_t> data(
            reinterpret_cast<const std::uint8_t*>(saved.data()), saved.size());
        EXPECT_EQ(JpegOrientationTag(data), 1);
        JpegSegmentIndex savedIndex;
        savedIndex.OpenBuffer(data);
        Bytes want = OrientationExif(1, bigEndian);
        EXPECT_TRUE(std::ranges::equal(savedIndex.ExifBlock(), want));
        // Read back as the program reads it: upright, the same size as what was saved.
        EXPECT_EQ(LoadFile(out)->Size(), (ImageSize{32, 48}));
    }
}

// Writing 1 into a stream changes exactly the tag's two bytes.
TEST(ExifOrientation, SettingTheTagUprightTouchesOnlyItsValue) {
    const Bytes tagged = Tagged(test::MakeJpeg(16, 16), 8, true);
    Bytes changed = tagged;
    ASSERT_TRUE(SetJpegOrientationUpright(changed));
    int differing = 0;
    for (std::size_t i = 0; i < tagged.size(); ++i)
        differing += tagged[i] != changed[i];
    EXPECT_EQ(differing, 1); // big-endian 8 -> 1: only the low byte
    EXPECT_EQ(JpegOrientationTag(changed), 1);
    Bytes untagged = test::MakeJpeg(16, 16);
    const Bytes copy = untagged;
    EXPECT_FALSE(SetJpegOrientationUpright(untagged));
    EXPECT_EQ(untagged, copy);
}

} // namespace
} // namespace kestrova
