#pragma once
// DeviceImport: bringing the photos and clips of a camera, a phone or a memory card into the
// library. A device is a DeviceSource: a camera or phone through libgphoto2
// (platform/gphoto_camera.h), or a mounted volume with a DCIM folder (a memory card).
//
// Listing reads every item's bytes once, to know its content fingerprint: an item whose
// picture the library has already (any photo row with the same fingerprint) is marked
// imported and is not ticked. Importing copies each ticked item into the destination
// folder under the date pattern (the item's camera date, else its file date), never over
// an existing file (NAME-2, NAME-3, ...), through a hidden temporary file that is flushed,
// read back from the disk and compared with the device's bytes before it is renamed into
// place; then the copies are imported as one new roll. Only a copy so verified and
// recorded lets its item be deleted from the device (when asked; off by default). A device
// pulled out, a full disk or any other failure ends the run with a message that names the
// device or the folder and the reason: what was copied and verified stays and is imported,
// nothing half-written is left, nothing unverified is deleted.
//
// Main thread only (the catalog). Blocks on the device and the disk; progress and Stop go
// through TransferProgress, asked between items.

#include "app/transfer_progress.h"
#include "imaging/content_fingerprint.h"
#include "platform/gphoto_camera.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

class PhotoCatalog;
class ThumbnailCache;

// One file a device holds.
struct DeviceItem {
    std::string path; // on the device ("/DCIM/100CANON/IMG_0001.JPG")
    std::string name; // its file name
    std::uint64_t size = 0;
    std::time_t date = 0; // camera date, else the file's date; 0 when unknown
    bool clip = false;    // a video clip rather than a photo
    ContentFingerprint fingerprint;
    std::vector<std::uint8_t> thumbnail; // a small JPEG for the list; may be empty
    std::string inLibrary;               // a photo of the library with its picture, or ""
    bool ticked = true;                  // to be imported
};

// What a device gives: its items and their bytes, and the deletion of an item. Every
// failure throws std::runtime_error whose message names the device and the reason.
class DeviceSource {
public:
    virtual ~DeviceSource() = default;
    // For messages: "Canon EOS 40D (usb:001,004)", "the card in /media/anna/EOS_DIGITAL".
    virtual std::string Name() const = 0;
    // The photos and clips, with path, name, size and date (no fingerprint yet).
    virtual std::vector<DeviceItem> List() = 0;
    // The item's bytes.
    virtual std::vector<std::uint8_t> Read(const DeviceItem& item) = 0;
    virtual void Delete(const DeviceItem& item) = 0;
};

// A mounted volume (a memory card) whose DCIM folder holds the photos and clips.
std::unique_ptr<DeviceSource> MakeCardSource(const std::string& mountPoint);
// A camera or phone through libgphoto2; opening it may throw (GphotoCamera).
std::unique_ptr<DeviceSource> MakeCameraSource(const DetectedCamera& camera);
// Whether `folder` looks like a memory card: it holds a DCIM folder.
bool HasCameraFolder(const std::string& folder);
// The mounted volumes with a DCIM folder on removable media (or all, when
// `removableOnly` is false), by mount point.
std::vector<std::string> MountedCards(bool removableOnly = true);

// The folder below the destination for a date: "YYYY", "YY", "MM" and "DD" in `pattern`
// become the year, month and day (local time); other characters stay. Any character that
// cannot be in a file name, a leading "/" and "." or ".." components are dropped, so the
// pattern (a preference) can never lead out of the destination. "" for no date.
std::string DatedFolder(const std::string& pattern, std::time_t date);
inline constexpr const char* kDefaultDatePattern = "YYYY/MM-DD";
// The preferences: the destination folder (the pictures folder when unset) and the pattern.
inline constexpr const char* kDeviceImportFolderPreference = "DeviceImportFolder";
inline constexpr const char* kDeviceImportPatternPreference = "DeviceImportPattern";

struct DeviceImportOptions {
    std::string destination; // the folder the dated folders go in
    std::string pattern = kDefaultDatePattern;
    bool deleteAfter = false; // delete each verified, recorded copy's item from the device
    bool removableMedia = false;
};

struct DeviceImportResult {
    struct Copy {
        std::string item; // the path on the device
        std::string copy; // the file in the library
    };
    std::vector<Copy> copied;         // verified and recorded
    std::vector<Copy> alreadyThere;   // item, and the library's photo with its picture
    std::vector<std::string> deleted; // items deleted from the device
    std::int32_t newPhotos = 0;       // rows added
    bool stopped = false;             // the user pressed Stop
    std::string failure;              // names the device or the folder and why; "" if none
};

class DeviceImport {
public:
    DeviceImport(DeviceSource& source, PhotoCatalog& catalog, ThumbnailCache& cache);

    // The device's items with their fingerprints, thumbnails and library marks; those the
    // library has are not ticked. `progress` (may be null) counts the items read; Stop ends
    // the listing with the items read so far. Throws what the device throws.
    std::vector<DeviceItem> List(TransferProgress* progress = nullptr);

    // Copies, verifies and records the ticked items as one new roll, then deletes the
    // copied ones from the device when asked. Never throws for the device or the disk:
    // `failure` says what ended the run.
    DeviceImportResult Import(const std::vector<DeviceItem>& items,
                              const DeviceImportOptions& options,
                              TransferProgress* progress = nullptr);

private:
    DeviceSource& m_source;
    PhotoCatalog& m_catalog;
    ThumbnailCache& m_cache;
};

} // namespace kestrova
