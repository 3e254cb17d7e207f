// Packets as other tools write them: ended by a zero byte, in UTF-16 or UTF-32, with
// RDF's blank-node references. They read as exiftool and exiv2 read them, and a merge
// keeps what they hold; a packet that truly does not parse is never replaced.

#include "photo/packet_text.h"

#include "app/string_table.h"
#include "imaging/file_fields.h"
#include "photo/xmp_packet.h"
#include "support/ci_and_users.h"
#include "support/test_support.h"
#include "support/tool_output.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace kestrova {
namespace {

std::string Corpus(const char* name) {
    return test::ReadFileBytes(test::CorpusDir() / "xmp" / name);
}

// `utf8` (ASCII and two-byte characters are enough here) in UTF-16 or UTF-32.
std::string Encoded(const std::string& utf8, int unit, bool big, bool mark) {
    std::u32string codes;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            codes.push_back(c);
            ++i;
        } else if ((c & 0xE0) == 0xC0) {
            codes.push_back(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F));
            i += 2;
        } else {
            codes.push_back(((c & 0x0F) << 12) |
                            ((static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6) |
                            (static_cast<unsigned char>(utf8[i + 2]) & 0x3F));
            i += 3;
        }
    }
    if (mark)
        codes.insert(codes.begin(), 0xFEFF);
    std::string out;
    for (char32_t code : codes)
        for (int k = 0; k < unit; ++k)
            out.push_back(static_cast<char>(code >> (8 * (big ? unit - 1 - k : k))));
    return out;
}

using test::RunTool;

EmbeddedInformation Card() {
    EmbeddedInformation info;
    info.photoId = "0f8e2a3c-5b7d-4e1f-9a2b-3c4d5e6f7a8b";
    info.title = "IMG_0042";
    info.rating = 2;
    return info;
}

TEST(PacketText, ZeroBytesAfterThePacketAreNotPartOfIt) {
    const std::string packet = Corpus("exiftool-mwg.app1.xmp");
    const auto plain = ParseInformationPacket(packet);
    ASSERT_TRUE(plain);
    for (const std::string& ending :
         {std::string(1, '\0'), std::string(1000, '\0'), std::string(" \n\0\0 \0", 6)}) {
        const auto read = ParseInformationPacket(packet + ending);
        ASSERT_TRUE(read) << ending.size();
        EXPECT_EQ(read->note, plain->note);
        EXPECT_EQ(read->things, plain->things);
        const auto merged = ParseInformationPacket(BuildInformationPacket(Card(), packet + ending));
        ASSERT_TRUE(merged);
        EXPECT_EQ(merged->rating, 2);
    }
    // A zero byte inside the text is not XML.
    std::string cut = packet;
    cut[cut.size() / 2] = '\0';
    EXPECT_FALSE(ParseInformationPacket(cut));
}

TEST(PacketText, Utf16AndUtf32ReadAsUtf8) {
    // Photo Mechanic's packet, with a character beyond Latin-1 put in.
    std::string utf8 = Corpus("photomechanic.app1.xmp");
    const auto at = utf8.find(">Caption<");
    ASSERT_NE(at, std::string::npos);
    utf8.replace(at + 1, 7, "Caf\xC3\xA9 \xE2\x82\xAC");
    const auto want = ParseInformationPacket(utf8);
    ASSERT_TRUE(want);
    ASSERT_EQ(want->note, "Caf\xC3\xA9 \xE2\x82\xAC");
    for (int unit : {2, 4})
        for (bool big : {true, false})
            for (bool mark : {true, false}) {
                const std::string packet = Encoded(utf8, unit, big, mark);
                const auto read = ParseInformationPacket(packet);
                ASSERT_TRUE(read) << unit << big << mark;
                EXPECT_EQ(read->note, want->note);
                EXPECT_EQ(read->things, want->things);
                EXPECT_TRUE(PacketMentions(packet, "subject"));
                // Merged, it stays what it was, now in UTF-8.
                const auto merged = ParseInformationPacket(BuildInformationPacket(Card(), packet));
                ASSERT_TRUE(merged);
                EXPECT_EQ(merged->places, want->places);
            }
    // An odd byte in the middle, a lone surrogate: not text.
    EXPECT_FALSE(ParseInformationPacket(Encoded(utf8, 2, true, false).substr(1)));
    EXPECT_FALSE(PacketText(std::string("\0<\xD8\0\0>", 6)));
}

