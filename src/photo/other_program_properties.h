#pragma once
// What other photo programs keep in a packet for the fields the catalog has: xmp:Rating,
// MicrosoftPhoto:Rating, Lightroom's and digiKam's keyword paths, IPTC Core and
// Photoshop places, Exif and Photoshop dates.

#include "photo/xmp_packet.h"

#include <exempi/xmp.h>

namespace kestrova {

OtherPropertiesInPacket ReadOtherPrograms(XmpPtr x);

} // namespace kestrova
