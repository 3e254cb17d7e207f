#pragma once
// A thin layer over Linux inotify for watching folders: one descriptor, one watch per
// folder, events read without waiting. What a change means (a photo written, a folder
// moved) is decided above, in discovery/folder_watch.h.
//
// Each watch reports the events a live library follows: a file closed after writing,
// names created, deleted and moved in or out, and the folder itself deleted, moved or
// unmounted. Symbolic links to folders are followed (the kernel gives the same watch for
// the same folder however it is reached). Nothing blocks; one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

struct InotifyEvent {
    int watch = -1;
    std::uint32_t mask = 0; // IN_* bits
    std::uint32_t cookie = 0;
    std::string name; // the entry's name within the watched folder; empty for the folder
};

class InotifyWatch {
public:
    // Opens the descriptor (non-blocking). Throws std::runtime_error with the system's
    // reason when inotify is not available (the per-user instance limit reached).
    InotifyWatch();
    ~InotifyWatch();
    InotifyWatch(const InotifyWatch&) = delete;
    InotifyWatch& operator=(const InotifyWatch&) = delete;

    // Readable when events are waiting.
    int Descriptor() const { return m_fd; }

    // Watches the folder `path`: its watch number (the same as before when the folder is
    // watched already through another path), or -errno: -ENOSPC when the user's limit of
    // watches (fs.inotify.max_user_watches) is reached, -ENOENT, -ENOTDIR, -EACCES.
    int AddFolder(const std::string& path);
    // Stops a watch; nothing for one the kernel has ended already.
    void Remove(int watch);

    // Appends the events waiting now and returns whether there were any. An IN_Q_OVERFLOW
    // event (watch -1) says that events were lost.
    bool Read(std::vector<InotifyEvent>& events);

private:
    int m_fd = -1;
};

} // namespace kestrova
