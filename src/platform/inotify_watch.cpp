#include "platform/inotify_watch.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/inotify.h>
#include <unistd.h>

namespace kestrova {

namespace {

// A file closed after writing, names coming and going, and the folder's own end. Changes of
// a file still open (IN_MODIFY) are not asked for: one arrives with every write, and only
// the close says a file is complete.
constexpr std::uint32_t kFolderEvents = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                        IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                        IN_EXCL_UNLINK;

} // namespace

InotifyWatch::InotifyWatch() {
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        throw std::runtime_error(std::string("cannot watch folders: ") + std::strerror(errno));
}

InotifyWatch::~InotifyWatch() {
    if (m_fd >= 0)
        ::close(m_fd);
}

int InotifyWatch::AddFolder(const std::string& path) {
    const int watch = ::inotify_add_watch(m_fd, path.c_str(), kFolderEvents);
    return watch >= 0 ? watch : -errno;
}

void InotifyWatch::Remove(int watch) {
    if (watch >= 0)
        ::inotify_rm_watch(m_fd, watch);
}

bool InotifyWatch::Read(std::vector<InotifyEvent>& events) {
    alignas(struct inotify_event) char buffer[64 * 1024];
    bool any = false;
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            return any; // EAGAIN: nothing more waiting
        }
        // The kernel writes whole events; each length is checked against what was read.
        std::size_t at = 0;
        while (at + sizeof(struct inotify_event) <= static_cast<std::size_t>(got)) {
            struct inotify_event header;
            std::memcpy(&header, buffer + at, sizeof header);
            const std::size_t size = sizeof header + header.len;
            if (at + size > static_cast<std::size_t>(got))
                break;
            InotifyEvent event;
            event.watch = header.wd;
            event.mask = header.mask;
            event.cookie = header.cookie;
            if (header.len > 0)
                event.name.assign(buffer + at + sizeof header,
                                  ::strnlen(buffer + at + sizeof header, header.len));
            events.push_back(std::move(event));
            any = true;
            at += size;
        }
    }
}

} // namespace kestrova
