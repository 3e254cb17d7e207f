// The date a photo was taken, from its Exif block: which tag wins, what its offset and
// fraction say, which directory counts, and local time with summer time.

#include "imaging/camera_date.h"
#include "jpeg_test_files.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kestrova {
namespace {

using test::Bytes;

// An Exif block with ASCII entries in the first directory, the Exif directory and the
// preview's directory (which follows the first); values stored after the directories.
Bytes ExifWithTexts(const std::map<std::uint16_t, std::string>& first,
                    const std::map<std::uint16_t, std::string>& exif,
                    const std::map<std::uint16_t, std::string>& preview = {},
                    bool bigEndian = false) {
    // Layout: header (8), first directory, Exif directory, preview directory, values.
    const auto size = [](std::size_t entries) { return 2 + 12 * entries + 4; };
    const std::size_t firstAt = 8;
    // One more than first.size(), because the first directory also carries the pointer to the Exif
    // directory. With one text in each of the two directories the first takes 2 + 12 × 2 + 4 = 30
    // bytes, so exifAt is 38 and the Exif directory's 18 bytes end at 56.
    const std::size_t exifAt = firstAt + size(first.size() + 1);
    const std::size_t previewAt = exifAt + size(exif.size());
    // An absent preview directory takes no room, so the values then start right at previewAt.
    // These offsets are fixed before anything is written; a directory written with another number
    // of entries would shift every later one.
    std::size_t valueAt = previewAt + (preview.empty() ? 0 : size(preview.size()));
    test::TiffWriter t(bigEndian);
    std::string values;
    // Each call adds to the shared `values`, whose length gives the next value's offset. The calls
    // must follow the layout order, and the values go out after the last of them.
    const auto directory = [&](const std::map<std::uint16_t, std::string>& texts,
                               bool withExifPointer, std::uint32_t next) {
        t.U16(static_cast<unsigned>(texts.size() + (withExifPointer ? 1 : 0)));
        std::map<std::uint16_t, std::string> sorted = texts;
        bool pointerWritten = !withExifPointer;
        for (const auto& [tag, text] : sorted) {
            // TIFF wants the entries of a directory in ascending tag order, so the pointer goes in
            // front of the first tag above it: 0x0132 stays before it, 0x9010 comes after.
            if (!pointerWritten && tag > 0x8769) {
                t.Entry(0x8769, 4, 1, static_cast<std::uint32_t>(exifAt));
                pointerWritten = true;
            }
            // The closing NUL counts: a date of 19 characters is stored with count 20.
            const std::string value = text + '\0';
            // TIFF keeps a value of up to four bytes in the entry itself, where an offset would
            // otherwise stand. "724" with its NUL just fits. The bytes are appended as text so
            // that big-endian order does not turn them round.
            if (value.size() <= 4) {
                std::string inline4 = value;
                inline4.resize(4, '\0');
                t.U16(tag);
                t.U16(2);
                t.U32(static_cast<std::uint32_t>(value.size()));
                t.Text() += inline4;
            } else {
                // The offset is taken before the value is appended, so it points at this value's
                // first byte.
                t.Entry(tag, 2, static_cast<std::uint32_t>(value.size()),
                        static_cast<std::uint32_t>(valueAt + values.size()));
                values += value;
            }
        }
        // Reached when no tag is above the pointer's, which includes an empty first directory.
        if (!pointerWritten)
            t.Entry(0x8769, 4, 1, static_cast<std::uint32_t>(exifAt));
        t.U32(next);
    };
    // The preview directory is linked through the first one's next field; 0 there ends the chain.
    directory(first, true, preview.empty() ? 0 : static_cast<std::uint32_t>(previewAt));
    directory(exif, false, 0);
    if (!preview.empty())
        directory(preview, false, 0);
    t.Text() += values;
    return t.Block();
}

class CameraDateTest : public ::testing::Test {
protected:
    test::ScopedTimeZone m_zone{"Europe/Berlin"};
};

// Reads the clock in the zone the fixture has set, so it gives Berlin time only inside a
// CameraDateTest.
std::time_t Berlin(int y, int mo, int d, int h, int mi, int s) {
    return LocalTimeFromFields({y, mo, d, h, mi, s}, DaylightSaving::Decide).value();
}

TEST_F(CameraDateTest, TheOriginalWinsThenTheDigitizedThenTheFileDate) {
    const std::string original = "2008:05:30 15:56:01";
    const std::string digitized = "2008:05:30 16:00:00";
    const std::string changed = "2008:07:31 10:38:11";
    struct Case {
        const char* name;
        std::map<std::uint16_t, std::string> first, exif;
        std::uint16_t tag;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"all_three",
         {{0x0132, changed}},
         {{0x9003, original}, {0x9004, digitized}},
         0x9003,
         original},
        {"digitized_and_file_date", {{0x0132, changed}}, {{0x9004, digitized}}, 0x9004, digitized},
        {"file_date_alone", {{0x0132, changed}}, {}, 0x0132, changed},
        {"original_alone", {}, {{0x9003, original}}, 0x9003, original},
        {"blank_original", {{0x0132, changed}}, {{0x9003, "    :  :     :  :  "}}, 0x0132, changed},
        {"none", {}, {}, 0, ""},
    };
    for (const Case& c : cases) {
        // Both byte orders must give the same answer for the same tags.
        for (bool big : {false, true}) {
            const CameraDate date = ReadCameraDate(ExifWithTexts(c.first, c.exif, {}, big));
            EXPECT_EQ(date.tag, c.tag) << c.name;
            EXPECT_EQ(date.text, c.text) << c.name;
            // A photo without any date must give 0, and the empty text is not handed to the
            // parser.
            EXPECT_EQ(date.when, c.text.empty() ? 0 : ParseCameraDate(c.text)) << c.name;
        }
    }
}

