/*
 * Runs folder choices through a real FolderChooser, with scripted answers in place of the folder
 * dialogs and a recording view in place of the window. A test sets what the browser or picker will
 * return, or the text the view holds as a request, then calls ChooseFolder or ChooseFolderEntry.
 * It then compares three results: what the view was told, what the catalog remembers as the
 * current folder, and what the coordinator's folder list holds. Several tests call the chooser
 * more than once on the same fixture, so the recorded values carry over between calls unless a
 * test resets them.
 */
#include "window_models/folder_chooser.h"

#include "../discovery/coordinator_fixture.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::test {
namespace {

// ---- the folder choice ---------------------------------------------------------------

class ScriptedBrowser final : public FolderBrowser, public FolderPicker {
public:
    // Serves the scripted answer again on each call, so a test that adds a folder twice need not
    // set it twice.
    std::optional<std::string> BrowseForFolder(const std::string& title) override {
        titles.push_back(title);
        return browse;
    }
    // Title and button are joined with a bar, so one string comparison covers both, as in "Remove
    // folder from list|Remove".
    std::optional<std::string> PickFolder(const std::vector<std::string>& folders,
                                          const std::string& title,
                                          const std::string& button) override {
        offered = folders;
        titles.push_back(title + "|" + button);
        return pick;
    }
    // Left unset, this makes the browse dialog return no folder at all, which differs from
    // returning an empty path.
    std::optional<std::string> browse;
    std::optional<std::string> pick;
    // Filled when the picker is called with folders; a test can check that it is still empty to
    // show that no list was offered.
    std::vector<std::string> offered;
    std::vector<std::string> titles;
};

// The optional fields tell "not called" apart from "called with an empty string". That matters
// because the empty folder is a real choice, the one for all folders. The plain counters and flags
// keep the last state until the next call changes them.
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
    ImportProgress* BeginSearchProgress(bool showAtOnce) override {
        shownAtOnce = showAtOnce;
        return m_progress;
    }
    void EndSearchProgress() override { ++ended; }
    std::string CurrentFolderText() override { return requestText; }
    void ShowPhoto(const std::string& path) override { shownPhoto = path; }

    std::optional<std::pair<Entry, std::string>> selected;
    std::optional<std::string> shownPhoto;
    std::optional<std::string> filter;
    int refreshes = 0;
    int ended = 0;
    bool newestRoll = false;
    bool shownAtOnce = false;
    std::string requestText;

private:
    // Not owned: the view hands this pointer back for each search, so the object must outlive the
    // view.
    ImportProgress* m_progress;
};

class ChooserTest : public CoordinatorTest {
protected:
    // The one ScriptedBrowser is passed twice, once for each interface it implements. The base
    // fixture is built first, so the coordinator, catalog, dialog and progress exist before the
    // members here use them.
    ChooserTest()
        : view(&progress), chooser(coordinator, catalog, dialog, browser, browser, view) {}
    // Members are built in the order of declaration, so browser and view must stay above chooser,
    // which takes both in its constructor.
    ScriptedBrowser browser;
    RecordingView view;
    FolderChooser chooser;
};

TEST_F(ChooserTest, AddingAFolderImportsListsAndSelectsIt) {
    const std::string folder = Folder("trip");
    Photo(folder, "a.jpg");
    // The trailing slash is deliberate: the filter and the remembered folder are expected without
    // it.
    browser.browse = folder + "/";
    chooser.ChooseFolder(kAddFolder, "");
    EXPECT_EQ(Rows(), 1);
    ASSERT_TRUE(view.selected);
    EXPECT_EQ(view.selected->first, FolderChoiceView::Entry::ListedFolder);
    EXPECT_EQ(view.filter, folder);
    EXPECT_TRUE(view.newestRoll);
    EXPECT_EQ(view.ended, 1);
    EXPECT_EQ(catalog.CurrentPhotoFolder(), folder);
    // Adding it again selects the existing entry: no duplicate.
    chooser.ChooseFolder(kAddFolder, folder);
    // The browser still answers with the trailing slash, so the list has to match the cleaned path
    // to stay at one entry.
    EXPECT_EQ(coordinator.FolderList().Count(), 1);
    // The flag was true after the first import, so false here proves that the filmstrip was
    // refreshed again, this time without jumping to the newest roll.
    EXPECT_FALSE(view.newestRoll);
}

