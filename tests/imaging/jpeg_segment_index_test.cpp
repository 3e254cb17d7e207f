// The segment index on good, short and hostile files, and the Exif walk and camera date.

#include "imaging/camera_date.h"
#include "imaging/exif_directory_walk.h"
#include "imaging/jpeg_segment_index.h"
#include "jpeg_test_files.h"
#include "support/test_support.h"
#include "support/tool_output.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using test::Bytes;
using test::Segment;
using test::ToBytes;

// Builds JPEG and Exif bytes in memory and checks what the index, the tag lookup and the date
// parser make of them. The fixture puts bytes into a temporary file, because OpenFile throws on
// unusable data while OpenBuffer leaves the index empty, and both ways in need a run. The Exif
// tests hand bare blocks to FindExifTag and CameraDateOfExif, and date strings go straight to
// ParseCameraDate, so a failure points at one layer. The truncation loops use heap buffers of the
// exact length, which lets a sanitizer catch a read past the end.
class SegmentIndex : public ::testing::Test {
protected:
    std::string Write(const Bytes& bytes) {
        const std::string path = m_dir.File("photo.jpg");
        test::WriteFileBytes(path, test::ToString(bytes));
        return path;
    }
    test::TempDir m_dir;
};

TEST_F(SegmentIndex, ListsSegmentsInFileOrderAndEndsWithTheScanData) {
    const Bytes jpeg = test::WithSegments(
        test::MakeJpeg(16, 16),
        {Segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)), Segment(0xFE, "one"),
         Segment(0xE1, test::XmpPayload("<x/>")), Segment(0xFE, "two")});
    JpegSegmentIndex index;
    index.OpenFile(Write(jpeg));
    ASSERT_GE(index.Count(), 6u);
    EXPECT_EQ(index.Segment(0).marker, 0xE0);
    // The payload starts after SOI, the marker and the length field, two bytes each, so at 6; the
    // length leaves out those header bytes.
    EXPECT_EQ(index.Segment(0).offset, 6u);
    EXPECT_EQ(index.Segment(0).length, 14u);
    // With the header: from the 0xFF, four bytes longer.
    EXPECT_EQ(index.Segment(0, true).offset, 2u);
    EXPECT_EQ(index.Segment(0, true).length, 18u);
    EXPECT_EQ(index.Count(0xFE), 2u);
    // The second argument counts from zero among segments of that marker, so 1 is the second
    // comment and 2 finds nothing.
    ASSERT_TRUE(index.Find(0xFE, 1));
    EXPECT_EQ(test::ToString(Bytes(index.Bytes(*index.Find(0xFE, 1)).begin(),
                                   index.Bytes(*index.Find(0xFE, 1)).end())),
              "two");
    EXPECT_FALSE(index.Find(0xFE, 2));
    EXPECT_TRUE(index.IsXmpSegment(*index.Find(0xE1)));
    EXPECT_FALSE(index.HasExif());

    const JpegSegment scan = index.Segment(index.Count() - 2);
    const JpegSegment data = index.Segment(index.Count() - 1);
    EXPECT_EQ(scan.marker, 0xDA);
    EXPECT_EQ(data.marker, kScanDataMarker);
    EXPECT_EQ(data.offset, scan.offset + scan.length);
    EXPECT_EQ(data.offset + data.length, jpeg.size());
    // The include-header flag does not move the pseudo-entry.
    EXPECT_EQ(index.Segment(index.Count() - 1, true).offset, data.offset);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
}

TEST_F(SegmentIndex, CopiesTheExifBlockOfTheFirstExifApp1) {
    const Bytes exif = test::DateExif("2003:09:23 19:12:15");
    const Bytes first =
        test::WithSegments(test::MakeJpeg(8, 8), {Segment(0xE1, test::ExifPayload(exif))});
    JpegSegmentIndex index;
    index.OpenFile(Write(first));
    ASSERT_TRUE(index.HasExif());
    // The block leaves out the payload's six-byte "Exif" prefix and so starts at the byte order
    // mark, from which directory offsets are measured.
    EXPECT_EQ(Bytes(index.ExifBlock().begin(), index.ExifBlock().end()), exif);
    EXPECT_EQ(index.CameraDate(), test::Local(2003, 9, 23, 19, 12, 15));

    const Bytes second =
        test::WithSegments(test::MakeJpeg(8, 8), {Segment(0xE1, test::XmpPayload("<x/>")),
                                                  Segment(0xE1, test::ExifPayload(exif))});
    // The same index is opened again, so each open has to replace the segments, block and date of
    // the one before.
    index.OpenFile(Write(second));
    EXPECT_TRUE(index.HasExif());
    // Numbers count from zero and the XMP packet takes 0, so a lookup that stopped at the first
    // APP1 would miss this block.
    EXPECT_EQ(index.ExifApp1Number(), 1u);
    EXPECT_EQ(index.CameraDate(), test::Local(2003, 9, 23, 19, 12, 15));

    // An APP1 that only starts like Exif (no byte order) is not the Exif block.
    const Bytes fake = test::WithSegments(
        test::MakeJpeg(8, 8), {Segment(0xE1, std::string("Exif\0\0XX", 8) + std::string(20, 'x'))});
    index.OpenFile(Write(fake));
    EXPECT_FALSE(index.HasExif());
    EXPECT_EQ(index.CameraDate(), 0);
}

