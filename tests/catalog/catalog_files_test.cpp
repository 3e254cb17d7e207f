// The catalog file on disk: where start-up puts it, moving older files, bad and busy
// files, defragmenting, and killing the program while the file is being replaced.

#include "catalog/photo_catalog.h"

#include "catalog_fixture.h"
#include "platform/special_folders.h"
#include "support/child_process.h"
#include "support/ci_and_users.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::CatalogFileTest;
using test::CatalogTest;
using ::testing::AllOf;
using ::testing::HasSubstr;

// Checks the catalog as a file on disk, mostly by creating one, closing it, disturbing the file or
// its surroundings, and opening it again. Catalogs set up in an inner block are closed when the
// block ends, which has to happen before the file is read, spoilt or opened elsewhere. Where a
// file must stay untouched, its bytes are taken beforehand and compared at the end. Two tests fork
// a child process that dies at work, and one looks at a folder through a FUSE mount.
TEST_F(CatalogFileTest, StartUpCreatesTheCatalogInTheUserDataFolder) {
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.OpenAtStartup(nullptr));
    const std::string folder = UserDataFolder();
    EXPECT_EQ(catalog.Path(), folder + "/tarnwell.db");
    EXPECT_EQ(catalog.ThumbnailCachePath(), folder + "/tarnwell.thumbs");
    EXPECT_TRUE(fs::is_regular_file(catalog.Path()));
    EXPECT_FALSE(fs::exists(catalog.Path() + ".old[1]")) << "nothing to back up";
}

TEST_F(CatalogFileTest, StartUpMovesOlderFilesOutOfThePicturesFolder) {
    const std::string pictures = PicturesFolder();
    fs::create_directories(pictures);
    {
        // The block closes the old catalog before start-up looks for it, so the file is complete
        // and not in use when it is moved.
        PhotoCatalog old;
        ASSERT_TRUE(old.Open(pictures + "/tarnwell.db"));
        old.AddAsset(pictures + "/beach.jpg", false);
    }
    // These bytes are just compared after the move, so they need not be a real thumbnail cache.
    test::WriteFileBytes(pictures + "/tarnwell.thumbs", "thumbnails");
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.OpenAtStartup(nullptr));
    // Finding the old photo shows that the moved file was opened and not a new, empty catalog.
    EXPECT_TRUE(catalog.FindAssetByPath(pictures + "/beach.jpg").IsValid());
    EXPECT_FALSE(fs::exists(pictures + "/tarnwell.db"));
    EXPECT_FALSE(fs::exists(pictures + "/tarnwell.thumbs"));
    EXPECT_EQ(test::ReadFileBytes(catalog.ThumbnailCachePath()), "thumbnails");
}

TEST_F(CatalogFileTest, StartUpLeavesThePicturesCopyWhenTheNewPlaceIsTaken) {
    const std::string pictures = PicturesFolder();
    fs::create_directories(pictures);
    fs::create_directories(UserDataFolder());
    // The two files differ in content, so overwriting either one with the other would show.
    test::WriteFileBytes(pictures + "/tarnwell.thumbs", "old thumbnails");
    test::WriteFileBytes(UserDataFolder() + "/tarnwell.thumbs", "new thumbnails");
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.OpenAtStartup(nullptr));
    EXPECT_EQ(test::ReadFileBytes(pictures + "/tarnwell.thumbs"), "old thumbnails");
    EXPECT_EQ(test::ReadFileBytes(catalog.ThumbnailCachePath()), "new thumbnails");
}

TEST_F(CatalogFileTest, RemovableMediaModeUsesTheGivenFolderAndIgnoresPictures) {
    const std::string medium = Temp().File("medium");
    fs::create_directories(medium);
    const std::string pictures = PicturesFolder();
    fs::create_directories(pictures);
    test::WriteFileBytes(pictures + "/tarnwell.thumbs", "stay");
    PhotoCatalog catalog;
    // The pictures folder is passed in on purpose: with the last argument true it must be ignored
    // even though it holds a file that could be moved.
    ASSERT_TRUE(catalog.OpenAtStartup(nullptr, medium, pictures, true));
    EXPECT_EQ(catalog.Path(), medium + "/tarnwell.db");
    EXPECT_TRUE(fs::exists(pictures + "/tarnwell.thumbs"));
}