TEST_F(ChooserTest, AFolderHoldingCopiesOfLibraryPhotosSaysHowMany) {
    const std::string trip = Folder("trip");
    Photo(trip, "a.jpg");
    browser.browse = trip;
    chooser.ChooseFolder(kAddFolder, "");
    // The text after << is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(dialog.shown.empty()) << dialog.shown.front();
    // A phone backup that holds the same photo under another name, and nothing else new.
    const std::string backup = Folder("backup");
    Photo(backup, "IMG_0001.jpg");
    browser.browse = backup;
    chooser.ChooseFolder(kAddFolder, trip);
    EXPECT_EQ(Rows(), 2); // recorded all the same
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.shown[0],
              "1 of the new photos in " + backup +
                  " are in the library already, under another name or in another folder. "
                  "Choose \"Duplicates\" in Show to see them side by side.");
    // Searching it again finds nothing new: nothing to say.
    chooser.ChooseFolder(kSearchAgain, backup);
    EXPECT_EQ(dialog.shown.size(), 1u);
}

TEST_F(ChooserTest, WholeDiskIsAskedAboutUnlessRemovable) {
    const std::string disk = Folder("disk");
    Photo(disk, "a.jpg");
    // Makes the ordinary test folder count as the root of a drive, which is what brings up the
    // question.
    driveRoots.insert(disk);
    browser.browse = disk;
    // One scripted answer, a refusal, for the one question expected in this test.
    dialog.answers = {false};
    // A marker value: finding it unchanged after the refusal shows that the declined folder did
    // not replace it.
    catalog.SetCurrentPhotoFolder("before");
    chooser.ChooseFolder(kAddFolder, "before");
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_NE(dialog.shown[0].find("search for all the photos on this disk"), std::string::npos);
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(catalog.CurrentPhotoFolder(), "before"); // declined: not remembered
    EXPECT_EQ(coordinator.FolderList().Count(), 0);

    removable.insert(disk);
    chooser.ChooseFolder(kAddFolder, "before");
    // Still the one message from the first attempt, so the removable disk was imported without
    // asking.
    EXPECT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(Rows(), 1);
    EXPECT_TRUE(view.shownAtOnce);
}