struct BadFile {
    const char* name;
    std::string bytes;
};
class UnusableFile : public SegmentIndex, public ::testing::WithParamInterface<BadFile> {};

TEST_P(UnusableFile, IsRefusedWithTheProgramsMessage) {
    const std::string path = Write(ToBytes(GetParam().bytes));
    JpegSegmentIndex index;
    try {
        index.OpenFile(path);
        FAIL() << "indexed";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "Cannot load JPEG file");
    }
    // A failed open leaves an index that can still be queried and reports no segments.
    EXPECT_EQ(index.Count(), 0u);
    // The same bytes in memory: no error, no segments.
    const Bytes bytes = ToBytes(GetParam().bytes);
    index.OpenBuffer(bytes);
    EXPECT_EQ(index.Count(), 0u);
}

std::string Pad(std::string s, std::size_t size) {
    s.resize(std::max(size, s.size()), '\0');
    return s;
}

const std::string kSoi = "\xFF\xD8";
// In length_past_the_end the length field says 62, since it counts its own two bytes, so the
// segment would end at byte 66 of a file cut to 60. The segments of no_start_of_scan are well
// formed but no scan follows, and only_fill_bytes never gets to a marker code after its 0xFF
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, UnusableFile,
    ::testing::Values(
        BadFile{"forty_nine_bytes", test::ToString(test::MakeJpeg(8, 8)).substr(0, 49)},
        BadFile{"starts_with_eoi", Pad("\xFF\xD9" + Segment(0xE0, "JFIF"), 200)},
        BadFile{"length_past_the_end", Pad(kSoi + Segment(0xE0, Pad("", 60)), 70).substr(0, 60)},
        BadFile{"huge_length", Pad(kSoi + "\xFF\xE1\xFF\xFF", 100)},
        BadFile{"length_below_two", Pad(kSoi + "\xFF\xE0\x00\x01", 100)},
        BadFile{"no_start_of_scan", kSoi + Segment(0xE0, Pad("", 40)) + Segment(0xDB, Pad("", 20))},
        BadFile{"only_fill_bytes", kSoi + std::string(100, '\xFF')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SegmentIndexBuffer, NeverReadsPastTheDataWhereverItIsCut) {
    const Bytes exif = test::DateExif("2003:09:23 19:12:15", true);
    const Bytes whole = test::WithSegments(
        test::MakeJpeg(8, 8), {Segment(0xE1, test::ExifPayload(exif)), Segment(0xFE, "c")});
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
        // A buffer of exactly `cut` bytes, so the sanitizer sees any read beyond it.
        const auto piece = std::make_unique<std::uint8_t[]>(cut ? cut : 1);
        std::copy(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut), piece.get());
        JpegSegmentIndex index;
        index.OpenBuffer({piece.get(), cut});
        // A cut before the scan data leaves the index empty. Past that point a shortened scan is
        // accepted, so the last entry must end at the cut, and the date must be complete because
        // Exif stands before the scan.
        if (index.Count() == 0)
            continue;
        const JpegSegment last = index.Segment(index.Count() - 1);
        EXPECT_EQ(last.marker, kScanDataMarker) << cut;
        EXPECT_EQ(last.offset + last.length, cut);
        EXPECT_EQ(index.CameraDate(), test::Local(2003, 9, 23, 19, 12, 15)) << cut;
    }
}

// --- Exif directory walk -------------------------------------------------------------

TEST(ExifWalk, ReadsBothByteOrdersAndTheExifSubDirectory) {
    const std::time_t want = test::Local(2008, 7, 31, 10, 38, 11);
    EXPECT_EQ(CameraDateOfExif(test::DateExif("2008:07:31 10:38:11", false)), want);
    EXPECT_EQ(CameraDateOfExif(test::DateExif("2008:07:31 10:38:11", true)), want);
    EXPECT_EQ(CameraDateOfExif(test::DateExif("2008:07:31 10:38:11", true, 2, 20, true)), want);
}

