// Every still format through the commands a user's photo goes through: import, the card's
// information written where the format keeps it (the file, or a NAME.EXT.xmp sidecar) and
// read back by exiftool and by a second catalog, a quarter turn that changes only the
// orientation, and an edit saved in place in the same format or as a new JPEG beside.

#include "imaging/exif_orientation.h"
#include "imaging/mapped_file.h"
#include "imaging/photo_format.h"
#include "imaging/still_decoder.h"
#include "support/child_process.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using test::ProgramResult;
using test::RunProgram;

struct FormatCase {
    const char* name;
    const char* sample;
    bool sidecar;  // the information and the turn go to NAME.EXT.xmp
    bool lossless; // an edit saved in place stays lossless
};

class FormatCommands : public ::testing::TestWithParam<FormatCase> {
protected:
    FormatCommands() : m_environment(m_temp.Path()) { setenv("KESTROVA_ACTIVE_DISK", "0", 1); }
    ~FormatCommands() override { unsetenv("KESTROVA_ACTIVE_DISK"); }

    ProgramResult Cli(std::vector<std::string> args, const std::string& catalog = "data") {
        args.insert(args.begin() + 1, {"--catalog", m_temp.File(catalog)});
        return RunProgram((test::BinaryDir() / "src/cli/kestrova-cli").string(), args);
    }
    std::string Exiftool(const std::vector<std::string>& args) {
        std::vector<std::string> all{"-s", "-s", "-s"};
        all.insert(all.end(), args.begin(), args.end());
        const ProgramResult result = RunProgram("exiftool", all);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return result.out;
    }
    // The stored pixels as the format's decoder gives them, and whether they are lossless.
    std::pair<std::vector<std::uint8_t>, bool> Pixels(const std::string& path) {
        const PhotoFormat format = *PhotoFormatOfPath(path);
        const MappedFile file(path, path);
        const StillDecoder& decoder = DecoderFor(format);
        const StoredPicture picture = decoder.Decode(file.Bytes(), 0, 0);
        const std::size_t size = RowStride(picture.width, 3) * picture.height;
        return {std::vector<std::uint8_t>(picture.pixels.get(), picture.pixels.get() + size),
                decoder.ReadFacts(file.Bytes()).lossless};
    }

    test::TempDir m_temp;
    test::ScopedUserEnvironment m_environment;
};

