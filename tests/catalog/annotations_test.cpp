// Stamps of photos, the shared string table, persisted lists and persons, on a real
// catalog file.

#include "annotation_fixture.h"
#include "catalog/people.h"
#include "catalog/photo_set.h"
#include "catalog/shared_strings.h"
#include "catalog/string_list.h"

namespace kestrova::test {
namespace {

// GoogleTest builds a new fixture object for every test, so a test starts with its own empty
// catalog and can state exact row counts and positions. The tests write through the catalog's
// classes and then look twice, through those classes and straight at the tables with Scalar and
// StampText, so that a cached or copied value that falls out of step shows up.
class Annotations : public AnnotationTest {
protected:
    std::string StampText(std::int32_t assetId, std::int32_t type, const char* column) {
        const auto query = Catalog().Database().Prepare(
            std::string("SELECT ") + column +
            " FROM Stamp WHERE AssetID = ?1 AND StampType = ?2 ORDER BY rowid");
        query->Bind(1, assetId).Bind(2, type);
        return query->Step() ? query->ColumnText(0) : "<none>";
    }
};

// The second add finds the first one's row whatever the letter case and puts its own spelling
// there, so a change on one photo also alters what the other shows.
TEST_F(Annotations, SubjectsShareOneStringRowInTheLaterLetterCase) {
    AssetRef first = AddPhoto("/p/one.jpg");
    AssetRef second = AddPhoto("/p/two.jpg");
    ASSERT_TRUE(StampList(Catalog(), first, kStampThing).AddText("Beach"));
    ASSERT_TRUE(StampList(Catalog(), second, kStampThing).AddText("beach"));

    // The texts of kStampThing are kept under category 4. Two adds give one row with RefCount 2,
    // one reference for each stamp.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM String WHERE Category = 4"), 1);
    EXPECT_EQ(Scalar("SELECT RefCount FROM String WHERE Category = 4"), 2);
    SharedStrings strings(Catalog());
    EXPECT_EQ(strings.GetString(strings.FindString(4, "BEACH")), "beach");
    // SortedString is a copy of the text in the Stamp row. The first photo's copy was written as
    // "Beach", so the second add has to rewrite it as well as the shared row.
    EXPECT_EQ(StampText(first.AssetID(), kStampThing, "SortedString"), "beach");
    EXPECT_EQ(StampText(second.AssetID(), kStampThing, "SortedString"), "beach");
    // Both photos show the shared text.
    EXPECT_EQ(StampList(Catalog(), first, kStampThing).Value(0).Text(), "beach");

    // Releasing the references one by one: the last one removes the row.
    StampList(Catalog(), first, kStampThing).RemoveAt(0);
    // RemoveAt gives back one reference, 2 - 1 = 1, and the row has to stay because the second
    // photo still uses it.
    EXPECT_EQ(Scalar("SELECT RefCount FROM String WHERE Category = 4"), 1);
    StampList(Catalog(), second, kStampThing).RemoveAll();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM String WHERE Category = 4"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Stamp"), 0);
}

