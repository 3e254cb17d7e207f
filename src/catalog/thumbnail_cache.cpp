/*
 * Keeps a catalog's thumbnails in a SQLite file of their own: JPEG bytes and a time stamp per
 * photo in Cache, and in CacheScale the scale of those made larger than the box. Opening sets up
 * the tables and ties the file to one catalog. Changes pass through BeforeChange and then either
 * commit at once or gather in one transaction until Commit, depending on m_autoCommit, which Batch
 * switches off for its lifetime. Events about stored thumbnails wait in m_events until their
 * change is committed and are dropped on a rollback. On a closed cache changes throw, while reads
 * give empty results.
 */
#include "catalog/thumbnail_cache.h"

#include "catalog/asset_ref.h"
#include "imaging/photo_files.h"
#include "imaging/photo_image.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace kestrova {

// Only a domain_error leads to the second attempt; other errors reach the caller from the first.
// An already open cache is closed first, which commits its pending changes.
void ThumbnailCache::Open(const std::string& path, const Guid& catalogId) {
    Close();
    try {
        OpenFile(path, catalogId);
    } catch (const std::domain_error&) {
        // Not a database, or damaged: the thumbnails can be made again, the file is kept
        // aside for whoever wants to look at it.
        Close();
        // The name is fixed, so a later damaged file replaces the one set aside before. If the
        // rename fails, the original domain_error goes on to the caller.
        const std::string aside = path + ".damaged";
        if (std::rename(path.c_str(), aside.c_str()) != 0)
            throw;
        OpenFile(path, catalogId);
    }
}

// Schema, owner check and stamp repair share one transaction, so a failure halfway leaves no
// half-prepared file. EnsureView has to come before the indexes, which need the Cache table.
void ThumbnailCache::OpenFile(const std::string& path, const Guid& catalogId) {
    m_db = SqliteDatabase(path, SqliteDatabase::Mode::ReadWriteCreate);
    // Set on every open, because the assignment above puts a new database object in place. The
    // listener captures this, so the cache must stay at its address while the file is open.
    m_db.SetRollbackListener([this] { m_events.Discard(); });
    m_events.Discard();
    SqliteTransaction transaction(m_db);
    m_db.EnsureView(kThumbnailSingletonsDescription);
    m_db.EnsureView(kThumbnailCacheDescription);
    // The ID-sorted view.
    m_db.Execute("CREATE INDEX IF NOT EXISTS \"CacheByID\" ON \"Cache\" (\"ID\")");
    // A re-scan asks for the time stamp of every photo. The stamp is stored after the
    // thumbnail, often on an overflow page of its own; this index answers without reading
    // the row.
    m_db.Execute("CREATE INDEX IF NOT EXISTS \"CacheStamps\" ON \"Cache\" (\"ID\", \"TimeStamp\")");
    // Which rows hold a thumbnail made at a multiple of the box; the rest were made at the
    // box itself. A table of its own keeps the Cache view as earlier versions read it.
    m_db.Execute("CREATE TABLE IF NOT EXISTS \"CacheScale\" (\"ID\" INTEGER PRIMARY KEY, "
                 "\"Scale\" INTEGER NOT NULL DEFAULT 1)");

    SqliteStatement owner(m_db, "SELECT ForeignDBGUID FROM Singletons ORDER BY rowid LIMIT 1");
    if (owner.Step()) {
        const std::vector<std::uint8_t> stored = owner.ColumnBlob(0);
        owner.Reset();
        if (GuidToText(stored) != GuidToText(catalogId)) {
            // Thumbnails of another catalog: their numbers mean other photos here.
            m_db.Execute("DELETE FROM Cache");
            // No foreign key ties CacheScale to Cache, so the scales must be deleted along with
            // the rows they describe.
            m_db.Execute("DELETE FROM CacheScale");
            SqliteStatement(m_db, "UPDATE Singletons SET ForeignDBGUID = ?1 WHERE rowid = "
                                  "(SELECT min(rowid) FROM Singletons)")
                .BindBlob(1, catalogId)
                .Run();
        } else {
            // The first row answers for the whole table. A NULL stamp has a NULL length, which
            // reads as 0, so missing and empty stamps are treated alike; an empty Cache is left as
            // it is.
            SqliteStatement first(m_db,
                                  "SELECT length(TimeStamp) FROM Cache ORDER BY rowid LIMIT 1");
            if (first.Step() && first.ColumnInt64(0) == 0) {
                // Written before thumbnails had stamps: call them all current now.
                first.Reset();
                const auto now = FileTimeBytes(m_clock());
                SqliteStatement(m_db, "UPDATE Cache SET TimeStamp = ?1").BindBlob(1, now).Run();
            }
        }
    } else {
        // A file without an owner row, such as a new one, is claimed for this catalog, and rows
        // already in Cache stay.
        owner.Reset();
        SqliteStatement(m_db, "INSERT INTO Singletons (ForeignDBGUID) VALUES (?1)")
            .BindBlob(1, catalogId)
            .Run();
    }
    transaction.Commit();
}

