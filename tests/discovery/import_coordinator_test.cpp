/*
 * Runs folder imports, the folder choice and the one-time embedding pass on a real catalog and
 * real files, with scripted answers in place of the user. A choice goes from the chooser to the
 * coordinator, which searches the folder and updates the catalog, and comes back as calls the
 * recording view keeps. Which folders count as removable or as a whole disk is decided by two sets
 * that a test can fill at any moment, even between two imports. The pictures folder and the
 * preference store belong to the whole process, so they are reset around the tests that use them.
 */
#include "discovery/import_coordinator.h"

#include "app/preference_store.h"
#include "app/registry_preference_store.h"
#include "catalog/photo_set.h"
#include "catalog/string_list.h"
#include "discovery/embedding_pass.h"
#include "discovery/folder_chooser.h"
#include "discovery/photo_folders.h"
#include "discovery_fixture.h"
#include "imaging/jpeg_image.h"
#include "photo/embedded_information.h"

#include <optional>

namespace kestrova::test {
namespace {

class CoordinatorTest : public ImportTest {
protected:
    CoordinatorTest() : coordinator(catalog, cache, dialog) {
        // The pictures folder is remembered for the whole process. Without this a test could get
        // the folder of an earlier test's environment.
        ResetMyPicturesFolderForTesting();
        coordinator.SetProgress(&progress);
        // The set is looked up at each call, so a folder inserted halfway through a test counts
        // from then on. Slashes at the end are dropped first, and the sets must therefore hold
        // paths without one.
        coordinator.SetRemovableTest([this](const std::string& folder) {
            return removable.count(WithoutTrailingSlash(folder)) > 0;
        });
        coordinator.SetDriveRootTest([this](const std::string& folder) {
            return driveRoots.count(WithoutTrailingSlash(folder)) > 0;
        });
    }
    ~CoordinatorTest() override { ResetMyPicturesFolderForTesting(); }

    // Hard links: many photo files for the price of one.
    void ManyPhotos(const std::string& folder, int count) {
        // The count includes this first file: 3001 gives p0.jpg to p3000.jpg. All names share one
        // file's contents, so a test that writes into one photo should not use them.
        const std::string first = Photo(folder, "p0.jpg");
        for (int i = 1; i < count; ++i)
            fs::create_hard_link(first, fs::path(folder) / ("p" + std::to_string(i) + ".jpg"));
    }

