#include "discovery/folder_watch.h"

#include "app/diagnostic_log.h"
#include "imaging/photo_files.h"
#include "platform/mounts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

// A file that was created but never closed after writing (a hard link, a copy made by
// mapping) counts as complete once this much longer than the settle time has passed without
// any event and nobody holds it open for writing.
constexpr int kUnclosedFactor = 4;
// A move's two halves come in one read; a first half still alone after this left the trees.
constexpr std::chrono::milliseconds kMovePairing{100};
// How long one Take() looks at settling files, and how many it reports complete at most,
// before it leaves the rest to the next call.
constexpr std::chrono::milliseconds kLookSlice{20};
constexpr std::size_t kMostCompletePerTake = 256;

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder.push_back('/');
    return folder;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

FolderWatch::FolderWatch(std::chrono::milliseconds settle)
    : m_settle(settle), m_inotify(std::make_unique<InotifyWatch>()) {}

FolderWatch::~FolderWatch() = default;

void FolderWatch::SetUnwatchableTest(std::function<bool(const std::string&)> test) {
    m_unwatchableTest = std::move(test);
}

int FolderWatch::Descriptor() const {
    return m_inotify->Descriptor();
}

void FolderWatch::Watch(const std::vector<std::string>& roots) {
    std::vector<std::string> wanted;
    for (const std::string& root : roots) {
        const std::string folder = WithSlash(root);
        bool inside = false; // a tree inside another is watched with it
        for (const std::string& other : roots)
            inside = inside || (WithSlash(other) != folder && StartsWith(folder, WithSlash(other)));
        if (!inside && std::find(wanted.begin(), wanted.end(), folder) == wanted.end())
            wanted.push_back(folder);
    }
    for (const std::string& old : m_roots) {
        if (std::find(wanted.begin(), wanted.end(), old) == wanted.end()) {
            Forget(old);
            m_lost.erase(old);
        }
    }
    const std::vector<std::string> before = m_roots;
    m_roots = wanted;
    for (const std::string& root : m_roots) {
        if (std::find(before.begin(), before.end(), root) != before.end())
            continue;
        struct stat info {};
        if (::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            m_lost.insert(root);
            continue;
        }
        WatchTree(root, nullptr);
    }
}

std::vector<std::string> FolderWatch::Revisit() {
    std::vector<std::string> back;
    for (auto it = m_lost.begin(); it != m_lost.end();) {
        struct stat info {};
        if (::stat(it->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            WatchTree(*it, nullptr);
            back.push_back(*it);
            it = m_lost.erase(it);
        } else {
            ++it;
        }
    }
    return back;
}

void FolderWatch::WatchTree(const std::string& top, std::vector<std::string>* files) {
    std::vector<std::string> stack{WithSlash(top)};
    std::map<dev_t, bool> unwatchableDevices;
    while (!stack.empty()) {
        const std::string folder = std::move(stack.back());
        stack.pop_back();
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            continue;
        // The file system changes only where a mount begins: asked once a device, unless a
        // test decides folder by folder.
        bool unwatchable = false;
        if (m_unwatchableTest) {
            unwatchable = m_unwatchableTest(folder);
        } else {
            auto device = unwatchableDevices.find(info.st_dev);
            if (device == unwatchableDevices.end())
                device =
                    unwatchableDevices
                        .emplace(info.st_dev, IsUnwatchableFileSystem(FileSystemTypeOf(folder)))
                        .first;
            unwatchable = device->second;
        }
        if (unwatchable) {
            if (m_rescan
                    .emplace(folder, "a network or FUSE file system (" + FileSystemTypeOf(folder) +
                                         ") whose changes inotify does not see")
                    .second)
                WriteLog("Watching %s by a search every few minutes: it is on %s\n", folder.c_str(),
                         m_rescan[folder].c_str());
            continue; // the timed search covers everything below it
        }
        const int watch = m_paths.size() >= m_watchLimit && !m_watches.contains(folder)
                              ? -ENOSPC
                              : m_inotify->AddFolder(folder);
        if (watch == -ENOSPC) {
            if (m_rescan
                    .emplace(folder, "the limit of inotify watches "
                                     "(fs.inotify.max_user_watches) is reached")
                    .second)
                WriteLog("Watching %s by a search every few minutes: %s\n", folder.c_str(),
                         m_rescan[folder].c_str());
            continue;
        }
        if (watch < 0)
            continue; // cannot be entered: the import names it
        if (const auto known = m_paths.find(watch); known != m_paths.end()) {
            if (known->second != folder)
                continue; // the same folder through a link or a loop: watched once
        } else {
            m_paths[watch] = folder;
            m_watches[folder] = watch;
        }
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string path = folder + entry->d_name;
            const bool maybeFolder =
                entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
            if (!maybeFolder && !(files && IsCataloguedPath(path)))
                continue;
            struct stat child {};
            if (::stat(path.c_str(), &child) != 0)
                continue;
            if (S_ISDIR(child.st_mode))
                stack.push_back(path + "/");
            else if (files && S_ISREG(child.st_mode) && IsCataloguedPath(path))
                files->push_back(path);
        }
        ::closedir(dir);
    }
}

