#pragma once
// Mount points and removable media, read from /proc/self/mountinfo and sysfs. A "drive"
// of the Windows world is a mount point here; a "drive root" is the mount point itself.

#include <string>

namespace kestrova {

// The mount point of the file system that holds `path` (an absolute path; it need not
// exist: the nearest existing ancestor decides). "/" when nothing better is known.
std::string MountPointOf(const std::string& path);

// True when the file system holding `path` is on a removable block device (the device's
// sysfs "removable" flag) or is a CD/DVD file system (iso9660, udf).
bool IsOnRemovableMedium(const std::string& path);

} // namespace kestrova
