#pragma once
// AssetRef names one row of the catalog's Asset table: one photo file. It holds the
// catalog and the row's SQLite rowid; every read and write goes to the database at once
// (nothing is cached), so two references to the same row always agree. Writes commit when
// the catalog's AutoCommit is on. A default-made reference, or one that a lookup did not
// fill, is invalid: reads give 0 or empty, writes do nothing. A reference stays usable
// until its row is deleted or the catalog is closed or defragmented.
//
// Reads and writes block on the catalog file. Throws what the catalog's SQLite layer
// throws (std::runtime_error / std::domain_error naming the file and the reason).

#include "catalog/catalog_guid.h"
#include "imaging/content_fingerprint.h"

#include <cstdint>
#include <string>

namespace kestrova {

class PhotoCatalog;

// What the catalog keeps of a video clip (all 0 for a photo), and for a still recorded
// together with a clip (a Live Photo) the clip's file name in the still's folder (empty
// for every other row).
struct ClipFields {
    std::int64_t durationMs = 0;
    std::int32_t frameWidth = 0; // as shown: turned upright
    std::int32_t frameHeight = 0;
    std::int64_t fileBytes = 0;
    std::string pairedClip;
    friend bool operator==(const ClipFields&, const ClipFields&) = default;
};

// The selection flags, addressed by index as the tabs do.
enum AssetFlag : int {
    kFlagTossed = 0,
    kFlagToEmail = 1,
    kFlagToRemotePrint = 2,
    kFlagToCopy = 3,
};

// How Asset.Location reads.
enum AssetLocationType : int {
    kLocationWholePath = 0, // Location holds the whole path (rows of older catalogs)
    kLocationFolder = 1,    // Location is the folder with a trailing "/", Filename the name
    kLocationOnMedium = 2,  // as 1, but Location is relative to the mount point of the
                            // medium the program runs from (begins with "/")
};

// Where an Asset row says its file is: LocationType, Location and Filename as stored.
// AssetRef reads the row for these each time; a pass that has read the columns already
// turns them into the path here, the same way.
struct StoredAssetPath {
    std::int32_t type = -1;
    std::string location;
    std::string filename;

    // As AssetRef::FullPath, FolderPath and FileName.
    std::string FullPath(const PhotoCatalog& catalog) const;
    std::string FolderPath(const PhotoCatalog& catalog) const;
    // The same with the program drive given, for threads that must not touch the
    // catalog object.
    std::string FullPath(const std::string& programDrive) const;
    std::string FolderPath(const std::string& programDrive) const;
    std::string FileName() const;
};

class AssetRef {
public:
    AssetRef() = default;
    AssetRef(PhotoCatalog* catalog, std::int64_t row) : m_catalog(catalog), m_row(row) {}

    bool IsValid() const { return m_catalog != nullptr && m_row >= 0; }
    PhotoCatalog* Catalog() const { return m_catalog; }
    // The row's rowid, or -1 for an invalid reference.
    std::int64_t Row() const { return IsValid() ? m_row : -1; }

    std::int32_t AssetID() const;
    std::int32_t RollID() const;
    std::int32_t CachedRating() const;
    std::int32_t CachedDate() const;
    std::int32_t Missing() const;
    std::int32_t LocationType() const;
    void SetCachedRating(std::int32_t rating);
    void SetCachedDate(std::int32_t date);
    // Writes only when the value changes.
    void SetMissing(std::int32_t missing);

    // Selection flag by index (AssetFlag); an index outside 0..3 reads false and writes
    // nothing. Stored as 0 or 1; written only when the value changes.
    bool Flag(int index) const;
    void SetFlag(int index, bool on);

    // The content fingerprint of the photo's file (Empty() when none was taken) and the
    // file's inode number when it was taken (0 when unknown): what tells the photo again
    // after its file was renamed, moved or copied elsewhere (content_fingerprint.h).
    ContentFingerprint Fingerprint() const;
    std::uint64_t FileInode() const;
    // Writes both; raises no change event, since no window shows them.
    void SetFileIdentity(const ContentFingerprint& fingerprint, std::uint64_t inode);

    // Whether the row is a video clip (by its file name: video_clip.h), the clip's fields,
    // and for a Live Photo still the path of its clip (empty when it has none). SetClip
    // writes all fields at once and raises InformationChanged.
    bool IsClip() const;
    ClipFields Clip() const;
    void SetClip(const ClipFields& fields);
    std::string PairedClipPath() const;

    // Asset.ID: the photo's 16-byte identifier.
    Guid Identifier() const;
    void SetIdentifier(const Guid& id);

    // The photo's path, its folder (with a trailing "/") and its file name, read according
    // to LocationType; empty for an unknown type. A type-2 row is placed under the mount
    // point of the medium the program runs from now (PhotoCatalog::ProgramDrive).
    std::string FullPath() const;
    std::string FolderPath() const;
    std::string FileName() const;
    // Splits `path` as PhotoCatalog::AddAsset does and stores LocationType, Location and
    // Filename.
    void SetPath(const std::string& path, bool onRemovableMedium);

    friend bool operator==(const AssetRef& a, const AssetRef& b) {
        return a.m_catalog == b.m_catalog && a.Row() == b.Row();
    }

private:
    std::int32_t ReadInt(int column) const;
    void WriteInt(int column, std::int32_t value, bool onlyWhenChanged);

    PhotoCatalog* m_catalog = nullptr;
    std::int64_t m_row = -1;
};

} // namespace kestrova
