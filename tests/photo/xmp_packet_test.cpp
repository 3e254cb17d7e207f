/*
 * Checks how a photo's card is written into an XMP packet, merged into a packet that is already
 * there, and read back. A test fills an EmbeddedInformation, hands it with the existing packet (or
 * an empty string) to BuildInformationPacket, and inspects the bytes that come out. They are read
 * either by ParseInformationPacket or by Properties, which asks Exempi directly, so a mistake
 * shared by the program's writer and reader still shows. The toolkit's namespace prefixes outlast
 * a single test, and expected local times hold only under the time zone a test sets first.
 */
#include "photo/xmp_packet.h"

#include "app/string_table.h"
#include "support/ci_and_users.h"
#include "support/test_support.h"
#include "support/tool_output.h"

#include <exempi/xmp.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sys/wait.h>

namespace kestrova {
namespace {

// The exiv2 pattern in ExiftoolAndExiv2ReadTheSidecar spells out the first eight characters of
// this value, so the two have to change together.
constexpr const char* kId = "0f8e2a3c-5b7d-4e1f-9a2b-3c4d5e6f7a8b";

// Every node of a packet as Exempi sees it, keyed by schema and path, with the values of
// the leaves; "" for a packet that does not parse.
std::map<std::string, std::string> Properties(const std::string& packet) {
    std::map<std::string, std::string> all;
    // The toolkit has to be initialised before the first xmp_ call, and a test may reach this
    // function before anything else has done so.
    InitXmpToolkit();
    XmpPtr xmp = xmp_new_empty();
    if (xmp_parse(xmp, packet.data(), packet.size())) {
        XmpIteratorPtr it = xmp_iterator_new(xmp, nullptr, nullptr, XMP_ITER_PROPERTIES);
        XmpStringPtr schema = xmp_string_new(), path = xmp_string_new(), value = xmp_string_new();
        std::uint32_t options = 0;
        while (xmp_iterator_next(it, schema, path, value, &options)) {
            // Nodes with the top option bit set get no entry, so the tests that compare whole maps
            // do not look for them.
            if (options & 0x80000000UL)
                continue;
            all[std::string(xmp_string_cstr(schema)) + " " + xmp_string_cstr(path)] =
                xmp_string_cstr(value);
        }
        // Exempi hands out plain C handles, so they are released by hand: the strings and the
        // iterator first, the packet they were read from last.
        xmp_string_free(schema);
        xmp_string_free(path);
        xmp_string_free(value);
        xmp_iterator_free(it);
    }
    xmp_free(xmp);
    return all;
}

// A missing property gives "<absent>" rather than "", so a test can tell it from a property that
// is there with an empty value.
std::string Get(const std::map<std::string, std::string>& all, const std::string& ns,
                const std::string& path) {
    auto found = all.find(ns + " " + path);
    return found == all.end() ? "<absent>" : found->second;
}

// The same by the local name alone, whatever prefix the toolkit gave the namespace (it
// keeps the first it learnt, which depends on the packets parsed before).
std::string GetLocal(const std::map<std::string, std::string>& all, const std::string& ns,
                     const std::string& local) {
    for (const auto& [key, value] : all) {
        const std::string head = ns + " ";
        // The size check keeps the subtraction below from wrapping round when the key is no longer
        // than the local name. The colon is part of the comparison, so "Rating" matches
        // "MicrosoftPhoto:Rating" but not a longer name that merely ends in "Rating".
        if (key.compare(0, head.size(), head) == 0 && key.size() > local.size() &&
            key.compare(key.size() - local.size() - 1, std::string::npos, ":" + local) == 0)
            return value;
    }
    return "<absent>";
}

// The card the tests start from, changing only the fields they are about. Date, events and places
// are left unset on purpose: CarriesTheCardOfAPhoto expects no property for them.
EmbeddedInformation BeachPhoto() {
    EmbeddedInformation info;
    info.photoId = kId;
    info.rating = 3;
    info.note = "Beach";
    info.title = "IMG_0042";
    info.things = {"sun", "sea", "sand"};
    return info;
}

TEST(InformationPacket, CarriesTheCardOfAPhoto) {
    const auto all = Properties(BuildInformationPacket(BeachPhoto(), ""));
    const std::string dc = kDublinCoreNamespace;
    // The rating goes out twice, as the program's own importance and as the common star rating.
    // Exempi reports the second under the prefix xmp although the packet's text says xap, because
    // it uses its own prefix for a namespace it knows.
    EXPECT_EQ(Get(all, MakerNamespace(), "kvx:importance"), "3");
    EXPECT_EQ(Get(all, kXapNamespace, "xmp:Rating"), "3");
    // Exempi reads dc:description back as an alternative text.
    EXPECT_EQ(Get(all, dc, "dc:description[1]"), "Beach");
    EXPECT_EQ(Get(all, dc, "dc:subject[1]"), "sun");
    EXPECT_EQ(Get(all, dc, "dc:subject[2]"), "sea");
    EXPECT_EQ(Get(all, dc, "dc:subject[3]"), "sand");
    // XMP arrays count from 1, so a missing fourth item proves that the three subjects are the
    // whole list.
    EXPECT_EQ(Get(all, dc, "dc:subject[4]"), "<absent>");
    EXPECT_EQ(Get(all, dc, "dc:type[1]"), "image");
    EXPECT_EQ(Get(all, dc, "dc:format"), "image/jpeg");
    EXPECT_EQ(Get(all, dc, "dc:identifier"), kId);
    EXPECT_EQ(Get(all, kXapMMNamespace, "xmpMM:DocumentID"), kId);
    EXPECT_EQ(Get(all, dc, "dc:title[1]"), "IMG_0042");
    // Not written: no date, no events, no places.
    EXPECT_EQ(Get(all, dc, "dc:relation"), "<absent>");
    EXPECT_EQ(Get(all, dc, "dc:coverage"), "<absent>");
    EXPECT_EQ(Get(all, dc, "dc:date"), "<absent>");
}

// Looks at the raw text instead of the parsed properties, because the wrapper, the quoting, the
// prefixes and the padding are no longer visible once a toolkit has parsed the packet.
TEST(InformationPacket, HasTheProgramsWrapperPrefixesAndPadding) {
    EmbeddedInformation info = BeachPhoto();
    // The date and the event are there so that xap:CreateDate and dc:relation appear among the
    // strings searched for below.
    info.date = 1064344335;
    info.events = {"Holiday"};
    const std::string packet = BuildInformationPacket(info, "");
    const std::string header = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>";
    const std::string trailer = "<?xpacket end='w'?>";
    // Both ends are asserted, not just expected, because the arithmetic that cuts out the inner
    // part is only meaningful when header and trailer are really there.
    ASSERT_EQ(packet.compare(0, header.size(), header), 0);
    ASSERT_EQ(packet.substr(packet.size() - trailer.size()), trailer);
    const std::string inner =
        packet.substr(header.size(), packet.size() - header.size() - trailer.size());
    // 13 is the length of the closing tag, 12 characters, plus its newline. The newline therefore
    // counts as part of the RDF text from which the padding is worked out.
    const std::size_t rdfEnd = inner.find("</x:xapmeta>\n") + 13;
    const std::string rdf = inner.substr(0, rdfEnd);
    // Everything after the RDF part must be spaces, half as many as that part has bytes, with
    // nothing else before the trailer.
    EXPECT_EQ(inner.substr(rdfEnd), std::string(rdf.size() / 2, ' '));
    EXPECT_NE(rdf.find("<x:xapmeta xmlns:x='adobe:ns:meta/' x:xaptk='"), std::string::npos);
    EXPECT_NE(rdf.find("xmlns:iX='http://ns.adobe.com/iX/1.0/'"), std::string::npos);
    // The attribute is written as plain "about", without the rdf prefix, which is also the form
    // the pattern below looks for.
    EXPECT_EQ(rdf.find("rdf:about"), std::string::npos);
    EXPECT_EQ(rdf.find("encoding"), std::string::npos);
    // One description per namespace: xap, xapMM, dc and the program's own.
    const std::regex description("<rdf:Description about='([^']*)'");
    // Counts the descriptions while checking that each one names the photo. Without the count, a
    // packet with no description at all would pass the loop.
    int count = 0;
    for (auto it = std::sregex_iterator(rdf.begin(), rdf.end(), description);
         it != std::sregex_iterator(); ++it, ++count)
        EXPECT_EQ((*it)[1], kId);
    EXPECT_EQ(count, 4);
    for (const char* declaration :
         {"xmlns:xap='http://ns.adobe.com/xap/1.0/'",
          "xmlns:xapMM='http://ns.adobe.com/xap/1.0/mm/'",
          "xmlns:dc='http://purl.org/dc/elements/1.1/'", "<xap:CreateDate>", "<xap:Rating>3<",
          "<xapMM:DocumentID>", "<dc:relation>"})
        EXPECT_NE(rdf.find(declaration), std::string::npos) << declaration;
    // The newer prefixes must not turn up in the text. "xmp:" does not occur inside "xmpMM:", so
    // each needs a search of its own.
    EXPECT_EQ(rdf.find("xmp:"), std::string::npos);
    EXPECT_EQ(rdf.find("xmpMM:"), std::string::npos);
}

TEST(InformationPacket, PaddingIsHalfTheRdfPartRoundedDown) {
    const std::size_t header =
        std::string("<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>").size();
    const std::string packet = WrapPacket(std::string(1001, 'r'));
    // The packet is header, content, padding and trailer, and 19 is the length of the trailer.
    // 1001 bytes give 1001 / 2 = 500 spaces; the 1000 bytes at the end of the test give 500 as
    // well, so the odd byte adds nothing.
    ASSERT_EQ(packet.size(), header + 1001 + 500 + 19);
    EXPECT_EQ(packet.substr(header + 1001, 500), std::string(500, ' '));
    EXPECT_EQ(packet.substr(header + 1001 + 500), "<?xpacket end='w'?>");
    EXPECT_EQ(WrapPacket(std::string(1000, 'r')).size(), header + 1000 + 500 + 19);
}

TEST(InformationPacket, ReadsBackWhatItWrote) {
    EmbeddedInformation info = BeachPhoto();
    info.date = ParsePacketDate("2003-09-23T19:12:15Z");
    info.events = {"Holiday", "Wedding"};
    info.places = {"Brighton"};
    // Has the characters XML reserves, both kinds of quote, a line feed and a final carriage
    // return. An XML parser turns a literal carriage return into a line feed, so the last one
    // comes back only if it was written as a character reference.
    info.note = "Tom & Jerry <at> 'the' \"pier\"\nsecond line\r";
    const auto read = ParseInformationPacket(BuildInformationPacket(info, ""));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->identifier, kId);
    // The date is compared as a moment, so the result does not depend on the zone in which the
    // packet spelled it.
    EXPECT_EQ(read->date, info.date);
    EXPECT_EQ(read->rating, 3);
    EXPECT_EQ(read->note, info.note);
    EXPECT_EQ(read->things, (std::vector<std::string>{"sun", "sea", "sand"}));
    EXPECT_EQ(read->events, (std::vector<std::string>{"Holiday", "Wedding"}));
    EXPECT_EQ(read->places, (std::vector<std::string>{"Brighton"}));
}

TEST(InformationPacket, TextThatXmlCannotCarryIsCleanedNotLost) {
    EmbeddedInformation info = BeachPhoto();
    info.title = std::string("caf\xE9-\x01photo"); // a Latin-1 file name with a control byte
    // The byte FF cannot occur in UTF-8, so this item is damaged for certain, while its neighbour
    // shows that good items are left as they are.
    info.things = {"ok", std::string("bad\xFF")};
    const std::string packet = BuildInformationPacket(info, "");
    const auto all = Properties(packet);
    // The two bad bytes are treated differently. E9 on its own is not UTF-8 and becomes the
    // replacement character, bytes EF BF BD; the control byte 01, which XML 1.0 does not allow, is
    // dropped without a trace.
    EXPECT_EQ(Get(all, kDublinCoreNamespace, "dc:title[1]"), "caf\xEF\xBF\xBD-photo");
    const auto read = ParseInformationPacket(packet);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->things, (std::vector<std::string>{"ok", "bad\xEF\xBF\xBD"}));
}

