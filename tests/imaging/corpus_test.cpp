// Every photo of the outside corpus: sizes, camera dates and segments as another program
// read them, and a decode that either works or fails with the program's message.

#include "imaging/camera_date.h"
#include "imaging/exif_orientation.h"
#include "imaging/jpeg_codec.h"
#include "imaging/jpeg_image.h"
#include "imaging/jpeg_segment_index.h"
#include "imaging/photo_files.h"
#include "support/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

namespace kestrova {
namespace {

struct CorpusRow {
    std::string file;
    std::string width, height, components, progressive, byteOrder, date;
    bool hasXmp = false, hasApp13 = false, hasComment = false;
    int orientation = 1; // "Orientation=N" in the notes; 1 when they name none

    // The header's size as the program reports it: turned upright by the tag.
    std::pair<int, int> Upright() const {
        const int w = std::stoi(width), h = std::stoi(height);
        return orientation >= 5 ? std::pair{h, w} : std::pair{w, h};
    }
};

int NotedOrientation(const std::string& notes) {
    const std::string key = "Orientation=";
    const auto at = notes.rfind(key);
    return at == std::string::npos ? 1 : std::stoi(notes.substr(at + key.size()));
}

std::vector<CorpusRow> ReadExpected() {
    std::vector<CorpusRow> rows;
    std::ifstream in(test::CorpusDir() / "expected.tsv");
    std::string line;
    std::getline(in, line); // column names
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream s(line);
        std::string cell;
        while (std::getline(s, cell, '\t'))
            f.push_back(cell);
        if (f.size() < 10)
            continue;
        rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7] == "1", f[8] == "1",
                        f[9] == "1", f.size() > 10 ? NotedOrientation(f[10]) : 1});
    }
    return rows;
}

std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> f;
    std::stringstream s(line);
    std::string cell;
    while (std::getline(s, cell, '\t'))
        f.push_back(cell);
    return f;
}

// exif_dates.tsv: the date tags as exiftool reads them, "-" for a missing tag.
struct ExifDates {
    std::string original, digitized, changed;                   // 0x9003, 0x9004, 0x0132
    std::string originalOffset, digitizedOffset, changedOffset; // 0x9011, 0x9012, 0x9010
};
const std::map<std::string, ExifDates>& DatesTable() {
    static const std::map<std::string, ExifDates> table = [] {
        std::map<std::string, ExifDates> rows;
        std::ifstream in(test::CorpusDir() / "exif_dates.tsv");
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            const std::vector<std::string> f = Cells(line);
            if (f.size() >= 7)
                rows[f[0]] = {f[1], f[2], f[3], f[4], f[5], f[6]};
        }
        return rows;
    }();
    return table;
}

// The date taken that exiftool's reading of the three tags gives: the first whose text has
// the camera's form, at its offset when one is written.
std::time_t ExpectedDateTaken(const std::string& file) {
    const auto row = DatesTable().find(file);
    if (row == DatesTable().end())
        return 0;
    const ExifDates& d = row->second;
    for (const auto& [text, offset] :
         {std::pair{d.original, d.originalOffset}, std::pair{d.digitized, d.digitizedOffset},
          std::pair{d.changed, d.changedOffset}}) {
        const std::optional<DateFields> fields = CameraDateFields(text);
        if (!fields)
            continue;
        if (const std::optional<int> seconds = ParseExifOffset(offset))
            return TimeFromFieldsAt(*fields, *seconds).value();
        return LocalTimeFromFields(*fields, DaylightSaving::Decide).value();
    }
    return 0;
}

// Files the corpus marks as not decodable by a baseline 8-bit decoder, or broken: they may
// fail, but only with the program's own message.
const std::set<std::string> kMayFail = {"jpeg/ljt-monkey12.jpg",
                                        "jpeg/exiv2-truncated-17bytes.jpg",
                                        "jpeg/exiv2-fuzz-30bytes.jpg",
                                        "jpeg/mozilla-png-named-jpg-6x6.jpg",
                                        "jpeg/gwenview-png-with-jpeg-extension.jpg",
                                        "jpeg/gwenview-corrupted.jpeg",
                                        "jpeg/exiv2-sigma-bad-exif-bad-scan.jpg",
                                        "jpeg/pillow-junk-before-dqt.jpg",
                                        "jpeg/pillow-truncated_progressive.jpg",
                                        "jpeg/libvips-truncated.jpg"};

const std::set<std::string> kProgramMessages = {
    LoadString(kJpegHeaderError), LoadString(kJpegMemoryError), LoadString(kJpegReadError),
    LoadString(kJpegChannelsError)};

class CorpusPhoto : public ::testing::TestWithParam<CorpusRow> {
protected:
    std::string Path() const { return (test::CorpusDir() / GetParam().file).string(); }
};

TEST_P(CorpusPhoto, DimensionsMatchTheHeader) {
    const CorpusRow& row = GetParam();
    const ImageSize size = ReadPhotoDimensions(Path());
    // Files the decoder refuses (12-bit, broken scan headers) have no dimensions either.
    if (row.width == "-" || (size == ImageSize{0, 0} && kMayFail.count(row.file))) {
        EXPECT_EQ(size, (ImageSize{0, 0}));
        return;
    }
    EXPECT_EQ(size.width, row.Upright().first);
    EXPECT_EQ(size.height, row.Upright().second);
}

// The tag another program read for every corpus photo is the one the program honours.
TEST_P(CorpusPhoto, OrientationTagMatchesTheTable) {
    const std::string bytes = test::ReadFileBytes(Path());
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size());
    EXPECT_EQ(JpegOrientation(data), GetParam().orientation);
}

