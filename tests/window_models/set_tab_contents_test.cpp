// The rules of the photo set tabs over a real catalog: the grid that always fits, the arrow
// keys, Shift toggles over the filmstrip, Remove's selection, Clear All, Add Strip, Add
// Recent over the rolls and Empty Trash with the ".orig" copies.

#include "window_models/set_tab_contents.h"

#include "../discovery/discovery_fixture.h"
#include "app/brand_text.h"
#include "platform/trash.h"

#include <gmock/gmock.h>

namespace kestrova::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

TEST(SetTabGridTest, ColumnsGrowUntilThePhotosFit) {
    struct Case {
        int width, height, count;
        int columns, thumbWidth, thumbHeight, rows;
    };
    const Case cases[] = {
        {500, 400, 0, 3, 161, 120, 3}, // (500 - 4) / 149 = 3 columns of 165
        {500, 400, 9, 3, 161, 120, 3}, // 9 fit in 3 x 3
        {500, 400, 10, 4, 120, 90, 4}, // 4 columns of 124: 4 rows of 94
        {500, 400, 16, 4, 120, 90, 4}, {500, 400, 17, 5, 95, 71, 5}, // 5 columns of 99
        {100, 100, 0, 1, 92, 69, 1}, // narrower than one column: still one
        {10, 10, 5, 1, 2, 1, 1},     // no room for a second column of one pixel
        {40, 10, 1000, 7, 1, 0, 1},  // stops before a thumbnail would have no pixels
    };
    for (const Case& c : cases) {
        const SetTabGrid grid = LayOutSetTab(c.width, c.height, c.count);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " with " +
                     std::to_string(c.count));
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.thumbWidth, c.thumbWidth);
        EXPECT_EQ(grid.thumbHeight, c.thumbHeight);
        EXPECT_EQ(grid.rows, c.rows);
    }
}

TEST(SetTabGridTest, PositionsAndHits) {
    const SetTabGrid grid = LayOutSetTab(500, 400, 5);
    EXPECT_EQ(grid.X(0), 4);
    EXPECT_EQ(grid.Y(0), 4);
    EXPECT_EQ(grid.X(4), 165 + 4);
    EXPECT_EQ(grid.Y(4), 124 + 4);
    EXPECT_EQ(grid.PositionAt(4, 4, 5), 0);
    EXPECT_EQ(grid.PositionAt(164, 123, 5), 0);
    EXPECT_EQ(grid.PositionAt(166, 50, 5), -1); // the gap between two thumbnails
    EXPECT_EQ(grid.PositionAt(170, 130, 5), 4);
    EXPECT_EQ(grid.PositionAt(340, 130, 5), -1); // no sixth photo
    EXPECT_EQ(grid.PositionAt(2, 50, 5), -1);
}

TEST(SetTabKeysTest, ArrowsStopAtTheEnds) {
    struct Case {
        std::int32_t selected, count;
        TabKey key;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0, 10, TabKey::Left, 0},  {3, 10, TabKey::Left, 2},  {9, 10, TabKey::Right, 9},
        {3, 10, TabKey::Right, 4}, {5, 10, TabKey::Up, 1},    {2, 10, TabKey::Up, 0},
        {5, 10, TabKey::Down, 9},  {6, 10, TabKey::Down, 9},  {1, 10, TabKey::Down, 5},
        {-1, 10, TabKey::Down, 0}, {-1, 0, TabKey::Left, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MoveSelection(c.selected, c.count, 4, c.key), c.expected)
            << c.selected << " of " << c.count << " key " << static_cast<int>(c.key);
}

