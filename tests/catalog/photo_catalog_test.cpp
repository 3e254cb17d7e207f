// PhotoCatalog: a new catalog's contents, the counters, photo rows, the commit policy,
// stamp types and the query plans of the lookups.

#include "catalog/photo_catalog.h"

#include "catalog_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <set>

namespace kestrova {
namespace {

using test::CatalogFileTest;
using test::CatalogTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The SQL text of every statement `work` runs on the catalog's connection.
std::set<std::string> StatementsRunBy(PhotoCatalog& catalog, const std::function<void()>& work) {
    // The trace callback writes into this local set through a raw pointer, so the trace has to be
    // taken off again before the function returns.
    std::set<std::string> statements;
    sqlite3_trace_v2(
        catalog.Database().Sqlite()->Handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* context, void* statement, void*) {
            // sqlite3_sql gives the text with its parameter marks and not the bound values. One
            // prepared statement run for several paths is therefore a single entry, which the size
            // checks of the callers count on.
            static_cast<std::set<std::string>*>(context)->insert(
                sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
            return 0;
        },
        &statements);
    work();
    // An empty mask with a null callback turns tracing off; a later statement would otherwise
    // write into a set that no longer exists.
    sqlite3_trace_v2(catalog.Database().Sqlite()->Handle(), 0, nullptr, nullptr);
    return statements;
}

// Base for tests that want an open, empty catalog. Passing true asks the base fixture for a
// catalog on file, which the tests that use the SQLite handle need.
class NewCatalog : public CatalogTest {
protected:
    NewCatalog() = default;
    explicit NewCatalog(bool onFile) : CatalogTest(onFile) {}
    // The open is here and not in the constructor because ASSERT_TRUE returns from its function,
    // which a constructor does not allow. If it fails, the test body is skipped.
    void SetUp() override { ASSERT_TRUE(m_catalog.Open(CatalogPath())); }
    PhotoCatalog m_catalog;
};

// The statements SQLite runs for a lookup, caught with its trace.
class CatalogFileStatements : public NewCatalog {
protected:
    CatalogFileStatements() : NewCatalog(true) {}
};

TEST_F(NewCatalog, HoldsTheFirstRowsOfEveryView) {
    EXPECT_EQ(m_catalog.DBVersion(), 10);
    // -1 means that no roll is finished yet. A new photo belongs to the roll after the current
    // one, so the first photos go into roll 0.
    EXPECT_EQ(m_catalog.CurrentRollID(), -1);
    EXPECT_EQ(m_catalog.CurrentPersonID(), 1);
    EXPECT_EQ(m_catalog.CurrentPhotoFolder(), "");
    EXPECT_NE(m_catalog.CatalogGuid(), Guid{});
    EXPECT_EQ(m_catalog.CountRows("Singletons"), 1);
    EXPECT_EQ(m_catalog.CountRows("Asset"), 0);

    const auto person =
        m_catalog.Database().Prepare("SELECT PersonID, Fullname, Email, length(ID) FROM People");
    ASSERT_TRUE(person->Step());
    EXPECT_EQ(person->ColumnInt(0), 1);
    EXPECT_EQ(person->ColumnText(1), "Tarnwell User");
    EXPECT_EQ(person->ColumnText(2), "");
    // The ID is stored as 16 raw bytes, not as text.
    EXPECT_EQ(person->ColumnInt(3), 16);
    EXPECT_FALSE(person->Step());
    // The user took person 1, so the next person is 2.
    EXPECT_EQ(m_catalog.NextPersonID(), 2);

    std::vector<std::string> types;
    // Each row becomes one string with the last three columns run together: "1 Rating 114" is type
    // 1, sortable 1, style 1, format 4. Ordering by rowid checks the order of creation as well.
    const auto stampTypes =
        m_catalog.Database().Prepare("SELECT StampType || ' ' || StampName || ' ' || Sortable || "
                                     "StampStyle || StampFormat FROM StampStruct ORDER BY rowid");
    while (stampTypes->Step())
        types.push_back(stampTypes->ColumnText(0));
    // There is no type 8 in this table, although key 8 is taken by a placeholder among the strings
    // below.
    EXPECT_THAT(types,
                ElementsAre("1 Rating 114", "2 Note 000", "3 Person 122", "4 Thing 123",
                            "5 Event 123", "6 Date 105", "7 FileCreateDate 101", "9 CameraDate 101",
                            "10 PersonalPlace 123", "11 UserDate 101", "12 Mask 020"));

    std::vector<std::string> categories;
    const auto strings = m_catalog.Database().Prepare(
        "SELECT Key || '=' || String FROM String WHERE Category = 0 AND "
        "RefCount = 1 ORDER BY rowid");
    while (strings->Step())
        categories.push_back(strings->ColumnText(0));
    // In category 0 the key equals the stamp type, so "<dummy>" at 8 keeps the later names on
    // their own numbers. Mask, type 12, has no string here.
    EXPECT_THAT(categories, ElementsAre("0=Category", "1=Rating", "2=Note", "3=Person", "4=Thing",
                                        "5=Event", "6=Date", "7=FileCreateDate", "8=<dummy>",
                                        "9=CameraDate", "10=PersonalPlace", "11=UserDate"));
    // Keys 0 to 11 are taken, so the first free one is 12.
    EXPECT_EQ(m_catalog.NextStringKey(), 12);
}

TEST_F(NewCatalog, OpenTwiceFailsAndCountersSurviveReopening) {
    // Opening an object that is already open returns false and does not throw; the open catalog
    // goes on working, as the next lines show.
    EXPECT_FALSE(m_catalog.Open(CatalogPath()));
    // Each call uses up a number, even when no photo is added with it. After 1 and 2 the reopened
    // catalog therefore goes on with 3.
    EXPECT_EQ(m_catalog.NextAssetID(), 1);
    EXPECT_EQ(m_catalog.NextAssetID(), 2);
    m_catalog.AdvanceRoll();
    // The apostrophe would end an SQL string literal if the folder were pasted into a statement
    // unescaped.
    m_catalog.SetCurrentPhotoFolder("/home/u/Pictures/Trip '05/");
    const Guid guid = m_catalog.CatalogGuid();
    m_catalog.Close();

    PhotoCatalog again;
    ASSERT_TRUE(again.Open(CatalogPath()));
    EXPECT_EQ(again.NextAssetID(), 3);
    // The roll started at -1 and was advanced once.
    EXPECT_EQ(again.CurrentRollID(), 0);
    EXPECT_EQ(again.CurrentPhotoFolder(), "/home/u/Pictures/Trip '05/");
    EXPECT_EQ(again.CatalogGuid(), guid);
    // Reopening adds nothing: the creation steps only fill what is missing.
    EXPECT_EQ(again.CountRows("People"), 1);
    // The same 11 stamp types and 12 strings as in a catalog just created.
    EXPECT_EQ(again.CountRows("StampStruct"), 11);
    EXPECT_EQ(again.CountRows("String"), 12);
}

TEST_F(NewCatalog, AddAssetFillsTheRowAndFindsItBothWays) {
    m_catalog.AdvanceRoll(); // roll 0 is done; the photo belongs to roll 1
    const AssetRef photo = m_catalog.AddAsset("/home/u/Pictures/a.jpg", false);
    ASSERT_TRUE(photo.IsValid());
    EXPECT_EQ(photo.AssetID(), 1);
    EXPECT_EQ(photo.RollID(), 1);
    EXPECT_EQ(photo.LocationType(), kLocationFolder);
    EXPECT_EQ(photo.FolderPath(), "/home/u/Pictures/");
    EXPECT_EQ(photo.FileName(), "a.jpg");
    EXPECT_EQ(photo.FullPath(), "/home/u/Pictures/a.jpg");
    EXPECT_EQ(photo.CachedRating(), 0);
    EXPECT_EQ(photo.Missing(), 0);
    for (int flag = 0; flag < 4; ++flag)
        EXPECT_FALSE(photo.Flag(flag));
    const Guid id = photo.Identifier();
    // The upper four bits of byte 6 hold a UUID's version: a byte of 0x4a shifted right by 4 gives
    // 4.
    EXPECT_EQ(id[6] >> 4, 4) << "a version-4 identifier";

    EXPECT_EQ(m_catalog.FindAssetByPath("/home/u/Pictures/a.jpg"), photo);
    EXPECT_EQ(m_catalog.FindAssetByID(1), photo);
    EXPECT_FALSE(m_catalog.FindAssetByID(2).IsValid());
    EXPECT_FALSE(m_catalog.FindAssetByPath("/home/u/Pictures/b.jpg").IsValid());
    // A path that ends in a slash has an empty file name, which no row has, so the folder itself
    // is not found as a photo.
    EXPECT_FALSE(m_catalog.FindAssetByPath("/home/u/Pictures/").IsValid());
    AssetRef second = m_catalog.AddAsset("/home/u/Pictures/b.jpg", false);
    EXPECT_NE(second.Identifier(), id);

    // The re-scan's lookup reads the number and the Missing flag with the row.
    second.SetMissing(1);
    const PhotoCatalog::FoundAsset found = m_catalog.LookUpAsset("/home/u/Pictures/b.jpg");
    EXPECT_EQ(found.photo, second);
    EXPECT_EQ(found.assetId, 2);
    EXPECT_EQ(found.missing, 1);
    EXPECT_FALSE(m_catalog.LookUpAsset("/home/u/Pictures/c.jpg").photo.IsValid());
}

TEST_F(NewCatalog, PathsDifferingOnlyInCaseAreTwoPhotos) {
    // Linux tells these files apart, so the catalog does too (a Windows catalog would not).
    const AssetRef upper = m_catalog.AddAsset("/p/IMG_1.JPG", false);
    const AssetRef lower = m_catalog.AddAsset("/p/img_1.jpg", false);
    const AssetRef folder = m_catalog.AddAsset("/P/img_1.jpg", false);
    EXPECT_EQ(m_catalog.FindAssetByPath("/p/IMG_1.JPG"), upper);
    EXPECT_EQ(m_catalog.FindAssetByPath("/p/img_1.jpg"), lower);
    EXPECT_EQ(m_catalog.FindAssetByPath("/P/img_1.jpg"), folder);
    EXPECT_FALSE(m_catalog.FindAssetByPath("/p/Img_1.jpg").IsValid());
    // A comparison that ignored case would see three copies of one path here and leave a single
    // row.
    m_catalog.RemoveDuplicateAssets();
    EXPECT_EQ(m_catalog.CountRows("Asset"), 3);
}

// `name` becomes part of the test's name and is kept to letters, digits and underscores. `path` is
// handled as plain bytes and need not be valid UTF-8.
struct PathCase {
    const char* name;
    std::string path;
};

class AwkwardPath : public CatalogTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(AwkwardPath, IsStoredAndFoundAgain) {
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    // The plain row makes sure that a lookup matching too much, such as one using the wildcards,
    // can pick the wrong photo. It also brings the count to 2, which fails if the text with DELETE
    // in it is ever run as SQL.
    catalog.AddAsset("/p/plain.jpg", false);
    const AssetRef photo = catalog.AddAsset(GetParam().path, false);
    EXPECT_EQ(photo.FullPath(), GetParam().path);
    EXPECT_EQ(catalog.FindAssetByPath(GetParam().path), photo);
    EXPECT_EQ(catalog.CountRows("Asset"), 2);
    catalog.Close();
    // A second object reads the path back from the stored catalog, so nothing the first one held
    // in memory can hide a loss.
    PhotoCatalog again;
    ASSERT_TRUE(again.Open(CatalogPath()));
    EXPECT_EQ(again.FindAssetByPath(GetParam().path).FullPath(), GetParam().path);
}

// Builds a file name from the byte values 1 to 255 without the slash, which would split off
// another folder. Zero is left out because it ends a C string. That makes 254 bytes between "/p/"
// and ".jpg".
std::string EveryByte() {
    std::string path = "/p/";
    for (int c = 1; c < 256; ++c) {
        if (c != '/')
            path += static_cast<char>(c);
    }
    return path + ".jpg";
}

INSTANTIATE_TEST_SUITE_P(
    Table, AwkwardPath,
    ::testing::Values(
        PathCase{"single_quote", "/p/it's.jpg"}, PathCase{"double_quote", "/p/say \"cheese\".jpg"},
        PathCase{"sql_text", "/p/x'); DELETE FROM Asset; --.jpg"},
        PathCase{"percent", "/p/100% %s %d %n.jpg"}, PathCase{"like_wildcards", "/p/_a%b_.jpg"},
        PathCase{"newline_and_tab", "/p/two\nlines\tand tab.jpg"},
        PathCase{"backslash", "/p/back\\slash.jpg"}, PathCase{"not_utf8", "/p/\xff\xfe\x80.jpg"},
        PathCase{"utf8", "/p/Ølstue på ferie.jpg"}, PathCase{"no_folder", "loose.jpg"},
        PathCase{"every_byte", EveryByte()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NewCatalog, AssetRefWritesAndInvalidRefsDoNothing) {
    const AssetRef photo = m_catalog.AddAsset("/p/a.jpg", false);
    // Two references to one row: what is written through `same` is read back through `photo`,
    // which was made earlier. This shows that a reference reads the row and keeps no copy of its
    // values.
    AssetRef same = m_catalog.FindAssetByID(photo.AssetID());
    same.SetCachedRating(3);
    same.SetCachedDate(1234567890);
    same.SetMissing(2);
    same.SetFlag(kFlagToRemotePrint, true);
    // A flag number outside the known ones is ignored when written and reads as false, without an
    // error.
    same.SetFlag(7, true); // no such flag
    Guid id{};
    id.fill(0xab);
    same.SetIdentifier(id);
    EXPECT_EQ(photo.CachedRating(), 3);
    EXPECT_EQ(photo.CachedDate(), 1234567890);
    EXPECT_EQ(photo.Missing(), 2);
    EXPECT_TRUE(photo.Flag(kFlagToRemotePrint));
    // The neighbouring flag stays off, so the write reached only its own column.
    EXPECT_FALSE(photo.Flag(kFlagToCopy));
    EXPECT_FALSE(photo.Flag(7));
    EXPECT_EQ(photo.Identifier(), id);
    EXPECT_EQ(test::CatalogTest::Scalar(CatalogPath(), "SELECT ToRemotePrint FROM Asset"), 1);

    // A default-made reference points at no row: setters do nothing and getters give 0, an empty
    // string or row -1. Callers can therefore use the result of a failed lookup without a crash,
    // but must ask IsValid to notice the failure.
    AssetRef invalid;
    invalid.SetCachedRating(4);
    invalid.SetPath("/x/y.jpg", false);
    EXPECT_EQ(invalid.AssetID(), 0);
    EXPECT_EQ(invalid.FullPath(), "");
    EXPECT_EQ(invalid.Row(), -1);
    // The rating written through the invalid reference must not have landed on the one row there
    // is.
    EXPECT_EQ(photo.CachedRating(), 3);
}

TEST_F(NewCatalog, DeleteAssetRemovesItsStampsOnly) {
    const AssetRef keep = m_catalog.AddAsset("/p/keep.jpg", false);
    const AssetRef gone = m_catalog.AddAsset("/p/gone.jpg", false);
    // The stamps are written directly with photo numbers 1 and 2, which are the numbers a new
    // catalog gives to its first two photos.
    m_catalog.Database().Execute("INSERT INTO Stamp (StampType, SortedString, AssetID) VALUES "
                                 "(2, 'kept', 1), (2, 'gone', 2), (4, 'gone too', 2)");
    EXPECT_TRUE(m_catalog.DeleteAsset(gone.AssetID()));
    // Deleting a photo that is already gone returns false and is no error.
    EXPECT_FALSE(m_catalog.DeleteAsset(gone.AssetID()));
    EXPECT_FALSE(m_catalog.FindAssetByPath("/p/gone.jpg").IsValid());
    EXPECT_EQ(m_catalog.FindAssetByPath("/p/keep.jpg"), keep);
    // Of the three stamps, the two of photo 2 went with it.
    EXPECT_EQ(test::CatalogTest::Scalar(CatalogPath(), "SELECT count(*) FROM Stamp"), 1);
}

TEST_F(NewCatalog, AutoCommitOffGathersChangesUntilCommit) {
    m_catalog.SetAutoCommit(false);
    for (int i = 0; i < 3; ++i)
        m_catalog.AddAsset("/p/" + std::to_string(i) + ".jpg", false);
    // The catalog's own connection sees its uncommitted rows; the next line asks through a
    // separate connection, which must still see none.
    EXPECT_EQ(m_catalog.CountRows("Asset"), 3);
    EXPECT_EQ(Scalar(CatalogPath(), "SELECT count(*) FROM Asset"), 0) << "seen before Commit";
    m_catalog.Commit();
    EXPECT_EQ(Scalar(CatalogPath(), "SELECT count(*) FROM Asset"), 3);

    // From here each change is committed by itself again, as the outside count of 4 shows without
    // a call to Commit.
    m_catalog.SetAutoCommit(true);
    m_catalog.AddAsset("/p/now.jpg", false);
    EXPECT_EQ(Scalar(CatalogPath(), "SELECT count(*) FROM Asset"), 4);
    // Four photos took numbers 1 to 4. The counter is committed together with the row, so another
    // program cannot be handed number 4 again.
    EXPECT_EQ(Scalar(CatalogPath(), "SELECT NextAssetID FROM Singletons"), 5);
}

TEST_F(NewCatalog, AKillDuringABulkRunLosesOnlyTheUncommittedRows) {
    m_catalog.AddAsset("/p/committed.jpg", false);
    // SQLite connections must not be carried across a fork, so the parent closes its own first and
    // the child opens a new one.
    m_catalog.Close();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        PhotoCatalog catalog;
        catalog.Open(CatalogPath());
        catalog.SetAutoCommit(false);
        for (int i = 0; i < 500; ++i)
            catalog.AddAsset("/p/bulk" + std::to_string(i) + ".jpg", false);
        // _exit also keeps the child from running on into the rest of the test program.
        _exit(0); // killed before committing: no destructor runs
    }
    int status = 0;
    // Waiting makes sure that the child and its locks are gone before the catalog is opened again.
    waitpid(child, &status, 0);
    PhotoCatalog again;
    ASSERT_TRUE(again.Open(CatalogPath()));
    EXPECT_EQ(again.CountRows("Asset"), 1);
    // The 500 numbers the child drew went away with its rows: only number 1 is in use, so the next
    // is 2.
    EXPECT_EQ(again.NextAssetID(), 2);
}

TEST_F(NewCatalog, AFailedChangeUnderAutoCommitLeavesNoHalfRow) {
    // A trigger plays the full disk: the insert fails after the counter moved on.
    {
        test::RefusedInserts refused(m_catalog.Database(), "Asset");
        EXPECT_THROW(m_catalog.AddAsset("/p/a.jpg", false), std::domain_error);
    }
    // A transaction left open here would swallow later changes, which would then look saved
    // without being committed.
    EXPECT_FALSE(m_catalog.Database().InTransaction());
    EXPECT_EQ(m_catalog.NextAssetID(), 1) << "the counter came back with the rollback";
}

// The fields from stampName to overwrite are the arguments of a second definition of type 20;
// `result` and `stored` are the answer and the row expected after it.
struct StampTypeCase {
    const char* name;
    std::string stampName;
    bool sortable;
    int style;
    int format;
    bool overwrite;
    bool result;
    const char* stored; // StampName Sortable StampStyle StampFormat after the call
};

class DefineStampTypeTable : public CatalogTest,
                             public ::testing::WithParamInterface<StampTypeCase> {};

TEST_P(DefineStampTypeTable, AddsKeepsOrReplaces) {
    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    // The starting point for every case: "Colour", sortable, style 2, format 3, which is stored as
    // "Colour 123".
    ASSERT_TRUE(catalog.DefineStampType(20, "Colour", true, 2, 3, false));
    const StampTypeCase& c = GetParam();
    // An identical definition is accepted without a change, and a different one is turned down
    // with the old row kept. Only `overwrite` replaces the row.
    EXPECT_EQ(catalog.DefineStampType(20, c.stampName, c.sortable, c.style, c.format, c.overwrite),
              c.result);
    const auto row = catalog.Database().Prepare(
        "SELECT StampName || ' ' || Sortable || StampStyle || StampFormat "
        "FROM StampStruct WHERE StampType = 20");
    ASSERT_TRUE(row->Step());
    EXPECT_EQ(row->ColumnText(0), c.stored);
    // One row and no more: overwriting replaces the definition and does not add a second one for
    // the same type.
    EXPECT_FALSE(row->Step());
}

// The case that differs only in "colour" shows that names are compared with regard to case.
INSTANTIATE_TEST_SUITE_P(
    Table, DefineStampTypeTable,
    ::testing::Values(
        StampTypeCase{"same", "Colour", true, 2, 3, false, true, "Colour 123"},
        StampTypeCase{"name_case_differs", "colour", true, 2, 3, false, false, "Colour 123"},
        StampTypeCase{"style_differs", "Colour", true, 1, 3, false, false, "Colour 123"},
        StampTypeCase{"overwritten", "Color", false, 0, 0, true, true, "Color 000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogFileTest, ConflictingBuiltInStampTypeIsAConfigurationError) {
    test::WriteOldCatalog(CatalogPath(), {.version = 10});
    {
        // The block closes this connection before the catalog opens the same file.
        SqliteDatabase raw(CatalogPath(), SqliteDatabase::Mode::ReadWrite);
        // Type 3 is built in as "Person", so the stored name now contradicts what the program
        // expects of it.
        raw.Execute("UPDATE StampStruct SET StampName = 'People' WHERE StampType = 3");
    }
    PhotoCatalog catalog;
    try {
        catalog.Open(CatalogPath());
        FAIL() << "opened";
    } catch (const std::domain_error& e) {
        EXPECT_EQ(std::string(e.what()), LoadString(kCatalogConfigurationError));
    }
    // The error came up in the middle of opening, and the object must still end up closed.
    EXPECT_FALSE(catalog.IsOpen());
}

// Every lookup must be a search through an index, never a scan of Asset. The statements
// are caught as the catalog runs them and their plans read from SQLite.
TEST_F(CatalogFileStatements, LookupsSearchThroughTheirIndexes) {
    // One transaction for all 50 photos, so the setup does not commit after each row.
    m_catalog.SetAutoCommit(false);
    for (int i = 0; i < 50; ++i)
        m_catalog.AddAsset("/p/" + std::to_string(i) + ".jpg", i % 2 == 0);
    m_catalog.Commit();
    // ANALYZE gives the query planner figures on the filled table, so its choice of index rests on
    // real row counts and not on default guesses.
    m_catalog.Database().Execute("ANALYZE");
    // With a program drive set, a path below it may also be stored relative to the medium, so the
    // lookup of a path that is not found has a second search to try.
    m_catalog.SetProgramDrive("/");
    const std::set<std::string> statements = StatementsRunBy(m_catalog, [&] {
        m_catalog.FindAssetByPath("/p/7.jpg");
        m_catalog.FindAssetByPath("/p/none.jpg"); // both searches, type 1 and type 2
        m_catalog.FindAssetByID(7);
    });
    // One text for the lookup by path and one for the lookup by number. The two path searches
    // differ only in bound values and fall together in the set.
    ASSERT_EQ(statements.size(), 2u);
    std::set<std::string> indexes;
    for (const std::string& sql : statements) {
        // EXPLAIN QUERY PLAN describes the statement without running it, so its parameters can
        // stay unbound. Column 3 of each row holds the readable step.
        const auto plan = m_catalog.Database().Prepare("EXPLAIN QUERY PLAN " + sql);
        while (plan->Step()) {
            const std::string detail = plan->ColumnText(3);
            EXPECT_THAT(detail, ::testing::StartsWith("SEARCH Asset USING ")) << sql;
            EXPECT_THAT(detail, ::testing::Not(HasSubstr("SCAN"))) << sql;
            // Cuts off the list of compared columns: "SEARCH Asset USING COVERING INDEX AssetByID
            // (AssetID=?)" keeps only the part before the bracket.
            indexes.insert(detail.substr(0, detail.find(" (")));
        }
    }
    // COVERING means that the index alone answers the query and the table row is not read. Adding
    // a column to a lookup that its index lacks would make this fail.
    EXPECT_THAT(indexes, ElementsAre("SEARCH Asset USING COVERING INDEX AssetByID",
                                     "SEARCH Asset USING COVERING INDEX AssetByPath"));
}

// A re-scan reads a folder's rows at once; each name must find what a lookup of its whole
// path finds: exact bytes, the first of duplicate rows, a whole-path row before one
// relative to the program's medium, nothing from other folders.
TEST_F(NewCatalog, AFoldersRowsAreFoundAsEachOfItsPathsWould) {
    // Set before the photos are added, because the rows added with true below are stored relative
    // to this drive.
    m_catalog.SetProgramDrive("/media/stick");
    const std::string folder = "/media/stick/p/";
    // Invalid UTF-8, an apostrophe and a percent sign in one name, to show that names are matched
    // by their bytes.
    const std::string odd = "\xff\xfe it's %s.jpg";
    for (const char* name : {"a.jpg", "A.jpg", "c.jpg", "z.jpg"})
        m_catalog.AddAsset(folder + name, false);
    m_catalog.AddAsset(folder + odd, false).SetMissing(1);
    m_catalog.AddAsset(folder + "b.jpg", true);
    // The same path as the c.jpg above, now stored relative to the medium; the whole-path row has
    // to win, which the location type checks at the end.
    m_catalog.AddAsset(folder + "c.jpg", true);
    m_catalog.AddAsset(folder + "sub/d.jpg", false);
    m_catalog.AddAsset("/media/stick/q/e.jpg", false);
    m_catalog.AddAsset("/media/stick/P/f.jpg", false);
    // A second row for the same path, as an old catalog may hold: the first one wins.
    m_catalog.Database().Execute(
        "INSERT INTO Asset (AssetID, LocationType, Location, Filename, Missing) "
        "VALUES (77, 1, '/media/stick/p/', 'z.jpg', 2)");

    // Left empty at first because the result is filled in one of two places, once from inside a
    // lambda.
    std::optional<PhotoCatalog::FolderAssets> read;
    // On a server there is no SQLite connection to trace, so only the result is checked there and
    // not the plan.
    if (m_catalog.OnServer()) {
        read = m_catalog.LookUpFolder(folder);
    } else {
        // One statement, searched through the path index (SQLite's plan of it).
        const std::set<std::string> statements =
            StatementsRunBy(m_catalog, [&] { read = m_catalog.LookUpFolder(folder); });
        // A single statement for the whole folder is the point of this call; a query for each name
        // would show up as more.
        ASSERT_EQ(statements.size(), 1u);
        const auto plan = m_catalog.Database().Prepare("EXPLAIN QUERY PLAN " + *statements.begin());
        while (plan->Step())
            EXPECT_THAT(plan->ColumnText(3), ::testing::Not(HasSubstr("SCAN Asset")));
    }
    const PhotoCatalog::FolderAssets& rows = *read;

    int found = 0;
    // Six of these names exist in the folder. The others lie in a subfolder or another folder, are
    // empty, or differ from a stored name by a space or a missing ending.
    for (const std::string& name :
         std::vector<std::string>{"a.jpg", "A.jpg", "b.jpg", "c.jpg", "z.jpg", odd, "d.jpg",
                                  "e.jpg", "f.jpg", "", "a.jpg ", "a"}) {
        // The lookup by whole path serves as the reference, so the expected row, number and flag
        // need not be written out for each name.
        const PhotoCatalog::FoundAsset expected = m_catalog.LookUpAsset(folder + name);
        const PhotoCatalog::FoundAsset actual = rows.Find(name);
        EXPECT_EQ(actual.photo, expected.photo) << name;
        EXPECT_EQ(actual.assetId, expected.assetId) << name;
        EXPECT_EQ(actual.missing, expected.missing) << name;
        found += expected.photo.IsValid() ? 1 : 0;
    }
    // Guards against both lookups failing alike, which the comparisons above would accept: a.jpg,
    // A.jpg, b.jpg, c.jpg, z.jpg and the odd name must be found.
    EXPECT_EQ(found, 6);
    EXPECT_EQ(rows.Find("c.jpg").photo.LocationType(), kLocationFolder);
    EXPECT_EQ(rows.Find("b.jpg").photo.LocationType(), kLocationOnMedium);
    EXPECT_EQ(rows.Find(odd).missing, 1);
    // A folder without photos gives a result that can be searched and finds nothing.
    EXPECT_FALSE(m_catalog.LookUpFolder("/media/stick/none/").Find("a.jpg").photo.IsValid());
}

} // namespace
} // namespace kestrova
