/*
 * Checks how captions, keywords, places, ratings and XMP packets are read from JPEG photos.
 * Hand-built byte strings go straight to the IIM and 8BIM parsers, which puts lengths, padding and
 * truncation under the tests' control. Other tests let exiftool and exiv2 write fields into copies
 * of corpus photos and read those back by path, or read corpus photos as they are. The last part
 * holds two packet readers against each other, first on the corpus folder and then on built files
 * cut short byte by byte. Expected text is UTF-8, whatever encoding the file stores.
 */
#include "imaging/file_fields.h"

#include "support/ci_and_users.h"
#include "support/test_support.h"
#include "support/tool_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

// One IIM dataset: tag byte, record, dataset, two length bytes, the value.
std::string Dataset(int record, int dataset, const std::string& value) {
    // The length goes in high byte first: the 12 bytes of "Caf\xE9 au lait" give 0x00 0x0C. Values
    // have to stay below 32768 bytes, because a set top bit in the length marks an extended
    // dataset.
    std::string out{'\x1C', static_cast<char>(record), static_cast<char>(dataset),
                    static_cast<char>(value.size() >> 8), static_cast<char>(value.size() & 0xFF)};
    return out + value;
}

// One 8BIM resource with a name of `name` and `data`, padded the way Photoshop pads.
std::string Resource(int id, const std::string& name, const std::string& data) {
    // The name is stored as a length byte plus its characters, and that sum is made even. An empty
    // name therefore takes two zero bytes, while "abc" fills four bytes and gets no padding.
    std::string out = "8BIM";
    out += static_cast<char>(id >> 8);
    out += static_cast<char>(id & 0xFF);
    out += static_cast<char>(name.size());
    out += name;
    if ((name.size() + 1) % 2)
        out += '\0';
    // The size is big-endian and counts the data without its padding: 17 bytes of data are
    // announced as 17 but take up 18. A reader has to round up itself to land on the next "8BIM".
    for (int shift : {24, 16, 8, 0})
        out += static_cast<char>((data.size() >> shift) & 0xFF);
    out += data;
    if (data.size() % 2)
        out += '\0';
    return out;
}

TEST(IptcIimRecords, TextIsUtf8OnlyWhenTheCharacterSetSaysSo) {
    // There is no record 1 dataset here, so each high byte is taken as Latin-1 and comes back as
    // two UTF-8 bytes, 0xE9 as 0xC3 0xA9.
    const std::string latin = Dataset(2, 120, "Caf\xE9 au lait") + Dataset(2, 25, "K\xF6ln") +
                              Dataset(2, 90, "Z\xFCrich");
    const IptcIimFields asLatin = ParseIptcIimRecords(Bytes(latin));
    EXPECT_EQ(asLatin.caption, "Caf\xC3\xA9 au lait");
    EXPECT_EQ(asLatin.keywords, std::vector<std::string>{"K\xC3\xB6ln"});
    EXPECT_EQ(asLatin.city, "Z\xC3\xBCrich");

    // The character set comes first in record 1; its UTF-8 escape keeps the bytes.
    const std::string utf8 = Dataset(1, 90, "\x1B%G") + Dataset(2, 120, "Caf\xC3\xA9");
    EXPECT_EQ(ParseIptcIimRecords(Bytes(utf8)).caption, "Caf\xC3\xA9");
}

