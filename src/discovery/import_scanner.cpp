#include "discovery/import_scanner.h"

#include "app/diagnostic_log.h"
#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/import_progress.h"
#include "imaging/clip_frame.h"
#include "imaging/content_fingerprint.h"
#include "imaging/file_fields.h"
#include "imaging/photo_companions.h"
#include "imaging/photo_files.h"
#include "imaging/photo_format.h"
#include "imaging/photo_image.h"
#include "imaging/sidecar_files.h"
#include "imaging/thumbnail_picture.h"
#include "imaging/video_clip.h"
#include "photo/embedded_information.h"
#include "platform/ascii_case.h"
#include "platform/durable_file.h"
#include "platform/ordered_workers.h"
#include "platform/path_presence.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestrova {

namespace {

// The clip half of a Live Photo: QuickTime, as phones write it.
bool IsLivePhotoClipName(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot != std::string_view::npos && EqualsIgnoringAsciiCase(name.substr(dot), ".mov");
}

std::string_view StemOf(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// The first name in the folder of `path` that has the stem of `path`'s name and passes
// `wanted`; empty when none (or the folder cannot be read). For single files a watcher
// reports, where the scan's listing of the folder is not at hand.
std::string SiblingWithStem(const std::string& path, bool (*wanted)(std::string_view)) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    const std::string folder = path.substr(0, slash + 1);
    const std::string_view stem = StemOf(std::string_view(path).substr(slash + 1));
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return {};
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name[0] == '.' || StemOf(name) != stem ||
            name == std::string_view(path).substr(slash + 1) || !wanted(name))
            continue;
        found = folder + std::string(name);
        break;
    }
    ::closedir(dir);
    return found;
}

bool IsPhotoName(std::string_view name) {
    return IsPhotoPath(name);
}

// The still a Live Photo clip belongs to (its path), or empty.
std::string StillBesideClip(const std::string& clipPath) {
    return SiblingWithStem(clipPath, &IsPhotoName);
}

// A still's Live Photo clip (its file name), or empty.
std::string ClipBesideStill(const std::string& stillPath) {
    const std::optional<std::string> clip = LivePhotoClipOf(stillPath);
    return clip ? clip->substr(clip->rfind('/') + 1) : std::string();
}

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

// A clip's facts: its container's headers (the recording date stands in for the camera
// date), the thumbnail of its representative frame, and what went wrong when either
// failed.
void LearnClipFacts(const std::string& path, PhotoFileFacts& facts) {
    try {
        facts.clip = ProbeClip(path);
        facts.information.cameraDate.when = facts.clip->recorded;
        // What another program wrote into the clip's sidecar (a sidecar that cannot be read
        // leaves the card empty).
        if (std::optional<std::string> sidecar = ReadSidecarPacket(path))
            facts.information.packet = std::move(*sidecar);
        facts.thumbnail = ClipThumbnailJpeg(path);
    } catch (const std::domain_error& e) {
        facts.thumbnail.clear();
        facts.failure = e.what();
    } catch (const std::runtime_error& e) {
        facts.thumbnail.clear();
        facts.failure = e.what();
    }
    try {
        facts.fingerprint = FingerprintOfFile(path);
    } catch (const std::exception&) {
        facts.fingerprint = {};
    }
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
    if (IsClipPath(entry.path)) {
        LearnClipFacts(entry.path, facts);
        return facts;
    }
    // A known photo's too: its file changed, maybe by another program that described it.
    try {
        facts.information = ReadPhotoInformationFields(entry.path);
        facts.informationRead = true;
    } catch (const std::exception&) {
        // Not a file its format's reader can walk: no camera date, no information.
        facts.information = {};
    }
    ThumbnailAndFingerprint made = MakeThumbnailAndFingerprint(entry.path);
    facts.thumbnail = std::move(made.thumbnail);
    facts.thumbnailScale = made.scale;
    facts.fingerprint = made.fingerprint;
    if (PhotoFormatOfPath(entry.path) != PhotoFormat::Jpeg)
        facts.failure = std::move(made.failure); // JPEG keeps its one text
    return facts;
}

