// kestrova-cli edit and revert, run in-process on a catalog in a fresh folder: what they
// print, what they leave on disk, and how bad input is refused.

#include "catalog/photo_catalog.h"
#include "cli/commands.h"
#include "support/ci_and_users.h"
#include "support/test_support.h"
#include "support/tool_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace kestrova {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Calls the edit and revert command functions inside the test process on a generated JPEG and
// judges them by what they print, the status they end with and the bytes left on disk. The fixture
// writes the photo into a fresh folder and records it in a catalog object that is gone before the
// test body starts. Run then captures std::cout and turns exceptions into negative statuses, so a
// test reads status and error text beside the output. A parameterised subclass feeds the same
// fixture command lines that must be refused.
std::string EncodePhoto(int width, int height) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    // The cast keeps the value modulo 256, so the pattern repeats and is the same in each run: i =
    // 109 gives 254 and i = 110 gives 256, stored as 0.
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<unsigned char>(i * 7 / 3);
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // The null buffer and zero size make TurboJPEG allocate the output, which is why it goes back
    // through tjFree. With 4:2:0 the coding blocks are 16 x 16 pixels and the fixture's 64 x 48 is
    // exactly 4 by 3 of them, so a lossless turn meets no partial block at an edge.
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0);
    std::string bytes(reinterpret_cast<char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(handle);
    return bytes;
}

class EditCommand : public ::testing::Test {
protected:
    void SetUp() override {
        photo = dir.File("photo.jpg");
        original = EncodePhoto(64, 48);
        WriteFileBytes(photo, original);
        PhotoCatalog catalog;
        ASSERT_TRUE(catalog.OpenAtStartup(nullptr));
        assetId = catalog.AddAsset(photo, false).AssetID();
    }

    // Runs a command, returning its output; `status` gets the exit status or -1 for an
    // exception (the program's exit 1), -2 for bad usage (exit 2).
    std::string Run(int (*command)(cli::CliArgs&), std::vector<std::string> words, int& status) {
        std::ostringstream out;
        // std::cout is shared by the whole process, so its own buffer has to be put back before
        // out goes away, after an exception too; otherwise later output would go to a destroyed
        // stream.
        auto* saved = std::cout.rdbuf(out.rdbuf());
        try {
            cli::CliArgs args(std::move(words));
            status = command(args);
        } catch (const cli::UsageError& e) {
            status = -2;
            error = e.what();
        } catch (const std::exception& e) {
            status = -1;
            error = e.what();
        }
        std::cout.rdbuf(saved);
        return out.str();
    }

    TempDir dir;
    test::ScopedUserEnvironment environment{dir.Path()};
    std::string photo;
    std::string original;
    std::int32_t assetId = 0;
    std::string error;
};

TEST_F(EditCommand, TurnsLosslesslyAndPrintsTheNetAngle) {
    int status = 0;
    // The turns add up to 90 + 90 - 90 = 90 degrees, which makes the 64 x 48 photo 48 x 64. The
    // mask answer 8 8 40 56 is a 32 x 48 rectangle, so 4:6, with a margin of 8 pixels on each
    // side.
    const std::string out =
        Run(cli::RunEdit, {photo, "right", "right", "left", "mask", "4", "6"}, status);
    EXPECT_EQ(status, 0) << error;
    EXPECT_EQ(out, "right\tdone\nright\tdone\nleft\tdone\nmask 4 6\t8 8 40 56\n"
                   "saved\trotated\t90\n");
    EXPECT_FALSE(std::filesystem::exists(photo + ".orig"));
}

TEST_F(EditCommand, ReencodesKeepingTheOriginalThenRevertBringsItBack) {
    int status = 0;
    // Sepia undone, and a crop too small to make: nothing to save.
    const std::string out =
        Run(cli::RunEdit, {std::to_string(assetId), "sepia", "crop", "0", "0", "10", "10", "undo"},
            status);
    EXPECT_EQ(status, 0) << error;
    EXPECT_EQ(out, "sepia\tdone\ncrop 0 0 10 10\tnothing\nundo\tdone\nsaved\tunchanged\n");
    EXPECT_TRUE(ReadFileBytes(photo) == original);
    const std::string second = Run(cli::RunEdit, {photo, "bw"}, status);
    EXPECT_EQ(second, "bw\tdone\nsaved\treencoded\t90\toriginal\t" + photo + ".orig\n");
    EXPECT_TRUE(ReadFileBytes(photo + ".orig") == original);

    EXPECT_EQ(Run(cli::RunRevert, {photo}, status), "reverted\t" + photo + "\n");
    EXPECT_TRUE(ReadFileBytes(photo) == original);
    // Reverting does not swap back and forth: once the original is back, a second run has nothing
    // to do.
    EXPECT_EQ(Run(cli::RunRevert, {photo}, status), "unchanged\tnothing to revert\n");
}