TEST(ShiftRangeTest, AddsUpToTheNearestTabPhotoAndRemovesTheRunBeside) {
    const std::vector<std::int32_t> strip = {10, 11, 12, 13, 14, 15, 16, 17};
    const auto in = [](std::set<std::int32_t> members) {
        return [members](std::int32_t id) { return members.contains(id); };
    };
    // The fifth photo (14) added while the second (11) is in the tab: 12 and 13 come too.
    EXPECT_THAT(ShiftRange(strip, 4, true, in({11, 14})), ElementsAre(12, 13));
    // None before: the nearest after.
    EXPECT_THAT(ShiftRange(strip, 1, true, in({11, 15})), ElementsAre(12, 13, 14));
    // Neighbours or nothing in the tab: nothing more.
    EXPECT_TRUE(ShiftRange(strip, 4, true, in({13, 14})).empty());
    EXPECT_TRUE(ShiftRange(strip, 4, true, in({14})).empty());
    // Removed: the run right before it, else right after.
    EXPECT_THAT(ShiftRange(strip, 4, false, in({11, 12, 13, 16})), ElementsAre(13, 12, 11));
    EXPECT_THAT(ShiftRange(strip, 4, false, in({15, 16, 10})), ElementsAre(15, 16));
    EXPECT_TRUE(ShiftRange(strip, 9, true, in({11})).empty());
}

class SetTabContentsTest : public ImportTest {
protected:
    // `rolls[r]` photos in roll r; files are made only when asked.
    std::vector<std::int32_t> MakeRolls(const std::vector<int>& rolls, bool files = false) {
        std::vector<std::int32_t> ids;
        const std::string folder = Folder("photos");
        int n = 0;
        for (std::size_t r = 0; r < rolls.size(); ++r) {
            for (int i = 0; i < rolls[r]; ++i) {
                const std::string name = "p" + std::to_string(n++) + ".jpg";
                const std::string path =
                    files ? Photo(folder, name) : (fs::path(folder) / name).string();
                ids.push_back(catalog.AddAsset(path, false).AssetID());
            }
            catalog.AdvanceRoll();
        }
        return ids;
    }
    PhotoSet Strip() {
        PhotoSet strip(&catalog, kSetAvailable);
        strip.Rebuild();
        return strip;
    }
    std::vector<std::int32_t> Ids(const SetTabContents& tab) {
        std::vector<std::int32_t> ids;
        for (std::int32_t i = 0; i < tab.Count(); ++i)
            ids.push_back(tab.AssetIdAt(i));
        return ids;
    }
};

TEST_F(SetTabContentsTest, ShiftToggleFillsTheGapUnderAWaitCursorOnlyOverTen) {
    const std::vector<std::int32_t> ids = MakeRolls({30});
    SetTabContents tab(catalog, 340);
    int waits = 0;
    tab.SetWaitScope([&waits] {
        ++waits;
        return std::shared_ptr<void>();
    });
    const PhotoSet strip = Strip();
    tab.Toggle(ids[1], false, strip, -1, true);
    const auto outcome = tab.Toggle(ids[4], true, strip, ids[4], true);
    EXPECT_TRUE(outcome.added);
    EXPECT_THAT(Ids(tab), ElementsAre(ids[1], ids[2], ids[3], ids[4]));
    EXPECT_EQ(tab.SelectedAssetId(), ids[4]); // the filmstrip's photo is selected
    EXPECT_EQ(waits, 0);
    EXPECT_TRUE(catalog.FindAssetByID(ids[3]).Flag(kFlagToRemotePrint));

    tab.Toggle(ids[20], true, strip, -1, true); // 15 photos between: wait cursor
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(tab.Count(), 20);
    // A Shift removal takes away the run before it.
    const auto removal = tab.Toggle(ids[20], true, strip, -1, true);
    EXPECT_FALSE(removal.added);
    EXPECT_EQ(tab.Count(), 0);
    EXPECT_TRUE(catalog.AutoCommit());
}

