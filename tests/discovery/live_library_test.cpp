// The live library on real folders with real inotify: photos written (slowly, in a flood,
// into new trees), renamed, moved, copied away and deleted while it runs, watched folders
// that go away and come back, and folders that can only be searched by the clock.

#include "discovery/live_library.h"

#include "../app/scoped_env_var.h"
#include "../imaging/jpeg_test_files.h"
#include "app/diagnostic_log.h"
#include "app/ini_preference_store.h"
#include "app/preference_store.h"
#include "catalog/stamp_list.h"
#include "discovery_fixture.h"
#include "support/ci_and_users.h"
#include "support/small_disk.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LiveLibraryTest : public test::ImportTest {
protected:
    LiveLibraryOptions Options() const {
        LiveLibraryOptions options;
        options.settle = 100ms;
        options.burstGap = 400ms;
        options.revisitInterval = 100ms;
        return options;
    }
    void Start(const std::vector<std::string>& folders, LiveLibraryOptions options) {
        live = std::make_unique<LiveLibrary>(catalog, cache, options);
        live->changed = [this](const LiveLibraryReport& report) { reports.push_back(report); };
        live->notice = [this](const std::string& text) { notices.push_back(text); };
        live->Watch(folders);
    }
    void Start(const std::vector<std::string>& folders) { Start(folders, Options()); }

    // Runs the library as the program's event loop does (poll on its descriptors, then
    // Run) until `done` holds; false when `limit` passed first.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto wait = live->Run();
            if (done())
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return false;
            std::vector<pollfd> fds;
            for (int fd : live->Descriptors())
                fds.push_back({fd, POLLIN, 0});
            const auto slice = std::min(left, wait.value_or(left));
            ::poll(fds.data(), fds.size(), static_cast<int>(slice.count()));
        }
    }
    // Runs until a burst has ended (its roll advanced or nothing left to do).
    bool RunUntilQuiet() {
        return RunUntil([this] { return !live->Busy(); });
    }

    // A distinct picture for each number.
    static std::string Picture(int n) {
        const auto jpeg = test::MakeJpeg(16 + n % 50, 12 + n / 50);
        return std::string(jpeg.begin(), jpeg.end());
    }
    static void Write(const fs::path& path, int n) { test::WriteFileBytes(path, Picture(n)); }

    AssetRef Row(const fs::path& path) { return catalog.FindAssetByPath(path.string()); }
    bool Has(const fs::path& path) { return Row(path).IsValid(); }

    std::unique_ptr<LiveLibrary> live;
    std::vector<LiveLibraryReport> reports;
    std::vector<std::string> notices;
};

TEST_F(LiveLibraryTest, APhotoIsTakenOnlyOnceWrittenAndABurstIsOneRoll) {
    const fs::path folder = Folder("pics");
    Start({folder.string()});
    const std::int32_t rollBefore = catalog.CurrentRollID();

    // A program writes the file in two parts with a pause: not taken while it is open.
    const std::string bytes = Picture(1);
    const int fd = ::open((folder / "slow.jpg").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size() / 2), static_cast<ssize_t>(bytes.size() / 2));
    EXPECT_FALSE(RunUntil([&] { return Has(folder / "slow.jpg"); }, 600ms))
        << "taken while still being written";
    const std::size_t rest = bytes.size() - bytes.size() / 2;
    ASSERT_EQ(::write(fd, bytes.data() + bytes.size() / 2, rest), static_cast<ssize_t>(rest));
    Write(folder / "b.jpg", 2);
    ::close(fd);
    Write(folder / "c.JPG", 3);
    Write(folder / "notes.txt", 4); // not a photo
    EXPECT_TRUE(RunUntil(
        [&] { return Has(folder / "slow.jpg") && Has(folder / "b.jpg") && Has(folder / "c.JPG"); },
        2s));
    EXPECT_FALSE(Has(folder / "notes.txt"));
    // Recorded whole, as the import records: a thumbnail of the complete picture, a date,
    // a fingerprint, all three in the coming roll.
    for (const char* name : {"slow.jpg", "b.jpg", "c.JPG"}) {
        const AssetRef photo = Row(folder / name);
        EXPECT_EQ(photo.RollID(), rollBefore + 1) << name;
        EXPECT_FALSE(cache.GetEncoded(photo.AssetID()).empty()) << name;
        EXPECT_FALSE(photo.Fingerprint().Empty()) << name;
        EXPECT_NE(photo.CachedDate(), 0) << name;
    }
    EXPECT_EQ(Row(folder / "slow.jpg").Fingerprint(),
              FingerprintOfPhotoBytes(test::ToBytes(bytes)));
    ASSERT_TRUE(RunUntilQuiet());
    EXPECT_EQ(catalog.CurrentRollID(), rollBefore + 1);
    // The next burst is a roll of its own.
    Write(folder / "later.jpg", 5);
    ASSERT_TRUE(RunUntil([&] { return Has(folder / "later.jpg"); }));
    EXPECT_EQ(Row(folder / "later.jpg").RollID(), rollBefore + 2);
    ASSERT_TRUE(RunUntilQuiet());
    EXPECT_EQ(catalog.CurrentRollID(), rollBefore + 2);
}