TEST_P(CorpusPhoto, DecodesOrFailsWithTheProgramsMessage) {
    const CorpusRow& row = GetParam();
    for (const ImageSize box : {ImageSize{0, 0}, ImageSize{140, 105}}) {
        JpegImage image;
        try {
            image.Load(Path(), box.width, box.height);
        } catch (const std::exception& e) {
            EXPECT_TRUE(kMayFail.count(row.file)) << "box " << box.width << ": " << e.what();
            EXPECT_TRUE(kProgramMessages.count(e.what())) << e.what();
            continue;
        }
        ASSERT_NE(row.width, "-");
        const auto [width, height] = row.Upright();
        EXPECT_EQ(image.FileSize(), (ImageSize{width, height}));
        const int factor = ReducedDecodeFactor(width, height, box.width, box.height);
        EXPECT_EQ(image.Size(),
                  (ImageSize{ReducedSide(width, factor), ReducedSide(height, factor)}));
        EXPECT_EQ(image.BitCount(), 24);
        auto thumbnail = image.ScaledCopy(140, 105);
        // The thumbnail fills the 140 x 105 box on one side (or keeps the picture's own size
        // when it is smaller) and keeps the picture's proportions to within a pixel.
        const std::int64_t w = image.Size().width, h = image.Size().height;
        const double scale =
            std::min({140.0 / static_cast<double>(w), 105.0 / static_cast<double>(h), 1.0});
        if (static_cast<double>(w) * scale < 1 || static_cast<double>(h) * scale < 1) {
            EXPECT_EQ(thumbnail, nullptr); // 1 x 10000: too thin for any box
            continue;
        }
        ASSERT_TRUE(thumbnail);
        const std::int64_t tw = thumbnail->Size().width, th = thumbnail->Size().height;
        const std::int64_t boxW = std::min<std::int64_t>(140, w);
        const std::int64_t boxH = std::min<std::int64_t>(105, h);
        EXPECT_TRUE((tw == boxW && th <= boxH) || (th == boxH && tw <= boxW))
            << tw << " x " << th << " from " << w << " x " << h;
        EXPECT_LE(std::abs(tw * h - th * w), std::max(w, h))
            << tw << " x " << th << " from " << w << " x " << h;
        EXPECT_FALSE(thumbnail->EncodeJpegToMemory(50).empty());
    }
}

TEST_P(CorpusPhoto, CameraDateAndSegmentsMatchTheTable) {
    const CorpusRow& row = GetParam();
    JpegImage image(Path());
    std::time_t date = -5;
    std::string packet = "stale";
    try {
        EXPECT_TRUE(image.ReadEmbedded(&date, &packet));
    } catch (const std::domain_error& e) {
        // Only files without a usable segment structure may be refused.
        EXPECT_EQ(std::string(e.what()), LoadString(kJpegIndexError));
        EXPECT_TRUE(kMayFail.count(row.file)) << row.file;
        EXPECT_EQ(row.date, "-");
        return;
    }
    ASSERT_TRUE(DatesTable().count(row.file)) << row.file << " is not in exif_dates.tsv";
    EXPECT_EQ(date, ExpectedDateTaken(row.file)) << row.file;
    JpegSegmentIndex index;
    index.OpenFile(Path());
    bool xmp = false;
    for (std::size_t n = 0; n < index.Count(kApp1Marker); ++n)
        xmp = xmp || index.IsXmpSegment(*index.Find(kApp1Marker, n));
    EXPECT_EQ(xmp, row.hasXmp);
    if (!xmp) {
        EXPECT_EQ(packet, "");
    }
    EXPECT_EQ(index.Count(kApp13Marker) > 0, row.hasApp13);
    EXPECT_EQ(index.Count(kCommentMarker) > 0, row.hasComment);
    EXPECT_EQ(index.HasExif(), row.byteOrder == "II" || row.byteOrder == "MM");
    // The pseudo-entry closes the list and runs to the end of the file.
    const JpegSegment last = index.Segment(index.Count() - 1);
    EXPECT_EQ(last.marker, kScanDataMarker);
    EXPECT_EQ(last.offset + last.length, index.Data().size());
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusPhoto, ::testing::ValuesIn(ReadExpected()),
                         [](const auto& info) {
                             std::string name = info.param.file.substr(5);
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

TEST(CorpusExifDates, TheFileDateCountsOnlyInTheStrictFormAndOnlyWithoutTheOthers) {
    // exif_0132.tsv: type, count and raw value of tag 0x0132, and whether the strict rule
    // (type 2, count 20, YYYY:MM:DD HH:MM:SS) accepts it. A photo whose only date is that
    // tag gets it exactly when the rule accepts it.
    std::ifstream in(test::CorpusDir() / "exif_0132.tsv");
    std::string line;
    std::getline(in, line);
    int checked = 0;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = Cells(line);
        if (f.size() < 8 || f[3] != "1")
            continue;
        JpegSegmentIndex index;
        try {
            index.OpenFile((test::CorpusDir() / f[0]).string());
        } catch (const std::domain_error&) {
            ADD_FAILURE() << f[0] << " has tag 0x0132 but cannot be indexed";
            continue;
        }
        const CameraDate date = ReadCameraDate(index.ExifBlock());
        const ExifDates& dates = DatesTable().at(f[0]);
        if (CameraDateFields(dates.original) || CameraDateFields(dates.digitized)) {
            EXPECT_NE(date.tag, kCameraDateTag) << f[0];
            continue;
        }
        const bool strict = f[7] == "1";
        EXPECT_EQ(date.when != 0, strict) << f[0] << " raw " << f[6];
        if (strict) {
            EXPECT_EQ(date.when, ParseCameraDate(f[6])) << f[0];
        }
        ++checked;
    }
    EXPECT_GT(checked, 0) << "exif_0132.tsv not found or empty";
}

} // namespace
} // namespace kestrova
