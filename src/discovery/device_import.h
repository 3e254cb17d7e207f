#pragma once
// DeviceImport: bringing the photos and clips of a camera, a phone or a memory card into the
// library. A device is a DeviceSource: a camera or phone through libgphoto2
// (platform/gphoto_camera.h), or a mounted volume with a DCIM folder (a memory card).
//
// Listing reads every item's bytes once, to know its content fingerprint: an item whose
// picture the library has already (any photo row with the same fingerprint) is marked
// imported and is not ticked. Importing copies each ticked item into the destination
// folder under the date pattern (the item's camera date, else its file date), never over
// an existing file (NAME-2, NAME-3, ...), through a temporary file that is flushed, read
// back from the disk and compared with the device's bytes before it is renamed into place;
// then the copies are imported as one new roll. Only a copy so verified, and recorded,
// lets its item be deleted from the device (when asked; off by default). A device pulled
// out, a full disk or any other failure ends the run with a message that names the device
// or the folder and the reason: what was copied and verified stays and is imported,
// nothing half-written is left, nothing unverified is deleted.
//
// Main thread for the catalog; the caller may run Copy on a worker thread (it touches no
// catalog) and record on the main thread. Blocks on the device and the disk.

#include "app/transfer_progress.h"
#include "imaging/content_fingerprint.h"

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
    std::time_t date = 0; // camera date, else the file's date
    bool clip = false;    // a video clip rather than a photo
    ContentFingerprint fingerprint;
    std::vector<std::uint8_t> thumbnail; // a small JPEG for the list; may be empty
    bool imported = false;               // the library has its picture already
    bool ticked = true;                  // to be imported
};

// What a device gives: its items and their bytes, and the deletion of an item.
class DeviceSource {
public:
    virtual ~DeviceSource() = default;
    // For messages: "Canon EOS 40D (usb:001,004)", "the card in /media/anna/EOS_DIGITAL".
    virtual std::string Name() const = 0;
    // The photos and clips, with path, name, size and date (no fingerprint yet).
    virtual std::vector<DeviceItem> List() = 0;
    // The item's bytes. Throws std::runtime_error naming the device and the reason.
    virtual std::vector<std::uint8_t> Read(const DeviceItem& item) = 0;
    virtual void Delete(const DeviceItem& item) = 0;
};

} // namespace kestrova