TEST_F(CameraDateTest, ThePreviewsDirectoryIsNotThePicture) {
    // Only the preview's directory has a date: it is the date the preview was made.
    const CameraDate date =
        ReadCameraDate(ExifWithTexts({}, {}, {{0x0132, "2010:01:01 00:00:00"}}));
    EXPECT_EQ(date.when, 0);
}

TEST_F(CameraDateTest, AnOffsetMakesItThatMomentAndSummerTimeIsTheZones) {
    // 12:00 in a Berlin summer is 10:00 UTC; the same clock with "+09:00" is 03:00 UTC.
    const std::string noon = "2024:07:01 12:00:00";
    EXPECT_EQ(ReadCameraDate(ExifWithTexts({}, {{0x9003, noon}})).when, 1719828000);
    // Ties the helper to the fixed number above, so that later checks can rely on Berlin().
    EXPECT_EQ(ReadCameraDate(ExifWithTexts({}, {{0x9003, noon}})).when,
              Berlin(2024, 7, 1, 12, 0, 0));
    const CameraDate tokyo =
        ReadCameraDate(ExifWithTexts({}, {{0x9003, noon}, {0x9011, "+09:00"}}));
    EXPECT_EQ(tokyo.when, 1719802800);
    EXPECT_EQ(tokyo.offsetSeconds, 9 * 3600);
    // Each date takes its own tag's offset and fraction, not another date's.
    const CameraDate digitized = ReadCameraDate(ExifWithTexts(
        {{0x0132, noon}, {0x9010, "-05:00"}},
        {{0x9004, noon}, {0x9011, "+09:00"}, {0x9012, "+01:00"}, {0x9291, "5"}, {0x9292, "724"}}));
    EXPECT_EQ(digitized.tag, 0x9004);
    EXPECT_EQ(digitized.offsetSeconds, 3600);
    EXPECT_EQ(digitized.when, 1719831600);
    EXPECT_EQ(digitized.subSeconds, "724");
    // A blank offset is none.
    EXPECT_EQ(ReadCameraDate(ExifWithTexts({}, {{0x9003, noon}, {0x9011, "   :  "}})).when,
              Berlin(2024, 7, 1, 12, 0, 0));
}

// The sign covers the minutes too: "-05:30" is −(5 × 3600 + 30 × 60) = −19800. "+00:00" is a real
// offset of 0, distinct from no offset, and the hour needs its sign and both digits.
TEST(ExifOffset, Reads) {
    struct Case {
        const char* text;
        std::optional<int> seconds;
    };
    for (const Case& c :
         {Case{"+02:00", 7200}, Case{"-05:30", -19800}, Case{"+00:00", 0}, Case{"+14:00", 50400},
          Case{"+15:00", std::nullopt}, Case{"02:00", std::nullopt}, Case{"+2:00", std::nullopt},
          Case{"   :  ", std::nullopt}, Case{"", std::nullopt}})
        EXPECT_EQ(ParseExifOffset(c.text), c.seconds) << c.text;
}

} // namespace
} // namespace kestrova
