#pragma once
// Where a photo's information goes when it does not go into the file: the XMP sidecar
// NAME.EXT.xmp beside it (imaging/sidecar_files.h), for the formats whose files are never
// rewritten (HEIF, AVIF, RAW, and video clips) and for a photo file that is read-only. The packet
// is built as the file's would be (BuildInformationPacket), merged into the sidecar already there
// (else into the file's own packet), and written with the durable write. A photo that turns
// by its sidecar keeps its orientation there as tiff:Orientation.
//
// Main thread only (the catalog is read there). Blocks on the sidecar file.

#include "catalog/asset_ref.h"

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

class PhotoCatalog;
class PhotoStamps;

// Whether the photo's information is written into a sidecar: its format keeps it there (a
// video clip always), or the file is read-only (platform/read_only_file.h).
bool InformationGoesToSidecar(const std::string& photoPath);

// Builds the photo's packet and writes it into its sidecar. False, nothing written, when
// the packet cannot be built or the sidecar cannot be written; `failure` (when given) then
// names the sidecar and the reason. Throws what the catalog throws.
bool WriteSidecarInformation(PhotoCatalog& catalog, const PhotoStamps& stamps,
                             std::string* failure = nullptr);

// `packet` (empty: none) with tiff:Orientation set to `orientation` (1 to 8), everything
// else kept; a packet that does not parse is replaced. Exempi's form.
std::string PacketWithOrientation(std::string_view packet, int orientation);

// Turns a photo whose format turns by its sidecar (photo_format.h) by `clockwiseDegrees`
// (90, 180, 270): the orientation it is shown with, combined with the turn, is written
// into its sidecar with the rest of its information. The photo file is not touched. False
// with a reason in `failure` when the photo cannot be read or the sidecar not written.
bool TurnBySidecar(PhotoCatalog& catalog, const AssetRef& photo, int clockwiseDegrees,
                   std::string* failure = nullptr);

// The orientation the photo's own file gives it, when its sidecar shows it otherwise: turns
// kept in the sidecar that "Revert to Original" takes back. Nothing when the sidecar names no
// orientation or the file's, when the photo does not turn by its sidecar, or when either
// cannot be read. Reads the sidecar, and the photo file only when the sidecar names an
// orientation; throws nothing.
std::optional<int> OrientationBeforeSidecarTurns(const std::string& photoPath);

// Takes back the turns kept in the photo's sidecar: its tiff:Orientation becomes the file's
// own again, the rest of its information kept (durable write). True when the sidecar holds
// no turn any more (also when it held none); false with the sidecar and the reason in
// `failure` when it could not be written.
bool RevertSidecarTurns(PhotoCatalog& catalog, const AssetRef& photo,
                        std::string* failure = nullptr);

} // namespace kestrova