    ImportCoordinator coordinator;
    std::set<std::string> removable;
    std::set<std::string> driveRoots;
};

TEST_F(CoordinatorTest, AFolderIsSearchedOncePerRunUnlessForced) {
    const std::string folder = Folder("photos");
    Photo(folder, "a.jpg");
    EXPECT_TRUE(coordinator.ImportFolder(folder, false));
    // The second call returns false because the folder was searched already, not because something
    // failed.
    EXPECT_FALSE(coordinator.ImportFolder(folder, false));
    EXPECT_TRUE(coordinator.WasSearched(folder));
    Photo(folder, "b.jpg");
    EXPECT_TRUE(coordinator.ImportFolder(folder, true));
    // The forced search found b.jpg and did not add a.jpg a second time.
    EXPECT_EQ(Rows(), 2);
}

TEST_F(CoordinatorTest, ManyPhotosOutsideTheListAreAskedAbout) {
    const std::string folder = Folder("big");
    // One more than the limit, which is why the question below speaks of 3001 photos.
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
    // Stops the import after its first photo, so the test need not wait for 3001 of them.
    progress.cancelAfterSteps = 1; // enough to see that processing started
    // The search must be forced, since the declined one counts. It returns false because it was
    // cancelled, but the photo already processed stays in the catalog, hence one row.
    EXPECT_FALSE(coordinator.ImportFolder(folder, true));
    EXPECT_EQ(dialog.shown.size(), 1u);
    // The total is reported before the first step and is the full number, whatever is processed
    // afterwards.
    EXPECT_EQ(progress.totals.back(), 3001);
    EXPECT_EQ(Rows(), 1);
}

TEST_F(CoordinatorTest, ExactlyTheLimitIsNotAskedAbout) {
    const std::string folder = Folder("edge");
    ManyPhotos(folder, kLargeImportQuestionLimit);
    // The question would come before the first step, so cancelling this early cannot hide it.
    progress.cancelAfterSteps = 1;
    coordinator.ImportFolder(folder, false);
    EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(CoordinatorTest, RefreshMissingFollowsTheFilesButLeavesHiddenPhotos) {
    const std::string folder = Folder("photos");
    const std::string a = Photo(folder, "a.jpg");
    const std::string b = Photo(folder, "b.jpg");
    coordinator.ImportFolder(folder, false);
    // The value 2 marks a hidden photo, 1 one whose file is gone and 0 one that is there. Hiding
    // is the user's decision and must survive the file's removal.
    catalog.FindAssetByPath(b).SetMissing(2);
    fs::remove(a);
    fs::remove(b);
    coordinator.RefreshMissing();
    EXPECT_EQ(catalog.FindAssetByPath(a).Missing(), 1);
    EXPECT_EQ(catalog.FindAssetByPath(b).Missing(), 2);
    // A file at the same path brings the old row back to 0.
    Photo(folder, "a.jpg");
    coordinator.RefreshMissing();
    EXPECT_EQ(catalog.FindAssetByPath(a).Missing(), 0);
}

TEST_F(CoordinatorTest, HidingAFolderTakesItsTreeButNotItsNeighbour) {
    const std::string folder = Folder("photos");
    const std::string inside = Photo(Folder("photos/2003"), "a.jpg");
    // "photos2" begins with the text "photos", so a plain comparison of prefixes would hide this
    // photo too. The match has to end at a folder boundary.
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
    // Imported before the folder is marked removable, so both photos start out in the catalog as
    // present.
    coordinator.ImportFolder(stick, false);
    fs::remove(goes);
    removable.insert(stick);
    EXPECT_TRUE(coordinator.ImportFolder(stick, true));
    EXPECT_EQ(catalog.FindAssetByPath(stays).Missing(), 0);
    // Hidden (2), not missing (1): on a removable folder a photo that is not found now is taken
    // out of view.
    EXPECT_EQ(catalog.FindAssetByPath(goes).Missing(), 2);
}

TEST_F(CoordinatorTest, RemovableFoldersLeaveTheListAtStart) {
    const std::string fixed = Folder("fixed");
    const std::string stick = Folder("stick");
    const std::string onStick = Photo(stick, "a.jpg");
    coordinator.FolderList().Add(fixed);
    coordinator.FolderList().Add(stick);
    coordinator.ImportFolder(stick, false);
    // Marked after listing and importing, so the start-up step meets a listed folder with visible
    // photos that has since become removable.
    removable.insert(stick);
    coordinator.HideRemovableFolders();
    StringList& list = coordinator.FolderList();
    ASSERT_EQ(list.Count(), 1);
    // Only the entry on the stick went; the fixed folder stays listed.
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
    // A new coordinator on the same catalog plays a new start of the program, with the last folder
    // read back from the catalog.
    ImportCoordinator second(catalog, cache, dialog);
    EXPECT_EQ(second.StartupImport(), pictures);

    // "All Photo Folders" chosen last: every listed folder and the pictures folder.
    catalog.SetCurrentPhotoFolder("");
    ImportCoordinator third(catalog, cache, dialog);
    // The empty text stands for all folders, in the result as well as in the remembered choice.
    EXPECT_EQ(third.StartupImport(), "");
    EXPECT_TRUE(third.WasSearched(listed));
    EXPECT_TRUE(third.WasSearched(pictures));
    // One photo from each folder: mine.jpg was searched in all three starts and still has one row.
    EXPECT_EQ(Rows(), 2);
}

// ---- the folder choice ---------------------------------------------------------------

class ScriptedBrowser final : public FolderBrowser, public FolderPicker {
public:
    // Both roles share one object, so titles keeps the order in which the two dialogs were opened.
    // The results start unset, and a test sets them before a command that needs them.
    std::optional<std::string> BrowseForFolder(const std::string& title) override {
        titles.push_back(title);
        return browse;
    }
    std::optional<std::string> PickFolder(const std::vector<std::string>& folders,
                                          const std::string& title,
                                          const std::string& button) override {
        // Kept so that a test can tell that no folders were offered at all.
        offered = folders;
        titles.push_back(title + "|" + button);
        return pick;
    }
    std::optional<std::string> browse;
    std::optional<std::string> pick;
    std::vector<std::string> offered;
    std::vector<std::string> titles;
};

class RecordingView final : public FolderChoiceView {
public:
    explicit RecordingView(ImportProgress* progress) : m_progress(progress) {}
    void SelectEntry(Entry entry, const std::string& folder) override {
        selected = {entry, folder};
    }
    void SetFolderFilter(const std::string& folder) override { filter = folder; }
    void RefreshFilmstrip(bool showNewestRoll) override {
        ++refreshes;
        newestRoll = showNewestRoll;
    }
    // Hands the chooser the progress given to the constructor, which the view does not own.
    // Cancelling that object therefore reaches searches started through the view.
    ImportProgress* BeginSearchProgress(bool showAtOnce) override {
        shownAtOnce = showAtOnce;
        return m_progress;
    }
    void EndSearchProgress() override { ++ended; }
    std::string CurrentFolderText() override { return requestText; }

    std::optional<std::pair<Entry, std::string>> selected;
    // Optional, because an empty folder is a real value here: it means all folders, while unset
    // means the filter was never touched.
    std::optional<std::string> filter;
    int refreshes = 0;
    int ended = 0;
    bool newestRoll = false;
    bool shownAtOnce = false;
    std::string requestText;

private:
    ImportProgress* m_progress;
};

class ChooserTest : public CoordinatorTest {
protected:
    // The same browser is passed as folder browser and as folder picker. The chooser is declared
    // last because it works with the browser and the view, which must exist before it and outlive
    // it.
    ChooserTest()
        : view(&progress), chooser(coordinator, catalog, dialog, browser, browser, view) {}
    ScriptedBrowser browser;
    RecordingView view;
    FolderChooser chooser;
};

TEST_F(ChooserTest, AddingAFolderImportsListsAndSelectsIt) {
    const std::string folder = Folder("trip");
    Photo(folder, "a.jpg");
    // The slash at the end has to be gone from the filter, the list and the remembered folder,
    // which are compared with the plain path below.
    browser.browse = folder + "/";
    chooser.ChooseFolder(kAddFolder, "");
    EXPECT_EQ(Rows(), 1);
    ASSERT_TRUE(view.selected);
    EXPECT_EQ(view.selected->first, FolderChoiceView::Entry::ListedFolder);
    EXPECT_EQ(view.filter, folder);
    EXPECT_TRUE(view.newestRoll);
    // The progress display was closed exactly once for the one search.
    EXPECT_EQ(view.ended, 1);
    EXPECT_EQ(catalog.CurrentPhotoFolder(), folder);
    // Adding it again selects the existing entry: no duplicate.
    chooser.ChooseFolder(kAddFolder, folder);
    EXPECT_EQ(coordinator.FolderList().Count(), 1);
    // The newest roll was shown after the first choice, when a photo was added; this time there is
    // nothing new to show.
    EXPECT_FALSE(view.newestRoll);
}

TEST_F(ChooserTest, WholeDiskIsAskedAboutUnlessRemovable) {
    const std::string disk = Folder("disk");
    Photo(disk, "a.jpg");
    driveRoots.insert(disk);
    browser.browse = disk;
    dialog.answers = {false};
    catalog.SetCurrentPhotoFolder("before");
    chooser.ChooseFolder(kAddFolder, "before");
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_NE(dialog.shown[0].find("search for all the photos on this disk"), std::string::npos);
    EXPECT_EQ(Rows(), 0);
    // Declining leaves no trace: no photo, no list entry, and the folder shown before is still the
    // remembered one.
    EXPECT_EQ(catalog.CurrentPhotoFolder(), "before"); // declined: not remembered
    EXPECT_EQ(coordinator.FolderList().Count(), 0);

    // The same folder is still a whole disk, but being removable now outweighs that. The scripted
    // answer is used up, so a second question would be answered with OK and show up in the count
    // below.
    removable.insert(disk);
    chooser.ChooseFolder(kAddFolder, "before");
    EXPECT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(Rows(), 1);
    EXPECT_TRUE(view.shownAtOnce);
}

TEST_F(ChooserTest, EmptyListAnswersMoreAndRemoveWithAMessage) {
    for (int command : {kMoreFolders, kRemoveFolder}) {
        // Cleared for each command, so the count of one holds for both rounds.
        dialog.shown.clear();
        chooser.ChooseFolder(command, "");
        ASSERT_EQ(dialog.shown.size(), 1u);
        EXPECT_NE(dialog.shown[0].find("You have not added any additional photo folders."),
                  std::string::npos);
        EXPECT_TRUE(browser.offered.empty());
    }
}

TEST_F(ChooserTest, RemovingTheShownFolderSwitchesToMyPictures) {
    const std::string folder = Folder("trip");
    const std::string photo = Photo(folder, "a.jpg");
    browser.browse = folder;
    // Added through the chooser, so the folder is listed, imported and shown before it is removed.
    chooser.ChooseFolder(kAddFolder, "");
    browser.pick = folder;
    chooser.ChooseFolder(kRemoveFolder, folder);
    // The last title, because the browser's title from adding the folder comes before it.
    EXPECT_EQ(browser.titles.back(), "Remove folder from list|Remove");
    EXPECT_EQ(coordinator.FolderList().Count(), 0);
    // Removing a folder from the list hides its photos; their rows stay in the catalog.
    EXPECT_EQ(catalog.FindAssetByPath(photo).Missing(), 2);
    ASSERT_TRUE(view.selected);
    EXPECT_EQ(view.selected->first, FolderChoiceView::Entry::MyPictures);
    EXPECT_EQ(catalog.CurrentPhotoFolder(), PicturesFolder());
}

TEST_F(ChooserTest, AllFoldersIsRememberedAsEmpty) {
    const std::string folder = Folder("trip");
    Photo(folder, "a.jpg");
    coordinator.FolderList().Add(folder);
    chooser.ChooseFolderEntry("");
    // An unset filter would not equal the empty text, so this also proves that the view was told.
    EXPECT_EQ(view.filter, "");
    EXPECT_EQ(catalog.CurrentPhotoFolder(), "");
    EXPECT_TRUE(coordinator.WasSearched(folder));
    EXPECT_EQ(view.refreshes, 1);
}

TEST_F(ChooserTest, ImportRequestSearchesTheRequestedFolder) {
    const std::string folder = Folder("request");
    Photo(folder, "a.jpg");
    // The folder comes from the view's text and not from the browser, whose result is left unset
    // here.
    view.requestText = folder;
    chooser.ChooseFolder(kImportRequest, "");
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(catalog.CurrentPhotoFolder(), folder);
    EXPECT_TRUE(coordinator.FolderList().Contains(folder));
}

TEST_F(ChooserTest, ItemsListTheChoiceWithIconCodes) {
    coordinator.FolderList().Add("/data/photos");
    const std::vector<FolderChoiceItem> items = chooser.Items();
    // Six fixed entries and the one listed folder, which stands between the pictures folder and
    // the commands. The listed path need not exist for this.
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0].text, "\004 Search for photos again");
    EXPECT_EQ(items[1].text, "\001 All Photo Folders");
    EXPECT_EQ(items[2].folder, PicturesFolder());
    EXPECT_EQ(items[3].text, "\003 /data/photos");
    EXPECT_EQ(items[4].command, kMoreFolders);
    EXPECT_EQ(items[5].command, kAddFolder);
    EXPECT_EQ(items[6].command, kRemoveFolder);
}

// ---- the one-time embedding pass ------------------------------------------------------

TEST_F(CoordinatorTest, EmbeddingPassRunsUntilItCompletesOnce) {
    // The pass keeps its mark in the process-wide preferences, so this test installs a store of
    // its own and takes it out again at the end.
    SetProcessPreferenceStore(
        std::make_unique<RegistryPreferenceStore>(RegistryPreferenceStore::Root::CurrentUser));
    const std::string folder = Folder("photos");
    const std::string rated = Photo(folder, "rated.jpg", "exifsamples-Canon_40D.jpg");
    const std::string plain = Photo(folder, "plain.jpg", "exifsamples-Canon_40D.jpg");
    coordinator.ImportFolder(folder, false);
    // Only this photo gets something to embed, which is why one file is written although the pass
    // goes through two.
    StampList(catalog, catalog.FindAssetByPath(rated), kStampRating).SetNumber(3, 0);
    const std::string plainBytes = ReadFileBytes(plain);

    // A refusal must not set the mark, or the pass would never be offered again.
    dialog.answers = {false};
    EXPECT_FALSE(RunEmbeddingPassIfNeeded(catalog, dialog, nullptr).completed);
    EXPECT_FALSE(Preferences().ReadBool("Sync"));
    EXPECT_NE(dialog.shown.at(0).find("Kestrova now embeds all the information"),
              std::string::npos);

    ScriptedProgress passProgress;
    // The script is empty by now, so the dialog answers OK. The pass gets its own progress object
    // because the fixture's already holds the total of the import.
    const EmbeddingPassResult result = RunEmbeddingPassIfNeeded(catalog, dialog, &passProgress);
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.written, 1);
    EXPECT_EQ(passProgress.totals, std::vector<std::int32_t>{2});
    EXPECT_TRUE(Preferences().ReadBool("Sync"));
    std::string packet;
    JpegImage(rated).ReadEmbedded(nullptr, &packet);
    EXPECT_NE(packet.find("<kvx:importance>3</kvx:importance>"), std::string::npos);
    // A photo with nothing to embed must not be rewritten, not even with equal information.
    EXPECT_EQ(ReadFileBytes(plain), plainBytes);

