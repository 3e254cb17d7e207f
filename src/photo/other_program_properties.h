#pragma once
// What other photo programs keep in a packet for the fields the catalog has: xmp:Rating,
// MicrosoftPhoto:Rating, Lightroom's and digiKam's keyword paths, IPTC Core and
// Photoshop places, Exif and Photoshop dates.

#include "photo/xmp_packet.h"

#include <exempi/xmp.h>

namespace kestrova {

inline constexpr const char* kLightroomNamespace = "http://ns.adobe.com/lightroom/1.0/";
inline constexpr const char* kDigikamNamespace = "http://www.digikam.org/ns/1.0/";
inline constexpr const char* kIptcCoreNamespace = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
inline constexpr const char* kIptcExtensionNamespace =
    "http://iptc.org/std/Iptc4xmpExt/2008-02-29/";
inline constexpr const char* kPhotoshopNamespace = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr const char* kExifNamespace = "http://ns.adobe.com/exif/1.0/";

OtherPropertiesInPacket ReadOtherPrograms(XmpPtr x);

// Brings other programs' copies of the card's fields in line with `info` (the program's
// own properties are written by BuildInformationPacket): MicrosoftPhoto:Rating (both
// namespaces) where it is, the keyword paths of Lightroom (lr:hierarchicalSubject) and
// digiKam (digiKam:TagsList) and MicrosoftPhoto:LastKeywordXMP where they are, the places
// of IPTC Core (Iptc4xmpCore:Location), Photoshop (photoshop:City, State, Country) and the
// IPTC Extension (Iptc4xmpExt:LocationShown) by AlignPlaceSlots, and exif:UserComment.
void AlignOtherPrograms(XmpPtr x, const EmbeddedInformation& info);

} // namespace kestrova
