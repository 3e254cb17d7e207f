/*
 * Tells whether a path holds nothing, a file, a folder, or something the system cannot answer for.
 * PresenceOf asks stat about one path, and PathIsThere narrows that answer to yes or no.
 * FolderPresence::Of looks the name up in a sorted listing that ListingOf reads and keeps, so an
 * answer taken from it reflects the folder as it was when listed.
 */
#include "platform/path_presence.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

// Only errors saying that nothing is there give Absent; EACCES or EIO, for example, falls to the
// default.
PathPresence AbsentOrUnknown(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return PathPresence::Absent;
    default:
        return PathPresence::Unknown;
    }
}

} // namespace

PathPresence PresenceOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? PathPresence::Folder : PathPresence::File;
    return AbsentOrUnknown(errno);
}

bool PathIsThere(const std::string& path, bool foldersAccepted) {
    switch (PresenceOf(path)) {
    case PathPresence::Absent:
        return false;
    case PathPresence::Folder:
        return foldersAccepted;
    default:
        return true;
    }
}

FolderPresence::~FolderPresence() {
    for (Listing& listing : m_listings)
        if (listing.fd >= 0)
            ::close(listing.fd);
}

FolderPresence::Listing& FolderPresence::ListingOf(const std::string& folder) {
    for (auto it = m_listings.begin(); it != m_listings.end(); ++it) {
        if (it->folder == folder) {
            // Moves the hit to the front and shifts those before it back by one: A B C with a hit
            // on C becomes C A B. The back is thus the listing unused for longest, the one dropped
            // when the deque is full.
            if (it != m_listings.begin())
                std::rotate(m_listings.begin(), it, it + 1);
            return m_listings.front();
        }
    }
    if (m_listings.size() >= kKeptFolders) {
        if (m_listings.back().fd >= 0)
            ::close(m_listings.back().fd);
        m_listings.pop_back();
    }
    Listing listing;
    listing.folder = folder;
    const std::string path = folder.empty() ? std::string(".") : folder;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        listing.absent = AbsentOrUnknown(errno) == PathPresence::Absent;
    } else if (DIR* dir = ::fdopendir(::dup(fd))) {
        // Kept open because Of passes it to fstatat later; the names are read through a duplicate,
        // since closedir closes the descriptor its stream holds.
        listing.fd = fd;
        while (const dirent* entry = ::readdir(dir))
            listing.names.emplace_back(entry->d_name, entry->d_type);
        ::closedir(dir);
        std::sort(listing.names.begin(), listing.names.end());
    } else {
        ::close(fd);
    }
    m_listings.push_front(std::move(listing));
    return m_listings.front();
}

PathPresence FolderPresence::Of(const std::string& folder, const std::string& name) {
    Listing& listing = ListingOf(folder);
    if (listing.absent)
        return PathPresence::Absent;
    if (listing.fd < 0)
        return PresenceOf(folder + name);
    // The pairs are sorted by name first, so comparing names alone agrees with their order.
    const auto it = std::lower_bound(listing.names.begin(), listing.names.end(), name,
                                     [](const std::pair<std::string, unsigned char>& entry,
                                        const std::string& n) { return entry.first < n; });
    if (it == listing.names.end() || it->first != name)
        return PathPresence::Absent;
    if (it->second == DT_REG)
        return PathPresence::File;
    if (it->second == DT_DIR)
        return PathPresence::Folder;
    struct stat info {};
    if (::fstatat(listing.fd, name.c_str(), &info, 0) == 0)
        return S_ISDIR(info.st_mode) ? PathPresence::Folder : PathPresence::File;
    return AbsentOrUnknown(errno);
}

} // namespace kestrova