struct ListCase {
    // Becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> things;
    std::vector<std::string> want; // dc:subject after merging into a packet with "old"
};

class ListItems : public ::testing::TestWithParam<ListCase> {};

// The card's list takes the place of the one in the packet and is not added to it: "old" is in
// none of the expected results. An empty list is a statement too, and leaves no subjects behind.
TEST_P(ListItems, ReplaceTheSubjectsOfAPacketAsTheyAre) {
    EmbeddedInformation before = BeachPhoto();
    before.things = {"old"};
    const std::string existing = BuildInformationPacket(before, "");
    EmbeddedInformation after = BeachPhoto();
    after.things = GetParam().things;
    const auto read = ParseInformationPacket(BuildInformationPacket(after, existing));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->things, GetParam().want);
}

// Separators inside an item must not split it: "Smith, John" and "Japan" come back as two
// subjects, not three. An empty string is left out, so "a", "", "b" gives two.
INSTANTIATE_TEST_SUITE_P(
    Table, ListItems,
    ::testing::Values(
        ListCase{"a_comma_stays_in_its_item", {"Smith, John", "Japan"}, {"Smith, John", "Japan"}},
        ListCase{"semicolon_too", {"a;b"}, {"a;b"}},
        ListCase{"empty_items_skipped", {"a", "", "b"}, {"a", "b"}},
        ListCase{"none_removes", {}, {}}, ListCase{"order_kept", {"z", "a", "m"}, {"z", "a", "m"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InformationPacket, RatingZeroTakesAwayEveryRatingAndTheSameStarsStay) {
    EmbeddedInformation info = BeachPhoto();
    const std::string rated = BuildInformationPacket(info, "");
    info.rating = 0;
    // The first packet is the program's own, so this shows that a rating it wrote earlier does not
    // survive in either place once the card has none.
    const auto cleared = Properties(BuildInformationPacket(info, rated));
    EXPECT_EQ(Get(cleared, MakerNamespace(), "kvx:importance"), "<absent>");
    EXPECT_EQ(Get(cleared, kXapNamespace, "xmp:Rating"), "<absent>");

    // IDimager's four stars and 63 percent: taken away with the rating...
    const std::string foreign =
        test::ReadFileBytes(test::CorpusDir() / "xmp" / "idimager-microsoftphoto-rating.app1.xmp");
    const auto none = Properties(BuildInformationPacket(info, foreign));
    EXPECT_EQ(Get(none, kXapNamespace, "xmp:Rating"), "<absent>");
    // Looked up by local name, since the prefix of this namespace can differ with the packets
    // parsed earlier in the same run.
    EXPECT_EQ(GetLocal(none, kMicrosoftPhotoNamespace, "Rating"), "<absent>");
    // ... and for the rating they stand for, kept where they say it (the four stars), put
    // right where not (63 percent is three stars).
    info.rating = 4;
    const auto kept = Properties(BuildInformationPacket(info, foreign));
    EXPECT_EQ(Get(kept, kXapNamespace, "xmp:Rating"), "4");
    // 63 lies in the band from 50 to 74, which means three stars. The card says four, so the value
    // is replaced by 75, the lowest percentage that means four.
    EXPECT_EQ(GetLocal(kept, kMicrosoftPhotoNamespace, "Rating"), "75");
    // Five stars are the highest rating, which the catalog keeps as four.
    const std::string five = BuildInformationPacket(info, "");
    const std::string fiveStars =
        std::regex_replace(five, std::regex("<xap:Rating>4<"), "<xap:Rating>5<");
    // Makes sure the replacement found something. Otherwise the checks below would run on an
    // unchanged packet with four stars.
    ASSERT_NE(fiveStars, five);
    // Five stars read as rating 4, which equals the card's, so the packet's own value is kept
    // instead of being lowered to 4.
    EXPECT_EQ(Get(Properties(BuildInformationPacket(info, fiveStars)), kXapNamespace, "xmp:Rating"),
              "5");
    // Now the card differs from what the five stars stand for, so the value is overwritten.
    info.rating = 3;
    EXPECT_EQ(Get(Properties(BuildInformationPacket(info, fiveStars)), kXapNamespace, "xmp:Rating"),
              "3");
}

TEST(InformationPacket, AnotherProgramsTitleDocumentAndCreationDateStay) {
    // The expected texts carry the offset +02:00, so the zone has to be fixed before a packet is
    // built.
    test::ScopedTimeZone berlin("Europe/Berlin");
    // Adobe's sample: dc:title "Blue Square Test File - .jpg", xmp:CreateDate
    // 2005-09-07T15:01:43-07:00, xmpMM:DocumentID uuid:...
    const std::string foreign =
        test::ReadFileBytes(test::CorpusDir() / "xmp" / "adobe-xmpsdk-BlueSquare.xmp");
    const auto before = Properties(foreign);
    EmbeddedInformation info = BeachPhoto();
    info.date = 1719828000; // the camera's date: the file's own dates stay
    const auto kept = Properties(BuildInformationPacket(info, foreign));
    // The three properties another program may already have filled in. Each has a counterpart in
    // the card, so a merge that simply wrote the card would change them.
    for (const auto& [ns, path] : {std::pair{std::string(kDublinCoreNamespace), "dc:title[1]"},
                                   std::pair{std::string(kXapNamespace), "xmp:CreateDate"},
                                   std::pair{std::string(kXapMMNamespace), "xmpMM:DocumentID"}}) {
        // Without this check, a sample lacking the property would pass, since "<absent>" equals
        // "<absent>".
        ASSERT_NE(Get(before, ns, path), "<absent>") << path;
        EXPECT_EQ(Get(kept, ns, path), Get(before, ns, path)) << path;
    }
    // Keeping the foreign document ID does not hide the photo: the program's own ID still goes
    // into dc:identifier, and the card's date into dc:date.
    EXPECT_EQ(Get(kept, kDublinCoreNamespace, "dc:identifier"), kId);
    EXPECT_EQ(Get(kept, kDublinCoreNamespace, "dc:date[1]"), "2024-07-01T12:00:00+02:00");
    // A date the user set is when the photo was taken: the creation dates follow it.
    info.dateSetByUser = true;
    const auto followed = Properties(BuildInformationPacket(info, foreign));
    EXPECT_EQ(Get(followed, kXapNamespace, "xmp:CreateDate"), "2024-07-01T12:00:00+02:00");
    EXPECT_EQ(Get(followed, "http://ns.adobe.com/photoshop/1.0/", "photoshop:DateCreated"),
              "2024-07-01T12:00:00+02:00");
    // The flag concerns dates only, so the foreign title still stays.
    EXPECT_EQ(Get(followed, kDublinCoreNamespace, "dc:title[1]"),
              Get(before, kDublinCoreNamespace, "dc:title[1]"));
    // Without a title of its own the photo is called by its file name.
    EXPECT_EQ(
        Get(Properties(BuildInformationPacket(info, "")), kDublinCoreNamespace, "dc:title[1]"),
        "IMG_0042");
}

// A caption in several languages: writing the card keeps the other languages; a new
// caption replaces the default one and the language that said the same; an emptied
// caption removes them all.
TEST(InformationPacket, ACaptionInOtherLanguagesKeepsThem) {
    // The default text and the en-GB text are the same here while pt-PT differs. That lets the
    // cases tell a language that repeats the default from one with wording of its own.
    const std::string foreign =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:description><rdf:Alt>"
        "<rdf:li xml:lang='x-default'>Harbour</rdf:li><rdf:li xml:lang='en-GB'>Harbour</rdf:li>"
        "<rdf:li xml:lang='pt-PT'>Porto</rdf:li></rdf:Alt></dc:description>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::string dc = kDublinCoreNamespace;
    // The language of each item, then its text.
    const auto languages = [&](const std::string& packet) {
        const auto all = Properties(packet);
        std::vector<std::pair<std::string, std::string>> items;
        // Walks the items from index 1 until one is absent, which relies on array indexes having
        // no gaps. The language is a qualifier of the item, so its path is the item's path
        // followed by "/?xml:lang".
        for (int i = 1; Get(all, dc, "dc:description[" + std::to_string(i) + "]") != "<absent>";
             ++i) {
            const std::string item = "dc:description[" + std::to_string(i) + "]";
            items.emplace_back(Get(all, dc, item + "/?xml:lang"), Get(all, dc, item));
        }
        return items;
    };
    using Items = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* note;
        Items after;
    };
    // With "Harbour" nothing changes. With "Quay" the default and en-GB follow, because en-GB said
    // the same as the old default, and "Porto" stays. With an empty note the loop in languages
    // finds no first item and returns an empty list.
    for (const Case& c :
         {Case{"Harbour", {{"x-default", "Harbour"}, {"en-GB", "Harbour"}, {"pt-PT", "Porto"}}},
          Case{"Quay", {{"x-default", "Quay"}, {"en-GB", "Quay"}, {"pt-PT", "Porto"}}},
          Case{"", {}}}) {
        EmbeddedInformation info = BeachPhoto();
        info.note = c.note;
        const std::string written = BuildInformationPacket(info, foreign);
        EXPECT_EQ(languages(written), c.after) << c.note;
        const std::optional<PacketInformation> read = ParseInformationPacket(written);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->note, c.note);
    }
}

// A packet that is there but cannot be read must stop the write. Building a new one in its place
// would discard whatever the old one held, so BuildInformationPacket throws instead.
TEST(InformationPacket, UnparsableExistingPacketIsNeverReplaced) {
    for (const std::string& bad :
         {std::string("hello"), std::string("<x:xmpmeta><rdf:RDF"),
          test::ReadFileBytes(test::CorpusDir() / "xmp" / "malformed-exiv2-issue851.xmp")}) {
        EXPECT_FALSE(ParseInformationPacket(bad)) << bad.substr(0, 20);
        // The exception is caught by hand because its text is compared too, and ADD_FAILURE lets
        // the remaining bad packets be tried after one was wrongly accepted.
        try {
            BuildInformationPacket(BeachPhoto(), bad);
            ADD_FAILURE() << "merged into " << bad.substr(0, 20);
        } catch (const std::domain_error& e) {
            EXPECT_EQ(e.what(), LoadString(kUnreadableExistingPacketText));
        }
    }
    // Nothing to parse is no packet: built from the catalog.
    for (const std::string& blank : {std::string(), std::string("  \n "), std::string(4, '\0')})
        EXPECT_EQ(Get(Properties(BuildInformationPacket(BeachPhoto(), blank)), MakerNamespace(),
                      "kvx:importance"),
                  "3");
}

TEST(InformationPacket, TooLargeForOneSegmentIsRefusedAndPaddingShrinks) {
    EmbeddedInformation info = BeachPhoto();
    // At the usual half, the padding for this note alone would take at least 20000 bytes. The
    // packet has to stay within the limit and still be readable.
    info.note = std::string(40000, 'n');
    const std::string packet = BuildInformationPacket(info, "");
    EXPECT_LE(packet.size(), kMaxPacketBytes);
    EXPECT_TRUE(ParseInformationPacket(packet));
    // The length of a JPEG segment is a 16-bit number, at most 65535, so 70000 characters do not
    // fit even with no padding at all. The card is refused, not cut short.
    info.note = std::string(70000, 'n');
    EXPECT_THROW(BuildInformationPacket(info, ""), std::domain_error);
}

struct ImportanceCase {
    const char* name;
    std::string text; // the value of "importance", or "" for none
    // Lies between 0, no rating, and 4, the highest one.
    int want;
};

class Importance : public ::testing::TestWithParam<ImportanceCase> {};

// Leading digits count and the text after them is ignored, so "3 stars" gives 3, while text
// without leading digits gives 0. The result is then held in range: "-2" becomes 0 and "99"
// becomes 4.
TEST_P(Importance, ReadsLikeTextToLong) {
    // Written out by hand because a card carries its rating as a number, and
    // BuildInformationPacket could not be made to write "many" or "3 stars".
    std::string packet =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description about='' "
        "xmlns:kvx='" +
        MakerNamespace() + "'>";
    // An empty text leaves the element out altogether, so the case tests a missing property and
    // not an empty one.
    if (!GetParam().text.empty())
        packet += "<kvx:importance>" + GetParam().text + "</kvx:importance>";
    packet += "</rdf:Description></rdf:RDF></x:xmpmeta>";
    const auto read = ParseInformationPacket(packet);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->rating, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Table, Importance,
                         ::testing::Values(ImportanceCase{"absent", "", 0},
                                           ImportanceCase{"two", "2", 2},
                                           ImportanceCase{"digits_then_text", "3 stars", 3},
                                           ImportanceCase{"not_a_number", "many", 0},
                                           ImportanceCase{"negative", "-2", 0},
                                           ImportanceCase{"above_four", "99", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

using test::Local;

struct DateCase {
    const char* name;
    std::string text;
    // Decides what a trailing Z means. With Utc, 19:12:15Z is that time in UTC; with LocalTime the
    // Z is disregarded and the fields are read in Berlin's summer time, a moment 7200 seconds
    // earlier.
    UtcMark utc;
    // 0 stands for a text that gives no usable date, which includes moments before 1970 and the
    // year 2040.
    std::time_t want; // in Berlin's zone
};

class PacketDate : public ::testing::TestWithParam<DateCase> {};

// An offset in the text wins over the local zone: 13:12:15-06:00 is 19:12:15 UTC wherever it is
// read. Without one the zone decides, so "2003-09-23" is midnight in Berlin, 22:00 UTC of the day
// before, or 1064268000. Missing months and days count as the first, and fractions of a second are
// dropped.
TEST_P(PacketDate, ReadsTheMomentInBerlin) {
    test::ScopedTimeZone berlin("Europe/Berlin");
    // Half a time is refused, not completed: an hour without minutes and an offset without minutes
    // both give 0, although a bare year or day is accepted.
    EXPECT_EQ(ParsePacketDate(GetParam().text, GetParam().utc), GetParam().want);
}

// 2003-09-23 19:12:15 UTC is 1064344335; Berlin then kept summer time (+02:00).
INSTANTIATE_TEST_SUITE_P(
    Table, PacketDate,
    ::testing::Values(
        DateCase{"zulu", "2003-09-23T19:12:15Z", UtcMark::Utc, 1064344335},
        DateCase{"zulu_of_an_old_own_packet", "2003-09-23T19:12:15Z", UtcMark::LocalTime,
                 1064344335 - 7200},
        DateCase{"summer_offset", "2003-09-23T21:12:15+02:00", UtcMark::Utc, 1064344335},
        DateCase{"negative_offset", "2003-09-23T13:12:15-06:00", UtcMark::Utc, 1064344335},
        DateCase{"local_summer", "2003-09-23T21:12:15", UtcMark::Utc, 1064344335},
        DateCase{"local_winter", "2003-01-23T20:12:15", UtcMark::Utc, 1043349135},
        DateCase{"fraction_then_offset", "2003-09-23T21:12:15.25+02:00", UtcMark::Utc, 1064344335},
        DateCase{"minutes_only", "2003-09-23T19:12Z", UtcMark::Utc, 1064344320},
        DateCase{"day_only", "2003-09-23", UtcMark::Utc, 1064268000},
        DateCase{"year_only", "2003", UtcMark::Utc, 1041375600},
        DateCase{"before_1970", "1969-12-31T23:59:59Z", UtcMark::Utc, 0},
        DateCase{"month_13", "2003-13-01", UtcMark::Utc, 0},
        DateCase{"hour_without_minutes", "2003-09-23T19", UtcMark::Utc, 0},
        DateCase{"offset_without_minutes", "2003-09-23T19:12:15+02", UtcMark::Utc, 0},
        DateCase{"beyond_2038", "2040-01-01", UtcMark::Utc, 0},
        DateCase{"text", "yesterday", UtcMark::Utc, 0}, DateCase{"empty", "", UtcMark::Utc, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PacketDate, WritesLocalFieldsWithTheOffsetOfThatDay) {
    test::ScopedTimeZone berlin("Europe/Berlin");
    // Summer and winter; a local 12:00 reads back as the same moment both ways.
    EXPECT_EQ(FormatPacketDate(1719828000), "2024-07-01T12:00:00+02:00");
    // The offset belongs to the date being written, not to the day the test runs: 11:00 UTC in
    // January is 12:00 at +01:00, while 10:00 UTC in July is 12:00 at +02:00.
    EXPECT_EQ(FormatPacketDate(1705316400), "2024-01-15T12:00:00+01:00");
    for (std::time_t t : {std::time_t{1719828000}, std::time_t{1705316400}})
        EXPECT_EQ(ParsePacketDate(FormatPacketDate(t)), t);
    test::ScopedTimeZone newYork("America/New_York");
    // The same moment as the first check, 10:00 UTC, now four hours behind: only the spelling
    // follows the zone.
    EXPECT_EQ(FormatPacketDate(1719828000), "2024-07-01T06:00:00-04:00");
}

// Packets of other programs: read without error, and everything that is not ours
// survives a rewrite exactly.
class OtherProgramsPacket : public ::testing::TestWithParam<const char*> {};

TEST_P(OtherProgramsPacket, ReadsAndKeepsForeignProperties) {
    const std::string original = test::ReadFileBytes(test::CorpusDir() / "xmp" / GetParam());
    // Checked before the rewrite, so that a sample the program cannot read at all is reported as
    // such and not as a failed merge.
    ASSERT_TRUE(ParseInformationPacket(original));
    const EmbeddedInformation card = BeachPhoto();
    const std::string rewritten = BuildInformationPacket(card, original);
    ASSERT_TRUE(ParseInformationPacket(rewritten));
    const auto before = Properties(original);
    const auto after = Properties(rewritten);
    // An empty map would let the comparison below pass without comparing anything.
    ASSERT_FALSE(before.empty());
    const std::string dc = std::string(kDublinCoreNamespace) + " dc:";
    // The program's own properties, and other programs' copies of the card's fields, which
    // follow the card (below). A reader of the XMP toolkit family takes a UUID "about" as
    // the packet's instance ID (the legacy form this packet has), and an instance ID names
    // one saved version of the file, which the rewrite is; so xmpMM:InstanceID is not
    // compared. A foreign dc:title and xmpMM:DocumentID are compared: they stay.
    const std::vector<std::string> ours = {
        std::string(kXapMMNamespace) + " xmpMM:InstanceID",
        dc + "identifier",
        dc + "type",
        dc + "format",
        dc + "description",
        dc + "subject",
        dc + "date",
        MakerNamespace() + " kvx:",
        std::string(kXapNamespace) + " xmp:Rating",
        std::string(kMicrosoftPhotoNamespace) + " ",
        std::string(kMicrosoftPhotoNamespaceWithoutSlash) + " ",
        "http://ns.adobe.com/lightroom/1.0/ lr:hierarchicalSubject",
        "http://www.digikam.org/ns/1.0/ digiKam:TagsList",
        "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/ Iptc4xmpCore:Location",
        "http://ns.adobe.com/photoshop/1.0/ photoshop:City",
        "http://ns.adobe.com/photoshop/1.0/ photoshop:State",
        "http://ns.adobe.com/photoshop/1.0/ photoshop:Country",
        "http://iptc.org/std/Iptc4xmpExt/2008-02-29/ Iptc4xmpExt:LocationShown"};
    // Goes through the old properties only. What the rewrite adds is allowed; what it drops or
    // alters outside the list is not.
    for (const auto& [path, value] : before) {
        // Entries match as prefixes of the key, so "dc:subject" also covers "dc:subject[1]" and
        // its qualifiers. The two Microsoft entries end after the space and so cover their whole
        // namespace, whatever prefix the toolkit reports.
        const bool isOurs = std::any_of(ours.begin(), ours.end(), [&](const std::string& p) {
            return path.compare(0, p.size(), p) == 0;
        });
        if (isOurs)
            continue;
        auto found = after.find(path);
        ASSERT_NE(found, after.end()) << path;
        EXPECT_EQ(found->second, value) << path;
    }
    // Every copy of a card field says what the card says.
    OtherPropertiesInPacket other;
    ASSERT_TRUE(ParseInformationPacket(rewritten, &other));
    // A keyword list of another program may be shorter than the card's or empty, but it must not
    // keep a keyword that the card does not have.
    for (const std::vector<std::string>* leaves : {&other.lightroomSubjects, &other.digikamTags})
        for (const std::string& leaf : *leaves)
            EXPECT_NE(std::find(card.things.begin(), card.things.end(), leaf), card.things.end())
                << leaf;
    EXPECT_TRUE(other.places.empty()); // the card has none
    EXPECT_EQ(other.xmpRating, card.rating);
    // 0 is accepted because a packet that came without a percent rating is not given one.
    EXPECT_TRUE(other.microsoftRating == 0 || other.microsoftRating == card.rating);
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, OtherProgramsPacket,
    ::testing::Values(
        "adobe-StaffPhotographer-Example.xmp", "adobe-xmpsdk-BlueSquare.xmp",
        "darktable-DSC_9034.NEF.xmp", "darktable-embedded.app1.xmp", "digikam-0.9.1.app1.xmp",
        "exiftool-XMP6-prefix-tricks.xmp", "exiftool-mwg.app1.xmp", "exiv2-written.app1.xmp",
        "google-pixel-gcontainer.app1.xmp", "idimager-microsoftphoto-rating.app1.xmp",
        "lightroom-4.4.app1.xmp", "photomechanic.app1.xmp", "photoshop-cs2-rating.xmp",
        "photoshop-cs5-microsoftphoto-lastkeyword.app1.xmp", "photoshop-cs6-iptc.app1.xmp",
        "sony-xperia-mwg-regions.app1.xmp", "windows-photo-gallery-6.0.app1.xmp"),
    [](const auto& info) {
        // The sample's file name serves as the test's name, with dots and hyphens turned into
        // underscores: "photomechanic.app1.xmp" becomes "photomechanic_app1_xmp".
        std::string name = info.param;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(OtherProgramsPacket, CaptionsAndKeywordsOfOtherProgramsAreRead) {
    const auto read = ParseInformationPacket(
        test::ReadFileBytes(test::CorpusDir() / "xmp" / "exiv2-written.app1.xmp"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->note, "Mrs Johnson's Austin Office");
    const auto lightroom = ParseInformationPacket(
        test::ReadFileBytes(test::CorpusDir() / "xmp" / "lightroom-4.4.app1.xmp"));
    ASSERT_TRUE(lightroom);
    EXPECT_FALSE(lightroom->things.empty());
}

// Independent readers see every property as written (the packet as an XMP sidecar).
using test::RunTool;

TEST(InformationPacket, ExiftoolAndExiv2ReadTheSidecar) {
    // The shell command succeeds only if both tools are found, so one missing tool is enough to
    // end up here.
    if (std::system("command -v exiftool >/dev/null && command -v exiv2 >/dev/null") != 0)
        KESTROVA_SKIP_UNLESS_CI("exiftool or exiv2 missing (scripts/install-deps)");
    test::TempDir dir;
    test::ScopedTimeZone berlin("Europe/Berlin");
    EmbeddedInformation info = BeachPhoto();
    // 19:12:15 as a Berlin clock shows it, which is why both tools are expected to print that hour
    // with +02:00.
    info.date = Local(2003, 9, 23, 19, 12, 15);
    info.events = {"Holiday", "Wedding"};
    info.places = {"Brighton", "Hove"};
    test::WriteFileBytes(dir.Path() / "photo.xmp", BuildInformationPacket(info, ""));
    const std::string file = (dir.Path() / "photo.xmp").string();
    // The repeated -s options leave only the values, one a line, in the order the tags are asked
    // for. That order is what ties the nine expected lines to their properties; the last two are
    // the star rating and the importance.
    const std::string exiftool = RunTool(
        "exiftool -struct -s -s -s -XMP-dc:Identifier -XMP-dc:Description -XMP-dc:Subject "
        "-XMP-dc:Relation -XMP-dc:Coverage -XMP-dc:Date -XMP-xmp:CreateDate -XMP-xmp:Rating "
        "-XMP:Importance '" +
        file + "'");
    EXPECT_EQ(exiftool, std::string(kId) +
                            "\nBeach\n[sun,sea,sand]\n[Holiday,Wedding]\n[Brighton,Hove]\n"
                            "2003:09:23 19:12:15+02:00\n2003:09:23 19:12:15+02:00\n3\n3\n");
    // The lines below are regular expressions, because exiv2 pads its columns with a varying
    // number of spaces. The plus sign of the time offset is therefore escaped, while the one after
    // a key means one or more spaces.
    const std::string exiv2 = RunTool("exiv2 -q -PXkv '" + file + "' 2>&1");
    for (const char* line :
         {"Xmp.dc.identifier +0f8e2a3c", "Xmp.dc.description +(lang=\"x-default\" )?Beach",
          "Xmp.dc.subject +sun, sea, sand", "Xmp.dc.relation +Holiday, Wedding",
          "Xmp.dc.coverage +Brighton, Hove", "Xmp.dc.date +2003-09-23T19:12:15\\+02:00",
          "Xmp.xmp.CreateDate +2003-09-23T19:12:15\\+02:00", "Xmp.xmp.Rating +3",
          "Xmp.kvx.importance +3"})
        EXPECT_TRUE(std::regex_search(exiv2, std::regex(line))) << line << "\n" << exiv2;
}

} // namespace
} // namespace kestrova

namespace kestrova {
namespace {

// Uses EXPECT_TRUE because GoogleTest's ASSERT macros return without a value and so do not compile
// in a function that returns one. After a failed parse the caller gets whatever was filled in and
// carries on.
OtherPropertiesInPacket OtherOf(const char* name) {
    OtherPropertiesInPacket other;
    EXPECT_TRUE(
        ParseInformationPacket(test::ReadFileBytes(test::CorpusDir() / "xmp" / name), &other))
        << name;
    return other;
}

TEST(OtherProgramsProperties, ReadFromPacketsOfOtherPrograms) {
    const OtherPropertiesInPacket idimager = OtherOf("idimager-microsoftphoto-rating.app1.xmp");
    EXPECT_EQ(idimager.xmpRating, 4);
    EXPECT_EQ(idimager.microsoftRating, 3); // 63 percent under the right namespace
    EXPECT_EQ(idimager.dateTaken, ParsePacketDate("2008-03-14T19:59:26Z")); // -06:00

    const OtherPropertiesInPacket lightroom = OtherOf("lightroom-4.4.app1.xmp");
    EXPECT_EQ(lightroom.lightroomSubjects, (std::vector<std::string>{"next2", "2nd"}));

    const OtherPropertiesInPacket digikam = OtherOf("digikam-0.9.1.app1.xmp");
    EXPECT_EQ(digikam.digikamTags, std::vector<std::string>{"Colca Canyon"});
    EXPECT_EQ(digikam.xmpRating, 0);
    EXPECT_EQ(digikam.microsoftRating, 0);

    const OtherPropertiesInPacket staff = OtherOf("adobe-StaffPhotographer-Example.xmp");
    ASSERT_FALSE(staff.places.empty());
    const OtherPropertiesInPacket cs6 = OtherOf("photoshop-cs6-iptc.app1.xmp");
    // The order is compared too: the narrower place comes before the wider one.
    EXPECT_EQ(cs6.places, (std::vector<std::string>{"Straits of Magellan", "South America"}));
    // Only a day: midnight of that day.
    EXPECT_EQ(cs6.dateTaken, ParsePacketDate("2004-06-21"));

    const OtherPropertiesInPacket cs2 = OtherOf("photoshop-cs2-rating.xmp");
    EXPECT_EQ(cs2.xmpRating, 1);
    EXPECT_NE(cs2.dateTaken, 0);
}

// Zero percent is no rating, 1 to 24 is one star, 25 to 49 two, 50 to 74 three and 75 to 100 four.
// Values outside 0 to 100 count as no rating, not as the nearest end. The cases sit on both edges
// of each band.
TEST(OtherProgramsProperties, RatingScales) {
    struct Case {
        long percent;
        int rating;
    };
    for (const Case& c :
         {Case{-5, 0}, Case{0, 0}, Case{1, 1}, Case{24, 1}, Case{25, 2}, Case{49, 2}, Case{50, 3},
          Case{74, 3}, Case{75, 4}, Case{100, 4}, Case{101, 0}})
        EXPECT_EQ(RatingOfMicrosoftPercent(c.percent), c.rating) << c.percent;
    // The percentage written is the lowest of its band, so reading it back gives the rating it
    // came from: 3 becomes 50, and 50 is read as 3.
    for (int rating = 0; rating <= 4; ++rating)
        EXPECT_EQ(MicrosoftRatingPercent(rating), std::vector<int>({0, 1, 25, 50, 75})[rating]);
    // Star ratings follow another rule than percentages: 5 is above the highest rating and is
    // lowered to 4, whereas 101 percent counts as none.
    for (const auto& [text, rating] : std::vector<std::pair<std::string, int>>{
             {"-1", 0}, {"0", 0}, {"1", 1}, {"4", 4}, {"5", 4}, {"x", 0}}) {
        // The rating is an attribute of the description here, a short form RDF allows for simple
        // properties, and not an element as in the packets this program writes.
        const std::string packet =
            "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
            "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
            "rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:Rating='" +
            text + "'/></rdf:RDF></x:xmpmeta>";
        OtherPropertiesInPacket other;
        ASSERT_TRUE(ParseInformationPacket(packet, &other));
        EXPECT_EQ(other.xmpRating, rating) << text;
    }
}

// The percent rating follows ours, and goes with it.
TEST(OtherProgramsProperties, MicrosoftRatingIsBroughtIntoLine) {
    // This sample already holds a Microsoft rating, which the test needs: one is only brought into
    // line where it exists.
    const std::string digikam =
        test::ReadFileBytes(test::CorpusDir() / "xmp" / "digikam-0.9.1.app1.xmp");
    EmbeddedInformation info;
    info.photoId = "0f8e2a3c-5b7d-4e1f-9a2b-3c4d5e6f7a8b";
    for (int rating = 0; rating <= 4; ++rating) {
        info.rating = rating;
        const std::string packet = BuildInformationPacket(info, digikam);
        OtherPropertiesInPacket other;
        ASSERT_TRUE(ParseInformationPacket(packet, &other));
        // Read back through the percent scale, so the number in the packet must fall in the band
        // of the card's rating.
        EXPECT_EQ(other.microsoftRating, rating) << rating;
        // By namespace: the prefix is whichever one the toolkit learnt first. digiKam's "0"
        // says there is no rating: it stays for none.
        XmpPtr xmp = xmp_new(packet.data(), packet.size());
        ASSERT_NE(xmp, nullptr);
        XmpStringPtr value = xmp_string_new();
        ASSERT_TRUE(xmp_get_property(xmp, kMicrosoftPhotoNamespace, "Rating", value, nullptr));
        EXPECT_EQ(std::string(xmp_string_cstr(value)),
                  rating == 0 ? "0" : std::to_string(MicrosoftRatingPercent(rating)))
            << packet;
        xmp_string_free(value);
        xmp_free(xmp);
    }
    // A packet without one does not get one.
    info.rating = 3;
    // There is no existing packet here, hence no percent rating to bring into line, and the text
    // must not mention that prefix.
    EXPECT_EQ(BuildInformationPacket(info, "").find("MicrosoftPhoto"), std::string::npos);
}

} // namespace
} // namespace kestrova