// Pending changes are committed, not dropped, and their events go out only if that succeeds. The
// Discard at the end keeps events of a failed commit from surfacing after the next open.
void ThumbnailCache::Close() {
    if (m_db.IsOpen() && m_db.InTransaction()) {
        try {
            m_db.CommitTransaction();
            m_events.Committed();
        } catch (const std::exception&) {
            // Closing rolls back what could not be committed.
        }
    }
    m_db.Close();
    m_events.Discard();
}

// Inside a transaction the events stay held, since a rollback could still undo the change they
// report; Commit releases them later.
void ThumbnailCache::AfterChange() {
    if (!m_db.InTransaction())
        m_events.Committed();
}

// With AutoCommit off, the first change opens the transaction that later ones join. BEGIN
// IMMEDIATE takes the write lock here, so a conflict with another writer shows up before anything
// is changed.
void ThumbnailCache::BeforeChange() {
    if (!m_db.IsOpen())
        throw std::logic_error("thumbnail cache used before it was opened");
    if (!m_autoCommit && !m_db.InTransaction())
        m_db.BeginImmediate();
}

// Switching on commits what has gathered; switching off only sets the flag, and the next change
// opens the transaction.
void ThumbnailCache::SetAutoCommit(bool on) {
    m_autoCommit = on;
    if (on)
        Commit();
}

void ThumbnailCache::Commit() {
    if (m_db.IsOpen() && m_db.InTransaction())
        m_db.CommitTransaction();
    m_events.Committed();
}

// A null picture is stored as an empty thumbnail. The row still exists and has a stamp, so
// IsCurrent can hold for a photo that has no picture.
void ThumbnailCache::Put(std::int32_t assetId, const PhotoImage* picture, FileTime shows) {
    PutEncoded(assetId, picture ? EncodeThumbnail(*picture) : std::vector<std::uint8_t>{}, shows);
}

void ThumbnailCache::PutEncoded(std::int32_t assetId, std::span<const std::uint8_t> jpeg,
                                FileTime shows, int scale) {
    // Must run before the InTransaction test below: with AutoCommit off it has opened the
    // transaction, so `own` stays empty and the commit is left to Commit.
    BeforeChange();
    // The row and its scale change together.
    std::optional<SqliteTransaction> own;
    if (!m_db.InTransaction())
        own.emplace(m_db);
    // The stamp is never older than the file time the thumbnail shows. With the clock at 100 and a
    // file dated 120, the stamp is 120 and IsCurrent(120) holds; a stamp of 100 would make the
    // thumbnail look outdated straight away.
    const auto now = FileTimeBytes(std::max(m_clock(), shows));
    SqlStatement& update =
        m_db.Cached("UPDATE Cache SET Thumbnail = ?1, TimeStamp = ?2 WHERE ID = ?3");
    update.BindBlob(1, jpeg).BindBlob(2, now).Bind(3, assetId).Run();
    // The index on ID is not unique, so nothing in it prevents a second row for a photo. Updating
    // first and inserting only when no row matched avoids adding one.
    if (m_db.Changes() == 0) {
        m_db.Cached("INSERT INTO Cache (ID, Thumbnail, TimeStamp) VALUES (?1, ?2, ?3)")
            .Bind(1, assetId)
            .BindBlob(2, jpeg)
            .BindBlob(3, now)
            .Run();
    }
    WriteScale(assetId, scale);
    if (own)
        own->Commit();
    m_events.Note(CatalogEventKind::ThumbnailsStored, assetId);
    AfterChange();
}

// Scale 1 is expressed by having no row, so going back to the box size must delete the row a
// larger thumbnail left.
void ThumbnailCache::WriteScale(std::int32_t assetId, int scale) {
    if (scale > 1)
        m_db.Cached("INSERT OR REPLACE INTO CacheScale (ID, Scale) VALUES (?1, ?2)")
            .Bind(1, assetId)
            .Bind(2, scale)
            .Run();
    else
        m_db.Cached("DELETE FROM CacheScale WHERE ID = ?1").Bind(1, assetId).Run();
}

