// ZodoRureve, Make B & W and Make Sepia on small synthetic pictures: the worked examples,
// the fourth byte of 32-bit pictures, and golden hashes that pin every pixel.

#include "edit_test_pictures.h"
#include "imaging/edits/tone.h"
#include "imaging/edits/zodo_rureve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using test::TestPicture;

struct Rgb {
    int red;
    int green;
    int blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

Rgb PixelAt(TestPicture& picture, int x, int y) {
    const std::uint8_t* p = picture.At(x, y);
    return {p[2], p[1], p[0]};
}

void PrintTo(const Rgb& c, std::ostream* out) {
    *out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

TEST(ZodoRureve, UniformGreyTurnsBlack) {
    // m = 60, all pixels in one bin that holds more than 5 % of the fullest: lo = hi = 60,
    // and the cut at lo is tested first.
    TestPicture picture(16, 16);
    picture.Fill(60, 60, 60);
    ZodoRureve(picture.View());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(PixelAt(picture, x, y), (Rgb{0, 0, 0}));
}

TEST(ZodoRureve, DarkPictureGetsSoftenedGammaThenStretch) {
    // 400 pixels: 100 at grey 20, 200 at grey 60, 100 at grey 200. Median 60, so
    // g = ln 0.5 / ln(60/255) = 0.479, softened to 0.5597; L[20] = 61, L[60] = 113,
    // L[200] = 222; the cuts stop at the full bins 20 and 200, and grey 60 is stretched
    // to (113 − 61) × 255 / (222 − 61) = 82.
    TestPicture picture(20, 20);
    for (int i = 0; i < 400; ++i) {
        const int grey = i < 100 ? 20 : i < 300 ? 60 : 200;
        picture.Set(i % 20, i / 20, grey, grey, grey);
    }
    const auto levels = BuildZodoRureveLevels(BuildValueHistogram(picture.View()), 400);
    EXPECT_EQ(levels[20], 0);
    EXPECT_EQ(levels[60], 82);
    EXPECT_EQ(levels[200], 255);
    ZodoRureve(picture.View());
    EXPECT_EQ(PixelAt(picture, 0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(PixelAt(picture, 0, 10), (Rgb{82, 82, 82}));
    EXPECT_EQ(PixelAt(picture, 0, 19), (Rgb{255, 255, 255}));
}

TEST(ZodoRureve, BrightMedianGetsOnlyTheStretch) {
    // Values 100..199 three times each plus 100 more at 150: median 149 (no gamma); the
    // fullest bin holds 103, so bins of 3 are cut through: 12 pixels (3 %) at each end,
    // lo = 103 and hi = 196.
    TestPicture picture(40, 10);
    for (int i = 0; i < 400; ++i) {
        const int value = i < 300 ? 100 + i / 3 : 150;
        picture.Set(i % 40, i / 40, value, value, value);
    }
    const auto levels = BuildZodoRureveLevels(BuildValueHistogram(picture.View()), 400);
    EXPECT_EQ(levels[103], 0);
    EXPECT_EQ(levels[104], 1 * 255 / 93);
    EXPECT_EQ(levels[150], 47 * 255 / 93);
    EXPECT_EQ(levels[195], 92 * 255 / 93);
    EXPECT_EQ(levels[196], 255);
}

TEST(ZodoRureve, BlackStaysBlackGreyMovesToItsLevelPureRedKeepsItsHue) {
    TestPicture picture(20, 20);
    for (int i = 0; i < 400; ++i) {
        const int grey = i < 200 ? 40 : i < 300 ? 120 : 200;
        picture.Set(i % 20, i / 20, grey, grey, grey);
    }
    picture.Set(0, 0, 0, 0, 0);
    picture.Set(1, 0, 255, 0, 0);
    const auto levels = BuildZodoRureveLevels(BuildValueHistogram(picture.View()), 400);
    ZodoRureve(picture.View());
    EXPECT_EQ(PixelAt(picture, 0, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(PixelAt(picture, 1, 0), (Rgb{255, 0, 0}));
    EXPECT_EQ(PixelAt(picture, 0, 12), (Rgb{levels[120], levels[120], levels[120]}));
    EXPECT_NE(levels[120], 120); // the grey really moved
}

TEST(ZodoRureve, TinyAndAllBlackPicturesAreSafe) {
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{1, 3}, std::pair{3, 1}}) {
        TestPicture black(width, height);
        ZodoRureve(black.View());
        EXPECT_EQ(PixelAt(black, 0, 0), (Rgb{0, 0, 0})) << width << "x" << height;
        TestPicture one(width, height);
        one.Fill(200, 10, 90);
        ZodoRureve(one.View()); // half-bin rule may leave the table: must stay inside
    }
    TestPicture empty(0, 0);
    ZodoRureve(empty.View());
}

TEST(ZodoRureve, KeepsTheFourthByteAndMatchesGolden) {
    TestPicture picture(64, 48, 4);
    picture.FillSynthetic(7);
    std::vector<std::uint8_t> alphas;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            alphas.push_back(picture.At(x, y)[3]);
    ZodoRureve(picture.View());
    std::size_t i = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(picture.At(x, y)[3], alphas[i++]);

    TestPicture colour(64, 48, 3);
    colour.FillSynthetic(7);
    ZodoRureve(colour.View());
    EXPECT_EQ(colour.Hash(), 4995977777066791940ull);
}

// The pixel step against the formula worked out with plain integer division, on random
// pixels and random level tables, for row widths around the kernel's block sizes. Rows are
// separated by guard bytes that must survive, and the last row ends the allocation, so a
// read or write past a row shows up (under the sanitizers, as an error).
TEST(ZodoRureve, PixelStepMatchesExactDivisionAtEveryRowWidth) {
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (const int bytesPerPixel : {3, 4})
        for (const int width : {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 100}) {
            SCOPED_TRACE("width " + std::to_string(width) + ", " + std::to_string(bytesPerPixel) +
                         " bytes per pixel");
            constexpr int kRows = 5;
            constexpr int kGuard = 5;
            const int rowBytes = width * bytesPerPixel;
            const int stride = rowBytes + kGuard;
            std::vector<std::uint8_t> bytes(
                static_cast<std::size_t>(stride * (kRows - 1) + rowBytes));
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(next());
            const std::vector<std::uint8_t> before = bytes;
            std::array<int, 256> levels{};
            for (auto& level : levels)
                level = static_cast<int>(next() % 256);

            ApplyZodoRureveLevels(
                PixelView{bytes.data(), stride, bytesPerPixel, width, kRows, true}, levels);

            for (int y = 0; y < kRows; ++y) {
                for (int x = 0; x < width; ++x) {
                    const std::uint8_t* in = &before[y * stride + x * bytesPerPixel];
                    const std::uint8_t* out = &bytes[y * stride + x * bytesPerPixel];
                    const std::int64_t v = std::max({in[0], in[1], in[2]});
                    const std::int64_t c = v - std::min({in[0], in[1], in[2]});
                    const std::int64_t level = levels[v];
                    for (int channel = 0; channel < 3; ++channel) {
                        std::int64_t expected = 0;
                        if (v > 0) {
                            const std::int64_t n =
                                (level - v + in[channel]) * (255 - c) * v + in[channel] * level * c;
                            expected = n <= 0 ? 0 : n / (255 * v);
                        }
                        ASSERT_EQ(out[channel], expected)
                            << "pixel " << x << "," << y << " channel " << channel;
                    }
                    if (bytesPerPixel == 4) {
                        ASSERT_EQ(out[3], in[3]);
                    }
                }
                for (int g = 0; y + 1 < kRows && g < kGuard; ++g) {
                    ASSERT_EQ(bytes[y * stride + rowBytes + g], before[y * stride + rowBytes + g]);
                }
            }
        }
}

struct ToneCase {
    const char* name;
    bool sepia;
    Rgb in;
    Rgb out;
};

class ToneExamples : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneExamples, GivesTheWorkedValue) {
    const ToneCase& c = GetParam();
    TestPicture picture(3, 2); // 3 pixels wide: rows carry padding
    picture.Fill(c.in.red, c.in.green, c.in.blue);
    if (c.sepia)
        MakeSepia(picture.View(), picture.View());
    else
        MakeBlackAndWhite(picture.View(), picture.View());
    EXPECT_EQ(PixelAt(picture, 2, 1), c.out);
    EXPECT_EQ(PixelAt(picture, 0, 0), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToneExamples,
    ::testing::Values(ToneCase{"bw_white", false, {255, 255, 255}, {255, 255, 255}},
                      ToneCase{"bw_black", false, {0, 0, 0}, {0, 0, 0}},
                      ToneCase{"bw_pure_blue", false, {0, 0, 255}, {63, 63, 63}},
                      ToneCase{"bw_pure_red", false, {255, 0, 0}, {31, 31, 31}},
                      ToneCase{"bw_pure_green", false, {0, 255, 0}, {159, 159, 159}},
                      ToneCase{"sepia_black", true, {0, 0, 0}, {0, 0, 0}},
                      ToneCase{"sepia_white", true, {255, 255, 255}, {255, 255, 255}},
                      ToneCase{"sepia_mid_grey", true, {128, 128, 128}, {166, 128, 90}},
                      ToneCase{"sepia_half_sum", true, {0, 204, 0}, {166, 127, 89}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tone, WritesFromSourceIntoTargetKeepingTargetsFourthByte) {
    TestPicture source(64, 48, 3);
    source.FillSynthetic(11);
    const std::uint64_t sourceHash = source.Hash();
    TestPicture target(64, 48, 4);
    target.FillSynthetic(99);
    std::vector<std::uint8_t> alphas;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            alphas.push_back(target.At(x, y)[3]);
    MakeSepia(source.View(), target.View());
    EXPECT_EQ(source.Hash(), sourceHash);
    std::size_t i = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            ASSERT_EQ(target.At(x, y)[3], alphas[i++]);
            TestPicture one(1, 1);
            one.Set(0, 0, PixelAt(source, x, y).red, PixelAt(source, x, y).green,
                    PixelAt(source, x, y).blue);
            MakeSepia(one.View(), one.View());
            ASSERT_EQ(PixelAt(target, x, y), PixelAt(one, 0, 0));
        }
}

TEST(Tone, GoldenHashes) {
    TestPicture bw(64, 48);
    bw.FillSynthetic(3);
    MakeBlackAndWhite(bw.View(), bw.View());
    EXPECT_EQ(bw.Hash(), 4386488976414516453ull);
    TestPicture sepia(64, 48);
    sepia.FillSynthetic(3);
    MakeSepia(sepia.View(), sepia.View());
    EXPECT_EQ(sepia.Hash(), 9348130151301134712ull);
}

} // namespace
} // namespace kestrova
