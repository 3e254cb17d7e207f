#include "discovery/import_scanner.h"

#include "app/diagnostic_log.h"
#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/import_progress.h"
#include "imaging/file_fields.h"
#include "imaging/photo_files.h"
#include "imaging/photo_format.h"
#include "imaging/photo_image.h"
#include "imaging/thumbnail_picture.h"
#include "photo/embedded_information.h"
#include "platform/path_presence.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestrova {

namespace {

// How far the workers may run ahead of the photo being recorded: enough to keep both
// cores busy while the calling thread writes, small enough that memory does not grow with
// the number of photos and that a cancel stops soon.
constexpr std::size_t kAhead = 16;

// When the scan stops looking thumbnail stamps up one by one and reads them all: a walk of
// the stamp index costs about a tenth of a lookup a row, so once the scan has asked about a
// tenth of the cache's rows (and never for a handful), the walk is the cheaper way on.
constexpr std::int64_t kStampLookupsBeforeTable = 64;
constexpr std::int64_t kRowsPerLookup = 10;

// How long the recording thread waits for a photo's facts before it asks the progress
// display again: a 12-megapixel decode can take longer than a display may go unpainted.
constexpr std::chrono::milliseconds kWaitSlice{10};

std::time_t NotBefore1970(std::time_t t) {
    return t < 0 ? 0 : t;
}

} // namespace

PhotoFileFacts ImportScanner::LearnFacts(const PendingPhoto& entry) {
    PhotoFileFacts facts;
    struct statx info {};
    if (::statx(AT_FDCWD, entry.path.c_str(), 0,
                STATX_MTIME | STATX_BTIME | STATX_TYPE | STATX_SIZE | STATX_INO, &info) != 0 ||
        !S_ISREG(info.stx_mode))
        return facts; // vanished since the scan, or out of reach
    facts.exists = true;
    facts.empty = info.stx_size == 0;
    facts.lastWrite = NotBefore1970(info.stx_mtime.tv_sec);
    facts.lastWriteStamp = FileTimeFromUnix(info.stx_mtime.tv_sec, info.stx_mtime.tv_nsec);
    facts.inode = info.stx_ino;
    facts.created =
        (info.stx_mask & STATX_BTIME) ? NotBefore1970(info.stx_btime.tv_sec) : facts.lastWrite;
    if (!entry.known) {
        try {
            facts.information = ReadPhotoInformationFields(entry.path);
        } catch (const std::exception&) {
            // Not a file its format's reader can walk: no camera date, no information.
            facts.information = {};
        }
    }
    ThumbnailAndFingerprint made = MakeThumbnailAndFingerprint(entry.path);
    facts.thumbnail = std::move(made.thumbnail);
    facts.thumbnailScale = made.scale;
    facts.fingerprint = made.fingerprint;
    if (PhotoFormatOfPath(entry.path) != PhotoFormat::Jpeg)
        facts.failure = std::move(made.failure); // JPEG keeps its one text
    return facts;
}

namespace {

// Worker threads that live for one Process call and learn the facts of the pending photos
// in path order, at most kAhead photos ahead of the one the calling thread takes, so that
// decoding the next photos overlaps with recording the last ones.
class FactsPipeline {
public:
    FactsPipeline(const std::vector<PendingPhoto>& pending, int threads) : m_pending(pending) {
        m_slots.resize(std::min(kAhead, pending.size()));
        for (int t = 0; t < threads; ++t)
            m_threads.emplace_back([this] { Work(); });
    }
    ~FactsPipeline() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_space.notify_all();
        m_threads.clear(); // joins
    }
    FactsPipeline(const FactsPipeline&) = delete;
    FactsPipeline& operator=(const FactsPipeline&) = delete;