// Position 0 serves both to add the first rating and to replace it later, so a photo keeps a
// single rating stamp.
TEST_F(Annotations, RatingIsStoredAsHexTextAndCachedOnThePhoto) {
    AssetRef photo = AddPhoto("/p/r.jpg");
    StampList rating(Catalog(), photo, kStampRating);
    ASSERT_TRUE(rating.SetNumber(3, 0));
    // Eight hex digits with leading zeros make the order of the texts follow the order of the
    // numbers: 3 is "00000003" and sorts before 16, "00000010". IndexInt holds the plain number.
    EXPECT_EQ(StampText(photo.AssetID(), kStampRating, "SortedString"), "00000003");
    EXPECT_EQ(StampText(photo.AssetID(), kStampRating, "IndexInt"), "3");
    // The cached rating on the photo must follow each write to the stamp: 3, then 4, then 0 once
    // the stamp is removed. The AssetRef taken before the changes sees them too.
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

// The last argument of SetDate names the stamp type the date came from. When the list is empty
// that type is just recorded as the source, and no stamp of that type is made.
TEST_F(Annotations, DateWithSourceOnAnEmptyListDoesNotTouchTheSource) {
    AssetRef photo = AddPhoto("/p/d.jpg");
    const std::int64_t t = LocalTime(2003, 9, 23, 19, 12, 15);
    StampList date(Catalog(), photo, kStampDate);
    ASSERT_TRUE(date.SetDate(t, 0, kStampCameraDate));
    // The date is stored as year, month, day, hour, minute and second in 14 digits, so text order
    // is time order. The digits are predictable because the fixture fixes the time zone to UTC.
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
    // Position 0 is filled by now, so this call replaces the date and also writes it to the
    // kStampUserDate list. That list was empty and gets one value, which has no source of its own
    // (0).
    ASSERT_TRUE(date.SetDate(edited, 0, kStampUserDate));
    StampList user(Catalog(), photo, kStampUserDate);
    ASSERT_EQ(user.Count(), 1);
    EXPECT_EQ(user.Value(0).Date(), edited);
    EXPECT_EQ(user.Value(0).DateSource(), 0);
    EXPECT_EQ(photo.CachedDate(), edited);
    // The list holds one date, so position 3 neither replaces nor adds anything.
    EXPECT_FALSE(date.SetDate(edited, 3, kStampUserDate)) << "position out of range";
}

// One row of the table below: which of the three setters accepts a stamp type. The name becomes
// part of the test's name, so it must be unique and made of letters, digits and underscores.
struct FormatCase {
    const char* name;
    std::int32_t type;
    bool text;   // AddText accepted
    bool number; // SetNumber accepted
    bool date;   // SetDate accepted
};
class StampFormats : public AnnotationTest, public ::testing::WithParamInterface<FormatCase> {};

// Each setter gets a photo of its own, so it meets an empty list and an accepted value cannot
// influence the next call.
TEST_P(StampFormats, AcceptOnlyTheirOwnKindOfValue) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(StampList(Catalog(), AddPhoto("/p/a.jpg"), c.type).AddText("x"), c.text);
    EXPECT_EQ(StampList(Catalog(), AddPhoto("/p/b.jpg"), c.type).SetNumber(2, 0), c.number);
    EXPECT_EQ(
        StampList(Catalog(), AddPhoto("/p/c.jpg"), c.type).SetDate(LocalTime(2001, 2, 3), 0, 0),
        c.date);
    // A refused call must leave no row behind. For kStampNote the sum is 1 + 0 + 0 = 1, and for a
    // type that refuses all three setters it is 0.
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

// Asking for something that does not exist gives an empty value with type -1, not an exception, so
// callers can test the type.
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
    // Two notes sit at positions 0 and 1. Position 2 equals the count, but SetText does not append
    // there.
    EXPECT_FALSE(notes.SetText("three", 2)) << "only an empty list takes position 0 as add";
    EXPECT_EQ(notes.Value(1).Text(), "two");

    // A default AssetRef names no photo: adding fails and the list reads as empty.
    StampList invalidPhoto(Catalog(), AssetRef(), kStampNote);
    EXPECT_FALSE(invalidPhoto.AddText("x"));
    EXPECT_EQ(invalidPhoto.Count(), 0);
}

// The old and the new text match the same shared row, so the replacement releases and takes a
// reference on that one row. It must end with one reference and the new spelling, with the row
// neither removed nor doubled.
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
    // The second call replaces the whole list. "dinner" and "wedding" keep one reference each in
    // their new order, while "party" drops from 1 to 0 and its row goes.
    ASSERT_TRUE(events.SetTexts({"dinner", "wedding"}));
    ASSERT_EQ(events.Count(), 2);
    EXPECT_EQ(events.Value(0).Text(), "dinner");
    EXPECT_EQ(events.Value(1).Text(), "wedding");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM String WHERE Category = 5"), 2) << "party released";
    // Choices lists the texts still in the shared table for this type, so a released text is no
    // longer offered.
    EXPECT_EQ((std::vector<std::string>{"dinner", "wedding"}), events.Choices());
}

