// Photo sets: selections by flags, the six orders and their group keys, the four filters,
// the extra photo and group navigation, on a real catalog file.

#include "annotation_fixture.h"
#include "catalog/photo_set.h"

namespace kestrova::test {
namespace {

// Checks which photos a PhotoSet holds and in what order by adding photos to a catalog and
// comparing ids. Ids count up from 1 as photos are added, so the expected lists name photos by
// their place in the test. A set is filled when it is constructed; after a change of order or
// filter the tests call Rebuild before they read it again. An extra photo is counted as a last
// entry but stays outside the groups. Fixture classes build on one another to supply flags, dates,
// rolls and texts, and the two group key functions are also tested alone, without a catalog.
std::vector<std::int32_t> Ids(const PhotoSet& set) {
    std::vector<std::int32_t> ids;
    for (std::int32_t i = 0; i < set.Count(); ++i)
        ids.push_back(set.AssetIdAt(i));
    return ids;
}

using Ids_t = std::vector<std::int32_t>;

// Photos 1..9 with one flag situation each.
class SetSelections : public AnnotationTest {
protected:
    SetSelections() {
        // A flag of -1 means that no further flag is set. Missing is a number and not a yes or no:
        // the last photo gets 2, which tells it apart from the plain missing ones.
        auto add = [&](const char* name, int tossed, int missing, int flag) {
            AssetRef photo = AddPhoto(std::string("/p/") + name);
            photo.SetFlag(kFlagTossed, tossed != 0);
            photo.SetMissing(missing);
            if (flag >= 0)
                photo.SetFlag(flag, true);
        };
        add("1-plain.jpg", 0, 0, -1);
        add("2-tossed.jpg", 1, 0, -1);
        add("3-missing.jpg", 0, 1, -1);
        add("4-tossed-missing.jpg", 1, 1, -1);
        add("5-email.jpg", 0, 0, kFlagToEmail);
        add("6-email-missing.jpg", 0, 1, kFlagToEmail);
        add("7-print.jpg", 0, 0, kFlagToRemotePrint);
        add("8-copy.jpg", 0, 0, kFlagToCopy);
        add("9-left-out.jpg", 0, 2, kFlagToCopy);
    }
};

struct KindCase {
    const char* name;
    std::int32_t kind;
    Ids_t want;
};
class SetKinds : public SetSelections, public ::testing::WithParamInterface<KindCase> {};

TEST_P(SetKinds, SelectTheirRows) {
    // No Rebuild is called, so this also shows that the constructor runs the selection.
    PhotoSet set(&Catalog(), GetParam().kind);
    EXPECT_EQ(Ids(set), GetParam().want);
}

// Missing photos drop out of the email set (6) but stay in the deleted set (4). Photo 9 carries
// the copy flag, yet its missing value of 2 keeps it out of the copy set; only "all" lists it. An
// unknown kind behaves like the available photos, while the invalid kind selects nothing.
INSTANTIATE_TEST_SUITE_P(Table, SetKinds,
                         ::testing::Values(KindCase{"available", kSetAvailable, {1, 5, 7, 8}},
                                           KindCase{"all", kSetAll, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                           KindCase{"email_without_missing", kSetToEmail, {5}},
                                           KindCase{"deleted_with_missing", kSetDeleted, {2, 4}},
                                           KindCase{"print", kSetToPrint, {7}},
                                           KindCase{"copy_without_left_out", kSetToCopy, {8}},
                                           KindCase{
                                               "unknown_kind_as_available", 4711, {1, 5, 7, 8}},
                                           KindCase{"invalid", kSetInvalid, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetSelections, NamesComeFromTheStringTable) {
    EXPECT_EQ(PhotoSet(&Catalog(), kSetAvailable).Name(), "Available photos");
    EXPECT_EQ(PhotoSet(&Catalog(), kSetDeleted).Name(), "Deleted photos");
    // A kind without a name of its own gets the general text, and a name given to the constructor
    // takes its place.
    EXPECT_EQ(PhotoSet(&Catalog(), kSetToPrint).Name(), "Unknown set of photos");
    EXPECT_EQ(PhotoSet(&Catalog(), kSetToCopy, "Copy").Name(), "Copy");
    // Without a catalog the requested kind is replaced by the invalid one, and the calls below
    // answer with empty results, so a caller need not check for null first.
    PhotoSet none(nullptr, kSetAvailable);
    EXPECT_EQ(none.Kind(), kSetInvalid);
    EXPECT_EQ(none.Name(), "Invalid set");
    EXPECT_EQ(none.Count(), 0);
    EXPECT_FALSE(none.AssetAt(0).IsValid());
}

class SetOrders : public AnnotationTest {
protected:
    // Writes date and rating straight into the photo's cached values without making stamps. The
    // date is narrowed to 32 bits, so tests must stay within that range.
    AssetRef Add(const std::string& path, std::int64_t date, int rating) {
        AssetRef photo = AddPhoto(path);
        photo.SetCachedDate(static_cast<std::int32_t>(date));
        photo.SetCachedRating(rating);
        return photo;
    }
};

TEST_F(SetOrders, EachOrderSortsOnItsKeysAndKeepsViewOrderForEqualKeys) {
    const auto march = LocalTime(2003, 3, 10);
    const auto april = LocalTime(2003, 4, 2);
    Add("/photos/b/Zeta.jpg", april, 2);  // 1, roll 0
    Add("/photos/A/alpha.jpg", march, 2); // 2, roll 0
    // Photos added from here on belong to the next roll; the roll cannot be set on a photo
    // afterwards through this helper.
    Catalog().AdvanceRoll();
    Add("/photos/a/beta.jpg", march, 0);  // 3, roll 1
    Add("/photos/B/Alpha.jpg", march, 4); // 4, roll 1

    PhotoSet set(&Catalog(), kSetAvailable);
    EXPECT_EQ(Ids(set), (Ids_t{1, 2, 3, 4}));
    const std::pair<std::int32_t, Ids_t> cases[] = {
        {kOrderDate, {3, 2, 4, 1}},   // march: ratings 0, 2, 4; then april
        {kOrderFolder, {2, 3, 4, 1}}, // "/photos/A/" = "/photos/a/" < "/photos/b/" = "/photos/B/",
                                      // then by date: 4 (March) before 1 (April)
        {kOrderTitle, {2, 4, 3, 1}},  // alpha = Alpha (view order), beta, Zeta
        {kOrderRating, {3, 2, 1, 4}}, // 0; 2 (march before april); 4
        {kOrderRoll, {2, 1, 3, 4}},   // roll 0 by date, roll 1 equal dates in view order
    };
    // One set goes through all orders, so equal keys must fall back to id order and not to what
    // the last pass left. The date order ends with 3 before 2, yet the folder order, where both
    // share folder and date, has to give 2 before 3.
    for (const auto& [order, want] : cases) {
        set.SetOrder(order);
        set.Rebuild();
        EXPECT_EQ(Ids(set), want) << "order " << order;
    }
}

TEST_F(SetOrders, GroupKeysOfEachOrder) {
    const auto march = LocalTime(2003, 3, 31, 23);
    Add("/photos/x/Moon.jpg", march, 3);
    PhotoSet set(&Catalog(), kSetAvailable);
    // The date key counts months from January 1900: 103 * 12 + 2 = 1238 for March 2003. The title
    // key is the folded first letter, so "Moon" gives 'm'. Order by id has no groups and answers
    // 0.
    const std::pair<std::int32_t, std::uint32_t> cases[] = {
        {kOrderAssetId, 0},
        {kOrderDate, 103 * 12 + 2},
        {kOrderFolder, FolderGroupKey("/photos/x/")},
        {kOrderTitle, 'm'},
        {kOrderRating, 3},
        {kOrderRoll, 0},
    };
    for (const auto& [order, key] : cases) {
        set.SetOrder(order);
        set.Rebuild();
        EXPECT_EQ(set.GroupKeyAt(0), key) << "order " << order;
    }
}

TEST_F(SetOrders, TitleOrderKeepsEachFirstLetterInOneGroup) {
    // Ü and Ý fold to ü and ý: sorted the way the group key folds, the two ü titles stand
    // together, whatever their letter case.
    const auto march = LocalTime(2003, 3, 10);
    Add("/p/Über.jpg", march, 0);
    Add("/p/Ýmir.jpg", march, 0);
    Add("/p/übel.jpg", march, 0);
    Add("/p/apple.jpg", march, 0);
    PhotoSet set(&Catalog(), kSetAvailable);
    set.SetOrder(kOrderTitle);
    set.Rebuild();
    std::vector<std::uint32_t> keys;
    for (std::int32_t i = 0; i < set.Count(); ++i)
        keys.push_back(set.GroupKeyAt(i));
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{'a', 0xFC, 0xFC, 0xFD}));
    // Comparing unfolded letters would put Ü (0xDC) and Ý (0xDD) before ü (0xFC), with Ýmir
    // between the two ü titles and their group torn apart. Folded, "übel" comes before "Über"
    // because l sorts before r.
    EXPECT_EQ(Ids(set), (Ids_t{4, 3, 1, 2}));
}

TEST(DateGroupKey, CountsMonthsFrom1900InUniversalTime) {
    // Walks nearly the whole signed 32-bit range in steps of about 90 days and takes gmtime_r as
    // the reference, so years before 1970 are covered as well.
    for (std::int64_t t = -2147483648LL; t < 2147483647LL; t += 7777777) {
        const std::time_t value = static_cast<std::time_t>(t);
        std::tm tm{};
        ASSERT_NE(gmtime_r(&value, &tm), nullptr);
        EXPECT_EQ(DateGroupKey(t), static_cast<std::uint32_t>(tm.tm_year * 12 + tm.tm_mon)) << t;
    }
    // Times before 1970 must round down: -1 belongs to December 1969, 69 * 12 + 11 = 839. Division
    // that cuts toward zero would put it into January 1970.
    EXPECT_EQ(DateGroupKey(-1), 69u * 12 + 11) << "the last second of 1969";
    EXPECT_EQ(DateGroupKey(951782400), 100u * 12 + 1) << "2000-02-29";
    // One day after the line above, and the key goes from 1201 to 1202. The year 2000 is a leap
    // year although it is divisible by 100, so February has to reach the 29th.
    EXPECT_EQ(DateGroupKey(951868800), 100u * 12 + 2) << "2000-03-01";
}

TEST(FolderGroupKey, IsTheCrc32WithoutTheFinalInversion) {
    // The standard check value of CRC-32 over "123456789" is 0xCBF43926, inverted at the end.
    EXPECT_EQ(FolderGroupKey("123456789"), ~0xCBF43926u);
    // With no bytes to process, the starting value comes back unchanged.
    EXPECT_EQ(FolderGroupKey(""), 0xFFFFFFFFu);
}

TEST_F(SetOrders, MonthsOfTheDateOrderAreGroupsInCoordinatedUniversalTime) {
    for (int day : {3, 17, 30})
        Add("/p/m" + std::to_string(day) + ".jpg", LocalTime(2003, 3, day), 0);
    for (int day : {1, 20})
        Add("/p/a" + std::to_string(day) + ".jpg", LocalTime(2003, 4, day), 0);
    PhotoSet set(&Catalog(), kSetAvailable);
    set.SetOrder(kOrderDate);
    set.Rebuild();
    ASSERT_EQ(set.Count(), 5);
    // NextGroup gives the start of the following group from wherever in the group it is asked, so
    // the three March entries 0 to 2 all lead to 3, the first April entry.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(set.NextGroup(i), 3) << "from March entry " << i;
    EXPECT_TRUE(set.StartsGroup(3));
    EXPECT_TRUE(set.EndsGroup(2));
    EXPECT_FALSE(set.EndsGroup(1));
}

// The call column names the method to test. For "starts" and "ends" the wanted value is a truth
// value written as 0 or 1, for the other two it is an index.
struct NavigationCase {
    const char* name;
    const char* call;
    std::int32_t i;
    std::int32_t want;
};
class GroupNavigation : public SetOrders, public ::testing::WithParamInterface<NavigationCase> {
protected:
    // Rolls 0,0,1,1,1,2 in order 5; an extra photo is set and never part of a group.
    PhotoSet Build() {
        const int rolls[] = {0, 0, 1, 1, 1, 2};
        int current = 0;
        for (int i = 0; i < 6; ++i) {
            // The roll can only move forward, so the numbers in the array must never fall; the
            // loop advances until the catalog's roll matches the next photo's.
            while (current < rolls[i]) {
                Catalog().AdvanceRoll();
                ++current;
            }
            // Each photo is a day later than the one before, which fixes the order inside a roll
            // and makes index and adding order agree.
            Add("/p/" + std::to_string(i) + ".jpg", LocalTime(2003, 1, 1 + i), 0);
        }
        PhotoSet set(&Catalog(), kSetAvailable);
        set.SetOrder(kOrderRoll);
        set.Rebuild();
        // The extra is set after the rebuild and takes index 6, behind the last roll. Its id
        // belongs to none of the photos added here, so navigation must not try to give it a key.
        set.SetExtra(4242);
        return set;
    }
};

TEST_P(GroupNavigation, WalksGroupsOfEqualKeys) {
    const NavigationCase& c = GetParam();
    const PhotoSet set = Build();
    const std::string call = c.call;
    if (call == "next")
        EXPECT_EQ(set.NextGroup(c.i), c.want);
    else if (call == "previous")
        EXPECT_EQ(set.PreviousGroup(c.i), c.want);
    else if (call == "starts")
        EXPECT_EQ(set.StartsGroup(c.i), c.want != 0);
    else
        EXPECT_EQ(set.EndsGroup(c.i), c.want != 0);
}

// The groups cover indexes 0 to 1, 2 to 4, and 5. Next from the last group, or from beyond it,
// stays on 5 and never reaches the extra. Previous goes to the start of its own group from inside,
// 4 to 2, but to the group before from a start, 2 to 0. Negative indexes are accepted: next gives
// 0 and starts gives true.
INSTANTIATE_TEST_SUITE_P(
    Table, GroupNavigation,
    ::testing::Values(NavigationCase{"next_negative", "next", -3, 0},
                      NavigationCase{"next_first_group", "next", 0, 2},
                      NavigationCase{"next_inside_group", "next", 3, 5},
                      NavigationCase{"next_near_end", "next", 4, 5},
                      NavigationCase{"next_past_end", "next", 9, 5},
                      NavigationCase{"previous_first", "previous", 0, 0},
                      NavigationCase{"previous_inside_group", "previous", 4, 2},
                      NavigationCase{"previous_group_start", "previous", 2, 0},
                      NavigationCase{"previous_last", "previous", 5, 2},
                      NavigationCase{"starts_negative", "starts", -1, 1},
                      NavigationCase{"starts_group", "starts", 2, 1},
                      NavigationCase{"starts_inside", "starts", 3, 0},
                      NavigationCase{"ends_group", "ends", 1, 1},
                      NavigationCase{"ends_inside", "ends", 2, 0},
                      NavigationCase{"ends_last_entry_not_extra", "ends", 5, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetOrders, NavigationAnswersNothingInOrderZeroOrWhenEmpty) {
    Add("/p/1.jpg", 0, 0);
    Add("/p/2.jpg", 0, 0);
    PhotoSet set(&Catalog(), kSetAvailable);
    // A new set is in id order, where there are no groups. The answer is then -1 or false even for
    // valid indexes, so callers must expect -1 before using it as an index.
    EXPECT_EQ(set.NextGroup(0), -1);
    EXPECT_EQ(set.PreviousGroup(1), -1);
    EXPECT_FALSE(set.StartsGroup(0));
    EXPECT_FALSE(set.EndsGroup(1));
    PhotoSet empty(&Catalog(), kSetDeleted);
    empty.SetOrder(kOrderDate);
    empty.Rebuild();
    EXPECT_EQ(empty.NextGroup(0), -1);
    EXPECT_EQ(empty.PreviousGroup(0), -1);
}

TEST_F(SetOrders, ExtraPhotoComesAfterTheEntries) {
    Add("/p/1.jpg", 0, 0);
    AssetRef tossed = Add("/p/2.jpg", 0, 0);
    tossed.SetFlag(kFlagTossed, true);
    PhotoSet set(&Catalog(), kSetAvailable);
    // The available photos leave out the tossed one; as the extra it is still shown, at the end
    // and without a rebuild.
    set.SetExtra(tossed.AssetID());
    EXPECT_EQ(set.Count(), 2);
    EXPECT_EQ(set.AssetIdAt(1), tossed.AssetID());
    EXPECT_EQ(set.IndexOf(tossed.AssetID()), 1);
    EXPECT_EQ(set.AssetAt(1).FullPath(), "/p/2.jpg");
    EXPECT_EQ(set.Paths(), (std::vector<std::string>{"/p/1.jpg", "/p/2.jpg"}));
    EXPECT_EQ(set.AssetIdAt(2), -1);
    EXPECT_EQ(set.IndexOf(99), -1);
    // Index 1 is the extra, so removing it clears the extra itself and leaves the selected entry
    // in place.
    set.RemoveAt(1);
    EXPECT_EQ(set.Count(), 1);
    EXPECT_EQ(set.Extra(), -1);
    set.RemoveAt(0);
    EXPECT_EQ(set.Count(), 0);
}

TEST_F(SetOrders, PhotosDeletedFromTheCatalogLeaveAtTheNextRebuild) {
    Add("/p/1.jpg", 0, 0);
    AssetRef gone = Add("/p/2.jpg", 0, 0);
    PhotoSet set(&Catalog(), kSetAll);
    // The set holds ids and not photos, so deleting the row does not reach into it. Until the
    // rebuild a caller must be ready for an invalid photo.
    ASSERT_TRUE(Catalog().DeleteAsset(gone.AssetID()));
    EXPECT_FALSE(set.AssetAt(1).IsValid()) << "an entry whose row is gone is an invalid photo";
    // Paths leaves the vanished photo out, so positions in this list need not match the set's
    // indexes.
    EXPECT_EQ(set.Paths(), std::vector<std::string>{"/p/1.jpg"});
    set.Rebuild();
    EXPECT_EQ(Ids(set), Ids_t{1});
}

struct RatingCase {
    const char* name;
    std::int32_t choice;
    Ids_t want;
};
class RatingFilter : public SetOrders, public ::testing::WithParamInterface<RatingCase> {};

TEST_P(RatingFilter, PassesTheChoicesRange) {
    // Ratings 0 to 4 go to ids 1 to 5, so rating r is photo r + 1 in the table: "three only"
    // expects 4, "three or better" expects 4 and 5.
    for (int rating = 0; rating <= 4; ++rating)
        Add("/p/" + std::to_string(rating) + ".jpg", 0, rating);
    PhotoSet set(&Catalog(), kSetAvailable);
    set.SetRatingFilter(GetParam().choice);
    set.Rebuild();
    EXPECT_EQ(Ids(set), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Table, RatingFilter,
                         ::testing::Values(RatingCase{"four", 100, {5}},
                                           RatingCase{"three_only", 101, {4}},
                                           RatingCase{"one_only", 103, {2}},
                                           RatingCase{"no_rating", 104, {1}},
                                           RatingCase{"three_or_better", 105, {4, 5}},
                                           RatingCase{"one_or_better", 107, {2, 3, 4, 5}},
                                           RatingCase{"any", 108, {1, 2, 3, 4, 5}},
                                           RatingCase{"unknown_is_any", 99, {1, 2, 3, 4, 5}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RatingChoices, LabelsUseTheStarCharacter) {
    EXPECT_EQ(RatingChoiceLabel(100), "\x01\x01\x01\x01");
    // One \x01 byte stands for each star. The blank after the escape matters, because a hex escape
    // takes in every hex digit that follows it directly.
    EXPECT_EQ(RatingChoiceLabel(101), "\x01\x01\x01 only");
    EXPECT_EQ(RatingChoiceLabel(107), "\x01 or better");
    EXPECT_EQ(RatingChoiceLabel(104), "No rating");
    EXPECT_EQ(RatingChoiceLabel(108), "Any rating");
}

TEST_F(SetOrders, RollFilterAndThePhotosOfOneRoll) {
    Add("/p/r0.jpg", 0, 0);
    Catalog().AdvanceRoll();
    Add("/p/r1a.jpg", 0, 0);
    AssetRef tossed = Add("/p/r1b.jpg", 0, 0);
    Catalog().AdvanceRoll();
    AssetRef onlyTossed = Add("/p/r2.jpg", 0, 0);
    tossed.SetFlag(kFlagTossed, true);
    onlyTossed.SetFlag(kFlagTossed, true);

    // Photo 3 is in roll 1 as well but is tossed, and this helper counts available photos only; a
    // roll holding nothing else comes out empty.
    EXPECT_EQ(Ids(RollPhotoSet(Catalog(), 1)), Ids_t{2});
    EXPECT_EQ(RollPhotoSet(Catalog(), 1).Order(), kOrderRoll);
    EXPECT_EQ(RollPhotoSet(Catalog(), 2).Count(), 0) << "no available photo in roll 2";

    PhotoSet set(&Catalog(), kSetAll);
    // The two arguments are the first and last roll, both included, and -1 leaves that side open.
    // The set of all photos is used so that the tossed ones stay in and only the roll decides.
    set.SetRollFilter(1, -1);
    set.Rebuild();
    EXPECT_EQ(Ids(set), (Ids_t{2, 3, 4}));
    set.SetRollFilter(-1, 1);
    set.Rebuild();
    EXPECT_EQ(Ids(set), (Ids_t{1, 2, 3}));
    set.SetRollFilter(-1, -1);
    set.Rebuild();
    EXPECT_EQ(set.Count(), 4);
}

TEST_F(SetOrders, FolderFilterTakesSubFoldersButNotSiblingsAndComparesPathsExactly) {
    Add("/photos/2003/a.jpg", 0, 0);       // 1
    Add("/photos/2003/Beach/b.jpg", 0, 0); // 2: sub-folder, any letter case
    Add("/photos/2003/beach/c.jpg", 0, 0); // 3
    Add("/photos/2003b/d.jpg", 0, 0);      // 4: sibling with the same beginning
    Add("/Photos/2003/e.jpg", 0, 0);       // 5: another folder on Linux
    PhotoSet set(&Catalog(), kSetAvailable);
    // The folder means the same with and without its closing slash. A bare comparison of
    // beginnings would let "/photos/2003b/" through, so the match has to end at a slash.
    for (const char* folder : {"/photos/2003", "/photos/2003/"}) {
        set.SetFolderFilter(folder);
        set.Rebuild();
        EXPECT_EQ(Ids(set), (Ids_t{1, 2, 3})) << folder;
    }
    // An empty folder lifts the filter instead of matching nothing.
    set.SetFolderFilter("");
    set.Rebuild();
    EXPECT_EQ(set.Count(), 5);
}

class TextFilter : public SetOrders {
protected:
    // Each searched word sits in a different place, so a failing search shows which source was
    // left out. The rating on photo 2 is there to prove that numbers are not searched.
    TextFilter() {
        Add("/photos/Holiday 2003/IMG_0001.jpg", 0, 0);      // 1: folder name
        AssetRef two = Add("/photos/misc/sunset.jpg", 0, 0); // 2: file name
        AssetRef three = Add("/photos/misc/p3.jpg", 0, 0);   // 3: subject
        AssetRef four = Add("/photos/misc/p4.jpg", 0, 0);    // 4: caption
        Add("/photos/misc/p5.jpg", 0, 0);                    // 5: nothing
        StampList(Catalog(), three, kStampThing).AddText("Grand BEACH Party");
        StampList(Catalog(), four, kStampNote).AddText("Dinner at Mom's");
        StampList(Catalog(), two, kStampRating).SetNumber(3, 0);
    }
    // Uses a new set for each search, so no filter or result carries over from the one before.
    Ids_t Find(const std::string& text) {
        PhotoSet set(&Catalog(), kSetAvailable);
        set.SetTextFilter(text);
        set.Rebuild();
        return Ids(set);
    }
};

TEST_F(TextFilter, MatchesFileNameFolderNameAndAnnotationsInAnyCase) {
    EXPECT_EQ(Find("holiday"), Ids_t{1});
    EXPECT_EQ(Find("SUNSET"), Ids_t{2});
    EXPECT_EQ(Find("beach"), Ids_t{3});
    EXPECT_EQ(Find("mom's"), Ids_t{4});
    EXPECT_EQ(Find("  dinner  "), Ids_t{4}) << "blanks at both ends are removed";
    EXPECT_EQ(Find("00000003"), Ids_t{}) << "ratings are not searched";
    EXPECT_EQ(Find("misc"), (Ids_t{2, 3, 4, 5}));
    EXPECT_EQ(Find(""), (Ids_t{1, 2, 3, 4, 5}));
}

TEST_F(TextFilter, AnyWordOfSeveralMatches) {
    EXPECT_EQ(Find("nowhere sunset"), Ids_t{2}) << "the second word alone matches the file name";
    // Words are split at blanks and one match is enough, so photo 3 comes in through "beach" and
    // photo 4 through "dinner". An empty word between the blanks would match every photo.
    EXPECT_EQ(Find("beach   dinner"), (Ids_t{3, 4})) << "runs of blanks are no empty word";
    EXPECT_EQ(Find("grand beach"), Ids_t{3});
}

TEST_F(TextFilter, TakesEffectAtRebuildAndTheSameTextChangesNothing) {
    PhotoSet set(&Catalog(), kSetAvailable);
    set.SetTextFilter("beach");
    EXPECT_EQ(set.Count(), 5) << "not yet rebuilt";
    set.Rebuild();
    EXPECT_EQ(Ids(set), Ids_t{3});
    // The text is trimmed before it is kept, so this is the same filter as before and the stored
    // text has no blanks. The rebuild that follows must still search again, or photo 5 would be
    // missed.
    set.SetTextFilter(" beach ");
    EXPECT_EQ(set.TextFilter(), "beach");
    // A subject added since is found at the next rebuild.
    StampList(Catalog(), Catalog().FindAssetByID(5), kStampEvent).AddText("beach volley");
    set.Rebuild();
    EXPECT_EQ(Ids(set), (Ids_t{3, 5}));
}

// The texts are searched from memory between changes; every kind of change must still be
// seen by the next rebuild of a set that keeps its filter.
TEST_F(TextFilter, SeesEveryChangeMadeBetweenRebuilds) {
    PhotoSet set(&Catalog(), kSetAvailable);
    set.SetTextFilter("sunset");
    set.Rebuild();
    ASSERT_EQ(Ids(set), Ids_t{2});

    Catalog().FindAssetByID(2).SetPath("/photos/misc/dawn.jpg", false);
    set.Rebuild();
    EXPECT_EQ(Ids(set), Ids_t{}) << "renamed photo";

    // Only the folder name holds the word now, so a rename must refresh the folder's text along
    // with the file name.
    Catalog().FindAssetByID(1).SetPath("/photos/Sunset Walk/IMG_0001.jpg", false);
    set.Rebuild();
    EXPECT_EQ(Ids(set), Ids_t{1}) << "moved to another folder";

    StampList(Catalog(), Catalog().FindAssetByID(4), kStampNote).SetTexts({"Sunset dinner"});
    set.Rebuild();
    EXPECT_EQ(Ids(set), (Ids_t{1, 4})) << "caption changed";

    StampList(Catalog(), Catalog().FindAssetByID(4), kStampNote).RemoveAll();
    set.Rebuild();
    EXPECT_EQ(Ids(set), Ids_t{1}) << "caption removed";

    {
        // Another program (here: another connection) adds a subject.
        PhotoCatalog other;
        // This write goes through a separate catalog object, so the first one gets no call of its
        // own that could tell it about the change. The block closes the second connection before
        // the rebuild.
        other.Open(Catalog().Path());
        StampList(other, other.FindAssetByID(5), kStampThing).AddText("sunset");
    }
    set.Rebuild();
    EXPECT_EQ(Ids(set), (Ids_t{1, 5})) << "committed by another connection";

    // With automatic commits off, the new stamp stays in an open transaction, which this
    // connection can already read.
    Catalog().SetAutoCommit(false);
    StampList(Catalog(), Catalog().FindAssetByID(3), kStampPersonalPlace)
        .AddText("Sunset Boulevard");
    set.Rebuild();
    EXPECT_EQ(Ids(set), (Ids_t{1, 3, 5})) << "uncommitted change of this connection";
    // The rollback goes directly to the database, past the catalog's own methods. Texts read
    // during the open transaction must be dropped again, or photo 3 would stay in the result.
    Catalog().Database().Execute("ROLLBACK");
    set.Rebuild();
    EXPECT_EQ(Ids(set), (Ids_t{1, 5})) << "rolled back";
    Catalog().SetAutoCommit(true);

    Catalog().Close();
    // The same catalog object now stands for a different file, and the set keeps working with it.
    // Ids can repeat between files, so texts remembered from the old file could wrongly match the
    // new photo.
    Catalog().Open(Temp().File("other.db"));
    AddPhoto("/elsewhere/p.jpg");
    set.Rebuild();
    EXPECT_EQ(Ids(set), Ids_t{}) << "another catalog file";
}

TEST_F(TextFilter, WordsDoNotRunFromOneTextIntoTheNext) {
    // File name "p5.jpg", folder name "misc": stored side by side, never one text.
    EXPECT_EQ(Find("jpgmisc"), Ids_t{});
    EXPECT_EQ(Find("p5.jpg"), Ids_t{5});
    // The bytes are UTF-8 for "ÉTÉ À ROME", and the search below uses the small letters. Folding
    // single bytes as ASCII would leave the accented letters different and find nothing.
    StampList(Catalog(), Catalog().FindAssetByID(5), kStampThing)
        .AddText("\xc3\x89T\xc3\x89 \xc3\x80 ROME");
    EXPECT_EQ(Find("\xc3\xa9t\xc3\xa9"), Ids_t{5}) << "letters beyond ASCII fold too";
}

TEST_F(SetOrders, KeepsFewerThan32BytesPerPhoto) {
    // The 3000 additions share one transaction, so they are not committed one by one.
    Catalog().SetAutoCommit(false);
    for (int i = 0; i < 3000; ++i)
        Add("/photos/f" + std::to_string(i % 7) + "/p" + std::to_string(i) + ".jpg", i, i % 5);
    Catalog().Commit();
    Catalog().SetAutoCommit(true);
    PhotoSet set(&Catalog(), kSetAvailable);
    set.SetOrder(kOrderFolder);
    // Matches p1, p10 to p19, p100 to p199 and p1000 to p1999, which is 1 + 10 + 100 + 1000 = 1111
    // photos and enough for the check below.
    set.SetTextFilter("p1");
    set.Rebuild();
    ASSERT_GT(set.Count(), 1000);
    EXPECT_LT(set.MemoryUsage(), 32u * 3000u);
    // For 1111 entries this allows 8 * 1111 + 256 = 9144 bytes, far tighter than the 96000 above.
    // Eight bytes hold two 32-bit values such as an id and a group key, so paths or search texts
    // cannot be kept per entry.
    EXPECT_LE(set.MemoryUsage(), 8u * static_cast<std::size_t>(set.Count()) + 256u);
}

} // namespace
} // namespace kestrova::test