TEST(IptcIimRecords, EveryFieldRepeatsAndBrokenData) {
    // Each rule has its own input: " one " comes back trimmed, the empty keyword is dropped, and
    // the first of two captions wins. The extended dataset also carries number 120 (0x78), and its
    // 12 bytes contain zeros, hence the explicit count. That the city after it is still found
    // shows that the reader skipped exactly those bytes.
    const std::string records =
        Dataset(2, 5, "Headline") + Dataset(2, 25, " one ") + Dataset(2, 25, "") +
        Dataset(2, 25, "two") + Dataset(2, 95, "State") + Dataset(2, 101, "Country") +
        Dataset(2, 120, "first") + Dataset(2, 120, "second") +
        // An extended dataset (length in the next 4 bytes) is skipped whole.
        std::string("\x1C\x02\x78\x80\x04\x00\x00\x00\x03xyz", 12) + Dataset(2, 90, "City");
    const IptcIimFields fields = ParseIptcIimRecords(Bytes(records));
    EXPECT_EQ(fields.headline, "Headline");
    EXPECT_EQ(fields.keywords, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(fields.state, "State");
    EXPECT_EQ(fields.country, "Country");
    EXPECT_EQ(fields.caption, "first");
    EXPECT_EQ(fields.city, "City");

    // A length past the end stops the reading; what came before stays.
    std::string truncated = Dataset(2, 90, "Kept") + Dataset(2, 120, "cut off here");
    // The caption announces 12 bytes but only 8 are left. The city is a complete dataset before it
    // and has to survive.
    truncated.resize(truncated.size() - 4);
    const IptcIimFields cut = ParseIptcIimRecords(Bytes(truncated));
    EXPECT_EQ(cut.city, "Kept");
    EXPECT_TRUE(cut.caption.empty());
    // Cuts inside the tag, the numbers, the length and the value are all covered. The results are
    // ignored: this loop only shows that no prefix makes the parser throw or crash.
    for (std::size_t n = 0; n < truncated.size(); ++n)
        ParseIptcIimRecords(Bytes(truncated.substr(0, n))); // never reads past the end
}

TEST(IptcIimRecords, TheIptcResourceIsFoundAmongOthers) {
    const std::string records = Dataset(2, 120, "Found");
    // An odd name and an odd size before it: both padded to even counts.
    const std::string resources = Resource(0x0425, "abc", std::string(17, 'x')) +
                                  Resource(0x03ED, "", std::string(16, 'y')) +
                                  Resource(0x0404, "", records);
    EXPECT_EQ(ParseIptcIimResources(Bytes(resources)).caption, "Found");
    // The input ends right after the resource id, before the name and size. Like input without any
    // "8BIM", this gives empty fields and no exception.
    EXPECT_TRUE(ParseIptcIimResources(Bytes("8BIM\x04\x04")).Empty());
    EXPECT_TRUE(ParseIptcIimResources(Bytes("junk")).Empty());
}

using test::RunTool;

// Round trips through exiftool and exiv2, so that the reader is measured against files it had no
// part in writing. gtest builds a new fixture for each test, which gives each its own temporary
// folder.
class WrittenByOtherTools : public ::testing::Test {
protected:
    void SetUp() override {
        // The && makes the command fail as soon as one of the two tools is not on the path.
        if (std::system("command -v exiftool >/dev/null && command -v exiv2 >/dev/null") != 0)
            KESTROVA_SKIP_UNLESS_CI("exiftool or exiv2 missing (scripts/install-deps)");
    }
    // Gives a test its own writable copy of a corpus photo. copy_file throws if the target exists,
    // so each call within a test needs a different name in `as`.
    std::string Copy(const std::string& corpusName, const std::string& as) {
        const fs::path target = m_temp.Path() / as;
        fs::copy_file(test::CorpusDir() / "jpeg" / corpusName, target);
        // copy_file takes the permissions along, so a read-only corpus photo would give a copy the
        // tools cannot open for writing.
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
        return target.string();
    }
    test::TempDir m_temp;
};

TEST_F(WrittenByOtherTools, IptcWrittenByExiftoolInEitherCharacterSet) {
    const std::string utf8 = Copy("exifsamples-Canon_40D.jpg", "utf8.jpg");
    // The single quotes keep the shell from splitting values and the path at spaces. The euro sign
    // (0xE2 0x82 0xAC) has no Latin-1 code, so it can only come back through the UTF-8 reading.
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original -IPTC:CodedCharacterSet=UTF8 "
                           "'-IPTC:Caption-Abstract=Caf\xC3\xA9 \xE2\x82\xAC' "
                           "-IPTC:Keywords=alpha '-IPTC:Keywords=b\xC3\xA9ta' "
                           "-IPTC:City=Paris -IPTC:Province-State=IDF "
                           "-IPTC:Country-PrimaryLocationName=France '" +
                           utf8 + "'")
                              .c_str()),
              0);
    const FileInformationFields a = ReadFileInformationFields(utf8);
    EXPECT_EQ(a.iim.caption, "Caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(a.iim.keywords, (std::vector<std::string>{"alpha", "b\xC3\xA9ta"}));
    EXPECT_EQ(a.iim.city, "Paris");
    EXPECT_EQ(a.iim.state, "IDF");
    EXPECT_EQ(a.iim.country, "France");
    EXPECT_NE(a.cameraDate.when, 0); // read from the same pass

    // Without a character set exiftool stores Latin-1 bytes.
    const std::string latin = Copy("exifsamples-Canon_40D.jpg", "latin.jpg");
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original -charset iptc=Latin "
                           "'-IPTC:Caption-Abstract=Caf\xC3\xA9' '-IPTC:City=K\xC3\xB6ln' '" +
                           latin + "'")
                              .c_str()),
              0);
    // Makes sure that no character set was stored. Otherwise the expectations below could be met
    // by the UTF-8 reading and would say nothing about Latin-1.
    ASSERT_EQ(RunTool("exiftool -s -s -s -IPTC:CodedCharacterSet '" + latin + "'"), "");
    const FileInformationFields b = ReadFileInformationFields(latin);
    EXPECT_EQ(b.iim.caption, "Caf\xC3\xA9");
    EXPECT_EQ(b.iim.city, "K\xC3\xB6ln");
}