TEST_F(Annotations, TextsWithAnyBytesAreStoredAndShownUnchanged) {
    // Quotes, percent signs, a line break, multi-byte letters, a zero byte and a piece of SQL. The
    // length 8 (3 + 1 + 4) is needed for the fifth text, because a string built from a plain
    // literal would end at the zero byte after "nul".
    const std::string texts[] = {
        "it's \"quoted\"",   "100% sure; 50%d %s",        "two\nlines",
        "Éte à Zürich 日本", std::string("nul\0byte", 8), "'); DROP TABLE Stamp; --"};
    AssetRef photo = AddPhoto("/p/bytes.jpg");
    // Each text takes both ways into the catalog: as a note, and as a subject that goes through
    // the shared string table. From the second pass on, both calls replace what the pass before
    // left.
    for (const std::string& text : texts) {
        StampList note(Catalog(), photo, kStampNote);
        ASSERT_TRUE(note.SetText(text, 0));
        EXPECT_EQ(note.Value(0).Text(), text);
        StampList subjects(Catalog(), photo, kStampThing);
        ASSERT_TRUE(subjects.SetTexts({text}));
        EXPECT_EQ(subjects.Value(0).Text(), text);
    }
    // One note and one subject remain after the last pass, and the query can answer only if the
    // Stamp table is still there.
    EXPECT_GE(Scalar("SELECT COUNT(*) FROM Stamp"), 2);
}

// SQLite's NOCASE folds the 26 ASCII letters only. Finding, counting and sorting must agree on a
// wider folding, or "Über" and "über" would become two rows.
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
    // A string in category 0 names a list, and its key serves as the category of that list's
    // items. This keeps the two texts apart from the stamps' own categories.
    const std::int32_t category = strings.GetOrAddString(0, "Fold list");
    strings.AddStringRef(category, "Éclatant");
    strings.AddStringRef(category, "éclat");
    EXPECT_EQ(strings.StringsOfCategory(category, true),
              (std::vector<std::string>{"éclat", "Éclatant"}));
    // The search in capitals must reach the same key that stands first in text order, which is the
    // row of "éclat".
    EXPECT_EQ(strings.FindString(category, "ÉCLAT"), strings.KeyAt(category, 0, true));
}

// Deleting a photo has to give back the reference of each shared text it used, across several
// stamp types, or the pick lists would keep offering texts that no photo has.
TEST_F(Annotations, DeletingAPhotoReleasesItsSharedTexts) {
    AssetRef gone = AddPhoto("/p/gone.jpg");
    AssetRef kept = AddPhoto("/p/kept.jpg");
    ASSERT_TRUE(StampList(Catalog(), gone, kStampThing).SetTexts({"Beach", "Sunset"}));
    ASSERT_TRUE(StampList(Catalog(), gone, kStampEvent).AddText("Holiday"));
    ASSERT_TRUE(StampList(Catalog(), gone, kStampPersonalPlace).AddText("Hove"));
    ASSERT_TRUE(StampList(Catalog(), gone, kStampNote).AddText("not shared"));
    // Matches the "Beach" of the other photo, so that row has two references before the deletion
    // and one after it. "Sunset", "Holiday" and "Hove" have one each and disappear.
    ASSERT_TRUE(StampList(Catalog(), kept, kStampThing).AddText("beach"));
    StringList history(Catalog(), "TextFilterHistory", 8, StringList::Order::ByKey);
    history.Add("Sunset");

    ASSERT_TRUE(Catalog().DeleteAsset(gone.AssetID()));
    EXPECT_EQ(StampList(Catalog(), kept, kStampThing).Choices(), std::vector<std::string>{"beach"});
    EXPECT_EQ(StampList(Catalog(), kept, kStampEvent).Choices(), std::vector<std::string>{});
    EXPECT_EQ(StampList(Catalog(), kept, kStampPersonalPlace).Choices(),
              std::vector<std::string>{});
    // Scalar reads the first row only, which is enough here because the Choices check above shows
    // that a single text is left.
    EXPECT_EQ(Scalar("SELECT RefCount FROM String WHERE Category = 4"), 1);
    // A list's item of the same text belongs to another category and stays.
    EXPECT_TRUE(history.Contains("Sunset"));
}