TEST(ExifWalk, TakesTheValueSizeFromTypeAndCount) {
    test::TiffWriter t(false);
    t.U16(2);
    t.Entry(0x0100, 3, 1, 0x1234);         // SHORT in the entry
    // The directory starts at 8 and takes 2 + 24 + 4 bytes, so the RATIONAL's eight bytes begin at
    // 38.
    t.Entry(0x011A, 5, 1, 8 + 2 + 24 + 4); // RATIONAL at an offset
    t.U32(0);
    t.U32(72);
    t.U32(1);
    const Bytes block = t.Block();
    auto shortEntry = FindExifTag(block, 0x0100);
    ASSERT_TRUE(shortEntry);
    EXPECT_EQ(shortEntry->value.size(), 2u);
    EXPECT_EQ(shortEntry->value[0], 0x34);
    auto rational = FindExifTag(block, 0x011A);
    ASSERT_TRUE(rational);
    EXPECT_EQ(rational->value.size(), 8u);
    // The value points into the caller's block instead of holding a copy, so the block has to
    // outlive the entry.
    EXPECT_EQ(rational->value.data(), block.data() + 38);
    EXPECT_FALSE(FindExifTag(block, 0x0132));
}

struct HostileExif {
    const char* name;
    Bytes block;
};
class HostileExifBlock : public ::testing::TestWithParam<HostileExif> {};
// The looping blocks also test that the walk ends: without a bound on its steps it would hang
// here, not report a failure.
TEST_P(HostileExifBlock, EndsTheWalkWithoutAResult) {
    EXPECT_FALSE(FindExifTag(GetParam().block, 0x0132));
    EXPECT_EQ(CameraDateOfExif(GetParam().block), 0);
}

// Patches the IFD0 offset at byte 4 of a 64-byte block. 5000 lies outside it, and 63 leaves one
// byte where the two-byte entry count is needed.
Bytes FirstDirectoryAt(std::uint32_t offset) {
    test::TiffWriter t(false);
    t.Patch32(4, offset);
    t.Text().resize(64, '\0');
    return t.Block();
}

Bytes LinkLoop() {
    // IFD0 (no date) links to IFD1, which links back to IFD0.
    test::TiffWriter t(false);
    t.U16(1);
    t.Entry(0x0100, 3, 1, 1);
    t.U32(26);
    t.U16(1);
    t.Entry(0x0101, 3, 1, 1);
    t.U32(8);
    return t.Block();
}

Bytes SelfLinkedDirectory() {
    test::TiffWriter t(true);
    t.U16(1);
    t.Entry(0x0100, 3, 1, 1);
    t.U32(8);
    return t.Block();
}

Bytes SubDirectoryLoop() {
    // IFD0's Exif pointer names IFD0 itself, and the Exif directory names its parent.
    test::TiffWriter t(false);
    t.U16(2);
    t.Entry(0x8769, 4, 1, 8);
    t.Entry(0x8769, 4, 1, 38);
    t.U32(0);
    t.U16(1);
    t.Entry(0xA005, 4, 1, 8);
    t.U32(0);
    return t.Block();
}

// A directory with one entry is 18 bytes, so number i sits at 8 + 18 * i. DeepChain(3, true) has
// pointers in the directories at 8, 26 and 44, the date's directory at 62 and its 20 bytes of text
// at 80, 100 bytes in all. The argument counts pointers, so the chain has one directory more than
// levels.
Bytes DeepChain(int levels, bool withDate) {
    // Each directory holds one Exif pointer to the next; the last holds the date.
    test::TiffWriter t(false);
    for (int i = 0; i < levels; ++i) {
        t.U16(1);
        t.Entry(0x8769, 4, 1, static_cast<std::uint32_t>(8 + 18 * (i + 1)));
        t.U32(0);
    }
    t.U16(1);
    t.Entry(withDate ? 0x0132 : 0x0100, 2, 20, static_cast<std::uint32_t>(8 + 18 * (levels + 1)));
    t.U32(0);
    t.Text() += std::string("2003:09:23 19:12:15") + '\0';
    return t.Block();
}

Bytes DateValueOutside() {
    test::TiffWriter t(false);
    t.U16(1);
    // Offset plus 20 bytes wraps to 4 in 32 bits, so a bounds check on a 32-bit sum would take the
    // value as inside the block.
    t.Entry(0x0132, 2, 20, 0xFFFFFFF0u);
    t.U32(0);
    return t.Block();
}

