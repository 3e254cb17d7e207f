#include "discovery/library_doctor.h"

#include "app/registry_preference_store.h"
#include "catalog/catalog_snapshots.h"
#include "catalog/file_time.h"
#include "catalog/information_sync.h"
#include "catalog/stamp_list.h"
#include "imaging/file_fields.h"
#include "imaging/photo_files.h"
#include "imaging/thumbnail_picture.h"
#include "photo/embedded_information.h"
#include "photo/packet_text.h"
#include "photo/xmp_packet.h"
#include "platform/closing_descriptor.h"
#include "platform/ordered_workers.h"
#include "platform/path_presence.h"

#include <algorithm>
#include <deque>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestrova {
namespace {

constexpr std::string_view kOriginalSuffix = ".orig";
// The local names of the properties the check compares, as any packet spells them.
constexpr std::string_view kComparedNames[] = {"importance", "description", "subject", "relation",
                                               "coverage"};

// Within `path`, or a literal.
std::string_view FolderOf(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view(".")
                                           : path.substr(0, slash == 0 ? 1 : slash);
}

bool IsEmptyFolder(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    bool empty = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

// A photo's folder is on a medium that is not mounted when the folder is gone and the
// nearest folder still there is an empty one (the mount point left behind) or lies where
// the system mounts removable media.
bool OnUnmountedMedium(const std::string& photoPath) {
    std::string folder(FolderOf(photoPath));
    if (PresenceOf(folder) != PathPresence::Absent)
        return false;
    while (folder.size() > 1 && PresenceOf(folder) == PathPresence::Absent)
        folder = std::string(FolderOf(folder));
    if (folder.size() <= 1)
        return false;
    for (const char* root : {"/media", "/mnt", "/run/media"}) {
        const std::string prefix = root;
        if (folder == prefix || folder.compare(0, prefix.size() + 1, prefix + "/") == 0)
            return true;
    }
    return IsEmptyFolder(folder);
}

// The catalog's items of a list field as a write puts them into the packet: one item a
// stamp, empty texts left out.
std::vector<std::string> CatalogItems(const PhotoStamps& stamps, std::int32_t type) {
    std::vector<std::string> items;
    items.reserve(static_cast<std::size_t>(stamps.Count(type)));
    for (std::int32_t i = 0; i < stamps.Count(type); ++i) {
        std::string text = stamps.Value(type, i).Text();
        if (!text.empty())
            items.push_back(std::move(text));
    }
    return items;
}

std::string LastWriteText(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// What is learnt of one photo file away from the catalog: whether it is there, its last
// write, and its packet, scanned when it is in the program's own form.
struct FileLook {
    bool there = false; // a regular file
    timespec lastWrite{};
    bool walkable = false; // a JPEG the segment reader can walk
    // The packet names one of the compared properties: only then can it say anything of
    // them, which is all a parse would find.
    bool mayHoldFields = false;
    std::string packet;                       // kept only for Exempi's parse
    std::optional<PacketInformation> ownForm; // nothing: Exempi must parse it
    // When the folder was asked for and could be read: the names in it of original copies
    // of photos, sorted.
    std::optional<std::vector<std::string>> originals;
};

// The names in the open folder `dir` that are a photo's name with ".orig" added, sorted.
std::vector<std::string> OriginalCopies(DIR* dir) {
    std::vector<std::string> originals;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() > kOriginalSuffix.size() && name.ends_with(kOriginalSuffix) &&
            IsPhotoPath(std::string(name.substr(0, name.size() - kOriginalSuffix.size()))))
            originals.emplace_back(name);
    }
    std::sort(originals.begin(), originals.end());
    return originals;
}

// The folder of the photos a thread last looked at, kept open: a library's photos come
// folder by folder, and a name looked up in the open folder saves walking the whole path
// again for each photo.
class FolderCursor {
public:
    FolderCursor() = default;
    FolderCursor(const FolderCursor&) = delete;
    FolderCursor& operator=(const FolderCursor&) = delete;
    ~FolderCursor() { Close(); }