TEST_F(LiveLibraryTest, RenamedMovedAndDeletedPhotosKeepTheirRowsOrBecomeMissing) {
    const fs::path folder = Folder("pics");
    Folder("pics/other");
    for (int n = 0; n < 4; ++n)
        Write(folder / ("p" + std::to_string(n) + ".jpg"), n);
    ImportScanner(folder.string(), catalog, cache, nullptr).Process();
    const std::int32_t renamedId = Row(folder / "p0.jpg").AssetID();
    const std::int32_t movedId = Row(folder / "p1.jpg").AssetID();
    const std::int32_t copiedId = Row(folder / "p2.jpg").AssetID();
    StampList(catalog, Row(folder / "p0.jpg"), kStampNote).AddText("caption kept");
    Start({folder.string()});

    fs::rename(folder / "p0.jpg", folder / "renamed.jpg");
    fs::rename(folder / "p1.jpg", folder / "other" / "p1.jpg");
    // A move as a copy and a deletion (as between two disks).
    fs::copy_file(folder / "p2.jpg", folder / "other" / "copied.jpg");
    fs::remove(folder / "p2.jpg");
    fs::remove(folder / "p3.jpg");
    ASSERT_TRUE(RunUntil([&] {
        return Has(folder / "renamed.jpg") && Has(folder / "other" / "p1.jpg") &&
               Has(folder / "other" / "copied.jpg") && Row(folder / "p3.jpg").Missing() == 1;
    }));
    ASSERT_TRUE(RunUntilQuiet());
    EXPECT_EQ(Row(folder / "renamed.jpg").AssetID(), renamedId);
    EXPECT_EQ(StampList(catalog, Row(folder / "renamed.jpg"), kStampNote).Value(0).Text(),
              "caption kept");
    EXPECT_EQ(Row(folder / "other" / "p1.jpg").AssetID(), movedId);
    EXPECT_EQ(Row(folder / "other" / "copied.jpg").AssetID(), copiedId);
    EXPECT_EQ(Row(folder / "other" / "copied.jpg").Missing(), 0);
    EXPECT_FALSE(Has(folder / "p0.jpg"));
    EXPECT_FALSE(Has(folder / "p2.jpg"));
    EXPECT_EQ(Rows(), 4); // nothing imported twice
    EXPECT_TRUE(notices.empty());

    // A copy beside a photo that is still there is a new photo (a duplicate), not a move.
    fs::copy_file(folder / "renamed.jpg", folder / "copy of renamed.jpg");
    ASSERT_TRUE(RunUntil([&] { return Has(folder / "copy of renamed.jpg"); }));
    EXPECT_NE(Row(folder / "copy of renamed.jpg").AssetID(), renamedId);
    EXPECT_EQ(Row(folder / "renamed.jpg").AssetID(), renamedId);
}

TEST_F(LiveLibraryTest, NewTreesAreJoinedAndMovedFoldersCarryTheirPhotos) {
    const fs::path folder = Folder("pics");
    Start({folder.string()});
    // mkdir -p of a deep tree with a photo written at once, before any watch could see it.
    fs::create_directories(folder / "2024" / "06" / "beach" / "day 1");
    Write(folder / "2024" / "06" / "beach" / "day 1" / "a.jpg", 1);
    Write(folder / "2024" / "06" / "b.jpg", 2);
    ASSERT_TRUE(RunUntil([&] {
        return Has(folder / "2024" / "06" / "beach" / "day 1" / "a.jpg") &&
               Has(folder / "2024" / "06" / "b.jpg");
    }));
    // The new folders are watched: a photo added later below them is seen too.
    Write(folder / "2024" / "06" / "beach" / "day 1" / "c.jpg", 3);
    ASSERT_TRUE(
        RunUntil([&] { return Has(folder / "2024" / "06" / "beach" / "day 1" / "c.jpg"); }));
    const std::int32_t id = Row(folder / "2024" / "06" / "beach" / "day 1" / "c.jpg").AssetID();

    fs::rename(folder / "2024" / "06" / "beach", folder / "2024" / "06" / "seaside");
    ASSERT_TRUE(
        RunUntil([&] { return Has(folder / "2024" / "06" / "seaside" / "day 1" / "c.jpg"); }));
    EXPECT_EQ(Row(folder / "2024" / "06" / "seaside" / "day 1" / "c.jpg").AssetID(), id);
    // ...and is still watched under its new name.
    Write(folder / "2024" / "06" / "seaside" / "d.jpg", 4);
    ASSERT_TRUE(RunUntil([&] { return Has(folder / "2024" / "06" / "seaside" / "d.jpg"); }));

    // A folder written under a hidden name and renamed into place (as a sync tool does).
    fs::create_directories(folder / ".incoming");
    Write(folder / ".incoming" / "e.jpg", 5);
    fs::rename(folder / ".incoming", folder / "synced");
    ASSERT_TRUE(RunUntil([&] { return Has(folder / "synced" / "e.jpg"); }));

    // Moved out of the watched tree: its photos are missing, not forgotten.
    const fs::path outside = Folder("elsewhere");
    fs::rename(folder / "2024" / "06" / "seaside", outside / "seaside");
    ASSERT_TRUE(RunUntil([&] {
        return Row(folder / "2024" / "06" / "seaside" / "day 1" / "c.jpg").Missing() == 1;
    }));
    EXPECT_EQ(Row(folder / "2024" / "06" / "seaside" / "d.jpg").Missing(), 1);
    EXPECT_EQ(Row(folder / "2024" / "06" / "b.jpg").Missing(), 0);
    ASSERT_TRUE(RunUntilQuiet());
    EXPECT_EQ(Rows(), 5);
}