// One way of damaging a catalog and the part of the error text expected for it. The function is a
// plain pointer, so the lambdas in the table cannot capture and work from the path alone.
struct BadFileCase {
    const char* name;
    const char* reason;
    // Turns a good catalog (at the path) into the bad file.
    void (*spoil)(const std::string& path);
};

class CatalogFileBad : public CatalogFileTest, public ::testing::WithParamInterface<BadFileCase> {};

// Tries two ways into the same bad file, first ReadVersion and then a full start-up. Both must
// name the file and the reason, and neither may change a byte or put a backup beside it.
TEST_P(CatalogFileBad, IsRefusedByNameAndNeverReplaced) {
    {
        PhotoCatalog good;
        ASSERT_TRUE(good.Open(CatalogPath()));
        // One transaction for the 2000 inserts avoids a commit for each row. The rows give the
        // file enough pages for the truncated case to lose some.
        good.SetAutoCommit(false);
        for (int i = 0; i < 2000; ++i)
            good.AddAsset("/p/photo" + std::to_string(i) + ".jpg", false);
    }
    GetParam().spoil(CatalogPath());
    // Taken after the damage, because the spoilt bytes are what must survive both attempts.
    const std::string spoilt = test::ReadFileBytes(CatalogPath());
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt == 0) {
                PhotoCatalog::ReadVersion(CatalogPath());
            } else {
                PhotoCatalog catalog;
                catalog.OpenAtStartup(nullptr, Temp().Path().string(), "", false);
            }
            // FAIL returns from the test function, so the second way in is not tried once the
            // first has accepted the file.
            FAIL() << "accepted the bad file";
        } catch (const std::domain_error& e) {
            // A domain_error is a logic_error, not a runtime_error, so callers can tell a bad file
            // from a busy one, which the lock test below expects as a runtime_error.
            EXPECT_THAT(e.what(), HasSubstr(CatalogPath() + ": "));
            EXPECT_THAT(e.what(), HasSubstr(GetParam().reason));
        }
    }
    EXPECT_EQ(test::ReadFileBytes(CatalogPath()), spoilt);
    EXPECT_FALSE(fs::exists(CatalogPath() + ".old[1]"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CatalogFileBad,
    ::testing::Values(BadFileCase{"not_a_database", "file is not a database",
                                  [](const std::string& path) {
                                      // As long as a small database, but without the SQLite
                                      // header, so the content and not the length must give it
                                      // away.
                                      test::WriteFileBytes(path, std::string(8192, 'x'));
                                  }},
                      BadFileCase{"text_file", "file is not a database",
                                  [](const std::string& path) {
                                      // At 17 bytes this is shorter than the 100-byte header of an
                                      // SQLite file.
                                      test::WriteFileBytes(path, "tarnwell catalog\n");
                                  }},
                      BadFileCase{"truncated", "database disk image is malformed",
                                  [](const std::string& path) {
                                      // The header at the front survives the cut, so SQLite still
                                      // takes the file for a database and complains about the
                                      // missing pages instead.
                                      fs::resize_file(path, fs::file_size(path) / 2);
                                  }},
                      BadFileCase{"header_damaged", "file is not a database",
                                  [](const std::string& path) {
                                      std::string bytes = test::ReadFileBytes(path);
                                      // SQLite knows its files by the string in the first 16
                                      // bytes, so damage there is enough for a refusal although
                                      // the pages follow.
                                      bytes.replace(0, 16, "Metakit storage");
                                      test::WriteFileBytes(path, bytes);
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogFileTest, ACatalogLockedByAnotherProgramIsRefusedAndKept) {
    {
        PhotoCatalog catalog;
        ASSERT_TRUE(catalog.Open(CatalogPath()));
        catalog.AddAsset("/p/a.jpg", false);
    }
    const std::string before = test::ReadFileBytes(CatalogPath());
    for (const char* lock : {"BEGIN EXCLUSIVE", "BEGIN IMMEDIATE"}) {
        SqliteDatabase other(CatalogPath(), SqliteDatabase::Mode::ReadWrite);
        other.Execute(lock);
        // Gives the other connection a change that is pending but not committed. The rollback at
        // the end of the round discards it, which the byte comparison after the loop depends on.
        other.Execute("DELETE FROM Stamp");
        PhotoCatalog catalog;
        // Set before Open, since under the exclusive lock it is the open itself that has to wait.
        // The short time keeps the test quick.
        catalog.SetBusyTimeout(20);
        try {
            // An exclusive lock stops the open at once; a pending writer stops the first
            // change the open wants to make.
            catalog.Open(CatalogPath());
            catalog.AddAsset("/p/b.jpg", false);
            FAIL() << "no error under " << lock;
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(CatalogPath() + ": database is locked")) << lock;
        }
        other.Rollback();
    }
    EXPECT_EQ(test::ReadFileBytes(CatalogPath()), before);
}

TEST_F(CatalogFileTest, AKillInTheMiddleOfACommitIsRolledBackAtTheNextStart) {
    {
        PhotoCatalog catalog;
        ASSERT_TRUE(catalog.OpenAtStartup(nullptr, Temp().Path().string(), "", false));
        catalog.AddAsset("/p/kept.jpg", false);
    }
    // No catalog is open in the parent at this point; an SQLite connection must not be carried
    // across a fork.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PhotoCatalog catalog;
        catalog.Open(CatalogPath());
        // A tiny page cache, allowed to spill, makes SQLite write changed pages into the
        // file before the commit, leaving a journal that must be played back.
        catalog.Database().Execute("PRAGMA cache_size = 10");
        catalog.Database().Execute("PRAGMA cache_spill = 10");
        catalog.SetAutoCommit(false);
        for (int i = 0; i < 3000; ++i)
            catalog.AddAsset("/p/bulk" + std::to_string(i) + ".jpg", false);
        // Ends the process without running destructors, so the catalog is not closed and the
        // transaction stays unfinished, as after a kill.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Makes sure the child really left a half-done commit behind. Without a journal the checks
    // below would pass without testing any recovery.
    ASSERT_TRUE(fs::exists(CatalogPath() + "-journal"));
    // ReadVersion meets the leftover journal first, so it too must cope with a file that needs
    // recovery.
    EXPECT_EQ(PhotoCatalog::ReadVersion(CatalogPath()), 10);
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.OpenAtStartup(nullptr, Temp().Path().string(), "", false));
    // The 3000 bulk rows are gone, and the one row committed before the fork remains.
    EXPECT_EQ(catalog.CountRows("Asset"), 1);
    EXPECT_TRUE(catalog.FindAssetByPath("/p/kept.jpg").IsValid());
}

TEST_F(CatalogFileTest, DefragmentKeepsEveryRowAndDropsFreePages) {
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    catalog.SetAutoCommit(false);
    for (int i = 0; i < 1000; ++i)
        catalog.AddAsset("/p/" + std::to_string(i) + ".jpg", false);
    catalog.Commit();
    // Removes the 500 odd ids, which leaves gaps throughout the table.
    for (int id = 1; id <= 1000; id += 2)
        catalog.DeleteAsset(id);
    catalog.SetAutoCommit(true);
    catalog.Commit();
    // Confirms that there are free pages to begin with; otherwise the zero expected after
    // defragmenting would prove nothing.
    EXPECT_GT(Scalar(CatalogPath(), "PRAGMA freelist_count"), 0);
    // A leftover copy from an interrupted run must neither stop the new run nor remain after it.
    test::WriteFileBytes(CatalogPath() + ".defragged", "left by a killed run");

    ASSERT_TRUE(catalog.Defragment());
    EXPECT_TRUE(catalog.IsOpen());
    EXPECT_EQ(Scalar(CatalogPath(), "PRAGMA freelist_count"), 0);
    EXPECT_FALSE(fs::exists(CatalogPath() + ".defragged"));
    EXPECT_EQ(catalog.CountRows("Asset"), 500);
    // Photo i got id i + 1, so 999.jpg has the even id 1000 and survived the deletes. It must keep
    // that id, and the next id must stay 1001 and not be worked out from the 500 rows left.
    EXPECT_EQ(catalog.FindAssetByPath("/p/999.jpg").AssetID(), 1000);
    EXPECT_EQ(catalog.NextAssetID(), 1001);
}

TEST_F(CatalogFileTest, DefragmentThatCannotWriteItsCopyLeavesTheCatalogAsItWas) {
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    catalog.AddAsset("/p/a.jpg", false);
    const std::string before = test::ReadFileBytes(CatalogPath());
    // A folder in the way of the copy: it can be neither removed nor written.
    fs::create_directories(CatalogPath() + ".defragged/busy");
    // The failure is reported by the return value and not by an exception, and the checks below
    // expect the catalog to be open and writable afterwards.
    EXPECT_FALSE(catalog.Defragment());
    EXPECT_EQ(test::ReadFileBytes(CatalogPath()), before);
    EXPECT_TRUE(catalog.IsOpen());
    EXPECT_TRUE(catalog.FindAssetByPath("/p/a.jpg").IsValid());
    catalog.AddAsset("/p/b.jpg", false);
    EXPECT_EQ(catalog.CountRows("Asset"), 2);
}

// A program killed at any moment of defragmenting leaves a whole catalog under its name:
// the old one or the new one, never none and never half of one.
TEST_F(CatalogFileTest, KillingADefragmentAtAnyMomentLeavesAWholeCatalog) {
    {
        PhotoCatalog catalog;
        ASSERT_TRUE(catalog.Open(CatalogPath()));
        // No Commit follows the inserts; the count of 3000 checked below relies on closing the
        // catalog to commit them.
        catalog.SetAutoCommit(false);
        for (int i = 0; i < 3000; ++i)
            catalog.AddAsset("/p/" + std::to_string(i) + ".jpg", false);
    }
    // One defragmenting round takes a few tens of milliseconds here (most of it flushing
    // the copy to disk); the kills fall at spread-out moments of the rounds.
    for (int delayUs = 0; delayUs <= 30000; delayUs += 2000) {
        int ready[2];
        // The pipe lets the parent start its delay when the child has opened the catalog, so that
        // the time does not go into starting up.
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            PhotoCatalog catalog;
            catalog.Open(CatalogPath());
            (void)!write(ready[1], "r", 1);
            // Loops until killed, so that even a delay longer than one round falls into a later
            // one.
            for (;;)
                catalog.Defragment();
        }
        // With its own write end closed, the parent reads end of file if the child dies before it
        // is ready, instead of waiting for ever.
        close(ready[1]);
        char byte = 0;
        (void)!read(ready[0], &byte, 1);
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
        // SIGKILL cannot be caught, so the child gets no chance to tidy up.
        kill(child, SIGKILL);
        int status = 0;
        // Once the child has been waited for, its file locks are gone, so the open below cannot
        // fail because of them.
        waitpid(child, &status, 0);
        PhotoCatalog catalog;
        ASSERT_TRUE(catalog.Open(CatalogPath())) << "after " << delayUs << " us";
        EXPECT_EQ(catalog.CountRows("Asset"), 3000) << "after " << delayUs << " us";
        EXPECT_EQ(Scalar(CatalogPath(), "SELECT NextAssetID FROM Singletons"), 3001);
        // The row count alone could be right in a file with a damaged index or page. SQLite
        // answers this check with the single row "ok" when it finds nothing wrong.
        const auto check = catalog.Database().Prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check->Step());
        EXPECT_EQ(check->ColumnText(0), "ok");
    }
}