// With Match::Exactly, two paths that differ in letter case are two items, as they are two folders
// on a case-sensitive file system.
TEST_F(Annotations, FolderListTellsPathsApartByLetterCase) {
    StringList folders(Catalog(), "FolderFilterHistory", 0, StringList::Order::ByKey,
                       StringList::Match::Exactly);
    // Add returns the item's position, whether it is new or was there before. The maximum of 0
    // does not keep the list from growing.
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
    // Keys rise in the order of adding, so these three give zebra, Apple, mango by key and Apple,
    // mango, zebra by text.
    const std::int32_t zebra = strings.AddStringRef(category, "zebra");
    const std::int32_t apple = strings.AddStringRef(category, "Apple");
    const std::int32_t mango = strings.AddStringRef(category, "mango");
    // GetOrAddString only looks up a text that exists, while AddStringRef counts one more user.
    // Mixing them up would leave a row that is never released or is released too early.
    EXPECT_EQ(strings.GetOrAddString(category, "APPLE"), apple);
    EXPECT_EQ(strings.RefCount(apple), 1) << "a found text gets no extra reference";
    EXPECT_EQ(strings.CountCategory(category), 3);
    EXPECT_EQ((std::vector<std::string>{"Apple", "mango", "zebra"}),
              strings.StringsOfCategory(category, true));
    EXPECT_EQ((std::vector<std::string>{"zebra", "Apple", "mango"}),
              strings.StringsOfCategory(category, false));
    EXPECT_EQ(strings.KeyAt(category, 0, true), apple);
    EXPECT_EQ(strings.KeyAt(category, 2, false), mango);
    // Three items have positions 0 to 2, so 3 gives -1, the same answer IndexOfKey gives for an
    // unknown key.
    EXPECT_EQ(strings.KeyAt(category, 3, false), -1);
    EXPECT_EQ(strings.IndexOfKey(category, zebra, true), 2);
    EXPECT_EQ(strings.IndexOfKey(category, 9999, true), -1);

    strings.AddStringRef(category, "mango");
    // The last argument permits changing a text that has more than one reference. With false the
    // row stays as it is; with true every holder of the key sees "kiwi".
    EXPECT_FALSE(strings.SetString(mango, "kiwi", false)) << "shared by two references";
    EXPECT_TRUE(strings.SetString(mango, "kiwi", true));
    EXPECT_FALSE(strings.SetString(9999, "x", true));
    EXPECT_EQ(strings.GetString(mango), "kiwi");
    // A missing key gives nullopt, which keeps it apart from a string that is empty.
    EXPECT_EQ(strings.GetString(9999), std::nullopt);
}

