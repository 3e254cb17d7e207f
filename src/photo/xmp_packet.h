#pragma once
// The XMP packet that carries a photo's information inside its JPEG file, built and read
// without the catalog: what to write comes in as an EmbeddedInformation, what a packet
// says comes out as a PacketInformation. Exempi (the XMP toolkit) parses packets and holds
// and merges the data; the program's own serialiser (rdf_writer.h) writes the packet in
// the program's form:
//
//   <?xpacket begin='BOM' id='W5M0MpCehiHzreSzNTczkc9d'?>   (no encoding attribute)
//   <x:xapmeta xmlns:x='adobe:ns:meta/' x:xaptk='…'>          one rdf:Description per
//   <rdf:RDF xmlns:rdf='…' xmlns:iX='…'> … </rdf:RDF>         namespace, about = photo ID,
//   </x:xapmeta>                                              prefixes xap, xapMM, dc
//   n/2 blanks (n = bytes of the RDF part), then <?xpacket end='w'?>
//
// Merging into a packet already there keeps every property of other schemas and of other
// programs, except the copies of the card's fields that other programs keep (their
// ratings, keyword paths, places, dates taken: other_program_properties.h), which are
// brought in line so that the packet never says two things; a foreign dc:title,
// xmp:CreateDate and xapMM:DocumentID are kept. The field mapping lives in
// xmp_packet.cpp, the Exempi layer in exempi_document.h, other programs' properties in
// other_program_properties.h, the scan of the program's own form in own_form_packet.cpp.
//
// XMP sidecars (NAME.EXT.xmp beside a photo whose format keeps no information of its own)
// use the same packet: the sidecar writer calls
//     BuildInformationPacket(CollectInformation(stamps), sidecarPacket)
// with the sidecar's current content (or, for a first sidecar, the packet the photo file
// carries, if any, else ""), writes the result as the sidecar's whole content with the
// durable write, and leaves the sidecar alone when it throws (a sidecar that does not
// parse is never replaced). The copies of the fields in a JPEG's IPTC-IIM and Exif
// segments are a separate step (in_file_copies.h) that only a file's own segments take.
//
// Everything here is pure computation on strings: no file is touched. Safe to call from
// any thread once InitXmpToolkit() has run (each call uses its own XMP object).

#include "platform/local_time.h"

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

inline constexpr const char* kXapNamespace = "http://ns.adobe.com/xap/1.0/";
inline constexpr const char* kXapMMNamespace = "http://ns.adobe.com/xap/1.0/mm/";
inline constexpr const char* kDublinCoreNamespace = "http://purl.org/dc/elements/1.1/";
inline constexpr const char* kPacketId = "W5M0MpCehiHzreSzNTczkc9d";
// The most packet bytes one APP1 segment holds after the XMP name space header
// ("http://ns.adobe.com/xap/1.0/" and a zero byte): 65535 - 2 - 29.
inline constexpr std::size_t kMaxPacketBytes = 65504;

// The highest rating the program's own property and xmp:Rating carry (four stars); higher
// ratings of other programs read as this one.
inline constexpr int kHighestRating = 4;

// The program's own schema: "http://<web host>/xmpns/1.0/", registered as "kvx".
const std::string& MakerNamespace();
inline constexpr const char* kMakerPrefix = "kvx";

// Initialises Exempi and registers the program's namespace, once per process. Every other
// call here does it on first use. Throws std::runtime_error when Exempi cannot start.
void InitXmpToolkit();

// What Write information puts into a packet, taken from the photo's information fields.
struct EmbeddedInformation {
    std::string photoId;  // 36-character UUID text: about, dc:identifier, xapMM:DocumentID
    std::time_t date = 0; // 0: no date (dc:date and the date-taken copies left as they are)
    // The Date is one the user set: typed, chosen instead of the camera's, or the camera's
    // chosen back. The copies of the date taken (xmp:CreateDate, photoshop:DateCreated,
    // exif:DateTimeOriginal, Exif DateTimeOriginal, IPTC 2:55/2:60) then follow it.
    bool dateSetByUser = false;
    int rating = 0;    // 0: not rated ("importance" and the other ratings removed)
    std::string note;  // empty: dc:description and its copies removed
    std::string title; // dc:title, written where the packet has none
    // The list fields, one entry per item as the catalog keeps them (an item may hold a
    // comma: only what the user types on the card is split). Empty: the property goes.
    std::vector<std::string> things;
    std::vector<std::string> events;
    std::vector<std::string> places;
    std::string mimeType = "image/jpeg";
};

// What Read information takes from a packet.
struct PacketInformation {
    std::string identifier;   // dc:identifier as found (may not be a UUID)
    std::time_t date = 0;     // dc:date as local time; 0 when absent, unreadable or < 1970
    DateFields dateAsWritten; // dc:date's fields as the text has them (meaningful with date)
    int rating = 0;           // "importance", 0 when absent or unreadable, at most 4
    std::string note;         // dc:description (simple or the default language)
    std::vector<std::string> things;
    std::vector<std::string> events;
    std::vector<std::string> places;
};

