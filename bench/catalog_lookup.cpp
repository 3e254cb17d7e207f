// Catalog lookups and bulk adds against bare SQLite in the same run.
//
//   FindAssetByPath / FindAssetByID on a catalog of 1,000,000 photos, each against a bare
//   prepared, indexed SELECT of the same row on the same connection (goal: at most 2x).
//   AddAsset of 100,000 photos with AutoCommit off against bare prepared INSERTs of the
//   same rows in one transaction into an equally fresh catalog (goal: at least 0.5x rate).
//
// Usage: bench_catalog_lookup [PHOTOS [LOOKUPS [ADDS]]]   (defaults 1000000 200000 100000)
// Prints one line per measurement with the ratio; exits 1 when a goal is missed.

#include "catalog/photo_catalog.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace kestrova;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Wall time on a clock that never steps back. It also counts waits for the disk or for other
// programs, which the best of several rounds filters out.
double Seconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of `rounds`, the two sides taking turns so that both see the same machine state.
std::pair<double, double> BestOf(int rounds, const std::function<void()>& ours,
                                 const std::function<void()>& bare) {
    // Start values far above a real round, so the first measurement replaces them. Each side keeps
    // its own minimum, so the two results may come from different rounds.
    double bestOurs = 1e30;
    double bestBare = 1e30;
    for (int i = 0; i < rounds; ++i) {
        bestBare = std::min(bestBare, Seconds(bare));
        bestOurs = std::min(bestOurs, Seconds(ours));
    }
    // Ours first, although the bare side runs first in each round; callers unpack the pair in this
    // order.
    return {bestOurs, bestBare};
}

// Photo i lies in folder i / 1000, so 1234 gives "Roll 1/" and IMG_1001234.JPG. This must spell
// the same text as the SQL in FillCatalog, or the lookups find nothing.
std::string Folder(int i) {
    return "/home/user/Pictures/Roll " + std::to_string(i / 1000) + "/";
}
std::string Name(int i) {
    return "IMG_" + std::to_string(1000000 + i) + ".JPG";
}

// Takes the results of prepare, exec and step alike: a finished INSERT gives SQLITE_DONE and a
// found row SQLITE_ROW, neither of them an error. Anything else ends the program with 2, apart
// from the 1 of a missed goal.
void Check(int rc, sqlite3* db) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(2);
    }
}

// Fills a new catalog with `count` photos in one statement: the fast way to get a big
// catalog, not what is being measured.
void FillCatalog(PhotoCatalog& catalog, int count) {
    SqliteDatabase& db = *catalog.Database().Sqlite();
    db.Execute("BEGIN");
    // The recursion counts i from 0 to count - 1, so a count of 3 gives 0, 1 and 2. AssetID is i +
    // 1, which is why the lookups by ID ask for pick + 1.
    db.Prepare("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?1) "
               "INSERT INTO Asset (AssetID, LocationType, Location, Filename, RollID, ID) "
               "SELECT i + 1, 1, '/home/user/Pictures/Roll ' || (i / 1000) || '/', "
               "'IMG_' || (1000000 + i) || '.JPG', 0, randomblob(16) FROM n")
        ->Bind(1, count)
        .Run();
    // IDs 1 to count are taken by rows the catalog did not add itself, so its counter is moved
    // past them in the same transaction.
    db.Prepare("UPDATE Singletons SET NextAssetID = ?1")->Bind(1, count + 1).Run();
    db.Execute("COMMIT");
}

