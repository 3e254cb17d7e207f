// Every still format beyond JPEG, on real files made by the formats' own tools in the test
// data build (tests/data/make_format_samples.cmake): facts, the picture against each
// format's reference decoder, the turn, the cheapest reduced picture, and bad files.

#include "imaging/area_resampler.h"
#include "imaging/exif_orientation.h"
#include "imaging/photo_files.h"
#include "imaging/png_chunks.h"
#include "imaging/sidecar_files.h"
#include "imaging/still_image.h"
#include "imaging/thumbnail_picture.h"
#include "imaging/webp_chunks.h"
#include "platform/local_time.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::FormatSamplesDir;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

std::string Sample(const std::string& name) {
    return (FormatSamplesDir() / name).string();
}

std::vector<std::uint8_t> Bytes(const std::string& path) {
    const std::string text = ReadFileBytes(path);
    return {text.begin(), text.end()};
}

// A binary 8-bit PPM as blue-green-red rows.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    PixelView View() {
        return {pixels.data(), static_cast<std::ptrdiff_t>(RowStride(width, 3)), 3, width, height,
                true};
    }
};

Picture ReadPpm(const std::string& path) {
    std::istringstream in(ReadFileBytes(path));
    std::string magic;
    int max = 0;
    Picture p;
    in >> magic >> p.width >> p.height >> max;
    in.get();
    EXPECT_EQ(magic, "P6") << path;
    EXPECT_EQ(max, 255) << path;
    p.pixels.assign(RowStride(p.width, 3) * static_cast<std::size_t>(p.height), 0);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            char rgb[3];
            in.read(rgb, 3);
            std::uint8_t* to = p.View().Row(y) + 3 * x;
            to[0] = static_cast<std::uint8_t>(rgb[2]);
            to[1] = static_cast<std::uint8_t>(rgb[1]);
            to[2] = static_cast<std::uint8_t>(rgb[0]);
        }
    return p;
}

Picture Resampled(Picture& from, int width, int height) {
    Picture to{width, height, std::vector<std::uint8_t>(RowStride(width, 3) * height)};
    ResampleArea(from.View(), to.View());
    return to;
}

// The mean absolute difference of two pictures of one size, over every colour byte.
double MeanDifference(const PixelView& a, const PixelView& b) {
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    if (a.width != b.width || a.height != b.height)
        return 255;
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width * 3; ++x)
            sum += std::abs(a.Row(y)[x] - b.Row(y)[x]);
    return sum / (3.0 * a.width * a.height);
}

std::time_t SampleDate() {
    return *LocalTimeFromFields({2021, 6, 15, 10, 20, 30}, DaylightSaving::Decide);
}

struct FormatCase {
    const char* name;
    const char* file;
    PhotoFormat format;
    bool hasDate;
    double thumbnailTolerance; // mean difference to the reference at thumbnail size
    double fullTolerance;      // the same at full size
};

class StillSample : public ::testing::TestWithParam<FormatCase> {};

TEST_P(StillSample, FactsMatchWhatTheToolsWrote) {
    const FormatCase& c = GetParam();
    ASSERT_EQ(PhotoFormatOfPath(c.file), c.format);
    const StillFacts facts = ReadStillFacts(Sample(c.file), c.format);
    EXPECT_EQ(facts.width, 320);
    EXPECT_EQ(facts.height, 240);
    EXPECT_EQ(facts.orientation, 1);
    EXPECT_EQ(facts.cameraDate.when, c.hasDate ? SampleDate() : 0);
    EXPECT_EQ(ReadPhotoDimensions(Sample(c.file)), (ImageSize{320, 240}));
    std::time_t date = -1;
    std::string packet = "old";
    const auto image = CreatePhotoForFile(Sample(c.file));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Kind(), static_cast<ImageKind>(c.format));
    EXPECT_TRUE(image->ReadEmbedded(&date, &packet));
    EXPECT_EQ(date, facts.cameraDate.when);
}

