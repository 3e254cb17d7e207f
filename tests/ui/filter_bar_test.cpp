// The filter bar on a real catalog: its four controls, what picking in them does to the
// filmstrip's set, the folder choice's entries, icons and dialogs, and folders whose names
// are not UTF-8.

#include "ui/info_card/filter_bar.h"

#include "../discovery/discovery_fixture.h"
#include "app/preference_store.h"
#include "app/string_table.h"
#include "catalog/photo_set.h"
#include "discovery/photo_folders.h"
#include "discovery/program_startup.h"
#include "support/quiet_parts_host.h"
#include "ui/dialogs/folder_list_dialog.h"
#include "ui/info_card/filter_art.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <set>
#include <stdexcept>

namespace kestrova::test {
namespace {

// Processes events until `done` holds or a generous deadline passes.
bool WaitUntil(const std::function<bool()>& done) {
    // The limit is ten seconds. The condition is tested before the clock, so one that already
    // holds returns true without processing an event, and a timeout returns false for the caller
    // to assert on.
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // The tests run without an event loop of their own, so popups opening and closing, timers
        // and posted events only move on while this call runs.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Gives the labels in row order, so comparing the result with a list checks the order of the
// entries as well as their wording.
std::vector<QString> Texts(const QComboBox* combo) {
    std::vector<QString> texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.push_back(combo->itemText(i));
    return texts;
}

// The icon of item `i` at its size on a one-to-one screen.
QImage ItemIcon(const QComboBox* combo, int i, QSize size) {
    // The ratio of 1.0 makes one image pixel equal one unit of the requested size, whatever the
    // screen. The fixed format lets two icons be compared with == and their pixels read alike.
    // QIcon may return a smaller pixmap than asked for, which is why callers assert the size
    // before they look at areas of it.
    return combo->itemIcon(i).pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Counts the pixels that have exactly this colour and are fully opaque. Blended pixels on a smooth
// edge do not count, so callers compare with a low threshold and not with an exact number. Without
// an area the whole image is searched.
int PixelsOf(const QImage& image, const QColor& colour, QRect area = {}) {
    if (area.isNull())
        area = image.rect();
    int count = 0;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += image.pixelColor(x, y).rgb() == colour.rgb() &&
                     image.pixelColor(x, y).alpha() == 255;
    // The alpha test above is needed on its own because QColor::rgb() leaves the alpha out: a half
    // transparent pixel of the right hue would otherwise be counted.
    return count;
}

// Stands in for the main window. It notes each call the bar makes and, once it knows the bar and
// the catalog, builds the photo set that results, so a test can check which photos a choice shows
// and not just that a callback came.
class RecordingHost final : public test::QuietPartsHost {
public:
    void FiltersChanged(bool showNewestRoll) override {
        changes.push_back(showNewestRoll);
        // The cursor has to be sampled inside the callback. By the time the click returns to the
        // test the wait cursor is expected to be gone again, and there is no override cursor left
        // to look at.
        const QCursor* cursor = QApplication::overrideCursor();
        waitCursorWhileChanging.push_back(cursor != nullptr && cursor->shape() == Qt::WaitCursor);
        // What the main window does: the set the filmstrip gets.
        if (bar != nullptr && catalog != nullptr) {
            // A new set is made for each change, so nothing of an earlier filter can linger in it.
            // The bar's choices go in first, then the set is rebuilt, and only then are its paths
            // and filters read.
            PhotoSet set(catalog, kSetAvailable);
            bar->ApplyTo(set);
            set.Rebuild();
            std::vector<std::string> paths = set.Paths();
            shownPaths = paths;
            order = set.Order();
            folderFilter = set.FolderFilter();
            textFilter = set.TextFilter();
        }
    }
    void ShowPhotoFile(const std::string& path) override { shownPhotos.push_back(path); }
    ImportProgress* BeginSearchProgress(bool) override {
        // Counted before the throw, so a search that fails to begin still shows up in begun.
        ++begun;
        if (failToBegin)
            throw std::runtime_error("the progress window could not be made");
        return progress;
    }
    void EndSearchProgress() override { ++ended; }

    // These pointers are borrowed, and the fixture fills them in. While bar is null FiltersChanged
    // only records its flag and the cursor, and leaves shownPaths, order and the filters as they
    // were.
    FilterPart* bar = nullptr;
    PhotoCatalog* catalog = nullptr;
    ImportProgress* progress = nullptr;
    bool failToBegin = false;
    std::vector<bool> changes;
    std::vector<bool> waitCursorWhileChanging;
    std::vector<std::string> shownPaths;
    std::vector<std::string> shownPhotos;
    // Keeps -1 until the first set has been built.
    std::int32_t order = -1;
    std::string folderFilter;
    std::string textFilter;
    int begun = 0;
    int ended = 0;
};

// Answers both folder dialogs from values set beforehand. It implements both interfaces, so one
// object serves as the bar's browser and its picker, and titles keeps the calls of both in the
// order they came.
class ScriptedFolderDialogs final : public FolderBrowser, public FolderPicker {
public:
    std::optional<std::string> BrowseForFolder(const std::string& title) override {
        titles.push_back(title);
        // The hook runs at the moment when a real dialog would be open. The answer is read after
        // it, so a hook may still change browse.
        if (duringBrowse)
            duringBrowse();
        return browse;
    }
    std::optional<std::string> PickFolder(const std::vector<std::string>& folders,
                                          const std::string& title,
                                          const std::string& button) override {
        offered = folders;
        // Title and button are joined with a bar, so one string checks both: "Remove folder from
        // list" with the button "Remove" is recorded as "Remove folder from list|Remove".
        titles.push_back(title + "|" + button);
        // The throw comes after the call has been recorded and before the hook, so a failing pick
        // leaves its title in titles but never runs duringPick.
        if (throwOnPick)
            throw std::domain_error("the catalog is damaged");
        if (duringPick)
            duringPick();
        return pick;
    }
    // An empty answer is a cancelled dialog, and that is the default: a test that sets nothing
    // cancels whatever opens.
    std::optional<std::string> browse;
    std::optional<std::string> pick;
    bool throwOnPick = false;
    std::function<void()> duringPick;
    std::function<void()> duringBrowse;
    std::vector<std::string> offered;
    std::vector<std::string> titles;
};

// Gives each test a temporary home, an open session and a bar that is made on first use. The order
// of the members matters: the environment needs the temporary folder, the session needs the
// dialog, and the bar is declared last because it refers to the session, the host and the scripted
// dialogs.
class FilterBarTest : public ::testing::Test {
protected:
    FilterBarTest() : m_environment(m_temp.Path()), session(dialog) {
        // The pictures folder is process-wide state, so it is reset before the session opens and
        // again at the end. Otherwise a test could go on using the temporary home of the one
        // before it.
        ResetMyPicturesFolderForTesting();
        EXPECT_EQ(session.Open(), ProgramSession::Opening::Opened);
        // The lambda looks in the set when it is called, so a test may add folders long after the
        // session was opened. The slash is cut off so that "disk/" and "disk" count as the same
        // folder.
        session.Coordinator().SetRemovableTest([this](const std::string& folder) {
            return removable.count(WithoutTrailingSlash(folder)) > 0;
        });
        session.Coordinator().SetDriveRootTest([this](const std::string& folder) {
            return driveRoots.count(WithoutTrailingSlash(folder)) > 0;
        });
        host.catalog = &session.Catalog();
        host.progress = &progress;
    }
    ~FilterBarTest() override {
        // The body of the destructor runs before any member is destroyed, so the bar goes while
        // the session and the host it refers to still exist, and the process-wide store pointer is
        // cleared before the session ends.
        bar.reset();
        ResetMyPicturesFolderForTesting();
        SetProcessPreferenceStore(nullptr);
    }

    // Makes the bar on the first call and returns the same one afterwards. A test that wants
    // photos or listed folders to be there when the bar starts must add them before its first call
    // of Bar() or Combo().
    FilterBar& Bar() {
        if (!bar) {
            bar = std::make_unique<FilterBar>(session, host);
            bar->SetFolderBrowser(&folderDialogs);
            bar->SetFolderPicker(&folderDialogs);
            bar->SetErrorHandler(
                [this](const std::exception& error) { errors.push_back(error.what()); });
            // Set only after construction, so a change reported while the bar is being built would
            // be recorded without applying a half-made bar to a set.
            host.bar = bar.get();
            // The width is fixed so that layout does not depend on the screen. The long path test
            // relies on it: its path must not fit.
            bar->resize(420, bar->sizeHint().height());
            bar->show();
        }
        return *bar;
    }
    // Looks the control up by object name and makes the bar if there is none yet. It uses EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    QComboBox* Combo(const char* name) {
        auto* combo = Bar().findChild<QComboBox*>(name);
        EXPECT_NE(combo, nullptr) << name;
        return combo;
    }

    // Returns the path without a slash at its end. Folder filters do end in one, so tests append
    // "/" when they compare with folderFilter.
    std::string Folder(const std::string& name) {
        const fs::path path = m_temp.Path() / name;
        fs::create_directories(path);
        return path.string();
    }
    // Each photo made here is a copy of the same picture, whatever its name; the duplicates test
    // depends on that. Copying throws if the target exists, so a name can be used once in a
    // folder.
    std::string Photo(const std::string& folder, const std::string& name) {
        const fs::path target = fs::path(folder) / name;
        fs::copy_file(CorpusDir() / "jpeg" / "mozilla-jpg-size-7x7.jpg", target);
        // A copy takes over the permissions of its source, which may be read-only in the corpus,
        // so owner read and write are set outright.
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
        return target.string();
    }
    std::string Pictures() const { return (m_temp.Path() / "home" / "Pictures").string(); }

    // Opens the list and clicks entry `index`, as the user does.
    void Choose(QComboBox* combo, int index) {
        // A failed ASSERT here leaves only this helper. The test is marked as failed but carries
        // on after the call.
        ASSERT_LT(index, combo->count());
        combo->showPopup();
        QAbstractItemView* view = combo->view();
        ASSERT_TRUE(WaitUntil([view] { return view->isVisible(); }));
        const QRect rect = view->visualRect(view->model()->index(index, 0));
        // Also catches a negative index, which passes the check against count(): row -1 gives an
        // invalid model index, whose rectangle is not valid either.
        ASSERT_TRUE(rect.isValid());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        // Waits for the list to close, so that the next Choose does not take the old, still
        // visible popup for its own.
        ASSERT_TRUE(WaitUntil([view] { return !view->isVisible(); }));
    }
    // The match is exact and respects case. When two entries read the same it finds the first one,
    // so such entries have to be chosen by row.
    int IndexOfText(QComboBox* combo, const QString& text) {
        const int index = combo->findText(text);
        EXPECT_GE(index, 0) << text.toStdString();
        return index;
    }

    TempDir m_temp;
    ScopedUserEnvironment m_environment;

public:
    ScriptedDialog dialog;
    ScriptedProgress progress;
    ProgramSession session;
    RecordingHost host;
    ScriptedFolderDialogs folderDialogs;
    std::set<std::string> removable;
    std::set<std::string> driveRoots;
    std::vector<std::string> errors;
    std::unique_ptr<FilterBar> bar;
};

TEST_F(FilterBarTest, HasItsNameAndItsFourLabelledControls) {
    EXPECT_EQ(Bar().objectName(), "FilterBar");
    EXPECT_EQ(Bar().Widget(), &Bar());
    std::set<QString> labels;
    // A label without a buddy would not lead the keyboard to its control, so each one must have
    // it. The set then compares the texts regardless of the order in which the children are found.
    for (const QLabel* label : Bar().findChildren<QLabel*>()) {
        ASSERT_NE(label->buddy(), nullptr) << label->text().toStdString();
        labels.insert(label->text());
    }
    EXPECT_EQ(labels, (std::set<QString>{"Show", "Find", "Rated", "Sort by"}));
    EXPECT_EQ(Combo("FindBox")->lineEdit()->placeholderText(), "Everything - or type here");
}

TEST_F(FilterBarTest, RatedListsItsChoicesWithDrawnStars) {
    QComboBox* rated = Combo("RatedChoice");
    // The codes are checked as well as the texts because three of the entries read "or better":
    // only the item data and the icon tell those apart.
    std::vector<int> choices;
    for (int i = 0; i < rated->count(); ++i)
        choices.push_back(rated->itemData(i).toInt());
    EXPECT_EQ(choices, (std::vector<int>{108, 100, 105, 106, 107, 104}));
    EXPECT_EQ(Texts(rated), (std::vector<QString>{"Any rating", "", "or better", "or better",
                                                  "or better", "No rating"}));
    EXPECT_EQ(rated->currentIndex(), 0);
    for (const QString& text : Texts(rated))
        EXPECT_FALSE(text.contains(QChar(1))) << "the star code is drawn, never shown";

    // Each star slot of the picture holds a star in the accent colour, or nothing.
    const QSize size(kStarsWidth, kStarSize);
    // Pairs of row and star count. Row 2, for instance, has three stars: slots 0 to 2 must each
    // hold more than 10 accent pixels, and slot 3 none.
    const std::pair<int, int> starsOfItem[] = {{1, 4}, {2, 3}, {3, 2}, {4, 1}};
    for (const auto& [item, stars] : starsOfItem) {
        const QImage icon = ItemIcon(rated, item, size);
        ASSERT_EQ(icon.size(), size) << item;
        for (int slot = 0; slot < 4; ++slot) {
            // Slots are one star plus one gap apart, so slot 2 starts at twice that sum. The gaps
            // themselves lie outside the areas checked.
            const QRect area(slot * (kStarSize + kStarGap), 0, kStarSize, kStarSize);
            const int accent = PixelsOf(icon, art::kAccent, area);
            if (slot < stars)
                EXPECT_GT(accent, 10) << "item " << item << " slot " << slot;
            else
                EXPECT_EQ(accent, 0) << "item " << item << " slot " << slot;
        }
    }
    EXPECT_TRUE(rated->itemIcon(0).isNull());
    EXPECT_TRUE(rated->itemIcon(5).isNull());
}

TEST_F(FilterBarTest, ChoosingARatingFiltersTheFilmstrip) {
    const std::string folder = Pictures();
    const std::string good = Photo(folder, "good.jpg");
    const std::string plain = Photo(folder, "plain.jpg");
    ASSERT_TRUE(session.Coordinator().ImportFolder(folder, true));
    // Only this photo gets a rating. The other stays unrated, so each of the two filters below
    // must show exactly one photo.
    session.Catalog().FindAssetByPath(good).SetCachedRating(3);

    QComboBox* rated = Combo("RatedChoice");
    Choose(rated, 2); // three stars or better
    // One entry means the choice was reported once, and false that the host was not asked to show
    // the newest roll.
    ASSERT_EQ(host.changes, std::vector<bool>{false});
    EXPECT_EQ(host.waitCursorWhileChanging, std::vector<bool>{true}) << "the set is rebuilt";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(host.shownPaths, std::vector<std::string>{good});
    EXPECT_EQ(Bar().Choices().Rating(), kRatedThreeOrBetter);

    Choose(rated, 5); // no rating
    EXPECT_EQ(host.shownPaths, std::vector<std::string>{plain});
    Choose(rated, 5); // the same again changes nothing
    EXPECT_EQ(host.changes.size(), 2u);
}

TEST_F(FilterBarTest, FindConfirmsTextsIntoAHistoryOfEight) {
    QComboBox* find = Combo("FindBox");
    QLineEdit* edit = find->lineEdit();
    // Selecting everything first makes the typed text replace the old one instead of being added
    // to it. Return is what confirms.
    const auto confirm = [&](const QString& text) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    };
    confirm("beach");
    ASSERT_EQ(host.changes, std::vector<bool>{false});
    EXPECT_EQ(host.textFilter, "beach");
    EXPECT_EQ(Texts(find), std::vector<QString>{"beach"});
    EXPECT_EQ(edit->text(), "beach");

    confirm("beach");
    EXPECT_EQ(host.changes.size(), 1u) << "the same text again changes nothing";
    EXPECT_EQ(find->count(), 1);

    for (int i = 2; i <= 10; ++i)
        confirm(QString("text %1").arg(i));
    // "beach" and "text 2" to "text 8" fill the eight places. From then on a new text takes the
    // last place: "text 9" replaces "text 8", and "text 10" replaces "text 9", while the seven
    // oldest stay.
    EXPECT_EQ(Texts(find), (std::vector<QString>{"beach", "text 2", "text 3", "text 4", "text 5",
                                                 "text 6", "text 7", "text 10"}));
    EXPECT_EQ(host.textFilter, "text 10");

    // Picking an earlier search from the list confirms it.
    Choose(find, 1);
    EXPECT_EQ(host.textFilter, "text 2");
    EXPECT_EQ(edit->text(), "text 2");

    // An empty box is no filter.
    edit->clear();
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(host.textFilter, "");
    // The empty text was confirmed as a filter but did not become an entry of the history.
    EXPECT_EQ(find->count(), 8);
}

TEST_F(FilterBarTest, SortByListsFiveOrdersAndChoosingOneReordersTheSet) {
    QComboBox* sort = Combo("SortChoice");
    EXPECT_EQ(Texts(sort), (std::vector<QString>{"Date", "Folder", "Rating", "Roll", "Title"}));
    // Nothing has been imported yet, so there is no current roll, and in that state the bar starts
    // with "Roll". The test after this one checks the start once a roll exists.
    ASSERT_EQ(session.Catalog().CurrentRollID(), -1);
    EXPECT_EQ(sort->currentText(), "Roll");

    Choose(sort, IndexOfText(sort, "Title"));
    ASSERT_EQ(host.changes, std::vector<bool>{false});
    EXPECT_EQ(host.order, kOrderTitle);
    Choose(sort, IndexOfText(sort, "Date"));
    EXPECT_EQ(host.order, kOrderDate);
}

TEST_F(FilterBarTest, AFreshBarAfterTheFirstImportSortsByDate) {
    const std::string folder = Pictures();
    Photo(folder, "a.jpg");
    ASSERT_TRUE(session.Coordinator().ImportFolder(folder, true));
    ASSERT_EQ(session.Catalog().CurrentRollID(), 0);
    // This is the first use of the bar, so it is made after the import and sees roll 0. A bar made
    // earlier would have started from the empty catalog.
    EXPECT_EQ(Combo("SortChoice")->currentText(), "Date");
}

TEST_F(FilterBarTest, ShowListsTheFolderChoiceWithDrawnIcons) {
    const std::string trip = Folder("trip");
    session.Coordinator().FolderList().Add(trip);
    QComboBox* show = Combo("ShowChoice");
    // Listed folders come after the three fixed entries, so the first of them is row 3 and a
    // second would be row 4.
    EXPECT_EQ(Texts(show),
              (std::vector<QString>{"Search for photos again", "All Photo Folders", "My Pictures",
                                    QString::fromStdString(trip), "Duplicates", "More folders...",
                                    "Add folder to list...", "Remove folder from list..."}));
    EXPECT_EQ(show->currentText(), "My Pictures");
    EXPECT_EQ(Bar().CurrentFolderText(), Pictures());

    // Codes 4, 1, 2, 3: each entry its own picture, drawn in the program's colours.
    const QSize size(kFolderIconSize, kFolderIconSize);
    std::vector<QImage> icons;
    for (int i = 0; i < 4; ++i) {
        const QImage icon = ItemIcon(show, i, size);
        ASSERT_EQ(icon.size(), size) << i;
        EXPECT_GT(PixelsOf(icon, art::kSlate), 4) << "outline of entry " << i;
        icons.push_back(icon);
    }
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(icons[i], icons[j]) << i << " and " << j;
    for (int i = 4; i < 8; ++i)
        EXPECT_TRUE(show->itemIcon(i).isNull()) << i;

    // The closed list shows the chosen entry's folder: its fill appears on screen.
    const QImage shown = show->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_GT(PixelsOf(shown, art::kAccent), 10);
}

TEST_F(FilterBarTest, TheRemovableDiskHasItsOwnIcon) {
    const QImage disk = FolderChoiceIcon(5).pixmap(QSize(16, 16), 1.0).toImage();
    EXPECT_GT(PixelsOf(disk.convertToFormat(QImage::Format_ARGB32), art::kSlate), 10);
    for (int code : {1, 2, 3, 4})
        EXPECT_NE(disk, FolderChoiceIcon(code).pixmap(QSize(16, 16), 1.0).toImage()) << code;
    // The codes just below and just above the range 1 to 5 have no picture.
    EXPECT_TRUE(FolderChoiceIcon(0).isNull());
    EXPECT_TRUE(FolderChoiceIcon(6).isNull());
}

TEST_F(FilterBarTest, ChoosingAListedFolderImportsAndShowsIt) {
    const std::string trip = Folder("trip");
    const std::string photo = Photo(trip, "a.jpg");
    session.Coordinator().FolderList().Add(trip);
    Combo("SortChoice");
    // With an empty catalog the bar already starts with "Roll". Moving it to the title order first
    // makes sure that "Roll" further down comes from the import and not from the start.
    Bar().Choices().SetOrder(kOrderTitle);

    QComboBox* show = Combo("ShowChoice");
    Choose(show, IndexOfText(show, QString::fromStdString(trip)));
    ASSERT_TRUE(errors.empty()) << errors.front();
    EXPECT_TRUE(session.Catalog().FindAssetByPath(photo).IsValid());
    ASSERT_EQ(host.changes, std::vector<bool>{true}) << "new photos: the newest roll is shown";
    EXPECT_EQ(host.waitCursorWhileChanging, std::vector<bool>{true});
    EXPECT_EQ(host.shownPaths, std::vector<std::string>{photo});
    // The filter carries a slash at its end, while CurrentFolderText and CurrentPhotoFolder give
    // the folder without one.
    EXPECT_EQ(host.folderFilter, trip + "/");
    EXPECT_EQ(host.order, kOrderRoll);
    EXPECT_EQ(Combo("SortChoice")->currentText(), "Roll");
    // The import opened the progress display once and closed it once; the two counts have to stay
    // in step.
    EXPECT_EQ(host.begun, 1);
    EXPECT_EQ(host.ended, 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "the wait cursor has gone";
    EXPECT_EQ(show->currentText(), QString::fromStdString(trip));
    EXPECT_EQ(Bar().CurrentFolderText(), trip);
    EXPECT_EQ(session.Catalog().CurrentPhotoFolder(), trip);

    Choose(show, IndexOfText(show, "All Photo Folders"));
    // All folders together are expressed as an empty filter and an empty folder text, not as a
    // special value.
    EXPECT_EQ(host.folderFilter, "");
    EXPECT_EQ(Bar().CurrentFolderText(), "");
    EXPECT_EQ(session.Catalog().CurrentPhotoFolder(), "");
}

TEST_F(FilterBarTest, DuplicatesShowsThePhotosOfOnePictureSideBySideUntilAFolderIsChosen) {
    const std::string trip = Folder("trip");
    const std::string backup = Folder("backup");
    const std::string first = Photo(trip, "a.jpg");
    const std::string copy = Photo(backup, "a copy.jpg"); // the same picture
    const std::string other = trip + "/other.jpg";
    // A different picture in the same folder as the first one. If Duplicates merely showed whole
    // folders, it would turn up in the result.
    fs::copy_file(CorpusDir() / "jpeg" / "exifsamples-Canon_40D.jpg", other);
    for (const std::string& folder : {trip, backup})
        ImportScanner(folder, session.Catalog(), session.Cache(), nullptr).Process();
    // One photo as an older version left it: fingerprinted when Duplicates is chosen.
    session.Catalog().FindAssetByPath(copy).SetFileIdentity({}, 0);

    QComboBox* show = Combo("ShowChoice");
    Choose(show, IndexOfText(show, "Duplicates"));
    ASSERT_TRUE(errors.empty()) << errors.front();
    std::vector<std::string> shown = host.shownPaths;
    // Sorted because the order within the pair is not what is checked here; "backup" then comes
    // before "trip".
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<std::string>{backup + "/a copy.jpg", first}));
    EXPECT_EQ(show->currentText(), "Duplicates");
    EXPECT_EQ(host.folderFilter, "");

