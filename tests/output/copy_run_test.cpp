// The copy dialog's rules and histories, and whole copy runs over the Copy tab: the tab
// shrinking as photos are copied, the archive leaving the catalog, a failure stopping the
// run, a full target disk, and the end of the run.

#include "app/transfer_progress.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "output/copy_photos.h"
#include "platform/special_folders.h"
#include "share_test_support.h"
#include "support/child_process.h"
#include "support/ci_and_users.h"

#include <gtest/gtest.h>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;

// Drives the options form and RunCopyPhotos against a real catalog and real files, with the
// dialog, the preferences and the hooks replaced by recorders. AddToCopyTab writes a photo and
// flags it for the tab; a test then sets CopyOptions, runs the copy and compares the files, the
// catalog rows and what was recorded. Several tests first build the state that a killed run leaves
// behind and check that the next run completes it. The others cover the histories, the questions
// before a run, and the failures that stop one.
class CopyRun : public ::testing::Test {
protected:
    CopyRun() {
        fs::create_directories(m_dir.Path() / "photos");
        fs::create_directories(m_dir.Path() / "target");
        m_catalog.Open(m_dir.File("tarnwell.db"));
    }
    std::string Source(const std::string& name) const {
        return (m_dir.Path() / "photos" / name).string();
    }
    std::string Target() const { return (m_dir.Path() / "target").string(); }
    // Writes the file before adding it, so the catalog row points at a real photo. The default 32
    // x 24 is below the shrink limits, so such a photo keeps its size even when shrinking is on.
    std::int32_t AddToCopyTab(const std::string& name, int width = 32, int height = 24) {
        WritePhoto(Source(name), width, height);
        AssetRef photo = m_catalog.AddAsset(Source(name), false);
        photo.SetFlag(kFlagToCopy, true);
        return photo.AssetID();
    }

    // The environment gets its path from m_dir, and the catalog is opened inside that folder, so
    // m_dir must stay declared first and is destroyed last.
    TempDir m_dir;
    ScopedUserEnvironment m_environment{m_dir.Path()};
    PhotoCatalog m_catalog;
    MemoryPreferences m_preferences;
    RecordingDialog m_dialog;
};

// Histories and the dialog's checks.

TEST_F(CopyRun, OpeningTheDialogSeedsEmptyHistories) {
    CopyOptionsForm form(m_catalog, m_preferences, m_dialog);
    // Neither history has been written yet, so each starts with one entry: the desktop folder and
    // the default subfolder name.
    EXPECT_EQ(form.PathHistory(), std::vector<std::string>{DesktopFolder()});
    EXPECT_EQ(form.SubfolderHistory(), std::vector<std::string>{kDefaultCopySubfolder});
    EXPECT_FALSE(form.ShrinkBox());
}

TEST_F(CopyRun, AHistoryHoldsTheMostRecentFirst) {
    // Six entries fill the path history exactly; the steps below depend on the list being full.
    for (const char* text : {"/a", "/b", "/c", "/d", "/e", "/f"})
        AddToCopyHistory(m_catalog, kCopyPathHistory, kCopyPathHistoryMaximum, text);
    EXPECT_EQ(ReadCopyHistory(m_catalog, kCopyPathHistory, kCopyPathHistoryMaximum),
              (std::vector<std::string>{"/f", "/e", "/d", "/c", "/b", "/a"}));
    // An entry used again moves to the front and is not listed twice, so the list keeps its length
    // and nothing drops out.
    AddToCopyHistory(m_catalog, kCopyPathHistory, kCopyPathHistoryMaximum, "/c");
    EXPECT_EQ(ReadCopyHistory(m_catalog, kCopyPathHistory, kCopyPathHistoryMaximum),
              (std::vector<std::string>{"/c", "/f", "/e", "/d", "/b", "/a"}));
    // A new text in a full list pushes out the oldest: /g goes to the front and /a is gone.
    AddToCopyHistory(m_catalog, kCopyPathHistory, kCopyPathHistoryMaximum, "/g");
    EXPECT_EQ(ReadCopyHistory(m_catalog, kCopyPathHistory, kCopyPathHistoryMaximum),
              (std::vector<std::string>{"/g", "/c", "/f", "/e", "/d", "/b"}))
        << "a full list drops its last entry";
    // Reading through a second catalog object shows that the history is in the database and not
    // merely in memory.
    m_catalog.Close();
    PhotoCatalog reopened;
    reopened.Open(m_dir.File("tarnwell.db"));
    EXPECT_EQ(ReadCopyHistory(reopened, kCopyPathHistory, kCopyPathHistoryMaximum).front(), "/g");
}