    // The facts of pending photo `i`, waiting until a worker has them; taken in order.
    // While it waits, `stillWanted` is asked every kWaitSlice, without the lock (the
    // progress display repaints and reads the user's input then); nothing when it answers
    // false.
    std::optional<PhotoFileFacts> Take(std::size_t i, const std::function<bool()>& stillWanted) {
        std::unique_lock lock(m_mutex);
        std::optional<PhotoFileFacts>& slot = m_slots[i % m_slots.size()];
        const auto ready = [&] { return slot.has_value() || m_error != nullptr; };
        while (!m_ready.wait_for(lock, kWaitSlice, ready)) {
            lock.unlock();
            const bool wanted = stillWanted();
            lock.lock();
            if (!wanted)
                return std::nullopt;
        }
        if (m_error)
            std::rethrow_exception(m_error);
        PhotoFileFacts facts = std::move(*slot);
        slot.reset();
        m_taken = i + 1;
        lock.unlock();
        m_space.notify_all();
        return facts;
    }

private:
    void Work() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_space.wait(lock, [&] {
                return m_stop || m_next >= m_pending.size() || m_next < m_taken + m_slots.size();
            });
            if (m_stop || m_next >= m_pending.size())
                return;
            const std::size_t i = m_next++;
            lock.unlock();
            std::optional<PhotoFileFacts> facts;
            std::exception_ptr error;
            try {
                facts = ImportScanner::LearnFacts(m_pending[i]);
            } catch (...) {
                error = std::current_exception(); // out of memory: the import ends
            }
            lock.lock();
            if (error && !m_error)
                m_error = error;
            m_slots[i % m_slots.size()] = std::move(facts);
            m_ready.notify_all();
        }
    }

    const std::vector<PendingPhoto>& m_pending;
    std::mutex m_mutex;
    std::condition_variable m_ready;                    // a slot was filled
    std::condition_variable m_space;                    // a slot was taken, or stop
    std::vector<std::optional<PhotoFileFacts>> m_slots; // photo i in slot i % size
    std::size_t m_next = 0;                             // the next photo a worker claims
    std::size_t m_taken = 0;                            // photos taken by the calling thread
    bool m_stop = false;
    std::exception_ptr m_error;
    std::vector<std::jthread> m_threads; // last: joined before the rest goes
};

} // namespace

ImportScanner::ImportScanner(std::string rootFolder, PhotoCatalog& catalog, ThumbnailCache& cache,
                             ImportProgress* progress, bool removableMedia)
    : m_root(std::move(rootFolder)), m_catalog(catalog), m_cache(cache), m_progress(progress),
      m_removableMedia(removableMedia),
      m_workers(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 2u))) {
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
    if (char* real = ::realpath(m_root.c_str(), nullptr)) {
        m_realRoot = real;
        std::free(real);
    }
    // One change for the Missing flags of the whole scan; it also keeps every lookup in
    // one read transaction, which is what makes a re-scan cheap.
    CatalogChange change(m_catalog);
    // The same for the thumbnail cache: its transaction opens now (a write to no row), so
    // that every staleness lookup reads inside it instead of taking the file's lock anew,
    // which costs twenty times the lookup.
    ThumbnailCache::Batch lookups(m_cache);
    m_cache.SetTimeStamp(-1, FileTime{});
    m_stampLookupsLeft = std::max(kStampLookupsBeforeTable, m_cache.LastRow() / kRowsPerLookup);
    Search(m_root);
    m_stamps.reset();
    lookups.Done();
    change.Done();
    std::sort(m_pending.begin(), m_pending.end(),
              [](const PendingPhoto& a, const PendingPhoto& b) { return a.path < b.path; });
    m_pending.erase(
        std::unique(m_pending.begin(), m_pending.end(),
                    [](const PendingPhoto& a, const PendingPhoto& b) { return a.path == b.path; }),
        m_pending.end());
}

ImportScanner::ImportScanner(const std::vector<std::string>& files, PhotoCatalog& catalog,
                             ThumbnailCache& cache, bool removableMedia)
    : m_catalog(catalog), m_cache(cache), m_progress(nullptr), m_removableMedia(removableMedia),
      m_workers(1) {
    m_pending = AddFiles(files);
}

std::vector<PendingPhoto> ImportScanner::AddFiles(const std::vector<std::string>& files) {
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const std::size_t before = m_pending.size();
    // A few files: their thumbnails' stamps are looked up one by one, and none is kept
    // for the next call, which comes after the cache has changed.
    m_stamps.reset();
    m_stampLookupsLeft = std::numeric_limits<std::int64_t>::max();
    CatalogChange change(m_catalog);
    std::string prefix;
    std::optional<PhotoCatalog::FolderAssets> known;
    for (const std::string& path : sorted) {
        const auto slash = path.rfind('/');
        if (slash == std::string::npos || slash + 1 >= path.size() || path[slash + 1] == '.' ||
            !IsPhotoPath(path))
            continue;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (!known || path.compare(0, slash + 1, prefix) != 0 || prefix.size() != slash + 1) {
            prefix = path.substr(0, slash + 1);
            known = m_catalog.LookUpFolder(prefix);
        }
        Consider(*known, prefix, path.substr(slash + 1), NotBefore1970(info.st_mtim.tv_sec),
                 FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec));
    }
    change.Done();
    std::vector<PendingPhoto> added(std::make_move_iterator(m_pending.begin() + before),
                                    std::make_move_iterator(m_pending.end()));
    m_pending.resize(before);
    return added;
}

void ImportScanner::SetThumbnailWorkers(int workers) {
    m_workers = std::max(1, workers);
}

bool ImportScanner::Cancelled() const {
    return m_progress && m_progress->IsCancelled();
}

