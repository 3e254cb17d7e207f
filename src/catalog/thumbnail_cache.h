#pragma once
// ThumbnailCache: the second database file, "tarnwell.thumbs" (SQLite), holding one small
// JPEG per catalogued photo keyed by its AssetID, so that lists and previews never open
// the photo files. Two tables made from the view descriptions "Singletons[ForeignDBGUID:B]"
// (the DBGUID of the catalog the thumbnails belong to) and "Cache[ID:I,Thumbnail:B,
// TimeStamp:B]", plus an index on ID that serves every lookup.
//
// TimeStamp is a file time (file_time.h): when the thumbnail was made, or which version of
// the photo file it shows. A thumbnail is current while the photo file's last write is not
// later than its stamp.
//
// Thumbnails are stored at twice the thumbnail box (thumbnail_picture.h). A third table,
// "CacheScale" (ID, Scale), says which rows hold such a thumbnail; a row it does not name
// was written at the box's own size (a cache of an earlier version) and is made again at
// twice the box when a screen of a higher pixel density first shows it (Sharpen), or by
// the check-up's repair. Get hands out the box's own picture whatever the row holds.
//
// Every call blocks on the file; database errors raise std::runtime_error or
// std::domain_error naming the file and the reason. One thread only (the main thread):
// other threads read thumbnails through a ThumbnailReader of their own
// (thumbnail_reader.h), never through this object.

#include "catalog/catalog_events.h"
#include "catalog/catalog_guid.h"
#include "catalog/file_time.h"
#include "catalog/sqlite_database.h"
#include "imaging/thumbnail_picture.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class AssetRef;
class PhotoImage;

inline constexpr std::string_view kThumbnailSingletonsDescription = "Singletons[ForeignDBGUID:B]";
inline constexpr std::string_view kThumbnailCacheDescription =
    "Cache[ID:I,Thumbnail:B,TimeStamp:B]";

// A stored thumbnail and the multiple of the thumbnail box it was made for (1: the box's
// own size, as caches of earlier versions hold; kStoredThumbnailScale since).
struct StoredThumbnail {
    std::vector<std::uint8_t> jpeg; // empty: no row, or no thumbnail could be made
    int scale = 1;
    bool found = false; // whether there is a row
};

class ThumbnailCache {
public:
    ThumbnailCache() = default;
    ~ThumbnailCache() = default;
    ThumbnailCache(const ThumbnailCache&) = delete;
    ThumbnailCache& operator=(const ThumbnailCache&) = delete;

    // Opens (a missing file: creates) the cache at `path` for the catalog `catalogId`. A
    // cache that belonged to another catalog is emptied and given the new owner; rows of a
    // cache from before time stamps get the current time. A file that is not a database
    // or is damaged is set aside as "PATH.damaged" and a new cache made in its place
    // (thumbnails are remade by the next import); a locked or unreadable file throws.
    void Open(const std::string& path, const Guid& catalogId);
    void Close();
    bool IsOpen() const { return m_db.IsOpen(); }
    const std::string& Path() const { return m_db.Path(); }

