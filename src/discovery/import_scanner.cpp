#include "discovery/import_scanner.h"

#include "app/diagnostic_log.h"
#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/import_progress.h"
#include "imaging/photo_files.h"
#include "imaging/photo_image.h"
#include "photo/embedded_information.h"

#include <algorithm>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestrova {

// What the workers learn about one pending photo file; the calling thread records it.
struct PhotoFileFacts {
    bool exists = false;
    std::time_t created = 0; // birth time where the file system keeps one, else last write
    std::time_t lastWrite = 0;
    std::time_t cameraDate = 0;
    std::string packet;
    std::vector<std::uint8_t> thumbnail; // empty: the photo could not be decoded
};

namespace {

// Photos handed to the workers at a time: enough to keep both cores busy, small enough
// that memory does not grow with the number of photos and that a cancel stops soon.
constexpr std::size_t kBatch = 16;

std::time_t NotBefore1970(std::time_t t) {
    return t < 0 ? 0 : t;
}

PhotoFileFacts LearnFacts(const PendingPhoto& entry) {
    PhotoFileFacts facts;
    struct statx info {};
    if (::statx(AT_FDCWD, entry.path.c_str(), 0, STATX_MTIME | STATX_BTIME | STATX_TYPE, &info) !=
            0 ||
        !S_ISREG(info.stx_mode))
        return facts; // vanished since the scan
    facts.exists = true;
    facts.lastWrite = NotBefore1970(info.stx_mtime.tv_sec);
    facts.created =
        (info.stx_mask & STATX_BTIME) ? NotBefore1970(info.stx_btime.tv_sec) : facts.lastWrite;
    if (!entry.known) {
        try {
            if (auto image = CreatePhotoForFile(entry.path))
                image->ReadEmbedded(&facts.cameraDate, &facts.packet);
        } catch (const std::exception&) {
            // Not a JPEG the segment reader can walk: no camera date, no packet.
            facts.cameraDate = 0;
            facts.packet.clear();
        }
    }
    facts.thumbnail = MakeThumbnailJpeg(entry.path);
    return facts;
}

} // namespace

