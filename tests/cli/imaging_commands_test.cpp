// kestrova-cli inspect, thumbnail and resave, run as the built program on real photos.

#include "support/child_process.h"
#include "support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace kestrova {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Starts the built kestrova-cli as a child process and checks its exit code, its two output
// streams and the files it writes. Parse splits the output of inspect into named values and an
// ordered list of segments, and the thumbnail and resave tests use inspect in turn to look at the
// JPEG they just made. Exit code 1 stands for a file that cannot be read and 2 for a bad command
// line. Corpus photos are inputs; output goes into a folder made for the test.
struct CliRun {
    int exitCode;
    std::string out;
    std::string err;
};

CliRun Cli(const std::vector<std::string>& args) {
    test::ChildProcess child((test::BinaryDir() / "src/cli/kestrova-cli").string(), args);
    const int code = child.Wait();
    return {code, child.Stdout(), child.Stderr()};
}

// The name/value lines of `inspect`, and its segment lines in file order.
struct Inspection {
    std::map<std::string, std::string> values;
    std::vector<std::string> segmentMarkers;
};

// Looks at the first two tab-separated fields of a line. Segment lines repeat, so their markers go
// into a list that keeps order and duplicates, while a repeated name in the map would keep its
// last value. A line without a tab gives an empty value.
Inspection Parse(const std::string& out) {
    Inspection result;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, value;
        std::getline(fields, name, '\t');
        std::getline(fields, value, '\t');
        if (name == "segment")
            result.segmentMarkers.push_back(value);
        else
            result.values[name] = value;
    }
    return result;
}

std::string CorpusPhoto(const char* name) {
    return (test::CorpusDir() / "jpeg" / name).string();
}

TEST(ImagingCommands, InspectPrintsTheHeaderDateAndSegmentsOfARealPhoto) {
    const CliRun run = Cli({"inspect", CorpusPhoto("exifsamples-Canon_40D.jpg")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Not const, because operator[] is used on the map: a name that was not printed reads as an
    // empty string and fails the comparison.
    Inspection got = Parse(run.out);
    EXPECT_EQ(got.values["is-photo"], "1");
    EXPECT_EQ(got.values["file-width"], "100");
    EXPECT_EQ(got.values["file-height"], "68");
    EXPECT_EQ(got.values["channels"], "3");
    EXPECT_EQ(got.values["camera-date"], "2008-05-30T15:56:01"); // DateTimeOriginal
    EXPECT_EQ(got.values["has-xmp"], "0");
    // ElementsAre fixes order and number as well, so the two DB quantisation segments and the four
    // C4 Huffman segments have to appear one by one.
    EXPECT_THAT(got.segmentMarkers, ::testing::ElementsAre("E0", "E1", "E2", "DB", "DB", "C0", "C4",
                                                           "C4", "C4", "C4", "DA", "1000"));
}

// The camera's orientation tag: printed by inspect ("-" without one), and honoured by the
// thumbnail, which comes out upright (the tag-6 photo is stored 256 x 128).
TEST(ImagingCommands, InspectPrintsTheOrientationAndThumbnailIsUpright) {
    const struct {
        const char* file;
        const char* orientation;
    } cases[] = {{"gwenview-orient6.jpg", "6"},
                 {"exiftool-Pentax.jpg", "8"},
                 {"exifsamples-Canon_40D.jpg", "1"},
                 {"mozilla-jpg-size-7x7.jpg", "-"}};
    for (const auto& c : cases) {
        const CliRun run = Cli({"inspect", CorpusPhoto(c.file)});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(Parse(run.out).values["orientation"], c.orientation) << c.file;
    }
    test::TempDir dir;
    const CliRun thumbnail =
        Cli({"thumbnail", CorpusPhoto("gwenview-orient6.jpg"), dir.File("thumb.jpg")});
    ASSERT_EQ(thumbnail.exitCode, 0) << thumbnail.err;
    // Upright, the photo is 128 x 256; brought down to a height of 105 it is 128 * 105 / 256 =
    // 52.5 wide, which comes out as 52.
    EXPECT_EQ(thumbnail.out, "52x105\n");
    Inspection written = Parse(Cli({"inspect", dir.File("thumb.jpg")}).out);
    EXPECT_EQ(written.values["file-width"], "52");
    EXPECT_EQ(written.values["file-height"], "105");
}

TEST(ImagingCommands, InspectOfAFileThatIsNoJpegFailsNamingTheFile) {
    test::TempDir dir;
    const std::string path = dir.File("notes.jpg");
    // The content has no JPEG start marker; just the name ends in .jpg.
    test::WriteFileBytes(path, std::string(200, 'x'));
    const CliRun run = Cli({"inspect", path});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr(path));
    EXPECT_EQ(Parse(run.out).values["is-photo"], "1") << "the name alone makes it a photo";
}

// A photo's name on something that is no file: every reader says what it is, at once (a
// named pipe without a writer would hold a plain open for ever).
TEST(ImagingCommands, EveryReaderSaysAtOnceWhatANonFileIs) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("pipe.jpg").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("nowhere.jpg", dir.File("dangling.jpg").c_str()), 0);
    // The link names itself, so following it never reaches a file.
    ASSERT_EQ(::symlink("loop.jpg", dir.File("loop.jpg").c_str()), 0);
    std::filesystem::create_directory(dir.File("folder.jpg"));
    const std::pair<const char*, const char*> cases[] = {
        {"pipe.jpg", "it is a named pipe (FIFO), not a file"},
        {"dangling.jpg", "the link points to a file that does not exist"},
        {"loop.jpg", "the link leads round in a loop"},
        {"folder.jpg", "it is a folder, not a file"},
    };
    for (const auto& [name, reason] : cases) {
        const std::string path = dir.File(name);
        const std::vector<std::vector<std::string>> commands = {
            {"inspect", path},
            {"xmp", path},
            {"thumbnail", path, dir.File("thumbnail.jpg")},
            {"resave", path, dir.File("resaved.jpg")},
        };
        for (const std::vector<std::string>& command : commands) {
            // Not through Cli, whose Wait is given no limit: a reader stuck on the pipe is to fail
            // the test after 20 seconds and not hang it.
            test::ChildProcess child((test::BinaryDir() / "src/cli/kestrova-cli").string(),
                                     command);
            ASSERT_EQ(child.WaitAtMost(std::chrono::seconds(20)), 1)
                << command[0] << " " << name << " did not end at once with 1";
            const std::string err = child.Stderr();
            EXPECT_THAT(err, HasSubstr(path + ": " + reason)) << command[0];
        }
        // A reader that fails must not leave an output file behind, not even an empty one.
        EXPECT_FALSE(std::filesystem::exists(dir.File("thumbnail.jpg")));
        EXPECT_FALSE(std::filesystem::exists(dir.File("resaved.jpg")));
    }
}

