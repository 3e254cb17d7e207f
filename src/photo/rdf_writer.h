#pragma once
// The program's own serialiser: the RDF part of a packet in the form the packet header
// describes (xmp_packet.h), one rdf:Description per namespace with the prefixes xap, xapMM
// and dc, written from Exempi's property tree, plus the packet's header and trailer.

#include <exempi/xmp.h>

#include <string>

namespace kestrova {

inline constexpr const char* kRdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr const char* kPacketTrailer = "<?xpacket end='w'?>";

// "<?xpacket begin='BOM' id='…'?>", without an encoding attribute.
std::string PacketHeader();

// The RDF part: from the line feed that ends the header line to the line feed after
// </x:xapmeta>.
std::string SerializeRdf(XmpPtr xmp, const std::string& about);

// The whole packet of the object in the program's form (SerializeRdf within WrapPacket,
// the padding shortened to fit one APP1 segment). Throws std::domain_error("Photo
// information is too large to embed") when it does not fit even without padding.
std::string PacketOfObject(XmpPtr xmp, const std::string& about);

} // namespace kestrova