TEST_F(Annotations, StringListWithAMaximumReplacesItsLastItem) {
    StringList history(Catalog(), "TextFilterHistory", 8, StringList::Order::ByKey);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(history.Add("search " + std::to_string(i)), i);
    // Adding an item that is present returns its position without moving it, and a full list does
    // not lose an item for it.
    EXPECT_EQ(history.Add("search 3"), 3) << "present already";
    // All 8 places are taken, so the new item replaces the last one, "search 7" at position 7, and
    // not the oldest.
    EXPECT_EQ(history.Add("ninth"), 7);
    EXPECT_EQ(history.Count(), 8);
    EXPECT_EQ(history.Item(7), "ninth");
    EXPECT_FALSE(history.Contains("search 7"));
    // A position past the end reads as an empty text.
    EXPECT_EQ(history.Item(8), "");

    // The list lives in the catalog: a second object sees the same items.
    StringList again(Catalog(), "TextFilterHistory", 8, StringList::Order::ByKey);
    // Both objects find the same category by the list's name. They must read the catalog afresh
    // for each call, since either one may change the items.
    EXPECT_EQ(again.Category(), history.Category());
    EXPECT_TRUE(again.Remove("SEARCH 0"));
    EXPECT_FALSE(again.Remove("never added"));
    // After "search 0" is gone, position 0 is "search 1". Removing that leaves 6 items, so
    // position 7 is out of range and "search 2" comes first.
    EXPECT_TRUE(again.RemoveAt(0));
    EXPECT_FALSE(again.RemoveAt(7));
    EXPECT_EQ(again.Item(0), "search 2");
    EXPECT_EQ(history.Count(), 6);
}

// In text order a new item can land anywhere, so a caller must use the position Add returns.
// "Beach" goes before "zoo" at 0, "mountains" between them at 1, and "zoo" moves to 2.
TEST_F(Annotations, StringListByTextReportsWhereANewItemWent) {
    StringList folders(Catalog(), "FolderFilterHistory", 0, StringList::Order::ByText);
    folders.Add("/photos/zoo");
    EXPECT_EQ(folders.Add("/photos/Beach"), 0);
    EXPECT_EQ(folders.Add("/photos/mountains"), 1);
    EXPECT_EQ(folders.Item(2), "/photos/zoo");
}

TEST_F(Annotations, PeopleStartWithTheProgramsUser) {
    // The number -1 asks for the person who stands for the program's user, present in a new
    // catalog.
    const Person user = GetPerson(Catalog(), -1);
    ASSERT_TRUE(user.IsValid());
    EXPECT_EQ(user.Fullname(), "Tarnwell User");
    Person added = AddPerson(Catalog(), "Ann O'Neil", "ann@example.org");
    ASSERT_TRUE(added.IsValid());
    EXPECT_NE(added.PersonID(), user.PersonID());
    // The setter writes to the catalog at once: a Person read afresh has the new address, and the
    // name with its apostrophe is unchanged.
    added.SetEmail("ann@example.net");
    EXPECT_EQ(GetPerson(Catalog(), added.PersonID()).Email(), "ann@example.net");
    EXPECT_EQ(GetPerson(Catalog(), added.PersonID()).Fullname(), "Ann O'Neil");
    EXPECT_FALSE(GetPerson(Catalog(), 4242).IsValid());
    Person missing = GetPerson(Catalog(), 4242);
    // A setter on a person that was not found must do nothing, neither adding a row nor changing
    // someone else's.
    missing.SetFullname("ghost");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM People WHERE Fullname = 'ghost'"), 0);
}

TEST_F(Annotations, BulkChangesCommitOnceWhenAutoCommitIsOff) {
    AssetRef photo = AddPhoto("/p/bulk.jpg");
    Catalog().SetAutoCommit(false);
    StampList(Catalog(), photo, kStampThing).SetTexts({"a", "b"});
    StampList(Catalog(), photo, kStampRating).SetNumber(2, 0);
    // The changes of both lists wait in one open transaction. This check matters because the same
    // connection would read the rows whether or not they were committed.
    EXPECT_TRUE(Catalog().Database().InTransaction());
    Catalog().Commit();
    Catalog().SetAutoCommit(true);
    EXPECT_FALSE(Catalog().Database().InTransaction());
    // Two subjects and one rating.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Stamp"), 3);
}