TEST_F(SetTabContentsTest, RemovingTheSelectedPhotoSelectsTheOneBefore) {
    const std::vector<std::int32_t> ids = MakeRolls({5});
    SetTabContents tab(catalog, 333);
    for (const std::int32_t id : ids)
        tab.Add(id);
    struct Case {
        std::int32_t select;
        std::int32_t remove; // position
        bool visible;
        std::int32_t expectedSelectedId; // -1 none
    };
    // Ids here are positions in `ids`; the tab is refilled for each case.
    const Case cases[] = {
        {4, 4, true, 3},   // the selected last photo: the one before
        {0, 0, true, 1},   // the first: the (new) first
        {2, 2, false, -1}, // hidden tab: no new selection
        {3, 1, true, 3},   // another photo: the selection stays on its photo
    };
    for (const Case& c : cases) {
        for (const std::int32_t id : ids)
            tab.Add(id);
        tab.Select(c.select);
        tab.Remove(ids[static_cast<std::size_t>(c.remove)], c.visible);
        EXPECT_EQ(tab.Count(), 4);
        EXPECT_EQ(tab.SelectedAssetId(), c.expectedSelectedId < 0
                                             ? -1
                                             : ids[static_cast<std::size_t>(c.expectedSelectedId)])
            << "selected " << c.select << ", removed " << c.remove;
    }
    tab.Select(-1);
    EXPECT_FALSE(tab.ClearOne(true));
    EXPECT_EQ(tab.Count(), 4);
}

TEST_F(SetTabContentsTest, ClearAllCommitsOnceAndResetsAddRecent) {
    const std::vector<std::int32_t> ids = MakeRolls({3, 4});
    SetTabContents tab(catalog, 5166);
    ASSERT_EQ(tab.AddRecent(dialog), 1);
    EXPECT_EQ(tab.RecentCursor(), 0);
    int commits = 0;
    auto subscription =
        catalog.Events().Subscribe([&commits](const CatalogChangeSet&) { ++commits; });
    tab.ClearAll();
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(tab.Count(), 0);
    EXPECT_EQ(tab.RecentCursor(), -1);
    EXPECT_FALSE(catalog.FindAssetByID(ids[5]).Flag(kFlagToCopy));
    EXPECT_TRUE(catalog.AutoCommit());
}

TEST_F(SetTabContentsTest, AddRecentWalksTheRollsBackAndStartsAgain) {
    // Rolls 0 to 7; roll 3 is empty and roll 7 holds 12 photos.
    const std::vector<int> sizes = {2, 1, 3, 0, 2, 1, 4, 12};
    const std::vector<std::int32_t> ids = MakeRolls(sizes);
    ASSERT_EQ(catalog.CurrentRollID(), 7);
    SetTabContents tab(catalog, 340);
    struct Step {
        std::optional<std::int32_t> roll;
        std::int32_t count;
        std::int32_t cursorAfter;
    };
    const Step steps[] = {
        {7, 12, 6}, {6, 16, 5},  {5, 17, 4}, {4, 19, 3}, {2, 22, 1}, // roll 3 is empty: skipped
        {1, 23, 0}, {0, 25, -1},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(tab.AddRecent(dialog), step.roll);
        EXPECT_EQ(tab.Count(), step.count);
        EXPECT_EQ(tab.RecentCursor(), step.cursorAfter);
        EXPECT_TRUE(catalog.AutoCommit());
    }
    // After roll 0 the next click starts again at roll 7.
    tab.ClearAll();
    EXPECT_EQ(tab.AddRecent(dialog), 7);
    EXPECT_EQ(tab.Count(), 12);
    EXPECT_TRUE(dialog.shown.empty());
}