// Properties other photo programs keep in a packet for the fields the catalog has, read so
// that an import can fill what the program's own properties leave empty. Ratings are on
// the program's scale (1-4, 0 none).
struct OtherPropertiesInPacket {
    // The packet carries the program's own properties (its photo ID, or "importance").
    bool writtenByThisProgram = false;
    int xmpRating = 0;       // xmp:Rating: 1-4 as they are, 5 as 4, 0 and below none
    int microsoftRating = 0; // MicrosoftPhoto:Rating percent: 1-24 1, 25-49 2, 50-74 3, 75-100 4
    std::vector<std::string> lightroomSubjects; // lr:hierarchicalSubject leaves ("a|b|c": c)
    std::vector<std::string> digikamTags;       // digiKam:TagsList leaves ("a/b/c": c)
    // The place fields that IPTC-IIM has too, and the fields of each Iptc4xmpExt:LocationShown.
    std::string location; // Iptc4xmpCore:Location
    std::string city;     // photoshop:City
    std::string state;    // photoshop:State
    std::string country;  // photoshop:Country
    std::vector<std::string> shownPlaces;
    // Every place above, each once, in that order.
    std::vector<std::string> places;
    std::time_t dateTaken = 0; // exif:DateTimeOriginal, else photoshop:DateCreated
};

// Microsoft's schema is written both with and without the final "/" (exiv2 and Windows
// with it, exiftool without); both are read and both are kept in line.
inline constexpr const char* kMicrosoftPhotoNamespace = "http://ns.microsoft.com/photo/1.0/";
inline constexpr const char* kMicrosoftPhotoNamespaceWithoutSlash =
    "http://ns.microsoft.com/photo/1.0";

// The percent MicrosoftPhoto:Rating stands for a rating of 1-4 (0: none).
int MicrosoftRatingPercent(int rating);
// A MicrosoftPhoto:Rating percent on the 1-4 scale (0 for 0 and anything out of 1-100).
int RatingOfMicrosoftPercent(long percent);

// Builds the complete packet for `info`, merged into `existingPacket` (empty, or blanks
// and zero bytes only: none). The padding is shortened when the full n/2 blanks would not
// fit one APP1 segment. Throws std::domain_error: LoadString(kUnreadableExistingPacketText)
// when the existing packet cannot be parsed (its other programs' properties would be
// lost), "Photo information is too large to embed" when the packet does not fit one APP1
// segment even without padding.
inline constexpr int kUnreadableExistingPacketText = 23800;
std::string BuildInformationPacket(const EmbeddedInformation& info,
                                   std::string_view existingPacket);

// Reads a packet. No value when it cannot be parsed (not XML, not RDF, a zero byte). A
// packet in exactly the form BuildInformationPacket writes is read by ReadOwnFormPacket,
// any other by Exempi's full parse.
std::optional<PacketInformation> ParseInformationPacket(std::string_view packet);
// The same by Exempi's full parse always, also filling `other` (when given) from it.
std::optional<PacketInformation> ParseInformationPacket(std::string_view packet,
                                                        OtherPropertiesInPacket* other);

// The same reading as ParseInformationPacket, done by scanning the text, for a packet in
// exactly the program's own form (above: what SerializeRdf and WrapPacket write, merged
// properties of other schemas included); no value for anything else, even a packet that
// would parse. An eighth of the full parse's cost or less: the check-up reads every
// photo's packet. Pure and thread-safe; never calls Exempi.
std::optional<PacketInformation> ReadOwnFormPacket(std::string_view packet);

// The header, the RDF part, n/2 blanks (at most `maxPadding`) and the trailer.
std::string WrapPacket(std::string_view rdf, std::size_t maxPadding = std::string::npos);

// The date text of the packet: the local time of `t` with the offset from UTC in effect at
// that moment, YYYY-MM-DDThh:mm:ss+hh:mm (for example 2003-07-23T19:12:15+02:00 in Berlin's
// summer, +01:00 in its winter); empty when `t` has no local time.
std::string FormatPacketDate(std::time_t t);

// How a packet's "Z" is read: as UTC, or as local time, for the packets this program wrote
// before its dates carried their offset (their dates are the local time followed by "Z").
enum class UtcMark { Utc, LocalTime };

// A date text of a packet as written: YYYY[-MM[-DD[Thh:mm[:ss[.fraction]]]]] followed by
// "Z", "+hh:mm", "-hh:mm" or nothing (leading blanks allowed). With a zone the text is
// that moment; without one, local time (daylight saving as the zone decides for that day).
struct PacketDate {
    std::time_t when = 0; // 0: unreadable, a year before 1970, or beyond 32-bit seconds
    DateFields fields;    // as written
    bool hasZone = false; // "Z" or an offset (a "Z" read as local time counts as none)
};
PacketDate ReadPacketDate(std::string_view text, UtcMark utc = UtcMark::Utc);
// ReadPacketDate(text, utc).when.
std::time_t ParsePacketDate(std::string_view text, UtcMark utc = UtcMark::Utc);

// Splits a list text at every "," and ";", trims blanks from both ends of each item and
// drops empty items.
std::vector<std::string> SplitListText(std::string_view text);

} // namespace kestrova
