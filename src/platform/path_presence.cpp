/*
 * Sorts the outcome of one stat call into presence states, then reduces them to a yes or no in
 * which doubt counts as present.
 */
#include "platform/path_presence.h"

#include <cerrno>
#include <sys/stat.h>

namespace kestrova {

PathPresence PresenceOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode) ? PathPresence::Folder : PathPresence::File;
    // stat follows links, so a dangling link gives ENOENT and is absent, while a refused
    // permission (EACCES) falls to Unknown.
    switch (errno) {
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

} // namespace kestrova