void ImportScanner::Search(const std::string& folder) {
    if (Cancelled())
        return;
    struct stat folderInfo {};
    if (::stat(folder.c_str(), &folderInfo) != 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            m_unreadable.push_back({folder, std::strerror(errno)});
        return;
    }
    if (!S_ISDIR(folderInfo.st_mode))
        return;
    // By device and inode: a folder reached again through a link, a bind mount or a loop
    // is searched once.
    if (!m_visited.emplace(folderInfo.st_dev, folderInfo.st_ino).second)
        return;
    WriteLog("Importing from %s\n", folder.c_str());
    // Names are joined with one "/"; a folder whose entries' paths could not be named to
    // the system is skipped with everything below it.
    if (folder.size() + 2 >= PATH_MAX)
        return;
    const std::string prefix = folder == "/" ? folder : folder + "/";

    struct Entry {
        std::string name;
        bool isFolder = false;
        std::time_t lastWrite = 0;
        FileTime stamp;
    };
    std::vector<Entry> entries;
    {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            // Skipped with everything below it, but named in the import's summary.
            m_unreadable.push_back({folder, std::strerror(errno)});
            return;
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        while (const dirent* entry = ::readdir(dir)) {
            if (Cancelled())
                break;
            // Hidden entries (and "." and "..") are left alone.
            if (entry->d_name[0] == '.')
                continue;
            Entry found{entry->d_name};
            const bool maybeFolder =
                entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
            if (!maybeFolder && !IsPhotoPath(found.name))
                continue; // a file that is no photo costs nothing more
            struct stat info {};
            if (::fstatat(fd, entry->d_name, &info, 0) != 0)
                continue; // vanished, or a link to nothing
            bool isLink = entry->d_type == DT_LNK;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat own {};
                isLink = ::fstatat(fd, entry->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISLNK(own.st_mode);
            }
            if (isLink && FoundWithoutLink(prefix + found.name))
                continue;
            if (S_ISDIR(info.st_mode)) {
                found.isFolder = true;
            } else if (S_ISREG(info.st_mode) && IsPhotoPath(found.name)) {
                found.lastWrite = NotBefore1970(info.st_mtim.tv_sec);
                found.stamp = FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
            } else {
                continue;
            }
            entries.push_back(std::move(found));
        }
        ::closedir(dir);
    }
    // The folder's rows are read once, when its first photo file comes up.
    std::optional<PhotoCatalog::FolderAssets> known;
    for (const Entry& entry : entries) {
        if (Cancelled())
            return;
        if (entry.isFolder) {
            Search(prefix + entry.name);
            continue;
        }
        if (!known)
            known = m_catalog.LookUpFolder(prefix);
        Consider(*known, prefix, entry.name, entry.lastWrite, entry.stamp);
    }
}