// A pass over many photos reads each photo's row and stamps in one query; what it sees
// must be what the stamp lists show, type by type and in order.
TEST_F(Annotations, OneReadOfAPhotosStampsAgreesWithEveryStampList) {
    AssetRef photo = AddPhoto("/p/one read.jpg");
    // The second photo's stamps are written in between the first one's, and the types are mixed,
    // so a read that confuses photos or loses the order within a type is noticed.
    AssetRef other = AddPhoto("/p/other.jpg");
    StampList(Catalog(), photo, kStampThing).AddText("Sun");
    StampList(Catalog(), other, kStampThing).AddText("moon");
    StampList(Catalog(), photo, kStampRating).SetNumber(3, 0);
    StampList(Catalog(), photo, kStampThing).AddText("sea");
    StampList(Catalog(), photo, kStampNote).SetText("caption", 0);
    StampList(Catalog(), photo, kStampCameraDate).SetDate(LocalTime(2004, 5, 6, 7, 8, 9), 0, 0);
    StampList(Catalog(), photo, kStampDate)
        .SetDate(LocalTime(2004, 5, 6, 7, 8, 9), 0, kStampCameraDate);
    StampList(Catalog(), photo, kStampUserDate).SetDate(LocalTime(2001, 1, 2, 3, 4, 5), 0, 0);
    StampList(Catalog(), photo, kStampPersonalPlace).SetTexts({"Hove", "Brighton"});
    StampList(Catalog(), photo, kStampEvent).AddText("Holiday");
    StampList(Catalog(), photo, kStampThing).AddText("SAND");
    StampList(Catalog(), other, kStampRating).SetNumber(5, 0);
    const std::int32_t id = photo.AssetID();
    // A type StampStruct does not know, and a shared text whose string is gone.
    Catalog().Database().Execute("INSERT INTO Stamp (StampType, SortedString, AssetID) VALUES "
                                 "(99, 'odd', " +
                                 std::to_string(id) + ")");
    // Type 5 is that of kStampEvent, and no string has the key 9999. The stamp still counts, so
    // the list has two events, the second with an empty text although its SortedString is "lost".
    Catalog().Database().Execute("INSERT INTO Stamp (StampType, SortedString, AssetID, IndexInt) "
                                 "VALUES (5, 'lost', " +
                                 std::to_string(id) + ", 9999)");

    const PhotoStamps stamps(Catalog(), photo);
    ASSERT_TRUE(stamps.IsValid());
    EXPECT_EQ(stamps.AssetID(), id);
    EXPECT_EQ(stamps.Identifier(), photo.Identifier());
    EXPECT_EQ(stamps.Path().FullPath(Catalog()), "/p/one read.jpg");
    EXPECT_EQ(stamps.Path().FolderPath(Catalog()), "/p/");
    EXPECT_EQ(stamps.Path().FileName(), "one read.jpg");
    // The range takes in the known types, the gaps between them and the odd type 99, for which
    // both ways of reading must give the same answer.
    for (std::int32_t type = 0; type <= 100; ++type) {
        StampList list(Catalog(), photo, type);
        // Stops the test on a difference, because the positions compared below are taken from this
        // count.
        ASSERT_EQ(stamps.Count(type), list.Count()) << "type " << type;
        // Runs one position past either end to compare the empty values too: with three subjects i
        // goes -1, 0, 1, 2, 3.
        for (std::int32_t i = -1; i <= list.Count(); ++i) {
            const StampValue expected = list.Value(i);
            const StampValue& read = stamps.Value(type, i);
            EXPECT_EQ(read.Type().type, expected.Type().type) << type << "/" << i;
            EXPECT_EQ(read.Type().name, expected.Type().name) << type << "/" << i;
            EXPECT_EQ(read.Type().format, expected.Type().format) << type << "/" << i;
            EXPECT_EQ(read.SortedString(), expected.SortedString()) << type << "/" << i;
            EXPECT_EQ(read.IndexInt(), expected.IndexInt()) << type << "/" << i;
            EXPECT_EQ(read.Text(), expected.Text()) << type << "/" << i;
        }
    }
    EXPECT_EQ(stamps.Count(kStampThing), 3);
    EXPECT_EQ(stamps.Value(kStampThing, 2).Text(), "SAND");
    EXPECT_EQ(stamps.Count(kStampEvent), 2);
    EXPECT_EQ(stamps.Value(kStampEvent, 1).Text(), "");

    EXPECT_FALSE(PhotoStamps(Catalog(), AssetRef()).IsValid());
    ASSERT_TRUE(Catalog().DeleteAsset(id));
    // The AssetRef outlives its row. Reading stamps through it gives an invalid result with empty
    // lists.
    const PhotoStamps gone(Catalog(), photo);
    EXPECT_FALSE(gone.IsValid());
    EXPECT_EQ(gone.Count(kStampThing), 0);
}