TEST_F(CatalogTest, AssetRefPathsForEveryLocationType) {
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    catalog.SetProgramDrive("/media/u/DISK/");
    // Stored relative to the medium, as "/photos/", which the count further down confirms. The
    // true asks for that form, but b.jpg on the next line lies outside the medium and is stored by
    // its full folder, and so is c.jpg, which passes false.
    const AssetRef onMedium = catalog.AddAsset("/media/u/DISK/photos/a.jpg", true);
    const AssetRef elsewhere = catalog.AddAsset("/home/u/b.jpg", true); // not on the medium
    const AssetRef fixed = catalog.AddAsset("/media/u/DISK/photos/c.jpg", false);
    // Written with SQL to get rows of two other types: type 0 with the whole path in Location and
    // an empty Filename, and type 7, for which the checks below expect empty paths instead of an
    // error.
    catalog.Database().Execute(
        "INSERT INTO Asset (AssetID, LocationType, Location, Filename) VALUES "
        "(100, 0, '/old/place/d.jpg', ''), (101, 7, '/x/', 'e.jpg')");
    const AssetRef whole = catalog.FindAssetByID(100);
    const AssetRef unknown = catalog.FindAssetByID(101);

    EXPECT_EQ(onMedium.LocationType(), kLocationOnMedium);
    EXPECT_EQ(elsewhere.LocationType(), kLocationFolder);
    EXPECT_EQ(fixed.LocationType(), kLocationFolder);
    EXPECT_EQ(Scalar(CatalogPath(), "SELECT count(*) FROM Asset WHERE Location = '/photos/'"), 1);

    // The medium comes back under another mount point: its photos follow it.
    catalog.SetProgramDrive("/media/u/DISK1");
    EXPECT_EQ(onMedium.FullPath(), "/media/u/DISK1/photos/a.jpg");
    EXPECT_EQ(onMedium.FolderPath(), "/media/u/DISK1/photos/");
    EXPECT_EQ(onMedium.FileName(), "a.jpg");
    EXPECT_EQ(catalog.FindAssetByPath("/media/u/DISK1/photos/a.jpg"), onMedium);
    EXPECT_FALSE(catalog.FindAssetByPath("/media/u/DISK/photos/a.jpg").IsValid());
    // c.jpg was stored with its full folder, so it keeps the old mount point while a.jpg moves to
    // the new one.
    EXPECT_EQ(catalog.FindAssetByPath("/media/u/DISK/photos/c.jpg"), fixed);

    EXPECT_EQ(whole.FullPath(), "/old/place/d.jpg");
    EXPECT_EQ(whole.FolderPath(), "/old/place/");
    EXPECT_EQ(whole.FileName(), "d.jpg");
    EXPECT_FALSE(catalog.FindAssetByPath("/old/place/d.jpg").IsValid()) << "type 0 is not searched";
    EXPECT_EQ(unknown.FullPath(), "");
    EXPECT_EQ(unknown.FolderPath(), "");
    EXPECT_EQ(unknown.FileName(), "");

    // Moving a photo rewrites all three fields, type included.
    AssetRef moved = whole;
    moved.SetPath("/media/u/DISK1/sorted/d.jpg", true);
    EXPECT_EQ(moved.LocationType(), kLocationOnMedium);
    EXPECT_EQ(moved.FullPath(), "/media/u/DISK1/sorted/d.jpg");
    EXPECT_EQ(catalog.FindAssetByPath("/media/u/DISK1/sorted/d.jpg"), moved);
    moved.SetPath("/home/u/d.jpg", false);
    EXPECT_EQ(moved.LocationType(), kLocationFolder);
    EXPECT_EQ(catalog.FindAssetByPath("/home/u/d.jpg"), moved);
}