TEST_P(StillSample, ThumbnailAndFullPictureMatchTheReferenceDecoder) {
    const FormatCase& c = GetParam();
    Picture reference = ReadPpm(Sample(std::string(c.file) + ".ref.ppm"));
    ASSERT_EQ(reference.width, 320);

    const auto reduced = OpenPhoto(Sample(c.file), kThumbnailWidth, kThumbnailHeight);
    ASSERT_NE(reduced, nullptr);
    EXPECT_EQ(reduced->FileSize(), (ImageSize{320, 240}));
    const auto thumbnail = ThumbnailPicture(*reduced);
    ASSERT_NE(thumbnail, nullptr);
    ASSERT_EQ(thumbnail->Size(), (ImageSize{140, 105}));
    Picture small = Resampled(reference, 140, 105);
    EXPECT_LE(MeanDifference(thumbnail->View(), small.View()), c.thumbnailTolerance);
    EXPECT_FALSE(MakeThumbnailJpeg(Sample(c.file)).empty());

    const auto full = OpenPhoto(Sample(c.file), 0, 0);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->Size(), (ImageSize{320, 240}));
    EXPECT_LE(MeanDifference(full->View(), reference.View()), c.fullTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, StillSample,
    ::testing::Values(FormatCase{"heic", "photo.heic", PhotoFormat::Heif, true, 1.0, 0.5},
                      FormatCase{"avif", "photo.avif", PhotoFormat::Avif, true, 1.0, 0.5},
                      FormatCase{"png", "photo.png", PhotoFormat::Png, true, 0.5, 0.01},
                      FormatCase{"png_alpha", "alpha.png", PhotoFormat::Png, false, 1.0, 1.0},
                      // libwebp scales while it converts: another resampler than ours.
                      FormatCase{"webp", "photo.webp", PhotoFormat::WebP, true, 3.0, 0.5},
                      FormatCase{"webp_lossless", "lossless.webp", PhotoFormat::WebP, true, 3.0,
                                 0.0},
                      FormatCase{"tiff", "photo.tif", PhotoFormat::Tiff, true, 0.5, 0.01},
                      // The thumbnail is the camera preview; the full picture is developed
                      // from the sensor data (by LibRaw, not the preview's decoder).
                      FormatCase{"dng", "photo.dng", PhotoFormat::Raw, true, 2.0, 40.0}),
    [](const auto& info) { return std::string(info.param.name); });

// The same scene stored sideways with orientation 6 stands upright: 240 x 320 with the red
// block at the top right.
class SidewaysSample : public ::testing::TestWithParam<const char*> {};

TEST_P(SidewaysSample, StandsUpright) {
    const std::string path = Sample(GetParam());
    EXPECT_EQ(ReadPhotoDimensions(path), (ImageSize{240, 320}));
    for (const ImageSize box : {ImageSize{0, 0}, ImageSize{140, 105}}) {
        const auto image = OpenPhoto(path, box.width, box.height);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->FileSize(), (ImageSize{240, 320}));
        const PixelView view = image->View();
        const int w = view.width;
        ASSERT_GT(view.height, view.width);
        const std::uint8_t* topRight = view.Row(view.height / 30) + 3 * (w - 1 - w / 30);
        const std::uint8_t* topLeft = view.Row(view.height / 30) + 3 * (w / 30);
        EXPECT_GT(topRight[2], 180) << "red at the top right, box " << box.width;
        EXPECT_LT(topRight[0], 90);
        EXPECT_GT(topLeft[0], 150) << "blue at the top left, box " << box.width;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, SidewaysSample,
                         ::testing::Values("side.png", "side.webp", "side.tif", "side.dng"),
                         [](const auto& info) {
                             std::string name = info.param;
                             return name.substr(name.find('.') + 1);
                         });

TEST(HeifOrientation, TheFileOwnTurnAloneCountsNotTheExifTag) {
    // heif-enc kept the JPEG's Exif; a sideways JPEG's tag would turn it twice in readers
    // that also apply the file's own turn, so the Exif tag is not applied.
    TempDir dir;
    const std::string jpeg = Sample("side.jpg");
    const std::string heic = dir.File("side.heic");
    ASSERT_EQ(std::system(("heif-enc -q 50 -o '" + heic + "' '" + jpeg + "' >/dev/null").c_str()),
              0);
    EXPECT_EQ(ReadStillFacts(heic, PhotoFormat::Heif).orientation, 1);
}

TEST(CheapestPicture, HeifThumbnailItemServesABoxItCovers) {
    const auto file = Bytes(Sample("photo.heic"));
    const StillDecoder& heif = DecoderFor(PhotoFormat::Heif);
    EXPECT_EQ(heif.Decode(file, 60, 45).width, 96); // the 96x72 thumbnail item
    EXPECT_EQ(heif.Decode(file, 140, 105).width, 320);
    EXPECT_EQ(heif.Decode(file, 0, 0).width, 320);
}