ImportScanner::ImportScanner(std::string rootFolder, PhotoCatalog& catalog, ThumbnailCache& cache,
                             ImportProgress* progress, bool removableMedia)
    : m_root(std::move(rootFolder)), m_catalog(catalog), m_cache(cache), m_progress(progress),
      m_removableMedia(removableMedia),
      m_workers(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 2u))) {
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
    // One change for the Missing flags of the whole scan; it also keeps every lookup in
    // one read transaction, which is what makes a re-scan cheap.
    CatalogChange change(m_catalog);
    // The same for the thumbnail cache: its transaction opens now (a write to no row), so
    // that every staleness lookup reads inside it instead of taking the file's lock anew,
    // which costs twenty times the lookup.
    ThumbnailCache::Batch lookups(m_cache);
    m_cache.SetTimeStamp(-1, FileTime{});
    Search(m_root);
    lookups.Done();
    change.Done();
    std::sort(m_pending.begin(), m_pending.end(),
              [](const PendingPhoto& a, const PendingPhoto& b) { return a.path < b.path; });
    m_pending.erase(
        std::unique(m_pending.begin(), m_pending.end(),
                    [](const PendingPhoto& a, const PendingPhoto& b) { return a.path == b.path; }),
        m_pending.end());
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
    if (::stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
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
        if (fd < 0)
            return; // cannot be read: skipped silently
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
    for (const Entry& entry : entries) {
        if (Cancelled())
            return;
        if (entry.isFolder)
            Search(prefix + entry.name);
        else
            Consider(prefix + entry.name, entry.lastWrite, entry.stamp);
    }
}

void ImportScanner::Consider(const std::string& path, std::time_t lastWrite,
                             const FileTime& stamp) {
    ++m_filesFound;
    // One lookup in each file: a photo without a thumbnail row reads the stamp 0, which
    // no file time is before.
    PhotoCatalog::FoundAsset known = m_catalog.LookUpAsset(path);
    if (known.photo.IsValid()) {
        if (stamp > m_cache.TimeStamp(known.assetId)) {
            WriteLog("Thumbnail needed for: %s\n", path.c_str());
            m_pending.push_back(PendingPhoto{path, lastWrite, true});
        }
        if (known.missing != 0)
            known.photo.SetMissing(0);
        return;
    }
    WriteLog("New photo found:%s\n", path.c_str());
    WriteLog("Thumbnail needed for: %s\n", path.c_str());
    m_pending.push_back(PendingPhoto{path, lastWrite, false});
}

void ImportScanner::RecordNewPhoto(const AssetRef& photo, const PhotoFileFacts& facts) {
    StampList(m_catalog, photo, kStampFileCreateDate).SetDate(facts.created, 0, 0);
    if (facts.cameraDate != 0) {
        StampList(m_catalog, photo, kStampCameraDate).SetDate(facts.cameraDate, 0, 0);
        StampList(m_catalog, photo, kStampDate).SetDate(facts.cameraDate, 0, kStampCameraDate);
    } else {
        StampList(m_catalog, photo, kStampDate)
            .SetDate(std::min(facts.lastWrite, facts.created), 0, kStampFileCreateDate);
    }
    if (!facts.packet.empty())
        ReadInformation(m_catalog, photo, facts.packet);
}

bool ImportScanner::Process() {
    if (m_progress)
        m_progress->SetTotal(static_cast<std::int32_t>(m_pending.size()));
    ThumbnailCache::Batch thumbnails(m_cache);
    CatalogChange change(m_catalog);
    std::int32_t index = 0;
    bool cancelled = false;
    std::vector<PhotoFileFacts> facts;
    for (std::size_t start = 0; start < m_pending.size() && !cancelled; start += kBatch) {
        if (Cancelled()) {
            cancelled = true;
            break;
        }
        const std::size_t count = std::min(kBatch, m_pending.size() - start);
        facts.assign(count, PhotoFileFacts{});
        // Decoding and encoding on the workers, this thread being one of them.
        const int workers = std::min<int>(m_workers, static_cast<int>(count));
        auto work = [&](int worker) {
            for (std::size_t i = static_cast<std::size_t>(worker); i < count;
                 i += static_cast<std::size_t>(workers))
                facts[i] = LearnFacts(m_pending[start + i]);
        };
        std::vector<std::jthread> helpers;
        for (int w = 1; w < workers; ++w)
            helpers.emplace_back(work, w);
        work(0);
        helpers.clear(); // joins
        for (std::size_t i = 0; i < count; ++i) {
            if (Cancelled()) {
                cancelled = true;
                break;
            }
            const PendingPhoto& entry = m_pending[start + i];
            const PhotoFileFacts& fact = facts[i];
            AssetRef photo;
            if (entry.known) {
                photo = m_catalog.FindAssetByPath(entry.path);
                if (!photo.IsValid())
                    continue;
                if (!fact.exists) {
                    photo.SetMissing(1); // went away since the scan
                    continue;
                }
            } else {
                if (!fact.exists)
                    continue; // went away since the scan: never recorded
                // Another program may have recorded it since the scan (the scan's lock
                // ended with it); this change holds the lock, so the answer stays true.
                photo = m_catalog.FindAssetByPath(entry.path);
                if (!photo.IsValid()) {
                    photo = m_catalog.AddAsset(entry.path, m_removableMedia);
                    RecordNewPhoto(photo, fact);
                    m_added = true;
                    ++m_newPhotos;
                }
            }
            m_cache.PutEncoded(photo.AssetID(), fact.thumbnail);
            ++m_thumbnailsMade;
            if (m_progress && !m_progress->Step(index, true, photo)) {
                cancelled = true;
                break;
            }
            ++index;
        }
    }
    if (m_added)
        m_catalog.AdvanceRoll();
    // Thumbnails first: a kill between the two commits leaves thumbnails of rows that were
    // never recorded (their numbers are handed out again), never rows without thumbnails.
    thumbnails.Done();
    change.Done();
    return !cancelled && !Cancelled();
}

} // namespace kestrova