TEST_P(FormatCommands, InformationTurnAndEditGoWhereTheFormatKeepsThem) {
    const FormatCase& c = GetParam();
    const fs::path folder = m_temp.Path() / "library";
    fs::create_directories(folder);
    const std::string extension = fs::path(c.sample).extension().string();
    const std::string photo = (folder / ("IMG_1" + extension)).string();
    fs::copy_file(test::FormatSamplesDir() / c.sample, photo);
    const std::string before = test::ReadFileBytes(photo);
    const std::string sidecar = photo + ".xmp";
    const std::string described = c.sidecar ? sidecar : photo;

    ASSERT_EQ(Cli({"import", folder.string()}).exitCode, 0);
    ASSERT_EQ(Cli({"set", photo, "--caption", "At the lake", "--rating", "3"}).exitCode, 0);
    const ProgramResult embed = Cli({"embed", photo});
    ASSERT_EQ(embed.exitCode, 0) << embed.err;
    EXPECT_EQ(fs::exists(sidecar), c.sidecar);
    if (c.sidecar) {
        EXPECT_EQ(test::ReadFileBytes(photo), before) << "a sidecar format's file is never written";
    }
    EXPECT_EQ(Exiftool({"-XMP-dc:Description", "-XMP-xmp:Rating", described}), "At the lake\n3\n");

    // A quarter turn: the orientation changes, the pixels stay as they were.
    const auto pixels = Pixels(photo);
    const ProgramResult turn = Cli({"edit", photo, "right"});
    ASSERT_EQ(turn.exitCode, 0) << turn.err;
    EXPECT_NE(turn.out.find("saved\trotated\t90"), std::string::npos) << turn.out;
    EXPECT_EQ(Pixels(photo).first, pixels.first);
    if (c.sidecar) {
        EXPECT_EQ(test::ReadFileBytes(photo), before);
        EXPECT_EQ(Exiftool({"-n", "-XMP-tiff:Orientation", sidecar}), "6\n");
    } else {
        EXPECT_EQ(Exiftool({"-n", "-IFD0:Orientation", photo}), "6\n");
    }
    EXPECT_EQ(Cli({"thumbnail", photo, m_temp.File("turned.jpg")}).out, "78x105\n");
    // The information stays through the turn.
    EXPECT_EQ(Exiftool({"-XMP-dc:Description", described}), "At the lake\n");

    // A second catalog reads the information and the turn from where they were written.
    ASSERT_EQ(Cli({"import", folder.string()}, "second").exitCode, 0);
    const ProgramResult info = Cli({"info", photo}, "second");
    EXPECT_NE(info.out.find("At the lake"), std::string::npos) << info.out;

    // A pixel edit.
    const ProgramResult edit = Cli({"edit", photo, "auto", "--yes"});
    ASSERT_EQ(edit.exitCode, 0) << edit.err;
    if (c.sidecar) {
        const std::string beside = (folder / "IMG_1.jpg").string();
        EXPECT_NE(edit.out.find("saved\tbeside\t" + beside), std::string::npos) << edit.out;
        EXPECT_EQ(test::ReadFileBytes(photo), before);
        const ProgramResult list = Cli({"list"});
        EXPECT_NE(list.out.find(beside + "\t3\t"), std::string::npos) << list.out;
        // Upright and described like the photo it was made from.
        EXPECT_EQ(Cli({"thumbnail", beside, m_temp.File("beside.jpg")}).out, "78x105\n");
        EXPECT_EQ(Exiftool({"-XMP-dc:Description", beside}), "At the lake\n");
        // Revert takes back the turn kept in the sidecar, the information stays there and
        // the photo is its file's own again.
        const ProgramResult revert = Cli({"revert", photo, "--yes"});
        ASSERT_EQ(revert.exitCode, 0) << revert.err;
        EXPECT_EQ(revert.out, "reverted\t" + photo + "\n");
        EXPECT_EQ(test::ReadFileBytes(photo), before);
        EXPECT_EQ(Exiftool({"-n", "-XMP-tiff:Orientation", sidecar}), "1\n");
        EXPECT_EQ(Exiftool({"-XMP-dc:Description", sidecar}), "At the lake\n");
        EXPECT_EQ(Cli({"thumbnail", photo, m_temp.File("reverted.jpg")}).out, "140x105\n");
        EXPECT_EQ(Cli({"revert", photo, "--yes"}).out, "unchanged\tnothing to revert\n");
    } else {
        EXPECT_NE(edit.out.find("saved\treencoded\t90\toriginal\t" + photo + ".orig"),
                  std::string::npos)
            << edit.out;
        EXPECT_TRUE(fs::exists(photo + ".orig"));
        const auto edited = Pixels(photo); // still the same format, the decoder reads it
        EXPECT_EQ(edited.second, c.lossless);
        EXPECT_EQ(Exiftool({"-XMP-dc:Description", "-n", "-IFD0:Orientation", photo}),
                  "At the lake\n1\n");
        EXPECT_EQ(Cli({"thumbnail", photo, m_temp.File("edited.jpg")}).out, "78x105\n");
        // Revert puts the original back.
        ASSERT_EQ(Cli({"revert", photo, "--yes"}).exitCode, 0);
        EXPECT_FALSE(fs::exists(photo + ".orig"));
        EXPECT_EQ(Pixels(photo).first, pixels.first);
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatCommands,
                         ::testing::Values(FormatCase{"heic", "photo.heic", true, false},
                                           FormatCase{"avif", "photo.avif", true, false},
                                           FormatCase{"dng", "photo.dng", true, false},
                                           FormatCase{"png", "photo.png", false, true},
                                           FormatCase{"webp", "photo.webp", false, false},
                                           FormatCase{"webp_lossless", "lossless.webp", false,
                                                      true},
                                           FormatCase{"tiff", "photo.tif", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrova
