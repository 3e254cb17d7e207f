// A filmstrip-like loader on a thread of its own reads photo rows and thumbnails over and
// over while the main thread imports a folder: every read succeeds, the photos catalogued
// before stay whole, and the new ones appear, each with the thumbnail the import stored.

#include "catalog/catalog_reader.h"
#include "catalog/thumbnail_reader.h"
#include "discovery/import_scanner.h"
#include "discovery_fixture.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace kestrova::test {
namespace {

using namespace std::chrono_literals;

// What the loader thread has read, shared with the main thread under a lock.
struct LoaderLog {
    std::mutex mutex;
    std::condition_variable changed;
    int passes = 0;
    std::vector<std::string> errors;
    std::map<std::int32_t, std::vector<std::uint8_t>> seen; // rows read with a thumbnail
    std::map<std::int32_t, std::string> paths;

    // Waits until `ready` holds (checked under the lock); false after `limit`.
    template <class Ready> bool WaitUntil(Ready ready, std::chrono::seconds limit = 60s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return ready(); });
    }
};

// Holds each import step until the loader has finished one more pass over the photos, so
// that reads certainly happen while the import's changes are open.
class StepAfterEachPass final : public ImportProgress {
public:
    explicit StepAfterEachPass(LoaderLog& log) : m_log(log) {}
    bool SetTotal(std::int32_t) override { return true; }
    bool Step(std::int32_t, bool, const AssetRef&) override {
        int passes = 0;
        {
            std::lock_guard lock(m_log.mutex);
            passes = m_log.passes;
        }
        steps += m_log.WaitUntil([&] { return m_log.passes >= passes + 1; }) ? 1 : 0;
        return true;
    }
    bool IsCancelled() const override { return false; }
    int steps = 0;

private:
    LoaderLog& m_log;
};

TEST_F(ImportTest, AFilmstripLoaderReadsWhileTheMainThreadImports) {
    const std::string first = Folder("first");
    for (int i = 0; i < 3; ++i)
        Photo(first, "old" + std::to_string(i) + ".jpg");
    ASSERT_TRUE(ImportScanner(first, catalog, cache, nullptr).Process());
    std::map<std::int32_t, std::vector<std::uint8_t>> before;
    for (std::int32_t id = 1; id <= 3; ++id) {
        before[id] = cache.GetEncoded(id);
        ASSERT_FALSE(before[id].empty());
    }

    const std::string second = Folder("second");
    const char* corpus[] = {"mozilla-jpg-size-7x7.jpg", "exifsamples-Canon_40D.jpg",
                            "exiv2-Reagan.jpg"};
    constexpr int kNew = 9;
    for (int i = 0; i < kNew; ++i)
        Photo(second, "new" + std::to_string(i) + ".jpg", corpus[i % 3]);
    const std::int32_t lastId = 3 + kNew;

    LoaderLog log;
    std::atomic<bool> stop{false};
    CatalogReader rows(catalog); // made on the catalog's thread, used on the loader's
    std::thread loader([&] {
        ThumbnailReader thumbnails(cache.Path());
        while (!stop.load()) {
            std::vector<std::string> errors;
            std::map<std::int32_t, std::vector<std::uint8_t>> seen;
            std::map<std::int32_t, std::string> paths;
            for (std::int32_t id = 1; id <= lastId; ++id) {
                try {
                    const std::optional<PhotoRow> row = rows.Photo(id);
                    std::vector<std::uint8_t> jpeg = thumbnails.GetEncoded(id);
                    if (row && !jpeg.empty()) {
                        seen[id] = std::move(jpeg);
                        paths[id] = row->fullPath;
                    }
                } catch (const std::exception& e) {
                    errors.push_back(e.what());
                }
            }
            {
                std::lock_guard lock(log.mutex);
                ++log.passes;
                log.errors.insert(log.errors.end(), errors.begin(), errors.end());
                for (auto& [id, jpeg] : seen)
                    log.seen[id] = std::move(jpeg);
                for (auto& [id, path] : paths)
                    log.paths[id] = path;
                // The old photos must be whole in every single pass.
                for (std::int32_t id = 1; id <= 3; ++id) {
                    if (seen.count(id) == 0)
                        log.errors.push_back("pass without photo " + std::to_string(id));
                }
            }
            log.changed.notify_all();
        }
    });

    StepAfterEachPass progress(log);
    ImportScanner scanner(second, catalog, cache, &progress);
    const bool processed = scanner.Process();
    const bool allSeen =
        log.WaitUntil([&] { return log.seen.size() == static_cast<std::size_t>(lastId); });
    stop.store(true);
    loader.join();

    ASSERT_TRUE(processed);
    EXPECT_EQ(progress.steps, kNew) << "a step found no loader pass";
    EXPECT_TRUE(allSeen) << "the loader saw " << log.seen.size() << " photos";
    EXPECT_TRUE(log.errors.empty()) << log.errors.front();
    for (std::int32_t id = 1; id <= lastId; ++id) {
        EXPECT_EQ(log.seen[id], cache.GetEncoded(id)) << id;
        EXPECT_EQ(log.paths[id], catalog.FindAssetByID(id).FullPath()) << id;
        if (id <= 3) {
            EXPECT_EQ(log.seen[id], before[id]) << id;
        }
    }
}

} // namespace
} // namespace kestrova::test
