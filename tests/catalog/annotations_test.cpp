// Stamps of photos, the shared string table, persisted lists and persons, on a real
// catalog file.

#include "annotation_fixture.h"
#include "catalog/people.h"
#include "catalog/shared_strings.h"
#include "catalog/string_list.h"

namespace kestrova::test {
namespace {

class Annotations : public AnnotationTest {
protected:
    std::string StampText(std::int32_t assetId, std::int32_t type, const char* column) {
        SqliteStatement query(
            Catalog().Database(),
            std::string("SELECT ") + column +
                " FROM Stamp WHERE AssetID = ?1 AND StampType = ?2 ORDER BY rowid");
        query.Bind(1, assetId).Bind(2, type);
        return query.Step() ? query.ColumnText(0) : "<none>";
    }
};

TEST_F(Annotations, SubjectsShareOneStringRowInTheLaterLetterCase) {
    AssetRef first = AddPhoto("/p/one.jpg");
    AssetRef second = AddPhoto("/p/two.jpg");
    ASSERT_TRUE(StampList(Catalog(), first, kStampThing).AddText("Beach"));
    ASSERT_TRUE(StampList(Catalog(), second, kStampThing).AddText("beach"));

    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM String WHERE Category = 4"), 1);
    EXPECT_EQ(Scalar("SELECT RefCount FROM String WHERE Category = 4"), 2);
    SharedStrings strings(Catalog());
    EXPECT_EQ(strings.GetString(strings.FindString(4, "BEACH")), "beach");
    EXPECT_EQ(StampText(first.AssetID(), kStampThing, "SortedString"), "beach");
    EXPECT_EQ(StampText(second.AssetID(), kStampThing, "SortedString"), "beach");
    // Both photos show the shared text.
    EXPECT_EQ(StampList(Catalog(), first, kStampThing).Value(0).Text(), "beach");

    // Releasing the references one by one: the last one removes the row.
    StampList(Catalog(), first, kStampThing).RemoveAt(0);
    EXPECT_EQ(Scalar("SELECT RefCount FROM String WHERE Category = 4"), 1);
    StampList(Catalog(), second, kStampThing).RemoveAll();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM String WHERE Category = 4"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Stamp"), 0);
}

TEST_F(Annotations, RatingIsStoredAsHexTextAndCachedOnThePhoto) {
    AssetRef photo = AddPhoto("/p/r.jpg");
    StampList rating(Catalog(), photo, kStampRating);
    ASSERT_TRUE(rating.SetNumber(3, 0));
    EXPECT_EQ(StampText(photo.AssetID(), kStampRating, "SortedString"), "00000003");
    EXPECT_EQ(StampText(photo.AssetID(), kStampRating, "IndexInt"), "3");
    EXPECT_EQ(photo.CachedRating(), 3);
    EXPECT_EQ(rating.Value(0).Number(), 3);
    EXPECT_EQ(rating.Value(0).Text(), "3");

    ASSERT_TRUE(rating.SetNumber(4, 0));
    EXPECT_EQ(rating.Count(), 1) << "replaced, not added";
    EXPECT_EQ(photo.CachedRating(), 4);

    ASSERT_TRUE(rating.RemoveAt(0));
    EXPECT_EQ(photo.CachedRating(), 0);
    EXPECT_FALSE(rating.RemoveAt(0)) << "nothing left to remove";
}

TEST_F(Annotations, DateWithSourceOnAnEmptyListDoesNotTouchTheSource) {
    AssetRef photo = AddPhoto("/p/d.jpg");
    const std::int64_t t = LocalTime(2003, 9, 23, 19, 12, 15);
    StampList date(Catalog(), photo, kStampDate);
    ASSERT_TRUE(date.SetDate(t, 0, kStampCameraDate));
    EXPECT_EQ(StampText(photo.AssetID(), kStampDate, "SortedString"), "20030923191215");
    EXPECT_EQ(date.Value(0).DateSource(), kStampCameraDate);
    EXPECT_EQ(date.Value(0).Date(), t);
    EXPECT_EQ(StampList(Catalog(), photo, kStampCameraDate).Count(), 0);
    EXPECT_EQ(photo.CachedDate(), t);
    EXPECT_EQ(date.Value(0).Text(), "Tue, Sep 23, 2003");
}

TEST_F(Annotations, ReplacingADateWithSourceAlsoSetsTheSourcesFirstValue) {
    AssetRef photo = AddPhoto("/p/d.jpg");
    StampList date(Catalog(), photo, kStampDate);
    ASSERT_TRUE(date.SetDate(LocalTime(2003, 9, 23), 0, kStampCameraDate));
    const std::int64_t edited = LocalTime(2004, 1, 2, 8, 30);
    ASSERT_TRUE(date.SetDate(edited, 0, kStampUserDate));
    StampList user(Catalog(), photo, kStampUserDate);
    ASSERT_EQ(user.Count(), 1);
    EXPECT_EQ(user.Value(0).Date(), edited);
    EXPECT_EQ(user.Value(0).DateSource(), 0);
    EXPECT_EQ(photo.CachedDate(), edited);
    EXPECT_FALSE(date.SetDate(edited, 3, kStampUserDate)) << "position out of range";
}

