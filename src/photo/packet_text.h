#pragma once
// Packets as other tools write them, made into the text the XMP toolkit parses: what
// exiftool and exiv2 read, the program reads too.
//
//   - UTF-16 and UTF-32, big- or little-endian, with or without a byte-order mark (the
//     XMP standard allows them; exiftool writes UTF-16 on request), become UTF-8;
//   - zero bytes and blanks after the packet (some writers end it with a zero byte, or pad
//     the segment with them) are not part of it;
//   - RDF's blank-node references (rdf:nodeID, as f-spot and RDF libraries write them),
//     which the toolkit refuses or misreads, are put in place: a property naming a node
//     gets the node's content, a node nobody names describes the photo.
//
// Pure computation on bytes, bounded (at most kMaxPacketTextBytes in and out, nodes at
// most 32 deep); any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// The largest packet text read: a JPEG segment holds 65,504 bytes; a sidecar may hold more.
inline constexpr std::size_t kMaxPacketTextBytes = 4u << 20;

// The packet as UTF-8 text for the toolkit; nothing when it cannot be: longer than
// kMaxPacketTextBytes, UTF-16 or UTF-32 that does not decode, or a zero byte inside the
// text.
std::optional<std::string> PacketText(std::string_view packet);

// Whether the packet (in any of the encodings above) holds `name` (ASCII), without
// decoding it: for the passes that parse only packets that may say something.
bool PacketMentions(std::string_view packet, std::string_view name);

} // namespace kestrova