    Choose(show, IndexOfText(show, "All Photo Folders"));
    EXPECT_EQ(host.shownPaths.size(), 3u);
    EXPECT_EQ(show->currentText(), "All Photo Folders");
}

// Two folders whose names are not UTF-8 and look alike on screen: each entry still
// chooses its own folder, byte for byte.
TEST_F(FilterBarTest, AFolderNameThatIsNotUtf8ChoosesItsOwnBytes) {
    const std::string latin1 = Folder("caf\xe9");
    const std::string other = Folder("caf\xe8");
    const std::string photo = Photo(other, "a.jpg");
    session.Coordinator().FolderList().Add(latin1);
    session.Coordinator().FolderList().Add(other);

    QComboBox* show = Combo("ShowChoice");
    // Rows 3 and 4 are the two listed folders. Each has one byte that cannot be decoded, shown as
    // U+FFFD, so their texts are equal and findText would return row 3 for both. The entry is
    // therefore chosen by row.
    const QString shown = show->itemText(4);
    EXPECT_EQ(shown, show->itemText(3));
    EXPECT_TRUE(shown.endsWith(QString("caf") + QChar(0xFFFD))) << shown.toStdString();

    Choose(show, 4);
    ASSERT_TRUE(errors.empty()) << errors.front();
    // Compares the raw bytes: a path converted to a QString and back would have lost the \xe8.
    EXPECT_EQ(Bar().CurrentFolderText(), other);
    EXPECT_EQ(session.Catalog().CurrentPhotoFolder(), other);
    EXPECT_EQ(host.folderFilter, other + "/");
    EXPECT_EQ(host.shownPaths, std::vector<std::string>{photo});
    EXPECT_EQ(show->currentIndex(), 4);
}

TEST_F(FilterBarTest, MoreFoldersWithAnEmptyListSaysSo) {
    QComboBox* show = Combo("ShowChoice");
    Choose(show, IndexOfText(show, "More folders..."));
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.shown[0], LoadString(5155));
    EXPECT_TRUE(folderDialogs.titles.empty()) << "no folder list to pick from";
    EXPECT_TRUE(host.changes.empty());
    EXPECT_EQ(show->currentText(), "My Pictures") << "the chosen entry stays";
}