TEST_F(ChooserTest, EmptyListAnswersMoreAndRemoveWithAMessage) {
    for (int command : {kMoreFolders, kRemoveFolder}) {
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
    chooser.ChooseFolder(kAddFolder, "");
    browser.pick = folder;
    chooser.ChooseFolder(kRemoveFolder, folder);
    EXPECT_EQ(browser.titles.back(), "Remove folder from list|Remove");
    EXPECT_EQ(coordinator.FolderList().Count(), 0);
    // The photo's record stays in the catalog with the value 2. A photo whose folder vanished from
    // the disk gets 1 in a later test, and a present one has 0, so the two kinds of absence remain
    // distinct.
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
    // An unset optional does not equal "", so this also proves that the filter was set.
    EXPECT_EQ(view.filter, "");
    EXPECT_EQ(catalog.CurrentPhotoFolder(), "");
    // The folder was put in the list directly, without an import, so choosing all folders is what
    // caused it to be searched.
    EXPECT_TRUE(coordinator.WasSearched(folder));
    EXPECT_EQ(view.refreshes, 1);
}

TEST_F(ChooserTest, ImportRequestSearchesTheRequestedFolder) {
    const std::string folder = Folder("request");
    Photo(folder, "a.jpg");
    view.requestText = folder;
    chooser.ChooseFolder(kImportRequest, "");
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(catalog.CurrentPhotoFolder(), folder);
    EXPECT_TRUE(coordinator.FolderList().Contains(folder));
}

// A folder that does not exist, or no longer does, is said with the reason; it is never
// added to the list, and "Search for photos again" on a vanished folder marks its photos
// missing at once.
TEST_F(ChooserTest, AFolderThatIsGoneIsSaidAndItsPhotosMarkedMissing) {
    const std::string nowhere = Folder("nowhere");
    fs::remove(nowhere);
    view.requestText = nowhere;
    chooser.ChooseFolder(kImportRequest, "");
    EXPECT_EQ(dialog.shown, std::vector<std::string>{"The folder " + nowhere +
                                                     " cannot be searched: No such file or "
                                                     "directory."});
    EXPECT_FALSE(coordinator.FolderList().Contains(nowhere));
    EXPECT_FALSE(view.selected);

    const std::string trip = Folder("trip");
    const std::string photo = Photo(trip, "a.jpg");
    browser.browse = trip;
    chooser.ChooseFolder(kAddFolder, "");
    ASSERT_EQ(catalog.FindAssetByPath(photo).Missing(), 0);
    fs::remove_all(trip);
    dialog.shown.clear();
    // Adding the folder may already have refreshed the strip, so the later check compares against
    // this count and not against zero.
    const int refreshes = view.refreshes;
    chooser.ChooseFolder(kSearchAgain, trip);
    EXPECT_EQ(dialog.shown, std::vector<std::string>{"The folder " + trip +
                                                     " cannot be searched: No such file or "
                                                     "directory."});
    EXPECT_EQ(catalog.FindAssetByPath(photo).Missing(), 1) << "the photo is missing now";
    EXPECT_GT(view.refreshes, refreshes) << "the strip shows it";

    // A plain file now stands at the folder's old path. The path exists again, so the reason given
    // must change from a missing entry to "not a folder".
    WriteFileBytes(trip, "a file now");
    dialog.shown.clear();
    chooser.ChooseFolderEntry(trip);
    EXPECT_EQ(dialog.shown, std::vector<std::string>{"The folder " + trip +
                                                     " cannot be searched: not a folder."});
}

// A view request, or a plain photo argument turned into one, names a photo: its folder is
// imported and chosen and the filmstrip goes to the photo, which never becomes a folder.
TEST_F(ChooserTest, PhotoRequestChoosesThePhotosFolderAndShowsThePhoto) {
    const std::string folder = Folder("holiday");
    const std::string photo = Photo(folder, "a.jpg");
    Photo(folder, "b.jpg");
    // This file was never written, so a path must be recognised as a photo without finding it on
    // disk. The upper-case extension has to count as well.
    const std::string gone = folder + "/since-deleted.JPG";
    for (const std::string& request : {photo, gone}) {
        view.requestText = request;
        view.shownPhoto.reset();
        chooser.ChooseFolder(kImportRequest, "");
        // Still two rows after the second request: the missing photo gets no row of its own.
        EXPECT_EQ(Rows(), 2) << request;
        EXPECT_EQ(catalog.CurrentPhotoFolder(), folder) << request;
        ASSERT_TRUE(view.selected) << request;
        EXPECT_EQ(view.selected->second, folder);
        EXPECT_EQ(view.filter, folder);
        EXPECT_EQ(view.shownPhoto, request);
        ASSERT_EQ(coordinator.FolderList().Count(), 1) << request;
        EXPECT_EQ(coordinator.FolderList().Item(0), folder);
    }
    // A folder request shows no photo.
    view.requestText = folder;
    view.shownPhoto.reset();
    chooser.ChooseFolder(kImportRequest, folder);
    EXPECT_FALSE(view.shownPhoto);
}

TEST_F(ChooserTest, ItemsListTheChoiceWithIconCodes) {
    coordinator.FolderList().Add("/data/photos");
    const std::vector<FolderChoiceItem> items = chooser.Items();
    // One listed folder gives eight entries: search again, all folders, the pictures folder, the
    // listed one, then four commands. Each further listed folder would shift the indexes after it.
    ASSERT_EQ(items.size(), 8u);
    // The first character is an icon code, written as an octal escape and followed by a space.
    // Entries such as "Duplicates" carry no code.
    EXPECT_EQ(items[0].text, "\004 Search for photos again");
    EXPECT_EQ(items[1].text, "\001 All Photo Folders");
    EXPECT_EQ(items[2].folder, PicturesFolder());
    EXPECT_EQ(items[3].text, "\003 /data/photos");
    EXPECT_EQ(items[4].command, kShowDuplicates);
    EXPECT_EQ(items[4].text, "Duplicates");
    EXPECT_EQ(items[5].command, kMoreFolders);
    EXPECT_EQ(items[6].command, kAddFolder);
    EXPECT_EQ(items[7].command, kRemoveFolder);
}

} // namespace
} // namespace kestrova::test