    // The descriptor of `path`'s folder and the name within it; AT_FDCWD and the whole
    // path when the folder does not open (the lookup of the path then says why).
    std::pair<int, const char*> Enter(const std::string& path) {
        const std::size_t slash = path.rfind('/');
        const std::string_view folder = FolderOf(path);
        const char* name = slash == std::string::npos ? path.c_str() : path.c_str() + slash + 1;
        if (m_fd < 0 || folder != m_folder) {
            Close();
            m_folder.assign(folder);
            m_fd = ::open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        if (m_fd < 0)
            return {AT_FDCWD, path.c_str()};
        return {m_fd, name};
    }

    // The original copies in the folder last entered; nothing when it cannot be read.
    std::optional<std::vector<std::string>> OriginalCopiesHere() const {
        if (m_fd < 0)
            return std::nullopt;
        const int listing = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!dir) {
            if (listing >= 0)
                ::close(listing);
            return std::nullopt;
        }
        std::vector<std::string> originals = OriginalCopies(dir);
        ::closedir(dir);
        return originals;
    }

private:
    void Close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    std::string m_folder;
    int m_fd = -1;
};

// What a thread keeps from one photo file to the next.
struct Looker {
    FolderCursor folder;
    std::string packet; // its room is used again for each file
};

// Stat, and for a photo not marked missing its packet: blocking file work, any thread.
// `listFolder`: also list the photo's folder for original copies.
FileLook LookAt(Looker& looker, const std::string& path, bool readPacket, bool listFolder) {
    FolderCursor& folder = looker.folder;
    FileLook look;
    struct stat info {};
    const auto [at, name] = folder.Enter(path);
    if (listFolder)
        look.originals = folder.OriginalCopiesHere();
    // The file is opened first and asked about through its descriptor: the name is
    // looked up once. (Non-blocking: a pipe named like a photo must not stop the pass.)
    const ClosingDescriptor file{
        readPacket ? ::openat(at, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY) : -1};
    const bool known =
        file.fd >= 0 ? ::fstat(file.fd, &info) == 0 : ::fstatat(at, name, &info, 0) == 0;
    look.there = known && S_ISREG(info.st_mode);
    look.lastWrite = info.st_mtim;
    if (!look.there || file.fd < 0)
        return look; // not there, marked missing, or there but not to be read
    std::string& packet = looker.packet;
    try {
        ReadXmpPacket(file.fd, static_cast<std::uint64_t>(info.st_size), packet);
    } catch (const std::exception&) {
        return look; // not a JPEG the segment reader can walk: nothing to compare
    }
    look.walkable = true;
    if (packet.empty())
        return look;
    // A packet in the program's own form is read at once; any other is parsed only when
    // it names one of the compared properties, since only then can it say anything of
    // them, and only then is it kept for the parse.
    look.ownForm = ReadOwnFormPacket(packet);
    look.mayHoldFields =
        look.ownForm ||
        std::any_of(std::begin(kComparedNames), std::end(kComparedNames),
                    [&](std::string_view name) { return PacketMentions(packet, name); });
    if (look.mayHoldFields && !look.ownForm)
        look.packet = packet;
    return look;
}

// A photo file to look at, named by a path that outlives the look (it is kept with the
// photo until its look is taken).
struct LookJob {
    const std::string* path = nullptr;
    bool readPacket = false;
    bool listFolder = false;
};

// The threads that look at the photo files in the order they are added, at most kAhead
// ahead of the one taken, while the calling thread reads the catalog; the calling thread
// looks at files too whenever the one it takes is not done (with no threads, at each).
// A look costs as little as a lock and a wake-up would: sleeping threads are woken once a
// batch of files waits, and the files of one folder that follow each other go to one
// thread together, so that each folder is opened by fewer threads.
using FileLookPool = OrderedWorkers<LookJob, FileLook, Looker>;
constexpr std::size_t kAhead = 256;
constexpr std::size_t kWakeBatch = 32;
constexpr std::size_t kRun = 16;

// The catalog's information against the program's own properties in the file.
void CompareInformation(const PhotoStamps& stamps, const std::string& path, FileLook& look,
                        std::time_t catalogWrite, std::vector<DoctorFinding>& findings) {
    if (!look.walkable)
        return;
    constexpr std::int32_t kCompared[] = {kStampRating, kStampNote, kStampThing, kStampEvent,
                                          kStampPersonalPlace};
    if (!look.mayHoldFields && std::none_of(std::begin(kCompared), std::end(kCompared),
                                            [&](std::int32_t type) { return stamps.Count(type); }))
        return; // nothing on either side, as with most photos nobody has described yet
    const std::time_t fileWrite = look.lastWrite.tv_sec;
    PacketInformation inFile;
    if (look.mayHoldFields) {
        std::optional<PacketInformation> parsed =
            look.ownForm ? std::move(look.ownForm) : ParseInformationPacket(look.packet, nullptr);
        if (!parsed) {
            findings.push_back({DoctorCheck::InformationDiffers, path,
                                "the file's information (XMP) does not parse", stamps.AssetID()});
            return;
        }
        inFile = std::move(*parsed);
    }
    const int rating = stamps.Count(kStampRating) > 0 ? stamps.Value(kStampRating, 0).Number() : 0;
    const std::string note = stamps.Count(kStampNote) > 0 ? stamps.Value(kStampNote, 0).Text() : "";
    struct Field {
        const char* name;
        bool inCatalog;
        bool inFile;
        bool same;
    };
    const auto list = [&](const char* name, std::int32_t type,
                          const std::vector<std::string>& fileItems) {
        const std::vector<std::string> catalogItems = CatalogItems(stamps, type);
        return Field{name, !catalogItems.empty(), !fileItems.empty(), catalogItems == fileItems};
    };
    const Field fields[] = {
        {"rating", rating != 0, inFile.rating != 0, rating == inFile.rating},
        {"caption", !note.empty(), !inFile.note.empty(), note == inFile.note},
        list("subjects", kStampThing, inFile.things),
        list("events", kStampEvent, inFile.events),
        list("places", kStampPersonalPlace, inFile.places),
    };
    std::string differs, lacks;
    for (const Field& field : fields) {
        if (field.same)
            continue;
        std::string& into = field.inCatalog && !field.inFile ? lacks : differs;
        into += (into.empty() ? "" : ", ") + std::string(field.name);
    }
    if (!differs.empty()) {
        const bool fileNewer = fileWrite > catalogWrite;
        findings.push_back({DoctorCheck::InformationDiffers, path,
                            differs + " differ; the " + (fileNewer ? "file" : "catalog") +
                                " changed last (file " + LastWriteText(fileWrite) + ", catalog " +
                                LastWriteText(catalogWrite) + ")",
                            stamps.AssetID()});
    } else if (!lacks.empty()) {
        findings.push_back({DoctorCheck::InformationNotInFile, path,
                            "the file lacks the catalog's " + lacks, stamps.AssetID(), true, true});
    }
}

// `listings`: the original copies of each folder that could be read, among them those of
// `folders`, the folders of the photos that are there.
void FindOrphanOriginals(PhotoCatalog& catalog, const std::set<std::string>& folders,
                         const std::map<std::string, std::vector<std::string>>& listings,
                         std::vector<DoctorFinding>& findings) {
    for (const std::string& folder : folders) {
        const auto listing = listings.find(folder);
        if (listing == listings.end())
            continue;
        const std::string prefix = folder == "/" ? folder : folder + "/";
        for (const std::string& name : listing->second) {
            const std::string photo = prefix + name.substr(0, name.size() - kOriginalSuffix.size());
            if (!catalog.FindAssetByPath(photo).IsValid())
                findings.push_back({DoctorCheck::OrphanOriginal, prefix + name,
                                    "an original copy whose photo is not in the catalog"});
        }
    }
}

struct SharpenedCount {
    int sharpened = 0;
    int unreadable = 0;
};

// Makes the thumbnails of the box's own size again at the stored box: the photos are read
// on a few threads, a batch at a time, and the thumbnails stored on this one.
SharpenedCount SharpenThumbnails(PhotoCatalog& catalog, ThumbnailCache& cache) {
    SharpenedCount count;
    struct Job {
        std::int32_t id;
        std::string path;
        std::vector<std::uint8_t> jpeg;
    };
    std::vector<Job> jobs;
    for (const std::int32_t id : cache.RowsToSharpen()) {
        const AssetRef photo = catalog.FindAssetByID(id);
        if (!photo.IsValid())
            continue; // no photo: nothing to make it from, and nothing shows it
        if (photo.Missing() != 0) {
            ++count.unreadable;
            continue;
        }
        jobs.push_back({id, photo.FullPath(), {}});
    }
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    constexpr std::size_t kBatch = 64;
    ThumbnailCache::Batch batch(cache);
    for (std::size_t from = 0; from < jobs.size(); from += kBatch) {
        const std::size_t to = std::min(jobs.size(), from + kBatch);
        std::atomic<std::size_t> next = from;
        {
            std::vector<std::jthread> workers;
            for (int t = 0; t < threads; ++t)
                workers.emplace_back([&] {
                    for (std::size_t i = next++; i < to; i = next++)
                        jobs[i].jpeg = MakeThumbnailJpeg(jobs[i].path);
                });
        }
        for (std::size_t i = from; i < to; ++i) {
            if (jobs[i].jpeg.empty())
                ++count.unreadable;
            else if (cache.Sharpen(jobs[i].id, jobs[i].jpeg))
                ++count.sharpened;
            std::vector<std::uint8_t>().swap(jobs[i].jpeg);
        }
    }
    batch.Done();
    return count;
}

} // namespace