bool ImportScanner::FoundWithoutLink(const std::string& linkPath) const {
    if (m_realRoot.empty())
        return false;
    char* resolved = ::realpath(linkPath.c_str(), nullptr);
    if (!resolved)
        return false;
    const std::string real = resolved;
    std::free(resolved);
    if (real == m_realRoot)
        return true; // a loop back to the root
    const std::string prefix = m_realRoot == "/" ? m_realRoot : m_realRoot + "/";
    if (real.compare(0, prefix.size(), prefix) != 0)
        return false;
    // Hidden names are never searched, so a target below one is reached only by the link.
    for (std::size_t at = prefix.size() - 1; at != std::string::npos; at = real.find('/', at + 1))
        if (at + 1 < real.size() && real[at + 1] == '.')
            return false;
    // A link named like a photo to a file that is not named like one: the search passes
    // the file by.
    struct stat info {};
    if (::stat(real.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && !IsPhotoPath(real))
        return false;
    return true;
}

void ImportScanner::Consider(const PhotoCatalog::FolderAssets& folder, const std::string& prefix,
                             const std::string& name, std::time_t lastWrite,
                             const FileTime& stamp) {
    ++m_filesFound;
    // One lookup in each file: a photo without a thumbnail row reads the stamp 0, which
    // no file time is before. The path is only put together for a photo that goes on.
    const PhotoCatalog::FoundAsset known = folder.Find(name);
    if (known.photo.IsValid()) {
        if (stamp > ThumbnailStamp(known.assetId)) {
            std::string path = prefix + name;
            WriteLog("Thumbnail needed for: %s\n", path.c_str());
            m_pending.push_back(PendingPhoto{std::move(path), lastWrite, true});
        }
        if (known.missing != 0)
            AssetRef(known.photo).SetMissing(0);
        return;
    }
    std::string path = prefix + name;
    WriteLog("New photo found:%s\n", path.c_str());
    WriteLog("Thumbnail needed for: %s\n", path.c_str());
    m_pending.push_back(PendingPhoto{std::move(path), lastWrite, false});
}

FileTime ImportScanner::ThumbnailStamp(std::int32_t assetId) {
    if (!m_stamps && --m_stampLookupsLeft < 0)
        m_stamps = m_cache.AllTimeStamps();
    return m_stamps ? m_stamps->Of(assetId) : m_cache.TimeStamp(assetId);
}

void ImportScanner::RecordNewPhoto(const AssetRef& photo, const PhotoFileFacts& facts) {
    StampList(m_catalog, photo, kStampFileCreateDate).SetDate(facts.created, 0, 0);
    const std::time_t cameraDate = facts.information.cameraDate.when;
    if (cameraDate != 0) {
        StampList(m_catalog, photo, kStampCameraDate).SetDate(cameraDate, 0, 0);
        StampList(m_catalog, photo, kStampDate).SetDate(cameraDate, 0, kStampCameraDate);
    } else {
        StampList(m_catalog, photo, kStampDate)
            .SetDate(std::min(facts.lastWrite, facts.created), 0, kStampFileCreateDate);
    }
    // A packet that does not parse leaves the card without what it holds; the summary says
    // so, since the user may expect information that another program wrote.
    if (std::string failure;
        !ReadImportedInformation(m_catalog, photo, facts.information, &failure)) {
        WriteLog("%s\n", failure.c_str());
        m_unreadable.push_back({photo.FullPath(), LoadString(kUnreadablePacketText)});
    }
}

AssetRef ImportScanner::Record(const PendingPhoto& entry, const PhotoFileFacts& fact) {
    AssetRef photo;
    if (entry.known) {
        photo = m_catalog.FindAssetByPath(entry.path);
        if (!photo.IsValid())
            return {};
        if (!fact.exists) {
            // Gone since the scan; a file merely out of reach keeps its flag.
            if (PresenceOf(entry.path) == PathPresence::Absent)
                photo.SetMissing(1);
            return {};
        }
    } else {
        if (!fact.exists)
            return {}; // went away since the scan: never recorded
        // Another program may have recorded it since the scan (the scan's lock ended
        // with it); this change holds the lock, so the answer stays true.
        photo = m_catalog.FindAssetByPath(entry.path);
        if (!photo.IsValid()) {
            // Copies among this import's own new photos do not count: the library
            // had none of them before.
            for (const auto& same : m_catalog.FindAssetsByFingerprint(fact.fingerprint)) {
                if (!m_addedIds.contains(same.assetId)) {
                    ++m_alreadyElsewhere;
                    break;
                }
            }
            photo = m_catalog.AddAsset(entry.path, m_removableMedia);
            m_addedIds.insert(photo.AssetID());
            RecordNewPhoto(photo, fact);
            m_added = true;
            ++m_newPhotos;
        }
    }
    if (fact.thumbnail.empty())
        m_unreadable.push_back({entry.path, fact.empty ? LoadString(kEmptyPhotoFile)
                                            : !fact.failure.empty()
                                                ? fact.failure
                                                : LoadString(kUndecodablePhotoFile)});
    photo.SetFileIdentity(fact.fingerprint, fact.inode);
    m_cache.PutEncoded(photo.AssetID(), fact.thumbnail, fact.lastWriteStamp, fact.thumbnailScale);
    ++m_thumbnailsMade;
    return photo;
}

bool ImportScanner::Process() {
    if (m_progress)
        m_progress->SetTotal(static_cast<std::int32_t>(m_pending.size()));
    ThumbnailCache::Batch thumbnails(m_cache);
    CatalogChange change(m_catalog);
    std::int32_t index = 0;
    bool cancelled = false;
    // One thread: everything on this one. More: the workers decode while this thread
    // records, each photo in path order as before.
    std::optional<FactsPipeline> pipeline;
    if (m_workers > 1 && m_pending.size() > 1)
        pipeline.emplace(m_pending, static_cast<int>(std::min<std::size_t>(
                                        static_cast<std::size_t>(m_workers), m_pending.size())));
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        if (Cancelled()) {
            cancelled = true;
            break;
        }
        const PendingPhoto& entry = m_pending[i];
        std::optional<PhotoFileFacts> taken =
            pipeline ? pipeline->Take(i, [this] { return !Cancelled(); }) : LearnFacts(entry);
        if (!taken) {
            cancelled = true;
            break;
        }
        const PhotoFileFacts& fact = *taken;
        if (Cancelled()) {
            cancelled = true;
            break;
        }
        const AssetRef photo = Record(entry, fact);
        if (!photo.IsValid())
            continue;
        if (m_progress && !m_progress->Step(index, true, photo)) {
            cancelled = true;
            break;
        }
        ++index;
    }
    pipeline.reset(); // the workers stop before the commits
    if (m_added)
        m_catalog.AdvanceRoll();
    // Thumbnails first: a kill between the two commits leaves thumbnails of rows that were
    // never recorded (their numbers are handed out again), never rows without thumbnails.
    thumbnails.Done();
    change.Done();
    return !cancelled && !Cancelled();
}

} // namespace kestrova
