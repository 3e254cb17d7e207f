// Opening catalogs of every earlier version, too-new catalogs, and the backups the start-up
// open makes before an upgrade.

#include "catalog/photo_catalog.h"

#include "app/message_dialog.h"
#include "catalog_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::CatalogFileTest;
using test::CatalogTest;
using test::OldCatalog;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Stands in for the start-up message box: it keeps each text and answers true. `cancel` starts as
// true, so finding it false later proves that Show was called without a cancel button.
class RecordingDialog final : public MessageDialog {
public:
    bool Show(const std::string& text, bool withCancel) override {
        shown.push_back(text);
        cancel = withCancel;
        return true;
    }
    std::vector<std::string> shown;
    bool cancel = true;
};

class CatalogFileUpgradeFrom : public CatalogFileTest, public ::testing::WithParamInterface<int> {};

TEST_P(CatalogFileUpgradeFrom, EachVersionGetsItsSteps) {
    const int version = GetParam();
    test::WriteOldCatalog(CatalogPath(), {.version = version});
    // Read before anything opens the catalog for writing, since the backup is later compared with
    // these bytes.
    const std::string original = test::ReadFileBytes(CatalogPath());
    const std::int64_t freePagesBefore = Scalar(CatalogPath(), "PRAGMA freelist_count");
    // Without free pages at the start, the later check that none are left would pass even if no
    // defragmenting took place.
    ASSERT_GT(freePagesBefore, 0);
    EXPECT_EQ(PhotoCatalog::ReadVersion(CatalogPath()), version);

    RecordingDialog dialog;
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.OpenAtStartup(&dialog, Temp().Path().string(), "", false));
    // An upgrade that succeeds shows the user no message.
    EXPECT_THAT(dialog.shown, ElementsAre());
    EXPECT_EQ(catalog.DBVersion(), 10);
    EXPECT_TRUE(catalog.AutoCommit());

    // Properties an older file lacked were added; the rows kept their values.
    EXPECT_EQ(Scalar(CatalogPath(), "SELECT count(ToCopy) FROM Asset"), catalog.CountRows("Asset"));
    EXPECT_EQ(catalog.CurrentPhotoFolder(), "");
    EXPECT_EQ(catalog.CurrentRollID(), 3);

    // Both newer stamp types, once each.
    EXPECT_EQ(Scalar(CatalogPath(), "SELECT count(*) FROM StampStruct WHERE StampType = 11 AND "
                                    "StampName = 'UserDate'"),
              1);
    EXPECT_EQ(Scalar(CatalogPath(), "SELECT count(*) FROM StampStruct WHERE StampType = 12 AND "
                                    "StampName = 'Mask' AND StampStyle = 2"),
              1);
    // Up to version 7 the catalog gets a new identifier (its thumbnails start afresh).
    EXPECT_EQ(catalog.CatalogGuid() != test::kOldGuid, version <= 7);
    // Up to version 8 duplicate rows go; the first of each survives, and photos that
    // differ only in letter case are two photos on Linux. The removed photo's stamp stays.
    if (version <= 8)
        EXPECT_THAT(test::AssetIds(CatalogPath()), ElementsAre(1, 2, 4));
    else
        EXPECT_THAT(test::AssetIds(CatalogPath()), ElementsAre(1, 2, 3, 4, 5));
    EXPECT_EQ(catalog.CountRows("Stamp"), 1);

    // Below version 10: kept as it was under .old[1], then stamped 10 and defragmented.
    const std::string backup = CatalogPath() + ".old[1]";
    // Versions 10 and 11 take the other branch: there is no backup and the free pages are still
    // there, which shows that the file was not rebuilt.
    if (version < 10) {
        ASSERT_TRUE(fs::exists(backup));
        EXPECT_EQ(test::ReadFileBytes(backup), original);
        EXPECT_EQ(Scalar(CatalogPath(), "PRAGMA freelist_count"), 0);
    } else {
        EXPECT_FALSE(fs::exists(backup));
        EXPECT_GT(Scalar(CatalogPath(), "PRAGMA freelist_count"), 0);
    }
    EXPECT_FALSE(fs::exists(CatalogPath() + ".defragged"));
    // Read from the file by path while the catalog is still open, so the new version must already
    // be committed and not wait for Close.
    EXPECT_EQ(Scalar(CatalogPath(), "SELECT DBVersion FROM Singletons"), 10);
    catalog.Close();
    EXPECT_EQ(PhotoCatalog::ReadVersion(CatalogPath()), 10);
}

// Range leaves out its end, so this runs versions 0 to 11. Version 11 belongs here because it is
// accepted and taken back to 10.
INSTANTIATE_TEST_SUITE_P(Versions, CatalogFileUpgradeFrom, ::testing::Range(0, 12),
                         [](const auto& info) { return "v" + std::to_string(info.param); });

