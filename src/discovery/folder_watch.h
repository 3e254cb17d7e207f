#pragma once
// FolderWatch: what the changes in watched folder trees mean for a photo library. It
// watches every folder of the given trees with inotify (platform/inotify_watch.h), joins
// new subfolders as they appear, follows folders moved within the trees, and turns the
// kernel's events into a few plain facts:
//
// - a photo file is complete: it was closed after writing and nothing has written to it
//   for the settle time, or it was renamed into place (moved in whole), and no program
//   still holds it open for writing (a read lease can be had), so a photo is never taken
//   half-written;
// - a file or folder was moved or renamed within the trees (both names known);
// - a file or folder went away (deleted, or moved out of the trees);
// - a watched tree itself went away (deleted, moved away or unmounted);
// - events were lost (the kernel's queue overflowed): the trees must be searched again.
//
// Where inotify cannot see every change — a folder on a network or FUSE file system
// (mounts.h IsUnwatchableFileSystem), or beyond the user's limit of watches — the folder is
// not watched but listed in RescanFolders(), for a timed search; the reason is in
// RescanReasons().
//
// Names starting with "." are not followed (as the import skips them). Folders are entered
// once each by device and inode, so a symbolic link loop cannot make the walk go round.
// Main thread only; Read() and Take() never block; Watch() reads the trees' folders.

#include "platform/inotify_watch.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestrova {

// What changed since the last Take(). Folders are given with their trailing "/".
struct FolderWatchChanges {
    std::vector<std::string> completeFiles; // photo files complete now (new or rewritten)
    std::vector<std::pair<std::string, std::string>> movedFiles;   // from, to
    std::vector<std::pair<std::string, std::string>> movedFolders; // from, to
    std::vector<std::string> removedFiles;
    std::vector<std::string> removedFolders;
    // A watched tree that went away, and why (for the user's message).
    std::vector<std::pair<std::string, std::string>> lostTrees;
    bool overflow = false; // events were lost: search the trees again

    bool Empty() const {
        return completeFiles.empty() && movedFiles.empty() && movedFolders.empty() &&
               removedFiles.empty() && removedFolders.empty() && lostTrees.empty() && !overflow;
    }
};

class FolderWatch {
public:
    using Clock = std::chrono::steady_clock;

    // `settle`: how long a closed file must stay untouched before it counts as complete.
    explicit FolderWatch(std::chrono::milliseconds settle = std::chrono::milliseconds(300));
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Watches the trees `roots` (folders; a missing one is remembered and watched once it
    // appears, see Revisit). Trees watched before and not given any more are dropped.
    // Reads every folder of the trees; files already there are not reported.
    void Watch(const std::vector<std::string>& roots);
    // Tries again the trees that are gone or could not be watched; returns the ones that
    // are watched again now (their photos are to be searched again).
    std::vector<std::string> Revisit();

    // Files found by a search (after lost events, or of a folder searched by the clock)
    // are taken like files moved in: complete once settled and no longer held open for
    // writing, so a search never takes a photo half-written either.
    void Settle(const std::vector<std::string>& files);

    // Readable when the kernel has events.
    int Descriptor() const;
    // Reads the waiting events. Never blocks.
    void Read();
    // The changes due now; a file still settling stays for a later call, and so do files
    // complete beyond a few hundred (or 20 ms of looking): NextDue() is then at once.
    FolderWatchChanges Take();
    // How long until a settling file may become complete; nothing when none settles.
    std::optional<std::chrono::milliseconds> NextDue() const;

    // Folders searched by a timer instead of watched, with the reason of each.
    std::vector<std::string> RescanFolders() const;
    const std::map<std::string, std::string>& RescanReasons() const { return m_rescan; }
    // The trees given to Watch, each with its trailing "/".
    const std::vector<std::string>& Roots() const { return m_roots; }
    // Whether `path` lies in a watched tree (a tree given to Watch; hidden names excluded).
    bool Covers(const std::string& path) const;
    std::size_t WatchCount() const { return m_paths.size(); }

    // Replaces the test of a folder's file system (tests); true = cannot be watched.
    void SetUnwatchableTest(std::function<bool(const std::string& folder)> test);
    // Answers further watches as the kernel does once the user's limit is reached (tests,
    // which cannot lower the machine-wide limit); the kernel's own limit holds as ever.
    void SetWatchLimit(std::size_t watches) { m_watchLimit = watches; }

private:
    struct Settling {
        Clock::time_point last; // the last event about the file
        bool closed = false;    // closed after writing, or moved in whole
        std::int64_t size = -1; // at the last look
        // Renamed into place (or moved in): a program publishes a complete file so, and
        // only the test that nobody writes to it is waited for.
        bool renamed = false;
    };
    struct MovedAway {
        std::string path;
        bool folder = false;
        Clock::time_point when;
    };

    void WatchTree(const std::string& folder, std::vector<std::string>* files);
    void Forget(const std::string& folder); // the watches of a tree
    void Rename(const std::string& from, const std::string& to);
    std::string PathOf(int watch) const;
    bool IsRoot(const std::string& folder) const;
    void Handle(const InotifyEvent& event, Clock::time_point now);
    void ExpireMovedAway(Clock::time_point now, bool all);
    bool StillWritten(const std::string& path, Settling& state) const;

    std::chrono::milliseconds m_settle;
    std::unique_ptr<InotifyWatch> m_inotify;
    std::vector<std::string> m_roots;
    std::set<std::string> m_lost;                // roots gone, waiting to come back
    std::map<int, std::string> m_paths;          // watch -> folder (with "/")
    std::map<std::string, int> m_watches;        // folder -> watch
    std::map<std::string, std::string> m_rescan; // folder -> reason
    std::map<std::string, Settling> m_settling;
    std::map<std::uint32_t, MovedAway> m_movedAway; // by cookie
    FolderWatchChanges m_changes;
    std::function<bool(const std::string&)> m_unwatchableTest;
    std::size_t m_watchLimit = SIZE_MAX;
};

} // namespace kestrova
