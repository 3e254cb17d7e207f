#pragma once
// A catalogued photo's information and the XMP packet in its file: Write information puts
// the catalog's rating, caption, subjects, events, places, date and title into the file,
// merged with the packet already there; Read information applies a packet to the
// catalog; Has information to embed tells the one-time embedding pass which photos carry
// anything worth writing.
//
// Main thread only (the catalog is changed there). Writing blocks on the photo file and
// replaces it through a temporary file and an atomic rename (JpegImage::WriteEmbedded), so
// a photo is never left half-written; reading and applying block on the catalog file and
// commit under its AutoCommit policy.

#include "app/string_table.h"
#include "catalog/asset_ref.h"
#include "imaging/file_fields.h"
#include "photo/xmp_packet.h"

#include <string>
#include <string_view>

namespace kestrova {

class PhotoCatalog;
class PhotoStamps;

// The photo's fields as the packet carries them: Date (first Date stamp), Rating (first
// Rating stamp), Note (first Note stamp), Title (file name up to its last "."), and the
// list texts of Thing, Event and PersonalPlace joined by ", ".
EmbeddedInformation CollectInformation(PhotoCatalog& catalog, const AssetRef& photo);
EmbeddedInformation CollectInformation(const PhotoStamps& stamps);

// Builds the photo's packet and writes it into its file, or into its sidecar for a format
// that keeps its information there and for a read-only file (sidecar_information.h).
// Nothing happens, and the result is false, for an invalid reference, a missing file, a
// packet too large for the file, or a write that fails (the file stays as it was); then
// `failure` (when given) names the file and the reason (the system's error text for a
// failed write). Never shows a message and never throws for the photo file; throws what
// the catalog throws.
bool WriteInformation(PhotoCatalog& catalog, const AssetRef& photo, std::string* failure = nullptr);
// The same from the photo's row and stamps read already (a pass over many photos).
bool WriteInformation(PhotoCatalog& catalog, const PhotoStamps& stamps,
                      std::string* failure = nullptr);

// Applies `packet` to the photo's catalog rows: identifier, date (a UserDate when it is
// neither the camera date nor the file date), rating, caption, and the subject, event and
// place lists, each also cleared when the packet lacks it. False, with the catalog
// unchanged, when the packet cannot be parsed; then `failure` (when given) is
// "PATH: " followed by LoadString(kUnreadablePacketText).
inline constexpr int kUnreadablePacketText = 21555;
bool ReadInformation(PhotoCatalog& catalog, const AssetRef& photo, std::string_view packet,
                     std::string* failure = nullptr);

// What other programs say of the photo, each field from the first source that has it:
// rating from xmp:Rating, MicrosoftPhoto:Rating, Exif 0x4746; caption from IPTC-IIM 2:120,
// Exif ImageDescription; subjects from lr:hierarchicalSubject, digiKam:TagsList, IIM
// 2:25, Exif XPKeywords; places from Iptc4xmpCore:Location with photoshop:City, State and
// Country, then IIM 2:90, 2:95, 2:101; the date taken from exif:DateTimeOriginal, then
// photoshop:DateCreated. (IIM 2:05, the headline, has no home: the catalog's title is
// the file name.)
struct OtherProgramsInformation {
    int rating = 0;
    std::string caption;
    std::vector<std::string> subjects;
    std::vector<std::string> places;
    std::time_t dateTaken = 0;
};
OtherProgramsInformation GatherOtherPrograms(const OtherPropertiesInPacket& packet,
                                             const IptcIimFields& iim,
                                             const ExifInformationFields& exif);

// When the photo was taken by what its file says: the Exif block's date (camera_date.h),
// else what other programs wrote (the date taken of GatherOtherPrograms); 0 when nothing
// says. The packet is parsed only when the Exif block has no date and the packet names a
// date property. The one rule of the import and of the one-time reading of old catalogs.
std::time_t DateTakenOfFile(const FileInformationFields& file);

// Fills each field of `own` that the program's own properties left empty (rating 0, no
// caption, no subjects, no places) from `other`. Events have no other source.
void FillFromOtherPrograms(PacketInformation& own, const OtherProgramsInformation& other);

// The import's reading of a new photo: its packet (may be empty) and what the file says
// outside it, the program's own properties first, other programs' for the fields they
// leave empty, and other programs' date taken as the camera date when the photo has none.
// A packet that does not parse is reported as ReadInformation does (false, `failure`),
// but what IIM and Exif say is still recorded.
bool ReadImportedInformation(PhotoCatalog& catalog, const AssetRef& photo,
                             const FileInformationFields& file, std::string* failure = nullptr);

// True when the photo has a non-zero Rating, a non-empty Note, Thing, Event or
// PersonalPlace, a UserDate, or a Date not taken from the camera while a camera date
// exists.
bool HasInformationToEmbed(PhotoCatalog& catalog, const AssetRef& photo);
bool HasInformationToEmbed(const PhotoStamps& stamps);

} // namespace kestrova
