// Several kestrova-cli processes writing one catalog at the same moment, round after
// round: each finishes its work or says that another program held the catalog too long,
// and the catalog never holds a photo twice, a number twice, or one photo's texts on
// another.

#include "catalog/sqlite_database.h"
#include "support/child_process.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr int kRounds = 12;

class ConcurrentWriters : public ::testing::Test {
protected:
    ConcurrentWriters() : m_environment(m_temp.Path()) { setenv("KESTROVA_ACTIVE_DISK", "0", 1); }
    ~ConcurrentWriters() override { unsetenv("KESTROVA_ACTIVE_DISK"); }

    std::vector<std::string> Args(std::vector<std::string> args) const {
        args.insert(args.begin() + 1, {"--catalog", m_temp.File("data")});
        return args;
    }
    static std::string Program() { return (test::BinaryDir() / "src/cli/kestrova-cli").string(); }

    std::unique_ptr<test::ChildProcess> Start(const std::vector<std::string>& args) const {
        return std::make_unique<test::ChildProcess>(Program(), Args(args));
    }

    // A folder of `count` small photos.
    std::string PhotoFolder(const std::string& name, int count) {
        const fs::path folder = m_temp.Path() / name;
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) {
            const fs::path target = folder / ("img" + std::to_string(i) + ".jpg");
            fs::copy_file(test::CorpusDir() / "jpeg" / "mozilla-jpg-size-7x7.jpg", target);
            fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
        }
        return folder.string();
    }

    // Waits for the process. It either did its work or was told that another program held
    // the catalog; anything else fails the test. True when it did its work.
    static bool Finished(test::ChildProcess& process, const std::string& what) {
        const int code = process.Wait();
        const std::string err = process.Stderr();
        if (code == 0)
            return true;
        EXPECT_EQ(code, 1) << what << ": " << err;
        EXPECT_THAT(err, HasSubstr("another program is changing this file")) << what;
        return false;
    }

    std::string CatalogPath() const { return m_temp.File("data") + "/tarnwell.db"; }

    // Rows, distinct AssetIDs, distinct paths; distinct String keys and String rows.
    std::vector<std::int64_t> Counts() const {
        SqliteDatabase db(CatalogPath(), SqliteDatabase::Mode::ReadOnly, 5000);
        SqliteStatement query(
            db, "SELECT (SELECT count(*) FROM Asset), (SELECT count(DISTINCT AssetID) FROM "
                "Asset), (SELECT count(DISTINCT Location || '/' || Filename) FROM Asset), "
                "(SELECT count(DISTINCT Key) FROM String), (SELECT count(*) FROM String)");
        query.Step();
        return {query.ColumnInt64(0), query.ColumnInt64(1), query.ColumnInt64(2),
                query.ColumnInt64(3), query.ColumnInt64(4)};
    }

    // The Subjects line of `info PHOTO`.
    std::string Subjects(const std::string& photo) const {
        const test::ProgramResult info = test::RunProgram(Program(), Args({"info", photo}));
        EXPECT_EQ(info.exitCode, 0) << info.err;
        const std::string key = "Subjects\t";
        const std::size_t at = info.out.find(key);
        if (at == std::string::npos)
            return "?";
        const std::size_t end = info.out.find('\n', at);
        return info.out.substr(at + key.size(), end - at - key.size());
    }

    test::TempDir m_temp;
    test::ScopedUserEnvironment m_environment;
};

TEST_F(ConcurrentWriters, ImportsAtOnceRecordEachPhotoOnceWithItsOwnNumber) {
    std::int64_t expected = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string r = std::to_string(round);
        const std::string first = PhotoFolder("first" + r, 3);
        const std::string second = PhotoFolder("second" + r, 3);
        const std::string shared = PhotoFolder("shared" + r, 2);
        // Each imports a folder of its own and the shared one.
        auto a = Start({"import", "--yes", first, shared});
        auto b = Start({"import", "--yes", second, shared});
        const bool aDone = Finished(*a, "import " + r + " a");
        const bool bDone = Finished(*b, "import " + r + " b");
        expected += 8;
        const std::vector<std::int64_t> counts = Counts();
        EXPECT_EQ(counts[1], counts[0]) << "round " << r << ": an AssetID given twice";
        EXPECT_EQ(counts[2], counts[0]) << "round " << r << ": a photo recorded twice";
        EXPECT_EQ(counts[3], counts[4]) << "round " << r << ": a text key given twice";
        if (aDone && bDone) {
            EXPECT_EQ(counts[0], expected) << "round " << r;
        } else {
            expected = counts[0];
        }
    }
}

TEST_F(ConcurrentWriters, EditsAndAnImportAtOnceKeepEachPhotosOwnTexts) {
    const std::string folder = PhotoFolder("photos", 2);
    const std::string one = folder + "/img0.jpg";
    const std::string two = folder + "/img1.jpg";
    ASSERT_EQ(test::RunProgram(Program(), Args({"import", "--yes", folder})).exitCode, 0);
    std::string wantOne;
    std::string wantTwo;
    for (int round = 0; round < kRounds; ++round) {
        const std::string r = std::to_string(round);
        // New texts every round, so that every round hands out new text keys.
        const std::string textOne = "beach" + r + ", sea" + r;
        const std::string textTwo = "Paris" + r;
        auto a = Start({"set", one, "--subjects", textOne});
        auto b = Start({"set", two, "--subjects", textTwo});
        auto c = Start({"import", "--yes", PhotoFolder("more" + r, 2)});
        if (Finished(*a, "set one " + r))
            wantOne = textOne;
        if (Finished(*b, "set two " + r))
            wantTwo = textTwo;
        Finished(*c, "import " + r);
        if (!wantOne.empty()) {
            EXPECT_EQ(Subjects(one), wantOne) << "round " << r;
        }
        if (!wantTwo.empty()) {
            EXPECT_EQ(Subjects(two), wantTwo) << "round " << r;
        }
        const std::vector<std::int64_t> counts = Counts();
        EXPECT_EQ(counts[1], counts[0]) << "round " << r << ": an AssetID given twice";
        EXPECT_EQ(counts[2], counts[0]) << "round " << r << ": a photo recorded twice";
        EXPECT_EQ(counts[3], counts[4]) << "round " << r << ": a text key given twice";
    }
}

} // namespace
} // namespace kestrova
