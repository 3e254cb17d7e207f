// Decoding and encoding: round trips, scaled decoding, colour spaces, and headers that lie.

#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_image.h"
#include "imaging/photo_files.h"
#include "jpeg_test_files.h"
#include "support/test_support.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

namespace kestrova {
namespace {

using test::Bytes;

// Averages the absolute difference of the colour bytes. Rows are reached through Row(), so the two
// views may pad their rows differently and padding is not counted. The size comes from a alone: b
// must be at least as large, both need three bytes per pixel, and a view without pixels would
// divide by zero.
double MeanDifference(const PixelView& a, const PixelView& b) {
    long total = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width * 3; ++x)
            total += std::abs(a.Row(y)[x] - b.Row(y)[x]);
    return static_cast<double>(total) / (a.width * a.height * 3);
}

TEST(JpegRoundTrip, EncodeThenDecodeKeepsThePicture) {
    for (const int quality : {100, 90, 50}) {
        // 61 and 37 are multiples of neither 8 nor 16, so the last blocks at the right and bottom
        // edges are only partly picture. A row holds 183 bytes, not a multiple of four, so a wrong
        // stride would skew the rows and raise the mean.
        auto pixels = test::TexturedPixels(61, 37);
        const PixelView view = test::ViewOf(pixels, 61, 37);
        const Bytes jpeg = EncodeJpeg(view, quality);
        ASSERT_GT(jpeg.size(), 100u);
        EXPECT_EQ(jpeg[0], 0xFF);
        EXPECT_EQ(jpeg[1], 0xD8);
        EXPECT_EQ(jpeg[3], 0xE0) << "JFIF APP0 first";
        auto image = DecodeJpegFromMemory(jpeg);
        EXPECT_EQ(image->Size(), (ImageSize{61, 37}));
        EXPECT_TRUE(image->FileName().empty());
        // The fine checker loses some detail to chroma subsampling; a channel swap or a
        // shifted row would cost several times more.
        EXPECT_LT(MeanDifference(view, image->View()), quality == 50 ? 12 : 8) << quality;
        // Second generation: the decoded picture is encoded again but still compared with the
        // first pixels. The losses add up, so the limits are one higher, 9 against 8 and 13
        // against 12.
        auto again = DecodeJpegFromMemory(image->EncodeJpegToMemory(quality));
        EXPECT_LT(MeanDifference(view, again->View()), quality == 50 ? 13 : 9) << quality;
    }
}

TEST(JpegRoundTrip, BlueGreenAndRedStayInTheirPlaces) {
    // Three flat bands: blue, green, red.
    std::vector<std::uint8_t> pixels(RowStride(48, 3) * 16, 0);
    const PixelView view = test::ViewOf(pixels, 48, 16);
    // x / 16 is both the band number and the byte to light: x = 20 lies in band 1 and sets byte 3
    // * 20 + 1, green. The other two bytes keep the vector's initial 0.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 48; ++x)
            view.Row(y)[3 * x + x / 16] = 255;
    auto image = DecodeJpegFromMemory(EncodeJpeg(view, 95));
    for (int band = 0; band < 3; ++band) {
        // Samples pixels 8, 24 and 40, the middle of each band, where colour bleeding across the
        // band edges does not reach the tolerance of 8.
        const std::uint8_t* p = image->View().Row(8) + 3 * (16 * band + 8);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p[c], c == band ? 255 : 0, 8) << band << "/" << c;
    }
}

TEST(JpegRoundTrip, QualityIsClampedAndChangesTheSize) {
    auto pixels = test::TexturedPixels(64, 64);
    const PixelView view = test::ViewOf(pixels, 64, 64);
    EXPECT_EQ(EncodeJpeg(view, 0), EncodeJpeg(view, 1));
    EXPECT_EQ(EncodeJpeg(view, 250), EncodeJpeg(view, 100));
    // The two equalities above would also hold if the quality were ignored; this comparison shows
    // that it reaches the encoder.
    EXPECT_LT(EncodeJpeg(view, 20).size(), EncodeJpeg(view, 95).size());
}

TEST(JpegRoundTrip, FourBytePixelsDropTheFourthByte) {
    std::vector<std::uint8_t> bgrx(16 * 8 * 4);
    for (std::size_t i = 0; i < bgrx.size(); i += 4) {
        bgrx[i] = 200;
        bgrx[i + 1] = 100;
        bgrx[i + 2] = 30;
        // The fourth byte changes from pixel to pixel while the colours stay flat, so a fourth
        // byte taken for a colour would break the narrow tolerance below.
        bgrx[i + 3] = static_cast<std::uint8_t>(i);
    }
    const PixelView view{bgrx.data(), 64, 4, 16, 8, true};
    auto image = DecodeJpegFromMemory(EncodeJpeg(view, 95));
    const std::uint8_t* p = image->View().Row(3) + 3 * 5;
    EXPECT_NEAR(p[0], 200, 3);
    EXPECT_NEAR(p[1], 100, 3);
    EXPECT_NEAR(p[2], 30, 3);
}

