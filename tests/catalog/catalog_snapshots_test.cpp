/*
 * Tests taking dated copies of a catalog file, listing them and putting one back in the catalog's
 * place. The fixture leaves a catalog with two photos on disk, and the tests then change the photo
 * count, so that the count read from a file tells which state it holds. Dates are passed in as
 * arguments, which lets one run step through many days. The refusal cases also compare file bytes
 * or folder listings, because a failed operation must leave nothing behind.
 */
#include "catalog/catalog_snapshots.h"

#include "catalog_fixture.h"
#include "platform/durable_file.h"

#include <filesystem>
#include <sys/stat.h>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

// Gives local noon on a day of March 2026; tm_mon counts from 0, so 2 is March. Noon keeps an hour
// more or less on the same date, and tm_isdst = -1 lets mktime work out daylight saving.
std::time_t Day(int day) {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

class CatalogFileSnapshots : public test::CatalogFileTest {
protected:
    // The catalog object lives only inside the constructor, so a test body starts with two photos
    // on disk and opens its own connection when it needs one.
    CatalogFileSnapshots() {
        PhotoCatalog catalog;
        catalog.Open(CatalogPath());
        AddPhotos(catalog, 2);
    }
    // Numbering goes on from the rows already there, so repeated calls never give the same path:
    // with 2 rows and a count of 3 it adds photo2 to photo4.
    static void AddPhotos(PhotoCatalog& catalog, int count) {
        const std::int64_t before = catalog.CountRows("Asset");
        for (int i = 0; i < count; ++i)
            catalog.AddAsset("/p/photo" + std::to_string(before + i) + ".jpg", false);
    }
    std::int64_t Photos(const std::string& path) {
        return Scalar(path, "SELECT count(*) FROM Asset");
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const CatalogSnapshot& s : ListSnapshots(CatalogPath()))
            names.push_back(s.name);
        return names;
    }
    std::string Folder() { return SnapshotFolder(CatalogPath()); }
};

TEST_F(CatalogFileSnapshots, OncePerDayAndTheLastSevenKept) {
    const auto first = TakeDailySnapshot(CatalogPath(), Day(1));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, Folder() + "/tarnwell-2026-03-01.db");
    EXPECT_EQ(Photos(*first), 2);
    EXPECT_EQ(CheckDatabaseIntegrity(*first), "ok");
    // The same day again: nothing, even after a change.
    {
        PhotoCatalog catalog;
        catalog.Open(CatalogPath());
        AddPhotos(catalog, 1);
    }
    // 3600 seconds after noon is 13:00 on the same date, so no second snapshot is due.
    EXPECT_FALSE(TakeDailySnapshot(CatalogPath(), Day(1) + 3600));
    EXPECT_EQ(Photos(*first), 2);
    // Days 2 to 10 bring the total to ten snapshots; keeping seven removes days 1 to 3.
    for (int day = 2; day <= 10; ++day)
        ASSERT_TRUE(TakeDailySnapshot(CatalogPath(), Day(day))) << day;
    EXPECT_EQ(Names(), (std::vector<std::string>{"tarnwell-2026-03-04.db", "tarnwell-2026-03-05.db",
                                                 "tarnwell-2026-03-06.db", "tarnwell-2026-03-07.db",
                                                 "tarnwell-2026-03-08.db", "tarnwell-2026-03-09.db",
                                                 "tarnwell-2026-03-10.db"}));
    // Two photos from the fixture and the one added after the first snapshot.
    EXPECT_EQ(Photos(Folder() + "/tarnwell-2026-03-10.db"), 3);
    // Other files in the folder are no snapshots and are left alone.
    WriteFileBytes(Folder() + "/notes.txt", "mine");
    // Month and day lack their leading zeros, so this name must neither count towards the seven
    // nor be removed with the old ones.
    WriteFileBytes(Folder() + "/tarnwell-2026-3-1.db", "odd");
    // An eleventh day makes the removal of old snapshots run again, now with the two other files
    // present.
    ASSERT_TRUE(TakeDailySnapshot(CatalogPath(), Day(11)));
    EXPECT_EQ(Names().size(), 7u);
    EXPECT_TRUE(fs::exists(Folder() + "/notes.txt"));
    EXPECT_TRUE(fs::exists(Folder() + "/tarnwell-2026-3-1.db"));
}

TEST_F(CatalogFileSnapshots, TheLastCommitIsCopiedWhileAnotherConnectionIsInAChange) {
    PhotoCatalog catalog;
    catalog.Open(CatalogPath());
    CatalogChange change(catalog, PhotoCatalog::ChangeLock::Deferred);
    AddPhotos(catalog, 5); // not committed
    const auto made = TakeDailySnapshot(CatalogPath(), Day(2));
    ASSERT_TRUE(made);
    // A copy that took in the open change would hold 7 photos.
    EXPECT_EQ(Photos(*made), 2);
}

