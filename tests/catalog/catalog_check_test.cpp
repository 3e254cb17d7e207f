// The catalog's damage check follows the work: a file as the program left it is written
// without reading all of it, a file changed behind its back (or left half-way through a
// change) is read whole before its first commit, once a day a whole check runs without
// holding writes up, and damage found any of these ways refuses every change.

#include "catalog/catalog_check.h"
#include "catalog/catalog_snapshots.h"
#include "catalog/stamp_list.h"
#include "catalog_fixture.h"
#include "support/database_damage.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <set>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;

constexpr const char* kStampRoot = "SELECT rootpage FROM sqlite_schema WHERE name = 'Stamp'";

class CatalogFileCheck : public test::CatalogFileTest {
protected:
    // A catalog of a few hundred photos with captions (many pages), written and closed by
    // the program, and then some rows deleted so that the file has free pages.
    void WriteLibrary() {
        PhotoCatalog catalog;
        ASSERT_TRUE(catalog.Open(CatalogPath()));
        catalog.SetAutoCommit(false);
        for (int i = 0; i < 400; ++i) {
            AssetRef photo = catalog.AddAsset("/photos/IMG_" + std::to_string(i) + ".jpg", false);
            StampList(catalog, photo, kStampNote)
                .AddText("A caption long enough to fill pages " + std::to_string(i));
        }
        catalog.Commit();
        catalog.SetAutoCommit(true);
        for (int id = 300; id <= 400; ++id)
            catalog.DeleteAsset(id);
    }
    // The record beside the catalog, as the last program left it.
    CatalogCheckRecord Record() {
        const std::optional<CatalogCheckRecord> record = ReadCheckRecord(CatalogPath());
        EXPECT_TRUE(record.has_value());
        return record.value_or(CatalogCheckRecord{});
    }
    // The state of the file now, as a connection of its own reads it.
    CatalogFileState StateNow() {
        SqliteDatabase db(CatalogPath(), SqliteDatabase::Mode::ReadOnly);
        SqliteTransaction reading(db);
        db.Execute("SELECT count(*) FROM sqlite_schema");
        return ReadCatalogFileState(db);
    }
};

struct Start {
    const char* name;
    // What happened to the file since the program last closed it.
    void (*since)(const std::string& catalogPath);
    int wholeChecks;  // started by the open and a first change
    bool holdsWrites; // the first commit waits for the verdict
};

class CatalogFileWholeCheck : public CatalogFileCheck,
                              public ::testing::WithParamInterface<Start> {};

TEST_P(CatalogFileWholeCheck, FollowsWhatHappenedToTheFileSinceTheProgramLeftIt) {
    ASSERT_NO_FATAL_FAILURE(WriteLibrary());
    GetParam().since(CatalogPath());
    {
        PhotoCatalog catalog;
        ASSERT_TRUE(catalog.OpenAtStartup(nullptr, Temp().Path().string(), "", false));
        catalog.StartIntegrityCheck();
        const PhotoCatalog::WholeCheckStatus status = catalog.WholeCheck();
        EXPECT_EQ(status.started, GetParam().wholeChecks);
        EXPECT_EQ(status.holdsWrites, GetParam().holdsWrites);
        // Nothing is wrong with the file: the change goes through in every case.
        catalog.CheckIntegrity();
        catalog.FindAssetByID(1).SetFlag(kFlagToEmail, true);
        EXPECT_EQ(catalog.WholeCheck().started, GetParam().wholeChecks);
    }
    // Then the record vouches for the file as the program left it.
    EXPECT_EQ(Record().state, StateNow());
    EXPECT_GT(Record().checkedAt, std::time(nullptr) - kWholeCheckInterval);
    PhotoCatalog again;
    ASSERT_TRUE(again.Open(CatalogPath()));
    again.FindAssetByID(2).SetFlag(kFlagToEmail, true);
    again.CheckIntegrity();
    EXPECT_EQ(again.WholeCheck().started, 0);
}

