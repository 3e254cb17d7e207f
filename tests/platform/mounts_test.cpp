// Mount points and removable media from mountinfo text and a sysfs tree built in a
// temporary folder.

#include "platform/mounts.h"
#include "support/small_disk.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cctype>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// The doubled backslashes put the text \040 and \134 into the data, the octal escapes mountinfo
// uses for a blank and a backslash. Tests below pick entries by position and rely on later lines
// being later mounts, so add lines with care.
const char* kMountInfo =
    "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
    "29 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
    "30 29 8:1 / /boot/efi rw - vfat /dev/sda1 rw\n"
    "41 29 8:17 / /media/anna/My\\040Stick rw shared:7 master:2 - vfat /dev/sdb1 rw\n"
    "42 29 11:0 / /media/anna/PHOTOS\\134CD ro - iso9660 /dev/sr0 ro\n"
    "43 29 0:45 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "44 29 8:32 / /media/disk rw - ext4 /dev/sdc rw\n"
    "45 29 8:33 / /media/disk rw - ext4 /dev/sdc1 rw\n"
    "this line is garbage\n"
    "46 29 x:y / /bad rw - ext4 /dev/x rw\n"
    "47 29 0:50 / relative rw - tmpfs t rw\n";

TEST(MountInfo, ParsesFieldsAndUndoesEscapes) {
    const std::vector<MountEntry> entries = ParseMountInfo(kMountInfo);
    // Eight of the eleven lines remain: the garbage line, the device number "x:y" and the mount
    // point without a leading slash are dropped.
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[3].mountPoint, "/media/anna/My Stick");
    // This line has two optional fields, others have one or none, so the type has to be found from
    // the lone "-" and not from a fixed column.
    EXPECT_EQ(entries[3].fileSystemType, "vfat") << "optional fields skipped";
    EXPECT_EQ(entries[3].source, "/dev/sdb1");
    EXPECT_EQ(entries[3].major, 8u);
    EXPECT_EQ(entries[3].minor, 17u);
    EXPECT_EQ(entries[4].mountPoint, "/media/anna/PHOTOS\\CD");
}

struct FindCase {
    const char* name;
    const char* path;
    const char* mountPoint;
};
class MountOf : public ::testing::TestWithParam<FindCase> {};

// Each path is looked up in the same table; the null check comes first because the result is
// dereferenced next.
TEST_P(MountOf, LongestWholeComponentPrefix) {
    const std::vector<MountEntry> entries = ParseMountInfo(kMountInfo);
    const MountEntry* entry = FindMountOf(entries, GetParam().path);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->mountPoint, GetParam().mountPoint);
}