// An edit run by root (or by anyone who may write another user's photo) gives the new
// file the photo's owner, group and permission bits, and its original copy too; a turn,
// a re-encode and the information written alike.
TEST_F(EditCommand, ARewrittenPhotoKeepsItsOwnerGroupAndMode) {
    if (::geteuid() != 0)
        KESTROVA_SKIP_UNLESS_CI_AS_ROOT("changing a file's owner needs root");
    constexpr uid_t kOwner = 65534;
    constexpr gid_t kGroup = 65534;
    ASSERT_EQ(::chown(photo.c_str(), kOwner, kGroup), 0);
    ASSERT_EQ(::chmod(photo.c_str(), 0640), 0);
    const auto expectKept = [&](const std::string& path, const std::string& step) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0) << step;
        EXPECT_EQ(info.st_uid, kOwner) << step << ": " << path;
        EXPECT_EQ(info.st_gid, kGroup) << step << ": " << path;
        // st_mode also holds the file type, 0100640 for this regular file, so the mask keeps just
        // the permission bits.
        EXPECT_EQ(info.st_mode & 07777, 0640u) << step << ": " << path;
    };
    int status = 0;
    // The turn comes first and leaves no original copy; the re-encode makes one, so that copy is
    // checked after the loop.
    for (const char* edit : {"right", "bw"}) {
        Run(cli::RunEdit, {photo, edit}, status);
        ASSERT_EQ(status, 0) << edit << ": " << error;
        expectKept(photo, edit);
    }
    expectKept(photo + ".orig", "the original copy");
    Run(cli::RunSet, {photo, "--rating", "3"}, status);
    Run(cli::RunEmbed, {photo}, status);
    ASSERT_EQ(status, 0) << error;
    expectKept(photo, "embed");
    Run(cli::RunRevert, {photo}, status);
    ASSERT_EQ(status, 0) << error;
    expectKept(photo, "revert");
}

TEST_F(EditCommand, ReadOnlyPhotoNeedsYes) {
    ASSERT_EQ(::chmod(photo.c_str(), 0444), 0);
    int status = 0;
    // No terminal to ask on: the question counts as Cancel and nothing is edited.
    EXPECT_EQ(Run(cli::RunEdit, {photo, "bw"}, status), "bw\tnothing\nsaved\tunchanged\n");
    EXPECT_TRUE(ReadFileBytes(photo) == original);
    EXPECT_EQ(Run(cli::RunEdit, {photo, "bw", "--yes"}, status),
              "bw\tdone\nsaved\treencoded\t90\toriginal\t" + photo + ".orig\n");
}

std::string ExiftoolReads(const std::string& photo) {
    // Three -s print bare values, one per line, and stderr joins them so that a warning breaks the
    // comparison. The path stands in single quotes and must not contain one.
    return test::RunTool("exiftool -s -s -s -XMP-xmp:Rating -XMP-dc:Description '" + photo +
                         "' 2>&1");
}

TEST_F(EditCommand, InformationEmbeddedBetweenEditsSurvivesTheNextEdit) {
    ASSERT_EQ(std::system("command -v exiftool >/dev/null"), 0)
        << "exiftool missing (scripts/install-deps)";
    // The first edit makes the original copy; every later one must still carry what was
    // embedded into the photo after it.
    const struct {
        const char* rating;
        const char* caption;
        const char* edit;
    } rounds[] = {{"2", "First light", "bw"}, {"4", "Second look", "sepia"}, {"3", "Last", "bw"}};
    // New values in each round expose an edit that takes the information from the original copy:
    // after round two the photo must read 4 and Second look, while the copy dates from round one.
    for (const auto& round : rounds) {
        SCOPED_TRACE(round.edit);
        int status = 0;
        Run(cli::RunSet, {photo, "--rating", round.rating, "--caption", round.caption}, status);
        ASSERT_EQ(status, 0) << error;
        Run(cli::RunEmbed, {photo}, status);
        ASSERT_EQ(status, 0) << error;
        const std::string out = Run(cli::RunEdit, {photo, round.edit}, status);
        ASSERT_EQ(status, 0) << error;
        EXPECT_NE(out.find("saved\treencoded"), std::string::npos) << out;
        EXPECT_EQ(ExiftoolReads(photo), std::string(round.rating) + "\n" + round.caption + "\n");
    }
}

struct BadUsage {
    const char* name;
    std::vector<std::string> words;
};

// Takes the parameter interface alone, because EditCommand already brings in ::testing::Test and a
// second copy of that base would be ambiguous.
class EditCommandUsage : public EditCommand, public ::testing::WithParamInterface<BadUsage> {};

TEST_P(EditCommandUsage, IsRefusedBeforeAnythingChanges) {
    // The table is built before a fixture has its folder, so PHOTO stands there for the path and
    // is replaced in this copy.
    std::vector<std::string> words = GetParam().words;
    for (std::string& word : words)
        if (word == "PHOTO")
            word = photo;
    int status = 0;
    Run(cli::RunEdit, words, status);
    EXPECT_EQ(status, -2) << error;
    // In the last case sepia is valid and the mask after it lacks a number; unchanged bytes show
    // that nothing was saved for the valid part.
    EXPECT_TRUE(ReadFileBytes(photo) == original);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EditCommandUsage,
    ::testing::Values(BadUsage{"no_operation", {"PHOTO"}},
                      BadUsage{"unknown_operation", {"PHOTO", "sepia", "blur"}},
                      BadUsage{"missing_numbers", {"PHOTO", "redeye", "4"}},
                      BadUsage{"not_a_number", {"PHOTO", "crop", "0", "0", "ten", "10"}},
                      BadUsage{"late_error_changes_nothing", {"PHOTO", "sepia", "mask", "4"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EditCommand, UnknownPhotoNamesItself) {
    int status = 0;
    // The command line is well formed, so an unknown photo ends as -1 and not as the usage error
    // -2.
    Run(cli::RunEdit, {dir.File("other.jpg"), "bw"}, status);
    EXPECT_EQ(status, -1);
    EXPECT_NE(error.find("other.jpg"), std::string::npos) << error;
    Run(cli::RunRevert, {"999"}, status);
    EXPECT_EQ(status, -1);
    EXPECT_NE(error.find("999"), std::string::npos) << error;
}

} // namespace
} // namespace kestrova