struct FormatCase {
    const char* name;
    std::int32_t type;
    bool text;   // AddText accepted
    bool number; // SetNumber accepted
    bool date;   // SetDate accepted
};
class StampFormats : public AnnotationTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(StampFormats, AcceptOnlyTheirOwnKindOfValue) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(StampList(Catalog(), AddPhoto("/p/a.jpg"), c.type).AddText("x"), c.text);
    EXPECT_EQ(StampList(Catalog(), AddPhoto("/p/b.jpg"), c.type).SetNumber(2, 0), c.number);
    EXPECT_EQ(
        StampList(Catalog(), AddPhoto("/p/c.jpg"), c.type).SetDate(LocalTime(2001, 2, 3), 0, 0),
        c.date);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Stamp"), int(c.text) + int(c.number) + int(c.date));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StampFormats,
    ::testing::Values(FormatCase{"note", kStampNote, true, false, false},
                      FormatCase{"thing", kStampThing, true, false, false},
                      FormatCase{"rating", kStampRating, false, true, false},
                      FormatCase{"date", kStampDate, false, false, true},
                      FormatCase{"camera_date", kStampCameraDate, false, false, true},
                      FormatCase{"person_never_written", kStampPerson, false, false, false},
                      FormatCase{"type_8_unknown", 8, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Annotations, UnknownTypesAndPositionsGiveEmptyValues) {
    AssetRef photo = AddPhoto("/p/e.jpg");
    StampList unknown(Catalog(), photo, 8);
    EXPECT_FALSE(unknown.IsValid());
    EXPECT_EQ(unknown.Type().type, -1);
    EXPECT_EQ(unknown.Type().name, "Invalid Type");
    EXPECT_EQ(unknown.Type().style, -1);
    EXPECT_EQ(unknown.Type().format, -1);

    StampList notes(Catalog(), photo, kStampNote);
    notes.AddText("one");
    notes.AddText("two");
    EXPECT_EQ(notes.Value(5).Type().type, -1);
    EXPECT_EQ(notes.Value(-1).Type().type, -1);
    EXPECT_FALSE(notes.SetText("three", 2)) << "only an empty list takes position 0 as add";
    EXPECT_EQ(notes.Value(1).Text(), "two");

    StampList invalidPhoto(Catalog(), AssetRef(), kStampNote);
    EXPECT_FALSE(invalidPhoto.AddText("x"));
    EXPECT_EQ(invalidPhoto.Count(), 0);
}

TEST_F(Annotations, ChangingOnlyTheLetterCaseOfASharedTextKeepsTheNewCase) {
    AssetRef photo = AddPhoto("/p/c.jpg");
    StampList places(Catalog(), photo, kStampPersonalPlace);
    ASSERT_TRUE(places.AddText("paris"));
    ASSERT_TRUE(places.SetText("Paris", 0));
    EXPECT_EQ(places.Value(0).Text(), "Paris");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM String WHERE Category = 10"), 1);
    EXPECT_EQ(Scalar("SELECT RefCount FROM String WHERE Category = 10"), 1);
}

TEST_F(Annotations, SetTextsKeepsTheGivenOrderAndReleasesTheOldTexts) {
    AssetRef photo = AddPhoto("/p/s.jpg");
    StampList events(Catalog(), photo, kStampEvent);
    ASSERT_TRUE(events.SetTexts({"wedding", "party", "dinner"}));
    ASSERT_TRUE(events.SetTexts({"dinner", "wedding"}));
    ASSERT_EQ(events.Count(), 2);
    EXPECT_EQ(events.Value(0).Text(), "dinner");
    EXPECT_EQ(events.Value(1).Text(), "wedding");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM String WHERE Category = 5"), 2) << "party released";
    EXPECT_EQ((std::vector<std::string>{"dinner", "wedding"}), events.Choices());
}

TEST_F(Annotations, TextsWithAnyBytesAreStoredAndShownUnchanged) {
    const std::string texts[] = {
        "it's \"quoted\"",   "100% sure; 50%d %s",        "two\nlines",
        "Éte à Zürich 日本", std::string("nul\0byte", 8), "'); DROP TABLE Stamp; --"};
    AssetRef photo = AddPhoto("/p/bytes.jpg");
    for (const std::string& text : texts) {
        StampList note(Catalog(), photo, kStampNote);
        ASSERT_TRUE(note.SetText(text, 0));
        EXPECT_EQ(note.Value(0).Text(), text);
        StampList subjects(Catalog(), photo, kStampThing);
        ASSERT_TRUE(subjects.SetTexts({text}));
        EXPECT_EQ(subjects.Value(0).Text(), text);
    }
    EXPECT_GE(Scalar("SELECT COUNT(*) FROM Stamp"), 2);
}

TEST_F(Annotations, SharedTextsFoldLettersBeyondAsciiOneWay) {
    AssetRef first = AddPhoto("/p/one.jpg");
    AssetRef second = AddPhoto("/p/two.jpg");
    ASSERT_TRUE(StampList(Catalog(), first, kStampThing).AddText("Über"));
    ASSERT_TRUE(StampList(Catalog(), second, kStampThing).AddText("über"));
    // One row, as for ASCII letters, and one entry in the pick list.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM String WHERE Category = 4"), 1);
    EXPECT_EQ(Scalar("SELECT RefCount FROM String WHERE Category = 4"), 2);
    EXPECT_EQ(StampList(Catalog(), first, kStampThing).Choices(), std::vector<std::string>{"über"});
    // Changing only the case of a non-ASCII letter keeps the new case, as for ASCII.
    StampList third(Catalog(), AddPhoto("/p/three.jpg"), kStampThing);
    ASSERT_TRUE(third.AddText("éclat"));
    ASSERT_TRUE(third.SetText("Éclat", 0));
    EXPECT_EQ(third.Value(0).Text(), "Éclat");

    // Sorted the way they are found: "éclat" before "Éclatant" (NOCASE would put the
    // capital É first).
    SharedStrings strings(Catalog());
    const std::int32_t category = strings.GetOrAddString(0, "Fold list");
    strings.AddStringRef(category, "Éclatant");
    strings.AddStringRef(category, "éclat");
    EXPECT_EQ(strings.StringsOfCategory(category, true),
              (std::vector<std::string>{"éclat", "Éclatant"}));
    EXPECT_EQ(strings.FindString(category, "ÉCLAT"), strings.KeyAt(category, 0, true));
}

TEST_F(Annotations, DeletingAPhotoReleasesItsSharedTexts) {
    AssetRef gone = AddPhoto("/p/gone.jpg");
    AssetRef kept = AddPhoto("/p/kept.jpg");
    ASSERT_TRUE(StampList(Catalog(), gone, kStampThing).SetTexts({"Beach", "Sunset"}));
    ASSERT_TRUE(StampList(Catalog(), gone, kStampEvent).AddText("Holiday"));
    ASSERT_TRUE(StampList(Catalog(), gone, kStampPersonalPlace).AddText("Hove"));
    ASSERT_TRUE(StampList(Catalog(), gone, kStampNote).AddText("not shared"));
    ASSERT_TRUE(StampList(Catalog(), kept, kStampThing).AddText("beach"));
    StringList history(Catalog(), "TextFilterHistory", 8, StringList::Order::ByKey);
    history.Add("Sunset");

    ASSERT_TRUE(Catalog().DeleteAsset(gone.AssetID()));
    EXPECT_EQ(StampList(Catalog(), kept, kStampThing).Choices(), std::vector<std::string>{"beach"});
    EXPECT_EQ(StampList(Catalog(), kept, kStampEvent).Choices(), std::vector<std::string>{});
    EXPECT_EQ(StampList(Catalog(), kept, kStampPersonalPlace).Choices(),
              std::vector<std::string>{});
    EXPECT_EQ(Scalar("SELECT RefCount FROM String WHERE Category = 4"), 1);
    // A list's item of the same text belongs to another category and stays.
    EXPECT_TRUE(history.Contains("Sunset"));
}

TEST_F(Annotations, FolderListTellsPathsApartByLetterCase) {
    StringList folders(Catalog(), "FolderFilterHistory", 0, StringList::Order::ByKey,
                       StringList::Match::Exactly);
    EXPECT_EQ(folders.Add("/photos/CaseDir"), 0);
    EXPECT_EQ(folders.Add("/photos/casedir"), 1);
    EXPECT_EQ(folders.Add("/photos/CaseDir"), 0) << "present already";
    EXPECT_EQ(folders.Count(), 2);
    EXPECT_FALSE(folders.Contains("/photos/CASEDIR"));
    EXPECT_TRUE(folders.Remove("/photos/casedir"));
    EXPECT_EQ(folders.Count(), 1);
    EXPECT_EQ(folders.Item(0), "/photos/CaseDir") << "the other one keeps its letter case";
}

TEST_F(Annotations, StringTableOrdersAndCounts) {
    SharedStrings strings(Catalog());
    const std::int32_t category = strings.GetOrAddString(0, "Test list");
    const std::int32_t zebra = strings.AddStringRef(category, "zebra");
    const std::int32_t apple = strings.AddStringRef(category, "Apple");
    const std::int32_t mango = strings.AddStringRef(category, "mango");
    EXPECT_EQ(strings.GetOrAddString(category, "APPLE"), apple);
    EXPECT_EQ(strings.RefCount(apple), 1) << "a found text gets no extra reference";
    EXPECT_EQ(strings.CountCategory(category), 3);
    EXPECT_EQ((std::vector<std::string>{"Apple", "mango", "zebra"}),
              strings.StringsOfCategory(category, true));
    EXPECT_EQ((std::vector<std::string>{"zebra", "Apple", "mango"}),
              strings.StringsOfCategory(category, false));
    EXPECT_EQ(strings.KeyAt(category, 0, true), apple);
    EXPECT_EQ(strings.KeyAt(category, 2, false), mango);
    EXPECT_EQ(strings.KeyAt(category, 3, false), -1);
    EXPECT_EQ(strings.IndexOfKey(category, zebra, true), 2);
    EXPECT_EQ(strings.IndexOfKey(category, 9999, true), -1);

    strings.AddStringRef(category, "mango");
    EXPECT_FALSE(strings.SetString(mango, "kiwi", false)) << "shared by two references";
    EXPECT_TRUE(strings.SetString(mango, "kiwi", true));
    EXPECT_FALSE(strings.SetString(9999, "x", true));
    EXPECT_EQ(strings.GetString(mango), "kiwi");
    EXPECT_EQ(strings.GetString(9999), std::nullopt);
}

TEST_F(Annotations, StringListWithAMaximumReplacesItsLastItem) {
    StringList history(Catalog(), "TextFilterHistory", 8, StringList::Order::ByKey);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(history.Add("search " + std::to_string(i)), i);
    EXPECT_EQ(history.Add("search 3"), 3) << "present already";
    EXPECT_EQ(history.Add("ninth"), 7);
    EXPECT_EQ(history.Count(), 8);
    EXPECT_EQ(history.Item(7), "ninth");
    EXPECT_FALSE(history.Contains("search 7"));
    EXPECT_EQ(history.Item(8), "");

    // The list lives in the catalog: a second object sees the same items.
    StringList again(Catalog(), "TextFilterHistory", 8, StringList::Order::ByKey);
    EXPECT_EQ(again.Category(), history.Category());
    EXPECT_TRUE(again.Remove("SEARCH 0"));
    EXPECT_FALSE(again.Remove("never added"));
    EXPECT_TRUE(again.RemoveAt(0));
    EXPECT_FALSE(again.RemoveAt(7));
    EXPECT_EQ(again.Item(0), "search 2");
    EXPECT_EQ(history.Count(), 6);
}

TEST_F(Annotations, StringListByTextReportsWhereANewItemWent) {
    StringList folders(Catalog(), "FolderFilterHistory", 0, StringList::Order::ByText);
    folders.Add("/photos/zoo");
    EXPECT_EQ(folders.Add("/photos/Beach"), 0);
    EXPECT_EQ(folders.Add("/photos/mountains"), 1);
    EXPECT_EQ(folders.Item(2), "/photos/zoo");
}

TEST_F(Annotations, PeopleStartWithTheProgramsUser) {
    const Person user = GetPerson(Catalog(), -1);
    ASSERT_TRUE(user.IsValid());
    EXPECT_EQ(user.Fullname(), "Tarnwell User");
    Person added = AddPerson(Catalog(), "Ann O'Neil", "ann@example.org");
    ASSERT_TRUE(added.IsValid());
    EXPECT_NE(added.PersonID(), user.PersonID());
    added.SetEmail("ann@example.net");
    EXPECT_EQ(GetPerson(Catalog(), added.PersonID()).Email(), "ann@example.net");
    EXPECT_EQ(GetPerson(Catalog(), added.PersonID()).Fullname(), "Ann O'Neil");
    EXPECT_FALSE(GetPerson(Catalog(), 4242).IsValid());
    Person missing = GetPerson(Catalog(), 4242);
    missing.SetFullname("ghost");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM People WHERE Fullname = 'ghost'"), 0);
}

TEST_F(Annotations, BulkChangesCommitOnceWhenAutoCommitIsOff) {
    AssetRef photo = AddPhoto("/p/bulk.jpg");
    Catalog().SetAutoCommit(false);
    StampList(Catalog(), photo, kStampThing).SetTexts({"a", "b"});
    StampList(Catalog(), photo, kStampRating).SetNumber(2, 0);
    EXPECT_TRUE(Catalog().Database().InTransaction());
    Catalog().Commit();
    Catalog().SetAutoCommit(true);
    EXPECT_FALSE(Catalog().Database().InTransaction());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Stamp"), 3);
}

} // namespace
} // namespace kestrova::test