TEST_F(SetTabContentsTest, QuestionsOverFiftyPhotosAreFilledAndCancelAddsNothing) {
    // Roll 7 holds 80 photos.
    const std::vector<std::int32_t> ids = MakeRolls({1, 0, 0, 0, 0, 0, 0, 80});
    SetTabContents tab(catalog, 340);
    dialog.answers = {false, true};
    EXPECT_EQ(tab.AddRecent(dialog), std::nullopt);
    EXPECT_EQ(tab.Count(), 0);
    EXPECT_EQ(tab.RecentCursor(), 7); // the same roll is asked about again
    EXPECT_EQ(tab.AddRecent(dialog), 7);
    EXPECT_EQ(tab.Count(), 80);
    const std::string question =
        "Roll 8 has 80 photos in it. Are you sure you want to add it to this tab?";
    EXPECT_THAT(dialog.shown, ElementsAre(question, question));

    SetTabContents email(catalog, 333);
    dialog.shown.clear();
    dialog.answers = {false, true};
    const PhotoSet strip = Strip();
    EXPECT_FALSE(email.AddStrip(strip, dialog));
    EXPECT_EQ(email.Count(), 0);
    EXPECT_TRUE(email.AddStrip(strip, dialog));
    EXPECT_EQ(email.Count(), 81);
    EXPECT_EQ(dialog.shown.at(0),
              "The strip has 81 photos in it. Are you sure you want to add it to this tab?");
}

TEST_F(SetTabContentsTest, EmptyTrashSendsThePhotoAndItsOrigToTheTrash) {
    const std::vector<std::int32_t> ids = MakeRolls({3}, true);
    const std::string kept = catalog.FindAssetByID(ids[2]).FullPath();
    const std::string first = catalog.FindAssetByID(ids[0]).FullPath();
    WriteFileBytes(first + ".orig", "the original");
    const std::string second = catalog.FindAssetByID(ids[1]).FullPath();
    fs::remove(second); // a photo whose file is gone: its row goes all the same
    SetTabContents tab(catalog, 344);
    tab.Add(ids[0]);
    tab.Add(ids[1]);
    ASSERT_EQ(tab.Count(), 2);

    dialog.answers = {false};
    EXPECT_FALSE(tab.EmptyTrash(dialog, [](const std::string& path) { return MoveToTrash(path); }));
    EXPECT_EQ(tab.Count(), 2);
    EXPECT_TRUE(fs::exists(first));

    std::vector<std::string> trashed;
    EXPECT_TRUE(tab.EmptyTrash(dialog, [&trashed](const std::string& path) {
        trashed.push_back(path);
        return MoveToTrash(path);
    }));
    EXPECT_THAT(trashed, ElementsAre(first, first + ".orig"));
    EXPECT_EQ(tab.Count(), 0);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(first + ".orig"));
    const fs::path trash(HomeTrashFolder());
    EXPECT_TRUE(fs::exists(trash / "files" / fs::path(first).filename()));
    EXPECT_EQ(ReadFileBytes(trash / "files" / (fs::path(first).filename().string() + ".orig")),
              "the original");
    EXPECT_TRUE(fs::exists(trash / "info" / (fs::path(first).filename().string() + ".trashinfo")));
    EXPECT_TRUE(
        fs::exists(trash / "info" / (fs::path(first).filename().string() + ".orig.trashinfo")));
    EXPECT_FALSE(catalog.FindAssetByID(ids[0]).IsValid());
    EXPECT_FALSE(catalog.FindAssetByID(ids[1]).IsValid());
    EXPECT_TRUE(catalog.FindAssetByID(ids[2]).IsValid());
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_EQ(dialog.shown.back(), LoadBrandText(kEmptyTrashQuestion));
}

TEST_F(SetTabContentsTest, AFileThatCannotGoLeavesItsRowAnyway) {
    const std::vector<std::int32_t> ids = MakeRolls({1}, true);
    const std::string path = catalog.FindAssetByID(ids[0]).FullPath();
    SetTabContents tab(catalog, 344);
    tab.Add(ids[0]);
    EXPECT_TRUE(tab.EmptyTrash(dialog, [](const std::string&) { return false; }));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(catalog.FindAssetByID(ids[0]).IsValid());
}

} // namespace
} // namespace kestrova::test
