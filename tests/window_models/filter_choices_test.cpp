// The filter bar's choices on a real catalog: the Find history and what confirming a text
// does, the Rated and Sort by entries, the order a fresh bar picks, and the filters and
// order the choices put on the filmstrip's set.

#include "window_models/filter_choices.h"

#include "app/string_table.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_set.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::test {
namespace {

using Texts = std::vector<std::string>;
using Ids = std::vector<std::int32_t>;

// Members are built in declaration order: the temporary folder must exist before the environment
// takes its path, and the catalog file is opened in it last. Destruction runs the other way, so
// the catalog goes before the folder that holds its file.
class FilterChoicesTest : public ::testing::Test {
protected:
    FilterChoicesTest() : m_environment(m_temp.Path()) { catalog.Open(m_temp.File("tarnwell.db")); }

    AssetRef Add(const std::string& path, int rating) {
        AssetRef photo = catalog.AddAsset(path, false);
        photo.SetCachedRating(rating);
        return photo;
    }

    TempDir m_temp;
    ScopedUserEnvironment m_environment;

public:
    PhotoCatalog catalog;
};

// The history is empty because the catalog is new, not because the object is: it is read from the
// catalog, unlike the text, rating and folder.
TEST_F(FilterChoicesTest, FreshChoicesFilterNothing) {
    FilterChoices choices(catalog);
    EXPECT_EQ(choices.Text(), "");
    EXPECT_EQ(choices.Rating(), kRatedAny);
    EXPECT_EQ(choices.Folder(), "");
    EXPECT_TRUE(choices.History().empty());
}

// A full history does not push out its oldest text. "nine" replaces "eight" and "ten" replaces
// "nine", while the first seven stay where they are.
TEST_F(FilterChoicesTest, HistoryKeepsEightOldestFirstAndTheLatestInTheLastPlace) {
    FilterChoices choices(catalog);
    for (const char* text : {"one", "two", "three", "four", "five", "six", "seven", "eight"})
        choices.ConfirmText(text);
    EXPECT_EQ(choices.History(),
              (Texts{"one", "two", "three", "four", "five", "six", "seven", "eight"}));
    // A full history gives its last place to the newest text.
    EXPECT_TRUE(choices.ConfirmText("nine"));
    EXPECT_TRUE(choices.ConfirmText("ten"));
    const Texts want{"one", "two", "three", "four", "five", "six", "seven", "ten"};
    EXPECT_EQ(choices.History(), want);
    EXPECT_EQ(choices.Text(), "ten");
    // The history lives in the catalog: the next run finds it.
    FilterChoices nextRun(catalog);
    EXPECT_EQ(nextRun.History(), want);
    EXPECT_EQ(nextRun.Text(), "") << "the filter itself is not remembered";
}

// ConfirmText returns whether the filter changed, not whether the history grew. "Beach" after
// "beach" returns true, yet the history still has one entry, since its comparison ignores letter
// case.
TEST_F(FilterChoicesTest, TheSameTextTwiceIsKeptOnce) {
    FilterChoices choices(catalog);
    EXPECT_TRUE(choices.ConfirmText("beach"));
    EXPECT_FALSE(choices.ConfirmText("  beach ")) << "blanks at the ends do not count";
    EXPECT_TRUE(choices.ConfirmText("Beach")) << "the filter takes the new letter case";
    EXPECT_EQ(choices.Text(), "Beach");
    EXPECT_EQ(choices.History().size(), 1u);
    choices.ConfirmText("dunes");
    // A text already kept is not moved to the end when it is confirmed again, so "dunes" stays at
    // index 1.
    choices.ConfirmText("beach");
    EXPECT_EQ(choices.History().size(), 2u);
    EXPECT_EQ(choices.History()[1], "dunes");
}

TEST_F(FilterChoicesTest, EmptyTextOrThePromptRemovesTheFilterAndIsNotKept) {
    FilterChoices choices(catalog);
    ASSERT_EQ(FilterChoices::Prompt(), "Everything - or type here");
    choices.ConfirmText("beach");
    for (const std::string& text : {std::string(), std::string("   "), FilterChoices::Prompt()}) {
        // Each round needs a filter in place first, or removing it would change nothing and return
        // false.
        choices.ConfirmText("beach");
        EXPECT_TRUE(choices.ConfirmText(text)) << "'" << text << "'";
        EXPECT_EQ(choices.Text(), "") << "'" << text << "'";
        EXPECT_FALSE(choices.ConfirmText(text)) << "'" << text << "' again changes nothing";
    }
    EXPECT_EQ(choices.History(), Texts{"beach"});
}

TEST_F(FilterChoicesTest, RatedListsSixChoicesInItsOwnOrder) {
    EXPECT_EQ(FilterChoices::RatingChoices(), (Ids{108, 100, 105, 106, 107, 104}));
    // The last two rows are not in the list above: 102 has a label although the bar does not offer
    // it, and the unknown 99 gives an empty label instead of failing.
    const std::pair<std::int32_t, std::string> labels[] = {
        {108, "Any rating"},
        {100, "\x01\x01\x01\x01"},
        {105, "\x01\x01\x01 or better"},
        {106, "\x01\x01 or better"},
        {107, "\x01 or better"},
        {104, "No rating"},
        {102, "\x01\x01 only"},
        {99, ""},
    };
    for (const auto& [choice, label] : labels) {
        EXPECT_EQ(FilterChoices::RatingLabel(choice), label) << choice;
        EXPECT_EQ(FilterChoices::RatingLabel(choice), RatingChoiceLabel(choice)) << choice;
    }
}

// False covers both a refused value and one already chosen, so a caller that must tell them apart
// has to read the current value. A refused value leaves the earlier choice in place.
TEST_F(FilterChoicesTest, OnlyListedRatingsAndOrdersCanBeChosen) {
    FilterChoices choices(catalog);
    EXPECT_FALSE(choices.SetRating(kRatedAny)) << "chosen already";
    EXPECT_TRUE(choices.SetRating(kRatedThreeOrBetter));
    EXPECT_FALSE(choices.SetRating(kRatedTwoOnly)) << "not one of the bar's entries";
    EXPECT_FALSE(choices.SetRating(7));
    EXPECT_EQ(choices.Rating(), kRatedThreeOrBetter);

    // Starting from a known order makes the later change to the title order a real one, whatever
    // order the new object picked.
    choices.SetOrder(kOrderDate);
    EXPECT_FALSE(choices.SetOrder(kOrderAssetId)) << "order 0 is for walks, not the bar";
    EXPECT_FALSE(choices.SetOrder(9));
    EXPECT_TRUE(choices.SetOrder(kOrderTitle));
    EXPECT_EQ(choices.Order(), kOrderTitle);
}

TEST_F(FilterChoicesTest, SortByListsFiveEntriesWithTheirOrders) {
    std::vector<std::pair<std::string, std::int32_t>> entries;
    for (const SortChoice& choice : FilterChoices::SortChoices())
        entries.emplace_back(LoadString(choice.textNumber), choice.order);
    const std::vector<std::pair<std::string, std::int32_t>> want = {
        {"Date", kOrderDate}, {"Folder", kOrderFolder}, {"Rating", kOrderRating},
        {"Roll", kOrderRoll}, {"Title", kOrderTitle},
    };
    EXPECT_EQ(entries, want);
}

// CurrentRollID is the last import's roll: -1 before any import, 0 after the first.
TEST_F(FilterChoicesTest, ResetSortsByDateWhileThereIsOneRollAndByRollOtherwise) {
    // Three states are walked through: -1 gives the roll order, 0 the date order, and 1 the roll
    // order again. Just the value 0, a single roll, selects the date.
    ASSERT_EQ(catalog.CurrentRollID(), -1);
    FilterChoices choices(catalog);
    EXPECT_EQ(choices.Order(), kOrderRoll);

    catalog.AdvanceRoll();
    ASSERT_EQ(catalog.CurrentRollID(), 0);
    // The title order is set first so that the result below can only come from Reset and not from
    // an order left standing.
    choices.SetOrder(kOrderTitle);
    choices.Reset();
    EXPECT_EQ(choices.Order(), kOrderDate);
    EXPECT_EQ(FilterChoices(catalog).Order(), kOrderDate);

    catalog.AdvanceRoll();
    choices.SetOrder(kOrderTitle);
    choices.Reset();
    EXPECT_EQ(choices.Order(), kOrderRoll);
}

TEST_F(FilterChoicesTest, AnImportThatAddedPhotosSwitchesToTheRollOrder) {
    FilterChoices choices(catalog);
    // A new object in this catalog already has the roll order, so another one is set first to make
    // the switch visible.
    choices.SetOrder(kOrderRating);
    choices.ImportAddedPhotos();
    EXPECT_EQ(choices.Order(), kOrderRoll);
}

// Photos 1 to 5: folder, name, rating.
class ApplyToTest : public FilterChoicesTest {
protected:
    // The ids follow from the order of these calls in a new catalog, and the tables below name
    // photos by id: a photo put in the middle renumbers the rest. Tripod begins like Trip, and
    // trip/sub differs in letter case and depth, to catch a folder filter that compares loosely.
    ApplyToTest() {
        Add("/photos/Trip/beach.jpg", 4);    // 1
        Add("/photos/Trip/dunes.jpg", 3);    // 2
        Add("/photos/Tripod/beach2.jpg", 0); // 3
        Add("/photos/home/cat.jpg", 1);      // 4
        Add("/photos/trip/sub/sea.jpg", 4);  // 5
    }
};

// The want ids are in the order the set lists them, so a row checks filtering and sorting at once.
struct ApplyCase {
    const char* name;
    std::string text;
    std::int32_t rating;
    std::string folder;
    std::int32_t order;
    Ids want;
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's own.
class ApplyToTable : public ApplyToTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(ApplyToTable, NarrowsAndOrdersTheSet) {
    const ApplyCase& c = GetParam();
    FilterChoices choices(catalog);
    choices.ConfirmText(c.text);
    choices.SetRating(c.rating);
    choices.SetFolder(c.folder);
    choices.SetOrder(c.order);