Bytes CountOverflow() {
    // 0x20000000 RATIONALs: a size that wraps in 32 bits.
    test::TiffWriter t(false);
    t.U16(1);
    // 8 * 0x20000000 is 0x100000000, which becomes 0 in 32 bits and would look like a value that
    // fits in the entry.
    t.Entry(0x0132, 5, 0x20000000u, 8);
    t.U32(0);
    return t.Block();
}

Bytes EntriesPastTheEnd() {
    test::TiffWriter t(false);
    // 400 entries need 4800 bytes, but the block stops after one, at byte 22.
    t.U16(400);
    t.Entry(0x0132, 2, 20, 8);
    return t.Block();
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileExifBlock,
    ::testing::Values(HostileExif{"first_directory_outside", FirstDirectoryAt(5000)},
                      HostileExif{"first_directory_at_the_very_end", FirstDirectoryAt(63)},
                      HostileExif{"link_loop", LinkLoop()},
                      HostileExif{"self_linked_directory", SelfLinkedDirectory()},
                      HostileExif{"sub_directory_loop", SubDirectoryLoop()},
                      HostileExif{"seventeen_levels_deep", DeepChain(16, true)},
                      HostileExif{"value_offset_outside", DateValueOutside()},
                      HostileExif{"value_size_overflow", CountOverflow()},
                      HostileExif{"entries_past_the_end", EntriesPastTheEnd()},
                      HostileExif{"bad_byte_order",
                                  ToBytes(std::string("\xFF\xFF*\0\x08\0\0\0", 8))},
                      HostileExif{"too_short", ToBytes("II*")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExifWalk, DescendsSixteenLevelsButNoDeeper) {
    // 15 pointers: the date's directory is the 16th open level.
    EXPECT_TRUE(FindExifTag(DeepChain(15, true), kCameraDateTag));
    EXPECT_FALSE(FindExifTag(DeepChain(16, true), kCameraDateTag));
}

TEST(ExifWalk, SurvivesEveryTruncation) {
    const Bytes whole = DeepChain(3, true);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        const auto piece = std::make_unique<std::uint8_t[]>(cut ? cut : 1);
        std::copy(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut), piece.get());
        // The date text is the last thing in the block, so cutting even one byte leaves its 20
        // bytes incomplete and nothing may be returned.
        EXPECT_FALSE(FindExifTag({piece.get(), cut}, kCameraDateTag)) << cut;
    }
    EXPECT_TRUE(FindExifTag(whole, kCameraDateTag));
}

struct DateCase {
    const char* name;
    std::string_view text;
    bool valid;
};
class CameraDate : public ::testing::TestWithParam<DateCase> {};
TEST_P(CameraDate, Reads) {
    const std::time_t got = ParseCameraDate(GetParam().text);
    if (GetParam().valid)
        EXPECT_EQ(got, test::Local(2003, 9, 23, 19, 12, 15));
    else
        EXPECT_EQ(got, 0);
}
// The terminator row gives its length explicitly, because a view of the literal alone would stop
// before the NUL. The blank and zero rows have the right length and separators and must still give
// 0.
INSTANTIATE_TEST_SUITE_P(
    Table, CameraDate,
    ::testing::Values(DateCase{"plain", "2003:09:23 19:12:15", true},
                      DateCase{"with_terminator", {"2003:09:23 19:12:15\0", 20}, true},
                      DateCase{"dashes", "2003-09-23 19:12:15", false},
                      DateCase{"iso", "2003-09-23T19:12:15Z", false},
                      DateCase{"eighteen", "2003:09:23 19:12:1", false},
                      DateCase{"blank_camera", "    :  :     :  :  ", false},
                      DateCase{"zero_camera", "0000:00:00 00:00:00", false},
                      DateCase{"month_13", "2003:13:23 19:12:15", false},
                      DateCase{"letters", "2003:O9:23 19:12:15", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CameraDate, NeedsTypeAsciiAndTwentyBytes) {
    EXPECT_NE(CameraDateOfExif(test::DateExif("2003:09:23 19:12:15")), 0);
    EXPECT_EQ(CameraDateOfExif(test::DateExif("2003:09:23 19:12:15", false, 7)), 0);
    EXPECT_EQ(CameraDateOfExif(test::DateExif("2003:09:23 19:12:15", false, 2, 19)), 0);
    // DateExif leaves spare zero bytes after the text, so these 21 bytes, from 26 up to 47 of 49,
    // lie inside the block and the count alone gets the date refused.
    EXPECT_EQ(CameraDateOfExif(test::DateExif("2003:09:23 19:12:15", false, 2, 21)), 0);
}

} // namespace
} // namespace kestrova