// A file found by fuzzing: a thousand bytes whose picture item declares no size of its own
// while its coded picture is hundreds of megapixels, for which libheif allocated gigabytes
// before finding the data missing. A picture is refused from the size its item declares
// (none, or more than a decoded picture may take) before libheif decodes anything.
TEST(CheapestPicture, AHeifWithoutADecodableSizeIsRefusedBeforeDecoding) {
    const auto file =
        Bytes((test::CorpusDir().parent_path() / "fuzz/heif-without-a-picture-size.heic").string());
    const StillDecoder& heif = DecoderFor(PhotoFormat::Heif);
    for (const int box : {60, 0}) {
        try {
            heif.Decode(file, box, box * 3 / 4);
            ADD_FAILURE() << "decoded for a box of " << box;
        } catch (const std::domain_error& e) {
            // Refused for its size, not for what libheif found after allocating.
            EXPECT_NE(std::string(e.what()).find("has no size"), std::string::npos) << e.what();
        }
    }
}

// Another: a picture item of 48 x 32 whose coded picture claims tens of thousands of pixels
// across; libheif allocated 2.3 GB for its planes. Nothing larger than twice the item's own
// size is decoded.
TEST(CheapestPicture, AHeifCodedFarLargerThanItsItemIsRefusedBeforeItsPlanes) {
    const auto file = Bytes(
        (test::CorpusDir().parent_path() / "fuzz/heif-coded-larger-than-its-item.heic").string());
    const StillDecoder& heif = DecoderFor(PhotoFormat::Heif);
    EXPECT_EQ(heif.ReadFacts(file).width, 48);
    try {
        heif.Decode(file, 0, 0);
        ADD_FAILURE() << "decoded";
    } catch (const std::domain_error& e) {
        // Refused by the size limit before any plane, not by the broken data after them.
        EXPECT_NE(std::string(e.what()).find("Security limit exceeded"), std::string::npos)
            << e.what();
    }
}

TEST(CheapestPicture, RawPreviewServesABoxAndTheSensorDataTheWholePicture) {
    const auto file = Bytes(Sample("photo.dng"));
    const StillDecoder& raw = DecoderFor(PhotoFormat::Raw);
    // The preview, decoded by libjpeg-turbo at half scale: 160 x 120 covers 140 x 105.
    const StoredPicture preview = raw.Decode(file, 140, 105);
    EXPECT_EQ(preview.width, 160);
    EXPECT_EQ(preview.height, 120);
    const StoredPicture developed = raw.Decode(file, 0, 0);
    EXPECT_EQ(developed.width, 320);
    EXPECT_EQ(developed.height, 240);
}