// Replaces the picture only where a row exists whose scale is below kStoredThumbnailScale;
// otherwise returns false and notes no event. TimeStamp is left alone, so sharpening does not make
// an outdated thumbnail current.
bool ThumbnailCache::Sharpen(std::int32_t assetId, std::span<const std::uint8_t> jpeg) {
    BeforeChange();
    std::optional<SqliteTransaction> own;
    if (!m_db.InTransaction())
        own.emplace(m_db);
    m_db.Cached("UPDATE Cache SET Thumbnail = ?1 WHERE ID = ?2 AND NOT EXISTS "
                "(SELECT 1 FROM CacheScale WHERE ID = ?2 AND Scale >= ?3)")
        .BindBlob(1, jpeg)
        .Bind(2, assetId)
        .Bind(3, kStoredThumbnailScale)
        .Run();
    // Read before WriteScale, whose own statement would overwrite the change count.
    const bool changed = m_db.Changes() > 0;
    if (changed)
        WriteScale(assetId, kStoredThumbnailScale);
    if (own)
        own->Commit();
    if (changed)
        m_events.Note(CatalogEventKind::ThumbnailsStored, assetId);
    AfterChange();
    return changed;
}

// Rows without a CacheScale entry count as scale 1 and are listed, including those with an empty
// thumbnail. DISTINCT gives a photo with two rows once.
std::vector<std::int32_t> ThumbnailCache::RowsToSharpen() {
    std::vector<std::int32_t> ids;
    if (!m_db.IsOpen())
        return ids;
    SqliteStatement select(m_db, "SELECT DISTINCT ID FROM Cache WHERE ID NOT IN "
                                 "(SELECT ID FROM CacheScale WHERE Scale >= ?1) ORDER BY ID");
    select.Bind(1, kStoredThumbnailScale);
    while (select.Step())
        ids.push_back(select.ColumnInt(0));
    return ids;
}

// Stores the time as given, without PutEncoded's adjustment to the clock. A photo without a row
// does not get one, and no event is noted.
void ThumbnailCache::SetTimeStamp(std::int32_t assetId, FileTime time) {
    BeforeChange();
    m_db.Cached("UPDATE Cache SET TimeStamp = ?1 WHERE ID = ?2")
        .BindBlob(1, FileTimeBytes(time))
        .Bind(2, assetId)
        .Run();
}

StoredThumbnail ReadStoredThumbnail(SqlConnection& db, std::int32_t assetId) {
    SqlStatement& select =
        db.Cached("SELECT Cache.Thumbnail, CacheScale.Scale FROM Cache LEFT JOIN CacheScale "
                  "ON CacheScale.ID = Cache.ID WHERE Cache.ID = ?1 LIMIT 1");
    select.Bind(1, assetId);
    StoredThumbnail stored;
    if (select.Step()) {
        // Tells a photo whose stored thumbnail is empty from one that has no row; the bytes alone
        // are empty in both cases.
        stored.found = true;
        stored.jpeg = select.ColumnBlob(0);
        // Without a CacheScale row the join yields NULL, which reads as 0 and is raised to 1, the
        // box size.
        stored.scale = std::max(1, select.ColumnInt(1));
    }
    // Reset at once: a statement left stepping would hold the file's shared lock and keep
    // a writer from committing.
    select.Reset();
    return stored;
}

StoredThumbnail ThumbnailCache::GetStored(std::int32_t assetId) {
    if (!m_db.IsOpen())
        return {};
    return ReadStoredThumbnail(m_db, assetId);
}

std::vector<std::uint8_t> ThumbnailCache::GetEncoded(std::int32_t assetId) {
    return GetStored(assetId).jpeg;
}

std::unique_ptr<PhotoImage> ThumbnailCache::Get(std::int32_t assetId) {
    return DecodeThumbnail(GetEncoded(assetId));
}

std::unique_ptr<PhotoImage> DecodeThumbnail(std::span<const std::uint8_t> jpeg) {
    return DecodeStoredThumbnail(jpeg, kThumbnailWidth, kThumbnailHeight);
}

FileTime ThumbnailCache::TimeStamp(std::int32_t assetId) {
    if (!m_db.IsOpen())
        return {};
    SqlStatement& select = m_db.Cached("SELECT TimeStamp FROM Cache WHERE ID = ?1 LIMIT 1");
    select.Bind(1, assetId);
    FileTime stamp;
    // The view points into the statement's current row, so it must be converted before Reset.
    if (select.Step())
        stamp = FileTimeFromBytes(select.ColumnBlobView(0));
    select.Reset();
    return stamp;
}