TEST_F(FilterBarTest, MoreFoldersPicksFromTheList) {
    const std::string trip = Folder("trip");
    const std::string photo = Photo(trip, "a.jpg");
    session.Coordinator().FolderList().Add(trip);
    // The answer has to be in place before the click, because the picker is asked while the choice
    // is being carried out.
    folderDialogs.pick = trip;
    QComboBox* show = Combo("ShowChoice");
    Choose(show, IndexOfText(show, "More folders..."));
    EXPECT_EQ(folderDialogs.titles, std::vector<std::string>{"Show folder in strip|Show"});
    EXPECT_EQ(folderDialogs.offered, std::vector<std::string>{trip});
    EXPECT_EQ(show->currentText(), QString::fromStdString(trip));
    EXPECT_EQ(host.shownPaths, std::vector<std::string>{photo});
}

TEST_F(FilterBarTest, RemovingTheShownFolderTakesItOffTheListAndShowsMyPictures) {
    const std::string trip = Folder("trip");
    Photo(trip, "a.jpg");
    session.Coordinator().FolderList().Add(trip);
    QComboBox* show = Combo("ShowChoice");
    Choose(show, IndexOfText(show, QString::fromStdString(trip)));
    ASSERT_EQ(Bar().CurrentFolderText(), trip);

    folderDialogs.pick = trip;
    Choose(show, IndexOfText(show, "Remove folder from list..."));
    EXPECT_EQ(folderDialogs.titles, std::vector<std::string>{"Remove folder from list|Remove"});
    EXPECT_EQ(show->findText(QString::fromStdString(trip)), -1);
    EXPECT_EQ(show->currentText(), "My Pictures");
    EXPECT_EQ(Bar().CurrentFolderText(), Pictures());
    EXPECT_EQ(host.folderFilter, Pictures() + "/");
    // The only photo lies in the folder taken off the list, and the pictures folder holds none, so
    // the strip ends up empty.
    EXPECT_TRUE(host.shownPaths.empty());
}