// Everything a photo's stamps say, type by type, in order.
std::string Describe(const PhotoStamps& stamps) {
    if (!stamps.IsValid())
        return "(not valid)";
    // The row number is included as well as the AssetID, since the two are made to differ in the
    // test below.
    std::string text = std::to_string(stamps.AssetID()) + " " + stamps.Path().location +
                       stamps.Path().filename + " " + std::to_string(stamps.Photo().Row());
    // The dot after each number keeps different bytes from giving the same text: 1, 23 becomes
    // "1.23." and 12, 3 becomes "12.3.".
    for (const std::uint8_t byte : stamps.Identifier())
        text += std::to_string(byte) + ".";
    for (std::int32_t type = 0; type <= 100; ++type) {
        for (std::int32_t i = 0; i < stamps.Count(type); ++i) {
            const StampValue& value = stamps.Value(type, i);
            text += " [" + std::to_string(type) + " " + value.Type().name + " " +
                    std::to_string(value.Type().format) + " " + value.SortedString() + " " +
                    std::to_string(value.IndexInt()) + " " + value.Text() + "]";
        }
    }
    return text;
}

// The walk over every photo sees, photo by photo and in the same order, what a pass over
// the set of all photos reading each photo's stamps sees: with AssetIDs out of the rows'
// order, photos without stamps, stamps of no photo, unknown types and lost shared texts.
TEST_F(Annotations, TheWalkOverEveryPhotoSeesWhatEachPhotosReadSees) {
    std::vector<AssetRef> photos;
    for (int i = 0; i < 6; ++i)
        photos.push_back(AddPhoto("/p/walk" + std::to_string(i) + ".jpg"));
    StampList(Catalog(), photos[0], kStampThing).SetTexts({"Sun", "sea"});
    StampList(Catalog(), photos[0], kStampRating).SetNumber(3, 0);
    StampList(Catalog(), photos[2], kStampNote).SetText("caption", 0);
    StampList(Catalog(), photos[2], kStampThing).AddText("sun");
    StampList(Catalog(), photos[3], kStampPersonalPlace).SetTexts({"Hove", "Brighton"});
    StampList(Catalog(), photos[3], kStampEvent).AddText("Holiday");
    StampList(Catalog(), photos[5], kStampCameraDate).SetDate(LocalTime(2004, 5, 6, 7, 8, 9), 0, 0);
    StampList(Catalog(), photos[0], kStampEvent).AddText("Holiday");
    // This photo has no stamps, so the walk must carry its missing mark from the photo's row
    // alone. The photo at index 1 has neither stamps nor mark.
    photos[4].SetMissing(1);
    SqlConnection& db = Catalog().Database();
    // The first photo's AssetID after every other's, stamps and all.
    db.Execute("UPDATE Stamp SET AssetID = 500 WHERE AssetID = " +
               std::to_string(photos[0].AssetID()));
    // The stamps were moved first, while the AssetRef still gave the old AssetID. The photo's own
    // row is found by rowid, which this update leaves alone.
    db.Execute("UPDATE Asset SET AssetID = 500 WHERE rowid = " + std::to_string(photos[0].Row()));
    const std::string third = std::to_string(photos[2].AssetID());
    db.Execute("INSERT INTO Stamp (StampType, SortedString, AssetID) VALUES (99, 'odd', " + third +
               ")");
    db.Execute(
        "INSERT INTO Stamp (StampType, SortedString, AssetID, IndexInt) VALUES (5, 'lost', " +
        third + ", 9999)");
    // Stamps without a photo: 300 lies between the other photos' small numbers and 500, and the
    // one below it, with 0, comes before them all. The walk must step over both without shifting
    // later stamps to the wrong photo.
    db.Execute("INSERT INTO Stamp (StampType, SortedString, AssetID) VALUES (7, 'nobody', 300)");
    db.Execute("INSERT INTO Stamp (StampType, SortedString, AssetID) VALUES (7, 'before', 0)");

    std::vector<std::string> expected;
    const PhotoSet all(&Catalog(), kSetAll);
    for (std::int32_t i = 0; i < all.Count(); ++i) {
        const AssetRef photo = all.AssetAt(i);
        const PhotoStamps stamps(Catalog(), photo);
        expected.push_back(Describe(stamps) + " missing " +
                           std::to_string(stamps.IsValid() ? photo.Missing() : 0));
    }
    std::vector<std::string> walked;
    // Holds one read transaction around the whole walk, so its queries see the same state of the
    // catalog.
    CatalogReading reading(Catalog());
    PhotoStampsWalk walk(Catalog());
    // Next has to succeed before Stamps and Missing are read, and it returns false after the last
    // photo.
    while (walk.Next())
        walked.push_back(Describe(walk.Stamps()) + " missing " + std::to_string(walk.Missing()));
    EXPECT_EQ(walked, expected);
    // Equal lists could both be empty or cut short, so the number of photos is checked too.
    ASSERT_EQ(walked.size(), 6u);
    // Describe starts with the AssetID. The photo added first now comes last, which shows that the
    // order follows the AssetID and not the row.
    EXPECT_EQ(walked.back().substr(0, 4), "500 ");
}

