// Two writers on one catalog, catalogs whose numbers were handed out twice or whose
// counters row is lost, and damaged catalogs.

#include "catalog/photo_catalog.h"
#include "catalog/shared_strings.h"
#include "catalog/stamp_list.h"
#include "catalog/thumbnail_cache.h"
#include "catalog_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::CatalogFileTest;
using test::CatalogTest;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> Subjects(PhotoCatalog& catalog, std::int32_t assetId,
                                  std::int32_t type = kStampThing) {
    StampList list(catalog, catalog.FindAssetByID(assetId), type);
    std::vector<std::string> texts;
    for (std::int32_t i = 0; i < list.Count(); ++i)
        texts.push_back(list.Value(i).Text());
    return texts;
}

TEST_F(CatalogTest, TwoProgramsOnOneCatalogNeverTakeTheSameNumber) {
    // Both open before either writes, as the desktop program and kestrova-cli do.
    PhotoCatalog first;
    PhotoCatalog second;
    ASSERT_TRUE(first.Open(CatalogPath()));
    ASSERT_TRUE(second.Open(CatalogPath()));

    const std::int32_t a = first.AddAsset("/p/a.jpg", false).AssetID();
    const std::int32_t b = second.AddAsset("/p/b.jpg", false).AssetID();
    const std::int32_t c = first.AddAsset("/p/c.jpg", false).AssetID();
    EXPECT_EQ(std::set<std::int32_t>({a, b, c}).size(), 3u) << a << " " << b << " " << c;
    EXPECT_THAT(test::AssetIds(CatalogPath()), ElementsAre(1, 2, 3));

    // Shared texts: each program's subject keeps its own text.
    StampList(first, first.FindAssetByID(a), kStampThing).AddText("beach");
    StampList(second, second.FindAssetByID(b), kStampThing).AddText("Paris");
    StampList(first, first.FindAssetByID(c), kStampThing).AddText("sunset");
    EXPECT_THAT(Subjects(second, a), ElementsAre("beach"));
    EXPECT_THAT(Subjects(first, b), ElementsAre("Paris"));
    EXPECT_THAT(Subjects(second, c), ElementsAre("sunset"));

    // A roll advanced by one program is the roll the other's next photo comes after.
    first.AdvanceRoll();
    EXPECT_EQ(second.AddAsset("/p/d.jpg", false).RollID(), 1);
}

TEST_F(CatalogTest, TheSchemaRefusesANumberGivenTwice) {
    {
        PhotoCatalog catalog;
        ASSERT_TRUE(catalog.Open(CatalogPath()));
        catalog.AddAsset("/p/a.jpg", false);
    }
    const auto other = OpenSqlConnection(CatalogPath(), SqlOpenMode::ReadWrite, 2000);
    for (const char* sql :
         {"INSERT INTO Asset (AssetID, LocationType, Location, Filename) VALUES (1, 1, '/q/', "
          "'b.jpg')",
          "INSERT INTO String (Category, Key, String, RefCount) VALUES (4, 3, 'beach', 1)"}) {
        EXPECT_THROW(other->Execute(sql), std::domain_error) << sql;
    }
}

// Makes the catalog look as one written before AssetID and Key were unique, by two
// programs that read their counters too early.
void BreakNumbers(const std::string& path) {
    const auto connection = OpenSqlConnection(path, SqlOpenMode::ReadWrite, 2000);
    SqlConnection& db = *connection;
    SqlTransaction transaction(db);
    db.Execute("DROP INDEX AssetByID; DROP INDEX StringByKey;"
               "CREATE INDEX AssetByID ON Asset(AssetID);"
               // Photo 1 recorded a second time, photo 2's number given to another file.
               "INSERT INTO Asset (AssetID, LocationType, Location, Filename) "
               "VALUES (1, 1, '/p/', 'a.jpg'), (2, 1, '/p/', 'other.jpg');"
               // Key 12 is "sun" (subject of photo 1); it was given again to "sea"
               // (subject of photo 2) and to the place "Paris" (photo 3).
               "INSERT INTO String (Category, Key, String, RefCount) VALUES "
               "(4, 12, 'sea', 1), (10, 12, 'Paris', 1);"
               "INSERT INTO Stamp (StampType, SortedString, AssetID, IndexInt, PersonID) VALUES "
               "(4, 'sea', 2, 12, 0), (10, 'paris', 3, 12, 0);"
               "UPDATE Singletons SET NextAssetID = 2, NextStringKey = 5;");
    transaction.Commit();
}

