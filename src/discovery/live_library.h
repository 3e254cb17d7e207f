#pragma once
// LiveLibrary: keeps the catalog in step with the photo folders while the desktop program
// runs. It watches the folder trees (folder_watch.h) and, for every change:
//
// - a photo file that is complete (closed and settled, never half-written) is imported as
//   the import does (ImportScanner::LearnFacts on worker threads, ImportScanner::Record on
//   this thread): a new photo gets its row, dates, information, fingerprint and thumbnail;
//   a rewritten one a new thumbnail. The photos of one burst (files arriving with gaps
//   shorter than the burst gap) share one new roll, which advances when the burst ends;
// - a photo renamed or moved within the trees keeps its row, AssetID and information; a
//   new file whose picture (content fingerprint) is that of a photo whose file is gone, is
//   that photo moved by a copy (the same inode decides between several);
// - a photo file or folder that went away makes its photos Missing; a watched tree that
//   went away (deleted, unmounted) too, with a message naming it and the reason, and its
//   photos are found again when it comes back;
// - folders inotify cannot follow (network and FUSE file systems, the watch limit) are
//   searched again every few minutes, said once in debug.log.
//
// Every change goes through the catalog's and the thumbnail cache's normal writes, so
// change events reach the windows and other programs (kestrova-cli) see the same rows.
// Recording happens in batches of bounded time, so the window stays responsive under a
// flood of files. Main thread only, except the worker threads, which read photo files and
// touch nothing shared. Run() never waits.

#include "discovery/folder_watch.h"
#include "discovery/import_scanner.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

class PhotoCatalog;
class ThumbnailCache;

struct LiveLibraryOptions {
    // A closed file counts as complete after this long without a change.
    std::chrono::milliseconds settle{300};
    // Files arriving with shorter gaps form one burst, and one roll.
    std::chrono::milliseconds burstGap{3000};
    // How often folders that cannot be watched are searched again.
    std::chrono::milliseconds rescanInterval{std::chrono::minutes(5)};
    // How often trees that went away are looked for.
    std::chrono::milliseconds revisitInterval{std::chrono::seconds(2)};
    // The longest a Run spends recording photos before it lets the window draw.
    std::chrono::milliseconds recordSlice{40};
    // Threads that read and decode photos (0: one a processor, at most 2).
    int workers = 0;
    bool removableMedia = false;
};

// What one Run changed, for the windows.
struct LiveLibraryReport {
    std::int32_t added = 0;     // new photos recorded
    std::int32_t refreshed = 0; // rewritten photos given a new thumbnail
    std::int32_t moved = 0;     // photos whose path changed
    std::int32_t missing = 0;   // photos that became Missing
    std::int32_t found = 0;     // photos present again
    bool rollAdvanced = false;  // a burst ended and its roll became the current one
    bool Empty() const {
        return added == 0 && refreshed == 0 && moved == 0 && missing == 0 && found == 0 &&
               !rollAdvanced;
    }
};

// The preference that sets LiveLibraryOptions::rescanInterval, in minutes.
inline constexpr const char* kRescanMinutesPreference = "RescanMinutes";
inline constexpr int kDefaultRescanMinutes = 5;

class LiveLibrary {
public:
    LiveLibrary(PhotoCatalog& catalog, ThumbnailCache& cache, LiveLibraryOptions options = {});
    ~LiveLibrary(); // stops the workers; a burst in progress keeps the rows recorded so far
    LiveLibrary(const LiveLibrary&) = delete;
    LiveLibrary& operator=(const LiveLibrary&) = delete;

    // The trees to follow: the folder list and the pictures folder. Changes nothing in the
    // catalog; what changed before the call is the import's to find.
    void Watch(const std::vector<std::string>& folders);

    // Readable when there is something to do: the watch's events and the workers' results.
    std::vector<int> Descriptors() const;
    // Does what is due now. Returns how long until it wants to run again even if no
    // descriptor becomes readable (nothing: only then).
    std::optional<std::chrono::milliseconds> Run();

    // Called after a Run that changed the catalog.
    std::function<void(const LiveLibraryReport&)> changed;
    // A message for the user, naming the folder and the reason (a watched tree went away).
    std::function<void(const std::string& text)> notice;

    // Whether photos are being read or recorded or files settle: a burst in progress.
    bool Busy() const;
    const FolderWatch& Watcher() const { return m_watch; }

private:
    class Intake;

    void Apply(FolderWatchChanges changes, LiveLibraryReport& report);
    void Arrive(const std::vector<std::string>& files, LiveLibraryReport& report);
    void MarkGone(const std::string& path, LiveLibraryReport& report);
    void MarkTreeGone(const std::string& folder, LiveLibraryReport& report);
    void SearchTree(const std::string& folder, LiveLibraryReport& report);
    void RecordResults(LiveLibraryReport& report);
    bool Relink(PendingPhoto& entry, const PhotoFileFacts& facts);
    void EndBurstIfQuiet(LiveLibraryReport& report);

    PhotoCatalog& m_catalog;
    ThumbnailCache& m_cache;
    LiveLibraryOptions m_options;
    FolderWatch m_watch;
    std::unique_ptr<Intake> m_intake;
    std::unique_ptr<ImportScanner> m_burst; // the photos of the burst in progress
    std::chrono::steady_clock::time_point m_lastActivity;
    std::map<std::string, std::chrono::steady_clock::time_point> m_nextRescan;
    std::chrono::steady_clock::time_point m_nextRevisit;
    // When results that wait to be gathered into a batch are recorded all the same.
    std::optional<std::chrono::steady_clock::time_point> m_recordDue;
};

} // namespace kestrova