// Damaged and foreign files of every format: a clear error naming the format, never a
// crash, and the thumbnail maker reports the reason.
struct BadCase {
    const char* name;
    const char* sample;
    const char* extension;
    const char* format;
};
class BadStillFile : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadStillFile, IsRefusedWithTheFormatAndTheReason) {
    const BadCase& c = GetParam();
    TempDir dir;
    const std::string whole = ReadFileBytes(Sample(c.sample));
    const std::vector<std::pair<std::string, std::string>> files = {
        {"cut", whole.substr(0, whole.size() / 3)},
        {"garbage", std::string(4096, '\x5A')},
        {"empty", std::string()},
        {"other_format", ReadFileBytes(Sample("scene.jpg"))},
    };
    for (const auto& [kind, bytes] : files) {
        const std::string path = dir.File(kind + c.extension);
        WriteFileBytes(path, bytes);
        const auto image = CreatePhotoForFile(path);
        ASSERT_NE(image, nullptr);
        try {
            image->Load(path, 0, 0);
            ADD_FAILURE() << kind << " loaded";
        } catch (const std::domain_error& e) {
            EXPECT_EQ(
                std::string(e.what()).rfind(std::string("Cannot read ") + c.format + " file", 0),
                0u)
                << kind << ": " << e.what();
        }
        std::string failure;
        EXPECT_TRUE(MakeThumbnailJpeg(path, &failure).empty()) << kind;
        EXPECT_FALSE(failure.empty()) << kind;
        if (kind != "cut") { // a cut file's header may still give its size, as for a JPEG
            EXPECT_EQ(ReadPhotoDimensions(path), ImageSize{}) << kind;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, BadStillFile,
                         ::testing::Values(BadCase{"heic", "photo.heic", ".heic", "HEIF"},
                                           BadCase{"avif", "photo.avif", ".avif", "AVIF"},
                                           BadCase{"png", "photo.png", ".png", "PNG"},
                                           BadCase{"webp", "photo.webp", ".webp", "WebP"},
                                           BadCase{"tiff", "photo.tif", ".tif", "TIFF"},
                                           BadCase{"dng", "photo.dng", ".dng", "RAW"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BadStillFile, HeifWithAnUnknownCodecSaysSo) {
    TempDir dir;
    std::string bytes = ReadFileBytes(Sample("photo.heic"));
    // The picture item's type (in its item information entry) becomes one nobody decodes.
    const auto at = bytes.find("hvc1");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 4, "zzz1");
    const std::string path = dir.File("odd.heic");
    WriteFileBytes(path, bytes);
    std::string failure;
    EXPECT_TRUE(MakeThumbnailJpeg(path, &failure).empty());
    EXPECT_EQ(failure.rfind("Cannot read HEIF file: ", 0), 0u) << failure;
}

TEST(ExifBlockWithOrientation, ChangesAddsOrMakesTheTag) {
    // A block with the tag: changed in place, same length.
    const std::vector<std::uint8_t> tagged = ExifBlockWithOrientation({}, 3);
    EXPECT_EQ(ExifBlockOrientation(tagged), 3);
    const std::vector<std::uint8_t> changed = ExifBlockWithOrientation(tagged, 6);
    EXPECT_EQ(changed.size(), tagged.size());
    EXPECT_EQ(ExifBlockOrientation(changed), 6);
    // A block without it (the PNG sample's: a date and no turn): the date survives.
    const PngChunkFacts png = ReadPngChunks(Bytes(Sample("photo.png")));
    ASSERT_FALSE(png.exif.empty());
    ASSERT_FALSE(ExifBlockOrientation(png.exif).has_value());
    const std::vector<std::uint8_t> added = ExifBlockWithOrientation(png.exif, 8);
    EXPECT_EQ(ExifBlockOrientation(added), 8);
    StillFacts facts;
    ReadExifFacts(added, facts);
    EXPECT_EQ(facts.cameraDate.when, SampleDate());
    // Rubbish gives a new block.
    const std::vector<std::uint8_t> rubbish(40, 0x33);
    EXPECT_EQ(ExifBlockOrientation(ExifBlockWithOrientation(rubbish, 5)), 5);
}

// Inputs the fuzz targets found, kept as cases.
TEST(StillMetadataWalks, HostileInputsEndTheWalkWithoutReadingPastTheData) {
    // A RIFF size below the container's own header: no chunk is read past the end.
    std::vector<std::uint8_t> riff = {'R', 'I', 'F', 'F', 2, 0, 0, 0, 'W', 'E', 'B', 'P'};
    riff.resize(riff.size() + 7, 0x41);
    EXPECT_TRUE(ReadWebPChunks(riff).exif.empty());
    // An orientation entry of eleven values: the tag that is written must read back.
    const std::vector<std::uint8_t> block = {
        'M', 'M', 0,   0x13, 0, 0,    0,   0,   0,    0x9d, 0x33, 0xe7, 0x88, 0xd8, 2,   0x20, '<',
        '/', 'd', 'c', ':',  0, 0,    'Z', 'e', 0x89, 'I',  'f',  'M',  'M',  0,    '*', 0,    0,
        0,   8,   0,   5,    1, 0x12, 0,   3,   0,    0,    0,    0x0b, 0,    0,    0,   0};
    for (int orientation = 1; orientation <= 8; ++orientation)
        EXPECT_EQ(ExifBlockOrientation(ExifBlockWithOrientation(block, orientation)), orientation);
}

TEST(StillMetadataWalks, APngWhoseDataCannotHoldItsPictureIsRefusedBeforeDecoding) {
    std::vector<std::uint8_t> png = Bytes(Sample("photo.png"));
    // IHDR's width and height (right after the signature, the length and the type) become
    // 30000 x 30000: 900 million pixels from a few kilobytes.
    for (const std::size_t at : {std::size_t{16}, std::size_t{20}}) {
        png[at] = 0;
        png[at + 1] = 0;
        png[at + 2] = 0x75;
        png[at + 3] = 0x30;
    }
    EXPECT_FALSE(ReadPngChunks(png).dataCanHoldPicture);
    EXPECT_THROW(DecoderFor(PhotoFormat::Png).Decode(png, 0, 0), std::domain_error);
    EXPECT_TRUE(ReadPngChunks(Bytes(Sample("photo.png"))).dataCanHoldPicture);
}

TEST(PngChunks, RewrittenFileKeepsItsPictureAndSaysTheNewThings) {
    const auto file = Bytes(Sample("photo.png"));
    const std::string packet = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>";
    const std::vector<std::uint8_t> rewritten = RewritePngChunks(file, packet, 6);
    const PngChunkFacts facts = ReadPngChunks(rewritten);
    EXPECT_EQ(facts.packet, packet);
    EXPECT_EQ(ExifBlockOrientation(facts.exif), 6);
    // libpng checks every chunk's CRC: the picture still decodes, the same.
    const StoredPicture before = DecoderFor(PhotoFormat::Png).Decode(file, 0, 0);
    const StoredPicture after = DecoderFor(PhotoFormat::Png).Decode(rewritten, 0, 0);
    ASSERT_EQ(after.width, before.width);
    EXPECT_EQ(std::memcmp(before.pixels.get(), after.pixels.get(), RowStride(320, 3) * 240), 0);
    // Again, with no packet: one eXIf chunk, no XMP left.
    const std::vector<std::uint8_t> again = RewritePngChunks(rewritten, "", 1);
    EXPECT_TRUE(ReadPngChunks(again).packet.empty());
    EXPECT_EQ(ExifBlockOrientation(ReadPngChunks(again).exif), 1);
}

TEST(WebPChunks, RewrittenFileKeepsItsPictureAndSaysTheNewThings) {
    for (const char* name : {"photo.webp", "lossless.webp"}) {
        const auto file = Bytes(Sample(name));
        const std::vector<std::uint8_t> rewritten = RewriteWebPChunks(file, "<x/>", 8);
        const WebPChunkFacts facts = ReadWebPChunks(rewritten);
        EXPECT_EQ(facts.packet, "<x/>") << name;
        EXPECT_EQ(ExifBlockOrientation(facts.exif), 8) << name;
        const StillFacts still = DecoderFor(PhotoFormat::WebP).ReadFacts(rewritten);
        EXPECT_EQ(still.cameraDate.when, SampleDate()) << name;
        EXPECT_EQ(DecoderFor(PhotoFormat::WebP).Decode(rewritten, 0, 0).width, 320) << name;
    }
}

struct OrientationCase {
    const char* name;
    const char* packet;
    std::optional<int> want;
};
class SidecarOrientation : public ::testing::TestWithParam<OrientationCase> {};
TEST_P(SidecarOrientation, Reads) {
    EXPECT_EQ(PacketOrientation(GetParam().packet), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(
    Table, SidecarOrientation,
    ::testing::Values(
        OrientationCase{"attribute",
                        "<rdf:Description xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
                        "tiff:Orientation=\"6\"/>",
                        6},
        OrientationCase{"element",
                        "<rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/'>"
                        "<tiff:Orientation>8</tiff:Orientation></rdf:Description>",
                        8},
        OrientationCase{"other_prefix",
                        "<d xmlns:t=\"http://ns.adobe.com/tiff/1.0/\" t:Orientation=\"3\"/>", 3},
        OrientationCase{"wrong_namespace",
                        "<d xmlns:tiff=\"http://example.com/\" tiff:Orientation=\"3\"/>",
                        std::nullopt},
        OrientationCase{"out_of_range",
                        "<d xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"9\"/>",
                        std::nullopt},
        OrientationCase{"cut_short",
                        "<d xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" tiff:Orientation=\"6",
                        std::nullopt},
        OrientationCase{"none", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sidecars, LongNameFirstThenShortName) {
    TempDir dir;
    const std::string photo = dir.File("IMG_1.CR2");
    EXPECT_EQ(SidecarPathOf(photo), photo + ".xmp");
    EXPECT_EQ(ShortSidecarPathOf(photo), dir.File("IMG_1.xmp"));
    EXPECT_EQ(ShortSidecarPathOf(dir.File(".hidden")), "");
    EXPECT_FALSE(ReadSidecarPacket(photo).has_value());
    WriteFileBytes(dir.File("IMG_1.xmp"), "short");
    EXPECT_EQ(ReadSidecarPacket(photo), "short");
    WriteFileBytes(photo + ".xmp", "long");
    EXPECT_EQ(ReadSidecarPacket(photo), "long");
}

} // namespace
} // namespace kestrova
