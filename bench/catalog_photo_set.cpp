// Photo set rebuilds against the bare SQLite query a set cannot do without.
//
// Builds a catalog of 100,000 photos (200 folders, 50 rolls, 5% deleted, 2% missing) and
// 300,000 annotations, then times (CPU time of the thread, best of five, warm cache):
//   - PhotoSet::Rebuild of "Available photos" in each of the six orders, against
//     "SELECT AssetID … ORDER BY" the same keys (goal: at most 2x);
//   - the same with a two-word text filter (goal: at most 3x the bare query), which searches
//     the catalog's text index: the file names, folder names and annotations kept in
//     memory between changes;
//   - the first filtered rebuild after a change, which reads every name and annotation
//     again to renew the index (shown, no goal: it happens once per change, not per
//     rebuild);
// and reports the set's memory per photo (goal: under 32 bytes) and the index's size.
//
// Usage: bench_catalog_photo_set [PHOTOS]

#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kestrova;

namespace {

struct Lcg {
    std::uint64_t state = 20261213;
    std::uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t>(state >> 33);
    }
};

const char* const kWords[] = {"beach", "party",  "wedding",  "mountain", "sunset", "family",
                              "dog",   "garden", "snow",     "river",    "city",   "museum",
                              "paris", "rome",   "birthday", "school",   "forest", "lake"};

void Fill(PhotoCatalog& catalog, int photos) {
    SqliteDatabase& db = *catalog.Database().Sqlite();
    db.Execute("PRAGMA synchronous = OFF");
    SqliteTransaction transaction(db);
    SqliteStatement asset(db, "INSERT INTO Asset (AssetID, LocationType, Location, Filename, "
                              "RollID, ID, CachedRating, CachedDate, Missing, Tossed, ToEmail, "
                              "ToRemotePrint, ToCopy) VALUES (?1, 1, ?2, ?3, ?4, x'', ?5, ?6, ?7, "
                              "?8, 0, 0, 0)");
    SqliteStatement stamp(db, "INSERT INTO Stamp (StampType, SortedString, AssetID, IndexInt, "
                              "PersonID) VALUES (?1, ?2, ?3, 0, 0)");
    Lcg random;
    const int stampTypes[] = {2, 4, 5, 10};
    for (int id = 1; id <= photos; ++id) {
        const std::string folder =
            "/home/user/Pictures/Folder " + std::to_string(random.Next() % 200) + "/";
        const std::string name = (random.Next() % 2 ? "IMG_" : "dsc") + std::to_string(id) + ".jpg";
        asset.Bind(1, id)
            .Bind(2, folder)
            .Bind(3, name)
            .Bind(4, static_cast<int>((id - 1) / (photos / 50 + 1)))
            .Bind(5, static_cast<int>(random.Next() % 5))
            .Bind(6, static_cast<int>(946684800 + random.Next() % 700000000))
            .Bind(7, random.Next() % 50 == 0 ? 1 : 0)
            .Bind(8, random.Next() % 20 == 0 ? 1 : 0)
            .Run();
        for (int s = 0; s < 3; ++s) {
            std::string text = std::string(kWords[random.Next() % 18]) + " " +
                               kWords[random.Next() % 18] + " " +
                               std::to_string(random.Next() % 1000);
            stamp.Bind(1, stampTypes[random.Next() % 4]).Bind(2, text).Bind(3, id).Run();
        }
    }
    transaction.Commit();
}

// CPU time of this thread: the machine may be busy with other work, which wall-clock time
// would count against whichever side happened to run at the time.
double ThreadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename F> double BestSeconds(F&& work) {
    work(); // warm
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const double start = ThreadSeconds();
        work();
        best = std::min(best, ThreadSeconds() - start);
    }
    return best;
}