TEST_F(FilterBarTest, AddingAFolderBrowsesImportsAndListsIt) {
    const std::string added = Folder("added");
    const std::string photo = Photo(added, "a.jpg");
    folderDialogs.browse = added;
    QComboBox* show = Combo("ShowChoice");
    Choose(show, IndexOfText(show, "Add folder to list..."));
    EXPECT_EQ(folderDialogs.titles, std::vector<std::string>{"Add folder to list..."});
    EXPECT_TRUE(session.Coordinator().FolderList().Contains(added));
    EXPECT_EQ(show->currentText(), QString::fromStdString(added));
    EXPECT_EQ(host.shownPaths, std::vector<std::string>{photo});

    // The root of a fixed disk is asked about; Cancel leaves everything as it was.
    const std::string disk = Folder("disk");
    // The folder is an ordinary one; being in this set is what makes the session take it for the
    // root of a drive.
    driveRoots.insert(disk);
    folderDialogs.browse = disk;
    dialog.answers = {false};
    Choose(show, IndexOfText(show, "Add folder to list..."));
    // One message in all, so adding the first folder asked nothing and only the drive root led to
    // a question.
    ASSERT_EQ(dialog.shown.size(), 1u);
    EXPECT_EQ(dialog.shown[0], LoadString(5110));
    EXPECT_FALSE(session.Coordinator().FolderList().Contains(disk));
    EXPECT_EQ(show->currentText(), QString::fromStdString(added));
}

