// Copying one photo: names that never replace anything nor leave the folder, shrinking,
// checked copies, the archive's deletion, the subfolder, and a full target disk.

#include "imaging/exif_orientation.h"
#include "imaging/jpeg_codec.h"
#include "output/copy_job.h"
#include "platform/special_folders.h"
#include "share_test_support.h"
#include "support/child_process.h"
#include "support/ci_and_users.h"
#include "support/small_disk.h"
#include "support/tagged_jpeg.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

// Runs CopyJob on real files in a temporary folder, with the photos in "photos" and the copies
// going to "target", both made anew for each test. A test writes its sources, gets a job from
// PreparedJob, copies one photo at a time and then compares the outcome, the job's error list and
// the names and bytes on the disk. The parameterised classes reuse this fixture for the tables of
// sizes, archive modes and subfolders. The installer start is covered with a recording function
// and with a program that does not exist.
class CopyJobTest : public ::testing::Test {
protected:
    CopyJobTest() {
        fs::create_directories(m_dir.Path() / "photos");
        fs::create_directories(m_dir.Path() / "target");
    }
    std::string Source(const std::string& name) const {
        return (m_dir.Path() / "photos" / name).string();
    }
    std::string Target() const { return (m_dir.Path() / "target").string(); }
    // Fills in the usual target folder if the options name none, so a test of an empty target has
    // to build its CopyJob itself. The options are taken by value: changing the caller's copy
    // later does not reach this job.
    CopyJob PreparedJob(CopyOptions options) const {
        if (options.targetFolder.empty())
            options.targetFolder = Target();
        CopyJob job(options);
        job.Prepare();
        return job;
    }
    // Every name in `folder`, hidden ones included.
    static std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no fixed order, so the names are sorted before
        // they are compared with a list.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir m_dir;
};

TEST_F(CopyJobTest, AFullCopyCarriesTheSidecarAndTheRawOfAPair) {
    fs::copy_file(FormatSamplesDir() / "photo.heic", Source("IMG_1.heic"));
    WriteFileBytes(Source("IMG_1.heic.xmp"), "heic sidecar");
    WritePhoto(Source("IMG_2.jpg"), 32, 24);
    fs::copy_file(FormatSamplesDir() / "photo.dng", Source("IMG_2.dng"));
    WriteFileBytes(Source("IMG_2.dng.xmp"), "raw sidecar");
    // Different content under the wanted name forces a number. The raw and its sidecar must take
    // the same one, or the copied pair would no longer share a name.
    WritePhoto(fs::path(Target()) / "IMG_2.jpg", 8, 8); // taken: the pair goes as IMG_2-2
    CopyOptions options;
    options.archive = true;
    CopyJob job = PreparedJob(options);
    // The raw file is not passed in: it has to come along with IMG_2.jpg, just as the sidecars
    // come with their files.
    for (const char* name : {"IMG_1.heic", "IMG_2.jpg"}) {
        const CopyOutcome outcome = job.CopyPhoto(Source(name));
        ASSERT_TRUE(outcome.ok) << (job.Errors().empty() ? "" : job.Errors()[0].reason);
    }
    EXPECT_TRUE(job.Errors().empty());
    EXPECT_EQ(Names(Target()),
              (std::vector<std::string>{"IMG_1.heic", "IMG_1.heic.xmp", "IMG_2-2.dng",
                                        "IMG_2-2.dng.xmp", "IMG_2-2.jpg", "IMG_2.jpg"}));
    EXPECT_EQ(ReadFileBytes(fs::path(Target()) / "IMG_1.heic.xmp"), "heic sidecar");
    EXPECT_EQ(ReadFileBytes(fs::path(Target()) / "IMG_2-2.dng"),
              ReadFileBytes(FormatSamplesDir() / "photo.dng"));
    // The archive took the photos and their companions away.
    EXPECT_TRUE(Names(m_dir.Path() / "photos").empty());
}