TEST_F(Annotations, OneReadTransactionEndsWithItsScopeOrWithTheChangeInside) {
    AssetRef photo = AddPhoto("/p/read.jpg");
    PhotoCatalog& catalog = Catalog();
    {
        CatalogReading reading(catalog);
        EXPECT_EQ(photo.AssetID(), 1);
        EXPECT_TRUE(catalog.Database().InTransaction());
    }
    EXPECT_FALSE(catalog.Database().InTransaction());

    // Another connection can commit once the reading is over.
    PhotoCatalog second;
    // Without a waiting time a lock still held by the first connection makes the second one fail
    // at once, so the test does not hang or pass by waiting.
    second.SetBusyTimeout(0);
    second.Open(catalog.Path());
    {
        CatalogReading reading(catalog);
        EXPECT_EQ(photo.Missing(), 0);
    }
    EXPECT_NO_THROW(second.AddAsset("/p/after.jpg", false));
    second.Close();

    // A change made inside commits at its end; the reading then ends nothing more.
    {
        CatalogReading reading(catalog);
        // The automatic commit also ends the transaction that the reading opened. The reading's
        // end must notice this and not try to end it a second time.
        photo.SetMissing(1);
        EXPECT_FALSE(catalog.Database().InTransaction());
    }
    EXPECT_EQ(photo.Missing(), 1);

    // With AutoCommit off, a change made inside waits for the owner's Commit.
    catalog.SetAutoCommit(false);
    {
        CatalogReading reading(catalog);
        // The end of the scope may neither commit nor undo this change, which belongs to whoever
        // turned AutoCommit off.
        photo.SetMissing(0);
    }
    EXPECT_TRUE(catalog.Database().InTransaction());
    catalog.Commit();
    {
        // AutoCommit is still off, but nothing is changed inside, so the reading ends the
        // transaction it began itself.
        CatalogReading reading(catalog);
        EXPECT_EQ(photo.Missing(), 0);
    }
    EXPECT_FALSE(catalog.Database().InTransaction());
    catalog.SetAutoCommit(true);
}

} // namespace
} // namespace kestrova::test