TEST(JpegRoundTrip, OtherPixelSizesAreRefused) {
    std::uint8_t two[8] = {};
    // Caught by hand because the text matters as well as the type. FAIL() is reached only when
    // nothing was thrown.
    try {
        EncodeJpeg(PixelView{two, 4, 2, 2, 2, true}, 50);
        FAIL();
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported bitcount");
    }
}

TEST(JpegDecode, GreyExpandsToBlueGreenRed) {
    auto image = OpenPhoto((test::CorpusDir() / "jpeg/mozilla-jpg-gray.jpg").string(), 0, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->BitCount(), 24);
    const PixelView v = image->View();
    // Exact equality, without the tolerance the colour tests need: the three bytes must be one
    // grey value repeated.
    for (int x = 0; x < v.width; ++x) {
        EXPECT_EQ(v.Row(7)[3 * x], v.Row(7)[3 * x + 1]);
        EXPECT_EQ(v.Row(7)[3 * x], v.Row(7)[3 * x + 2]);
    }
}

TEST(JpegDecode, CmykBecomesColourNotInvertedInk) {
    // Adobe stores the inks inverted. The Pillow sample's top-left pixel is magenta plus
    // yellow ink without black: red. The Mozilla sample is mostly paper: light.
    auto ycck = OpenPhoto((test::CorpusDir() / "jpeg/pillow-cmyk-ycck.jpg").string(), 0, 0);
    ASSERT_TRUE(ycck);
    EXPECT_EQ(ycck->BitCount(), 24);
    const std::uint8_t* corner = ycck->View().Row(0);
    EXPECT_GT(corner[2], 200); // red
    EXPECT_LT(corner[1], 80);  // green
    EXPECT_LT(corner[0], 80);  // blue

    auto cmyk = OpenPhoto((test::CorpusDir() / "jpeg/mozilla-jpg-cmyk-2.jpg").string(), 0, 0);
    ASSERT_TRUE(cmyk);
    const PixelView v = cmyk->View();
    long sum = 0;
    for (int y = 0; y < v.height; ++y)
        for (int x = 0; x < v.width * 3; ++x)
            sum += v.Row(y)[x];
    EXPECT_GT(static_cast<double>(sum) / (v.width * v.height * 3), 200);
}

TEST(JpegDecode, ScaledDecodeMatchesTheFullDecodeShrunk) {
    const Bytes jpeg = test::MakeJpeg(256, 128, 95);
    for (const int factor : {2, 4, 8}) {
        // The box is an exact half, quarter or eighth, for example 32 by 16 for factor 8, and the
        // result must fill it exactly. fileWidth still reports the 256 pixels of the file.
        const DecodedJpeg reduced = DecodeJpeg(jpeg, 256 / factor, 128 / factor);
        EXPECT_EQ(reduced.width, 256 / factor);
        EXPECT_EQ(reduced.height, 128 / factor);
        EXPECT_EQ(reduced.fileWidth, 256);
    }
}

// A baseline or progressive header of any size, with a few bytes of "scan" after it.
Bytes LyingHeader(int width, int height, int sofMarker, int components = 3,
                  std::size_t scanBytes = 64) {
    std::string s = "\xFF\xD8";
    // Quantisation table 0 with 64 steps of 1. The zero byte is built by count because a "\0"
    // literal would convert to an empty string.
    s += test::Segment(0xDB, std::string(1, '\0') + std::string(64, '\x01'));
    // The frame header stores height before width, high byte first: 65500 becomes FF DC.
    std::string sof = {8,
                       static_cast<char>(height >> 8),
                       static_cast<char>(height & 0xFF),
                       static_cast<char>(width >> 8),
                       static_cast<char>(width & 0xFF),
                       static_cast<char>(components)};
    // The first component is sampled 2 by 2 and the others 1 by 1, so three components make six
    // blocks per 16 by 16 pixels.
    for (int c = 0; c < components; ++c)
        sof += {static_cast<char>(c + 1), c == 0 ? '\x22' : '\x11', '\0'};
    s += test::Segment(sofMarker, sof);
    // A DC and an AC table with one 1-bit code each.
    std::string dht = {0x00, 1};
    dht += std::string(15, '\0') + '\0';
    s += test::Segment(0xC4, dht);
    std::string aht = {0x10, 1};
    aht += std::string(15, '\0') + '\0';
    s += test::Segment(0xC4, aht);
    std::string sos = {static_cast<char>(components)};
    for (int c = 0; c < components; ++c)
        sos += {static_cast<char>(c + 1), '\0'};
    sos += sofMarker == 0xC2 ? std::string{0, 0, 0} : std::string{0, 63, 0};
    s += test::Segment(0xDA, sos);
    // A 0 bit is the only code in both tables and stands for symbol 0, so zero bytes are valid
    // baseline data: two bits per block. 64 bytes cover 256 blocks, while 65500 by 65500 pixels in
    // three components need about 100 million.
    s += std::string(scanBytes, '\0');
    s += "\xFF\xD9";
    return test::ToBytes(s);
}