    // Encodes `picture` (made for the stored box, ThumbnailPicture) as a thumbnail
    // (EncodeThumbnail) and stores it for `assetId`; no picture, or one that cannot be
    // encoded, stores an empty thumbnail. Adds the row or overwrites it. Its stamp is the
    // current time, or `shows` (the last write of the file version it was made from) when
    // that is later: a photo whose file time lies in the future is then current until its
    // file changes, instead of stale at every import.
    void Put(std::int32_t assetId, const PhotoImage* picture, FileTime shows = {});
    // The same for a thumbnail already encoded (empty: none could be made), made for the
    // box at `scale` times its size.
    void PutEncoded(std::int32_t assetId, std::span<const std::uint8_t> jpeg, FileTime shows = {},
                    int scale = kStoredThumbnailScale);
    // Replaces the thumbnail of a row made at a smaller scale than the stored box by `jpeg`
    // (made for the stored box from the same photo file), keeping the row's stamp: the
    // thumbnail shows the file no later than before. False, nothing written, when there is
    // no such row (gone, or made at the stored box meanwhile).
    bool Sharpen(std::int32_t assetId, std::span<const std::uint8_t> jpeg);
    // The rows whose thumbnails were made at a smaller scale than the stored box, ascending.
    // Reads the ID index and the scale table only.
    std::vector<std::int32_t> RowsToSharpen();
    // Writes the stamp of an existing row; nothing for a missing row.
    void SetTimeStamp(std::int32_t assetId, FileTime time);
    // The thumbnail decoded and fitted into the thumbnail box (140 x 105; a thumbnail stored
    // larger is reduced), owned by the caller; nothing for a missing row, an empty
    // thumbnail or one that does not decode.
    std::unique_ptr<PhotoImage> Get(std::int32_t assetId);
    // The stored JPEG stream; empty when missing.
    std::vector<std::uint8_t> GetEncoded(std::int32_t assetId);
    // The stored JPEG stream and the scale it was made for, in one lookup.
    StoredThumbnail GetStored(std::int32_t assetId);
    // False without a row; otherwise whether `lastWrite` is not later than the stamp.
    bool IsCurrent(std::int32_t assetId, FileTime lastWrite);
    // The same for a last-write time in whole POSIX seconds.
    bool IsCurrent(std::int32_t assetId, std::time_t lastWrite) {
        return IsCurrent(assetId, FileTimeFromUnix(lastWrite));
    }
    // The row's number in the Cache table, or -1 when there is no row for `assetId`.
    std::int64_t RowOf(std::int32_t assetId);
    // The stamp of a row (0 when missing).
    FileTime TimeStamp(std::int32_t assetId);
    // Every row's stamp, read in one walk of the stamp index, for a pass that asks about
    // most photos: a query for each costs several times its share of the walk. It holds
    // what the cache held when it was read; read it inside a Batch to keep it so.
    class StampTable {
    public:
        // As TimeStamp answers: the row's stamp, 0 when there is no row.
        FileTime Of(std::int32_t assetId) const;
        // The row's stamp; nothing when there is no row (IsCurrent's and RowOf's answer).
        std::optional<FileTime> Find(std::int32_t assetId) const;

    private:
        friend class ThumbnailCache;
        std::vector<std::int32_t> m_ids; // ascending
        std::vector<FileTime> m_stamps;  // m_stamps[i] belongs to m_ids[i]
    };
    StampTable AllTimeStamps();
    // The highest row number in use: a bound on the row count that costs one index step.
    std::int64_t LastRow();

    // With AutoCommit on (the default) every change is committed at once; with it off,
    // changes gather in one transaction until Commit().
    bool AutoCommit() const { return m_autoCommit; }
    void SetAutoCommit(bool on);
    void Commit();

    // ThumbnailsStored for every Put, one change set per commit (catalog_events.h).
    CatalogEvents& Events() { return m_events; }

    // Where the current time comes from; tests put a fixed clock here.
    void SetClock(std::function<FileTime()> clock) { m_clock = std::move(clock); }

    // Switches AutoCommit off for a bulk change (an import) and commits once at the end:
    // at Done(), or when the batch goes away on any other way out (what was stored is
    // kept; thumbnails are only a cache).
    class Batch {
    public:
        explicit Batch(ThumbnailCache& cache);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        void Done();

    private:
        ThumbnailCache& m_cache;
        bool m_wasAutoCommit;
        bool m_done = false;
    };

private:
    void OpenFile(const std::string& path, const Guid& catalogId);
    void WriteScale(std::int32_t assetId, int scale);
    // Opens the transaction that changes gather in while AutoCommit is off.
    void BeforeChange();
    // After a write: a write outside a transaction has committed on its own.
    void AfterChange();

    SqliteDatabase m_db;
    CatalogEvents m_events;
    bool m_autoCommit = true;
    std::function<FileTime()> m_clock = FileTimeNow;
};

// The stored thumbnail of a photo over `db` and its scale (no row: empty, not found).
StoredThumbnail ReadStoredThumbnail(SqlConnection& db, std::int32_t assetId);

// A stored thumbnail decoded and fitted into the thumbnail box; nothing for an empty one or
// one that does not decode (drawn as a placeholder).
std::unique_ptr<PhotoImage> DecodeThumbnail(std::span<const std::uint8_t> jpeg);

// The thumbnail operations of a catalogued photo. Without `picture` the photo file is
// loaded for the stored box (a photo that cannot be loaded stores an empty thumbnail);
// with one, that picture is scaled. Thumbnail() gives the box's own picture, as Get().
void MakeThumbnail(ThumbnailCache& cache, const AssetRef& asset, const PhotoImage* picture);
std::unique_ptr<PhotoImage> Thumbnail(ThumbnailCache& cache, const AssetRef& asset);

} // namespace kestrova