TEST_F(CopyRun, AMissingFolderIsRefusedButStaysInTheHistory) {
    CopyOptionsForm form(m_catalog, m_preferences, m_dialog);
    const std::string missing = m_dir.File("nowhere");
    form.TargetTextChanged(missing);
    // The shrink box is the argument set to true here. Its stored value is checked below although
    // the start was refused, because the boxes are saved before the folder is looked at.
    EXPECT_FALSE(form.StartCopying(missing, false, "", true, false, false));
    EXPECT_EQ(m_dialog.texts, std::vector<std::string>{LoadString(kCopyFolderMissingText)});
    // A missing folder may only be a disk that is not connected, so the path stays available. A
    // path that exists but cannot take copies is removed, as the next test shows.
    EXPECT_EQ(form.PathHistory().front(), missing);
    EXPECT_TRUE(m_preferences.ReadBool(kCopyDownsizeKey)) << "the boxes are stored first";
}

TEST_F(CopyRun, AFolderThatCannotBeWrittenLeavesTheHistory) {
    CopyOptionsForm form(m_catalog, m_preferences, m_dialog);
    const std::string file = m_dir.File("a-file");
    WriteFileBytes(file, "not a folder");
    form.TargetTextChanged(file);
    EXPECT_FALSE(form.StartCopying(file, false, "", false, false, false));
    EXPECT_EQ(m_dialog.texts, std::vector<std::string>{LoadString(kCopyFolderNotWritableText) +
                                                       "\n\n" + file + ": not a folder"});
    // TargetTextChanged and the refused start leave no trace of the path; the history is back to
    // the seeded desktop folder.
    EXPECT_EQ(form.PathHistory(), std::vector<std::string>{DesktopFolder()});
}

TEST_F(CopyRun, TheWritabilityTestReplacesNothing) {
    // A file of the user's under this odd name must survive the check with its content. The count
    // of one below also shows that the check leaves no file of its own behind.
    WriteFileBytes(fs::path(Target()) / "x###x", "the user's own file");
    EXPECT_EQ(CheckCopyTarget(Target()), CopyTargetCheck::kUsable);
    EXPECT_EQ(ReadFileBytes(fs::path(Target()) / "x###x"), "the user's own file");
    EXPECT_EQ(std::distance(fs::directory_iterator(Target()), fs::directory_iterator()), 1);
}