const char* const kOrderKeys[] = {
    "AssetID, rowid",
    "CachedDate, CachedRating, rowid",
    "Location COLLATE NOCASE, CachedDate, rowid",
    "Filename COLLATE NOCASE, CachedDate, rowid",
    "CachedRating, CachedDate, rowid",
    "RollID, CachedDate, rowid",
};
const char* const kOrderNames[] = {"AssetID", "Date", "Folder", "Title", "Rating", "Roll"};

} // namespace

int main(int argc, char** argv) {
    const int photos = argc > 1 ? std::atoi(argv[1]) : 100000;
    char pattern[] = "/tmp/kestrova-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder = pattern;
    int status = 0;
    {
        PhotoCatalog catalog;
        catalog.Open((folder / "tarnwell.db").string());
        Fill(catalog, photos);
        std::printf("photos %d, stamps %lld\n", photos,
                    static_cast<long long>(catalog.CountRows("Stamp")));
        // The floor under any text filter: reading the annotation rows once.
        const double scan = BestSeconds([&] {
            SqliteStatement query(
                *catalog.Database().Sqlite(),
                "SELECT AssetID, SortedString FROM Stamp WHERE StampType IN (2, 3, 4, 5, 10)");
            while (query.Step())
                sqlite3_column_bytes(query.Handle(), 1);
            query.Reset();
        });
        std::printf("reading every annotation once: %.1f ms\n", scan * 1000);
        std::printf("%-8s %10s %10s %7s %12s %7s %13s %7s\n", "order", "bare ms", "set ms", "ratio",
                    "filtered ms", "ratio", "after change", "ratio");
        std::size_t memory = 0;
        std::int32_t count = 0;
        for (int order = 0; order <= 5; ++order) {
            const std::string sql =
                std::string(
                    "SELECT AssetID FROM Asset WHERE Tossed = 0 AND Missing = 0 ORDER BY ") +
                kOrderKeys[order];
            std::vector<std::int32_t> ids;
            const double bare = BestSeconds([&] {
                ids.clear();
                SqliteStatement query(*catalog.Database().Sqlite(), sql);
                while (query.Step())
                    ids.push_back(query.ColumnInt(0));
                query.Reset();
            });
            PhotoSet set(&catalog, kSetAvailable);
            set.SetOrder(order);
            const double rebuild = BestSeconds([&] { set.Rebuild(); });
            if (set.Count() != static_cast<std::int32_t>(ids.size())) {
                std::printf("set holds %d photos, the query %zu\n", set.Count(), ids.size());
                status = 1;
            }
            memory = set.MemoryUsage();
            count = set.Count();
            set.SetTextFilter("sunset 1234567");
            const double filtered = BestSeconds([&] { set.Rebuild(); });
            const double ratio = rebuild / bare;
            const double filteredRatio = filtered / bare;
            // A write before each run makes the index stale.
            const auto touch = catalog.Database().Prepare(
                "UPDATE Asset SET CachedRating = CachedRating WHERE AssetID = 1");
            const double afterChange = BestSeconds([&] {
                touch->Run();
                touch->Reset();
                set.Rebuild();
            });
            std::printf("%-8s %10.1f %10.1f %6.2fx %12.1f %6.2fx %13.1f %6.2fx\n",
                        kOrderNames[order], bare * 1000, rebuild * 1000, ratio, filtered * 1000,
                        filteredRatio, afterChange * 1000, afterChange / bare);
            if (ratio > 2.0 || filteredRatio > 3.0)
                status = 1;
        }
        std::printf("text index: %.1f MB for %d photos and their annotations\n",
                    static_cast<double>(catalog.TextIndex().MemoryUsage()) / 1e6, photos);
        std::printf("set memory: %zu bytes for %d photos = %.1f bytes per photo (goal < 32)\n",
                    memory, count, count ? double(memory) / count : 0.0);
        if (count && double(memory) / count >= 32)
            status = 1;
    }
    std::filesystem::remove_all(folder);
    std::printf("%s\n", status == 0 ? "all goals met" : "GOAL MISSED");
    return status;
}
