/*
 * Keeps the catalog in step with watched folders, for an event loop that waits on the two
 * descriptors and calls Run when one is readable or the time Run returned has passed. Folder
 * changes first update the rows of photos that moved or vanished, while arriving files pass
 * through an import scanner to worker threads, which read them and queue their facts. Run records
 * those results in batches on the calling thread, so the workers are handed no catalog. One
 * scanner serves a whole burst of arrivals and is dropped after a quiet gap.
 */
#include "discovery/live_library.h"

#include "app/diagnostic_log.h"
#include "app/string_table.h"
#include "catalog/photo_catalog.h"
#include "catalog/thumbnail_cache.h"
#include "discovery/photo_folders.h"
#include "imaging/photo_files.h"
#include "platform/path_presence.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <dirent.h>
#include <mutex>
#include <set>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kestrova {

namespace {

using Clock = std::chrono::steady_clock;

// A batch of recorded photos: at most this many, gathered for at most this long.
constexpr std::size_t kBatchPhotos = 200;
constexpr std::chrono::milliseconds kGatherTime{250};

constexpr int kTreeGoneText = 23100;
constexpr int kTreeBackText = 23101;

// The trailing slash lets a name be appended directly and keeps a path prefix from matching a
// sibling: "/pics/" is no prefix of "/pics2/a.jpg". An empty name becomes "/".
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder.push_back('/');
    return folder;
}

// Every photo file of a tree, hidden names left out, each folder entered once.
std::vector<std::string> PhotoFilesOf(const std::string& top) {
    std::vector<std::string> files;
    std::vector<std::string> stack{WithSlash(top)};
    // stat follows symbolic links, so a link back to a parent folder would make the walk endless.
    // The device and inode pair shows that a folder was entered before, whatever path led to it.
    std::set<std::pair<dev_t, ino_t>> visited;
    while (!stack.empty()) {
        const std::string folder = std::move(stack.back());
        stack.pop_back();
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            !visited.emplace(info.st_dev, info.st_ino).second)
            continue;
        // A folder that cannot be opened is passed over without an error, so the list can be
        // shorter than the tree. A path's absence from it is no proof that the photo is gone;
        // MarkTreeGone asks PresenceOf for that.
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string path = folder + entry->d_name;
            // Spares a stat for files that are not catalogued. A link, or an entry whose type the
            // file system does not report, may still be a folder and has to go on to stat.
            const bool maybeFolder =
                entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
            if (!maybeFolder && !IsCataloguedPath(path))
                continue;
            struct stat child {};
            if (::stat(path.c_str(), &child) != 0)
                continue;
            if (S_ISDIR(child.st_mode))
                stack.push_back(path + "/");
            else if (S_ISREG(child.st_mode) && IsCataloguedPath(path))
                files.push_back(path);
        }
        ::closedir(dir);
    }
    return files;
}

} // namespace

