// Durable writes: the target holds the old or the complete new file, failures say which
// step failed and why, temporary names are short and hidden, and stale ones are cleaned.

#include "platform/durable_file.h"
#include "support/small_disk.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Dates a file the given number of seconds back, both access and modification time, so age limits
// can be tested without waiting. A failed assertion here returns from this helper only, so the
// calling test goes on.
void SetAge(const fs::path& path, std::time_t seconds) {
    const std::time_t when = std::time(nullptr) - seconds;
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(DurableFile, ReplacesTheTargetThroughAShortHiddenTemporary) {
    TempDir dir;
    const std::string target = dir.File("photo.jpg");
    WriteFileBytes(target, "old");
    ::chmod(target.c_str(), 0640);
    // The constructor already creates the temporary, so its path can be read before anything is
    // written.
    DurableFile file(target);
    const std::string temporary = fs::path(file.TemporaryPath()).filename().string();
    // A search from the right that starts at position 0 can match only there, so this is a test
    // for the prefix.
    EXPECT_EQ(temporary.rfind(std::string(kDurableTemporaryPrefix), 0), 0u) << temporary;
    // The names in the cleaning test below have this form: 10 characters of .kestrova-, 6 that
    // vary and 4 of .tmp make 20.
    EXPECT_EQ(temporary.size(), 20u) << "the same length whatever the target's name";
    file.Write(std::string_view("new content"));
    EXPECT_EQ(ReadFileBytes(target), "old") << "the target changes only at the commit";
    file.Commit();
    EXPECT_EQ(ReadFileBytes(target), "new content");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
    EXPECT_EQ(test::FileNames(dir.Path()), std::vector<std::string>{"photo.jpg"});
}

TEST(DurableFile, ATargetWithTheLongestNameCanBeReplaced) {
    TempDir dir;
    // 251 + 4 = 255 bytes, the longest name common Linux file systems allow. A temporary named by
    // adding to the target's name would be too long to create.
    const std::string target = dir.File(std::string(251, 'n') + ".jpg");
    WriteFileBytes(target, "old");
    DurableFile file(target);
    file.Write(std::string_view("new"));
    file.Commit();
    EXPECT_EQ(ReadFileBytes(target), "new");
}

TEST(DurableFile, AnUncommittedWriteLeavesNothingBehind) {
    TempDir dir;
    const std::string target = dir.File("a.txt");
    WriteFileBytes(target, "old");
    {
        // The inner scope ends without a commit, so the destructor has to remove the temporary
        // before the checks run.
        DurableFile file(target);
        file.Write(std::string_view("half"));
    }
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_EQ(test::FileNames(dir.Path()), std::vector<std::string>{"a.txt"});
}

TEST(DurableFile, CommitWithoutReplacingLeavesAnExistingFile) {
    TempDir dir;
    WriteFileBytes(dir.File("a.txt"), "theirs");
    DurableFile file(dir.File("a.txt"));
    file.Write(std::string_view("mine"));
    // An existing target makes this return false, not throw. The temporary and its content survive
    // the refusal, so the same object can still be committed under another name.
    EXPECT_FALSE(file.CommitWithoutReplacing());
    EXPECT_TRUE(file.CommitWithoutReplacing(dir.File("b.txt")));
    EXPECT_EQ(ReadFileBytes(dir.File("a.txt")), "theirs");
    EXPECT_EQ(ReadFileBytes(dir.File("b.txt")), "mine");
    EXPECT_EQ(test::FileNames(dir.Path()), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(DurableFile, KeepsTheTimesAndModeItIsGiven) {
    TempDir dir;
    WriteFileBytes(dir.File("a.txt"), "old");
    ::chmod(dir.File("a.txt").c_str(), 0604);
    // Three days back keeps the old time clearly apart from the time of the write, so the
    // comparison cannot pass by chance.
    SetAge(dir.File("a.txt"), 3 * 24 * 3600);
    struct stat before {};
    ASSERT_EQ(::stat(dir.File("a.txt").c_str(), &before), 0);
    DurableFile file(dir.File("a.txt"));
    file.Write(std::string_view("new"));
    // Comes after the last write, because writing to a file moves its modification time to now.
    file.KeepAttributesOf(before);
    file.Commit();
    struct stat after {};
    ASSERT_EQ(::stat(dir.File("a.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
}

// Each failure names its step, the file and the system's reason, and leaves the old file.
TEST(DurableFile, FailuresSayWhichStepFailedAndWhy) {
    TempDir dir;
    try {
        // The temporary is made in the target's folder, so a missing folder already fails in the
        // constructor.
        DurableFile file(dir.File("missing/a.txt"));
        FAIL() << "created";
    } catch (const DurableWriteError& e) {
        EXPECT_EQ(e.Step(), DurableStep::CreateTemporary);
        EXPECT_EQ(e.Code(), ENOENT);
        // The text names the target, although it was the temporary that could not be created.
        EXPECT_STREQ(
            e.what(),
            ("Cannot write " + dir.File("missing/a.txt") + ": No such file or directory").c_str());
    }
}

TEST(DurableFile, RenameOverAFolderFailsAtTheRename) {
    TempDir dir;
    fs::create_directory(dir.Path() / "taken");
    WriteFileBytes(dir.File("taken/inside"), "x");
    try {
        // A folder as target gets through creation and writing, since the temporary lies beside
        // it. Only the rename of a file over a folder is refused, with EISDIR.
        DurableFile file(dir.File("taken"));
        file.Write(std::string_view("x"));
        file.Commit();
        FAIL() << "committed";
    } catch (const DurableWriteError& e) {
        EXPECT_EQ(e.Step(), DurableStep::Rename);
        EXPECT_EQ(e.Code(), EISDIR);
        EXPECT_STREQ(e.what(),
                     ("Cannot replace " + dir.File("taken") + ": Is a directory").c_str());
    }
    EXPECT_EQ(test::FileNames(dir.Path()), std::vector<std::string>{"taken"});
}

TEST(DurableFile, AFullDiskFailsTheWriteWithItsReason) {
    TempDir dir;
    test::SmallDisk disk(dir.Path() / "disk", "size=64k");
    KESTROVA_REQUIRE_MOUNTED(disk);
    const std::string target = (disk.Path() / "photo.jpg").string();
    WriteFileBytes(target, "old");
    try {
        DurableFile file(target);
        // 256 KiB cannot fit on a 64 KiB disk, so the space runs out while the temporary is being
        // filled and the target is still untouched.
        file.Write(std::string(256 * 1024, 'x'));
        file.Commit();
        FAIL() << "written";
    } catch (const DurableWriteError& e) {
        EXPECT_EQ(e.Step(), DurableStep::Write);
        EXPECT_EQ(e.Code(), ENOSPC);
        EXPECT_STREQ(e.what(), ("Cannot write " + target + ": No space left on device").c_str());
    }
    EXPECT_EQ(ReadFileBytes(target), "old");
    // Leaving the try block has destroyed the object by now, so its temporary must be gone too.
    EXPECT_EQ(test::FileNames(disk.Path()), std::vector<std::string>{"photo.jpg"});
}

TEST(DurableFile, NoFreeInodeOrAReadOnlyDiskFailsAtTheTemporary) {
    TempDir dir;
    test::SmallDisk disk(dir.Path() / "disk", "size=1m,nr_inodes=2");
    KESTROVA_REQUIRE_MOUNTED(disk);
    const std::string target = (disk.Path() / "photo.jpg").string();
    WriteFileBytes(target, "old"); // the root folder and this file take both inodes
    try {
        DurableFile file(target);
        FAIL() << "created";
    } catch (const DurableWriteError& e) {
        EXPECT_EQ(e.Step(), DurableStep::CreateTemporary);
        // The system reports ENOSPC for missing inodes as well as for missing bytes. The disk has
        // room left here, and the step tells this case from the full disk above.
        EXPECT_EQ(e.Code(), ENOSPC);
    }
    ASSERT_TRUE(disk.MakeReadOnly());
    try {
        // The free function reports through the same exception as the class, and with the same
        // step.
        ReplaceFileDurably(target, "new", 0644);
        FAIL() << "written";
    } catch (const DurableWriteError& e) {
        EXPECT_EQ(e.Step(), DurableStep::CreateTemporary);
        EXPECT_STREQ(e.what(), ("Cannot write " + target + ": Read-only file system").c_str());
    }
    EXPECT_EQ(ReadFileBytes(target), "old");
}

// A killed writer's temporary is removed once it is neither locked nor recent; one in use,
// a recent one, old-version leftovers younger than a day and other files stay.
TEST(DurableFile, StaleTemporariesAreRemovedAndLiveOnesKept) {
    TempDir dir;
    const fs::path folder = dir.Path();
    // Made first: its own first write into the folder cleans it already.
    DurableFile inUse((folder / "photo.jpg").string());
    inUse.Write(std::string_view("being written"));
    // By age alone this file would be stale. It must stay because its writer still has it open.
    SetAge(inUse.TemporaryPath(), 2 * 24 * 3600); // as when it keeps the photo's times
    const std::string inUseName = fs::path(inUse.TemporaryPath()).filename().string();

    WriteFileBytes(folder / ".kestrova-Killed.tmp", "left by a kill");
    // Two minutes are enough for a name of the current form with no writer, while the next file,
    // made just now, is too young to remove.
    SetAge(folder / ".kestrova-Killed.tmp", 120);
    WriteFileBytes(folder / ".kestrova-Recent.tmp", "just made, lock not yet taken");
    // The older name forms have a limit of one day: the two dated 48 hours back go, the one dated
    // 3600 seconds back stays.
    WriteFileBytes(folder / ".kvx-photo.jpg-abcdef.tmp", "older version, old");
    SetAge(folder / ".kvx-photo.jpg-abcdef.tmp", 2 * 24 * 3600);
    WriteFileBytes(folder / "krtAbCdEf.tmp", "older version, old");
    SetAge(folder / "krtAbCdEf.tmp", 2 * 24 * 3600);
    WriteFileBytes(folder / ".kst-copy-abcdef.tmp", "older version, young");
    SetAge(folder / ".kst-copy-abcdef.tmp", 3600);
    // Has the prefix and the age but not the .tmp ending, so the prefix alone must not condemn a
    // file.
    WriteFileBytes(folder / ".kestrova-notes.txt", "not ours");
    SetAge(folder / ".kestrova-notes.txt", 2 * 24 * 3600);
    WriteFileBytes(folder / "photo.jpg", "a photo");
    SetAge(folder / "photo.jpg", 2 * 24 * 3600);

    // The three are .kestrova-Killed.tmp, .kvx-photo.jpg-abcdef.tmp and krtAbCdEf.tmp.
    EXPECT_EQ(RemoveStaleTemporaries(folder.string()), 3);
    std::vector<std::string> want{".kestrova-Recent.tmp", ".kestrova-notes.txt",
                                  ".kst-copy-abcdef.tmp", inUseName, "photo.jpg"};
    // The varying part of the name in use is not known beforehand, so its place in the list has to
    // be found by sorting.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(test::FileNames(folder), want);
    // The rename needs the temporary at its path, so this commit would fail if the cleaning had
    // removed it.
    inUse.Commit();
    EXPECT_EQ(ReadFileBytes(folder / "photo.jpg"), "being written");
}

// The first write of a process into a folder cleans it.
TEST(DurableFile, TheFirstWriteIntoAFolderCleansIt) {
    TempDir dir;
    // Set up with a plain write, since a durable one would use up the folder's first-write
    // cleaning before the stale file is old enough.
    WriteFileBytes(dir.Path() / ".kestrova-Killed.tmp", "left by a kill");
    SetAge(dir.Path() / ".kestrova-Killed.tmp", 120);
    ReplaceFileDurably(dir.File("prefs.ini"), "[x]\n", 0644);
    EXPECT_EQ(test::FileNames(dir.Path()), std::vector<std::string>{"prefs.ini"});
}

TEST(DurableFile, RemoveAndRenameSayWhy) {
    TempDir dir;
    try {
        // Deleting a file that is not there counts as a failure, not as work already done.
        RemoveDurably(dir.File("gone.jpg"));
        FAIL() << "removed";
    } catch (const DurableWriteError& e) {
        EXPECT_EQ(e.Step(), DurableStep::Remove);
        EXPECT_STREQ(
            e.what(),
            ("Cannot delete " + dir.File("gone.jpg") + ": No such file or directory").c_str());
    }
    WriteFileBytes(dir.File("a"), "a");
    RenameDurably(dir.File("a"), dir.File("b"));
    EXPECT_EQ(test::FileNames(dir.Path()), std::vector<std::string>{"b"});
}

TEST(DurableFile, AppendAddsToTheEnd) {
    TempDir dir;
    // The first call creates the log and the second adds to it. A missing file is made, but a
    // missing folder is not, as the last check shows.
    AppendToFile(dir.File("debug.log"), "one\n");
    AppendToFile(dir.File("debug.log"), "two\n");
    EXPECT_EQ(ReadFileBytes(dir.File("debug.log")), "one\ntwo\n");
    EXPECT_THROW(AppendToFile(dir.File("missing/debug.log"), "x"), DurableWriteError);
}

} // namespace
} // namespace kestrova
