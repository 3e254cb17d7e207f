// A file's presence read from its folder's listing answers as a stat of its path does,
// for every kind of entry, and a folder listed once answers for all its files.

#include "platform/path_presence.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

TEST(FolderPresence, AnswersAsAStatOfThePathDoes) {
    test::TempDir temp;
    const std::string folder = temp.File("photos") + "/";
    fs::create_directories(folder + "inner");
    test::WriteFileBytes(folder + "a.jpg", "x");
    fs::create_symlink(folder + "a.jpg", folder + "link.jpg");
    fs::create_symlink(folder + "gone.jpg", folder + "dangling.jpg");
    fs::create_symlink(folder + "inner", folder + "folder-link.jpg");
    FolderPresence presence;
    for (const char* name :
         {"a.jpg", "inner", "link.jpg", "dangling.jpg", "folder-link.jpg", "none.jpg", "A.jpg"})
        EXPECT_EQ(presence.Of(folder, name), PresenceOf(folder + name)) << name;
    EXPECT_EQ(presence.Of(folder, "a.jpg"), PathPresence::File);
    EXPECT_EQ(presence.Of(folder, "none.jpg"), PathPresence::Absent);
    const std::string gone = temp.File("gone") + "/";
    EXPECT_EQ(presence.Of(gone, "a.jpg"), PathPresence::Absent);
    EXPECT_EQ(presence.Of(folder + "a.jpg/", "b.jpg"), PresenceOf(folder + "a.jpg/b.jpg"));
    // More folders than are kept: each is listed again when it comes back.
    for (std::size_t i = 0; i <= FolderPresence::kKeptFolders; ++i) {
        const std::string other = temp.File("f" + std::to_string(i)) + "/";
        fs::create_directories(other);
        test::WriteFileBytes(other + "p.jpg", "x");
        EXPECT_EQ(presence.Of(other, "p.jpg"), PathPresence::File);
    }
    EXPECT_EQ(presence.Of(folder, "a.jpg"), PathPresence::File);
}

} // namespace
} // namespace kestrova