// Worker threads that learn the facts of pending photos (read, decode, fingerprint) and
// hand them back through a queue; an eventfd tells the main loop that results wait.
class LiveLibrary::Intake {
public:
    explicit Intake(int threads) {
        // Non-blocking, because Take and Look read the descriptor whether or not a signal is
        // pending; a blocking read would hang the calling thread.
        m_event = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this](std::stop_token stop) { Work(stop); });
    }
    // A worker in the middle of a photo finishes it before it sees the stop, and entries still
    // queued are dropped. The descriptor is closed after the threads are joined, since Work writes
    // to it.
    ~Intake() {
        for (auto& thread : m_threads)
            thread.request_stop();
        m_wake.notify_all();
        m_threads.clear();
        if (m_event >= 0)
            ::close(m_event);
    }
    Intake(const Intake&) = delete;
    Intake& operator=(const Intake&) = delete;

    int Descriptor() const { return m_event; }

    void Push(std::vector<PendingPhoto> entries) {
        {
            std::lock_guard lock(m_mutex);
            for (PendingPhoto& entry : entries)
                m_queue.push_back(std::move(entry));
        }
        m_wake.notify_all();
    }

    // Up to `most` results, in the order they were done.
    std::vector<std::pair<PendingPhoto, PhotoFileFacts>> Take(std::size_t most) {
        // Drained before the lock is taken: a result that arrives in between signals again, which
        // costs at most one needless wake-up. Draining after the results were looked at could
        // swallow a signal.
        std::uint64_t ignored = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_event, &ignored, sizeof ignored);
        std::lock_guard lock(m_mutex);
        std::vector<std::pair<PendingPhoto, PhotoFileFacts>> taken;
        while (!m_done.empty() && taken.size() < most) {
            taken.push_back(std::move(m_done.front()));
            m_done.pop_front();
        }
        // Work signals only when it adds to an empty queue, so results left behind here need a
        // signal of their own. Their waiting time also starts afresh.
        if (!m_done.empty()) {
            m_oldestDone = Clock::now();
            Signal(); // more left for the next turn of the loop
        }
        return taken;
    }

    // A photo being read is in neither queue, so the count of working threads is needed to tell a
    // pause from the end.
    bool Idle() const {
        std::lock_guard lock(m_mutex);
        return m_queue.empty() && m_done.empty() && m_working == 0;
    }

    // How many results wait, since when the oldest has, and whether more are coming. Clears
    // the descriptor: the next signal comes with the next result after a Take.
    struct Status {
        std::size_t ready = 0;
        Clock::time_point oldest;
        bool more = false;
    };
    Status Look() {
        std::uint64_t ignored = 0;
        [[maybe_unused]] const ssize_t got = ::read(m_event, &ignored, sizeof ignored);
        std::lock_guard lock(m_mutex);
        return {m_done.size(), m_oldestDone, !m_queue.empty() || m_working > 0};
    }

private:
    void Signal() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t put = ::write(m_event, &one, sizeof one);
    }

    // The lock is held except while a photo is read, so workers read side by side. Taking an entry
    // and counting it as work happen under one hold of the lock, as do uncounting it and storing
    // its result; Idle therefore cannot see a moment in which the photo is nowhere.
    void Work(std::stop_token stop) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, stop, [&] { return !m_queue.empty(); });
            if (stop.stop_requested())
                return;
            PendingPhoto entry = std::move(m_queue.front());
            m_queue.pop_front();
            ++m_working;
            lock.unlock();
            PhotoFileFacts facts;
            try {
                facts = ImportScanner::LearnFacts(entry);
            } catch (const std::exception& e) {
                // Out of memory for one photo: it is left for a later search.
                WriteLog("Could not read %s: %s\n", entry.path.c_str(), e.what());
                // The entry still goes back with empty facts, so the main thread gets one result
                // for each photo taken from the queue.
                facts = {};
            }
            lock.lock();
            --m_working;
            const bool first = m_done.empty();
            m_done.emplace_back(std::move(entry), std::move(facts));
            if (first) {
                m_oldestDone = Clock::now();
                Signal();
            }
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<PendingPhoto> m_queue;
    std::deque<std::pair<PendingPhoto, PhotoFileFacts>> m_done;
    Clock::time_point m_oldestDone;
    int m_working = 0;
    int m_event = -1;
    std::vector<std::jthread> m_threads; // last: joined first
};

LiveLibrary::LiveLibrary(PhotoCatalog& catalog, ThumbnailCache& cache, LiveLibraryOptions options)
    : m_catalog(catalog), m_cache(cache), m_options(options), m_watch(options.settle) {
    // hardware_concurrency may return 0 when the number is unknown; the clamp makes that 1, and 16
    // cores give 2.
    const int workers =
        options.workers > 0
            ? options.workers
            : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 2u));
    m_intake = std::make_unique<Intake>(workers);
    m_nextRevisit = Clock::now() + m_options.revisitInterval;
}