void RecordCheckedAt(const std::string& catalogPath, std::time_t when) {
    std::optional<CatalogCheckRecord> record = ReadCheckRecord(catalogPath);
    ASSERT_TRUE(record.has_value());
    record->checkedAt = when;
    WriteCheckRecord(catalogPath, *record);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CatalogFileWholeCheck,
    ::testing::Values(
        Start{"left_by_the_program", [](const std::string&) {}, 0, false},
        // The same bytes written again by another program: only the file's change time says
        // that it was written.
        Start{"written_behind_its_back",
              [](const std::string& path) { WriteFileBytes(path, ReadFileBytes(path)); }, 1, true},
        Start{"changed_by_another_sqlite_program",
              [](const std::string& path) {
                  SqliteDatabase db(path, SqliteDatabase::Mode::ReadWrite);
                  db.Execute("UPDATE Asset SET CachedRating = 2 WHERE AssetID = 5");
              },
              1, true},
        Start{"journal_left_by_a_run_that_ended_half_way",
              [](const std::string& path) { WriteFileBytes(path + "-journal", "left over"); }, 1,
              true},
        Start{"record_lost", [](const std::string& path) { fs::remove(CheckRecordPath(path)); }, 1,
              true},
        Start{"record_torn",
              [](const std::string& path) {
                  WriteFileBytes(CheckRecordPath(path),
                                 ReadFileBytes(CheckRecordPath(path)).substr(0, 60));
              },
              1, true},
        // Once a day the whole file is read again, without holding the first write up.
        Start{"checked_two_days_ago",
              [](const std::string& path) {
                  RecordCheckedAt(path, std::time(nullptr) - 2 * kWholeCheckInterval);
              },
              1, false},
        Start{"checked_ahead_of_the_clock",
              [](const std::string& path) {
                  RecordCheckedAt(path, std::time(nullptr) + 7 * kWholeCheckInterval);
              },
              1, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Bit rot since yesterday's check: the record still describes the file, so only the daily
// check can find it; then the catalog refuses every change, and the file is no longer
// written.
TEST_F(CatalogFileCheck, DamageTheDailyCheckFindsRefusesEveryLaterChange) {
    ASSERT_NO_FATAL_FAILURE(WriteLibrary());
    ASSERT_NO_FATAL_FAILURE(DamageThePageBefore(CatalogPath(), kStampRoot));
    WriteCheckRecord(CatalogPath(), {StateNow(), std::time(nullptr) - 2 * kWholeCheckInterval});

    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.Open(CatalogPath()));
    catalog.StartIntegrityCheck();
    EXPECT_FALSE(catalog.WholeCheck().holdsWrites);
    try {
        catalog.CheckIntegrity();
        FAIL() << "the damage was not found";
    } catch (const std::domain_error& e) {
        EXPECT_THAT(e.what(), AllOf(HasSubstr(CatalogPath() + ": "), HasSubstr("damaged")));
    }
    const std::string bytes = ReadFileBytes(CatalogPath());
    EXPECT_THROW(catalog.FindAssetByID(1).SetFlag(kFlagToCopy, true), std::domain_error);
    EXPECT_THROW(catalog.AddAsset("/photos/new.jpg", false), std::domain_error);
    catalog.Close();
    EXPECT_EQ(ReadFileBytes(CatalogPath()), bytes);
}

// A page that no change of an import reads (an annotation in the middle of the file),
// damaged behind the program's back: the first commit that writes waits for the whole check
// and is refused; the file stays as it was.
TEST_F(CatalogFileCheck, APageAwayFromTheChangeDamagedBehindItsBackIsFoundBeforeTheFirstWrite) {
    ASSERT_NO_FATAL_FAILURE(WriteLibrary());
    ASSERT_NO_FATAL_FAILURE(DamageThePageBefore(CatalogPath(), kStampRoot));
    const std::string bytes = ReadFileBytes(CatalogPath());

    PhotoCatalog catalog;
    ASSERT_TRUE(catalog.OpenAtStartup(nullptr, Temp().Path().string(), "", false));
    try {
        CatalogChange change(catalog);
        catalog.AddAsset("/photos/new/IMG_1.jpg", false);
        catalog.AdvanceRoll();
        change.Done();
        FAIL() << "wrote into a damaged catalog";
    } catch (const std::domain_error& e) {
        EXPECT_THAT(e.what(), AllOf(HasSubstr(CatalogPath() + ": "), HasSubstr("damaged")));
    }
    EXPECT_EQ(catalog.WholeCheck().started, 1);
    catalog.Close();
    EXPECT_EQ(ReadFileBytes(CatalogPath()), bytes);
    EXPECT_FALSE(fs::exists(CatalogPath() + "-journal"));
}

// The free-page list is what a write takes its new pages from: a list that names pages
// outside the file, loops, or miscounts is refused at the open, before any check runs.
struct FreeListDamage {
    const char* name;
    void (*apply)(std::string& bytes);
    const char* says;
};

void PutBigEndian(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

std::uint32_t GetBigEndian(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

class CatalogFileDamagedFreeList : public CatalogFileCheck,
                                   public ::testing::WithParamInterface<FreeListDamage> {};

TEST_P(CatalogFileDamagedFreeList, IsRefusedAtTheOpen) {
    ASSERT_NO_FATAL_FAILURE(WriteLibrary());
    std::string bytes = ReadFileBytes(CatalogPath());
    ASSERT_GT(GetBigEndian(bytes, 36), 0u) << "no free pages";
    ASSERT_EQ(GetBigEndian(bytes, 16) >> 16, 4096u);
    GetParam().apply(bytes);
    WriteFileBytes(CatalogPath(), bytes);
    WriteCheckRecord(CatalogPath(), {StateNow(), std::time(nullptr)});

    PhotoCatalog catalog;
    try {
        catalog.Open(CatalogPath());
        FAIL() << "opened";
    } catch (const std::domain_error& e) {
        EXPECT_THAT(e.what(), AllOf(HasSubstr(CatalogPath() + ": the file is damaged: its "
                                                              "free-page list "),
                                    HasSubstr(GetParam().says)));
    }
    EXPECT_EQ(ReadFileBytes(CatalogPath()), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CatalogFileDamagedFreeList,
    ::testing::Values(FreeListDamage{"first_page_past_the_end",
                                     [](std::string& bytes) { PutBigEndian(bytes, 32, 900000); },
                                     "names page"},
                      FreeListDamage{"counts_more_than_it_holds",
                                     [](std::string& bytes) {
                                         PutBigEndian(bytes, 36, GetBigEndian(bytes, 36) + 5);
                                     },
                                     "but the header counts"},
                      FreeListDamage{"goes_round_in_a_loop",
                                     [](std::string& bytes) {
                                         const std::uint32_t trunk = GetBigEndian(bytes, 32);
                                         PutBigEndian(bytes, (trunk - 1) * 4096, trunk);
                                     },
                                     "loop"},
                      FreeListDamage{"trunk_page_overfull",
                                     [](std::string& bytes) {
                                         const std::uint32_t trunk = GetBigEndian(bytes, 32);
                                         PutBigEndian(bytes, (trunk - 1) * 4096 + 4, 5000);
                                     },
                                     "entries"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CatalogFileCheckRecord, ReadsBackWhatItWritesAndNothingElse) {
    const CatalogCheckRecord record{{2049, 1234567, 8192000, 1767225600, 123456789, 4242},
                                    1767225000};
    const std::string text = FormatCheckRecord(record);
    EXPECT_EQ(text.size(), 256u);
    const std::optional<CatalogCheckRecord> back = ParseCheckRecord(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->state, record.state);
    EXPECT_EQ(back->checkedAt, record.checkedAt);
    for (const std::string& bad : std::vector<std::string>{
             std::string(),
             text.substr(0, text.size() - 1),              // no line end
             "kestrova-catalog-check 2" + text.substr(24), // another version
             text.substr(0, 40) + "\n",                    // fields missing
             [&] {
                 std::string t = text;
                 t[t.find("size=") + 5] = 'x';
                 return t;
             }(),
             [&] {
                 std::string t = text;
                 t.insert(t.find(" counter"), " extra=1");
                 return t;
             }(),
         })
        EXPECT_FALSE(ParseCheckRecord(bad).has_value()) << bad;
}

// An empty file under the catalog's name, where the folder shows that a catalog was kept:
// SQLite would take it for a new catalog, and the next import would rebuild one from the
// photo files alone. It is refused, named, and the newest snapshot is offered.
struct Emptied {
    const char* name;
    void (*leftBeside)(const std::string& folder);
    bool refused;
};

class CatalogFileEmptied : public test::CatalogFileTest,
                           public ::testing::WithParamInterface<Emptied> {};

TEST_P(CatalogFileEmptied, IsRefusedWhereACatalogWasKeptBefore) {
    const std::string folder = Temp().Path().string();
    GetParam().leftBeside(folder);
    WriteFileBytes(CatalogPath(), "");
    const auto filesHere = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.insert(entry.path().filename().string());
        return names;
    };
    const std::set<std::string> before = filesHere();

    PhotoCatalog catalog;
    if (!GetParam().refused) {
        EXPECT_TRUE(catalog.OpenAtStartup(nullptr, folder, "", false));
        EXPECT_EQ(catalog.CountRows("Asset"), 0);
        return;
    }
    try {
        catalog.OpenAtStartup(nullptr, folder, "", false);
        FAIL() << "opened";
    } catch (const std::domain_error& e) {
        EXPECT_THAT(e.what(), AllOf(HasSubstr(CatalogPath() + ": the catalog is damaged: the "
                                                              "file is empty"),
                                    HasSubstr("left as it is")));
        const std::vector<CatalogSnapshot> snapshots = ListSnapshots(CatalogPath());
        if (!snapshots.empty())
            EXPECT_THAT(e.what(), HasSubstr("\"kestrova-cli restore " + snapshots.back().name +
                                            "\" puts it back"));
        else
            EXPECT_THAT(e.what(), HasSubstr("No snapshot of it was kept"));
    }
    EXPECT_EQ(fs::file_size(CatalogPath()), 0u);
    EXPECT_EQ(filesHere(), before) << "an upgrade's backup of nothing, or a journal";
}

void KeepTwoSnapshots(const std::string& folder) {
    const std::string path = folder + "/tarnwell.db";
    {
        PhotoCatalog catalog;
        catalog.Open(path);
        catalog.AddAsset("/photos/a.jpg", false);
    }
    TakeDailySnapshot(path, std::time(nullptr) - 3 * kWholeCheckInterval);
    TakeDailySnapshot(path, std::time(nullptr) - kWholeCheckInterval);
    fs::remove(CheckRecordPath(path));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CatalogFileEmptied,
    ::testing::Values(
        Emptied{"nothing_beside_it", [](const std::string&) {}, false},
        Emptied{"empty_thumbnail_file",
                [](const std::string& folder) { WriteFileBytes(folder + "/tarnwell.thumbs", ""); },
                false},
        Emptied{"snapshots", KeepTwoSnapshots, true},
        Emptied{"its_check_record",
                [](const std::string& folder) {
                    WriteCheckRecord(folder + "/tarnwell.db", {{}, std::time(nullptr)});
                },
                true},
        Emptied{"its_thumbnails",
                [](const std::string& folder) {
                    WriteFileBytes(folder + "/tarnwell.thumbs", "SQLite format 3");
                },
                true},
        Emptied{"an_upgrade_backup",
                [](const std::string& folder) {
                    WriteFileBytes(folder + "/tarnwell.db.old[1]", "SQLite format 3");
                },
                true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrova::test
