#pragma once
// Whether a file or folder is there, as the catalog's checks need it: a photo is given up
// as missing only when the system says that nothing is at its path. A path the system
// cannot answer for (no permission to a folder on the way, an I/O error) counts as present,
// so that an unreadable folder never turns its photos into missing ones.

#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// PresenceOf for many files of few folders, at the cost of one listing of each folder
// rather than a stat (and a walk of the whole path) for each file: a folder's names are
// read once, the last kKeptFolders listings are kept, and a name listed as a plain file or
// a folder answers at once. Anything else (a link, a name the listing does not say the
// kind of) is asked within the folder as PresenceOf asks; a folder that cannot be listed
// but exists leaves each file to PresenceOf. Blocks on the file system; one thread.
class FolderPresence {
public:
    static constexpr std::size_t kKeptFolders = 16;
    FolderPresence() = default;
    ~FolderPresence();
    FolderPresence(const FolderPresence&) = delete;
    FolderPresence& operator=(const FolderPresence&) = delete;

    // `folder` as a photo row keeps it, ending in "/".
    PathPresence Of(const std::string& folder, const std::string& name);

private:
    struct Listing {
        std::string folder;
        int fd = -1;         // the folder, open; -1 when it could not be listed
        bool absent = false; // the folder is not there: nor is anything in it
        std::vector<std::pair<std::string, unsigned char>> names; // sorted, with d_type
    };
    Listing& ListingOf(const std::string& folder);
    std::deque<Listing> m_listings; // the newest first
};

} // namespace kestrova