// Defined here because destroying the unique_ptr needs Intake as a complete type.
LiveLibrary::~LiveLibrary() = default;

// Folders that were already searched by the clock keep their due time, so calling this often does
// not put their search off. New ones wait a full interval, and folders no longer listed drop out.
void LiveLibrary::Watch(const std::vector<std::string>& folders) {
    m_watch.Watch(folders);
    const Clock::time_point now = Clock::now();
    std::map<std::string, Clock::time_point> next;
    for (const std::string& folder : m_watch.RescanFolders()) {
        const auto it = m_nextRescan.find(folder);
        next[folder] = it != m_nextRescan.end() ? it->second : now + m_options.rescanInterval;
    }
    m_nextRescan = std::move(next);
}

std::vector<int> LiveLibrary::Descriptors() const {
    return {m_watch.Descriptor(), m_intake->Descriptor()};
}

bool LiveLibrary::Busy() const {
    return m_burst != nullptr || !m_intake->Idle() || m_watch.NextDue().has_value();
}

// Does one turn of work and returns how long the caller may wait before the next; no value means
// that nothing is due by the clock. Apply comes before RecordResults because it may open the
// burst, without which nothing is recorded.
std::optional<std::chrono::milliseconds> LiveLibrary::Run() {
    LiveLibraryReport report;
    m_watch.Read();
    FolderWatchChanges changes = m_watch.Take();
    const Clock::time_point now = Clock::now();
    if (!changes.Empty())
        Apply(std::move(changes), report);
    RecordResults(report);

    // Folders that cannot be watched, and trees that went away, are looked at by the clock.
    for (auto& [folder, due] : m_nextRescan) {
        if (now < due)
            continue;
        due = now + m_options.rescanInterval;
        SearchTree(folder, report);
    }
    if (now >= m_nextRevisit) {
        m_nextRevisit = now + m_options.revisitInterval;
        for (const std::string& back : m_watch.Revisit()) {
            WriteLog("Watching %s again\n", back.c_str());
            if (notice)
                notice(FillMessage(LoadString(kTreeBackText), {back}));
            SearchTree(back, report);
        }
        // emplace leaves the due time of a folder already listed as it is.
        for (const std::string& folder : m_watch.RescanFolders())
            m_nextRescan.emplace(folder, now + m_options.rescanInterval);
    }
    // Ends the burst before the report goes out, so that an advanced roll is told in the same
    // report.
    EndBurstIfQuiet(report);
    if (!report.Empty() && changed)
        changed(report);

    std::optional<std::chrono::milliseconds> wait = m_watch.NextDue();
    auto sooner = [&](Clock::time_point at) {
        // The cast cuts off fractions, so a millisecond is added to keep the loop from waking just
        // too early: 2.7 ms left becomes 3, not 2. A time already past gives 0.
        const auto left =
            std::max(std::chrono::milliseconds(0),
                     std::chrono::duration_cast<std::chrono::milliseconds>(at - Clock::now()) +
                         std::chrono::milliseconds(1));
        if (!wait || left < *wait)
            wait = left;
    };
    if (m_burst)
        sooner(m_lastActivity + m_options.burstGap);
    // Look has cleared the descriptor, and further results do not signal while earlier ones wait.
    // This timer is what brings the loop back to a batch still being gathered.
    if (m_recordDue)
        sooner(*m_recordDue);
    for (const auto& [folder, due] : m_nextRescan)
        sooner(due);
    if (!m_watch.Roots().empty())
        sooner(m_nextRevisit);
    return wait;
}