const char* DoctorCheckName(DoctorCheck check) {
    switch (check) {
    case DoctorCheck::CatalogIntegrity:
        return "catalog";
    case DoctorCheck::ThumbnailIntegrity:
        return "thumbnail-file";
    case DoctorCheck::MissingPhoto:
        return "missing";
    case DoctorCheck::UnmountedPhoto:
        return "unmounted";
    case DoctorCheck::PhotoIsBack:
        return "back";
    case DoctorCheck::OrphanOriginal:
        return "orphan-original";
    case DoctorCheck::InformationDiffers:
        return "information-differs";
    case DoctorCheck::InformationNotInFile:
        return "information-not-in-file";
    case DoctorCheck::InformationConflict:
        return "information-conflict";
    case DoctorCheck::StaleThumbnail:
        return "stale-thumbnail";
    case DoctorCheck::PreferenceFile:
        return "preferences";
    case DoctorCheck::SmallThumbnails:
        return "small-thumbnails";
    }
    return "?";
}

bool DoctorReport::Healthy() const {
    return std::none_of(findings.begin(), findings.end(),
                        [](const DoctorFinding& f) { return f.needsCare; });
}

DoctorReport ExamineLibrary(PhotoCatalog& catalog, ThumbnailCache& cache,
                            const std::string& preferenceFile, int fileReaders) {
    DoctorReport report;
    auto& findings = report.findings;
    // The integrity checks read every page of both files, each from a connection of its
    // own: on a thread while the photos are looked at. Their findings come first.
    std::vector<DoctorFinding> integrityFindings;
    std::exception_ptr integrityFailure;
    const auto checkIntegrity = [&, catalogPath = catalog.Path(),
                                 cachePath = cache.IsOpen() ? cache.Path() : std::string()] {
        try {
            const auto integrity = [&](DoctorCheck check, const std::string& path) {
                try {
                    // The thumbnail file gets the quick check: an index entry that does not
                    // match its row costs a thumbnail at most, and matching them would read
                    // every thumbnail twice over.
                    const std::string answer = check == DoctorCheck::ThumbnailIntegrity
                                                   ? QuickCheckDatabase(path)
                                                   : CheckDatabaseIntegrity(path);
                    if (answer != "ok")
                        integrityFindings.push_back({check, path, answer});
                } catch (const std::exception& error) {
                    integrityFindings.push_back({check, path, error.what()});
                }
            };
            integrity(DoctorCheck::CatalogIntegrity, catalogPath);
            if (!cachePath.empty())
                integrity(DoctorCheck::ThumbnailIntegrity, cachePath);
        } catch (...) {
            integrityFailure = std::current_exception();
        }
    };

    struct stat catalogInfo {};
    const std::time_t catalogWrite =
        ::stat(catalog.Path().c_str(), &catalogInfo) == 0 ? catalogInfo.st_mtime : 0;
    std::set<std::string> folders; // of the photos that are there
    std::string lastFolder;        // photos of one folder mostly come together
    // Each folder of a photo not marked missing is listed once, by the thread that looks
    // at its first photo, while the walk goes on.
    std::set<std::string> listed;
    std::string lastListed;
    std::map<std::string, std::vector<std::string>> listings;
    {
        // Every lookup in one transaction of each file, as a re-scan does: the thumbnail
        // file's opens with a write to no row (the cache has no reading scope), which
        // changes nothing.
        CatalogReading reading(catalog);
        std::optional<ThumbnailCache::Batch> lookups;
        // Joined before the thumbnail file's transaction ends, on every way out. Started
        // first, so that no core waits while this thread reads the thumbnails' stamps.
        std::jthread integrity(checkIntegrity);
        ThumbnailCache::StampTable thumbnails;
        if (cache.IsOpen()) {
            lookups.emplace(cache);
            cache.SetTimeStamp(-1, FileTime{});
            thumbnails = cache.AllTimeStamps();
        }
        struct Photo {
            PhotoStamps stamps;
            std::int32_t missing;
            std::string path;
        };
        std::deque<Photo> photos; // each with its file in the pool, in the same order
        const auto finish = [&](Photo& photo, FileLook look) {
            const std::int32_t id = photo.stamps.AssetID();
            const std::string& path = photo.path;
            if (look.originals)
                listings.emplace(std::string(FolderOf(path)), std::move(*look.originals));
            if (photo.missing != 0) {
                if (look.there)
                    findings.push_back({DoctorCheck::PhotoIsBack, path,
                                        "marked missing, but the file is there", id, false});
                else if (OnUnmountedMedium(path))
                    findings.push_back({DoctorCheck::UnmountedPhoto, path,
                                        "its folder's medium is not mounted", id, false});
                else
                    findings.push_back({DoctorCheck::MissingPhoto, path, "the file is gone", id});
                return;
            }
            if (!look.there)
                return; // the next import marks it
            if (const std::string_view folder = FolderOf(path);
                folders.empty() || folder != lastFolder) {
                lastFolder.assign(folder);
                folders.insert(lastFolder);
            }
            if (cache.IsOpen()) {
                const std::optional<FileTime> stamp = thumbnails.Find(id);
                const FileTime lastWrite =
                    FileTimeFromUnix(look.lastWrite.tv_sec, look.lastWrite.tv_nsec);
                if (!stamp || lastWrite > *stamp)
                    findings.push_back(
                        {DoctorCheck::StaleThumbnail, path,
                         !stamp ? "no thumbnail" : "the thumbnail is older than the photo", id,
                         true, true});
            }
            CompareInformation(photo.stamps, path, look, catalogWrite, findings);
        };
        // The calling thread looks at files too, and the integrity checks have a thread of
        // their own: one reader a core beyond the first, at most two.
        const int cores = static_cast<int>(std::thread::hardware_concurrency());
        FileLookPool::Options options;
        options.threads = fileReaders >= 0 ? fileReaders : std::clamp(cores - 1, 0, 2);
        options.ahead = kAhead;
        options.wakeBatch = kWakeBatch;
        options.run = kRun;
        FileLookPool pool(
            options,
            [](Looker& looker, const LookJob& job) {
                return LookAt(looker, *job.path, job.readPacket, job.listFolder);
            },
            [](const LookJob& before, const LookJob& next) {
                return FolderOf(*before.path) == FolderOf(*next.path);
            });
        PhotoStampsWalk walk(catalog);
        while (walk.Next()) {
            if (!walk.Stamps().IsValid())
                continue;
            ++report.photosChecked;
            std::string path = walk.Stamps().Path().FullPath(catalog);
            bool listFolder = false;
            if (walk.Missing() == 0) {
                if (const std::string_view folder = FolderOf(path);
                    listed.empty() || folder != lastListed) {
                    lastListed.assign(folder);
                    listFolder = listed.insert(lastListed).second;
                }
            }
            photos.push_back({walk.TakeStamps(), walk.Missing(), std::move(path)});
            // The path stays where it is until the look is taken: a deque's elements do
            // not move when others are added or removed at its ends.
            pool.Add({&photos.back().path, walk.Missing() == 0, listFolder});
            if (pool.Waiting() == pool.Ahead()) {
                finish(photos.front(), pool.Take());
                photos.pop_front();
            }
        }
        for (; !photos.empty(); photos.pop_front())
            finish(photos.front(), pool.Take());
        integrity.join();
        if (integrityFailure)
            std::rethrow_exception(integrityFailure);
        findings.insert(findings.begin(), integrityFindings.begin(), integrityFindings.end());
        if (lookups)
            lookups->Done();
    }
    FindOrphanOriginals(catalog, folders, listings, findings);
    for (const InformationConflict& conflict : InformationConflicts(catalog)) {
        const AssetRef photo = catalog.FindAssetByID(conflict.assetId);
        if (photo.IsValid())
            findings.push_back({DoctorCheck::InformationConflict, photo.FullPath(), conflict.text,
                                conflict.assetId, true});
    }
    if (cache.IsOpen()) {
        if (const std::size_t small = cache.RowsToSharpen().size(); small > 0)
            findings.push_back({DoctorCheck::SmallThumbnails, cache.Path(),
                                std::to_string(small) +
                                    (small == 1 ? " thumbnail" : " thumbnails") +
                                    " made at the thumbnail box's own size, not at twice it",
                                -1, false, true});
    }
    if (!preferenceFile.empty()) {
        RegistryPreferenceStore store(RegistryPreferenceStore::Root::CurrentUser, preferenceFile);
        for (const std::string& problem : store.Problems())
            findings.push_back({DoctorCheck::PreferenceFile, preferenceFile, problem});
    }
    return report;
}