// While the folder dialog of "Add folder to list..." (or any command's dialog) is open, the
// Show list still names the folder shown, and goes on naming it when the dialog is left.
TEST_F(FilterBarTest, TheShowListNamesTheShownFolderWhileACommandsDialogIsOpen) {
    QComboBox* show = Combo("ShowChoice");
    std::vector<QString> during;
    folderDialogs.duringBrowse = [&] { during.push_back(show->currentText()); };
    folderDialogs.browse = std::nullopt;
    Choose(show, IndexOfText(show, "Add folder to list..."));
    EXPECT_EQ(during, std::vector<QString>{"My Pictures"});
    EXPECT_EQ(show->currentText(), "My Pictures") << "a cancelled dialog changes nothing";
}

// The system's folder dialog opens in the pictures folder, not the working folder.
TEST_F(FilterBarTest, TheFolderBrowserOpensInThePicturesFolder) {
    fs::create_directories(Pictures());
    // If the working folder were the pictures folder, the test would pass even with a browser that
    // ignores the pictures folder.
    ASSERT_NE(fs::current_path().string(), Pictures());
    SystemFolderBrowser browser(nullptr);
    QString opened;
    QTimer closer;
    closer.setInterval(10);
    // BrowseForFolder does not return while its dialog is open, so the timer has to be running
    // beforehand. It fires inside the dialog's own event loop every 10 ms until it finds the
    // dialog, notes its folder and rejects it, which lets the call return.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            opened = dialog->directory().absolutePath();
            dialog->reject();
        }
    });
    closer.start();
    EXPECT_EQ(browser.BrowseForFolder("Add folder to list..."), std::nullopt);
    EXPECT_EQ(opened.toStdString(), Pictures());
}