void FolderWatch::Forget(const std::string& folder) {
    for (auto it = m_watches.lower_bound(folder);
         it != m_watches.end() && StartsWith(it->first, folder);) {
        m_inotify->Remove(it->second);
        m_paths.erase(it->second);
        it = m_watches.erase(it);
    }
    for (auto it = m_rescan.lower_bound(folder);
         it != m_rescan.end() && StartsWith(it->first, folder);)
        it = m_rescan.erase(it);
    for (auto it = m_settling.lower_bound(folder);
         it != m_settling.end() && StartsWith(it->first, folder);)
        it = m_settling.erase(it);
}

void FolderWatch::Rename(const std::string& from, const std::string& to) {
    std::vector<std::pair<std::string, int>> moved;
    for (auto it = m_watches.lower_bound(from);
         it != m_watches.end() && StartsWith(it->first, from);) {
        moved.emplace_back(to + it->first.substr(from.size()), it->second);
        it = m_watches.erase(it);
    }
    for (auto& [path, watch] : moved) {
        m_paths[watch] = path;
        m_watches[path] = watch;
    }
    std::vector<std::pair<std::string, Settling>> settling;
    for (auto it = m_settling.lower_bound(from);
         it != m_settling.end() && StartsWith(it->first, from);) {
        settling.emplace_back(to + it->first.substr(from.size()), it->second);
        it = m_settling.erase(it);
    }
    for (auto& [path, state] : settling)
        m_settling[path] = state;
    std::vector<std::pair<std::string, std::string>> rescan;
    for (auto it = m_rescan.lower_bound(from);
         it != m_rescan.end() && StartsWith(it->first, from);) {
        rescan.emplace_back(to + it->first.substr(from.size()), it->second);
        it = m_rescan.erase(it);
    }
    for (auto& [path, reason] : rescan)
        m_rescan[path] = reason;
}

void FolderWatch::Settle(const std::vector<std::string>& files) {
    const Clock::time_point now = Clock::now();
    for (const std::string& file : files)
        if (!m_settling.contains(file))
            m_settling[file] = Settling{now, true};
}

std::string FolderWatch::PathOf(int watch) const {
    const auto it = m_paths.find(watch);
    return it == m_paths.end() ? std::string() : it->second;
}

bool FolderWatch::IsRoot(const std::string& folder) const {
    return std::find(m_roots.begin(), m_roots.end(), folder) != m_roots.end();
}

bool FolderWatch::Covers(const std::string& path) const {
    for (const std::string& root : m_roots) {
        if (!StartsWith(path, root))
            continue;
        // Hidden names below the root are never followed.
        for (std::size_t at = root.size() - 1; at != std::string::npos; at = path.find('/', at + 1))
            if (at + 1 < path.size() && path[at + 1] == '.')
                return false;
        return true;
    }
    return false;
}

void FolderWatch::Read() {
    std::vector<InotifyEvent> events;
    if (!m_inotify->Read(events))
        return;
    const Clock::time_point now = Clock::now();
    for (const InotifyEvent& event : events)
        Handle(event, now);
}