// asked tells whether the question must appear, and accepted whether StartCopying returns options.
// With asked false the prepared answer is not used.
struct QuestionCase {
    const char* name;
    bool shrink;
    bool archive;
    bool answer;
    bool asked;
    bool accepted;
};
class ArchiveQuestion : public CopyRun, public ::testing::WithParamInterface<QuestionCase> {};
TEST_P(ArchiveQuestion, ComesOnlyBeforeDeletingShrunkCopiesOriginals) {
    const QuestionCase& c = GetParam();
    m_dialog.answers = {c.answer};
    CopyOptionsForm form(m_catalog, m_preferences, m_dialog);
    const auto options = form.StartCopying(Target(), true, "Trip", c.shrink, c.archive, false);
    EXPECT_EQ(options.has_value(), c.accepted);
    EXPECT_EQ(m_dialog.texts.size(), c.asked ? 1u : 0u);
    if (c.asked) {
        EXPECT_EQ(m_dialog.texts[0], LoadString(kCopyArchiveShrinkQuestion));
    }
    // Cancelling leaves the preference unwritten, so the question comes before the boxes are
    // stored. A refused folder, in contrast, is noticed after they are stored.
    EXPECT_EQ(m_preferences.Exists(kCopyNewFolderKey), c.accepted);
    if (options) {
        EXPECT_EQ(options->subfolderName, "Trip");
        EXPECT_EQ(form.PathHistory().front(), Target());
        EXPECT_EQ(form.SubfolderHistory().front(), "Trip");
    }
}
// Only shrinking and archiving together raise the question, because the full-size originals would
// be lost. Either one alone goes through unasked, even though the prepared answer is false.
INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveQuestion,
    ::testing::Values(QuestionCase{"archive_alone", false, true, false, false, true},
                      QuestionCase{"shrink_alone", true, false, false, false, true},
                      QuestionCase{"both_ok", true, true, true, true, true},
                      QuestionCase{"both_cancel", true, true, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Whole runs.

class RecordingProgress final : public TransferProgress {
public:
    bool SetPhotoCount(int count) override {
        events.push_back("count " + std::to_string(count));
        return true;
    }
    bool BeginPhoto(int index, const TransferPhoto& photo) override {
        events.push_back("begin " + std::to_string(index) + " " + photo.fileName);
        return true;
    }
    bool SetPhotoPercent(int percent) override {
        events.push_back("percent " + std::to_string(percent));
        return true;
    }
    // The calls above also return true, so nothing recorded here asks the run to stop.
    bool IsCancelled() override { return false; }
    std::vector<std::string> events;
};

// What the hooks were called with, in order. tabChanges and archivedRuns count calls, which tells
// a hook called per photo from one called once per run.
struct Recorded {
    std::vector<std::string> opened;
    std::vector<std::int32_t> leaving;
    int tabChanges = 0;
    int archivedRuns = 0;
    std::vector<std::string> installers;
};
// The hooks hold a reference to r, so the Recorded object has to outlive them. The tests declare
// it before they build the hooks.
CopyRunHooks RecordingHooks(Recorded& r) {
    CopyRunHooks hooks;
    hooks.openFolder = [&r](const std::string& folder) { r.opened.push_back(folder); };
    hooks.beforeArchive = [&r](std::int32_t id) { r.leaving.push_back(id); };
    hooks.tabChanged = [&r] { ++r.tabChanges; };
    hooks.photosArchived = [&r] { ++r.archivedRuns; };
    hooks.startInstaller = [&r](const std::string& folder) {
        r.installers.push_back(folder);
        // An empty string means that the installer started; text would be shown to the user as the
        // reason of a failure.
        return std::string();
    };
    return hooks;
}

TEST_F(CopyRun, CopiesTheTabInOrderAndOpensTheFolder) {
    AddToCopyTab("a.jpg");
    AddToCopyTab("b.jpg");
    RecordingProgress progress;
    Recorded recorded;
    CopyOptions options;
    options.targetFolder = Target();
    options.subfolderName = "Copied Photos";
    options.copyInstaller = true;
    const CopyRunResult result =
        RunCopyPhotos(m_catalog, options, &progress, m_dialog, RecordingHooks(recorded));
    const std::string folder = Target() + "/Copied Photos";
    EXPECT_EQ(result.copies,
              (std::vector<std::pair<std::string, std::string>>{
                  {Source("a.jpg"), folder + "/a.jpg"}, {Source("b.jpg"), folder + "/b.jpg"}}));
    // Positions count from 0, and the total comes before the first photo. Each photo gives one
    // percent event here, at 100.
    EXPECT_EQ(progress.events, (std::vector<std::string>{"count 2", "begin 0 a.jpg", "percent 100",
                                                         "begin 1 b.jpg", "percent 100"}));
    EXPECT_TRUE(CopyTabPhotos(m_catalog).empty());
    EXPECT_EQ(m_catalog.CountRows("Asset"), 2) << "without archive the photos stay";
    EXPECT_EQ(recorded.opened, std::vector<std::string>{folder});
    EXPECT_EQ(recorded.installers, std::vector<std::string>{folder});
    // The tab is reported as changed once per copied photo, while the folder is opened once for
    // the whole run. The archive hook stays silent because nothing left the catalog.
    EXPECT_EQ(recorded.tabChanges, 2);
    EXPECT_EQ(recorded.archivedRuns, 0);
    EXPECT_TRUE(m_dialog.texts.empty());
}

// An installer copy that cannot start is said with the folder and the reason, not dropped.
TEST_F(CopyRun, AnInstallerCopyThatDoesNotStartIsSaidWithTheReason) {
    AddToCopyTab("a.jpg");
    Recorded recorded;
    CopyRunHooks hooks = RecordingHooks(recorded);
    // Replaces the recording hook. The returned text is a reason, so installerStarted must be
    // false and the dialog must show both the folder and this text.
    hooks.startInstaller = [](const std::string&) {
        return std::string("/opt/k/kestrova-setup: No such file or directory");
    };
    CopyOptions options;
    options.targetFolder = Target();
    options.copyInstaller = true;
    const CopyRunResult result = RunCopyPhotos(m_catalog, options, nullptr, m_dialog, hooks);
    EXPECT_FALSE(result.installerStarted);
    EXPECT_TRUE(fs::exists(Target() + "/a.jpg")) << "the photos are copied all the same";
    ASSERT_EQ(m_dialog.texts.size(), 1u);
    EXPECT_NE(m_dialog.texts[0].find("The installer copy into " + Target() + " did not complete"),
              std::string::npos)
        << m_dialog.texts[0];
    EXPECT_NE(m_dialog.texts[0].find("/opt/k/kestrova-setup: No such file or directory"),
              std::string::npos)
        << m_dialog.texts[0];
}

TEST_F(CopyRun, AnArchiveTakesThePhotosOutOfTheCatalog) {
    const std::int32_t a = AddToCopyTab("a.jpg", 1200, 800);
    const std::int32_t b = AddToCopyTab("b.jpg");
    Recorded recorded;
    CopyOptions options;
    options.targetFolder = Target();
    options.archive = true;
    options.shrink = true;
    const CopyRunResult result =
        RunCopyPhotos(m_catalog, options, nullptr, m_dialog, RecordingHooks(recorded));
    EXPECT_EQ(result.archived, 2);
    // The hook gets the ids in tab order, one per photo. photosArchived is called once for the two
    // of them.
    EXPECT_EQ(recorded.leaving, (std::vector<std::int32_t>{a, b}));
    EXPECT_EQ(recorded.archivedRuns, 1);
    EXPECT_EQ(m_catalog.CountRows("Asset"), 0);
    EXPECT_FALSE(fs::exists(Source("a.jpg")));
    // The archive keeps the shrunk copy: 1200 x 800 becomes 800 x 533, while the 32 x 24 photo is
    // small enough to keep its size.
    EXPECT_EQ(ReadWrittenJpeg(Target() + "/a.jpg").size, (ImageSize{800, 533}));
    EXPECT_EQ(ReadWrittenJpeg(Target() + "/b.jpg").size, (ImageSize{32, 24}));
}

// Clips go as they are, shrunk or not, with their sidecars; a Live Photo's still takes its
// clip and the clip's sidecar along; an archive moves them all and leaves nothing behind.
TEST_F(CopyRun, ClipsAndLivePhotosTravelWithTheirSidecarsAndAreNeverReencoded) {
    for (const bool archive : {false, true}) {
        SCOPED_TRACE(archive ? "archive" : "copy");
        const std::string clip = Source("IMG_0003.MOV");
        // The copying round leaves its sources in place, so the archive round finds these files
        // again and has to be allowed to overwrite them.
        fs::copy_file(ClipsDir() / "portrait.mov", clip, fs::copy_options::overwrite_existing);
        WriteFileBytes(clip + ".xmp", "<x:xmpmeta>clip</x:xmpmeta>");
        const std::string still = Source("IMG_0042.JPG");
        fs::copy_file(ClipsDir() / "IMG_0042.JPG", still, fs::copy_options::overwrite_existing);
        const std::string live = Source("IMG_0042.MOV");
        fs::copy_file(ClipsDir() / "IMG_0042.MOV", live, fs::copy_options::overwrite_existing);
        WriteFileBytes(live + ".xmp", "<x:xmpmeta>live</x:xmpmeta>");
        const std::string clipBytes = ReadFileBytes(clip);
        const std::string liveBytes = ReadFileBytes(live);
        // The clip of the Live Photo is not added to the catalog. It can only reach the target by
        // travelling with its still, and its sidecar by travelling with the clip.
        for (const std::string& path : {clip, still})
            m_catalog.AddAsset(path, false).SetFlag(kFlagToCopy, true);
        // Each round has a folder of its own, so the second cannot take the first one's equal
        // files for its copies.
        const std::string target = Target() + (archive ? "/archived" : "/copied");
        fs::create_directories(target);
        CopyOptions options;
        options.targetFolder = target;
        options.shrink = true;
        options.archive = archive;
        Recorded recorded;
        m_dialog.answers = {true};
        RunCopyPhotos(m_catalog, options, nullptr, m_dialog, RecordingHooks(recorded));
        EXPECT_EQ(FileNames(target),
                  (std::vector<std::string>{"IMG_0003.MOV", "IMG_0003.MOV.xmp", "IMG_0042.JPG",
                                            "IMG_0042.MOV", "IMG_0042.MOV.xmp"}));
        EXPECT_EQ(ReadFileBytes(target + "/IMG_0003.MOV"), clipBytes);
        EXPECT_EQ(ReadFileBytes(target + "/IMG_0042.MOV"), liveBytes);
        EXPECT_EQ(ReadFileBytes(target + "/IMG_0003.MOV.xmp"), "<x:xmpmeta>clip</x:xmpmeta>");
        EXPECT_EQ(ReadFileBytes(target + "/IMG_0042.MOV.xmp"), "<x:xmpmeta>live</x:xmpmeta>");
        EXPECT_EQ(
            FileNames(m_dir.Path() / "photos"),
            archive ? std::vector<std::string>{}
                    : (std::vector<std::string>{"IMG_0003.MOV", "IMG_0003.MOV.xmp", "IMG_0042.JPG",
                                                "IMG_0042.MOV", "IMG_0042.MOV.xmp"}));
        // The copying round leaves both rows in the catalog, and they have to go before the next
        // round adds the same paths. After the archive round the rows may be gone already, hence
        // the check.
        for (const std::string& path : {clip, still})
            if (const AssetRef row = m_catalog.FindAssetByPath(path); row.IsValid())
                m_catalog.DeleteAsset(row.AssetID());
    }
}

// A run killed after its copy took a name but before the catalog let the photo go: the
// next archive run takes that copy instead of making "NAME-2" beside it.
TEST_F(CopyRun, AnArchiveTakesTheCopyAKilledRunLeft) {
    for (const bool shrink : {false, true}) {
        // Starts each round with an empty target, so the shrunk round does not find the full-size
        // copy of the first. AddToCopyTab writes the source again, since the archive deleted it.
        fs::remove_all(Target());
        fs::create_directories(Target());
        const std::int32_t a = AddToCopyTab("a.jpg", 1200, 800);
        CopyOptions options;
        options.targetFolder = Target();
        options.archive = true;
        options.shrink = shrink;
        {
            // The killed run's copy: what the same job writes.
            CopyOptions copyOnly = options;
            // The earlier job must leave the photo and its catalog row in place, which is the
            // state of a run that stopped right after the copy.
            copyOnly.archive = false;
            CopyJob earlier(copyOnly);
            ASSERT_TRUE(earlier.CopyPhoto(Source("a.jpg")).ok);
        }
        const std::string copy = ReadFileBytes(Target() + "/a.jpg");
        Recorded recorded;
        const CopyRunResult result =
            RunCopyPhotos(m_catalog, options, nullptr, m_dialog, RecordingHooks(recorded));
        EXPECT_TRUE(result.errors.empty()) << shrink;
        EXPECT_EQ(FileNames(Target(), false), std::vector<std::string>{"a.jpg"}) << shrink;
        // The copy has to be the one found there, untouched. For the shrunk round this means that
        // the run recognises its own shrunk result and does not just compare the target with the
        // original.
        EXPECT_EQ(ReadFileBytes(Target() + "/a.jpg"), copy) << shrink;
        EXPECT_FALSE(fs::exists(Source("a.jpg"))) << shrink;
        EXPECT_FALSE(m_catalog.FindAssetByID(a).IsValid()) << shrink;
    }
}

// Without the archive too, the very copy already under the name (a run killed before the
// photo left the tab) is the photo's copy: no "a-2.jpg" beside it, and the tab empties.
TEST_F(CopyRun, APlainCopyNextToAnEqualFileCountsItAsTheCopy) {
    AddToCopyTab("a.jpg");
    // The same bytes under the same name. A file with other content would instead push the copy to
    // a-2.jpg.
    fs::copy_file(Source("a.jpg"), Target() + "/a.jpg");
    CopyOptions options;
    options.targetFolder = Target();
    Recorded recorded;
    const CopyRunResult result =
        RunCopyPhotos(m_catalog, options, nullptr, m_dialog, RecordingHooks(recorded));
    ASSERT_EQ(result.copies.size(), 1u);
    EXPECT_EQ(result.copies[0].second, Target() + "/a.jpg");
    EXPECT_FALSE(fs::exists(Target() + "/a-2.jpg"));
    // The photo counts as copied although no new file was written, so its flag is cleared like
    // after a normal copy.
    EXPECT_EQ(PhotoSet(&m_catalog, kSetToCopy).Count(), 0);
}

// A run killed after the catalog let the photo go but before its file was deleted: the
// catalog still names the file, and the next run deletes it, unless the copy is gone or
// the photo is back in the catalog.
TEST_F(CopyRun, TheNextRunDeletesTheFilesAKilledArchiveLeft) {
    // Three entries, each with a different right answer: done.jpg has its copy and no catalog row,
    // nocopy.jpg has no copy, and back.jpg has its copy but is in the catalog again. Only the
    // first may be deleted.
    WritePhoto(Source("done.jpg"), 32, 24);
    fs::copy_file(Source("done.jpg"), Target() + "/done.jpg");
    WritePhoto(Source("nocopy.jpg"), 32, 24);
    WritePhoto(Source("back.jpg"), 32, 24);
    fs::copy_file(Source("back.jpg"), Target() + "/back.jpg");
    m_catalog.AddAsset(Source("back.jpg"), false);
    // An entry is the photo's path, a tab character and the path of its copy. The run needs the
    // second part to see whether the copy is still there.
    for (const char* name : {"done.jpg", "nocopy.jpg", "back.jpg"})
        ArchivedPhotoList(m_catalog).Add(Source(name) + "\t" + Target() + "/" + name);
    CopyOptions options;
    options.targetFolder = Target();
    options.archive = true;
    Recorded recorded;
    // No photo is flagged for copying, so all this run has to do is finish the leftovers.
    RunCopyPhotos(m_catalog, options, nullptr, m_dialog, RecordingHooks(recorded));
    EXPECT_FALSE(fs::exists(Source("done.jpg")));
    EXPECT_TRUE(fs::exists(Source("nocopy.jpg"))) << "never deleted without its copy";
    EXPECT_TRUE(fs::exists(Source("back.jpg"))) << "the catalog has it again";
    // The list is emptied for the two kept photos as well, so a later run does not judge them
    // again.
    EXPECT_EQ(ArchivedPhotoList(m_catalog).Count(), 0);
}

TEST_F(CopyRun, AFailureStopsTheRunAndLeavesTheRestInTheTab) {
    AddToCopyTab("a.jpg");
    const std::int32_t b = AddToCopyTab("b.jpg");
    const std::int32_t c = AddToCopyTab("c.jpg");
    // The file goes after it was flagged, so the run learns of it only when it tries to read
    // b.jpg.
    fs::remove(Source("b.jpg"));
    Recorded recorded;
    CopyOptions options;
    options.targetFolder = Target();
    options.archive = true;
    const CopyRunResult result =
        RunCopyPhotos(m_catalog, options, nullptr, m_dialog, RecordingHooks(recorded));
    EXPECT_EQ(result.copies.size(), 1u);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].target, Target() + "/b.jpg");
    // a.jpg was copied and has left the tab. b.jpg failed, and c.jpg was not tried after it, so
    // both are still flagged and the next run can take them up.
    EXPECT_EQ(CopyTabPhotos(m_catalog), (std::vector<std::int32_t>{b, c}));
    EXPECT_TRUE(fs::exists(Source("c.jpg")));
    // A photo gone from its folder is said to be so, not a full disk.
    EXPECT_EQ(m_dialog.texts,
              std::vector<std::string>{"Errors were encountered during the copy operation:\n\n"
                                       "Cannot read " +
                                       Source("b.jpg") + ": No such file or directory"});
    // A run that ended with an error does not open the target folder.
    EXPECT_TRUE(recorded.opened.empty());
}

