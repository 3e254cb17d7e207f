#pragma once
// Moving files to the user's trash the way freedesktop.org desktops keep it, so the
// desktop's trash can show them and put them back: the file goes to
// $XDG_DATA_HOME/Trash/files under a name no other trashed file has, and
// $XDG_DATA_HOME/Trash/info holds NAME.trashinfo with its original path and the time of
// deletion. The info file is made first (its exclusive creation reserves the name), and is
// taken away again when the file cannot be moved.
//
// A file on another file system than the trash is copied into the trash and then removed
// (desktops accept the home trash for files of every mounted device). Blocks on the file
// system; any thread.

#include <string>

namespace kestrova {

// The home trash folder: DataHomeFolder() + "/Trash".
std::string HomeTrashFolder();

// Moves the file (or link) at `path` to the home trash. False when it is not there or
// cannot be moved; `error` (may be null) then tells why. The file is untouched then.
bool MoveToTrash(const std::string& path, std::string* error = nullptr);

// The trash info file's path text: the bytes of `path` with every byte other than
// letters, digits, "-", ".", "_", "~" and "/" written as "%XX".
std::string TrashInfoPathText(const std::string& path);

} // namespace kestrova
