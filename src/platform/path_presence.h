#pragma once
// Whether a file or folder is there, as the catalog's checks need it: a photo is given up
// as missing only when the system says that nothing is at its path. A path the system
// cannot answer for (no permission to a folder on the way, an I/O error) counts as present,
// so that an unreadable folder never turns its photos into missing ones.

#include <string>

namespace kestrova {

enum class PathPresence {
    Absent, // no such file or folder, a part of the path is no folder, or no medium
    File,   // anything that is not a folder
    Folder,
    Unknown, // the system could not tell (permission, I/O error): treat as present
};

// One stat() of `path`, following links. Never throws.
PathPresence PresenceOf(const std::string& path);

// The catalog's file test: true unless the system reports `path` absent, or it is a folder
// and `foldersAccepted` is false.
bool PathIsThere(const std::string& path, bool foldersAccepted);

} // namespace kestrova