TEST_F(CatalogFileSnapshots, ADamagedCatalogLeavesNoSnapshot) {
    const std::string bytes = ReadFileBytes(CatalogPath());
    std::string damaged = bytes;
    // The first 4096 bytes stay intact, SQLite's file header among them, so the damage has to be
    // noticed in the pages behind it.
    for (std::size_t i = 4096; i < damaged.size(); i += 7)
        damaged[i] = static_cast<char>(0xA5);
    WriteFileBytes(CatalogPath(), damaged);
    EXPECT_ANY_THROW(TakeDailySnapshot(CatalogPath(), Day(3)));
    EXPECT_TRUE(Names().empty());
    // No file of any kind is left in the folder, hidden temporaries included.
    EXPECT_TRUE(FileNames(Folder()).empty());
    // No catalog at all: nothing to do.
    fs::remove(CatalogPath());
    // A missing catalog gives an empty result, whereas a damaged one throws.
    EXPECT_FALSE(TakeDailySnapshot(CatalogPath(), Day(3)));
}

TEST_F(CatalogFileSnapshots, RestoreKeepsTheCatalogInUse) {
    ASSERT_TRUE(TakeDailySnapshot(CatalogPath(), Day(1)));
    {
        PhotoCatalog catalog;
        catalog.Open(CatalogPath());
        AddPhotos(catalog, 3);
    }
    ::chmod(CatalogPath().c_str(), 0640);
    // At this point the snapshot holds 2 photos and the catalog 5, so the counts below show which
    // file ended up where.
    const RestoredCatalog restored =
        RestoreSnapshot(CatalogPath(), "tarnwell-2026-03-01.db", Day(5));
    EXPECT_EQ(Photos(CatalogPath()), 2);
    ASSERT_FALSE(restored.keptAs.empty());
    EXPECT_EQ(FolderOfPath(restored.keptAs), FolderOfPath(CatalogPath()));
    EXPECT_EQ(Photos(restored.keptAs), 5);
    struct stat info {};
    ASSERT_EQ(::stat(CatalogPath().c_str(), &info), 0);
    // The mode set before the restore must carry over to the file that takes the catalog's place.
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // The snapshot is still there, and a second restore keeps a second file.
    const RestoredCatalog again = RestoreSnapshot(CatalogPath(), "tarnwell-2026-03-01.db", Day(5));
    // Both restores are given the same time, so a name made from the date alone would overwrite
    // the first kept catalog.
    EXPECT_NE(again.keptAs, restored.keptAs);
    EXPECT_EQ(Photos(restored.keptAs), 5);
    // The restored catalog opens as the program opens it.
    PhotoCatalog catalog;
    catalog.Open(CatalogPath());
    EXPECT_EQ(catalog.CountRows("Asset"), 2);
}

TEST_F(CatalogFileSnapshots, RestoreRefusals) {
    ASSERT_TRUE(TakeDailySnapshot(CatalogPath(), Day(1)));
    const std::string before = ReadFileBytes(CatalogPath());
    // Names that are not snapshots, also ones that reach out of the folder.
    for (const std::string name :
         {"tarnwell-2026-03-02.db", "../tarnwell.db", "", "/etc/passwd", "tarnwell-2026-03-01.db/"})
        EXPECT_ANY_THROW(RestoreSnapshot(CatalogPath(), name)) << name;
    // A damaged snapshot.
    const std::string damagedPath = Folder() + "/tarnwell-2026-03-02.db";
    std::string damaged = ReadFileBytes(Folder() + "/tarnwell-2026-03-01.db");
    // The damaged copy has a well-formed snapshot name, so the refusal has to come from its
    // content.
    for (std::size_t i = 4096; i < damaged.size(); i += 5)
        damaged[i] = '\x5A';
    WriteFileBytes(damagedPath, damaged);
    EXPECT_ANY_THROW(RestoreSnapshot(CatalogPath(), "tarnwell-2026-03-02.db"));
    // Another program in the middle of a change.
    {
        SqliteDatabase other(CatalogPath(), SqliteDatabase::Mode::ReadWrite);
        // BEGIN IMMEDIATE takes the write lock at once. The block ends without a commit, so the
        // DELETE is rolled back and the byte comparison below still holds.
        other.Execute("BEGIN IMMEDIATE");
        other.Execute("DELETE FROM Asset");
        EXPECT_ANY_THROW(RestoreSnapshot(CatalogPath(), "tarnwell-2026-03-01.db"));
    }
    EXPECT_EQ(ReadFileBytes(CatalogPath()), before);
    std::vector<std::string> left = FileNames(Temp().Path());
    // The full listing shows that no refused restore left a set-aside catalog or a temporary file.
    EXPECT_EQ(left, (std::vector<std::string>{"home", "runtime", "snapshots", "tarnwell.db",
                                              "tarnwell.db.checked"}));
}

} // namespace
} // namespace kestrova::test