// A long path keeps both ends, its start and the folder's own name, in the closed list and
// in the open one.
TEST_F(FilterBarTest, ALongPathIsCutShortInTheMiddle) {
    const std::string deep = Folder("a-rather-long-folder-of-photos/from/many/years/of/trips/"
                                    "and/holidays/Summer at the lake");
    session.Coordinator().FolderList().Add(deep);
    QComboBox* show = Combo("ShowChoice");
    // This covers the open list, which Qt shortens by itself. The closed list is checked below
    // through the text it painted.
    EXPECT_EQ(show->view()->textElideMode(), Qt::ElideMiddle);
    Choose(show, IndexOfText(show, QString::fromStdString(deep)));
    ASSERT_EQ(show->currentText(), QString::fromStdString(deep));
    show->grab(); // paints it
    // currentText() stays the full path however little of it fits; this property holds the
    // shortened text, so the two can be compared by length.
    const QString shown = show->property("shownText").toString();
    ASSERT_LT(shown.size(), show->currentText().size()) << "the path does not fit: it is cut";
    EXPECT_TRUE(shown.endsWith("Summer at the lake")) << shown.toStdString();
    // Only the first four characters are compared, since how much of the start survives depends on
    // the font.
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(deep.substr(0, 4)))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
}

TEST_F(FilterBarTest, AnImportRequestImportsAndChoosesItsFolder) {
    const std::string folder = Folder("request");
    const std::string photo = Photo(folder, "a.jpg");
    Bar().ImportRequest(folder);
    EXPECT_EQ(Bar().CurrentFolderText(), folder);
    EXPECT_EQ(Combo("ShowChoice")->currentText(), QString::fromStdString(folder));
    EXPECT_EQ(host.shownPaths, std::vector<std::string>{photo});
    EXPECT_TRUE(host.shownPhotos.empty());

    // A request naming a photo also shows the photo.
    Bar().ImportRequest(photo);
    EXPECT_EQ(host.shownPhotos, std::vector<std::string>{photo});
    // The folder of a requested photo is chosen, not the path of the photo itself.
    EXPECT_EQ(Bar().CurrentFolderText(), folder);
}