TEST_F(CatalogTest, NumbersGivenTwiceAreMadeUniqueWhenOpened) {
    Guid guidBefore{};
    {
        PhotoCatalog catalog;
        ASSERT_TRUE(catalog.Open(CatalogPath()));
        for (const char* path : {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"})
            catalog.AddAsset(path, false);
        StampList(catalog, catalog.FindAssetByID(1), kStampThing).AddText("sun");
        ASSERT_EQ(SharedStrings(catalog).FindString(kStampThing, "sun"), 12);
        guidBefore = catalog.CatalogGuid();
    }
    BreakNumbers(CatalogPath());

    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    // The second record of a.jpg is gone; other.jpg is a photo of its own with a new number
    // past every number in use.
    EXPECT_EQ(Scalar(CatalogPath(), "SELECT count(*) FROM Asset"), 4);
    EXPECT_EQ(Scalar(CatalogPath(), "SELECT count(DISTINCT AssetID) FROM Asset"), 4);
    EXPECT_EQ(catalog.FindAssetByPath("/p/other.jpg").AssetID(), 4);
    EXPECT_EQ(catalog.FindAssetByPath("/p/b.jpg").AssetID(), 2);
    // Each stamp still reads the text it was given.
    EXPECT_THAT(Subjects(catalog, 1), ElementsAre("sun"));
    EXPECT_THAT(Subjects(catalog, 2), ElementsAre("sea"));
    EXPECT_THAT(Subjects(catalog, 3, kStampPersonalPlace), ElementsAre("Paris"));
    EXPECT_EQ(Scalar(CatalogPath(), "SELECT count(DISTINCT Key) FROM String"),
              Scalar(CatalogPath(), "SELECT count(*) FROM String"));
    // The thumbnail under a shared number showed one of two photos: the cache starts
    // afresh.
    EXPECT_NE(catalog.CatalogGuid(), guidBefore);
    // Counters go past every number in use; the next photo and text are new numbers.
    EXPECT_EQ(catalog.AddAsset("/p/d.jpg", false).AssetID(), 5);
    EXPECT_GT(SharedStrings(catalog).AddStringRef(kStampEvent, "wedding"), 14);
    catalog.Close();

    // Repaired once: the next open changes nothing.
    const std::string repaired = test::CatalogRows(CatalogPath());
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    catalog.Close();
    EXPECT_EQ(test::CatalogRows(CatalogPath()), repaired);
}

TEST_F(CatalogTest, ALostCountersRowIsRebuiltFromTheNumbersInUse) {
    {
        PhotoCatalog catalog;
        ASSERT_TRUE(catalog.Open(CatalogPath()));
        catalog.AddAsset("/p/a.jpg", false);
        catalog.AdvanceRoll();
        catalog.AddAsset("/p/b.jpg", false);
        catalog.AddAsset("/p/c.jpg", false);
        catalog.AdvanceRoll();
        StampList(catalog, catalog.FindAssetByID(3), kStampThing).AddText("sun");
    }
    OpenSqlConnection(CatalogPath(), SqlOpenMode::ReadWrite, 2000)
        ->Execute("DELETE FROM Singletons");
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    EXPECT_EQ(catalog.CurrentRollID(), 1);
    const AssetRef next = catalog.AddAsset("/p/d.jpg", false);
    EXPECT_EQ(next.AssetID(), 4);
    EXPECT_EQ(next.RollID(), 2);
    EXPECT_EQ(SharedStrings(catalog).AddStringRef(kStampThing, "sea"), 13);
    EXPECT_THAT(Subjects(catalog, 3), ElementsAre("sun"));
}

TEST_F(CatalogTest, AWriterThatCannotGetTheLockWaitsABoundedTimeAndSaysSo) {
    PhotoCatalog catalog;
    catalog.SetBusyTimeout(100);
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    AssetRef photo = catalog.AddAsset("/p/a.jpg", false);

    const auto other = OpenSqlConnection(CatalogPath(), SqlOpenMode::ReadWrite, 2000);
    other->BeginImmediate();
    try {
        photo.SetFlag(kFlagToEmail, true);
        FAIL() << "wrote while another program held the lock";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), AllOf(HasSubstr(DisplayLocation(CatalogPath()) + ": "),
                                    HasSubstr("another program"), HasSubstr("0.1 seconds")));
        if (!test::CatalogsOnServer()) {
            EXPECT_THAT(e.what(), HasSubstr("database is locked"));
        }
    }
    other->Rollback();
    // Nothing is left half-done: the write goes through once the lock is free.
    EXPECT_FALSE(photo.Flag(kFlagToEmail));
    photo.SetFlag(kFlagToEmail, true);
    EXPECT_TRUE(photo.Flag(kFlagToEmail));
}

// A catalog of a few hundred photos with annotations: many pages.
void WriteCatalogOfManyPages(const std::string& path) {
    PhotoCatalog catalog;
    catalog.Open(path);
    catalog.SetAutoCommit(false);
    for (int i = 0; i < 400; ++i) {
        AssetRef photo = catalog.AddAsset("/photos/trip/IMG_" + std::to_string(i) + ".jpg", false);
        StampList(catalog, photo, kStampNote)
            .AddText("A caption long enough to fill pages " + std::to_string(i));
    }
    catalog.Commit();
    catalog.SetAutoCommit(true);
}

struct Damage {
    const char* name;
    void (*apply)(std::string& bytes);
    // Whether opening alone must find it (without reading the damaged part).
    bool foundByOpening;
};

class CatalogFileDamaged : public test::CatalogFileTest,
                           public ::testing::WithParamInterface<Damage> {};

