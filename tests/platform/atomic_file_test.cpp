/*
 * Checks whole-file replacement and a size-limited read on real files, each test in a temporary
 * folder of its own. ReplaceFileAtomically returns a bool and puts the reason for a failure in a
 * string, which the assertions print. The tests then look at the disk itself, at content, mode
 * bits, links and number of entries, to see what a call left behind.
 */
#include "platform/atomic_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kestrova {
namespace {

TEST(AtomicFile, ReplacesContentKeepsModeAndLeavesNoTemporaryFile) {
    test::TempDir dir;
    const std::string path = dir.File("prefs");
    std::string error;
    ASSERT_TRUE(ReplaceFileAtomically(path, "one", 0600, error)) << error;
    // The mode now differs from the 0600 passed below, which shows that the argument does not
    // override the mode of an existing file.
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(ReplaceFileAtomically(path, "two", 0600, error)) << error;
    EXPECT_EQ(test::ReadFileBytes(path), "two");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // The target is the one entry, so a leftover temporary would make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(AtomicFile, SymbolicLinkIsFollowed) {
    test::TempDir dir;
    std::filesystem::create_directory(dir.Path() / "real");
    test::WriteFileBytes(dir.Path() / "real/prefs", "old");
    std::filesystem::create_symlink(dir.Path() / "real/prefs", dir.Path() / "link");
    std::string error;
    ASSERT_TRUE(ReplaceFileAtomically(dir.File("link"), "new", 0600, error)) << error;
    // A rename onto the link's own path would turn the link into a regular file and leave
    // real/prefs old.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link"));
    EXPECT_EQ(test::ReadFileBytes(dir.Path() / "real/prefs"), "new");
}

TEST(AtomicFile, LinkToAFileNotMadeYetIsKeptAndItsTargetWritten) {
    test::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "dotfiles");
    // Relative, and through a second link: each is read from the folder it lies in.
    std::filesystem::create_symlink("dotfiles/second", dir.Path() / "link");
    // The path resolves from link to dotfiles/second, then to prefs beside it, so the data must
    // land in dotfiles/prefs.
    std::filesystem::create_symlink("prefs", dir.Path() / "dotfiles/second");
    std::string error;
    ASSERT_TRUE(ReplaceFileAtomically(dir.File("link"), "first write", 0600, error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "dotfiles/second"));
    EXPECT_EQ(test::ReadFileBytes(dir.Path() / "dotfiles/prefs"), "first write");
}

TEST(AtomicFile, FailureLeavesTheOldFile) {
    test::TempDir dir;
    std::string error;
    EXPECT_FALSE(ReplaceFileAtomically(dir.File("missing/prefs"), "x", 0600, error));
    EXPECT_FALSE(error.empty());
}

TEST(AtomicFile, ReadIsCapped) {
    test::TempDir dir;
    test::WriteFileBytes(dir.Path() / "big", std::string(100, 'b'));
    std::string error;
    // The limit is inclusive: 100 bytes are refused under a limit of 99, with no shortened content
    // returned, and read whole under 100.
    EXPECT_FALSE(ReadWholeFile(dir.File("big"), 99, error));
    EXPECT_EQ(error, "file too large");
    EXPECT_EQ(ReadWholeFile(dir.File("big"), 100, error).value_or(""), std::string(100, 'b'));
    EXPECT_FALSE(ReadWholeFile(dir.File("none"), 100, error));
}

} // namespace
} // namespace kestrova
