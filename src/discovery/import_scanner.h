#pragma once
// ImportScanner: one import of one folder tree, in two phases.
//
// The scan (the constructor) walks the tree depth first and sorts every photo file and
// video clip (video_clip.h) it finds; a still and a ".mov" of the same name in one folder
// (a Live Photo) are one item, the still, which carries the clip's name: a known photo whose
// thumbnail is current costs one stat and one thumbnail lookup (its folder's rows are read once for
// all its photos) and is marked present; a known photo whose file changed, and every new photo, go
// to the pending list (ordered by path). Nothing is decoded and no row is added during the scan.
//
// Process() records the pending photos: a new photo gets its Asset row, its dates, the
// information embedded in its file and a thumbnail; a known one a new thumbnail and, when
// another program changed what its file says, that information (TakeChangedFile). A clip
// gets its running time, frame and file size, its recording date as the camera date and
// the thumbnail of its representative frame; a clip that cannot be read is recorded with
// an empty thumbnail and named in Unreadable() with the reason. When any
// photo was added the roll advances. Thumbnails may be made on worker threads that live
// for the whole Process call and decode the next photos while the calling thread records
// the last ones (reading files, decoding and encoding only); every catalog and cache write
// stays on the calling thread, in path order.
//
// Commits: the scan's Missing flags are one catalog change; Process is one change of the
// thumbnail cache followed by one change of the catalog, so a kill at any moment leaves
// every photo recorded with its thumbnail or not recorded at all.
//
// Folders are entered once each (by device and inode, so links and loops cannot bring a
// folder back). A link to a photo or folder that the search reaches by its own path inside
// the root is left out, so one photo has one row; a link to something outside the root is
// followed under the link's path. Names starting with "." are skipped; files that vanish
// and names in any encoding are skipped or taken as they are; folders that cannot be
// entered and photo files that cannot be decoded are listed in Unreadable(), never fatal.
// Blocks on the file system and both database files; main thread only.

#include "app/string_table.h"
#include "catalog/asset_ref.h"
#include "catalog/file_time.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "imaging/content_fingerprint.h"
#include "imaging/file_fields.h"
#include "imaging/video_clip.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrova {

class ImportProgress;

// Something the import could not read: a folder it could not enter, a photo file that is
// empty or no JPEG it can decode (still recorded, with an empty thumbnail), or a photo
// whose embedded information is not well-formed (recorded without it).
struct UnreadableItem {
    std::string path;
    std::string reason; // the system's error text, or LoadString(kEmptyPhotoFile) /
                        // LoadString(kUndecodablePhotoFile)
};

inline constexpr int kEmptyPhotoFile = 21509;
inline constexpr int kUndecodablePhotoFile = 21510;

// One photo file found by the scan.
struct PendingPhoto {
    std::string path;
    std::time_t lastWrite = 0;
    bool known = false;     // already in the catalog
    std::string pairedClip; // a still's Live Photo clip beside it (its file name)
};

// What the import learns about one pending photo file from the file itself (on any
// thread); Record then writes it to the catalog.
struct PhotoFileFacts {
    bool exists = false;
    bool empty = false;      // a file of no bytes
    std::time_t created = 0; // birth time where the file system keeps one, else last write
    std::time_t lastWrite = 0;
    FileTime lastWriteStamp; // the same to the nanosecond, as thumbnail stamps compare it
    std::uint64_t inode = 0;
    FileInformationFields information;   // camera date, packet, other programs' fields
    bool informationRead = false;        // `information` is what the file says (it could be read)
    std::vector<std::uint8_t> thumbnail; // empty: the photo could not be decoded
    int thumbnailScale = 2;              // the box multiple it holds (ThumbnailCache)
    ContentFingerprint fingerprint;      // of the same mapping the thumbnail was made from
    std::optional<ClipFacts> clip;       // a video clip whose container could be read
    std::string failure;                 // the decoder's reason for a photo of another
                                         // format than JPEG (or a clip) that could not be
                                         // decoded
};

class ImportScanner {
public:
    // Scans `rootFolder` at once. `progress` may be null. `removableMedia`: new rows are
    // stored relative to the program's medium (removable-media mode).
    ImportScanner(std::string rootFolder, PhotoCatalog& catalog, ThumbnailCache& cache,
                  ImportProgress* progress, bool removableMedia = false);

