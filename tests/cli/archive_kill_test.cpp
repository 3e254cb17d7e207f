// kestrova-cli copy --archive killed at every rename, unlink and flush it makes (strace
// injects SIGKILL at the Nth call), then run again: the second run finishes the job with
// every photo copied once, no photo file left behind, none lost, and no catalog row left.
// A plain copy killed the same way ends, after its re-run, with each photo copied once (no
// "NAME-2" beside a copy the killed run had made) and the Copy tab empty.

#include "../output/share_test_support.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "catalog/string_list.h"
#include "output/copy_photos.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStrace = "/usr/bin/strace";
// Two photos: enough to be killed inside a photo's work and between two photos.
const std::vector<std::string> kPhotos = {"a.jpg", "b.jpg"};

struct KillCase {
    const char* name;
    bool shrink;
    bool archive;
};

class ArchiveKill : public ::testing::TestWithParam<KillCase> {
protected:
    // A fresh catalog with the photos in the Copy tab, and an empty target.
    void Reset() {
        fs::remove_all(m_dir.Path() / "cat");
        fs::remove_all(m_dir.Path() / "Pictures");
        fs::remove_all(m_dir.Path() / "target");
        fs::create_directories(m_dir.Path() / "cat");
        fs::create_directories(m_dir.Path() / "Pictures");
        fs::create_directories(m_dir.Path() / "target");
        PhotoCatalog catalog;
        catalog.Open(CatalogFile());
        for (std::size_t i = 0; i < kPhotos.size(); ++i) {
            // Large enough to be shrunk; each photo different.
            WritePhoto(Photo(kPhotos[i]), 900 + 10 * static_cast<int>(i), 700);
            catalog.AddAsset(Photo(kPhotos[i]), false).SetFlag(kFlagToCopy, true);
        }
        m_originals.clear();
        for (const std::string& name : kPhotos)
            m_originals.push_back(ReadFileBytes(Photo(name)));
    }

    std::string CatalogFile() const { return (m_dir.Path() / "cat/tarnwell.db").string(); }
    std::string Photo(const std::string& name) const {
        return (m_dir.Path() / "Pictures" / name).string();
    }
    fs::path Target() const { return m_dir.Path() / "target"; }

    std::vector<std::string> CopyArgs() const {
        std::vector<std::string> args{(BinaryDir() / "src/cli/kestrova-cli").string(),
                                      "copy",
                                      "--catalog",
                                      (m_dir.Path() / "cat").string(),
                                      "--to",
                                      Target().string(),
                                      "--yes"};
        if (GetParam().archive)
            args.push_back("--archive");
        if (GetParam().shrink)
            args.push_back("--shrink");
        return args;
    }

    // Runs the copy with SIGKILL injected at the `nth` call of `syscall`; the exit status
    // (128 + 9 when it was killed).
    int RunKilledAt(const std::string& syscall, int nth) {
        std::vector<std::string> args{
            "-f",        "-qq", "-o",
            "/dev/null", "-e",  "inject=" + syscall + ":signal=KILL:when=" + std::to_string(nth)};
        // The leak checker of a sanitizer build cannot work in a traced program and aborts it
        // at its exit, so a run that is not killed would end in that abort.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        args.insert(args.end(),
                    {"-E", std::string("ASAN_OPTIONS=") +
                               (sanitizer ? std::string(sanitizer) + ":" : "") + "detect_leaks=0"});
        const std::vector<std::string> copy = CopyArgs();
        args.insert(args.end(), copy.begin(), copy.end());
        ChildProcess child(kStrace, args);
        const int status = child.Wait();
        m_killedErr = child.Stderr();
        return status;
    }

    // The state a finished job must be in.
    void ExpectFinished(const std::string& where) {
        EXPECT_EQ(FileNames(Target(), false), kPhotos) << where;
        const bool archive = GetParam().archive;
        EXPECT_EQ(FileNames(m_dir.Path() / "Pictures", false),
                  archive ? std::vector<std::string>{} : kPhotos)
            << where;
        for (std::size_t i = 0; i < kPhotos.size(); ++i) {
            const fs::path copy = Target() / kPhotos[i];
            if (GetParam().shrink)
                EXPECT_EQ(ReadWrittenJpeg(copy).size.height, 600) << where << " " << kPhotos[i];
            else
                EXPECT_EQ(ReadFileBytes(copy), m_originals[i]) << where << " " << kPhotos[i];
        }
        PhotoCatalog catalog;
        catalog.Open(CatalogFile());
        EXPECT_EQ(PhotoSet(&catalog, kSetAll).Count(), archive ? 0 : 2)
            << where << (archive ? ": no row is left" : ": every row stays");
        EXPECT_EQ(PhotoSet(&catalog, kSetToCopy).Count(), 0) << where << ": the tab is empty";
        EXPECT_EQ(ArchivedPhotoList(catalog).Count(), 0) << where;
    }

    TempDir m_dir;
    ScopedUserEnvironment m_environment{m_dir.Path()};
    std::vector<std::string> m_originals;
    std::string m_killedErr; // what the killed run said, for a failure's message
};

TEST_P(ArchiveKill, ARunKilledAnywhereIsFinishedByTheNext) {
    if (::access(kStrace, X_OK) != 0) {
        if (std::getenv("CI") != nullptr)
            FAIL() << "strace is not installed";
        GTEST_SKIP() << "strace is not installed";
    }
    int kills = 0;
    // Each call counts on its own in strace, so each is its own series of kill points.
    for (const std::string syscall :
         {"rename", "renameat", "renameat2", "link", "unlink", "unlinkat", "fsync", "fdatasync"}) {
        for (int nth = 1;; ++nth) {
            Reset();
            const std::string where = syscall + " #" + std::to_string(nth);
            const int status = RunKilledAt(syscall, nth);
            if (status == 0) {
                ExpectFinished(where + " (not killed)");
                break;
            }
            ASSERT_EQ(status, 128 + SIGKILL) << where << "\n" << m_killedErr;
            ++kills;
            const std::vector<std::string> args = CopyArgs();
            ChildProcess again(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
            // A kill after the last photo's work leaves nothing to do: the re-run then finds
            // the tab empty, which is its usual answer.
            const int againStatus = again.Wait();
            const std::string err = again.Stderr();
            EXPECT_TRUE(againStatus == 0 ||
                        (againStatus == 1 &&
                         err.find(LoadString(kNoPhotosToCopyText)) != std::string::npos))
                << where << ": " << err;
            ExpectFinished(where);
            if (::testing::Test::HasFailure())
                return;
        }
    }
    EXPECT_GT(kills, 10) << "the run was killed at its renames, unlinks and flushes";
}

INSTANTIATE_TEST_SUITE_P(Copies, ArchiveKill,
                         ::testing::Values(KillCase{"plain", false, true},
                                           KillCase{"shrunk", true, true},
                                           KillCase{"copy_only", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrova::test