// Ten thousand files at once overflow the kernel's event queue (16,384 events by default):
// the trees are searched again, and every photo still arrives once, whole.
TEST_F(LiveLibraryTest, AFloodIsRecordedInManyShortBatchesAsOneRoll) {
    const fs::path folder = Folder("pics");
    LiveLibraryOptions options = Options();
    options.recordSlice = 5ms;
    Start({folder.string()}, options);
    const std::int32_t rollBefore = catalog.CurrentRollID();
    constexpr int kFiles = 10000;
    for (int n = 0; n < kFiles; ++n)
        Write(folder / ("flood" + std::to_string(n) + ".jpg"), n);
    ASSERT_TRUE(RunUntil([&] { return Rows() == kFiles; }, 240s));
    ASSERT_TRUE(RunUntilQuiet());
    EXPECT_EQ(catalog.CurrentRollID(), rollBefore + 1);
    std::int32_t added = 0;
    std::size_t batches = 0;
    for (const LiveLibraryReport& report : reports) {
        added += report.added;
        batches += report.added > 0;
    }
    EXPECT_EQ(added, kFiles);
    // Each turn of the loop records a short slice and lets the window draw.
    EXPECT_GT(batches, 3u);
}

TEST_F(LiveLibraryTest, ASymbolicLinkLoopIsWatchedOnce) {
    const fs::path folder = Folder("pics");
    Folder("pics/a/b");
    fs::create_directory_symlink(folder, folder / "a" / "b" / "back to top");
    fs::create_directory_symlink(folder / "a", folder / "a" / "self");
    Start({folder.string()});
    EXPECT_EQ(live->Watcher().WatchCount(), 3u); // pics, a, b
    Write(folder / "a" / "b" / "x.jpg", 1);
    ASSERT_TRUE(RunUntil([&] { return Has(folder / "a" / "b" / "x.jpg"); }));
    ASSERT_TRUE(RunUntilQuiet());
    EXPECT_EQ(Rows(), 1);
}

TEST_F(LiveLibraryTest, AWatchedFolderDeletedAndBackIsMissingThenFoundWithAMessage) {
    const fs::path folder = Folder("pics/trip");
    Write(folder / "a.jpg", 1);
    ImportScanner(folder.string(), catalog, cache, nullptr).Process();
    const std::int32_t id = Row(folder / "a.jpg").AssetID();
    Start({folder.string()});

    fs::remove_all(folder);
    ASSERT_TRUE(RunUntil([&] { return Row(folder / "a.jpg").Missing() == 1 && !notices.empty(); }));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(folder.string()), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("deleted"), std::string::npos) << notices[0];

    // Put back (a restore from the trash): watched again, its photo present, the same row.
    fs::create_directories(folder);
    Write(folder / "a.jpg", 1);
    ASSERT_TRUE(RunUntil([&] { return Row(folder / "a.jpg").Missing() == 0; }));
    EXPECT_EQ(Row(folder / "a.jpg").AssetID(), id);
    Write(folder / "b.jpg", 2);
    ASSERT_TRUE(RunUntil([&] { return Has(folder / "b.jpg"); }));
    EXPECT_EQ(Rows(), 2);
}

TEST_F(LiveLibraryTest, AnUnmountedDiskIsMissingWithAMessageNamingIt) {
    test::SmallDisk disk(Temp().Path() / "card", "size=2m");
    KESTROVA_REQUIRE_MOUNTED(disk);
    Write(disk.Path() / "a.jpg", 1);
    ImportScanner(disk.Path().string(), catalog, cache, nullptr).Process();
    Start({disk.Path().string()});
    ASSERT_EQ(::umount2(disk.Path().c_str(), MNT_DETACH), 0);
    ASSERT_TRUE(RunUntil([&] { return Row(disk.Path() / "a.jpg").Missing() == 1; }));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find(disk.Path().string()), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("unmounted"), std::string::npos) << notices[0];
}

