// kestrova-cli embed, edit and copy when the disk under the photo cannot take the write: a
// full disk, no free inode, a read-only disk. Each failure names the file and the system's
// reason, and a command that did not do all its work exits 1. Long photo names still work.

#include "../output/share_test_support.h"
#include "catalog/photo_catalog.h"
#include "catalog/stamp_list.h"
#include "support/child_process.h"
#include "support/small_disk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

// Fills the file system at `folder` until it takes no more bytes (or, with `inodes`, no
// more files).
void Fill(const fs::path& folder, bool inodes) {
    // Each new file is empty, so it costs an inode and no data. The loop makes f0, f1, f2 and so
    // on until open is refused, and closes each descriptor at once so that the process's own limit
    // on open files is not what stops it.
    if (inodes) {
        for (int n = 0;; ++n) {
            const int fd = ::open((folder / ("f" + std::to_string(n))).c_str(),
                                  O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0)
                return;
            ::close(fd);
        }
    }
    // A failed assertion here leaves Fill, not the test that called it.
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    // A short write still counts as progress: the loop goes on until write returns 0 or -1, so the
    // last partial block is used up as well.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
}

class WriteFailures : public ::testing::Test {
protected:
    struct Result {
        int status;
        std::string out;
        std::string err;
    };

    // The folder must exist before AddPhoto opens a catalog in it.
    WriteFailures() { fs::create_directories(m_dir.Path() / "cat"); }

    // Puts a rated photo into the catalog.
    std::string AddPhoto(const fs::path& path, int width = 640, int height = 480) {
        WritePhoto(path, width, height);
        // This catalog is local, so it is gone when the function returns and the test does not
        // hold it while the command line program works on the same folder.
        PhotoCatalog catalog;
        catalog.Open((m_dir.Path() / "cat/tarnwell.db").string());
        AssetRef photo = catalog.AddAsset(path.string(), false);
        // The rating gives embed something to write into the photo. The flag is for the copy test,
        // whose command line names no photo.
        StampList(catalog, photo, kStampRating).SetNumber(4, 0);
        photo.SetFlag(kFlagToCopy, true);
        return path.string();
    }

    Result Run(std::vector<std::string> args) {
        // The option goes in right after the command, so {"embed", photo} becomes embed --catalog
        // <cat> photo. The list must hold at least the command, or begin() + 1 is past its end.
        args.insert(args.begin() + 1, {"--catalog", (m_dir.Path() / "cat").string()});
        ChildProcess cli((BinaryDir() / "src/cli/kestrova-cli").string(), args);
        // The process is waited for first, so the status and both texts are those of a finished
        // run.
        const int status = cli.Wait();
        return {status, cli.Stdout(), cli.Stderr()};
    }

    // Declared before m_environment, whose initializer already needs the path.
    TempDir m_dir;
    ScopedUserEnvironment m_environment{m_dir.Path()};
};

enum class Trouble { FullDisk, NoInode, ReadOnly };
struct Case {
    // Becomes the last part of the test's name, so it must be unique in the table and hold just
    // letters, digits and underscores.
    const char* name;
    Trouble trouble;
    const char* reason;
};

class EmbedFailure : public WriteFailures, public ::testing::WithParamInterface<Case> {};

TEST_P(EmbedFailure, NamesTheFileAndTheSystemsReason) {
    SmallDisk disk(m_dir.Path() / "disk", "size=2m,nr_inodes=64");
    KESTROVA_REQUIRE_MOUNTED(disk);
    // The photo and the copy of its bytes are made while the disk still takes writes; after the
    // switch below neither AddPhoto nor its file could be relied on.
    const std::string photo = AddPhoto(disk.Path() / "photo.jpg");
    const std::string before = ReadFileBytes(photo);
    switch (GetParam().trouble) {
    case Trouble::FullDisk:
        Fill(disk.Path(), false);
        break;
    case Trouble::NoInode:
        Fill(disk.Path(), true);
        break;
    case Trouble::ReadOnly:
        ASSERT_TRUE(disk.MakeReadOnly());
        break;
    }
    const Result one = Run({"embed", photo});
    EXPECT_EQ(one.status, 1);
    EXPECT_NE(one.err.find(photo), std::string::npos) << one.err;
    EXPECT_NE(one.err.find(GetParam().reason), std::string::npos) << one.err;
    // A failed embed must leave the photo exactly as it was, not cut short or half written.
    EXPECT_EQ(ReadFileBytes(photo), before);

    const Result all = Run({"embed", "--all", "--yes"});
    EXPECT_EQ(all.status, 1) << all.out;
    EXPECT_NE(all.err.find(GetParam().reason), std::string::npos) << all.err;
    EXPECT_NE(all.out.find("written\t0"), std::string::npos) << all.out;
}

