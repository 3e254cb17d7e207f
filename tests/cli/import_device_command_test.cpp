// kestrova-cli import-device with libgphoto2's Directory Browse driver and with a card's
// folder: what it prints, a second run that finds everything in the library, --delete, and
// a device that is not there.

#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

using test::ProgramResult;
using test::RunProgram;

// Each test starts with a new card folder that holds two photos in DCIM/100CANON, all below one
// temporary folder. The constructor body can fill m_card because every member is initialised
// before the body runs.
class ImportDeviceCommand : public ::testing::Test {
protected:
    ImportDeviceCommand() : m_environment(m_temp.Path()) {
        setenv("KESTROVA_ACTIVE_DISK", "0", 1);
        fs::create_directories(m_card / "DCIM" / "100CANON");
        fs::copy_file(test::CorpusDir() / "jpeg" / "exifsamples-Canon_40D.jpg",
                      m_card / "DCIM" / "100CANON" / "IMG_0001.JPG");
        fs::copy_file(test::CorpusDir() / "jpeg" / "exifsamples-Nikon_D70.jpg",
                      m_card / "DCIM" / "100CANON" / "IMG_0002.JPG");
    }
    ~ImportDeviceCommand() override { unsetenv("KESTROVA_ACTIVE_DISK"); }

    // Puts --catalog right behind the command word, so {"list"} becomes list --catalog and the
    // data folder. The arguments must hold at least the command, since the insert position is
    // begin() + 1. Calls in one test share this catalog, so a later run can know what an earlier
    // one imported.
    ProgramResult Cli(std::vector<std::string> args) {
        args.insert(args.begin() + 1, {"--catalog", m_temp.File("data")});
        return RunProgram((test::BinaryDir() / "src/cli/kestrova-cli").string(), args);
    }
    std::string To() const { return m_temp.File("photos"); }

    // Declared first because m_environment and m_card are initialised from its path; it is also
    // destroyed last.
    test::TempDir m_temp;
    test::ScopedUserEnvironment m_environment;
    fs::path m_card = m_temp.Path() / "card";
};

TEST_F(ImportDeviceCommand, ImportsACameraOnceAndDeletesOnlyWhatItCopied) {
    const std::string camera = "disk:" + m_card.string();
    ProgramResult first = Cli({"import-device", camera, "--to", To(), "--pattern", "YYYY"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_NE(first.out.find("/DCIM/100CANON/IMG_0001.JPG\t" + To() + "/2008/IMG_0001.JPG\n"),
              std::string::npos)
        << first.out;
    EXPECT_NE(first.out.find("device\tDirectory Browse (" + camera + ")\n"), std::string::npos);
    EXPECT_NE(first.out.find("copied\t2\n"), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("roll\t1\n"), std::string::npos) << first.out;
    const ProgramResult listed = Cli({"list"});
    EXPECT_NE(listed.out.find(To() + "/2008/IMG_0002.JPG"), std::string::npos) << listed.out;

    // The same photos through the card's folder: all in the library, none copied or deleted.
    fs::copy_file(test::CorpusDir() / "jpeg" / "exiv2-Reagan.jpg",
                  m_card / "DCIM" / "100CANON" / "IMG_0003.JPG");
    // The card now holds three photos, two of them imported above by the disk: route. The new one
    // gives --delete something it may remove.
    ProgramResult second = Cli({"import-device", m_card.string(), "--to", To(), "--delete"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_NE(second.out.find("/DCIM/100CANON/IMG_0001.JPG\t(in the library: " + To() +
                              "/2008/IMG_0001.JPG)\n"),
              std::string::npos)
        << second.out;
    EXPECT_NE(second.out.find("copied\t1\n"), std::string::npos) << second.out;
    EXPECT_NE(second.out.find("deleted\t/DCIM/100CANON/IMG_0003.JPG\n"), std::string::npos)
        << second.out;
    // The whole folder is compared, so a known photo that was deleted fails here just as a new one
    // left behind does.
    EXPECT_EQ(test::FileNames(m_card / "DCIM" / "100CANON"),
              (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));
}

TEST_F(ImportDeviceCommand, ADeviceThatIsNotThereIsNamed) {
    ProgramResult noCard = Cli({"import-device", m_temp.File("nothing"), "--to", To()});
    EXPECT_EQ(noCard.exitCode, 1);
    EXPECT_NE(noCard.err.find(m_temp.File("nothing") + ": no DCIM folder"), std::string::npos)
        << noCard.err;
    // The disk: prefix takes the camera route, so the error must name the driver and the address
    // instead of a missing DCIM folder.
    ProgramResult noCamera = Cli({"import-device", "disk:" + m_temp.File("gone"), "--to", To()});
    EXPECT_EQ(noCamera.exitCode, 1);
    EXPECT_NE(noCamera.err.find("Directory Browse (disk:" + m_temp.File("gone") + ")"),
              std::string::npos)
        << noCamera.err;
}

} // namespace
} // namespace kestrova