TEST(PacketText, ThePhotoExiftoolWroteInUtf16IsRead) {
    // exiftool's sample keeps its packet in UTF-16, big-endian, without a byte-order mark.
    const FileInformationFields file =
        ReadFileInformationFields((test::CorpusDir() / "jpeg" / "exiftool-ExifTool.jpg").string());
    ASSERT_EQ(file.packet.substr(0, 4), std::string("\0<\0?", 4));
    const auto read = ParseInformationPacket(file.packet);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->note, "UTF-16 (big-endian) encoded XMP");
    EXPECT_EQ(read->things, (std::vector<std::string>{"ExifTool", "Test", "XMP"}));
}

TEST(PacketText, BlankNodesArePutWhereTheyAreNamed) {
    // f-spot's packet: dc:subject names a top-level bag by rdf:nodeID; two descriptions
    // with node IDs that nobody names hold the lens and the picture's size.
    const std::string fspot = Corpus("exiftool-XMP2.xmp");
    const auto read = ParseInformationPacket(fspot);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->things, (std::vector<std::string>{"ExifTool", "XMP", "nodeID", "test"}));
    const std::string merged = BuildInformationPacket(Card(), fspot);
    for (const char* kept :
         {"18.0 - 55.0mm", "0123456789", "3072", "2048", "XMP nodeID test (XMP written by f-spot)"})
        EXPECT_NE(merged.find(kept), std::string::npos) << kept;

    // A description with both an about and a node ID, and a bag in RDF's long form.
    const std::string longForm =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' "
        "xmlns:dc='http://purl.org/dc/elements/1.1/'>"
        "<rdf:Description rdf:about='' rdf:nodeID='photo'><dc:subject rdf:nodeID='list'/>"
        "<dc:description>Harbour</dc:description></rdf:Description>"
        "<rdf:Description rdf:nodeID='list'>"
        "<rdf:type rdf:resource='http://www.w3.org/1999/02/22-rdf-syntax-ns#Bag'/>"
        "<rdf:_2>gull</rdf:_2><rdf:_1>boat</rdf:_1></rdf:Description>"
        "</rdf:RDF></x:xmpmeta>";
    const auto longRead = ParseInformationPacket(longForm);
    ASSERT_TRUE(longRead);
    EXPECT_EQ(longRead->note, "Harbour");
    EXPECT_EQ(longRead->things, (std::vector<std::string>{"boat", "gull"}));

    // A node naming itself, and nodes named over and over, end.
    const std::string loop =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:e='http://e/'>"
        "<rdf:Description rdf:nodeID='a'><e:p rdf:nodeID='a'/><e:q rdf:nodeID='a'/>"
        "</rdf:Description><rdf:Description rdf:about=''><e:r rdf:nodeID='a'/>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>";
    (void)ParseInformationPacket(loop);
}

TEST(PacketText, ExiftoolReadsWhatAMergeIntoAnotherToolsPacketWrote) {
    if (std::system("command -v exiftool >/dev/null") != 0)
        KESTROVA_SKIP_UNLESS_CI("exiftool missing (scripts/install-deps)");
    test::TempDir dir;
    const std::string path = (dir.Path() / "photo.xmp").string();
    // The card holds what the import read from it; a rating is added.
    EmbeddedInformation card = Card();
    card.things = ParseInformationPacket(Corpus("exiftool-XMP2.xmp"))->things;
    test::WriteFileBytes(path, BuildInformationPacket(card, Corpus("exiftool-XMP2.xmp")));
    EXPECT_EQ(RunTool("exiftool -q -s -s -s -XMP-aux:Lens -XMP-dc:Subject -XMP-xmp:Rating '" +
                      path + "'"),
              "18.0 - 55.0mm\nExifTool, XMP, nodeID, test\n2\n");
}

} // namespace
} // namespace kestrova