// Running out of inodes and running out of blocks are the same error to the system, ENOSPC, so two
// rows expect the same text.
INSTANTIATE_TEST_SUITE_P(
    Table, EmbedFailure,
    ::testing::Values(Case{"full_disk", Trouble::FullDisk, "No space left on device"},
                      Case{"no_free_inode", Trouble::NoInode, "No space left on device"},
                      Case{"read_only", Trouble::ReadOnly, "Read-only file system"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WriteFailures, AnEditOnAFullDiskSaysWhy) {
    SmallDisk disk(m_dir.Path() / "disk", "size=2m");
    KESTROVA_REQUIRE_MOUNTED(disk);
    const std::string photo = AddPhoto(disk.Path() / "photo.jpg");
    // Made while there is room, so the failure further down comes from the second edit itself. The
    // bytes kept next are therefore those of the black and white version.
    ASSERT_EQ(Run({"edit", photo, "bw"}).status, 0) << "the first edit makes the original copy";
    const std::string before = ReadFileBytes(photo);
    Fill(disk.Path(), false);
    const Result edit = Run({"edit", photo, "auto"});
    EXPECT_EQ(edit.status, 1);
    EXPECT_NE(edit.err.find(photo + ": No space left on device"), std::string::npos) << edit.err;
    EXPECT_EQ(ReadFileBytes(photo), before);
}

TEST_F(WriteFailures, AShrunkCopyToAFullDiskSaysWhy) {
    SmallDisk disk(m_dir.Path() / "disk", "size=1m");
    KESTROVA_REQUIRE_MOUNTED(disk);
    fs::create_directories(m_dir.Path() / "Pictures");
    // The source lies outside the small disk, so reading and shrinking it can succeed and the
    // target is what fails.
    const std::string photo = AddPhoto(m_dir.Path() / "Pictures/big.jpg", 1600, 1200);
    Fill(disk.Path(), false);
    const Result copy = Run({"copy", "--to", disk.Path().string(), "--shrink"});
    EXPECT_EQ(copy.status, 1);
    EXPECT_NE(copy.err.find((disk.Path() / "big.jpg").string() + ": No space left on device"),
              std::string::npos)
        << copy.err;
    EXPECT_TRUE(fs::exists(photo));
}

// A folder with no free inode left: the catalog's (a change needs a journal file beside
// it) and a copy's target (the writability test creates a file). Each message names the
// folder or file and the system's reason, not just "unable to open" or "not writable".
TEST_F(WriteFailures, AFolderOutOfInodesIsNamedWithTheReason) {
    SmallDisk disk(m_dir.Path() / "disk", "size=4m,nr_inodes=64");
    KESTROVA_REQUIRE_MOUNTED(disk);
    fs::create_directories(m_dir.Path() / "Pictures");
    const std::string photo = AddPhoto(m_dir.Path() / "Pictures/a.jpg");
    // The catalog itself on the small disk.
    fs::create_directories(disk.Path() / "cat");
    fs::copy_file(m_dir.Path() / "cat/tarnwell.db", disk.Path() / "cat/tarnwell.db");
    fs::create_directories(disk.Path() / "target");
    Fill(disk.Path(), true);
    {
        ChildProcess set(
            (BinaryDir() / "src/cli/kestrova-cli").string(),
            {"set", "--catalog", (disk.Path() / "cat").string(), photo, "--rating", "2"});
        EXPECT_EQ(set.Wait(), 1);
        const std::string err = set.Stderr();
        EXPECT_NE(err.find((disk.Path() / "cat/tarnwell.db").string()), std::string::npos) << err;
        EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    }
    const Result copy = Run({"copy", "--to", (disk.Path() / "target").string()});
    EXPECT_EQ(copy.status, 1);
    EXPECT_NE(copy.err.find((disk.Path() / "target").string() + ": No space left on device"),
              std::string::npos)
        << copy.err;
}

// The temporary name does not grow with the photo's: a name of 250 bytes (the longest that
// still leaves room for the ".orig" copy) can be embedded and edited.
TEST_F(WriteFailures, LongPhotoNamesCanBeEmbeddedAndEdited) {
    for (const std::size_t length : {236u, 250u}) {
        // The length counts the extension: 250 is 246 letters plus ".jpg". With ".orig" added it
        // is 255, the usual limit for one file name on Linux.
        const std::string name = std::string(length - 4, 'p') + ".jpg";
        const std::string photo = AddPhoto(m_dir.Path() / name);
        const Result embed = Run({"embed", photo});
        EXPECT_EQ(embed.status, 0) << length << ": " << embed.err;
        const Result edit = Run({"edit", photo, "bw"});
        EXPECT_EQ(edit.status, 0) << length << ": " << edit.err;
        EXPECT_TRUE(fs::exists(photo + ".orig")) << length;
    }
}

} // namespace
} // namespace kestrova::test