void LiveLibrary::Apply(FolderWatchChanges changes, LiveLibraryReport& report) {
    m_lastActivity = Clock::now();
    std::vector<std::string> arrived = std::move(changes.completeFiles);
    {
        // The block ends this catalog change before the searches below, since SearchTree opens one
        // of its own.
        CatalogChange change(m_catalog);
        for (const auto& [folder, reason] : changes.lostTrees) {
            WriteLog("The watched folder %s went away: %s\n", folder.c_str(), reason.c_str());
            MarkTreeGone(folder, report);
            if (notice)
                notice(FillMessage(LoadString(kTreeGoneText), {folder, reason}));
        }
        for (const std::string& folder : changes.removedFolders)
            MarkTreeGone(folder, report);
        for (const std::string& path : changes.removedFiles)
            MarkGone(path, report);
        for (const auto& [from, to] : changes.movedFolders)
            report.moved += m_catalog.MoveFolderAssets(from, to, m_options.removableMedia);
        for (const auto& [from, to] : changes.movedFiles) {
            AssetRef photo = m_catalog.FindAssetByPath(from);
            if (!photo.IsValid()) {
                arrived.push_back(to); // a file the library did not have: new to it
                continue;
            }
            // A photo renamed over another: that one's file is gone for good.
            if (const AssetRef replaced = m_catalog.FindAssetByPath(to); replaced.IsValid())
                m_catalog.DeleteAsset(replaced.AssetID());
            photo.SetPath(to, m_options.removableMedia);
            photo.SetMissing(0);
            ++report.moved;
        }
        change.Done();
    }
    if (changes.overflow) {
        WriteLog("Watched folders: events were lost, searching them again\n");
        for (const std::string& root : m_watch.Roots())
            SearchTree(root, report);
    }
    Arrive(arrived, report);
}

void LiveLibrary::Arrive(const std::vector<std::string>& files, LiveLibraryReport& report) {
    if (files.empty())
        return;
    m_lastActivity = Clock::now();
    for (const std::string& path : files) {
        // Counted before AddFiles runs, because the missing mark is gone afterwards.
        const PhotoCatalog::FoundAsset found = m_catalog.LookUpAsset(path);
        if (found.photo.IsValid() && found.missing != 0)
            ++report.found; // AddFiles marks it present
    }
    // The scanner gets no folders to search, as files are handed to it by AddFiles. It is kept for
    // later arrivals, so its counts and unreadable items cover the whole burst.
    if (!m_burst)
        m_burst = std::make_unique<ImportScanner>(std::vector<std::string>{}, m_catalog, m_cache,
                                                  m_options.removableMedia);
    std::vector<PendingPhoto> pending = m_burst->AddFiles(files);
    if (!pending.empty())
        m_intake->Push(std::move(pending));
}

void LiveLibrary::MarkGone(const std::string& path, LiveLibraryReport& report) {
    AssetRef photo = m_catalog.FindAssetByPath(path);
    // Written again under the same name meanwhile (an editor that deletes and rewrites):
    // still there.
    if (!photo.IsValid() || photo.Missing() != 0 || PresenceOf(path) != PathPresence::Absent)
        return;
    photo.SetMissing(1);
    ++report.missing;
}

// Rows already marked are skipped, so a photo is not counted twice when its folder is searched
// again. Any answer of PresenceOf other than Absent leaves the row alone.
void LiveLibrary::MarkTreeGone(const std::string& folder, LiveLibraryReport& report) {
    for (const PhotoCatalog::IdentifiedAsset& row : m_catalog.AssetsUnder(WithSlash(folder))) {
        if (row.missing != 0 || PresenceOf(row.path) != PathPresence::Absent)
            continue;
        AssetRef(row.photo).SetMissing(1);
        ++report.missing;
    }
}

void LiveLibrary::SearchTree(const std::string& folder, LiveLibraryReport& report) {
    // What went away since the last look, then what came or changed.
    {
        CatalogChange change(m_catalog);
        MarkTreeGone(folder, report);
        change.Done();
    }
    const std::vector<std::string> files = PhotoFilesOf(folder);
    // Through the settling, as files moved in: one may still be being written.
    m_watch.Settle(files);
    m_lastActivity = Clock::now();
}

