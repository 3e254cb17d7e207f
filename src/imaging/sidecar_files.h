#pragma once
// XMP sidecars: the packet of a photo kept in a file beside it, as darktable and digiKam
// keep theirs. The one Kestrova writes is NAME.EXT.xmp ("IMG_1.CR2.xmp"); NAME.xmp
// ("IMG_1.xmp", the older convention of Lightroom and others) is read when the first is
// not there. Reading only: writing, moving and removing sidecars is the photo layer's.

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// A sidecar larger than this is not read (a packet is a few kilobytes).
inline constexpr std::size_t kMaxSidecarBytes = std::size_t{16} << 20;

// NAME.EXT.xmp beside `photoPath`: where a sidecar is written.
std::string SidecarPathOf(const std::string& photoPath);
// The other name read: NAME.xmp (the photo's extension replaced); empty for a name without
// an extension.
std::string ShortSidecarPathOf(const std::string& photoPath);

// The sidecar that exists for the photo (NAME.EXT.xmp first, then NAME.xmp), or nothing.
// Blocks on the file system.
std::optional<std::string> ExistingSidecarOf(const std::string& photoPath);

// The packet of the photo's sidecar: nothing when there is none, or when it is larger
// than kMaxSidecarBytes or cannot be read. Blocks on the file system.
std::optional<std::string> ReadSidecarPacket(const std::string& photoPath);

// The tiff:Orientation a packet gives (1 to 8): the property under whatever prefix the
// packet binds to the TIFF namespace, as an attribute or as an element. Nothing when
// absent or out of range. A bounded text scan; the packet is not otherwise parsed.
std::optional<int> PacketOrientation(std::string_view packet);

} // namespace kestrova