    // Never offered again.
    dialog.shown.clear();
    // The mark alone makes this count as completed: no question is asked and no photo is visited.
    EXPECT_TRUE(RunEmbeddingPassIfNeeded(catalog, dialog, nullptr).completed);
    EXPECT_TRUE(dialog.shown.empty());
    SetProcessPreferenceStore(nullptr);
}

// Every row of every view, in rowid order, as text: what the pass must leave untouched.
std::string CatalogRows(PhotoCatalog& catalog) {
    std::string rows;
    for (std::string_view view : kCatalogViewNames) {
        // The fixed row order makes two dumps comparable as plain text: they differ when a row was
        // added, removed or changed.
        SqliteStatement query(catalog.Database(),
                              "SELECT * FROM " + QuoteIdentifier(view) + " ORDER BY rowid");
        while (query.Step()) {
            rows += view;
            for (int column = 0; column < query.ColumnCount(); ++column) {
                // Read as bytes whatever the column's type, so binary columns are compared in full
                // too.
                const std::vector<std::uint8_t> bytes = query.ColumnBlob(column);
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
    // The leading letters make the name order equal the order of the list, which the check of the
    // reported paths relies on.
    const char* names[] = {"a-rated.jpg", "b-plain.jpg", "c-described.jpg", "d-dated.jpg"};
    std::vector<std::string> paths;
    std::vector<std::string> originals;
    for (const char* name : names) {
        paths.push_back(Photo(folder, name, "exifsamples-Canon_40D.jpg"));
        // Kept before anything is written, so the files can be put back for the second half.
        originals.push_back(ReadFileBytes(paths.back()));
    }
    coordinator.ImportFolder(folder, false);
    std::vector<AssetRef> photos;
    for (const std::string& path : paths)
        photos.push_back(catalog.FindAssetByPath(path));
    // Photos 0, 2 and 3 get stamps of different kinds and photo 1 none, so three of the four files
    // are to be written.
    StampList(catalog, photos[0], kStampRating).SetNumber(4, 0);
    StampList(catalog, photos[2], kStampThing).SetTexts({"Sun", "sea"});
    StampList(catalog, photos[2], kStampNote).SetText("on the beach", 0);
    StampList(catalog, photos[2], kStampPersonalPlace).SetTexts({"Hove"});
    StampList(catalog, photos[2], kStampEvent).SetTexts({"Holiday"});
    StampList(catalog, photos[3], kStampDate).SetDate(1000000000, 0, kStampUserDate);
    // Taken after the stamps and before the pass, so any difference later comes from embedding.
    const std::string rowsBefore = CatalogRows(catalog);

    ScriptedProgress passProgress;
    const EmbeddingPassResult result = RunEmbeddingPass(catalog, dialog, &passProgress);
    EXPECT_TRUE(result.completed);
    EXPECT_EQ(result.photos, 4);
    EXPECT_EQ(result.written, 3);
    EXPECT_EQ(passProgress.paths, paths);
    // The pass must not leave a transaction open behind it, or later changes would hang on it.
    EXPECT_FALSE(catalog.Database().InTransaction());
    EXPECT_EQ(CatalogRows(catalog), rowsBefore);
    EXPECT_EQ(ReadFileBytes(paths[1]), originals[1]);
    // The results of the pass, saved before the files are reset.
    std::vector<std::string> written;
    for (const std::string& path : paths)
        written.push_back(ReadFileBytes(path));

    // The same photos written one by one, from the start again.
    for (std::size_t i = 0; i < paths.size(); ++i)
        WriteFileBytes(paths[i], originals[i]);
    // Starting from the original bytes, each photo is written on its own. Photo 1 is left out
    // because it has nothing to embed, but the comparison below still covers it.
    for (std::size_t i : {0u, 2u, 3u})
        ASSERT_TRUE(WriteInformation(catalog, photos[i]));
    // Byte for byte: working through many photos in one pass may save time but must not change
    // what ends up in a file.
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(ReadFileBytes(paths[i]), written[i]) << paths[i];
    EXPECT_EQ(CatalogRows(catalog), rowsBefore);
}

TEST(PhotoFolders, PicturesFolderIsMadeWhenMissing) {
    TempDir temp;
    ScopedUserEnvironment environment(temp.Path());
    ResetMyPicturesFolderForTesting();
    // Neither this folder nor its parent exists yet, so the call has to make both.
    const std::string wanted = (temp.Path() / "elsewhere" / "Pics").string();
    // Set after the test environment is in place and before the first call, because the answer is
    // remembered from then on. The added slash must not appear in the result.
    setenv("XDG_PICTURES_DIR", (wanted + "/").c_str(), 1);
    EXPECT_EQ(MyPicturesFolder(), wanted);
    EXPECT_TRUE(fs::is_directory(wanted));
    ResetMyPicturesFolderForTesting();
}

TEST(PhotoFolders, FillMessageTakesValuesAsPlainText) {
    // The values are used in order, "12" for %d and the path for %s. The marks inside the path are
    // not filled again, so a folder name with a percent sign can neither take a value nor upset
    // the text.
    EXPECT_EQ(FillMessage("You have %d photos in %s.", {"12", "/a/100%s/%d"}),
              "You have 12 photos in /a/100%s/%d.");
    EXPECT_TRUE(IsDriveRoot("/"));
    EXPECT_FALSE(IsDriveRoot("relative"));
}

} // namespace
} // namespace kestrova::test