TEST_F(WrittenByOtherTools, ExifRatingDescriptionAndWindowsKeywords) {
    const std::string path = Copy("exifsamples-Canon_40D.jpg", "exif.jpg");
    // The values carry blanks on purpose: the description has to come back trimmed, and the
    // keyword list split at its semicolons with the blank before the second entry removed.
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original -EXIF:Rating=5 "
                           "'-EXIF:ImageDescription=  A harbour  ' "
                           "'-EXIF:XPKeywords=boats; \xC3\xA9t\xC3\xA9;sea' '" +
                           path + "'")
                              .c_str()),
              0);
    const FileInformationFields fields = ReadFileInformationFields(path);
    EXPECT_EQ(fields.exif.rating, 5);
    EXPECT_EQ(fields.exif.description, "A harbour");
    // Text that is no UTF-8 is taken as Latin-1.
    ASSERT_EQ(std::system(("exiftool -q -overwrite_original -charset exif=Latin "
                           "'-EXIF:ImageDescription=Gen\xC3\xA8ve' '" +
                           path + "'")
                              .c_str()),
              0);
    EXPECT_EQ(ReadFileInformationFields(path).exif.description, "Gen\xC3\xA8ve");
    // `fields` was read before the second exiftool run, so this still checks what the first run
    // wrote.
    EXPECT_EQ(fields.exif.xpKeywords,
              (std::vector<std::string>{"boats", "\xC3\xA9t\xC3\xA9", "sea"}));

    // exiv2 writes the same tags in a big-endian block.
    const std::string big = Copy("exifsamples-Canon_40D_photoshop_import.jpg", "big.jpg");
    ASSERT_EQ(std::system(("exiv2 -q -M'set Exif.Image.Rating Short 3' "
                           "-M'set Exif.Image.ImageDescription Ascii Quay' '" +
                           big + "'")
                              .c_str()),
              0);
    const FileInformationFields fromExiv2 = ReadFileInformationFields(big);
    EXPECT_EQ(fromExiv2.exif.rating, 3);
    EXPECT_EQ(fromExiv2.exif.description, "Quay");
}