TEST_F(CatalogFileTest, BackupsTakeTheNextFreeNumber) {
    const std::string folder = Temp().Path().string();
    test::WriteOldCatalog(CatalogPath(), {.version = 4});
    // The content is not a database: an existing file of that name is enough to take the number,
    // and it must not be overwritten.
    test::WriteFileBytes(CatalogPath() + ".old[1]", "an earlier backup");
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.OpenAtStartup(nullptr, folder, "", false));
    catalog.Close();
    EXPECT_EQ(test::ReadFileBytes(CatalogPath() + ".old[1]"), "an earlier backup");
    ASSERT_TRUE(fs::exists(CatalogPath() + ".old[2]"));
    // The backup still reads as version 4, so it was made before the upgrade steps changed the
    // catalog.
    EXPECT_EQ(PhotoCatalog::ReadVersion(CatalogPath() + ".old[2]"), 4);
    EXPECT_FALSE(fs::exists(CatalogPath() + ".old[3]"));
}

// This goes through Open and not OpenAtStartup, and the version in the file is rewritten all the
// same.
TEST_F(CatalogFileTest, VersionElevenIsRewrittenToTenWithoutBackupOrDefragmenting) {
    test::WriteOldCatalog(CatalogPath(), {.version = 11});
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    EXPECT_EQ(catalog.DBVersion(), 10);
    EXPECT_EQ(Scalar(CatalogPath(), "SELECT DBVersion FROM Singletons"), 10);
    // The identifier stays, unlike in an upgrade from version 7 or below.
    EXPECT_EQ(catalog.CatalogGuid(), test::kOldGuid);
}

TEST_F(CatalogFileTest, FileWithoutSingletonsRowReadsAsVersionZero) {
    // A missing row and a missing file both read as 0, so a caller cannot tell them from a real
    // version 0 catalog by this number.
    test::WriteOldCatalog(CatalogPath(), {.version = 10, .withSingletonsRow = false});
    EXPECT_EQ(PhotoCatalog::ReadVersion(CatalogPath()), 0);
    EXPECT_EQ(PhotoCatalog::ReadVersion(Temp().File("missing.db")), 0);
    EXPECT_FALSE(fs::exists(Temp().File("missing.db"))) << "ReadVersion never creates";
}

class CatalogFileTooNew : public CatalogFileTest, public ::testing::WithParamInterface<int> {};

TEST_P(CatalogFileTooNew, IsRefusedAndLeftUntouched) {
    test::WriteOldCatalog(CatalogPath(), {.version = GetParam()});
    const std::string original = test::ReadFileBytes(CatalogPath());
    PhotoCatalog catalog;
    try {
        catalog.Open(CatalogPath());
        // FAIL records the failure and returns from the test, so the checks after the try block
        // run only when Open has thrown.
        FAIL() << "opened";
    } catch (const std::domain_error& e) {
        EXPECT_EQ(std::string(e.what()), LoadString(kCatalogTooNewError));
    }
    // A refused Open must leave the object closed as well as the file unchanged.
    EXPECT_FALSE(catalog.IsOpen());
    EXPECT_EQ(test::ReadFileBytes(CatalogPath()), original);
}

// 12 is the first version above the accepted 0 to 11, and -1 lies just below them.
INSTANTIATE_TEST_SUITE_P(Versions, CatalogFileTooNew, ::testing::Values(12, 99, -1),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so -1
                             // cannot become "v-1".
                             return info.param < 0 ? std::string("negative")
                                                   : "v" + std::to_string(info.param);
                         });

// Where Open throws for a version that is too new, OpenAtStartup tells the user through the dialog
// and returns false.
TEST_F(CatalogFileTest, StartUpRefusesANewerCatalogThroughTheDialog) {
    test::WriteOldCatalog(CatalogPath(), {.version = 12});
    const std::string original = test::ReadFileBytes(CatalogPath());
    RecordingDialog dialog;
    PhotoCatalog catalog;
    EXPECT_FALSE(catalog.OpenAtStartup(&dialog, Temp().Path().string(), "", false));
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_THAT(dialog.shown[0], HasSubstr("cannot read your photo information"));
    // The recorder starts with true here, so false can only come from the call.
    EXPECT_FALSE(dialog.cancel);
    EXPECT_FALSE(catalog.IsOpen());
    EXPECT_EQ(test::ReadFileBytes(CatalogPath()), original);
    // The version is refused before a backup is made; otherwise each failed start could leave
    // another numbered copy.
    EXPECT_FALSE(fs::exists(CatalogPath() + ".old[1]"));
}

} // namespace
} // namespace kestrova