std::vector<DoctorRepair> RepairLibrary(PhotoCatalog& catalog, ThumbnailCache& cache,
                                        const DoctorReport& report) {
    // The repairs copy the catalog's information into photo files: a damaged catalog's
    // would spread its damage.
    catalog.CheckIntegrity();
    std::vector<DoctorRepair> repairs;
    for (const DoctorFinding& finding : report.findings) {
        if (!finding.repairable)
            continue;
        DoctorRepair repair{finding};
        if (finding.check == DoctorCheck::StaleThumbnail) {
            // The file's time first: a write after it makes the thumbnail stale again.
            FileTime lastWrite;
            const bool timed = FileTimeOfLastWrite(finding.subject, lastWrite);
            const std::vector<std::uint8_t> jpeg = MakeThumbnailJpeg(finding.subject);
            if (jpeg.empty() || !timed) {
                repair.result = "the photo cannot be decoded";
            } else {
                cache.PutEncoded(finding.assetId, jpeg, lastWrite);
                repair.done = true;
                repair.result = "thumbnail made again";
            }
        } else if (finding.check == DoctorCheck::SmallThumbnails) {
            const SharpenedCount count = SharpenThumbnails(catalog, cache);
            repair.done = count.unreadable == 0;
            repair.result = std::to_string(count.sharpened) + " made again at twice the size";
            if (count.unreadable > 0)
                repair.result += "; " + std::to_string(count.unreadable) +
                                 " kept as they are: their photos cannot be read";
        } else if (finding.check == DoctorCheck::InformationNotInFile) {
            std::string failure;
            const AssetRef photo = catalog.FindAssetByPath(finding.subject);
            if (WriteInformation(catalog, photo, &failure)) {
                repair.done = true;
                repair.result = "the catalog's information written into the file";
            } else {
                repair.result = failure;
            }
        }
        repairs.push_back(std::move(repair));
    }
    return repairs;
}

} // namespace kestrova
