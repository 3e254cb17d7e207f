#pragma once
// Library folders: a folder of photos that several machines reach, each at a place of its
// own ("Family NAS" at /mnt/nas/photos on one machine, /media/anna/photos on another). A
// photo below a library folder is recorded relative to the folder's name (LocationType 3:
// Location "Family NAS/2023/trip/"), so one catalog serves every machine. The names are the
// catalog's (a string list in it, shared); where each is on this machine is this machine's
// (the preference kLibraryFoldersPreference + the catalog's identifier, never in the
// catalog). A library folder this machine has no place for, or whose place is not there
// (the share not mounted), holds photos this machine leaves alone: they are neither shown
// as missing nor looked at.
//
// Blocks on the catalog and the preference store; main thread only, like the catalog.

#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class PhotoCatalog;

inline constexpr const char* kLibraryFoldersPreference = "LibraryFolders ";

struct LibraryFolder {
    std::string name;
    std::string root; // this machine's place, without a trailing "/"; empty when none
};

// Why `name` cannot name a library folder (empty when it can): it must be 1 to 100 bytes
// without "/", a tab, a line break or a zero byte, nor spaces at its ends.
std::string LibraryFolderNameProblem(std::string_view name);

// The library folders of the open catalog with this machine's places for them, in the
// order they were defined: what PhotoCatalog::SetLibraryFolders takes at start-up.
std::vector<LibraryFolder> ReadLibraryFolders(PhotoCatalog& catalog);

// Makes `name` a library folder of the catalog (when it is not one) with `root` (an
// existing folder, absolute) as this machine's place, and records the photos already
// catalogued below `root` relative to it. Returns how many photo rows it moved. Throws
// std::invalid_argument for a bad name or a root that is not an absolute folder, and what
// the catalog and the preference store throw.
int DefineLibraryFolder(PhotoCatalog& catalog, const std::string& name, const std::string& root);

} // namespace kestrova
