// The content fingerprint: the same picture whatever information the file carries, a
// different one as soon as a pixel (and so the scan data) differs.

#include "imaging/content_fingerprint.h"
#include "imaging/jpeg_segment_index.h"
#include "imaging/jpeg_test_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace kestrova {
namespace {

using test::Bytes;

Bytes Base() {
    return test::MakeJpeg(48, 32);
}

Bytes WithOnePixelChanged() {
    auto pixels = test::TexturedPixels(48, 32);
    // Column 17 of row 9, first channel. Flipping bit 0x40 moves the value by 64 without overflow,
    // a step large enough not to vanish in JPEG rounding.
    pixels[3 * 17 + RowStride(48, 3) * 9] ^= 0x40;
    // The quality has to match the one Base() gets by default; otherwise the fingerprints would
    // differ even without the changed pixel.
    return EncodeJpeg(test::ViewOf(pixels, 48, 32), 85);
}

struct Case {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    // A function, so the picture is made when its test runs and not while the tests are being
    // registered.
    std::function<Bytes()> make;
    bool sameAsBase;
};

class FingerprintOfVariant : public ::testing::TestWithParam<Case> {};

TEST_P(FingerprintOfVariant, TellsThePictureNotTheInformation) {
    const ContentFingerprint base = FingerprintOfPhotoBytes(Base());
    const ContentFingerprint other = FingerprintOfPhotoBytes(GetParam().make());
    // Without this check, a variant that yielded no fingerprint would pass the cases that expect a
    // difference.
    EXPECT_FALSE(other.Empty());
    EXPECT_EQ(other == base, GetParam().sameAsBase) << base.Text() << " " << other.Text();
}

INSTANTIATE_TEST_SUITE_P(
    Table, FingerprintOfVariant,
    ::testing::Values(Case{"same_bytes", [] { return Base(); }, true},
                      Case{"xmp_packet_added",
                           [] {
                               return test::WithSegments(
                                   Base(),
                                   {test::Segment(kApp1Marker, test::XmpPayload("<x:xmpmeta/>"))});
                           },
                           true},
                      Case{"exif_and_comment_added",
                           [] {
                               return test::WithSegments(
                                   Base(),
                                   {test::Segment(kApp1Marker, test::ExifPayload(test::DateExif(
                                                                   "2003:09:23 19:12:15"))),
                                    test::Segment(kCommentMarker, "a comment")});
                           },
                           true},
                      Case{"app0_dropped", [] { return test::WithSegments(Base(), {}); }, true},
                      Case{"one_pixel_changed", WithOnePixelChanged, false},
                      Case{"other_quality", [] { return test::MakeJpeg(48, 32, 60); }, false},
                      Case{"scan_cut_short",
                           [] {
                               Bytes cut = Base();
                               // Removes the end marker and the tail of the scan, leaving the
                               // headers as they were. Damaged data still has to give a
                               // fingerprint, just not the base's.
                               cut.resize(cut.size() - 40);
                               return cut;
                           },
                           false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContentFingerprint, OtherBytesAreHashedWhole) {
    const std::string text = "not a picture at all";
    const Bytes a = test::ToBytes(text);
    Bytes b = a;
    b.front() ^= 1; // the first byte counts as much as any
    EXPECT_NE(FingerprintOfPhotoBytes(a), FingerprintOfPhotoBytes(b));
    // A JPEG start with no scan: the whole data, so a change before any scan counts too.
    const Bytes noScan = test::ToBytes(std::string("\xFF\xD8", 2) + test::Segment(0xFE, "x"));
    Bytes noScan2 = test::ToBytes(std::string("\xFF\xD8", 2) + test::Segment(0xFE, "y"));
    EXPECT_NE(FingerprintOfPhotoBytes(noScan), FingerprintOfPhotoBytes(noScan2));
    // Empty() stands for a missing fingerprint, not for the fingerprint of no data.
    EXPECT_FALSE(FingerprintOfPhotoBytes({}).Empty());
}

TEST(ContentFingerprint, TextAndBlobRoundTrip) {
    const ContentFingerprint f = FingerprintOfPhotoBytes(Base());
    // 32 hexadecimal digits, two for each of 16 bytes.
    ASSERT_EQ(f.Text().size(), 32u);
    EXPECT_EQ(ContentFingerprint::FromText(f.Text()), f);
    EXPECT_EQ(ContentFingerprint::FromBlob(f.Blob()), f);
    // Wrong lengths first, then two texts of the right length with a bad character at the very
    // start and the very end, so checking the length or only some digits is not enough.
    for (const char* bad :
         {"", "abc", "zz00000000000000000000000000000000", "0123456789abcdef0123456789abcdeg"})
        EXPECT_TRUE(ContentFingerprint::FromText(bad).Empty()) << bad;
    // One byte short of the 16.
    EXPECT_TRUE(ContentFingerprint::FromBlob(Bytes(15, 1)).Empty());
}

TEST(ContentFingerprint, FileIsHashedLikeItsBytesAndAMissingOneIsNamed) {
    test::TempDir dir;
    const Bytes jpeg = Base();
    test::WriteFileBytes(dir.Path() / "a.jpg", test::ToString(jpeg));
    EXPECT_EQ(FingerprintOfFile(dir.File("a.jpg")), FingerprintOfPhotoBytes(jpeg));
    try {
        FingerprintOfFile(dir.File("gone.jpg"));
        // FAIL() returns from the test and throws nothing, so the handler below does not catch it.
        FAIL() << "no error";
    } catch (const std::domain_error& e) {
        // The message must carry both the file's name and the system's reason; an exception of an
        // unrelated type would leave the handler and fail the test.
        EXPECT_NE(std::string(e.what()).find("gone.jpg: No such file"), std::string::npos)
            << e.what();
    }
}

} // namespace
} // namespace kestrova