// "/boot/efix" begins with the characters of "/boot/efi" but is a different component, so it falls
// back to "/". The raw "\040" path does the same, because the entries hold the decoded name.
INSTANTIATE_TEST_SUITE_P(
    Table, MountOf,
    ::testing::Values(FindCase{"root", "/", "/"}, FindCase{"home", "/home/anna/x.jpg", "/"},
                      FindCase{"mount_point_itself", "/boot/efi", "/boot/efi"},
                      FindCase{"below", "/boot/efi/EFI/x", "/boot/efi"},
                      FindCase{"name_prefix_only", "/boot/efix", "/"},
                      FindCase{"escaped_blank", "/media/anna/My Stick/DCIM",
                               "/media/anna/My Stick"},
                      FindCase{"escaped_blank_not_matched_raw", "/media/anna/My\\040Stick", "/"},
                      FindCase{"later_mount_hides_earlier", "/media/disk/a", "/media/disk"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both mounts on /media/disk have the same mount point, so the table above cannot tell which was
// found; the source can. The prefixes are equally long, and the later one must win because it
// covers the earlier.
TEST(MountOfLater, TheLaterOfTwoMountsOnOnePointWins) {
    const std::vector<MountEntry> entries = ParseMountInfo(kMountInfo);
    EXPECT_EQ(FindMountOf(entries, "/media/disk/a")->source, "/dev/sdc1");
}

// Builds two disks with one partition each: sdb with the flag "1" and sda with "0". Only device
// numbers linked under dev/block can be found.
class FakeSysfs : public ::testing::Test {
protected:
    FakeSysfs() {
        // /sys/dev/block/MAJ:MIN are links into the device tree; a partition is a
        // folder inside its disk's folder with a "partition" file and no flag.
        const fs::path block = m_dir.Path() / "devices/pci/usb/block";
        AddDisk(block / "sdb", "1");
        AddPartition(block / "sdb/sdb1", "8:17");
        AddDisk(block / "sda", "0");
        AddPartition(block / "sda/sda1", "8:1");
        fs::create_directories(m_dir.Path() / "dev/block");
        // The whole disk gets a link too, so that a device whose own folder holds the flag is
        // covered as well as a partition.
        fs::create_directory_symlink(block / "sda", m_dir.Path() / "dev/block/8:0");
    }
    void AddDisk(const fs::path& folder, const char* flag) {
        fs::create_directories(folder);
        // The line end is part of the content, so whoever reads the flag has to cope with "1\n"
        // and not just "1".
        test::WriteFileBytes(folder / "removable", std::string(flag) + "\n");
    }
    void AddPartition(const fs::path& folder, const std::string& device) {
        fs::create_directories(folder);
        test::WriteFileBytes(folder / "partition", "1\n");
        fs::create_directories(m_dir.Path() / "dev/block");
        fs::create_directory_symlink(folder, m_dir.Path() / "dev/block" / device);
    }
    // The default type is an ordinary disk file system, so the answer then depends on the device
    // numbers and the tree; the temporary folder stands in for the sysfs root.
    bool Removable(unsigned major, unsigned minor, const char* type = "ext4") {
        MountEntry entry;
        entry.major = major;
        entry.minor = minor;
        entry.fileSystemType = type;
        return IsRemovableMount(entry, m_dir.Path().string());
    }
    test::TempDir m_dir;
};

// 8:17 leads to sdb/sdb1, which has a "partition" file but no flag, so the "1" comes from sdb
// above it. 8:1 reaches sda's "0" the same way, and 8:0 reads it directly.
TEST_F(FakeSysfs, PartitionTakesItsDisksFlag) {
    EXPECT_TRUE(Removable(8, 17));
    EXPECT_FALSE(Removable(8, 1));
    EXPECT_FALSE(Removable(8, 0));
}

// The tree has no link for 11:0 or 0:0, so only the file system type can make these true.
TEST_F(FakeSysfs, CdAndDvdFileSystemsAreRemovable) {
    EXPECT_TRUE(Removable(11, 0, "iso9660"));
    EXPECT_TRUE(Removable(0, 0, "udf"));
}

// Neither number has a link in the tree, and a failed lookup must answer false.
TEST_F(FakeSysfs, NoDeviceOrUnknownDeviceIsFixed) {
    EXPECT_FALSE(Removable(0, 45, "tmpfs"));
    EXPECT_FALSE(Removable(259, 3));
}

TEST(LiveMounts, RealPathsResolve) {
    test::TempDir dir;
    EXPECT_EQ(MountPointOf("/"), "/");
    const std::string point = MountPointOf(dir.File("not/yet/there.jpg"));
    // rfind with position 0 only matches at the start, so this says the mount point is a prefix of
    // the folder's path. Which mount it is depends on the machine, and the file asked about does
    // not exist.
    EXPECT_EQ(dir.Path().string().rfind(point, 0), 0u) << point;
    EXPECT_FALSE(IsOnRemovableMedium("/proc/self"));
}

// "fuseblk" is the trap: it starts with "fuse" but serves local block devices, so a bare prefix
// test would be wrong. An empty type counts as watchable.
TEST(UnwatchableFileSystem, NetworkAndUserSpaceFileSystemsButNotLocalOnes) {
    for (const char* type : {"nfs", "nfs4", "cifs", "smb3", "9p", "fuse.sshfs", "fuse.rclone",
                             "fuse.gvfsd-fuse", "fuse"})
        EXPECT_TRUE(IsUnwatchableFileSystem(type)) << type;
    for (const char* type : {"ext4", "btrfs", "xfs", "tmpfs", "vfat", "exfat", "fuseblk", ""})
        EXPECT_FALSE(IsUnwatchableFileSystem(type)) << type;
}

struct SharedCase {
    const char* type;
    bool shared;
    const char* name; // what a message calls it
};

class SharedFileSystem : public ::testing::TestWithParam<SharedCase> {};

// A catalog file on these is only read: other computers may write the same file.
TEST_P(SharedFileSystem, IsTheNetworkAndUserSpaceOnesByTheirNames) {
    EXPECT_EQ(IsSharedFileSystem(GetParam().type), GetParam().shared);
    // The name is compared only for shared types; the empty names in the other rows are
    // placeholders.
    if (GetParam().shared) {
        EXPECT_EQ(SharedFileSystemName(GetParam().type), GetParam().name);
    }
}

// Versions of one protocol share a name, as nfs and nfs4 do, and each "fuse." subtype is plain
// FUSE, while 9p and ceph appear under their own type names.
INSTANTIATE_TEST_SUITE_P(
    Table, SharedFileSystem,
    ::testing::Values(SharedCase{"nfs", true, "NFS"}, SharedCase{"nfs4", true, "NFS"},
                      SharedCase{"cifs", true, "SMB/CIFS"}, SharedCase{"smb3", true, "SMB/CIFS"},
                      SharedCase{"fuse", true, "FUSE"}, SharedCase{"fuse.sshfs", true, "FUSE"},
                      SharedCase{"fuse.rclone", true, "FUSE"}, SharedCase{"9p", true, "9p"},
                      SharedCase{"ceph", true, "ceph"}, SharedCase{"ext4", false, ""},
                      SharedCase{"btrfs", false, ""}, SharedCase{"tmpfs", false, ""},
                      SharedCase{"vfat", false, ""}, SharedCase{"fuseblk", false, ""},
                      SharedCase{"", false, ""}),
    [](const auto& info) {
        // Test names must not be empty and may hold only letters, digits and underscores: ""
        // becomes "unknown" and "fuse.sshfs" becomes "fuse_sshfs".
        std::string name = *info.param.type ? info.param.type : "unknown";
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(MountTableWatch, TellsAMountAndAnUnmountAndNothingElse) {
    test::TempDir dir;
    MountTableWatch watch;
    // The watch starts from the table as it is, so mounts that already exist are not reported as a
    // change.
    EXPECT_FALSE(watch.Changed());
    std::vector<MountEntry> entries;
    {
        // The disk lives only in this inner block: leaving it is what unmounts the card before the
        // checks that follow.
        test::SmallDisk disk(dir.Path() / "card", "size=64k");
        KESTROVA_REQUIRE_MOUNTED(disk);
        EXPECT_TRUE(watch.Changed(&entries));
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const MountEntry& e) {
            return e.mountPoint == (dir.Path() / "card").string() && e.fileSystemType == "tmpfs";
        }));
        // The call before has used up the change, so the same mount is not told twice.
        EXPECT_FALSE(watch.Changed());
        // x.jpg is never created; the type comes from the mount its path lies on.
        EXPECT_EQ(FileSystemTypeOf((dir.Path() / "card" / "x.jpg").string()), "tmpfs");
    }
    // The same vector is passed again and must be refilled, not added to, or the card's old entry
    // would still be found below.
    EXPECT_TRUE(watch.Changed(&entries));
    EXPECT_FALSE(std::any_of(entries.begin(), entries.end(), [&](const MountEntry& e) {
        return e.mountPoint == (dir.Path() / "card").string();
    }));
}

} // namespace
} // namespace kestrova