// The caller decides `met`, because a good lookup ratio is low and a good add ratio is high. It is
// handed back so that main can fold it into allMet with &=, which still runs and prints the later
// measurements after a miss.
bool Report(const char* what, double oursEach, double bareEach, const char* unit, double ratio,
            const char* goal, bool met) {
    std::printf("%-22s ours %9.3f %s   bare %9.3f %s   ratio %.2f  (goal %s) %s\n", what, oursEach,
                unit, bareEach, unit, ratio, goal, met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows while it runs
    const int photos = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int lookups = argc > 2 ? std::atoi(argv[2]) : 200000;
    const int adds = argc > 3 ? std::atoi(argv[3]) : 100000;
    std::string pattern = (fs::temp_directory_path() / "kestrova-bench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in `pattern`, so the folder can be read from it
    // only after this call.
    if (!mkdtemp(pattern.data()))
        return 2;
    const fs::path folder = pattern;
    bool allMet = true;
    {
        PhotoCatalog catalog;
        catalog.SetProgramDrive("/media/user/DISK");
        catalog.Open((folder / "tarnwell.db").string());
        const double fill = Seconds([&] { FillCatalog(catalog, photos); });
        std::printf("catalog of %d photos built in %.1f s; %d lookups per round, best of 3\n",
                    photos, fill, lookups);

        // The same pseudo-random photos for both sides.
        std::vector<int> picks(static_cast<std::size_t>(lookups));
        // A fixed seed gives the same picks in every run with the same arguments. The remainder
        // keeps them in 0 to photos - 1; a photo may be picked twice.
        std::uint32_t seed = 12345;
        for (int& pick : picks) {
            seed = seed * 1664525u + 1013904223u;
            pick = static_cast<int>(seed % static_cast<std::uint32_t>(photos));
        }
        // Built before the timing, so neither side pays for making strings. The catalog gets the
        // whole path, the bare query its folder and name already split.
        std::vector<std::string> paths, folders, names;
        for (int pick : picks) {
            folders.push_back(Folder(pick));
            names.push_back(Name(pick));
            paths.push_back(folders.back() + names.back());
        }

        sqlite3* db = catalog.Database().Sqlite()->Handle();
        sqlite3_stmt* byPath = nullptr;
        sqlite3_stmt* byId = nullptr;
        Check(sqlite3_prepare_v2(db,
                                 "SELECT rowid FROM Asset WHERE Location = ?1 AND Filename = ?2",
                                 -1, &byPath, nullptr),
              db);
        Check(sqlite3_prepare_v2(db, "SELECT rowid FROM Asset WHERE AssetID = ?1", -1, &byId,
                                 nullptr),
              db);
        // Takes in every row number the timed loops read, so that the compiler cannot drop the
        // lookups as unused.
        std::int64_t sink = 0;
        std::int64_t found = 0;
        // Warm the page cache for both sides.
        for (const std::string& path : paths)
            found += catalog.FindAssetByPath(path).IsValid();
        // Each pick names a photo that was filled in, so a single miss means the timings would
        // compare different work.
        if (found != lookups) {
            std::fprintf(stderr, "only %lld of %d photos found\n", static_cast<long long>(found),
                         lookups);
            return 2;
        }

        auto [oursPath, barePath] = BestOf(
            3,
            [&] {
                for (const std::string& path : paths)
                    sink += catalog.FindAssetByPath(path).Row();
            },
            [&] {
                for (std::size_t i = 0; i < folders.size(); ++i) {
                    // SQLITE_STATIC makes SQLite use the string without copying it; `folders` and
                    // `names` stay unchanged until the statement is finalised.
                    sqlite3_bind_text(byPath, 1, folders[i].data(),
                                      static_cast<int>(folders[i].size()), SQLITE_STATIC);
                    sqlite3_bind_text(byPath, 2, names[i].data(), static_cast<int>(names[i].size()),
                                      SQLITE_STATIC);
                    if (sqlite3_step(byPath) == SQLITE_ROW)
                        sink += sqlite3_column_int64(byPath, 0);
                    // A statement that has been stepped must be reset before new values can be
                    // bound to it.
                    sqlite3_reset(byPath);
                }
            });
        // Seconds per round become microseconds per lookup: 0.4 s for 200000 lookups is 2 us.
        allMet &= Report("FindAssetByPath", oursPath / lookups * 1e6, barePath / lookups * 1e6,
                         "us", oursPath / barePath, "<= 2.00", oursPath / barePath <= 2.0);

        auto [oursId, bareId] = BestOf(
            3,
            [&] {
                for (int pick : picks)
                    sink += catalog.FindAssetByID(pick + 1).Row();
            },
            [&] {
                for (int pick : picks) {
                    sqlite3_bind_int(byId, 1, pick + 1);
                    if (sqlite3_step(byId) == SQLITE_ROW)
                        sink += sqlite3_column_int64(byId, 0);
                    sqlite3_reset(byId);
                }
            });
        allMet &= Report("FindAssetByID", oursId / lookups * 1e6, bareId / lookups * 1e6, "us",
                         oursId / bareId, "<= 2.00", oursId / bareId <= 2.0);
        // The statements belong to the catalog's connection, so they go before the catalog does at
        // the end of this block.
        sqlite3_finalize(byPath);
        sqlite3_finalize(byId);
        if (sink == 42)
            std::printf(" \n");
    }

    // Bulk adds into fresh catalogs, one per side and round.
    int round = 0;
    // Creates the catalog file with its tables and lets go of it before returning, so that this
    // work stays outside the timing. `round` is captured by reference, so each round gets a new
    // file name.
    auto freshCatalog = [&](const std::string& tag) {
        const std::string path = (folder / ("add-" + tag + std::to_string(round) + ".db")).string();
        PhotoCatalog seed;
        seed.Open(path);
        return path;
    };
    double bestOurs = 1e30;
    double bestBare = 1e30;
    for (round = 0; round < 3; ++round) {
        {
            const std::string path = freshCatalog("bare");
            SqliteDatabase raw(path, SqliteDatabase::Mode::ReadWrite);
            sqlite3* db = raw.Handle();
            // Every bare row shares these 16 bytes, so this side spends no time on making IDs.
            const std::uint8_t id[16] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x40, 0x70,
                                         0x80, 0x90, 0xa0, 0xb0, 0xc0, 0xd0, 0xe0, 0xf0};
            bestBare = std::min(
                bestBare, Seconds([&] {
                    sqlite3_stmt* insert = nullptr;
                    // Preparing, BEGIN, COMMIT and finalising all count towards the bare time.
                    Check(
                        sqlite3_prepare_v2(
                            db,
                            "INSERT INTO Asset (AssetID, LocationType, Location, Filename, RollID, "
                            "ID, CachedRating, CachedDate, Missing, Tossed, ToEmail, "
                            "ToRemotePrint, "
                            "ToCopy) VALUES (?1, 1, ?2, ?3, 0, ?4, 0, 0, 0, 0, 0, 0, 0)",
                            -1, &insert, nullptr),
                        db);
                    Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
                    for (int i = 0; i < adds; ++i) {
                        const std::string location = Folder(i);
                        const std::string name = Name(i);
                        sqlite3_bind_int(insert, 1, i + 1);
                        // Both strings live until the end of this pass of the loop, past the step
                        // that reads them, so they need no copy.
                        sqlite3_bind_text(insert, 2, location.data(),
                                          static_cast<int>(location.size()), SQLITE_STATIC);
                        sqlite3_bind_text(insert, 3, name.data(), static_cast<int>(name.size()),
                                          SQLITE_STATIC);
                        sqlite3_bind_blob(insert, 4, id, sizeof id, SQLITE_STATIC);
                        Check(sqlite3_step(insert), db);
                        sqlite3_reset(insert);
                    }
                    Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
                    sqlite3_finalize(insert);
                }));
        }
        {
            const std::string path = freshCatalog("ours");
            PhotoCatalog catalog;
            catalog.Open(path);
            bestOurs = std::min(bestOurs, Seconds([&] {
                                    // With AutoCommit off the adds wait for the one Commit below,
                                    // which is timed like the bare COMMIT. The path strings are
                                    // built inside the timing on both sides.
                                    catalog.SetAutoCommit(false);
                                    for (int i = 0; i < adds; ++i)
                                        catalog.AddAsset(Folder(i) + Name(i), false);
                                    catalog.Commit();
                                    catalog.SetAutoCommit(true);
                                }));
        }
    }
    // The number of adds cancels out, so the ratio of rates is the bare time over ours: 1.2 s bare
    // against 2 s ours gives 0.60, which meets the goal.
    const double rateRatio = bestBare / bestOurs;
    allMet &= Report("AddAsset (bulk)", adds / bestOurs, adds / bestBare, "/s", rateRatio,
                     ">= 0.50", rateRatio >= 0.5);
    // With an error code, a folder that cannot be removed neither throws nor changes the exit
    // status.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return allMet ? 0 : 1;
}