void FolderWatch::Handle(const InotifyEvent& event, Clock::time_point now) {
    if (event.mask & IN_Q_OVERFLOW) {
        m_changes.overflow = true;
        return;
    }
    const std::string folder = PathOf(event.watch);
    if (folder.empty())
        return;
    if (event.mask & IN_IGNORED) {
        // The kernel ended the watch: the folder went away or its file system did.
        m_watches.erase(folder);
        m_paths.erase(event.watch);
        if (IsRoot(folder) && !m_lost.contains(folder)) {
            m_changes.lostTrees.emplace_back(folder, "it was deleted");
            m_lost.insert(folder);
            Forget(folder);
        }
        return;
    }
    if (event.mask & IN_UNMOUNT) {
        if (IsRoot(folder)) {
            if (m_lost.insert(folder).second)
                m_changes.lostTrees.emplace_back(folder, "its disk was unmounted");
        } else {
            m_changes.removedFolders.push_back(folder);
        }
        Forget(folder);
        return;
    }
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // A subfolder's end is told by its parent's event; only a tree's own matters here.
        if (IsRoot(folder) && m_lost.insert(folder).second) {
            m_changes.lostTrees.emplace_back(
                folder, (event.mask & IN_DELETE_SELF) ? "it was deleted" : "it was moved away");
            Forget(folder);
        }
        return;
    }
    if (event.name.empty())
        return;
    const std::string path = folder + event.name;
    const bool isFolder = (event.mask & IN_ISDIR) != 0;
    const bool hidden = event.name.front() == '.';
    if (event.mask & IN_MOVED_FROM) {
        m_movedAway[event.cookie] = MovedAway{isFolder ? path + "/" : path, isFolder, now};
        return;
    }
    if (event.mask & IN_MOVED_TO) {
        const auto pair = m_movedAway.find(event.cookie);
        if (pair != m_movedAway.end()) {
            const MovedAway from = pair->second;
            m_movedAway.erase(pair);
            if (isFolder) {
                const std::string to = path + "/";
                if (hidden) {
                    m_changes.removedFolders.push_back(from.path);
                    Forget(from.path);
                } else if (m_watches.contains(from.path) || m_rescan.contains(from.path)) {
                    Rename(from.path, to);
                    m_changes.movedFolders.emplace_back(from.path, to);
                } else {
                    // From a name that was not followed (a hidden one): new to the trees.
                    std::vector<std::string> files;
                    WatchTree(to, &files);
                    for (const std::string& file : files)
                        m_settling[file] = Settling{now, true, -1, true};
                }
                return;
            }
            const auto state = m_settling.find(from.path);
            const bool wasSettling = state != m_settling.end();
            if (wasSettling)
                m_settling.erase(state);
            if (hidden || !IsCataloguedPath(path)) {
                if (IsCataloguedPath(from.path))
                    m_changes.removedFiles.push_back(from.path);
            } else if (wasSettling || !IsCataloguedPath(from.path)) {
                // A file written under another name and renamed into place.
                m_settling[path] = Settling{now, true, -1, true};
            } else {
                m_changes.movedFiles.emplace_back(from.path, path);
            }
            return;
        }
        if (hidden)
            return;
        // Moved in from outside the trees.
        if (isFolder) {
            std::vector<std::string> files;
            WatchTree(path + "/", &files);
            for (const std::string& file : files)
                m_settling[file] = Settling{now, true, -1, true};
        } else if (IsCataloguedPath(path)) {
            m_settling[path] = Settling{now, true, -1, true};
        }
        return;
    }
    if (hidden)
        return;
    if (event.mask & IN_CREATE) {
        if (isFolder) {
            // Files may have been written into it before its watch began (mkdir -p, then a
            // quick copy): they are looked at as files moved in.
            std::vector<std::string> files;
            WatchTree(path + "/", &files);
            for (const std::string& file : files)
                m_settling[file] = Settling{now, true};
        } else if (IsCataloguedPath(path)) {
            m_settling[path] = Settling{now, false};
        }
        return;
    }
    if (event.mask & IN_CLOSE_WRITE) {
        if (!isFolder && IsCataloguedPath(path))
            m_settling[path] = Settling{now, true};
        return;
    }
    if (event.mask & IN_DELETE) {
        if (isFolder) {
            m_changes.removedFolders.push_back(path + "/");
            Forget(path + "/");
        } else if (IsCataloguedPath(path)) {
            m_settling.erase(path);
            m_changes.removedFiles.push_back(path);
        }
    }
}