ThumbnailCache::StampTable ThumbnailCache::AllTimeStamps() {
    StampTable table;
    if (!m_db.IsOpen())
        return table;
    // In the order of the stamp index, so that the walk reads nothing else; of two rows of
    // one photo the first counts, as in TimeStamp's lookup through the same index.
    SqliteStatement select(m_db, "SELECT ID, TimeStamp FROM Cache ORDER BY ID, TimeStamp");
    // Rows (5, a), (5, b), (9, c) become m_ids 5, 9 and m_stamps a, c. Find depends on this: ids
    // strictly ascending for its binary search, and both vectors matching by position.
    while (select.Step()) {
        const std::int32_t id = select.ColumnInt(0);
        if (!table.m_ids.empty() && table.m_ids.back() == id)
            continue;
        table.m_ids.push_back(id);
        table.m_stamps.push_back(FileTimeFromBytes(select.ColumnBlobView(1)));
    }
    return table;
}

// A photo without a row gives a default FileTime; use Find where that must be told from a stored
// stamp.
FileTime ThumbnailCache::StampTable::Of(std::int32_t assetId) const {
    return Find(assetId).value_or(FileTime{});
}

std::optional<FileTime> ThumbnailCache::StampTable::Find(std::int32_t assetId) const {
    const auto at = std::lower_bound(m_ids.begin(), m_ids.end(), assetId);
    if (at == m_ids.end() || *at != assetId)
        return std::nullopt;
    return m_stamps[static_cast<std::size_t>(at - m_ids.begin())];
}

std::int64_t ThumbnailCache::LastRow() {
    if (!m_db.IsOpen())
        return 0;
    // On an empty table max() still returns one row, holding NULL, which reads as 0.
    SqlStatement& select = m_db.Cached("SELECT max(rowid) FROM Cache");
    const std::int64_t last = select.Step() ? select.ColumnInt64(0) : 0;
    select.Reset();
    return last;
}

bool ThumbnailCache::IsCurrent(std::int32_t assetId, FileTime lastWrite) {
    // Without this test a missing row would give TimeStamp's default value, and a lastWrite no
    // later than that would pass as current.
    if (RowOf(assetId) < 0)
        return false;
    return lastWrite <= TimeStamp(assetId);
}

std::int64_t ThumbnailCache::RowOf(std::int32_t assetId) {
    if (!m_db.IsOpen())
        return -1;
    SqlStatement& select = m_db.Cached("SELECT rowid FROM Cache WHERE ID = ?1 LIMIT 1");
    select.Bind(1, assetId);
    const std::int64_t row = select.Step() ? select.ColumnInt64(0) : -1;
    select.Reset();
    return row;
}

// Changes made before the batch and still uncommitted share its transaction.
ThumbnailCache::Batch::Batch(ThumbnailCache& cache)
    : m_cache(cache), m_wasAutoCommit(cache.AutoCommit()) {
    m_cache.m_autoCommit = false;
}

// Leaving the scope without Done, also through an exception, still commits the changes made so
// far.
ThumbnailCache::Batch::~Batch() {
    if (m_done)
        return;
    try {
        m_cache.SetAutoCommit(m_wasAutoCommit);
        m_cache.Commit();
    } catch (const std::exception&) {
        // Nothing to report from a destructor; the next change commits again.
    }
}

// m_done is set first, so a commit that throws here reaches the caller and the destructor does not
// try again. It commits even if AutoCommit was off before, so an inner batch also commits what the
// outer one has written so far.
void ThumbnailCache::Batch::Done() {
    m_done = true;
    m_cache.m_autoCommit = m_wasAutoCommit;
    m_cache.Commit();
}

// A given picture is used instead of reading the file. If there is none and OpenPhoto returns
// null, Put still records an empty thumbnail, replacing an earlier one.
void MakeThumbnail(ThumbnailCache& cache, const AssetRef& asset, const PhotoImage* picture) {
    std::unique_ptr<PhotoImage> loaded;
    if (!picture) {
        loaded = OpenPhoto(asset.FullPath(), kStoredThumbnailWidth, kStoredThumbnailHeight);
        picture = loaded.get();
    }
    std::unique_ptr<PhotoImage> thumbnail;
    if (picture)
        thumbnail = ThumbnailPicture(*picture);
    cache.Put(asset.AssetID(), thumbnail.get());
}

std::unique_ptr<PhotoImage> Thumbnail(ThumbnailCache& cache, const AssetRef& asset) {
    return cache.Get(asset.AssetID());
}

} // namespace kestrova
