// kestrova-cli doctor and snapshots, run as the built programs: a healthy library exits 0,
// a planted fault is listed and exits 1, --fix repairs it and says so, and a clean exit of
// a command that opened the catalog leaves the day's snapshot that the snapshots command
// lists.

#include "support/child_process.h"
#include "support/database_damage.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace kestrova {
namespace {

using test::ProgramResult;

class DoctorCommand : public ::testing::Test {
protected:
    DoctorCommand() : m_environment(m_temp.Path()) {
        std::filesystem::create_directories(Pictures());
    }
    ProgramResult Cli(std::vector<std::string> args) {
        args.insert(args.end(), {"--catalog", m_temp.File("data")});
        return test::RunProgram((test::BinaryDir() / "src/cli/kestrova-cli").string(), args);
    }
    std::string Pictures() const { return m_temp.File("pics"); }
    std::string Photo(const std::string& name, const std::string& corpus) {
        const std::string path = Pictures() + "/" + name;
        std::filesystem::copy_file(test::CorpusDir() / "jpeg" / corpus, path);
        std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
        return path;
    }

    test::TempDir m_temp;
    test::ScopedUserEnvironment m_environment;
};

TEST_F(DoctorCommand, FindsRepairsAndSaysSo) {
    const std::string photo = Photo("a.jpg", "exifsamples-Canon_40D.jpg");
    ASSERT_EQ(Cli({"import", "--yes", Pictures()}).exitCode, 0);
    ProgramResult healthy = Cli({"doctor"});
    EXPECT_EQ(healthy.exitCode, 0) << healthy.out << healthy.err;
    EXPECT_NE(healthy.out.find("1 photos checked: healthy"), std::string::npos) << healthy.out;

    ASSERT_EQ(Cli({"set", photo, "--caption", "Iguana"}).exitCode, 0);
    ProgramResult found = Cli({"doctor"});
    EXPECT_EQ(found.exitCode, 1);
    EXPECT_NE(found.out.find("information-not-in-file\t" + photo + "\t"), std::string::npos)
        << found.out;
    // Only looked: the file still lacks it.
    EXPECT_EQ(Cli({"doctor"}).exitCode, 1);

    ProgramResult fixed = Cli({"doctor", "--fix"});
    EXPECT_EQ(fixed.exitCode, 0) << fixed.out;
    EXPECT_NE(fixed.out.find("fixed\t" + photo + "\t"), std::string::npos) << fixed.out;
    EXPECT_EQ(Cli({"doctor"}).exitCode, 0);
    EXPECT_NE(Cli({"xmp", photo}).out.find("Iguana"), std::string::npos);
}

TEST_F(DoctorCommand, ACleanExitLeavesTheDaysSnapshot) {
    ASSERT_EQ(Cli({"catalog"}).exitCode, 0);
    const ProgramResult list = Cli({"snapshots"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    char day[16];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    const std::string name = std::string("tarnwell-") + day + ".db";
    ASSERT_EQ(list.out.rfind(name + "\t", 0), 0u) << list.out;
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 1);
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\t'), 2);

    const ProgramResult restored = Cli({"restore", name});
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_NE(restored.out.find("kept as " + m_temp.File("data") + "/tarnwell.db.before-restore-"),
              std::string::npos)
        << restored.out;
    EXPECT_EQ(Cli({"restore", "tarnwell-1999-01-01.db"}).exitCode, 1);
    EXPECT_EQ(Cli({"restore"}).exitCode, 2);
}

// What a damaged catalog holds is never written into photo files: the check-up's repairs and
// both ways of embedding refuse it, name the catalog, and leave the photo as it was.
TEST_F(DoctorCommand, ADamagedCatalogIsNotWrittenIntoPhotos) {
    const std::string photo = Photo("a.jpg", "exifsamples-Canon_40D.jpg");
    ASSERT_EQ(Cli({"import", "--yes", Pictures()}).exitCode, 0);
    ASSERT_EQ(Cli({"set", photo, "--caption", "Iguana"}).exitCode, 0);
    const std::string catalog = m_temp.File("data") + "/tarnwell.db";
    ASSERT_NO_FATAL_FAILURE(test::AddAPageNothingOwns(catalog));
    const std::string bytes = test::ReadFileBytes(photo);
    for (const std::vector<std::string>& command : {std::vector<std::string>{"doctor", "--fix"},
                                                    {"embed", photo},
                                                    {"embed", "--all", "--yes"}}) {
        const ProgramResult refused = Cli(command);
        EXPECT_EQ(refused.exitCode, 1) << command[0] << "\n" << refused.out << refused.err;
        EXPECT_NE(refused.err.find(catalog + ": "), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("damaged"), std::string::npos) << refused.err;
        EXPECT_EQ(test::ReadFileBytes(photo), bytes) << command[0] << " wrote into the photo";
    }
}

} // namespace
} // namespace kestrova