TEST_F(LiveLibraryTest, AFolderInotifyCannotSeeIsSearchedByTheClockAndSaidOnceInTheLog) {
    const fs::path watched = Folder("pics");
    const fs::path share = Folder("pics/share");
    test::ScopedEnvVar logDir("KESTROVA_LOG_DIR", Temp().Path().string());
    SetProcessPreferenceStore(std::make_unique<IniPreferenceStore>(Folder("prefs")));
    ResetDiagnosticLogForTesting();
    ASSERT_TRUE(Preferences().WriteBool("EnableLogging", true));
    LiveLibraryOptions options = Options();
    options.rescanInterval = 200ms;
    live = std::make_unique<LiveLibrary>(catalog, cache, options);
    const_cast<FolderWatch&>(live->Watcher()).SetUnwatchableTest([&](const std::string& folder) {
        return folder.find("/share/") != std::string::npos;
    });
    live->Watch({watched.string()});
    EXPECT_EQ(live->Watcher().RescanFolders(), std::vector<std::string>{share.string() + "/"});

    Write(share / "a.jpg", 1);
    Write(Folder("pics/share/deep") + "/b.jpg", 2);
    ASSERT_TRUE(RunUntil([&] { return Has(share / "a.jpg") && Has(share / "deep" / "b.jpg"); }));
    fs::remove(share / "a.jpg");
    ASSERT_TRUE(RunUntil([&] { return Row(share / "a.jpg").Missing() == 1; }));
    SetProcessPreferenceStore(nullptr);
    ResetDiagnosticLogForTesting();
    const std::string log = test::ReadFileBytes(Temp().Path() / "debug.log");
    std::size_t said = 0;
    for (std::size_t at = log.find("Watching " + share.string()); at != std::string::npos;
         at = log.find("Watching " + share.string(), at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << log;
    EXPECT_NE(log.find("network or FUSE file system"), std::string::npos) << log;
}

// Past the user's limit of inotify watches the rest of the tree is searched by the clock,
// and so is a folder made later; the log says why once for each folder.
TEST_F(LiveLibraryTest, FoldersPastTheWatchLimitAreSearchedByTheClock) {
    const fs::path watched = Folder("pics");
    const fs::path deep = Folder("pics/deep/er");
    test::ScopedEnvVar logDir("KESTROVA_LOG_DIR", Temp().Path().string());
    SetProcessPreferenceStore(std::make_unique<IniPreferenceStore>(Folder("prefs")));
    ResetDiagnosticLogForTesting();
    ASSERT_TRUE(Preferences().WriteBool("EnableLogging", true));
    LiveLibraryOptions options = Options();
    options.rescanInterval = 200ms;
    live = std::make_unique<LiveLibrary>(catalog, cache, options);
    const_cast<FolderWatch&>(live->Watcher()).SetWatchLimit(1);
    live->Watch({watched.string()});
    EXPECT_EQ(live->Watcher().WatchCount(), 1u);
    EXPECT_EQ(live->Watcher().RescanFolders(),
              std::vector<std::string>{watched.string() + "/deep/"});

    Write(watched / "top.jpg", 1);
    Write(deep / "a.jpg", 2);
    fs::create_directories(watched / "later");
    Write(watched / "later" / "b.jpg", 3);
    ASSERT_TRUE(RunUntil([&] {
        return Has(watched / "top.jpg") && Has(deep / "a.jpg") && Has(watched / "later" / "b.jpg");
    }));
    fs::remove(deep / "a.jpg");
    ASSERT_TRUE(RunUntil([&] { return Row(deep / "a.jpg").Missing() == 1; }));
    EXPECT_EQ(Rows(), 3); // searched again and again, yet each photo once
    EXPECT_TRUE(notices.empty());
    SetProcessPreferenceStore(nullptr);
    ResetDiagnosticLogForTesting();
    const std::string log = test::ReadFileBytes(Temp().Path() / "debug.log");
    for (const fs::path& folder : {watched / "deep", watched / "later"}) {
        std::size_t said = 0;
        for (std::size_t at = log.find("Watching " + folder.string() + "/ by a search");
             at != std::string::npos;
             at = log.find("Watching " + folder.string() + "/ by a search", at + 1))
            ++said;
        EXPECT_EQ(said, 1u) << folder << "\n" << log;
    }
    EXPECT_NE(log.find("fs.inotify.max_user_watches"), std::string::npos) << log;
}

} // namespace
} // namespace kestrova
