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

// What the import makes of a file: for each field, the copy that the Metadata Working
// Group's guidance (MWG 2.0) reads first, the program's own properties before any other in
// a packet it wrote.
//   rating:   "importance"; xmp:Rating; MicrosoftPhoto:Rating; Exif 0x4746 (5 as 4).
//   caption:  in the program's own packet dc:description, IIM 2:120, Exif ImageDescription;
//             in another's Exif ImageDescription, dc:description, IIM 2:120; then Exif
//             UserComment; camera fillers ("OLYMPUS DIGITAL CAMERA") are no caption.
//   subjects: dc:subject; else every keyword of lr:hierarchicalSubject, digiKam:TagsList
//             (the last level of each path), IIM 2:25, Exif XPKeywords, each once.
//   places:   dc:coverage; else for each of location, city, state and country the packet's
//             (Iptc4xmpCore:Location, photoshop:City, State, Country) or IIM's (2:92,
//             2:90, 2:95, 2:101), then the fields of each Iptc4xmpExt:LocationShown, each
//             once.
//   date:     exif:DateTimeOriginal, photoshop:DateCreated, IIM 2:55/2:60 (the date taken,
//             for a photo whose Exif block has none); dc:date as the user's date.
// IIM records that another program changed after the packet was written (their digest
// says so) come before the packet's properties for the caption, subjects, places and date.
// `packet`: what the packet says (nothing when it does not parse); `other`: the rest of
// the same parse. `dateTaken` (when given) receives the date taken of other programs.
PacketInformation InformationOfFile(const std::optional<PacketInformation>& packet,
                                    const OtherPropertiesInPacket& other,
                                    const FileInformationFields& file,
                                    std::time_t* dateTaken = nullptr);

// When the photo was taken by what its file says: the Exif block's date (camera_date.h),
// else what other programs wrote (the date taken of InformationOfFile); 0 when nothing
// says. The packet is parsed only when the Exif block has no date and the packet names a
// date property. The one rule of the import and of the one-time reading of old catalogs.
std::time_t DateTakenOfFile(const FileInformationFields& file);

// The import's reading of a new photo: its packet (may be empty) and what the file says
// outside it, the program's own properties first, other programs' for the fields they
// leave empty, and other programs' date taken as the camera date when the photo has none.
// A packet that does not parse is reported as ReadInformation does (false, `failure`),
// but what IIM and Exif say is still recorded.
bool ReadImportedInformation(PhotoCatalog& catalog, const AssetRef& photo,
                             const FileInformationFields& file, std::string* failure = nullptr);

// Gives the photo the date its file says it was taken (nothing happens for 0, or when it is
// the camera date already): the CameraDate stamp takes it, and so does the Date when it
// came from the camera, or from the file because no camera date was known. A date the user
// typed or picked stays. True when the camera date changed.
bool SetDateTaken(PhotoCatalog& catalog, const AssetRef& photo, std::time_t taken);

// A re-scan found the photo's file changed since its thumbnail was made (another program
// wrote it, at `fileWrite`). When what the file says differs from the catalog, and from
// what it said when the two last met (its information changed, not just its pictures or
// its time):
//   - the catalog has no change of its own that the file lacks: the file's information is
//     read again as the import reads it (InformationOfFile), its date taken included;
//   - the catalog changed too: the later change wins (the file's last write against the
//     time the card was stored), and the conflict is recorded (information_sync.h) for the
//     check-up to list.
// A packet that does not parse changes nothing. Blocks on the catalog; commits once.
enum class FileChange {
    Same,        // the file says what the catalog says
    ReadAgain,   // the catalog took the file's information
    CatalogKept, // both changed, the catalog later: its information goes into the file next
    Unreadable,  // the file's packet does not parse
};
FileChange TakeChangedFile(PhotoCatalog& catalog, const AssetRef& photo,
                           const FileInformationFields& file, std::time_t fileWrite);

// A digest of the card's fields the file carries (rating, caption, subjects, events,
// places), for telling whether a file says what it said before (information_sync.h).
std::string InformationDigest(const PacketInformation& info);
std::string InformationDigest(const EmbeddedInformation& info);

// True when the photo has a non-zero Rating, a non-empty Note, Thing, Event or
// PersonalPlace, a UserDate, or a Date not taken from the camera while a camera date
// exists.
bool HasInformationToEmbed(PhotoCatalog& catalog, const AssetRef& photo);
bool HasInformationToEmbed(const PhotoStamps& stamps);

} // namespace kestrova
