#pragma once
// Mount points and removable media, read from /proc/self/mountinfo and sysfs. A "drive"
// of the Windows world is a mount point here; a "drive root" is the mount point itself.
// Each call reads the files afresh (mounts come and go); nothing is cached.

#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The mount point of the file system that holds `path` (an absolute path; it need not
// exist: the nearest existing ancestor decides). "/" when nothing better is known.
std::string MountPointOf(const std::string& path);

// True when the file system holding `path` is on a removable block device (the device's
// sysfs "removable" flag) or is a CD/DVD file system (iso9660, udf).
bool IsOnRemovableMedium(const std::string& path);

// One line of /proc/self/mountinfo, with the kernel's octal escapes ("\040" for a blank,
// "\011", "\012", "\134") undone.
struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint;
    std::string fileSystemType;
    std::string source;
};

// The entries of a mountinfo text, in order; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view text);

// The entry whose mount point is the longest whole-component prefix of `resolvedPath`
// (an absolute path without symbolic links); of two entries on the same mount point the
// later one, which hides the earlier. Nullptr when none matches.
const MountEntry* FindMountOf(const std::vector<MountEntry>& entries,
                              const std::string& resolvedPath);

// Whether `entry` is removable: a CD/DVD file system, or a block device whose
// `sysRoot`/dev/block/MAJ:MIN/removable reads "1" (for a partition, its parent device's
// flag decides).
bool IsRemovableMount(const MountEntry& entry, const std::string& sysRoot = "/sys");

// The mount table as it is now (/proc/self/mountinfo).
std::vector<MountEntry> ReadMountTable();

// The type of the file system that holds `path` ("ext4", "nfs4", "fuse.sshfs"); empty when
// nothing is known.
std::string FileSystemTypeOf(const std::string& path);

// Whether a file system of this type is shared with other machines or served by a program:
// network file systems (nfs, cifs, smb3, 9p, ...) and FUSE (fuse.*: sshfs, rclone, gvfs).
// Their locks do not keep two computers from writing one file at once. (A local disk that
// a FUSE driver serves, "fuseblk" such as NTFS, is one machine's and not among them.)
bool IsSharedFileSystem(std::string_view type);
// What users call such a file system, for messages: "NFS", "SMB/CIFS", "FUSE", or the
// type itself.
std::string SharedFileSystemName(std::string_view type);

// Whether changes to a file system of this type can be made where inotify does not see them:
// network file systems (nfs, cifs, smb3, 9p, ...), and file systems served by a program
// (fuse.*: sshfs, rclone, gvfs), whose changes made by other machines or by the program itself
// raise no event.
bool IsUnwatchableFileSystem(std::string_view type);

// Tells when the mount table changes (a card inserted or pulled, a share mounted): the
// descriptor of /proc/self/mountinfo, which the kernel marks with POLLPRI (an exceptional
// condition) on every change. Nothing blocks.
class MountTableWatch {
public:
    MountTableWatch(); // throws std::runtime_error with the reason when it cannot be opened
    ~MountTableWatch();
    MountTableWatch(const MountTableWatch&) = delete;
    MountTableWatch& operator=(const MountTableWatch&) = delete;

    // For a poll() or a notifier of exceptional conditions (POLLPRI).
    int Descriptor() const { return m_fd; }
    // Whether the table differs from what the last call (or the watch's creation) read; the
    // table read now is returned in `entries`. Reading it also clears the kernel's mark.
    bool Changed(std::vector<MountEntry>* entries = nullptr);

private:
    int m_fd = -1;
    std::string m_last;
};

} // namespace kestrova
