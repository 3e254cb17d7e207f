// The catalog's snapshot on a command's exit, and restoring one, killed at every rename,
// link, unlink and flush they make (strace injects SIGKILL at the Nth call): the catalog is
// never lost or damaged, every snapshot that has its name is whole, and a restore killed
// part of the way leaves the catalog that was in use under its own name or under the kept
// one.

#include "catalog/catalog_snapshots.h"
#include "catalog/photo_catalog.h"
#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStrace = "/usr/bin/strace";
const char* const kSyscalls[] = {"rename", "renameat", "renameat2", "link",     "linkat",
                                 "unlink", "unlinkat", "fsync",     "fdatasync"};

class SnapshotKill : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kStrace, X_OK) != 0) {
            if (std::getenv("CI") != nullptr)
                FAIL() << "strace is not installed";
            GTEST_SKIP() << "strace is not installed";
        }
    }
    // A catalog with `photos` rows and no snapshots.
    void Reset(int photos) {
        fs::remove_all(m_dir.Path() / "cat");
        fs::create_directories(m_dir.Path() / "cat");
        PhotoCatalog catalog;
        catalog.Open(CatalogFile());
        for (int i = 0; i < photos; ++i)
            catalog.AddAsset(Photo(i), false);
    }
    std::string CatalogFile() const { return (m_dir.Path() / "cat/tarnwell.db").string(); }
    std::string Photo(int i) const {
        return (m_dir.Path() / ("p" + std::to_string(i) + ".jpg")).string();
    }
    std::vector<std::string> Cli(const std::vector<std::string>& args) const {
        std::vector<std::string> all{(BinaryDir() / "src/cli/kestrova-cli").string()};
        all.insert(all.end(), args.begin(), args.end());
        all.insert(all.end(), {"--catalog", (m_dir.Path() / "cat").string()});
        return all;
    }
    int Run(const std::vector<std::string>& command) {
        ChildProcess child(command[0],
                           std::vector<std::string>(command.begin() + 1, command.end()));
        const int status = child.Wait();
        m_err = child.Stderr();
        return status;
    }
    int RunKilledAt(const std::vector<std::string>& command, const std::string& syscall, int nth) {
        std::vector<std::string> args{
            "-f",        "-qq", "-o",
            "/dev/null", "-e",  "inject=" + syscall + ":signal=KILL:when=" + std::to_string(nth)};
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        args.insert(args.end(),
                    {"-E", std::string("ASAN_OPTIONS=") +
                               (sanitizer ? std::string(sanitizer) + ":" : "") + "detect_leaks=0"});
        args.insert(args.end(), command.begin(), command.end());
        ChildProcess child(kStrace, args);
        const int status = child.Wait();
        m_err = child.Stderr();
        return status;
    }
    // Photo rows of the database at `path`, -1 when it does not open or is damaged. Opened
    // as the program opens it first, which rolls back a change a kill cut short.
    static std::int64_t PhotosIn(const std::string& path) {
        try {
            std::int64_t rows = 0;
            {
                PhotoCatalog catalog;
                catalog.Open(path);
                rows = catalog.CountRows("Asset");
            }
            return CheckDatabaseIntegrity(path) == "ok" ? rows : -1;
        } catch (const std::exception&) {
            return -1;
        }
    }
    // Every snapshot with a snapshot's name is whole and holds `photos` rows.
    void ExpectWholeSnapshots(int photos, const std::string& where) {
        for (const CatalogSnapshot& snapshot : ListSnapshots(CatalogFile()))
            EXPECT_EQ(PhotosIn(snapshot.path), photos) << where << ": " << snapshot.name;
    }

    TempDir m_dir;
    ScopedUserEnvironment m_environment{m_dir.Path()};
    std::string m_err;
};

TEST_F(SnapshotKill, ACommandKilledWhileTakingTheSnapshotLosesNothing) {
    int kills = 0;
    const std::vector<std::string> command = Cli({"set", Photo(0), "--rating", "3"});
    for (const std::string syscall : kSyscalls) {
        for (int nth = 1;; ++nth) {
            Reset(1);
            const std::string where = syscall + " #" + std::to_string(nth);
            const int status = RunKilledAt(command, syscall, nth);
            ASSERT_EQ(PhotosIn(CatalogFile()), 1) << where;
            ExpectWholeSnapshots(1, where);
            if (status == 0) {
                EXPECT_EQ(ListSnapshots(CatalogFile()).size(), 1u) << where;
                break;
            }
            ASSERT_EQ(status, 128 + SIGKILL) << where << "\n" << m_err;
            ++kills;
            // The next clean run takes the day's snapshot.
            ASSERT_EQ(Run(command), 0) << where << ": " << m_err;
            ASSERT_EQ(ListSnapshots(CatalogFile()).size(), 1u) << where;
            ExpectWholeSnapshots(1, where);
            if (::testing::Test::HasFailure())
                return;
        }
    }
    EXPECT_GT(kills, 5);
}

TEST_F(SnapshotKill, ARestoreKilledAnywhereKeepsTheCatalogInUse) {
    int kills = 0;
    for (const std::string syscall : kSyscalls) {
        for (int nth = 1;; ++nth) {
            Reset(1);
            ASSERT_TRUE(TakeDailySnapshot(CatalogFile()));
            const std::string name = ListSnapshots(CatalogFile()).at(0).name;
            {
                PhotoCatalog catalog;
                catalog.Open(CatalogFile());
                catalog.AddAsset(Photo(1), false);
                catalog.AddAsset(Photo(2), false);
            }
            const std::string where = syscall + " #" + std::to_string(nth);
            const int status = RunKilledAt(Cli({"restore", name}), syscall, nth);
            const std::int64_t now = PhotosIn(CatalogFile());
            ASSERT_TRUE(now == 1 || now == 3) << where << ": " << now;
            // The catalog that was in use is somewhere under its own or a kept name.
            bool kept = now == 3;
            for (const auto& entry : fs::directory_iterator(m_dir.Path() / "cat"))
                if (entry.path().filename().string().find(".before-restore-") != std::string::npos)
                    kept = kept || PhotosIn(entry.path().string()) == 3;
            EXPECT_TRUE(kept) << where;
            ExpectWholeSnapshots(1, where);
            if (status == 0) {
                EXPECT_EQ(now, 1) << where;
                break;
            }
            ASSERT_EQ(status, 128 + SIGKILL) << where << "\n" << m_err;
            ++kills;
            ASSERT_EQ(Run(Cli({"restore", name})), 0) << where << ": " << m_err;
            EXPECT_EQ(PhotosIn(CatalogFile()), 1) << where;
            if (::testing::Test::HasFailure())
                return;
        }
    }
    EXPECT_GT(kills, 3);
}

} // namespace
} // namespace kestrova::test