// A second start of the program hands over its request while the user is in a dialog of
// the bar: the request waits for the dialog and then runs.
TEST_F(FilterBarTest, ARequestDuringAChoiceRunsWhenTheChoiceIsOver) {
    const std::string folder = Folder("request");
    const std::string photo = Photo(folder, "a.jpg");
    // The list must not be empty, or the command would show a message instead of opening the
    // picker, and the hook would never run.
    session.Coordinator().FolderList().Add(Folder("trip"));
    folderDialogs.duringPick = [&] {
        Bar().ImportRequest(folder);
        EXPECT_FALSE(session.Catalog().FindAssetByPath(photo).IsValid()) << "not yet";
    };
    QComboBox* show = Combo("ShowChoice");
    Choose(show, IndexOfText(show, "More folders..."));
    EXPECT_TRUE(session.Catalog().FindAssetByPath(photo).IsValid());
    // The scripted pick is empty, so the choice itself was cancelled. The folder shown now can
    // only come from the request that waited.
    EXPECT_EQ(Bar().CurrentFolderText(), folder);
    EXPECT_EQ(show->currentText(), QString::fromStdString(folder));
}

TEST_F(FilterBarTest, AnErrorInAChoiceIsReportedAndTheBarStaysUsable) {
    // Needed for the same reason as in the test before: with an empty list the picker that throws
    // would not be reached.
    session.Coordinator().FolderList().Add(Folder("trip"));
    folderDialogs.throwOnPick = true;
    QComboBox* show = Combo("ShowChoice");
    Choose(show, IndexOfText(show, "More folders..."));
    EXPECT_EQ(errors, std::vector<std::string>{"the catalog is damaged"});

    // A failure after the wait cursor went up takes it down again.
    host.failToBegin = true;
    Choose(show, IndexOfText(show, "Search for photos again"));
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    host.failToBegin = false;
    // A choice that succeeds after two failures adds no third error, and its result shows that the
    // bar still carries out commands.
    Choose(show, IndexOfText(show, "All Photo Folders"));
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_EQ(Bar().CurrentFolderText(), "");
}