void FolderWatch::ExpireMovedAway(Clock::time_point now, bool all) {
    for (auto it = m_movedAway.begin(); it != m_movedAway.end();) {
        if (!all && now - it->second.when < kMovePairing) {
            ++it;
            continue;
        }
        const MovedAway& away = it->second;
        if (away.folder) {
            m_changes.removedFolders.push_back(away.path);
            Forget(away.path);
        } else if (IsCataloguedPath(away.path)) {
            m_settling.erase(away.path);
            m_changes.removedFiles.push_back(away.path);
        }
        it = m_movedAway.erase(it);
    }
}

bool FolderWatch::StillWritten(const std::string& path, Settling& state) const {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false; // gone, or a link: the import decides
    bool written = false;
    struct stat info {};
    if (::fstat(fd, &info) == 0) {
        written = state.size >= 0 && info.st_size != state.size;
        state.size = info.st_size;
    }
    // A read lease is refused while any program has the file open for writing. Where
    // leases are not to be had (not the file's owner, a file system without them), the
    // close and the settle time decide alone.
    if (!written && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    else if (!written && errno == EAGAIN)
        written = true;
    ::close(fd);
    return written;
}

FolderWatchChanges FolderWatch::Take() {
    const Clock::time_point now = Clock::now();
    ExpireMovedAway(now, false);
    // A flood settles thousands of files at once; each is opened to ask for a lease, and each
    // complete one is looked up in the catalog by the caller, so both are spread over the
    // turns of the event loop and the window draws between them.
    std::size_t looked = 0;
    std::size_t complete = 0;
    for (auto it = m_settling.begin(); it != m_settling.end();) {
        if (complete == kMostCompletePerTake ||
            (++looked % 64 == 0 && Clock::now() - now > kLookSlice))
            break; // the rest is due at once: NextDue() says so
        Settling& state = it->second;
        const auto wait = state.renamed  ? std::chrono::milliseconds(0)
                          : state.closed ? m_settle
                                         : m_settle * kUnclosedFactor;
        if (now - state.last < wait) {
            ++it;
            continue;
        }
        struct stat info {};
        if (::stat(it->first.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            it = m_settling.erase(it); // gone meanwhile: its deletion was told
            continue;
        }
        if (StillWritten(it->first, state)) {
            state.last = now;
            state.renamed = false; // looked at again after the settle time
            ++it;
            continue;
        }
        m_changes.completeFiles.push_back(it->first);
        ++complete;
        it = m_settling.erase(it);
    }
    FolderWatchChanges changes = std::move(m_changes);
    m_changes = {};
    return changes;
}

std::optional<std::chrono::milliseconds> FolderWatch::NextDue() const {
    std::optional<Clock::time_point> due;
    for (const auto& [path, state] : m_settling) {
        const Clock::time_point at = state.last + (state.renamed  ? std::chrono::milliseconds(0)
                                                   : state.closed ? m_settle
                                                                  : m_settle * kUnclosedFactor);
        if (!due || at < *due)
            due = at;
    }
    for (const auto& [cookie, away] : m_movedAway) {
        const Clock::time_point at = away.when + kMovePairing;
        if (!due || at < *due)
            due = at;
    }
    if (!m_changes.Empty())
        due = Clock::now();
    if (!due)
        return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*due - Clock::now()) +
                      std::chrono::milliseconds(1);
    return std::max(left, std::chrono::milliseconds(0));
}

std::vector<std::string> FolderWatch::RescanFolders() const {
    std::vector<std::string> folders;
    for (const auto& [folder, reason] : m_rescan)
        folders.push_back(folder);
    return folders;
}

} // namespace kestrova
