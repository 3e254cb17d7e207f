// The scanning reader of the program's own packet form against Exempi's full parse: every
// packet the program writes (alone, merged into the corpus's packets, and written again)
// is read by the scan, with exactly the full parse's result; every other form, however
// near, is left to the full parse.

#include "imaging/file_fields.h"
#include "photo/xmp_packet.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrova {
namespace {

// The different_subjects case below spells this value out in its search text, so the two must
// change together; otherwise that case stops at its check that `from` occurs in the packet.
constexpr const char* kId = "0f8e2a3c-5b7d-4e1f-9a2b-3c4d5e6f7a8b";

// Flattens a result to one string, so a single comparison covers the whole of it and a failure
// prints both sides readably. Two absent results both give "(none)" and so compare equal. A field
// not written out here is not compared by the tests that rely on this.
std::string Describe(const std::optional<PacketInformation>& info) {
    if (!info)
        return "(none)";
    std::string text = "identifier=" + info->identifier + " date=" + std::to_string(info->date) +
                       " rating=" + std::to_string(info->rating) + " note=[" + info->note + "]";
    // Each item gets its own brackets, so item boundaries count in the comparison: boat and gull
    // as two items give "things=[boat][gull]", while one item holding both words gives
    // "things=[boat, gull]".
    for (const auto& [name, items] :
         {std::pair{" things", &info->things}, std::pair{" events", &info->events},
          std::pair{" places", &info->places}}) {
        text += std::string(name) + "=";
        for (const std::string& item : *items)
            text += "[" + item + "]";
    }
    return text;
}

// The full parse (the form with `other` never scans).
std::optional<PacketInformation> FullParse(std::string_view packet) {
    OtherPropertiesInPacket other;
    return ParseInformationPacket(packet, &other);
}

// The existing packets the program's information is merged into: none, and every packet
// of the corpus, from the packet files and from the photos.
std::vector<std::pair<std::string, std::string>> ExistingPackets() {
    // The empty packet stands for a photo that has none yet. Its name "none" is what the last
    // corpus test looks for to skip it.
    std::vector<std::pair<std::string, std::string>> packets = {{"none", ""}};
    for (const auto& entry : std::filesystem::directory_iterator(test::CorpusDir() / "xmp")) {
        if (entry.path().extension() == ".xmp")
            packets.emplace_back(entry.path().filename().string(),
                                 test::ReadFileBytes(entry.path()));
    }
    for (const auto& entry : std::filesystem::directory_iterator(test::CorpusDir() / "jpeg")) {
        try {
            std::string packet = ReadFileInformationFields(entry.path().string()).packet;
            // A JPEG without a packet adds nothing: it would only repeat the "none" entry.
            if (!packet.empty())
                packets.emplace_back(entry.path().filename().string(), std::move(packet));
        } catch (const std::exception&) {
            // not a JPEG the segment reader walks: no packet
        }
    }
    // Directory iteration has no specified order; sorted by name, the cases run and fail in the
    // same order on every machine.
    std::sort(packets.begin(), packets.end());
    return packets;
}

struct WrittenCase {
    const char* name;
    EmbeddedInformation info;
};

std::vector<WrittenCase> WrittenCases() {
    // Lists are given as one text and split by SplitListText, which keeps the table short. The
    // date stays 0 except in every_field, where 1e9 converts to the whole second 1000000000.
    const auto info = [](int rating, std::string note, std::string things, std::string events,
                         std::string places, std::time_t date = 0) {
        EmbeddedInformation made;
        made.photoId = kId;
        made.title = "IMG_0001";
        made.rating = rating;
        made.note = std::move(note);
        made.things = SplitListText(things);
        made.events = SplitListText(events);
        made.places = SplitListText(places);
        made.date = date;
        return made;
    };
    return {
        {"nothing", info(0, "", "", "", "")},
        {"rating_only", info(3, "", "", "", "")},
        {"every_field", info(4, "Harbour at dusk", "boat, gull", "Trip", "Porto; Douro", 1e9)},
        {"escapes", info(1, "Tom & Jerry <3> \"q\" it's", "a&b, <c>", "x'y", "\"q\"")},
        {"line_breaks_and_tabs", info(2, "one\ntwo\tthree\rfour", "", "", "")},
        {"non_ascii", info(2, "Café — 日本語 😀", "Zürich, Ærø", "Fête", "São Paulo")},
        {"control_characters_dropped", info(1, std::string("bell\x07 here"), "", "", "")},
        {"invalid_utf8_replaced", info(1, "Lat\xe9n", "ni\xf1o", "", "")},
        {"many_items", info(0, "", "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p", "e1;e2;e3", "")},
        {"long_note", info(4, std::string(3000, 'w'), "", "", "")},
        {"items_with_commas",
         [&] {
             // The items are set directly, past SplitListText, so that a comma and a semicolon
             // reach the writer inside an item and not as separators.
             EmbeddedInformation made = info(0, "", "", "", "");
             made.things = {"Smith, John", "a; b"};
             return made;
         }()},
    };
}

// True as well when both are absent: a packet that neither reader accepts counts as agreement.
bool Same(const std::optional<PacketInformation>& a, const std::optional<PacketInformation>& b) {
    return Describe(a) == Describe(b);
}

TEST(OwnFormPacket, EveryWrittenPacketIsScannedToTheFullParsesResult) {
    const auto existing = ExistingPackets();
    // Guards against a corpus that is missing or mostly unread, with which the loops below would
    // pass having compared little. The "none" entry counts too, so at least 20 real packets are
    // needed.
    ASSERT_GT(existing.size(), 20u);
    for (const WrittenCase& written : WrittenCases()) {
        for (const auto& [source, old] : existing) {
            std::string packet;
            // Only the first build may be refused for its size. The second one, over the packet
            // just written, stands outside this block, so an exception from it fails the test.
            try {
                packet = BuildInformationPacket(written.info, old);
            } catch (const std::domain_error&) {
                continue; // too large for one segment: nothing is written
            }
            // And the next write over it: dates and captions come back as arrays.
            for (const std::string& form :
                 {packet, BuildInformationPacket(EmbeddedInformation{written.info}, packet)}) {
                const std::optional<PacketInformation> scanned = ReadOwnFormPacket(form);
                const std::optional<PacketInformation> full = FullParse(form);
                // Without this, a packet that neither reader accepts would compare as "(none)" on
                // both sides and pass.
                ASSERT_TRUE(full.has_value()) << written.name << " over " << source;
                EXPECT_TRUE(scanned.has_value())
                    << written.name << " over " << source << ": not taken for the own form\n"
                    << form;
                if (scanned) {
                    EXPECT_EQ(Describe(scanned), Describe(full))
                        << written.name << " over " << source << "\n"
                        << form;
                }
                // The form without `other`, which may take the scan, must give the same result
                // whichever reader it used.
                EXPECT_TRUE(Same(ParseInformationPacket(form), full));
            }
        }
    }
}

// Edits of a written packet (every occurrence of `from` replaced) into forms the writer
// never makes: each is left to the full parse, whether or not that parse succeeds, and so reads as
// Exempi reads it.
struct NearCase {
    const char* name;
    std::string from;
    // A std::string and not a plain pointer, because the zero_byte case needs its length: all 10
    // bytes of ">Harb\0our<" are kept, where a C string would end after the first 5.
    std::string to;
};

class NearForm : public ::testing::TestWithParam<NearCase> {};

TEST_P(NearForm, IsLeftToTheFullParse) {
    // Every `from` in the table below must occur in the packet built from these values; the cases
    // that edit the caption, for instance, search for ">Harbour<". A changed value here needs the
    // same change there.
    EmbeddedInformation info;
    info.photoId = kId;
    info.title = "IMG_0001";
    info.rating = 3;
    info.note = "Harbour";
    info.things = {"boat", "gull"};
    info.places = {"Porto"};
    const std::string written = BuildInformationPacket(info, "");
    // The unedited packet has to pass the scan first, so that a refusal further down can only come
    // from the edit.
    ASSERT_TRUE(ReadOwnFormPacket(written).has_value()) << written;
    const NearCase& near = GetParam();
    // If `from` were not found, the packet would stay unedited and the refusal check would fail
    // for a misleading reason. This names the real one.
    ASSERT_NE(written.find(near.from), std::string::npos) << near.from << "\n" << written;
    std::string edited = written;
    // The search goes on after the inserted text, because a replacement may contain its own
    // `from`: the comment case puts "<dc:title>" back at its end, and searching from the same
    // place would find it forever. An empty `to` leaves the position where it is, which is then
    // already the text after the cut.
    for (std::size_t at = 0; (at = edited.find(near.from, at)) != std::string::npos;
         at += near.to.size())
        edited.replace(at, near.from.size(), near.to);
    EXPECT_FALSE(ReadOwnFormPacket(edited).has_value()) << edited;
    EXPECT_TRUE(Same(ParseInformationPacket(edited), FullParse(edited)));
}

// The searches rely on the writer's exact quoting and layout. different_subjects even spans a line
// break and two spaces, so that it changes only the description followed by xmlns:kvx and leaves
// the packet with two subjects.
INSTANTIATE_TEST_SUITE_P(
    Table, NearForm,
    ::testing::Values(
        NearCase{"double_quotes", "xmlns:dc='http://purl.org/dc/elements/1.1/'",
                 "xmlns:dc=\"http://purl.org/dc/elements/1.1/\""},
        NearCase{"comment", "<dc:title>", "<!-- a note --><dc:title>"},
        NearCase{"newer_root_name", "x:xapmeta xmlns", "x:xmpmeta xmlns"},
        NearCase{"alias_of_subject", "<xap:Rating>",
                 "<xap:Keywords>tree</xap:Keywords><xap:Rating>"},
        NearCase{"property_twice", "<dc:title>", "<dc:type>photo</dc:type><dc:title>"},
        NearCase{"caption_in_another_language", "<dc:description>Harbour</dc:description>",
                 "<dc:description><rdf:Alt><rdf:li xml:lang='pt'>Porto</rdf:li></rdf:Alt>"
                 "</dc:description>"},
        NearCase{"caption_with_two_languages", "<dc:description>Harbour</dc:description>",
                 "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>Harbour</rdf:li>"
                 "<rdf:li xml:lang='pt'>Porto</rdf:li></rdf:Alt></dc:description>"},
        NearCase{"caption_with_blank_ends", ">Harbour<", "> Harbour <"},
        NearCase{"empty_caption", ">Harbour<", "><"},
        NearCase{"lists_as_sequences", "rdf:Bag", "rdf:Seq"},
        NearCase{"undeclared_prefix", "<dc:title>", "<foo:bar>1</foo:bar><dc:title>"},
        NearCase{"carriage_return", ">Harbour<", ">Harb\rour<"},
        NearCase{"control_character", ">Harbour<", ">Harb\x01our<"},
        NearCase{"invalid_utf8", ">Harbour<", ">Harb\xffour<"},
        NearCase{"unknown_entity", ">Harbour<", ">Harb&nbsp;our<"},
        NearCase{"reference_to_nothing", ">Harbour<", ">Harb&#0;our<"},
        NearCase{"bare_ampersand", ">Harbour<", ">Harb & our<"},
        NearCase{"different_subjects", "about='0f8e2a3c-5b7d-4e1f-9a2b-3c4d5e6f7a8b'\n  xmlns:kvx",
                 "about='another'\n  xmlns:kvx"},
        NearCase{"attribute_property", "xmlns:xap='http://ns.adobe.com/xap/1.0/'>",
                 "xmlns:xap='http://ns.adobe.com/xap/1.0/' xap:Label='red'>"},
        NearCase{"item_outside_an_array", "<dc:title>", "<rdf:li>stray</rdf:li><dc:title>"},
        NearCase{"rating_with_a_language", "<kvx:importance>", "<kvx:importance xml:lang='en'>"},
        NearCase{"no_trailer", "<?xpacket end='w'?>", ""},
        NearCase{"zero_byte", ">Harbour<", std::string(">Harb\0our<", 10)},
        NearCase{"markup_after_the_trailer", "<?xpacket end='w'?>", "<?xpacket end='w'?><x/>"}),
    [](const auto& info) { return std::string(info.param.name); });

// The scan takes plain text eight bytes at a time: a byte that ends a run is seen at
// every place within those eight, and a run that ends at the text's end is whole.
TEST(OwnFormPacket, AByteThatEndsARunIsSeenWhereverItStands) {
    EmbeddedInformation info;
    info.photoId = kId;
    info.note = "Harbour at dusk, boats and gulls";
    const std::string written = BuildInformationPacket(info, "");
    // With the tag ends on both sides, the search matches only where the note is the whole content
    // of an element.
    const std::string text = ">" + info.note + "<";
    ASSERT_NE(written.find(text), std::string::npos) << written;
    struct Byte {
        std::string bytes;
        bool refused; // the scan leaves the packet to the full parse
    };
    // Bytes from 0x80 up are judged as UTF-8 sequences: 0x80 alone is refused, while C2 80
    // (U+0080) is accepted. C2 9F and C2 A0 stand on either side of the end of the C1 control
    // range.
    const Byte bytes[] = {{"\x01", true},
                          {"\r", true},
                          {">", true},
                          {"\xff", true},
                          {"\x80", true},
                          {"&", true},
                          {"\x7f", true},
                          {"'", false},
                          {"\t", false},
                          {"\n", false},
                          {"\xc3\xa9", false},
                          {"\xc2\x80", false},
                          {"\xc2\x9f", false},
                          {"\xc2\xa0", false},
                          {"\xef\xbf\xbd", false},
                          {"\xf0\x9f\x98\x80", false}};
    for (const Byte& byte : bytes) {
        // Nineteen places in a row cover each position within eight bytes at least twice, wherever
        // the eights begin. The note has 32 characters, so the insertion stays clear of both ends,
        // where blanks are a case of their own (caption_with_blank_ends).
        for (std::size_t at = 1; at < 20; ++at) {
            std::string note = info.note;
            note.insert(at, byte.bytes);
            std::string edited = written;
            // The bytes go into the finished packet and not into info.note, so the scan meets them
            // raw, whatever the writer would have made of them. Each round starts again from
            // `written`, so it holds one insertion.
            edited.replace(edited.find(text), text.size(), ">" + note + "<");
            const std::optional<PacketInformation> scanned = ReadOwnFormPacket(edited);
            EXPECT_EQ(scanned.has_value(), !byte.refused) << at << " " << edited;
            if (scanned) {
                EXPECT_EQ(scanned->note, note) << at;
                EXPECT_EQ(Describe(scanned), Describe(FullParse(edited))) << at;
            }
        }
    }
}

// A refusal passes without further checks, and a packet the scan does accept passes if its result
// equals the full parse's. What is ruled out is a different reading.
TEST(OwnFormPacket, NoPacketOfAnotherProgramIsTakenForTheOwnForm) {
    for (const auto& [source, packet] : ExistingPackets()) {
        if (source == "none")
            continue;
        const std::optional<PacketInformation> scanned = ReadOwnFormPacket(packet);
        if (scanned) {
            EXPECT_EQ(Describe(scanned), Describe(FullParse(packet))) << source;
        }
    }
}

// What the scan takes from a written packet, character references and all.
TEST(OwnFormPacket, ReadsReferencesAndListsOfTheWrittenForm) {
    EmbeddedInformation info;
    info.photoId = kId;
    info.title = "t";
    // The carriage return can only come back if the writer does not put it in raw: the scan
    // refuses a packet with a bare one, as the table above shows.
    info.note = "a&b <c> \"d\" 'e' \r f\tg\nh é";
    // "&amp" here is plain text that merely looks like a reference. It survives only if the
    // ampersand is escaped once in writing and decoded once in reading.
    info.things = {"x &amp y", "z"};
    info.places = {"Porto"};
    info.rating = 2;
    const std::optional<PacketInformation> read =
        ReadOwnFormPacket(BuildInformationPacket(info, ""));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->identifier, kId);
    EXPECT_EQ(read->note, info.note);
    EXPECT_EQ(read->things, (std::vector<std::string>{"x &amp y", "z"}));
    // No events were set, and the scan reports an empty list for them, not a list with an empty
    // item.
    EXPECT_TRUE(read->events.empty());
    EXPECT_EQ(read->places, (std::vector<std::string>{"Porto"}));
    EXPECT_EQ(read->rating, 2);
}

} // namespace
} // namespace kestrova