TEST_F(CopyJobTest, AShrunkCopyOfAnotherFormatIsAJpeg) {
    // A 4000 x 3000 PNG: large enough to be shrunk.
    ASSERT_EQ(RunProgram("convert", {"-size", "4000x3000", "gradient:red-blue", Source("scan.png")})
                  .exitCode,
              0);
    // The sidecar is there to show that a shrunk copy goes without it: the final list of names
    // holds scan.jpg alone.
    WriteFileBytes(Source("scan.png.xmp"), "sidecar");
    CopyOptions options;
    options.shrink = true;
    CopyJob job = PreparedJob(options);
    const CopyOutcome outcome = job.CopyPhoto(Source("scan.png"));
    ASSERT_TRUE(outcome.ok) << (job.Errors().empty() ? "" : job.Errors()[0].reason);
    EXPECT_TRUE(outcome.shrunk);
    // The shrunk copy is written as a JPEG, so the extension changes with the content: scan.png
    // becomes scan.jpg.
    EXPECT_EQ(outcome.target, Target() + "/scan.jpg");
    const std::string bytes = ReadFileBytes(outcome.target);
    const JpegHeaderInfo header = ReadJpegHeader(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(header.width, kCopyShrinkWidth);
    EXPECT_EQ(Names(Target()), (std::vector<std::string>{"scan.jpg"}));
}

TEST_F(CopyJobTest, TakenNamesGetTheNextNumberAndStayUntouched) {
    WritePhoto(Source("IMG_0001.jpg"), 32, 24);
    // Both files differ from the photo, so neither can count as an earlier copy of it. Numbering
    // starts at 2 for the first clash, IMG_0001-2 is taken as well, and the copy becomes
    // IMG_0001-3.
    WriteFileBytes(fs::path(Target()) / "IMG_0001.jpg", "first");
    WriteFileBytes(fs::path(Target()) / "IMG_0001-2.jpg", "second");
    CopyJob job = PreparedJob({});
    const CopyOutcome outcome = job.CopyPhoto(Source("IMG_0001.jpg"));
    ASSERT_TRUE(outcome.ok) << (job.Errors().empty() ? "" : job.Errors()[0].reason);
    EXPECT_EQ(outcome.target, Target() + "/IMG_0001-3.jpg");
    EXPECT_EQ(ReadFileBytes(outcome.target), ReadFileBytes(Source("IMG_0001.jpg")));
    EXPECT_EQ(ReadFileBytes(fs::path(Target()) / "IMG_0001.jpg"), "first");
    EXPECT_EQ(ReadFileBytes(fs::path(Target()) / "IMG_0001-2.jpg"), "second");
    EXPECT_TRUE(fs::exists(Source("IMG_0001.jpg"))) << "no archive: the photo stays";
}

// A run killed after a copy took its name, before the photo left the Copy tab: the next
// run finds the same content under the name and counts the photo as copied, instead of
// making "NAME-2" beside it (with or without shrinking, archive or not).
TEST_F(CopyJobTest, AnIdenticalCopyAtTheTargetCountsAsCopied) {
    WritePhoto(Source("IMG_0001.jpg"), 1200, 800);
    for (const bool shrink : {false, true}) {
        for (const bool archive : {false, true}) {
            CopyOptions options;
            options.shrink = shrink;
            CopyJob first = PreparedJob(options);
            // CopyPhotoFile leaves the photo in place even with the archive on. The rounds rely on
            // that, since all four read the same source file.
            const CopyOutcome made = first.CopyPhotoFile(Source("IMG_0001.jpg"));
            ASSERT_TRUE(made.copied);
            // The first copy was made without the archive; only the repeated one has it switched
            // on, so both modes meet the same file at the target.
            options.archive = archive;
            CopyJob again = PreparedJob(options);
            const CopyOutcome outcome = again.CopyPhotoFile(Source("IMG_0001.jpg"));
            EXPECT_TRUE(outcome.copied) << shrink << archive;
            EXPECT_EQ(outcome.target, Target() + "/IMG_0001.jpg") << shrink << archive;
            EXPECT_EQ(Names(Target()), std::vector<std::string>{"IMG_0001.jpg"})
                << "shrink " << shrink << ", archive " << archive;
            // Clears the target for the next round; otherwise that round's first copy would
            // already find a file under the name.
            fs::remove(outcome.target);
        }
    }
}

TEST_F(CopyJobTest, AFolderOrALinkOfTheNameIsNeverWrittenThrough) {
    WritePhoto(Source("a.jpg"), 32, 24);
    WritePhoto(Source("b.jpg"), 32, 24);
    const fs::path outside = m_dir.Path() / "outside.jpg";
    WriteFileBytes(outside, "not to be touched");
    // Neither of these is a regular file. Copying into the folder would put the photo at
    // a.jpg/a.jpg, and writing through the link would overwrite a file outside the target, so both
    // names have to count as taken.
    fs::create_directory(fs::path(Target()) / "a.jpg");
    fs::create_symlink(outside, fs::path(Target()) / "b.jpg");
    CopyJob job = PreparedJob({});
    EXPECT_EQ(job.CopyPhoto(Source("a.jpg")).target, Target() + "/a-2.jpg");
    EXPECT_EQ(job.CopyPhoto(Source("b.jpg")).target, Target() + "/b-2.jpg");
    EXPECT_EQ(ReadFileBytes(outside), "not to be touched");
    EXPECT_TRUE(job.Errors().empty());
}

// One row of the table: name becomes part of the test's name, so it may hold only letters, digits
// and underscores; fileName goes in and want must come out.
struct NameCase {
    const char* name;
    const char* fileName;
    const char* want;
};
class CopyFileNames : public ::testing::TestWithParam<NameCase> {};
TEST_P(CopyFileNames, StayInsideTheFolder) {
    EXPECT_EQ(CopyFileName(GetParam().fileName), GetParam().want);
}
// Slashes, characters that some disks refuse and control characters each turn into one underscore,
// while dots within a name stay: "../../etc/passwd" gives ".._.._etc_passwd". A name that is empty
// or consists of one or two dots becomes "_" as a whole, since it would otherwise mean a folder.
INSTANTIATE_TEST_SUITE_P(Table, CopyFileNames,
                         ::testing::Values(NameCase{"plain", "IMG_0001.jpg", "IMG_0001.jpg"},
                                           NameCase{"slashes", "../../etc/passwd",
                                                    ".._.._etc_passwd"},
                                           NameCase{"parent", "..", "_"},
                                           NameCase{"self", ".", "_"}, NameCase{"empty", "", "_"},
                                           NameCase{"disk_forbidden", "a\\b:c*d?e\"f<g>h|i.jpg",
                                                    "a_b_c_d_e_f_g_h_i.jpg"},
                                           NameCase{"control", "new\nline.jpg", "new_line.jpg"}),
                         [](const auto& info) { return std::string(info.param.name); });

// want is the size of the copy and reencoded tells whether it was written anew. Both are needed,
// because a photo can be encoded again without changing its size.
struct ShrinkCase {
    const char* name;
    int width;
    int height;
    ImageSize want;
    bool reencoded;
};
// WithParamInterface adds the parameter to the existing fixture. TestWithParam would bring in a
// second ::testing::Test base beside the one of CopyJobTest.
class Shrinking : public CopyJobTest, public ::testing::WithParamInterface<ShrinkCase> {};
TEST_P(Shrinking, FitsLargePhotosAndCopiesSmallOnesUnchanged) {
    const ShrinkCase& c = GetParam();
    WritePhoto(Source("photo.jpg"), c.width, c.height);
    CopyOptions options;
    options.shrink = true;
    CopyJob job = PreparedJob(options);
    const CopyOutcome outcome = job.CopyPhoto(Source("photo.jpg"));
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.target, Target() + "/photo.jpg") << "under its own name";
    EXPECT_EQ(outcome.shrunk, c.reencoded);
    const WrittenJpeg copy = ReadWrittenJpeg(outcome.target);
    EXPECT_EQ(copy.size, c.want);
    EXPECT_TRUE(copy.keepsComment);
    // The size alone does not show whether a photo was encoded again, so the first quantisation
    // value is checked for a new copy and the exact bytes for an unchanged one.
    if (c.reencoded) {
        EXPECT_EQ(copy.firstQuant, kQuality65FirstValue);
    } else {
        EXPECT_EQ(ReadFileBytes(outcome.target), ReadFileBytes(Source("photo.jpg")));
    }
}
// The result fits into 800 x 600 with its proportions kept: 1200 x 800 becomes 800 x 533 (800 *
// 800 / 1200 = 533.3), and 800 x 1200 becomes 400 x 600. Reaching either limit is enough for a new
// encoding, so 700 x 600 and 800 x 100 are written anew at their own size, while 640 x 480 is
// below both and is copied byte for byte.
INSTANTIATE_TEST_SUITE_P(Table, Shrinking,
                         ::testing::Values(ShrinkCase{"wide", 1200, 800, {800, 533}, true},
                                           ShrinkCase{"tall", 800, 1200, {400, 600}, true},
                                           ShrinkCase{"small", 640, 480, {640, 480}, false},
                                           ShrinkCase{"high_enough", 700, 600, {700, 600}, true},
                                           ShrinkCase{"wide_enough", 800, 100, {800, 100}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A portrait photo stored landscape with the camera's tag 6 is shrunk as it stands: a
// portrait copy, whose tag says 1 since its pixels are upright.
TEST_F(CopyJobTest, ATaggedPortraitIsShrunkUprightWithTagOne) {
    WritePhoto(Source("plain.jpg"), 1200, 800);
    // Tag 6 means the stored pixels need a quarter turn to be upright. The 1200 x 800 pixels
    // therefore show an 800 x 1200 photo, which shrinks to 400 x 600. Without the turn the copy
    // would be 800 x 533.
    WriteFileBytes(Source("photo.jpg"),
                   test::WithOrientationTag(ReadFileBytes(Source("plain.jpg")), 6));
    CopyOptions options;
    options.shrink = true;
    CopyJob job = PreparedJob(options);
    const CopyOutcome outcome = job.CopyPhoto(Source("photo.jpg"));
    ASSERT_TRUE(outcome.ok);
    ASSERT_TRUE(outcome.shrunk);
    const std::string copy = ReadFileBytes(outcome.target);
    // A tag of 6 left on upright pixels would make viewers turn the photo a second time.
    EXPECT_EQ(JpegOrientationTag({reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size()}),
              1);
    // Read as a program that ignores the tag reads it: the pixels themselves are portrait.
    const JpegHeaderInfo header =
        ReadJpegHeader({reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size()});
    EXPECT_EQ(header.width, 400);
    EXPECT_EQ(header.height, 600);
}

// The name says JPEG but the content cannot be decoded. Shrinking then falls back to a plain copy
// with the same bytes, and the photo does not count as failed.
TEST_F(CopyJobTest, AFileThatIsNoPhotoIsCopiedAsItIsWhenShrinking) {
    WriteFileBytes(Source("notes.jpg"), "plain text, not a JPEG");
    CopyOptions options;
    options.shrink = true;
    CopyJob job = PreparedJob(options);
    const CopyOutcome outcome = job.CopyPhoto(Source("notes.jpg"));
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(ReadFileBytes(outcome.target), "plain text, not a JPEG");
}

TEST_F(CopyJobTest, APlainCopyKeepsThePhotosTime) {
    WritePhoto(Source("a.jpg"), 32, 24);
    // A day earlier than the file was written, so a copy that merely got the current time cannot
    // pass by chance.
    const fs::file_time_type then = fs::last_write_time(Source("a.jpg")) - std::chrono::hours(24);
    fs::last_write_time(Source("a.jpg"), then);
    CopyJob job = PreparedJob({});
    const CopyOutcome outcome = job.CopyPhoto(Source("a.jpg"));
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(fs::last_write_time(outcome.target), then);
    EXPECT_EQ(Names(Target()), std::vector<std::string>{"a.jpg"}) << "no temporary file left";
}

struct ArchiveCase {
    const char* name;
    bool shrink;
    ImageSize want;
};
class Archive : public CopyJobTest, public ::testing::WithParamInterface<ArchiveCase> {};
TEST_P(Archive, DeletesThePhotoOnlyAfterItsCopyIsThere) {
    WritePhoto(Source("a.jpg"), 1200, 800);
    // Read before the copy, since the archive deletes the source and nothing would be left to
    // compare with.
    const std::string original = ReadFileBytes(Source("a.jpg"));
    CopyOptions options;
    options.archive = true;
    options.shrink = GetParam().shrink;
    CopyJob job = PreparedJob(options);
    const CopyOutcome outcome = job.CopyPhoto(Source("a.jpg"));
    ASSERT_TRUE(outcome.ok);
    EXPECT_TRUE(outcome.sourceDeleted);
    EXPECT_FALSE(fs::exists(Source("a.jpg")));
    EXPECT_EQ(ReadWrittenJpeg(outcome.target).size, GetParam().want);
    // A shrunk copy has other bytes by design, so its size is the check there; a plain one has to
    // match the original exactly.
    if (!GetParam().shrink) {
        EXPECT_EQ(ReadFileBytes(outcome.target), original);
    }
}
INSTANTIATE_TEST_SUITE_P(Table, Archive,
                         ::testing::Values(ArchiveCase{"plain", false, {1200, 800}},
                                           ArchiveCase{"shrunk", true, {800, 533}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The error names the path the copy would have had, and its reason names the photo that could not
// be read. A failed read also leaves nothing in the target, not even an empty file.
TEST_F(CopyJobTest, AMissingPhotoIsAFailureNamingTheTarget) {
    CopyOptions options;
    options.archive = true;
    CopyJob job = PreparedJob(options);
    const CopyOutcome outcome = job.CopyPhoto(Source("gone.jpg"));
    EXPECT_FALSE(outcome.ok);
    ASSERT_EQ(job.Errors().size(), 1u);
    EXPECT_EQ(job.Errors()[0].target, Target() + "/gone.jpg");
    EXPECT_NE(job.Errors()[0].reason.find(Source("gone.jpg")), std::string::npos);
    EXPECT_TRUE(Names(Target()).empty());
}

TEST_F(CopyJobTest, WithoutATargetFolderNothingIsWrittenAnywhere) {
    WritePhoto(Source("a.jpg"), 32, 24);
    // Built directly because PreparedJob would fill in a target folder.
    CopyJob job(CopyOptions{});
    const CopyOutcome outcome = job.CopyPhoto(Source("a.jpg"));
    EXPECT_FALSE(outcome.ok);
    // An empty folder joined with "/" and the name would give this path in the root folder, so the
    // job has to refuse before it builds a path.
    EXPECT_FALSE(fs::exists("/a.jpg"));
    ASSERT_EQ(job.Errors().size(), 1u);
    EXPECT_NE(job.Errors()[0].reason.find("no target folder"), std::string::npos);
}

// existing is what already stands under the subfolder's name before Prepare. An empty want means
// that the copies go into the target folder itself.
struct SubfolderCase {
    const char* name;
    const char* subfolder;
    const char* existing; // "dir", "file" or ""
    const char* want;     // relative to the target folder
};
class Subfolders : public CopyJobTest, public ::testing::WithParamInterface<SubfolderCase> {};
TEST_P(Subfolders, StayInsideTheTargetFolder) {
    const SubfolderCase& c = GetParam();
    if (std::string(c.existing) == "dir")
        fs::create_directory(fs::path(Target()) / c.subfolder);
    if (std::string(c.existing) == "file")
        WriteFileBytes(fs::path(Target()) / c.subfolder, "a file");
    CopyOptions options;
    options.subfolderName = c.subfolder;
    CopyJob job = PreparedJob(options);
    const std::string want(c.want);
    // If a file holds the name, no folder can be made there and the job falls back to the target
    // folder. In each case Folder() has to exist once the job is prepared.
    EXPECT_EQ(job.Folder(), want.empty() ? Target() : Target() + "/" + want);
    EXPECT_TRUE(fs::is_directory(job.Folder()));
}
// The subfolder's name follows the same rules as a file name: "../../x" becomes the single folder
// ".._.._x" and ".." becomes "_", so no entry leads out of the target.
INSTANTIATE_TEST_SUITE_P(Table, Subfolders,
                         ::testing::Values(SubfolderCase{"created", "Copied Photos", "",
                                                         "Copied Photos"},
                                           SubfolderCase{"existing_folder", "Trip", "dir", "Trip"},
                                           SubfolderCase{"a_file_has_the_name", "Trip", "file", ""},
                                           SubfolderCase{"climbing_out", "../../x", "", ".._.._x"},
                                           SubfolderCase{"parent", "..", "", "_"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyJobTest, TheInstallerStartsOnlyWhenAskedAndTheFolderIsWritable) {
    std::vector<std::string> started;
    // Stands in for the real start and notes the folder it gets. An empty string reports success;
    // other text would be the reason of a failure.
    auto record = [&](const std::string& folder) {
        started.push_back(folder);
        return std::string();
    };
    CopyJob without = PreparedJob({});
    EXPECT_FALSE(without.CopyInstaller(record));
    CopyOptions options;
    options.copyInstaller = true;
    options.subfolderName = "Disk";
    CopyJob with = PreparedJob(options);
    EXPECT_TRUE(with.CopyInstaller(record));
    // One entry shows both halves: the job without the option did not call the function, and the
    // other passed its subfolder rather than the plain target.
    EXPECT_EQ(started, std::vector<std::string>{Target() + "/Disk"});
    EXPECT_TRUE(with.Errors().empty());
}

// The test program's folder has no kestrova-setup: the start fails with the program's path
// and the system's reason, and the job records it among its errors.
TEST_F(CopyJobTest, AnInstallerThatCannotStartNamesTheProgramAndTheReason) {
    const std::string program = ProgramFolder() + "/kestrova-setup";
    ASSERT_FALSE(fs::exists(program));
    EXPECT_EQ(StartInstallerCopy(Target()), program + ": No such file or directory");
    CopyOptions options;
    options.copyInstaller = true;
    CopyJob job = PreparedJob(options);
    // Called without a function, the job uses the real start, so this takes the same failing path
    // as StartInstallerCopy above.
    EXPECT_FALSE(job.CopyInstaller());
    ASSERT_EQ(job.Errors().size(), 1u);
    EXPECT_EQ(job.Errors()[0].reason,
              InstallerCopyFailure(Target(), program + ": No such file or directory"));
}

TEST_F(CopyJobTest, AFullDiskFailsTheCopyAndKeepsThePhoto) {
    SmallDisk disk(m_dir.Path() / "disk", "size=64k");
    KESTROVA_REQUIRE_MOUNTED(disk);
    WritePhoto(Source("big.jpg"), 1200, 800); // well over 64 KB
    // Guards the test itself: a photo that fitted on the disk would be copied and then deleted by
    // the archive.
    ASSERT_GT(fs::file_size(Source("big.jpg")), 64u * 1024);
    const std::string original = ReadFileBytes(Source("big.jpg"));
    CopyOptions options;
    // PreparedJob keeps a folder that is already set, so this job writes to the small disk.
    options.targetFolder = (m_dir.Path() / "disk").string();
    options.archive = true;
    CopyJob job = PreparedJob(options);
    const CopyOutcome outcome = job.CopyPhoto(Source("big.jpg"));
    EXPECT_FALSE(outcome.ok);
    ASSERT_EQ(job.Errors().size(), 1u);
    EXPECT_NE(job.Errors()[0].reason.find("No space left on device"), std::string::npos)
        << job.Errors()[0].reason;
    // The archive is on, so this shows that a failed copy stops the deletion. The bytes are
    // compared because mere existence would not reveal a damaged photo.
    EXPECT_EQ(ReadFileBytes(Source("big.jpg")), original);
    EXPECT_TRUE(Names(m_dir.Path() / "disk").empty()) << "no partial copy is left";
}

} // namespace
} // namespace kestrova::test