// A choice made with the mouse leaves the keyboard where it was (the strip's keys move in
// the strip): End, Home, Up and Down must not change the choice just made. Tab still
// reaches the lists for a choice by keys.
TEST_F(FilterBarTest, AChoiceWithTheMouseLeavesTheKeyboardWhereItWas) {
    QWidget window;
    auto* strip = new QWidget(&window);
    strip->setObjectName("Strip");
    strip->setFocusPolicy(Qt::StrongFocus);
    // This test uses a bar of its own and never calls Bar(), so host.bar stays null and changes
    // are only recorded. The bar is declared after its parent window and is therefore destroyed
    // first, which takes it out of the window's children before the window deletes them.
    FilterBar filters(session, host, &window);
    filters.move(0, 40);
    filters.resize(420, filters.sizeHint().height());
    window.resize(440, 200);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const char* name : {"RatedChoice", "SortChoice"}) {
        auto* combo = filters.findChild<QComboBox*>(name);
        ASSERT_NE(combo, nullptr);
        strip->setFocus();
        const int before = combo->currentIndex();
        // Must differ from the current row, or a click that had no effect would go unnoticed.
        const int chosen = before == 0 ? 1 : 0;
        // The click goes to the window, at the centre of the list mapped to window coordinates, so
        // that Qt works out which widget is hit and who gets the focus.
        QTest::mouseClick(combo->window()->windowHandle(), Qt::LeftButton, {},
                          combo->mapTo(combo->window(), combo->rect().center()));
        QAbstractItemView* view = combo->view();
        ASSERT_TRUE(WaitUntil([view] { return view->isVisible(); })) << name;
        // The list ignores a release that soon after it opened (the opening click's own).
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        const QRect rect = view->visualRect(view->model()->index(chosen, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_TRUE(WaitUntil([view] { return !view->isVisible(); })) << name;
        EXPECT_EQ(combo->currentIndex(), chosen) << name;
        QWidget* focus = QApplication::focusWidget();
        EXPECT_EQ(focus, strip) << name << " keeps the keyboard: "
                                << (focus ? focus->objectName().toStdString() : "none");
        // The keys go to whichever widget has the focus. Had the list kept it, End or Home would
        // move its choice away from the chosen row, or the check on the focus above would already
        // have failed.
        for (const Qt::Key key : {Qt::Key_End, Qt::Key_Home, Qt::Key_Down, Qt::Key_Up})
            QTest::keyClick(focus != nullptr ? focus : &window, key);
        EXPECT_EQ(combo->currentIndex(), chosen) << name << " changed by the strip's keys";
        EXPECT_NE(combo->focusPolicy() & Qt::TabFocus, 0) << name << " is out of Tab's reach";
    }
}

TEST_F(FilterBarTest, EscapeClosesAnOpenList) {
    QComboBox* sort = Combo("SortChoice");
    EXPECT_FALSE(Bar().IsListOpen());
    // With no list open there is nothing to close, and the return value says so; it is true only
    // when a list was closed.
    EXPECT_FALSE(Bar().CloseOpenList());
    sort->showPopup();
    ASSERT_TRUE(WaitUntil([this] { return Bar().IsListOpen(); }));
    EXPECT_TRUE(Bar().CloseOpenList());
    EXPECT_TRUE(WaitUntil([this] { return !Bar().IsListOpen(); }));
}

// ---- the folder list dialog

TEST(FolderListDialog, ListsNamesAsWellAsItCanAndPicksByPosition) {
    const std::vector<std::string> folders = {"/photos/caf\xe9", "/photos/caf\xe8",
                                              "/photos/plain"};
    FolderListDialog dialog(folders, "Show folder in strip", "Show");
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Show folder in strip");
    EXPECT_EQ(dialog.PickButton()->text(), "Show");
    QListWidget* list = dialog.List();
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text(), QString("/photos/caf") + QChar(0xFFFD));
    // The texts cannot tell the first two folders apart, so the dialog has to answer with a
    // position.
    EXPECT_EQ(list->item(1)->text(), list->item(0)->text());
    EXPECT_EQ(list->item(2)->text(), "/photos/plain");
    EXPECT_FALSE(dialog.PickedIndex()) << "nothing picked before the dialog ends";

    list->setCurrentRow(1);
    QTest::mouseClick(dialog.PickButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Position 1 leads back to the second path in folders with its bytes intact, although its row
    // reads the same as row 0.
    EXPECT_EQ(dialog.PickedIndex(), std::optional<std::size_t>(1));

    // Its picture is our own drawing.
    const auto* picture = dialog.findChild<QLabel*>("FolderListPicture");
    ASSERT_NE(picture, nullptr);
    const QImage image = picture->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_GT(PixelsOf(image, art::kAccent), 100);
}

TEST(FolderListDialog, CancelPicksNothing) {
    FolderListDialog dialog({"/photos/a"}, "Remove folder from list", "Remove");
    dialog.show();
    auto* cancel = dialog.findChild<QPushButton*>("CancelButton");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The same empty answer as before the dialog ended, so a caller can treat cancelling as
    // nothing picked.
    EXPECT_FALSE(dialog.PickedIndex());
}

} // namespace
} // namespace kestrova::test