TEST(ImagingCommands, ThumbnailFitsTheBoxAndIsAJpegOfThatSize) {
    test::TempDir dir;
    const std::string out = dir.File("thumb.jpg");
    const CliRun run =
        Cli({"thumbnail", CorpusPhoto("exifsamples-Canon_40D.jpg"), out, "--box", "50x50"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The 100 x 68 photo is halved to meet the 50 pixel width, and 68 / 2 = 34 keeps its shape.
    EXPECT_EQ(run.out, "50x34\n");
    Inspection written = Parse(Cli({"inspect", out}).out);
    EXPECT_EQ(written.values["file-width"], "50");
    EXPECT_EQ(written.values["file-height"], "34");
}

TEST(ImagingCommands, ResaveKeepsTheExifSegmentAndTheCameraDate) {
    test::TempDir dir;
    const std::string out = dir.File("again.jpg");
    const CliRun run =
        Cli({"resave", CorpusPhoto("exifsamples-Canon_40D.jpg"), out, "--quality", "75"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Inspection written = Parse(Cli({"inspect", out}).out);
    EXPECT_EQ(written.values["file-width"], "100");
    EXPECT_EQ(written.values["camera-date"], "2008-05-30T15:56:01");
    // E1 is the segment that carries Exif, where the camera date comes from; the other segments
    // may differ after re-encoding.
    EXPECT_THAT(written.segmentMarkers, ::testing::Contains("E1"));
}

TEST(ImagingCommands, BadArgumentsAreUsageErrors) {
    test::TempDir dir;
    // A box that is not two numbers, a missing output path and a missing input path: each is
    // refused as usage, with code 2, and the message opens with the command's own name.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"thumbnail", CorpusPhoto("exifsamples-Canon_40D.jpg"), dir.File("t.jpg"), "--box",
              "wide"},
             {"resave", CorpusPhoto("exifsamples-Canon_40D.jpg")},
             {"inspect"},
         }) {
        const CliRun run = Cli(args);
        EXPECT_EQ(run.exitCode, 2) << args.front();
        EXPECT_THAT(run.err, StartsWith("kestrova-cli " + args.front()));
    }
}

} // namespace
} // namespace kestrova