TEST(FileInformationFields, CorpusPhotosWithIptc) {
    const fs::path jpeg = test::CorpusDir() / "jpeg";
    const FileInformationFields iptc =
        ReadFileInformationFields((jpeg / "exiftool-IPTC.jpg").string());
    EXPECT_EQ(iptc.iim.caption, "A witty caption");
    EXPECT_EQ(iptc.iim.headline, "Test IPTC picture");
    EXPECT_EQ(iptc.iim.keywords, (std::vector<std::string>{"ExifTool", "Test", "IPTC"}));
    EXPECT_EQ(iptc.iim.city, "Kingston");
    EXPECT_EQ(iptc.iim.state, "Ont");
    EXPECT_EQ(iptc.iim.country, "Canada");
    const FileInformationFields reagan =
        ReadFileInformationFields((jpeg / "exiv2-Reagan.jpg").string());
    EXPECT_EQ(reagan.iim.country, "South America");
    EXPECT_EQ(reagan.iim.keywords.size(), 10u);
    EXPECT_EQ(reagan.iim.caption.substr(0, 18), "040621-N-6536T-062");
    EXPECT_EQ(reagan.exif.description.substr(0, 19), "040621-N-6536T-062\n");
    // 0xC3 0xAD is what a single byte 0xED becomes when text that is not UTF-8 is taken as
    // Latin-1.
    EXPECT_NE(reagan.exif.description.find("Navy\xC3\xADs newest"), std::string::npos);
    EXPECT_FALSE(reagan.packet.empty());
    // A photo without APP13 has no IIM fields.
    EXPECT_TRUE(
        ReadFileInformationFields((jpeg / "exifsamples-Canon_40D.jpg").string()).iim.Empty());
}

// The packet alone, read with a few small reads, against the reading of the whole head:
// the same packet, or the same refusal, for every file.
std::string BothReadersAgree(const std::string& path) {
    // An optional without a value stands for a refusal, an empty string for a file that was read
    // and has no packet. The two compare as different, so a reader that refuses where the other
    // finds nothing is reported.
    std::optional<std::string> whole;
    try {
        whole = ReadFileInformationFields(path).packet;
    } catch (const std::exception&) {
    }
    std::optional<std::string> alone;
    try {
        // Only std::domain_error counts as a refusal here. Any other exception leaves this
        // function and fails the test, whereas the reading of the whole head may refuse with any
        // standard exception.
        alone = ReadXmpPacket(path);
    } catch (const std::domain_error&) {
    }
    if (whole == alone)
        return {};
    const auto text = [](const std::optional<std::string>& packet) {
        return packet ? "a packet of " + std::to_string(packet->size()) + " bytes"
                      : std::string("refused");
    };
    return path + ": the whole head gives " + text(whole) + ", the packet reader " + text(alone);
}

// The length counts its own two bytes but not the marker: the payload "JFIF" gives 6, stored as
// 0x00 0x06. A payload can thus have at most 65533 bytes.
std::string Segment(int marker, const std::string& payload) {
    const std::size_t length = payload.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)} +
           payload;
}

