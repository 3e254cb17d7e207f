/*
 * Drives ImportCoordinator over real folders and checks when it searches one, when it asks first,
 * what it marks missing or hidden and which folder the start of the program picks. A test places
 * files, calls the coordinator, then reads the outcome from the catalog's rows, the questions
 * shown to the scripted dialog and the totals given to the progress. In the missing marks, 0 is a
 * photo that is there, 1 one whose file is gone and 2 one that is hidden. Other tests compare file
 * bytes and catalog rows around the embedding pass, and the last ones cover the pictures folder
 * and message filling.
 */
#include "discovery/import_coordinator.h"

#include "app/brand_text.h"
#include "app/preference_store.h"
#include "app/registry_preference_store.h"
#include "catalog/photo_set.h"
#include "catalog/string_list.h"
#include "coordinator_fixture.h"
#include "discovery/embedding_pass.h"
#include "discovery/photo_folders.h"
#include "imaging/jpeg_image.h"
#include "photo/embedded_information.h"
#include "support/database_damage.h"

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace kestrova::test {
namespace {

TEST_F(CoordinatorTest, AFolderIsSearchedOncePerRunUnlessForced) {
    const std::string folder = Folder("photos");
    Photo(folder, "a.jpg");
    EXPECT_TRUE(coordinator.ImportFolder(folder, false));
    // The folder counts as searched, so an unforced call returns false. b.jpg comes only after it,
    // and the second row at the end shows that the forced call walked the folder again.
    EXPECT_FALSE(coordinator.ImportFolder(folder, false));
    EXPECT_TRUE(coordinator.WasSearched(folder));
    Photo(folder, "b.jpg");
    EXPECT_TRUE(coordinator.ImportFolder(folder, true));
    EXPECT_EQ(Rows(), 2);
}

// Damage where no import reads or writes (a page that nothing owns), made behind the
// program's back: the import's first commit that writes waits for the whole check, which
// refuses the catalog; nothing is recorded and the file stays as it was.
TEST_F(CoordinatorTest, DamageAwayFromWhatAnImportTouchesIsFoundBeforeItsFirstWrite) {
    const std::string folder = Folder("photos");
    Photo(folder, "a.jpg");
    // This import gives the catalog the row with ID 1 that the flag below is set on. b.jpg then
    // gives the next import something to write, without which there would be no writing commit to
    // refuse.
    ASSERT_TRUE(coordinator.ImportFolder(folder, true));
    Photo(folder, "b.jpg");
    const std::string path = catalog.Path();
    // The page is added while the fixture's catalog is closed. The bytes are taken after the
    // damage and before the reopening, so the comparison at the end covers the opening, the import
    // and the flag.
    catalog.Close();
    ASSERT_NO_FATAL_FAILURE(AddAPageNothingOwns(path));
    const std::string bytes = ReadFileBytes(path);
    ASSERT_TRUE(catalog.Open(path));

    EXPECT_FALSE(coordinator.ImportFolder(folder, true));
    try {
        catalog.FindAssetByID(1).SetFlag(kFlagToCopy, true);
        FAIL() << "wrote into a damaged catalog";
    } catch (const std::domain_error& e) {
        EXPECT_NE(std::string(e.what()).find(path + ": the catalog is damaged"), std::string::npos)
            << e.what();
    }
    catalog.Close();
    EXPECT_EQ(ReadFileBytes(path), bytes);
}

TEST_F(CoordinatorTest, ManyPhotosOutsideTheListAreAskedAbout) {
    const std::string folder = Folder("big");
    // The limit is 3000, as the 3001 in the texts below shows, so this is the smallest folder that
    // brings the question up.
    ManyPhotos(folder, kLargeImportQuestionLimit + 1);
    dialog.answers = {false};
    progress.cancelled = false;
    EXPECT_FALSE(coordinator.ImportFolder(folder, false));
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_NE(dialog.shown[0].find("You have 3001 photos in " + folder + " and its subfolders"),
              std::string::npos);
    EXPECT_NE(dialog.shown[0].find("into Kestrova?"), std::string::npos);
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(coordinator.WasSearched(folder)); // declined still counts as searched

    // The same folder on the folder list is not asked about.
    coordinator.FolderList().Add(folder);
    progress.cancelAfterSteps = 1; // enough to see that processing started
    // The call is forced because the declined folder counts as searched. It returns false for the
    // cancelling and not for an answer: still only one question has been shown.
    EXPECT_FALSE(coordinator.ImportFolder(folder, true));
    EXPECT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(progress.totals.back(), 3001);
    EXPECT_EQ(Rows(), 1);
}

// A camera with its clock a year ahead: the thumbnail of each photo is made once, not at
// every import, and photos that are known already never count towards the question about
// bringing many photos in, also when their files change.
TEST_F(CoordinatorTest, PhotosDatedAheadAreThumbnailedOnceAndAskedAboutOnce) {
    const std::string folder = Folder("ahead");
    ManyPhotos(folder, kLargeImportQuestionLimit + 1);
    // Only p0.jpg is touched, yet all 3001 thumbnails are expected again below, so the test
    // depends on ManyPhotos giving its names one shared file: a new time on one is then a new time
    // on all.
    const auto setLastWrite = [&](std::time_t t) {
        const timespec times[2] = {{t, 0}, {t, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/p0.jpg").c_str(), times, 0), 0);
    };
    const std::time_t day = 24 * 60 * 60;
    // 400 days ahead is later than the moment when a thumbnail is made, so comparing the file with
    // that moment would find it stale at every import. The macro is needed because an ASSERT
    // inside the lambda leaves only the lambda.
    ASSERT_NO_FATAL_FAILURE(setLastWrite(std::time(nullptr) + 400 * day));
    dialog.answers = {true};
    ImportResult first;
    EXPECT_TRUE(coordinator.ImportFolder(folder, false, &first));
    EXPECT_EQ(first.thumbnailsMade, 3001);
    EXPECT_EQ(dialog.shown.size(), 1u);
    for (int again = 0; again < 2; ++again) {
        ImportResult result;
        EXPECT_TRUE(coordinator.ImportFolder(folder, true, &result));
        EXPECT_EQ(result.pending, 0) << "import " << again + 2;
        EXPECT_EQ(result.thumbnailsMade, 0) << "import " << again + 2;
    }
    // Changed again (later still): each thumbnail is made again once, without a question.
    ASSERT_NO_FATAL_FAILURE(setLastWrite(std::time(nullptr) + 800 * day));
    ImportResult changed;
    EXPECT_TRUE(coordinator.ImportFolder(folder, true, &changed));
    EXPECT_EQ(changed.thumbnailsMade, 3001);
    // The photos are known, so 3001 remade thumbnails count as no new photos and the question is
    // not raised again.
    EXPECT_EQ(changed.newPhotos, 0);
    ImportResult after;
    EXPECT_TRUE(coordinator.ImportFolder(folder, true, &after));
    EXPECT_EQ(after.thumbnailsMade, 0);
    EXPECT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(Rows(), 3001);
}

// The other side of the boundary: 3000 photos pass without a question, 3001 do not. Cancelling
// after the first step saves the rest of the work, as the question would have come before it.
TEST_F(CoordinatorTest, ExactlyTheLimitIsNotAskedAbout) {
    const std::string folder = Folder("edge");
    ManyPhotos(folder, kLargeImportQuestionLimit);
    progress.cancelAfterSteps = 1;
    coordinator.ImportFolder(folder, false);
    EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(CoordinatorTest, RefreshMissingFollowsTheFilesButLeavesHiddenPhotos) {
    const std::string folder = Folder("photos");
    const std::string a = Photo(folder, "a.jpg");
    const std::string b = Photo(folder, "b.jpg");
    coordinator.ImportFolder(folder, false);
    // Hidden before its file goes, so that the refresh meets a photo that is both hidden and gone;
    // the mark 2 has to win over 1.
    catalog.FindAssetByPath(b).SetMissing(2);
    fs::remove(a);
    fs::remove(b);
    coordinator.RefreshMissing();
    EXPECT_EQ(catalog.FindAssetByPath(a).Missing(), 1);
    EXPECT_EQ(catalog.FindAssetByPath(b).Missing(), 2);
    Photo(folder, "a.jpg");
    coordinator.RefreshMissing();
    EXPECT_EQ(catalog.FindAssetByPath(a).Missing(), 0);
}

TEST_F(CoordinatorTest, HidingAFolderTakesItsTreeButNotItsNeighbour) {
    const std::string folder = Folder("photos");
    const std::string inside = Photo(Folder("photos/2003"), "a.jpg");
    // photos2 begins with the same letters as photos, so a comparison of bare path beginnings
    // would hide this photo too.
    const std::string neighbour = Photo(Folder("photos2"), "b.jpg");
    coordinator.ImportFolder(folder, false);
    coordinator.ImportFolder(Temp().File("photos2"), false);
    coordinator.HideFolderPhotos(folder + "/");
    EXPECT_EQ(catalog.FindAssetByPath(inside).Missing(), 2);
    EXPECT_EQ(catalog.FindAssetByPath(neighbour).Missing(), 0);
}

TEST_F(CoordinatorTest, RemovableFolderShowsOnlyWhatIsFoundNow) {
    const std::string stick = Folder("stick");
    const std::string stays = Photo(stick, "stays.jpg");
    const std::string goes = Photo(stick, "goes.jpg");
    coordinator.ImportFolder(stick, false);
    fs::remove(goes);
    // The folder turns removable only after the first import, so both photos have rows by then.
    // The forced import gives goes.jpg the mark 2 in place of the 1 that stands for a lost file.
    removable.insert(stick);
    EXPECT_TRUE(coordinator.ImportFolder(stick, true));
    EXPECT_EQ(catalog.FindAssetByPath(stays).Missing(), 0);
    EXPECT_EQ(catalog.FindAssetByPath(goes).Missing(), 2);
}

TEST_F(CoordinatorTest, RemovableFoldersLeaveTheListAtStart) {
    const std::string fixed = Folder("fixed");
    const std::string stick = Folder("stick");
    const std::string onStick = Photo(stick, "a.jpg");
    coordinator.FolderList().Add(fixed);
    coordinator.FolderList().Add(stick);
    coordinator.ImportFolder(stick, false);
    removable.insert(stick);
    coordinator.HideRemovableFolders();
    StringList& list = coordinator.FolderList();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(0), fixed);
    EXPECT_EQ(catalog.FindAssetByPath(onStick).Missing(), 2);
}

TEST_F(CoordinatorTest, StartupImportChoosesTheFolder) {
    const std::string pictures = PicturesFolder();
    Photo(pictures, "mine.jpg");
    // Nothing listed: the pictures folder.
    EXPECT_EQ(coordinator.StartupImport(), pictures);
    EXPECT_EQ(Rows(), 1);

    // A listed folder shown last that no longer exists: the pictures folder again.
    const std::string listed = Folder("listed");
    Photo(listed, "l.jpg");
    coordinator.FolderList().Add(listed);
    catalog.SetCurrentPhotoFolder(Temp().File("gone"));
    // A fresh coordinator stands for the next start of the program: searched folders are
    // remembered for one run, so the first one would not search the same folder again unforced.
    ImportCoordinator second(catalog, cache, dialog);
    EXPECT_EQ(second.StartupImport(), pictures);

    // "All Photo Folders" chosen last: every listed folder and the pictures folder.
    catalog.SetCurrentPhotoFolder("");
    ImportCoordinator third(catalog, cache, dialog);
    EXPECT_EQ(third.StartupImport(), "");
    EXPECT_TRUE(third.WasSearched(listed));
    EXPECT_TRUE(third.WasSearched(pictures));
    EXPECT_EQ(Rows(), 2);
}

// ---- the one-time embedding pass ------------------------------------------------------

TEST_F(CoordinatorTest, EmbeddingPassRunsUntilItCompletesOnce) {
    // The pass keeps its done mark, Sync, in the preferences, so a store must be set before the
    // first call; it is removed at the end.
    SetProcessPreferenceStore(
        std::make_unique<RegistryPreferenceStore>(RegistryPreferenceStore::Root::CurrentUser));
    const std::string folder = Folder("photos");
    const std::string rated = Photo(folder, "rated.jpg", "exifsamples-Canon_40D.jpg");
    const std::string plain = Photo(folder, "plain.jpg", "exifsamples-Canon_40D.jpg");
    coordinator.ImportFolder(folder, false);
    // The rating is set after the import, so it is only in the catalog. plain.jpg, a copy of the
    // same sample, gets nothing and must keep its bytes.
    StampList(catalog, catalog.FindAssetByPath(rated), kStampRating).SetNumber(3, 0);
    const std::string plainBytes = ReadFileBytes(plain);

    dialog.answers = {false};
    // A refusal leaves Sync unset, so the next call takes the pass up again.
    EXPECT_FALSE(RunEmbeddingPassIfNeeded(catalog, dialog, nullptr).completed);
    EXPECT_FALSE(Preferences().ReadBool("Sync"));
    EXPECT_NE(dialog.shown.at(0).find("Kestrova now embeds all the information"),
              std::string::npos);

    ScriptedProgress passProgress;
    const EmbeddingPassResult result = RunEmbeddingPassIfNeeded(catalog, dialog, &passProgress);
    EXPECT_TRUE(result.completed);
    // Two photos are visited and one is written: the total counts photos, the written count only
    // those that had something to embed.
    EXPECT_EQ(result.written, 1);
    EXPECT_EQ(passProgress.totals, std::vector<std::int32_t>{2});
    EXPECT_TRUE(Preferences().ReadBool("Sync"));
    std::string packet;
    JpegImage(rated).ReadEmbedded(nullptr, &packet);
    EXPECT_NE(packet.find("<kvx:importance>3</kvx:importance>"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(plain), plainBytes);

    // Never offered again.
    dialog.shown.clear();
    EXPECT_TRUE(RunEmbeddingPassIfNeeded(catalog, dialog, nullptr).completed);
    EXPECT_TRUE(dialog.shown.empty());
    SetProcessPreferenceStore(nullptr);
}

// Every row of every view, in rowid order, as text: what the pass must leave untouched.
std::string CatalogRows(PhotoCatalog& catalog) {
    std::string rows;
    for (std::string_view view : kCatalogViewNames) {
        const auto query = catalog.Database().Prepare("SELECT * FROM " + QuoteIdentifier(view) +
                                                      " ORDER BY rowid");
        while (query->Step()) {
            rows += view;
            for (int column = 0; column < query->ColumnCount(); ++column) {
                const std::vector<std::uint8_t> bytes = query->ColumnBlob(column);
                rows += '|';
                rows.append(bytes.begin(), bytes.end());
            }
            rows += '\n';
        }
    }
    return rows;
}

TEST_F(CoordinatorTest, EmbeddingPassWritesWhatEachPhotoAloneWouldAndNoCatalogRow) {
    const std::string folder = Folder("photos");
    // The names sort in this order, so the paths the progress receives can be compared with the
    // list as it is. The same sample under all four means that the files differ afterwards only
    // through their stamps.
    const char* names[] = {"a-rated.jpg", "b-plain.jpg", "c-described.jpg", "d-dated.jpg"};
    std::vector<std::string> paths;
    std::vector<std::string> originals;
    for (const char* name : names) {
        paths.push_back(Photo(folder, name, "exifsamples-Canon_40D.jpg"));
        originals.push_back(ReadFileBytes(paths.back()));
    }
    coordinator.ImportFolder(folder, false);
    std::vector<AssetRef> photos;
    for (const std::string& path : paths)
        photos.push_back(catalog.FindAssetByPath(path));
    // Photos 0, 2 and 3 get a rating, descriptions and a date; photo 1 gets none, hence 3 written
    // out of 4.
    StampList(catalog, photos[0], kStampRating).SetNumber(4, 0);
    StampList(catalog, photos[2], kStampThing).SetTexts({"Sun", "sea"});
    StampList(catalog, photos[2], kStampNote).SetText("on the beach", 0);
    StampList(catalog, photos[2], kStampPersonalPlace).SetTexts({"Hove"});
    StampList(catalog, photos[2], kStampEvent).SetTexts({"Holiday"});
    StampList(catalog, photos[3], kStampDate).SetDate(1000000000, 0, kStampUserDate);
    const std::string rowsBefore = CatalogRows(catalog);

    ScriptedProgress passProgress;
    const EmbeddingPassResult result = RunEmbeddingPass(catalog, dialog, &passProgress);
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.photos, 4);
    EXPECT_EQ(result.written, 3);
    EXPECT_EQ(passProgress.paths, paths);
    EXPECT_FALSE(catalog.Database().InTransaction());
    EXPECT_EQ(CatalogRows(catalog), rowsBefore);
    EXPECT_EQ(ReadFileBytes(paths[1]), originals[1]);
    std::vector<std::string> written;
    for (const std::string& path : paths)
        written.push_back(ReadFileBytes(path));

    // The same photos written one by one, from the start again.
    for (std::size_t i = 0; i < paths.size(); ++i)
        WriteFileBytes(paths[i], originals[i]);
    for (std::size_t i : {0u, 2u, 3u})
        ASSERT_TRUE(WriteInformation(catalog, photos[i]));
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(ReadFileBytes(paths[i]), written[i]) << paths[i];
    EXPECT_EQ(CatalogRows(catalog), rowsBefore);
}

// Only the fallback below the home folder is made, as the system's own pictures folder
// would be; a folder the user's settings name is taken as it is, and an Active Disk
// writes nothing to the computer.
struct PicturesCase {
    const char* name;
    bool named;
    bool activeDisk;
    bool made;
};
class MyPicturesFallback : public ::testing::TestWithParam<PicturesCase> {};

TEST_P(MyPicturesFallback, IsMadeOnlyWhereTheFallbackSays) {
    const PicturesCase& c = GetParam();
    TempDir temp;
    ScopedUserEnvironment environment(temp.Path());
    // Forgets an answer that an earlier test may have left. The same is done at the end, since the
    // folder and the media mode outlive a single test.
    ResetMyPicturesFolderForTesting();
    SetRemovableMediaMode(c.activeDisk);
    const std::string named = (temp.Path() / "elsewhere" / "Pics").string();
    const std::string fallback = (temp.Path() / "home" / "Pictures").string();
    // Removed so that a directory found there later must have been made by the call; removing one
    // that does not exist does nothing.
    fs::remove(fallback);
    if (c.named)
        setenv("XDG_PICTURES_DIR", (named + "/").c_str(), 1);
    else
        unsetenv("XDG_PICTURES_DIR");
    const std::string wanted = c.named ? named : fallback;
    EXPECT_EQ(MyPicturesFolder(), wanted);
    // The named folder lies under "elsewhere", which the test does not create, so it is absent
    // unless the call makes it. The path compared above has lost the slash that the variable ended
    // in.
    EXPECT_EQ(fs::is_directory(wanted), c.made);
    SetRemovableMediaMode(false);
    ResetMyPicturesFolderForTesting();
}

INSTANTIATE_TEST_SUITE_P(Table, MyPicturesFallback,
                         ::testing::Values(PicturesCase{"named", true, false, false},
                                           PicturesCase{"fallback", false, false, true},
                                           PicturesCase{"named_active_disk", true, true, false},
                                           PicturesCase{"fallback_active_disk", false, true,
                                                        false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The second value holds %s and %d itself. Filling placeholders by searching the text again after
// each insertion would replace those too, so inserted text must not be scanned.
TEST(PhotoFolders, FillMessageTakesValuesAsPlainText) {
    EXPECT_EQ(FillMessage("You have %d photos in %s.", {"12", "/a/100%s/%d"}),
              "You have 12 photos in /a/100%s/%d.");
    EXPECT_TRUE(IsDriveRoot("/"));
    EXPECT_FALSE(IsDriveRoot("relative"));
}

} // namespace
} // namespace kestrova::test