TEST_P(CatalogFileDamaged, IsRefusedWithTheFileAndTheReasonAndNeverWrittenInto) {
    WriteCatalogOfManyPages(CatalogPath());
    std::string bytes = test::ReadFileBytes(CatalogPath());
    ASSERT_GT(bytes.size(), 20u * 4096u);
    GetParam().apply(bytes);
    test::WriteFileBytes(CatalogPath(), bytes);
    if (GetParam().foundByOpening) {
        try {
            PhotoCatalog::ReadVersion(CatalogPath());
            FAIL() << "opened";
        } catch (const std::domain_error& e) {
            EXPECT_THAT(e.what(), AllOf(HasSubstr(CatalogPath() + ": "), HasSubstr("damaged")));
        }
    }

    // Whatever the first step that finds the damage (the open, or the check before the
    // first write), the file is named, the reason given, and nothing is written.
    std::vector<std::string> errors;
    auto attempt = [&](const std::function<void(PhotoCatalog&)>& write) {
        PhotoCatalog catalog;
        try {
            ASSERT_TRUE(catalog.OpenAtStartup(nullptr, Temp().Path().string(), "", false));
            write(catalog);
            errors.push_back("");
        } catch (const std::domain_error& e) {
            errors.push_back(e.what());
        }
    };
    attempt([](PhotoCatalog& c) { c.FindAssetByID(1).SetFlag(kFlagToRemotePrint, true); });
    attempt([](PhotoCatalog& c) { c.AddAsset("/photos/new.jpg", false); });
    attempt(
        [](PhotoCatalog& c) { StampList(c, c.FindAssetByID(2), kStampRating).SetNumber(4, 0); });
    attempt([](PhotoCatalog& c) { c.CheckIntegrity(); });
    for (const std::string& error : errors)
        EXPECT_THAT(error, AllOf(HasSubstr(CatalogPath() + ": "), HasSubstr("damaged")));
    EXPECT_EQ(test::ReadFileBytes(CatalogPath()), bytes) << "the damaged catalog was written";
    EXPECT_FALSE(fs::exists(CatalogPath() + "-journal"));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, CatalogFileDamaged,
    ::testing::Values(Damage{"truncated_by_100_bytes",
                             [](std::string& bytes) { bytes.resize(bytes.size() - 100); }, true},
                      Damage{"truncated_by_a_page_and_a_half",
                             [](std::string& bytes) { bytes.resize(bytes.size() - 6144); }, true},
                      Damage{"last_pages_overwritten",
                             [](std::string& bytes) {
                                 bytes.replace(bytes.size() - 3 * 4096, 2 * 4096, 2 * 4096, '\x55');
                             },
                             false},
                      Damage{"middle_pages_overwritten",
                             [](std::string& bytes) {
                                 const std::size_t middle = bytes.size() / 4096 / 2 * 4096;
                                 bytes.replace(middle, 4096, 4096, '\0');
                             },
                             false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogFileTest, DamageAfterAPassedCheckIsFoundOnceTheFileHasChanged) {
    WriteCatalogOfManyPages(CatalogPath());
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    catalog.CheckIntegrity();

    // A page of the annotations is overwritten behind the catalog's back, then another
    // program commits a change elsewhere in the file.
    std::string bytes = test::ReadFileBytes(CatalogPath());
    const std::size_t middle = bytes.size() / 4096 / 2 * 4096;
    bytes.replace(middle, 4096, 4096, '\0');
    test::WriteFileBytes(CatalogPath(), bytes);
    {
        SqliteDatabase other(CatalogPath(), SqliteDatabase::Mode::ReadWrite);
        other.Execute("UPDATE Singletons SET CurrentPhotoFolder = '/photos/'");
    }
    const std::string before = test::ReadFileBytes(CatalogPath());
    EXPECT_THROW(catalog.CheckIntegrity(), std::domain_error);
    // From now on every change is refused.
    try {
        catalog.FindAssetByID(1).SetFlag(kFlagToCopy, true);
        FAIL() << "wrote into a damaged catalog";
    } catch (const std::domain_error& e) {
        EXPECT_THAT(e.what(), AllOf(HasSubstr(CatalogPath()), HasSubstr("damaged")));
    }
    catalog.Close();
    EXPECT_EQ(test::ReadFileBytes(CatalogPath()), before);
}

TEST_F(CatalogFileTest, ATruncatedThumbnailCacheIsSetAsideAndMadeAgain) {
    const std::string path = Temp().File("tarnwell.thumbs");
    const Guid owner = NewGuid();
    {
        ThumbnailCache cache;
        cache.Open(path, owner);
        for (int id = 1; id <= 200; ++id)
            cache.PutEncoded(id, std::vector<std::uint8_t>(900, static_cast<std::uint8_t>(id)));
    }
    std::string bytes = test::ReadFileBytes(path);
    bytes.resize(bytes.size() - 100);
    test::WriteFileBytes(path, bytes);

    ThumbnailCache cache;
    cache.Open(path, owner);
    EXPECT_EQ(test::ReadFileBytes(path + ".damaged"), bytes);
    EXPECT_EQ(cache.RowOf(1), -1);
}

} // namespace
} // namespace kestrova