namespace {} // namespace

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
    for (std::string path : sorted) {
        auto slash = path.rfind('/');
        if (slash == std::string::npos || slash + 1 >= path.size() || path[slash + 1] == '.' ||
            !IsCataloguedPath(path))
            continue;
        // A Live Photo's clip stands for its still, as in the scan.
        std::string pairedClip;
        if (IsLivePhotoClipName(path)) {
            const std::string still = StillBesideClip(path);
            if (!still.empty()) {
                pairedClip = path.substr(slash + 1);
                path = still;
            }
        }
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (!known || path.compare(0, slash + 1, prefix) != 0 || prefix.size() != slash + 1) {
            prefix = path.substr(0, slash + 1);
            known = m_catalog.LookUpFolder(prefix);
        }
        if (pairedClip.empty())
            pairedClip = ClipBesideStill(path);
        Consider(*known, prefix, path.substr(slash + 1), NotBefore1970(info.st_mtim.tv_sec),
                 FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec), pairedClip);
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
        bool temporaries = false;
        while (const dirent* entry = ::readdir(dir)) {
            if (Cancelled())
                break;
            // Hidden entries (and "." and "..") are left alone, but for the temporaries of
            // writes killed here, which hold a whole photo each.
            if (entry->d_name[0] == '.') {
                temporaries = temporaries || IsProgramTemporaryName(entry->d_name);
                continue;
            }
            Entry found{entry->d_name};
            const bool maybeFolder =
                entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
            if (!maybeFolder && !IsCataloguedPath(found.name))
                continue; // a file that is no photo or clip costs nothing more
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
            } else if (S_ISREG(info.st_mode) && IsCataloguedPath(found.name)) {
                found.lastWrite = NotBefore1970(info.st_mtim.tv_sec);
                found.stamp = FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
            } else {
                continue;
            }
            entries.push_back(std::move(found));
        }
        ::closedir(dir);
        if (temporaries)
            RemoveStaleTemporaries(folder);
    }
    // A RAW file shot beside a JPEG of the same name is one photo with it: the JPEG is
    // catalogued, the RAW travels with it (imaging/photo_companions.h).
    if (std::vector<std::string> names; true) {
        for (const Entry& entry : entries)
            if (!entry.isFolder)
                names.push_back(entry.name);
        const std::vector<std::string> paired = PairedRawNames(names);
        if (!paired.empty())
            std::erase_if(entries, [&](const Entry& entry) {
                return !entry.isFolder &&
                       std::find(paired.begin(), paired.end(), entry.name) != paired.end();
            });
    }
    // A Live Photo: a still and a QuickTime clip of the same name are one item, the still,
    // which carries the clip's name; the clip is not catalogued on its own (and travels
    // with the still: imaging/photo_companions.h).
    std::map<std::string, std::string> pairedClips; // still's name -> clip's name
    {
        // Copies, not views: the erase below moves the entries' names.
        std::map<std::string, std::string, std::less<>> stills; // name without extension
        for (const Entry& entry : entries)
            if (!entry.isFolder && IsPhotoPath(entry.name))
                stills.emplace(std::string(StemOf(entry.name)), entry.name);
        std::erase_if(entries, [&](const Entry& entry) {
            if (entry.isFolder || !IsLivePhotoClipName(entry.name))
                return false;
            const auto still = stills.find(StemOf(entry.name));
            if (still == stills.end())
                return false;
            pairedClips.emplace(still->second, entry.name);
            return true;
        });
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
        const auto paired = pairedClips.find(entry.name);
        Consider(*known, prefix, entry.name, entry.lastWrite, entry.stamp,
                 paired == pairedClips.end() ? std::string() : paired->second);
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
                             const std::string& name, std::time_t lastWrite, const FileTime& stamp,
                             const std::string& pairedClip) {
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
        // A clip copied beside a still already catalogued since the last import (looked at
        // only for stills with a clip, so that a re-scan of photos reads nothing more).
        if (!pairedClip.empty()) {
            AssetRef still(known.photo);
            ClipFields fields = still.Clip();
            if (fields.pairedClip != pairedClip) {
                fields.pairedClip = pairedClip;
                still.SetClip(fields);
            }
        }
        return;
    }
    std::string path = prefix + name;
    WriteLog("New photo found:%s\n", path.c_str());
    WriteLog("Thumbnail needed for: %s\n", path.c_str());
    m_pending.push_back(PendingPhoto{std::move(path), lastWrite, false, pairedClip});
}

FileTime ImportScanner::ThumbnailStamp(std::int32_t assetId) {
    if (!m_stamps && --m_stampLookupsLeft < 0)
        m_stamps = m_cache.AllTimeStamps();
    return m_stamps ? m_stamps->Of(assetId) : m_cache.TimeStamp(assetId);
}

void ImportScanner::RecordClip(AssetRef item, const PhotoFileFacts& facts,
                               const std::string& pairedClip) {
    ClipFields fields;
    if (facts.clip) {
        fields.durationMs = facts.clip->durationMs;
        fields.frameWidth = facts.clip->width;
        fields.frameHeight = facts.clip->height;
        fields.fileBytes = static_cast<std::int64_t>(facts.clip->fileBytes);
    }
    fields.pairedClip = pairedClip;
    if (fields != item.Clip())
        item.SetClip(fields);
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
        // Another program that changed the file may have changed what it says: the
        // catalog reads it again, unless its own change is the later one.
        if (fact.informationRead && TakeChangedFile(m_catalog, photo, fact.information,
                                                    fact.lastWrite) == FileChange::ReadAgain)
            ++m_readAgain;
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
    if (IsClipPath(entry.path) || !entry.pairedClip.empty())
        RecordClip(photo, fact, entry.pairedClip);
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
    // One thread: everything on this one. More: worker threads that live for this call
    // learn the facts of the photos in path order, at most kAhead ahead of the one this
    // thread records, so that decoding the next photos overlaps with recording the last.
    using Workers = OrderedWorkers<std::size_t, PhotoFileFacts>;
    std::optional<Workers> workers;
    if (m_workers > 1 && m_pending.size() > 1) {
        Workers::Options options;
        options.threads = static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(m_workers), m_pending.size()));
        options.ahead = kAhead;
        workers.emplace(options,
                        [this](int&, const std::size_t& i) { return LearnFacts(m_pending[i]); });
    }
    std::size_t added = 0;
    for (std::size_t i = 0; i < m_pending.size(); ++i) {
        if (Cancelled()) {
            cancelled = true;
            break;
        }
        const PendingPhoto& entry = m_pending[i];
        std::optional<PhotoFileFacts> taken;
        if (workers) {
            while (added < m_pending.size() && workers->Waiting() < workers->Ahead())
                workers->Add(added++);
            // While it waits, the progress display is asked again every kWaitSlice.
            taken = workers->TakeWaiting([this] { return !Cancelled(); }, kWaitSlice);
        } else {
            taken = LearnFacts(entry);
        }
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
    workers.reset(); // the workers stop before the commits
    if (m_added)
        m_catalog.AdvanceRoll();
    // Thumbnails first: a kill between the two commits leaves thumbnails of rows that were
    // never recorded (their numbers are handed out again), never rows without thumbnails.
    thumbnails.Done();
    change.Done();
    return !cancelled && !Cancelled();
}

} // namespace kestrova