// Recognises a new path as a photo the catalog knows under a path that is now absent, by equal
// fingerprints, and points the old row to it. Must run before Record, which then gets the entry
// marked as known.
bool LiveLibrary::Relink(PendingPhoto& entry, const PhotoFileFacts& facts) {
    if (entry.known || facts.fingerprint.Empty())
        return false;
    std::optional<PhotoCatalog::IdentifiedAsset> chosen;
    for (PhotoCatalog::IdentifiedAsset& same :
         m_catalog.FindAssetsByFingerprint(facts.fingerprint)) {
        if (same.path == entry.path || PresenceOf(same.path) != PathPresence::Absent)
            continue; // a copy beside a photo that is still there: a duplicate, not a move
        // The first absent row is taken unless a later one has the file's own inode. With rows of
        // inodes 7 and 9 and a file of inode 9, the second replaces the first; for a file of inode
        // 12 the first stays.
        if (!chosen || (same.inode == facts.inode && chosen->inode != facts.inode))
            chosen = same;
    }
    if (!chosen)
        return false;
    WriteLog("Moved: %s is %s\n", entry.path.c_str(), chosen->path.c_str());
    AssetRef photo = chosen->photo;
    photo.SetPath(entry.path, m_options.removableMedia);
    photo.SetMissing(0);
    entry.known = true;
    return true;
}

void LiveLibrary::RecordResults(LiveLibraryReport& report) {
    m_recordDue.reset();
    if (!m_burst)
        return;
    // Photos are recorded in batches, one commit of each file a batch: a burst's results are
    // gathered for a moment while more are coming, since a commit costs more than a photo.
    const Intake::Status status = m_intake->Look();
    if (status.ready == 0)
        return;
    const Clock::time_point now = Clock::now();
    // With 40 results ready, the oldest 100 ms old and more coming, recording is put off for
    // another 150 ms. With 200 ready, or no more coming, it starts at once.
    if (status.more && status.ready < kBatchPhotos && now - status.oldest < kGatherTime) {
        m_recordDue = status.oldest + kGatherTime;
        return;
    }
    m_lastActivity = now;
    const Clock::time_point until = now + m_options.recordSlice;
    ThumbnailCache::Batch thumbnails(m_cache);
    CatalogChange change(m_catalog);
    // At least one batch is recorded, and the time is checked between batches, so a batch may run
    // past the slice. What remains is signalled by Take and recorded in a later turn.
    do {
        auto results = m_intake->Take(kBatchPhotos);
        if (results.empty())
            break;
        for (auto& [entry, facts] : results) {
            // Read before Relink, which sets the flag on a photo it recognises.
            const bool known = entry.known;
            const bool moved = Relink(entry, facts);
            const std::int32_t before = m_burst->NewPhotos();
            if (!m_burst->Record(entry, facts).IsValid())
                continue;
            if (moved)
                ++report.moved;
            else if (m_burst->NewPhotos() > before)
                ++report.added;
            else if (known)
                ++report.refreshed;
        }
    } while (Clock::now() < until);
    thumbnails.Done();
    change.Done();
}

// The burst stays open while files are settling, being read or waiting to be recorded, and until
// the gap since the last activity has passed. The roll thus advances at most once a burst, however
// many batches it took.
void LiveLibrary::EndBurstIfQuiet(LiveLibraryReport& report) {
    if (!m_burst || !m_intake->Idle() || m_watch.NextDue().has_value() ||
        Clock::now() - m_lastActivity < m_options.burstGap)
        return;
    for (const UnreadableItem& item : m_burst->Unreadable())
        WriteLog("Could not read %s: %s\n", item.path.c_str(), item.reason.c_str());
    if (m_burst->Added()) {
        m_catalog.AdvanceRoll();
        report.rollAdvanced = true;
    }
    m_burst.reset();
}

} // namespace kestrova