TEST_F(CopyRun, AFullDiskStopsTheRunWithoutLosingAPhoto) {
    const fs::path disk = m_dir.Path() / "disk";
    fs::create_directories(disk);
    // Mounting needs rights that an ordinary user lacks, so the exit code decides whether the test
    // can go on at all.
    ChildProcess mount("/bin/mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", disk.string()});
    if (mount.Wait() != 0)
        KESTROVA_SKIP_UNLESS_CI_AS_ROOT("cannot mount a small file system here");
    // The destructor unmounts on each way out, a failed ASSERT included. It runs before the
    // fixture removes m_dir, so the folder is no longer a mount point by then.
    struct Unmount {
        fs::path where;
        ~Unmount() { ChildProcess("/bin/umount", {where.string()}).Wait(); }
    } unmount{disk};

    // The small photo has to come first: it fits and is archived, and then the large one fills the
    // disk. The run must keep the first success and lose nothing of the second.
    AddToCopyTab("small.jpg", 32, 24);
    const std::int32_t big = AddToCopyTab("big.jpg", 1200, 800);
    const std::string bigBytes = ReadFileBytes(Source("big.jpg"));
    Recorded recorded;
    CopyOptions options;
    options.targetFolder = disk.string();
    options.archive = true;
    const CopyRunResult result =
        RunCopyPhotos(m_catalog, options, nullptr, m_dialog, RecordingHooks(recorded));
    EXPECT_EQ(result.archived, 1);
    EXPECT_FALSE(fs::exists(Source("small.jpg")));
    EXPECT_TRUE(fs::exists(disk / "small.jpg"));
    EXPECT_EQ(ReadFileBytes(Source("big.jpg")), bigBytes);
    EXPECT_TRUE(m_catalog.FindAssetByID(big).IsValid());
    EXPECT_EQ(CopyTabPhotos(m_catalog), std::vector<std::int32_t>{big});
    // Counts every entry, hidden ones too, so a partial or temporary file of the failed copy would
    // show.
    EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), 1)
        << "nothing but the finished copy on the disk";
    ASSERT_EQ(m_dialog.texts.size(), 1u);
    // rfind with position 0 tests whether the text starts with this heading. A photo that cannot
    // be read gets another heading, without the advice on disk space.
    EXPECT_EQ(m_dialog.texts[0].rfind(LoadString(kCopyErrorsText) + "\n\n", 0), 0u)
        << "a full disk keeps the advice on disk space: " << m_dialog.texts[0];
    EXPECT_NE(m_dialog.texts[0].find((disk / "big.jpg").string()), std::string::npos)
        << m_dialog.texts[0];
    EXPECT_NE(m_dialog.texts[0].find("No space left on device"), std::string::npos);
}

TEST_F(CopyRun, AnEmptyTabSaysSo) {
    // The check both refuses and explains: it returns false and shows exactly one message.
    EXPECT_FALSE(CheckCopyTabHasPhotos(m_catalog, m_dialog));
    EXPECT_EQ(m_dialog.texts, std::vector<std::string>{LoadString(kNoPhotosToCopyText)});
}

} // namespace
} // namespace kestrova::test