    // No tree: the given photo files only (a watcher's), each looked at as the scan looks
    // at a file it meets. The pending ones are what AddFiles returns; Process records
    // nothing of them.
    ImportScanner(const std::vector<std::string>& files, PhotoCatalog& catalog,
                  ThumbnailCache& cache, bool removableMedia);
    // Looks at more photo files (absolute paths) as the scan would: a known photo whose
    // thumbnail is current is marked present, a file that is gone, hidden (its name starts
    // with ".") or no photo is passed by. Returns the ones that need work. One catalog
    // change.
    std::vector<PendingPhoto> AddFiles(const std::vector<std::string>& files);

    // Records the pending photos. False when the user cancelled part of the way (the
    // photos done by then stay recorded and the roll still advances).
    bool Process();

    // The two halves of recording one pending photo, for a caller that runs its own
    // threads: the facts, read from the file on any thread (touches nothing shared), and
    // the recording, on the catalog's thread inside the caller's catalog change and
    // thumbnail batch. A new photo gets its row (in the coming roll: the caller advances
    // the roll once Added() when its batch of photos is done), dates, information,
    // fingerprint and thumbnail; a known one a new thumbnail and fingerprint. Returns the
    // row, or an invalid reference when the photo was not recorded (its file went away).
    static PhotoFileFacts LearnFacts(const PendingPhoto& entry);
    AssetRef Record(const PendingPhoto& entry, const PhotoFileFacts& facts);

    // How many threads make thumbnails in Process (1 = all on the calling thread, which
    // otherwise only records). The default is the number of processors, at most 2.
    void SetThumbnailWorkers(int workers);

    std::int32_t FilesFound() const { return m_filesFound; }
    const std::vector<PendingPhoto>& Pending() const { return m_pending; }
    bool Added() const { return m_added; }
    const std::string& RootFolder() const { return m_root; }

    // Photos made in Process (new rows and new thumbnails), for the summary of a command.
    std::int32_t NewPhotos() const { return m_newPhotos; }
    std::int32_t ThumbnailsMade() const { return m_thumbnailsMade; }
    // Known photos whose changed file's information the catalog took (another program
    // described them since: TakeChangedFile).
    std::int32_t InformationReadAgain() const { return m_readAgain; }
    // New photos whose picture the catalog had already under another path (the same
    // content fingerprint): copies of photos in the library elsewhere.
    std::int32_t AlreadyElsewhere() const { return m_alreadyElsewhere; }
    // What the scan and Process could not read, in the order met. The import goes on.
    const std::vector<UnreadableItem>& Unreadable() const { return m_unreadable; }

private:
    void Search(const std::string& folder);
    // Whether a link's target is found anyway by its own path inside the root folder.
    bool FoundWithoutLink(const std::string& linkPath) const;
    void Consider(const PhotoCatalog::FolderAssets& folder, const std::string& prefix,
                  const std::string& name, std::time_t lastWrite, const FileTime& stamp,
                  const std::string& pairedClip);
    bool Cancelled() const;
    // The stamp of a photo's thumbnail for the scan's staleness test.
    FileTime ThumbnailStamp(std::int32_t assetId);
    void RecordNewPhoto(const AssetRef& photo, const PhotoFileFacts& facts);
    // A clip's running time, frame and file size, or a still's Live Photo clip.
    void RecordClip(AssetRef item, const PhotoFileFacts& facts, const std::string& pairedClip);

    std::string m_root;
    PhotoCatalog& m_catalog;
    ThumbnailCache& m_cache;
    ImportProgress* m_progress;
    bool m_removableMedia;
    int m_workers;
    std::int32_t m_filesFound = 0;
    // The scan looks thumbnail stamps up one by one until it has asked about a good share
    // of the cache, then reads them all at once; both only during the scan.
    std::int64_t m_stampLookupsLeft = 0;
    std::optional<ThumbnailCache::StampTable> m_stamps;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_visited; // (device, inode)
    std::vector<PendingPhoto> m_pending;
    bool m_added = false;
    std::int32_t m_newPhotos = 0;
    std::int32_t m_thumbnailsMade = 0;
    std::int32_t m_readAgain = 0;
    std::int32_t m_alreadyElsewhere = 0;
    std::unordered_set<std::int32_t> m_addedIds; // the rows Process added
    std::vector<UnreadableItem> m_unreadable;
    std::string m_realRoot; // the root with every link resolved; empty when it has none
};

} // namespace kestrova
