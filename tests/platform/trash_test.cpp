// Moving files to the freedesktop trash in a temporary home: the file and its info file,
// names that are taken already, paths that need escaping, and files that cannot go.

#include "platform/trash.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

// A home of its own for each test, with photos in a folder whose name holds a blank so that their
// paths need escaping. The temporary folder is declared before the environment because the
// environment is built from its path; on the way out the old variables return before the folder is
// deleted.
class TrashTest : public ::testing::Test {
protected:
    TrashTest() : m_environment(m_temp.Path()) { fs::create_directories(Photos()); }

    fs::path Photos() const { return m_temp.Path() / "photos dir"; }
    // Asked from the program at each call, after the environment points at the temporary home, so
    // the real user's trash is not touched.
    fs::path Trash() const { return fs::path(HomeTrashFolder()); }

    TempDir m_temp;
    ScopedUserEnvironment m_environment;
};

TEST_F(TrashTest, MovesTheFileAndWritesItsInfo) {
    const fs::path photo = Photos() / "Beach day.jpg";
    WriteFileBytes(photo, "jpeg bytes");
    std::string error;
    ASSERT_TRUE(MoveToTrash(photo.string(), &error)) << error;

    EXPECT_FALSE(fs::exists(photo));
    EXPECT_EQ(ReadFileBytes(Trash() / "files/Beach day.jpg"), "jpeg bytes");
    const std::string info = ReadFileBytes(Trash() / "info/Beach day.jpg.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + TrashInfoPathText(photo.string()) +
                                 "\nDeletionDate="))
        << info;
    // Checks the escaping without the help of TrashInfoPathText: the blanks of both the folder and
    // the file name must be %20.
    EXPECT_NE(info.find("%20dir/Beach%20day.jpg\n"), std::string::npos) << info;
    // DeletionDate=YYYY-MM-DDThh:mm:ss
    const std::size_t date = info.find("DeletionDate=");
    ASSERT_NE(date, std::string::npos);
    // 13 is the length of "DeletionDate=".
    const std::string value = info.substr(date + 13);
    // 19 characters of date and time plus the line end. The size is asserted first because the
    // checks below index into the text.
    ASSERT_EQ(value.size(), 20u) << value;
    EXPECT_EQ(value[4], '-');
    EXPECT_EQ(value[10], 'T');
    EXPECT_EQ(value[13], ':');
    EXPECT_EQ(value.back(), '\n');

    struct stat status {};
    ASSERT_EQ(::stat(Trash().c_str(), &status), 0);
    // The mask drops the file type bits; the trash must be open to its owner and nobody else.
    EXPECT_EQ(status.st_mode & 0777, 0700u);
}

// The same path is filled again after each move. The first photo keeps its name and numbering
// starts at 2, so the third becomes IMG_1.3.jpg, and each info file carries the name its photo
// got.
TEST_F(TrashTest, TakenNamesGetANumberBeforeTheExtension) {
    for (const char* content : {"first", "second", "third"}) {
        const fs::path photo = Photos() / "IMG_1.jpg";
        WriteFileBytes(photo, content);
        ASSERT_TRUE(MoveToTrash(photo.string()));
    }
    EXPECT_EQ(ReadFileBytes(Trash() / "files/IMG_1.jpg"), "first");
    EXPECT_EQ(ReadFileBytes(Trash() / "files/IMG_1.2.jpg"), "second");
    EXPECT_EQ(ReadFileBytes(Trash() / "files/IMG_1.3.jpg"), "third");
    for (const char* info : {"IMG_1.jpg", "IMG_1.2.jpg", "IMG_1.3.jpg"})
        EXPECT_TRUE(fs::exists(Trash() / "info" / (std::string(info) + ".trashinfo"))) << info;
}

// A name counts as taken when a file has it, even without an info file. The photo becomes a.2.jpg,
// the stray file keeps its bytes, and no info is left under the name that was tried.
TEST_F(TrashTest, AFileInTheTrashWithoutInfoKeepsItsName) {
    fs::create_directories(Trash() / "files");
    WriteFileBytes(Trash() / "files/a.jpg", "stray");
    const fs::path photo = Photos() / "a.jpg";
    WriteFileBytes(photo, "photo");
    ASSERT_TRUE(MoveToTrash(photo.string()));
    EXPECT_EQ(ReadFileBytes(Trash() / "files/a.jpg"), "stray");
    EXPECT_EQ(ReadFileBytes(Trash() / "files/a.2.jpg"), "photo");
    EXPECT_FALSE(fs::exists(Trash() / "info/a.jpg.trashinfo"));
}

TEST_F(TrashTest, WhatCannotGoStaysAndLeavesNoInfo) {
    std::string error;
    EXPECT_FALSE(MoveToTrash((Photos() / "gone.jpg").string(), &error));
    EXPECT_FALSE(error.empty());
    // A folder is refused, not moved with its contents.
    EXPECT_FALSE(MoveToTrash(Photos().string(), &error));
    EXPECT_TRUE(fs::exists(Photos()));

    // A trash whose info folder is a file: nothing can be noted, so the photo stays.
    fs::create_directories(Trash());
    // Makes writing the info impossible while the trash itself exists, so the failure comes from
    // the note and not from a missing trash.
    WriteFileBytes(Trash() / "info", "not a folder");
    const fs::path photo = Photos() / "kept.jpg";
    WriteFileBytes(photo, "kept");
    EXPECT_FALSE(MoveToTrash(photo.string(), &error));
    EXPECT_EQ(ReadFileBytes(photo), "kept");
    // No copy may remain in the trash after the failure, where it would have no record of its
    // origin.
    EXPECT_FALSE(fs::exists(Trash() / "files/kept.jpg"));
}

TEST(TrashInfoPathTextTest, EscapesEveryByteButTheSafeOnes) {
    // The percent sign is escaped too (%25), or it would read as the start of an escape; slashes
    // stay, as they separate folders.
    EXPECT_EQ(TrashInfoPathText("/home/a b/x%y.jpg"), "/home/a%20b/x%25y.jpg");
    // Escaping goes byte by byte: the two UTF-8 bytes of the accented letter become %C3%A9, in
    // upper-case hex.
    EXPECT_EQ(TrashInfoPathText("/f\xc3\xa9te/~a-b_c.JPG"), "/f%C3%A9te/~a-b_c.JPG");
}

} // namespace
} // namespace kestrova::test