std::string XmpSegment(const std::string& packet) {
    // The zero byte after the namespace is part of the signature. It is added as a string of
    // length one because a zero inside a literal would end the text there.
    return Segment(0xE1, "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') + packet);
}

TEST(XmpPacketAlone, SameAsTheWholeHeadForEveryCorpusPhoto) {
    int withPacket = 0;
    for (const auto& entry : fs::directory_iterator(test::CorpusDir() / "jpeg")) {
        EXPECT_EQ(BothReadersAgree(entry.path().string()), "");
        try {
            withPacket += ReadXmpPacket(entry.path().string()).empty() ? 0 : 1;
        } catch (const std::domain_error&) {
        }
    }
    // Two readers that find nothing would agree on every file, so a minimum of real packets has to
    // turn up.
    EXPECT_GT(withPacket, 5);
}

// Built photos, each also cut short at every length: the packet after an Exif block
// larger than the first read, after fill bytes, in the second APP1 segment, an empty one,
// one behind a segment larger than the whole head, and walks that end before the scan.
TEST(XmpPacketAlone, SameAsTheWholeHeadWhereverTheFileEnds) {
    test::TempDir temp;
    const std::string soi = "\xFF\xD8";
    // The picture data holds no 0xFF, so the next marker after the scan header is the end-of-image
    // marker.
    const std::string scan =
        Segment(0xDA, std::string(12, '\x01')) + std::string(40, '\x55') + "\xFF\xD9";
    const std::string packet = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta "
                               "xmlns:x='adobe:ns:meta/'/><?xpacket end='w'?>";
    const std::string exif = Segment(0xE1, "Exif" + std::string(2, '\0') + "II*" +
                                               std::string(1, '\0') + std::string(6000, 'e'));
    // `want` pins the result itself. Without it, both readers could be wrong in the same way and
    // still agree.
    struct Built {
        const char* name;
        std::string bytes;
        bool cutEverywhere;
        std::optional<std::string> want; // the whole file's packet; nothing: refused
    };
    // In second_app1 the first two signatures lack the closing zero byte and do not count, so the
    // third segment supplies the packet. In empty_packet the first packet wins although it is
    // empty. The huge case puts 5 * 65004 = 325020 bytes before the packet. The last three are
    // refused although they hold a complete packet: no scan follows, a length of 0 is below the
    // minimum of 2, or the start marker is absent.
    const Built built[] = {
        {"after_big_exif", soi + exif + XmpSegment(packet) + scan, true, packet},
        {"after_fill_bytes", soi + "\xFF\xFF\xFF" + XmpSegment(packet) + scan, true, packet},
        {"second_app1",
         soi + Segment(0xE1, "http://ns.adobe.com/xap/1.0/") +
             Segment(0xE1, "http://ns.adobe.com/xap/1.0/x") + XmpSegment(packet) +
             XmpSegment("second") + scan,
         true, packet},
        {"empty_packet", soi + XmpSegment("") + XmpSegment(packet) + scan, true, ""},
        {"no_packet", soi + Segment(0xE0, "JFIF") + scan, false, ""},
        {"behind_a_huge_segment",
         soi + Segment(0xE2, std::string(65000, 'i')) + Segment(0xE2, std::string(65000, 'j')) +
             Segment(0xE2, std::string(65000, 'k')) + Segment(0xE2, std::string(65000, 'l')) +
             Segment(0xE2, std::string(65000, 'm')) + XmpSegment(packet) + scan,
         false, packet},
        {"no_scan", soi + XmpSegment(packet) + Segment(0xE0, "JFIF"), false, std::nullopt},
        {"zero_length", soi + XmpSegment(packet) + "\xFF\xE0" + std::string(2, '\0') + scan, false,
         std::nullopt},
        {"not_a_jpeg", "GIF89a" + XmpSegment(packet) + scan, false, std::nullopt},
    };
    for (const Built& photo : built) {
        const std::string path = temp.File(std::string(photo.name) + ".jpg");
        test::WriteFileBytes(path, photo.bytes);
        EXPECT_EQ(BothReadersAgree(path), "") << photo.name;
        std::optional<std::string> got;
        try {
            got = ReadXmpPacket(path);
        } catch (const std::domain_error&) {
        }
        EXPECT_EQ(got, photo.want) << photo.name;
        if (!photo.cutEverywhere)
            continue;
        // Counts from one byte less than the full size down to 0. Each step only shortens the
        // file, so one file serves all the cuts; going upwards, truncate would fill the file with
        // zeros instead of the photo's bytes.
        for (std::size_t cut = photo.bytes.size(); cut-- > 0;) {
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
            ASSERT_EQ(BothReadersAgree(path), "") << photo.name << " cut at " << cut;
        }
    }
}

} // namespace
} // namespace kestrova