    PhotoSet set(&catalog, kSetAvailable);
    // Filters left over from earlier choices must go.
    set.SetTextFilter("nothing matches this");
    // ApplyTo has to overwrite these even where nothing is chosen: the nothing_chosen row expects
    // all five photos, and one leftover filter would lose some.
    set.SetRatingFilter(kRatedNone);
    set.SetFolderFilter("/elsewhere");
    choices.ApplyTo(set);
    EXPECT_EQ(set.Order(), c.order);
    // The order can be read right after ApplyTo, but the ids are read only after the set has been
    // rebuilt with the new filters.
    set.Rebuild();
    Ids got;
    for (std::int32_t i = 0; i < set.Count(); ++i)
        got.push_back(set.AssetIdAt(i));
    EXPECT_EQ(got, c.want);
}

// "tripod" finds photo 3 by its folder, ignoring letter case. The folder /photos/Trip gives 1 and
// 2, neither Tripod nor trip/sub, and a slash at its end makes no difference. Titles sort as
// beach, beach2, cat, dunes, sea, hence 1, 3, 4, 2, 5. Ratings sort from low to high: 1, 3, 4, 4
// gives photos 4, 2, 1, 5, and photo 3, rated 0, is filtered out.
INSTANTIATE_TEST_SUITE_P(
    Table, ApplyToTable,
    ::testing::Values(
        ApplyCase{"nothing_chosen", "", kRatedAny, "", kOrderRoll, {1, 2, 3, 4, 5}},
        ApplyCase{"text", "beach", kRatedAny, "", kOrderRoll, {1, 3}},
        ApplyCase{"text_matches_folder_name", "tripod", kRatedAny, "", kOrderRoll, {3}},
        ApplyCase{"rating_three_or_better", "", kRatedThreeOrBetter, "", kOrderRoll, {1, 2, 5}},
        ApplyCase{"no_rating", "", kRatedNone, "", kOrderRoll, {3}},
        ApplyCase{"folder_not_its_namesake", "", kRatedAny, "/photos/Trip", kOrderRoll, {1, 2}},
        ApplyCase{"all_three", "beach", kRatedFour, "/photos/Trip/", kOrderRoll, {1}},
        ApplyCase{"title_order", "", kRatedAny, "", kOrderTitle, {1, 3, 4, 2, 5}},
        ApplyCase{"rating_order", "", kRatedOneOrBetter, "", kOrderRating, {4, 2, 1, 5}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kestrova::test
