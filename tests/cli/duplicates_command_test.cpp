// kestrova-cli duplicates and the import's count of photos the library has elsewhere: the
// same picture is one group whatever another program wrote into its information, and a
// picture one pixel apart is not.

#include "../imaging/jpeg_test_files.h"
#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

using test::ProgramResult;
using test::RunProgram;

// The groups `duplicates` prints: group number -> the file names in it.
std::map<std::string, std::set<std::string>> Groups(const std::string& out) {
    std::map<std::string, std::set<std::string>> groups;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cut(line);
        for (std::string field; std::getline(cut, field, '\t');)
            fields.push_back(field);
        EXPECT_EQ(fields.size(), 4u) << line;
        EXPECT_EQ(fields.size() > 2 ? fields[2].size() : 0, 32u) << line;
        if (fields.size() == 4)
            groups[fields[0]].insert(fs::path(fields[3]).filename().string());
    }
    return groups;
}

std::string Value(const std::string& out, const std::string& name) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + "\t", 0) == 0)
            return line.substr(name.size() + 1);
    return "(none)";
}

class DuplicatesCommand : public ::testing::Test {
protected:
    DuplicatesCommand() : m_environment(m_temp.Path()) { setenv("KESTROVA_ACTIVE_DISK", "0", 1); }
    ~DuplicatesCommand() override { unsetenv("KESTROVA_ACTIVE_DISK"); }

    ProgramResult Cli(std::vector<std::string> args) {
        args.insert(args.begin() + 1, {"--catalog", m_temp.File("data")});
        return RunProgram((test::BinaryDir() / "src/cli/kestrova-cli").string(), args);
    }
    fs::path Folder(const std::string& name) {
        fs::create_directories(m_temp.Path() / name);
        return m_temp.Path() / name;
    }
    static void Encode(const fs::path& path, bool changePixel) {
        auto pixels = test::TexturedPixels(64, 48);
        if (changePixel)
            pixels[3 * 20 + RowStride(64, 3) * 30] ^= 0x30;
        const auto jpeg = EncodeJpeg(test::ViewOf(pixels, 64, 48), 90);
        test::WriteFileBytes(path, std::string(jpeg.begin(), jpeg.end()));
    }

    test::TempDir m_temp;
    test::ScopedUserEnvironment m_environment;
};

TEST_F(DuplicatesCommand, SamePictureWithOtherInformationIsOneGroupAndAPixelApartIsNot) {
    const fs::path pics = Folder("pics");
    fs::copy_file(test::CorpusDir() / "jpeg" / "exifsamples-Canon_40D.jpg", pics / "a.jpg");
    fs::copy_file(pics / "a.jpg", pics / "a-tagged.jpg");
    // Another program rewrites the copy's information: Exif, IPTC and XMP all change.
    const ProgramResult tag =
        RunProgram("exiftool", {"-q", "-overwrite_original", "-XMP-dc:Description=from elsewhere",
                                "-IPTC:Keywords=beach", "-EXIF:Artist=someone",
                                (pics / "a-tagged.jpg").string()});
    ASSERT_EQ(tag.exitCode, 0) << "exiftool (scripts/install-deps): " << tag.err;
    ASSERT_NE(test::ReadFileBytes(pics / "a.jpg"), test::ReadFileBytes(pics / "a-tagged.jpg"));
    Encode(pics / "b.jpg", false);
    Encode(pics / "b-pixel.jpg", true);

    const ProgramResult import = Cli({"import", pics.string()});
    ASSERT_EQ(import.exitCode, 0) << import.err;
    EXPECT_EQ(Value(import.out, "new photos"), "4");
    // Copies within one import are not "elsewhere": the library had none of them before.
    EXPECT_EQ(Value(import.out, "already in the library elsewhere"), "0");

    ProgramResult listed = Cli({"duplicates"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(Groups(listed.out),
              (std::map<std::string, std::set<std::string>>{{"1", {"a.jpg", "a-tagged.jpg"}}}));

    // Groups come in the order of their first photo (a-tagged.jpg, b-pixel.jpg, b.jpg).
    // A second folder holding a copy of a photo the library has: counted, still recorded.
    const fs::path backup = Folder("phone-backup");
    fs::copy_file(pics / "b.jpg", backup / "IMG_0001.jpg");
    Encode(backup / "IMG_0002.jpg", true); // b-pixel's picture
    fs::copy_file(test::CorpusDir() / "jpeg" / "mozilla-jpg-size-7x7.jpg", backup / "new.jpg");
    const ProgramResult second = Cli({"import", backup.string()});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(Value(second.out, "new photos"), "3");
    EXPECT_EQ(Value(second.out, "already in the library elsewhere"), "2");
    listed = Cli({"duplicates"});
    EXPECT_EQ(Groups(listed.out),
              (std::map<std::string, std::set<std::string>>{{"1", {"a.jpg", "a-tagged.jpg"}},
                                                            {"2", {"b-pixel.jpg", "IMG_0002.jpg"}},
                                                            {"3", {"b.jpg", "IMG_0001.jpg"}}}));

    // A deleted or missing photo is no duplicate of anything shown.
    ASSERT_EQ(Cli({"flag", (backup / "IMG_0001.jpg").string(), "deleted", "on"}).exitCode, 0);
    fs::remove(backup / "IMG_0002.jpg");
    ASSERT_EQ(Cli({"import", "--force", backup.string()}).exitCode, 0);
    ASSERT_EQ(Cli({"import"}).exitCode, 0); // the start-up refresh marks the gone file
    listed = Cli({"duplicates"});
    EXPECT_EQ(Groups(listed.out),
              (std::map<std::string, std::set<std::string>>{{"1", {"a.jpg", "a-tagged.jpg"}}}));
}

TEST_F(DuplicatesCommand, PhotosOfAnOlderCatalogAreFingerprintedFirst) {
    const fs::path pics = Folder("pics");
    Encode(pics / "one.jpg", false);
    Encode(pics / "two.jpg", false);
    ASSERT_EQ(Cli({"import", pics.string()}).exitCode, 0);
    // As an older version left them: no fingerprints at all.
    const ProgramResult cleared =
        RunProgram("sqlite3", {m_temp.File("data/tarnwell.db"),
                               "UPDATE Asset SET Fingerprint = x'', FileInode = 0"});
    ASSERT_EQ(cleared.exitCode, 0) << "sqlite3 (scripts/install-deps): " << cleared.err;

    const ProgramResult listed = Cli({"duplicates"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_EQ(listed.err, "fingerprinted 2\n");
    EXPECT_EQ(Groups(listed.out),
              (std::map<std::string, std::set<std::string>>{{"1", {"one.jpg", "two.jpg"}}}));
    EXPECT_EQ(Cli({"duplicates"}).err, ""); // taken once
}

} // namespace
} // namespace kestrova