TEST_F(CatalogTest, AMediumAtTheRootStoresPathsFromTheRoot) {
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    // Here the drive is nothing but its slash. Cutting it off whole would leave "photos/a.jpg",
    // without the leading slash, so the full path must come back unchanged.
    catalog.SetProgramDrive("/");
    const AssetRef photo = catalog.AddAsset("/photos/a.jpg", true);
    EXPECT_EQ(photo.LocationType(), kLocationOnMedium);
    EXPECT_EQ(photo.FullPath(), "/photos/a.jpg");
    EXPECT_EQ(catalog.FindAssetByPath("/photos/a.jpg"), photo);
}

} // namespace
} // namespace kestrova

namespace kestrova {
namespace {

// A folder of the test's own seen through a real FUSE file system (bindfs), unmounted when
// the object goes. Mounted() is false where the machine allows no FUSE mount.
class FuseMirror {
public:
    // Mounts by running bindfs and goes by its exit code. A failure does not throw; the error text
    // is kept so that the test can say why it was skipped.
    FuseMirror(const fs::path& from, const fs::path& at) : m_at(at) {
        fs::create_directories(at);
        const test::ProgramResult run =
            test::RunProgram("bindfs", {"--no-allow-other", from.string(), at.string()});
        m_mounted = run.exitCode == 0;
        m_error = run.err;
    }
    ~FuseMirror() {
        // Unmounts only what was mounted, and tries the older fusermount when fusermount3 does not
        // succeed.
        if (m_mounted && test::RunProgram("fusermount3", {"-u", m_at.string()}).exitCode != 0)
            test::RunProgram("fusermount", {"-u", m_at.string()});
    }
    // A copy would unmount the same folder a second time, possibly while the first object was
    // still in use.
    FuseMirror(const FuseMirror&) = delete;
    FuseMirror& operator=(const FuseMirror&) = delete;
    bool Mounted() const { return m_mounted; }
    const std::string& Error() const { return m_error; }

private:
    fs::path m_at;
    bool m_mounted = false;
    std::string m_error;
};

// The catalog is made in an ordinary folder and then opened through the mount. The ordinary path
// stays available, so the untouched file can be checked without going through FUSE.
TEST_F(CatalogFileTest, ACatalogOnAFuseMountIsOnlyReadAndSaysWhy) {
    const fs::path own = Temp().Path() / "own";
    fs::create_directories(own);
    {
        PhotoCatalog catalog;
        ASSERT_TRUE(catalog.Open((own / "tarnwell.db").string()));
        catalog.AddAsset("/photos/a.jpg", false);
    }
    const std::string before = test::ReadFileBytes(own / "tarnwell.db");
    // Names are compared as well as bytes, because a journal or lock file beside the catalog would
    // also count as writing there.
    const std::set<std::string> filesBefore = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(own))
            names.insert(entry.path().filename().string());
        return names;
    }();
    // Declared before the catalog and so destroyed after it: the files must be closed before the
    // folder can be unmounted.
    FuseMirror mirror(own, Temp().Path() / "shared");
    if (!mirror.Mounted())
        KESTROVA_SKIP_UNLESS_CI_AS_ROOT("no FUSE mount here (bindfs: " + mirror.Error() + ")");