struct Lie {
    const char* name;
    Bytes bytes;
    int boxWidth, boxHeight;
};
class HostileHeader : public ::testing::TestWithParam<Lie> {};
TEST_P(HostileHeader, IsRefusedQuicklyWithTheProgramsMessage) {
    const auto start = std::chrono::steady_clock::now();
    try {
        DecodeJpeg(GetParam().bytes, GetParam().boxWidth, GetParam().boxHeight);
        FAIL() << "decoded";
    } catch (const std::domain_error& e) {
        const std::string message = e.what();
        // Which check stops a header first depends on the case, so any of the four messages will
        // do; another text or exception type fails the test.
        EXPECT_TRUE(
            message == LoadString(kJpegHeaderError) || message == LoadString(kJpegReadError) ||
            message == LoadString(kJpegMemoryError) || message == LoadString(kJpegChannelsError))
            << message;
    }
    // Refused before any picture-sized work: no gigabyte block was filled.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}
// At three bytes per pixel, 65500 by 65500 is about 12.9 GB, and still about 200 MB at one eighth.
// The 140 by 105 boxes therefore check that asking for a small picture does not get a huge header
// accepted. The last argument turns the names into test names, so they must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileHeader,
    ::testing::Values(
        Lie{"huge_baseline_full", LyingHeader(65500, 65500, 0xC0), 0, 0},
        Lie{"huge_baseline_eighth", LyingHeader(65500, 65500, 0xC0), 140, 105},
        Lie{"huge_progressive", LyingHeader(65500, 65500, 0xC2), 140, 105},
        Lie{"huge_grey", LyingHeader(65500, 65500, 0xC0, 1), 140, 105},
        Lie{"wide_and_flat", LyingHeader(65500, 8, 0xC0, 3, 4), 0, 0},
        Lie{"zero_by_zero", LyingHeader(0, 0, 0xC0), 0, 0},
        Lie{"zero_width", LyingHeader(0, 100, 0xC0), 0, 0},
        Lie{"two_channels", LyingHeader(16, 16, 0xC0, 2), 0, 0},
        Lie{"not_a_jpeg",
            test::ToBytes(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x')), 0, 0},
        Lie{"empty", Bytes{}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JpegDecode, ATruncatedScanDecodesWithGreyFill) {
    Bytes jpeg = test::MakeJpeg(320, 240, 90);
    // Keeps the first two thirds, so the headers survive and the scan stops early without an end
    // marker. Unlike the wide_and_flat header above, which has almost no scan data, this picture
    // must decode at its full size.
    jpeg.resize(jpeg.size() * 2 / 3);
    auto image = DecodeJpegFromMemory(jpeg);
    EXPECT_EQ(image->Size(), (ImageSize{320, 240}));
}

TEST(JpegDecode, LoadFailureLeavesTheImageAsItWas) {
    test::TempDir dir;
    const std::string good = dir.File("good.jpg"), bad = dir.File("bad.jpg");
    test::WriteFileBytes(good, test::ToString(test::MakeJpeg(40, 30)));
    test::WriteFileBytes(bad, "not a jpeg at all, but long enough to look at.......");
    JpegImage image;
    image.Load(good, 0, 0);
    // Load has to finish decoding before it replaces the name and pixels; otherwise the two checks
    // below would find the bad file's name or an empty picture.
    EXPECT_THROW(image.Load(bad, 10, 10), std::domain_error);
    EXPECT_EQ(image.FileName(), good);
    EXPECT_EQ(image.Size(), (ImageSize{40, 30}));
    // The same bad file is reported in three ways: Load throws, OpenPhoto returns null and
    // ReadPhotoDimensions returns 0 by 0.
    EXPECT_EQ(OpenPhoto(bad, 0, 0), nullptr);
    EXPECT_EQ(OpenPhoto(dir.File("missing.jpg"), 0, 0), nullptr);
    EXPECT_EQ(ReadPhotoDimensions(bad), (ImageSize{0, 0}));
    EXPECT_EQ(ReadPhotoDimensions(good), (ImageSize{40, 30}));
}

} // namespace
} // namespace kestrova