    const std::string shared = (Temp().Path() / "shared" / "tarnwell.db").string();
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.OpenAtStartup(nullptr, (Temp().Path() / "shared").string(), "", false));
    // Read as usual...
    EXPECT_EQ(catalog.FindAssetByID(1).FullPath(), "/photos/a.jpg");
    // ...but never written, and the reason names the file system and the way out.
    EXPECT_FALSE(catalog.MayChange());
    EXPECT_THAT(catalog.ReadOnlyReason(),
                AllOf(HasSubstr(shared + ": "), HasSubstr("FUSE file system (fuse)"),
                      HasSubstr("reading only"), HasSubstr("PostgreSQL server")));
    try {
        catalog.FindAssetByID(1).SetFlag(kFlagToEmail, true);
        FAIL() << "wrote a catalog on FUSE";
    } catch (const std::runtime_error& e) {
        // The exception must carry the very text of ReadOnlyReason, so a user reads the same
        // explanation in both places.
        EXPECT_EQ(std::string(e.what()), catalog.ReadOnlyReason());
    }
    EXPECT_THROW(catalog.AddAsset("/photos/b.jpg", false), std::runtime_error);
    // The thumbnails are this machine's, not beside the shared catalog.
    EXPECT_THAT(catalog.ThumbnailCachePath(), ::testing::Not(HasSubstr("/shared/")));
    // Closed before the comparison, so that anything written on closing would be noticed too.
    catalog.Close();
    EXPECT_EQ(test::ReadFileBytes(own / "tarnwell.db"), before);
    std::set<std::string> filesAfter;
    for (const auto& entry : fs::directory_iterator(own))
        filesAfter.insert(entry.path().filename().string());
    EXPECT_EQ(filesAfter, filesBefore) << "something was written beside the catalog";
}

} // namespace
} // namespace kestrova
