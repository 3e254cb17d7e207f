// The information card's fields: building them from a photo's stamps, storing edits, the
// editing rules, the pick menus, the size line and renaming a photo by its title.

#include "annotation_fixture.h"
#include "catalog/format_date.h"
#include "catalog/photo_fields.h"
#include "catalog/photo_rename.h"
#include "support/ci_and_users.h"

#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::test {
namespace {

// Cuts at the last dot only, so "Beach.png.jpg" gives "Beach.png". A name without a dot comes back
// whole, because rfind then returns npos and substr takes everything.
std::string TitleOfForTest(const std::string& fileName) {
    return fileName.substr(0, fileName.rfind('.'));
}

// Fixture for the field tests. An edit is usually made on one PhotoField and then checked through
// a new one, through the raw stamps or through the photo's cached values, so a change that lives
// only in the edited object doesn't pass as stored.
class Fields : public AnnotationTest {
protected:
    // Asks PhotoFields for the fields again on each call, so calling it after an edit reads the
    // current state instead of the object that was edited. The match is returned as a copy, which
    // stays valid after the loop ends.
    PhotoField Field(const AssetRef& photo, std::int32_t id) {
        for (PhotoField& field : PhotoFields(photo)) {
            if (field.FieldId() == id)
                return field;
        }
        // An unknown id throws, so the test fails at the lookup and not later on a field that
        // means nothing.
        throw std::logic_error("no such field");
    }
    // Reads the stamps directly, one string per stamp in list order. This shows how a list is
    // stored, which the joined text of a PhotoField would hide.
    std::vector<std::string> Texts(const AssetRef& photo, std::int32_t type) {
        StampList list(Catalog(), photo, type);
        std::vector<std::string> texts;
        for (std::int32_t i = 0; i < list.Count(); ++i)
            texts.push_back(list.Value(i).Text());
        return texts;
    }
    // Locale and current time are fixed and passed into each edit, so how a typed date is read
    // doesn't depend on the machine's settings or clock.
    DateLocale m_locale = DateLocale::English();
    std::time_t m_now = 1700000000;
};

TEST_F(Fields, EightFieldsInTheCardsOrderWithTheirLabelsAndKinds) {
    AssetRef photo = AddPhoto("/Photos/2003/IMG.0001.JPG");
    const std::vector<PhotoField> fields = PhotoFields(photo);
    std::vector<std::string> labels;
    for (const PhotoField& field : fields)
        labels.push_back(field.Label());
    EXPECT_EQ(labels, (std::vector<std::string>{"Date", "Rating", "Caption", "Title", "Folder",
                                                "Subjects", "Event", "Place"}));
    EXPECT_EQ(fields[0].Kind(), FieldKind::Date);
    EXPECT_EQ(fields[1].Kind(), FieldKind::Number);
    EXPECT_EQ(fields[2].Kind(), FieldKind::Text);
    EXPECT_FALSE(fields[2].IsList());
    EXPECT_FALSE(fields[3].IsList());
    EXPECT_TRUE(fields[5].IsList());
    EXPECT_TRUE(fields[7].IsList());
    // Only the last extension is cut from "IMG.0001.JPG"; the dot inside the name stays.
    EXPECT_EQ(fields[3].Text(), "IMG.0001");
    // The folder field shows the last folder of the path, not the whole "/Photos/2003".
    EXPECT_EQ(fields[4].Text(), "2003");
    // A photo without stamps reads as 0 for both the date and the number of the date field. For a
    // date field that number is the stamp type the date came from, so 0 means no source.
    EXPECT_EQ(fields[0].Date(), 0);
    EXPECT_EQ(fields[0].Number(), 0);
}

TEST_F(Fields, StoringAListTextKeepsOneStampPerItemInOrder) {
    AssetRef photo = AddPhoto("/p/list.jpg");
    ASSERT_TRUE(StampList(Catalog(), photo, kStampThing).SetTexts({"a", "b", "c", "d"}));
    PhotoField subjects = Field(photo, kFieldSubjects);
    EXPECT_EQ(subjects.Text(), "a, b, c, d");
    // Comma and semicolon both separate items, blanks around an item are trimmed and the empty
    // item between ";;" is dropped, which leaves three items. On reading they are joined again
    // with ", ", whatever separator was typed.
    subjects.SetText("  sun ,sea;; sand  ");
    subjects.Store();
    EXPECT_EQ(Texts(photo, kStampThing), (std::vector<std::string>{"sun", "sea", "sand"}));
    EXPECT_EQ(Field(photo, kFieldSubjects).Text(), "sun, sea, sand");
    // The four old texts have no other user once the list is replaced, so their rows must go. If
    // they were kept, the count would be 7 instead of 3.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM String WHERE Category = 4"), 3) << "a to d released";
}

// Texts that differ only in letter case share one spelling across photos, and the latest one
// stored wins. Storing "beach" on the second photo therefore also changes what the first one
// shows, although the first was not edited again.
TEST_F(Fields, ListTextsShowTheSharedLetterCase) {
    AssetRef first = AddPhoto("/p/1.jpg");
    AssetRef second = AddPhoto("/p/2.jpg");
    PhotoField one = Field(first, kFieldSubjects);
    one.SetText("Beach");
    one.Store();
    PhotoField two = Field(second, kFieldSubjects);
    two.SetText("beach");
    two.Store();
    EXPECT_EQ(Field(first, kFieldSubjects).Text(), "beach");
    EXPECT_EQ(Field(second, kFieldSubjects).Text(), "beach");
}

TEST_F(Fields, EmptyCaptionAndRatingZeroRemoveTheirStamps) {
    AssetRef photo = AddPhoto("/p/c.jpg");
    PhotoField caption = Field(photo, kFieldCaption);
    // The percent sign, the quotes and the line break must come back exactly as typed, so the text
    // may not be altered on its way into or out of the catalog.
    caption.SetText("100% \"fun\"\nsecond line");
    caption.Store();
    EXPECT_EQ(Field(photo, kFieldCaption).Text(), "100% \"fun\"\nsecond line");
    caption.Clear();
    caption.Store();
    // An empty caption is kept as no stamp at all, not as a stamp with empty text.
    EXPECT_EQ(StampList(Catalog(), photo, kStampNote).Count(), 0);

    PhotoField rating = Field(photo, kFieldRating);
    rating.SetNumber(3);
    rating.Store();
    EXPECT_EQ(photo.CachedRating(), 3);
    // Zero stands for "not rated": the stamp is removed and the cached rating has to drop to 0
    // along with it.
    rating.SetNumber(0);
    rating.Store();
    EXPECT_EQ(StampList(Catalog(), photo, kStampRating).Count(), 0);
    EXPECT_EQ(photo.CachedRating(), 0);
}

TEST_F(Fields, EditingTheSameTextOrTheSameDayChangesNothing) {
    AssetRef photo = AddPhoto("/p/d.jpg");
    // The time of day matters here. The typed texts name a day, so an edit that wrongly stored the
    // same day again would replace 19:12:15 and be noticed below.
    const std::int64_t camera = LocalTime(2003, 9, 23, 19, 12, 15);
    StampList(Catalog(), photo, kStampCameraDate).SetDate(camera, 0, 0);
    // The last argument records which stamp the shown date was taken from. The date field returns
    // it as its Number().
    StampList(Catalog(), photo, kStampDate).SetDate(camera, 0, kStampCameraDate);

    PhotoField date = Field(photo, kFieldDate);
    EXPECT_EQ(date.Date(), camera);
    EXPECT_EQ(date.Number(), kStampCameraDate);
    EXPECT_EQ(date.EditText("Sep 23, 2003", m_locale, m_now), EditOutcome::Unchanged);
    // Only the day is compared, so a different time typed for the same day is not stored either.
    EXPECT_EQ(date.EditText("9/23/2003 8:00", m_locale, m_now), EditOutcome::Unchanged);
    // Text that can't be read as a date leaves the old date in place and counts as unchanged, not
    // as refused.
    EXPECT_EQ(date.EditText("not a date", m_locale, m_now), EditOutcome::Unchanged);
    EXPECT_EQ(Field(photo, kFieldDate).Date(), camera) << "the time of day stays";
    EXPECT_EQ(StampList(Catalog(), photo, kStampUserDate).Count(), 0);

    // A new day is stored at midnight in the user date stamp, and the shown date then names that
    // stamp as its source. The camera's own stamp keeps its value, so the original date can still
    // be chosen later.
    ASSERT_EQ(date.EditText("Sep 24, 2003", m_locale, m_now), EditOutcome::Stored);
    const std::int64_t edited = LocalTime(2003, 9, 24, 0, 0, 0);
    PhotoField again = Field(photo, kFieldDate);
    EXPECT_EQ(again.Date(), edited);
    EXPECT_EQ(again.Number(), kStampUserDate);
    EXPECT_EQ(StampList(Catalog(), photo, kStampUserDate).Value(0).Date(), edited);
    EXPECT_EQ(StampList(Catalog(), photo, kStampCameraDate).Value(0).Date(), camera);
    EXPECT_EQ(photo.CachedDate(), edited);

    PhotoField caption = Field(photo, kFieldCaption);
    EXPECT_EQ(caption.EditText("", m_locale, m_now), EditOutcome::Unchanged);
    EXPECT_EQ(caption.EditText("Hello", m_locale, m_now), EditOutcome::Stored);
    PhotoField rating = Field(photo, kFieldRating);
    // An unrated photo already reads as 0, so typing "0" is no change. Text that is no number and
    // a number too high for a rating are ignored in the same way.
    EXPECT_EQ(rating.EditText("0", m_locale, m_now), EditOutcome::Unchanged);
    EXPECT_EQ(rating.EditText("junk", m_locale, m_now), EditOutcome::Unchanged);
    EXPECT_EQ(rating.EditText("9", m_locale, m_now), EditOutcome::Unchanged);
    EXPECT_EQ(rating.EditText("2", m_locale, m_now), EditOutcome::Stored);
    EXPECT_EQ(photo.CachedRating(), 2);
}

TEST_F(Fields, EditingTheFolderChangesNothing) {
    AssetRef photo = AddPhotoFile("trip", "a.jpg");
    PhotoField folder = Field(photo, kFieldFolder);
    EXPECT_EQ(folder.Text(), "trip");
    // The outcome is Stored although the photo keeps its path and no folder is made, so this
    // result alone doesn't tell a caller that a file has moved.
    EXPECT_EQ(folder.EditText("elsewhere", m_locale, m_now), EditOutcome::Stored);
    EXPECT_EQ(photo.FullPath(), (Temp().Path() / "trip/a.jpg").string());
    EXPECT_TRUE(std::filesystem::exists(Temp().Path() / "trip/a.jpg"));
    EXPECT_FALSE(std::filesystem::exists(Temp().Path() / "elsewhere"));
}

TEST_F(Fields, StoreTellsWhichPhotoChanged) {
    AssetRef photo = AddPhoto("/p/h.jpg");
    // A second photo in the catalog lets the check below prove that the change names only the
    // photo that was clicked.
    AddPhoto("/p/other.jpg");
    std::vector<CatalogChangeSet> sets;
    // Subscribing after both photos are added keeps their own events out of the list. The list is
    // declared before the subscription, so it is destroyed after it and the callback's reference
    // stays valid.
    const CatalogSubscription subscription =
        Catalog().Events().Subscribe([&](const CatalogChangeSet& set) { sets.push_back(set); });
    Field(photo, kFieldRating).ClickStar(2);
    // The stamp and the cached rating are written in one change: one call.
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0],
              (CatalogChangeSet{{CatalogEventKind::InformationChanged, -1, {photo.AssetID()}}}));
}

// One click: the rating before it, the star clicked (counted from 1) and the rating expected after
// it.
struct StarCase {
    const char* name;
    std::int32_t rating;
    std::int32_t star;
    std::int32_t want;
};
class RatingControl : public Fields, public ::testing::WithParamInterface<StarCase> {};

TEST_P(RatingControl, ClickingTheHighestLitStarTakesItAway) {
    AssetRef photo = AddPhoto("/p/star.jpg");
    PhotoField rating = Field(photo, kFieldRating);
    // The starting rating is set on the field without Store(), so the click works from the field's
    // own number. ClickStar then stores the result itself, which is why the checks can read the
    // photo and a new field.
    rating.SetNumber(GetParam().rating);
    rating.ClickStar(GetParam().star);
    EXPECT_EQ(photo.CachedRating(), GetParam().want);
    EXPECT_EQ(Field(photo, kFieldRating).Number(), GetParam().want);
}

// A click sets the rating to the star's number, up or down: 2 with star 4 gives 4, and 4 with star
// 2 gives 2. Only a click on the star equal to the rating takes one off, so 3 becomes 2 and 1
// becomes 0. The names become part of the test names, where GoogleTest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, RatingControl,
                         ::testing::Values(StarCase{"first_star", 0, 1, 1},
                                           StarCase{"raise", 2, 4, 4}, StarCase{"lower", 4, 2, 2},
                                           StarCase{"same_star_takes_it_away", 3, 3, 2},
                                           StarCase{"only_star_off", 1, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ListEditCase {
    const char* name;
    const char* text;
    const char* item;
    // True runs AddListItem, false runs RemoveListItem on the same text and item.
    bool add;
    const char* want;
};
class ListTextEdits : public ::testing::TestWithParam<ListEditCase> {};

TEST_P(ListTextEdits, AddAndRemoveItems) {
    const ListEditCase& c = GetParam();
    EXPECT_EQ(c.add ? AddListItem(c.text, c.item) : RemoveListItem(c.text, c.item), c.want);
}

// Adding trims trailing blanks and puts in ", " only if the text doesn't already end in a
// separator, so "sun;" becomes "sun;sea". Removing ignores letter case, takes one neighbouring
// separator along and compares whole items, so "sea" leaves "seaside" alone. An absent item leaves
// the text as it was.
INSTANTIATE_TEST_SUITE_P(
    Table, ListTextEdits,
    ::testing::Values(ListEditCase{"add_to_empty", "", "sun", true, "sun"},
                      ListEditCase{"add_after_item", "sun  ", "sea", true, "sun, sea"},
                      ListEditCase{"add_after_separator", "sun;", "sea", true, "sun;sea"},
                      ListEditCase{"remove_first", "sun, sea, sand", "SUN", false, "sea, sand"},
                      ListEditCase{"remove_middle", "sun, sea, sand", "sea", false, "sun, sand"},
                      ListEditCase{"remove_last", "sun, sea", "sea", false, "sun"},
                      ListEditCase{"remove_only", "sun", "sun", false, ""},
                      ListEditCase{"remove_absent", "sun, sea", "sand", false, "sun, sea"},
                      ListEditCase{"remove_whole_item_only", "seaside, sea", "sea", false,
                                   "seaside"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fields, DatePickMenuChoosesTheSourcesDate) {
    AssetRef photo = AddPhoto("/p/pick.jpg");
    const std::int64_t camera = LocalTime(2003, 9, 23, 19, 12, 15);
    const std::int64_t file = LocalTime(2004, 2, 1, 10, 0, 0);
    StampList(Catalog(), photo, kStampCameraDate).SetDate(camera, 0, 0);
    StampList(Catalog(), photo, kStampFileCreateDate).SetDate(file, 0, 0);
    // The photo starts out showing the file date, so the menu must tick its second entry even
    // though a camera date exists.
    StampList(Catalog(), photo, kStampDate).SetDate(file, 0, kStampFileCreateDate);

    PhotoField date = Field(photo, kFieldDate);
    const auto menu = date.PickMenu();
    // All three sources are listed even when a stamp is missing; such an entry is greyed. The size
    // is asserted because the lines below index into the menu.
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].text, "Camera date");
    EXPECT_EQ(menu[1].text, "File date");
    EXPECT_EQ(menu[2].text, "Edited date");
    EXPECT_FALSE(menu[0].checked);
    EXPECT_TRUE(menu[1].checked);
    EXPECT_TRUE(menu[0].enabled);
    EXPECT_FALSE(menu[2].enabled) << "no UserDate stamp";

    // With false, meaning the field is not being edited, the pick is stored at once: the camera
    // date becomes the shown date and its stamp type becomes the source.
    date.ChoosePick(0, false, m_locale, m_now);
    EXPECT_EQ(photo.CachedDate(), camera);
    EXPECT_EQ(StampList(Catalog(), photo, kStampDate).Value(0).DateSource(), kStampCameraDate);
    date.ChoosePick(2, false, m_locale, m_now);
    EXPECT_EQ(photo.CachedDate(), camera) << "a greyed entry does nothing";
}

TEST_F(Fields, ListPickMenuAddsAndRemovesItems) {
    AssetRef other = AddPhoto("/p/other.jpg");
    // "birthday" is used on this other photo only, yet it must be offered for the photo below.
    // "Wedding" and "wedding" count as one text, so the menu has two entries and not three.
    StampList(Catalog(), other, kStampEvent).SetTexts({"Wedding", "birthday"});
    AssetRef photo = AddPhoto("/p/pick.jpg");
    StampList(Catalog(), photo, kStampEvent).SetTexts({"wedding"});

    PhotoField events = Field(photo, kFieldEvent);
    auto menu = events.PickMenu();
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].text, "birthday");
    EXPECT_FALSE(menu[0].checked);
    EXPECT_TRUE(menu[1].checked);

    // While the user is editing, the pick only returns the new text. The field object keeps that
    // text, so the next pick starts from "wedding, birthday".
    EXPECT_EQ(events.ChoosePick(0, true, m_locale, m_now), "wedding, birthday");
    EXPECT_EQ(Texts(photo, kStampEvent), std::vector<std::string>{"wedding"})
        << "nothing is stored while the user edits the field";
    // Picking an item the field already holds removes it. This leaves "birthday" from the earlier
    // unstored pick, and the call now stores the list.
    EXPECT_EQ(events.ChoosePick(1, false, m_locale, m_now), "birthday");
    EXPECT_EQ(Texts(photo, kStampEvent), std::vector<std::string>{"birthday"});
}

TEST(FixedFormats, StayEnglishUnderAGermanLocale) {
    test::ScopedGermanLocale german;
    // Without the German locale the checks below would pass without proving anything, so the test
    // fails here instead of going on.
    ASSERT_TRUE(german.Active()) << "de_DE.UTF-8 is not installed (scripts/install-deps makes it)";
    test::ScopedTimeZone zone("UTC");
    // German formatting would write "2,30" and its own month names. The fixed formats must keep
    // the decimal point and the English names.
    EXPECT_EQ(SizeLine(2411520, 2048, 1536), "2048 x 1536 (2.30 MB)");
    EXPECT_EQ(FormatDate(test::LocalTime(2003, 3, 23), true), "Sun, Mar 23, 2003");
    EXPECT_EQ(FormatDate(test::LocalTime(2003, 10, 3), false), "Oct 3, 2003");
}

TEST(SizeLine, ShowsPixelsAndFileSize) {
    EXPECT_EQ(SizeLine(2411520, 2048, 1536), "2048 x 1536 (2.30 MB)");
    EXPECT_EQ(SizeLine(512000, 640, 480), "640 x 480 (500 KB)");
    EXPECT_EQ(SizeLine(512000, 0, 480), "500 KB");
    // Kilobytes are rounded down: 1023999 bytes are just short of 1000 KB and show as 999.
    EXPECT_EQ(SizeLine(999 * 1024 + 1023, 1, 1), "1 x 1 (999 KB)");
    // The switch to megabytes comes at 1000 KB, not 1024, so 1024000 / 1048576 = 0.977 shows as
    // 0.98 MB. A width of 0 drops the pixel part, and a size of 0 with no pixels gives an empty
    // line.
    EXPECT_EQ(SizeLine(1000 * 1024, 1, 1), "1 x 1 (0.98 MB)");
    EXPECT_EQ(SizeLine(0, 0, 0), "");
}

TEST(SizeLine, ReadsThePictureSizeFromTheFile) {
    TempDir temp;
    const auto photo = temp.Path() / "canon.jpg";
    std::filesystem::copy_file(CorpusDir() / "jpeg/exifsamples-Canon_40D.jpg", photo);
    const auto bytes = std::filesystem::file_size(photo);
    // Without a given size, the 100 x 68 pixels are read from the picture itself. A width and
    // height passed by the caller take precedence, and a missing file gives an empty line instead
    // of an error.
    EXPECT_EQ(PhotoSizeLine(photo.string()), SizeLine(bytes, 100, 68));
    EXPECT_EQ(PhotoSizeLine(photo.string(), 400, 300), SizeLine(bytes, 400, 300));
    EXPECT_EQ(PhotoSizeLine((temp.Path() / "missing.jpg").string()), "");
}

// ---- renaming a photo by its title ----

struct RenameCase {
    const char* name;
    // File name before the rename; its extension decides which typed extensions are accepted.
    const char* current;
    std::vector<const char*> others; // files already in the folder
    const char* title;
    const char* want; // the photo's new file name
};
class Renaming : public Fields, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(Renaming, GivesThePhotoItsTitleInItsFolder) {
    const RenameCase& c = GetParam();
    std::filesystem::create_directories(Temp().Path() / "album");
    // These files hold different bytes from the photo, so the loop at the end can tell whether the
    // rename overwrote one of them.
    for (const char* other : c.others)
        WriteFileBytes(Temp().Path() / "album" / other, "other");
    AssetRef photo = AddPhotoFile("album", c.current, "photo bytes");
    PhotoField title = Field(photo, kFieldTitle);
    // Editing the title renames the file at once, with no separate Store(). Disk, path lookup and
    // the same field object must then agree on the new name.
    ASSERT_EQ(title.EditText(c.title, m_locale, m_now), EditOutcome::Stored);
    const auto renamed = Temp().Path() / "album" / c.want;
    EXPECT_EQ(photo.FullPath(), renamed.string());
    EXPECT_EQ(ReadFileBytes(renamed), "photo bytes");
    EXPECT_EQ(Catalog().FindAssetByPath(renamed.string()), photo);
    for (const char* other : c.others)
        EXPECT_EQ(ReadFileBytes(Temp().Path() / "album" / other), "other") << other;
    EXPECT_EQ(title.Text(), TitleOfForTest(c.want));
}

// A taken name gets "-2", then "-3". A typed extension replaces the old one only if it means the
// same format: "Beach.JPEG" is kept for a .jpg, while "Beach.png" becomes "Beach.png.jpg". A
// change of letter case alone is no clash with the photo itself, and "B.jpg" doesn't block
// "b.jpg", which needs a case-sensitive file system. Slashes and colons turn into underscores, so
// "../../escape" stays one file name inside the folder.
INSTANTIATE_TEST_SUITE_P(
    Table, Renaming,
    ::testing::Values(
        RenameCase{"plain", "IMG_0001.jpg", {}, "Beach", "Beach.jpg"},
        RenameCase{
            "forbidden_characters", "IMG_0001.jpg", {}, "Holiday:Day 1", "Holiday_Day 1.jpg"},
        RenameCase{"name_taken", "IMG_0001.jpg", {"Beach.jpg"}, "Beach", "Beach-2.jpg"},
        RenameCase{
            "names_taken", "IMG_0001.jpg", {"Beach.jpg", "Beach-2.jpg"}, "Beach", "Beach-3.jpg"},
        RenameCase{"only_letter_case", "img_0001.jpg", {}, "IMG_0001", "IMG_0001.jpg"},
        RenameCase{"other_case_is_another_file", "a.jpg", {"B.jpg"}, "b", "b.jpg"},
        RenameCase{"new_photo_extension", "IMG_0001.jpg", {}, "Beach.JPEG", "Beach.JPEG"},
        RenameCase{"other_format_extension", "IMG_0001.jpg", {}, "Beach.png", "Beach.png.jpg"},
        RenameCase{"raw_keeps_its_extension", "IMG_0001.CR2", {}, "Beach.cr2", "Beach.cr2"},
        RenameCase{"dot_in_title_is_no_extension", "IMG.0001.JPG", {}, "IMG.0002", "IMG.0002.JPG"},
        RenameCase{
            "never_leaves_the_folder", "IMG_0001.jpg", {}, "../../escape", ".._.._escape.jpg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Fields, RenamingTakesTheOriginalCopyAlong) {
    AssetRef photo = AddPhotoFile("album", "IMG_0001.jpg", "edited");
    // The original copy is found by adding ".orig" to the full file name, so it would lose its
    // photo if it kept the old name.
    WriteFileBytes(Temp().Path() / "album/IMG_0001.jpg.orig", "original");
    ASSERT_TRUE(RenamePhoto(photo, "Sunset"));
    EXPECT_EQ(ReadFileBytes(Temp().Path() / "album/Sunset.jpg"), "edited");
    EXPECT_EQ(ReadFileBytes(Temp().Path() / "album/Sunset.jpg.orig"), "original");
    EXPECT_FALSE(std::filesystem::exists(Temp().Path() / "album/IMG_0001.jpg.orig"));
    // False means nothing was renamed because the name already fits; an unusable title or a failed
    // move throws instead.
    EXPECT_FALSE(RenamePhoto(photo, "Sunset")) << "same name: nothing to do";
}

TEST_F(Fields, RenamingTakesTheSidecarAndARawPairAlong) {
    AssetRef photo = AddPhotoFile("album", "IMG_0001.JPG", "jpeg");
    const std::filesystem::path album = Temp().Path() / "album";
    WriteFileBytes(album / "IMG_0001.JPG.xmp", "sidecar");
    // The raw file belongs to the photo because both share the name before the extension. Each
    // sidecar carries the full file name plus ".xmp", so the two files have separate ones.
    WriteFileBytes(album / "IMG_0001.CR2", "raw");
    WriteFileBytes(album / "IMG_0001.CR2.xmp", "raw sidecar");
    WriteFileBytes(album / "IMG_0002.CR2", "another raw");
    ASSERT_TRUE(RenamePhoto(photo, "Sunset"));
    // Comparing the whole folder shows that nothing is left under the old name and that
    // IMG_0002.CR2, which has a different base name, was not taken along.
    EXPECT_EQ(test::FileNames(album),
              (std::vector<std::string>{"IMG_0002.CR2", "Sunset.CR2", "Sunset.CR2.xmp",
                                        "Sunset.JPG", "Sunset.JPG.xmp"}));
    EXPECT_EQ(ReadFileBytes(album / "Sunset.CR2.xmp"), "raw sidecar");
}

TEST_F(Fields, UnusableTitlesAreRefusedAndChangeNothing) {
    AssetRef photo = AddPhotoFile("album", "IMG_0001.jpg");
    PhotoField title = Field(photo, kFieldTitle);
    // Replacing characters would turn "///" into "___", but a title with nothing usable in it is
    // refused before that. Blanks, "." and ".." are refused too.
    for (const char* bad : {"", "   ", "///", "\\:*?", "..", "."}) {
        std::string reason;
        // The same bad title is reported in two ways: the field returns Refused and fills in a
        // reason to show, while RenamePhoto throws std::domain_error.
        EXPECT_EQ(title.EditText(bad, m_locale, m_now, &reason), EditOutcome::Refused) << bad;
        EXPECT_FALSE(reason.empty()) << bad;
        EXPECT_THROW(RenamePhoto(photo, bad), std::domain_error) << bad;
    }
    EXPECT_EQ(title.Text(), "IMG_0001");
    EXPECT_TRUE(std::filesystem::exists(Temp().Path() / "album/IMG_0001.jpg"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Temp().Path() / "album"),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(Fields, AFailedMoveChangesNothingInTheCatalog) {
    AssetRef photo = AddPhotoFile("locked", "IMG_0001.jpg");
    WriteFileBytes(Temp().Path() / "locked/IMG_0001.jpg.orig", "original");
    // Root may write to a folder whatever its permission bits say, so the rename only fails when
    // it runs as an ordinary user.
    ScopedUnprivilegedUser user(Temp().Path());
    // Renaming needs write permission on the folder, not on the file. Read and search permission
    // stay, so the files can still be found and checked.
    std::filesystem::permissions(Temp().Path() / "locked", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_exec);
    PhotoField title = Field(photo, kFieldTitle);
    // A failed move leaves EditText as an exception and not as Refused. std::domain_error is a
    // logic_error, so this handler doesn't mistake a refused title for a disk error.
    try {
        title.EditText("Beach", m_locale, m_now);
        ADD_FAILURE() << "the rename should fail";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("IMG_0001.jpg"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("Permission denied"), std::string::npos) << e.what();
    }
    // The field must drop the typed title as well, or the card would show a name the file doesn't
    // have.
    EXPECT_EQ(title.Text(), "IMG_0001");
    EXPECT_EQ(photo.FileName(), "IMG_0001.jpg");
    EXPECT_TRUE(std::filesystem::exists(Temp().Path() / "locked/IMG_0001.jpg"));
}

TEST_F(Fields, AnOriginalCopyThatCannotMoveUndoesTheRename) {
    AssetRef photo = AddPhotoFile("album", "IMG_0001.jpg", "edited");
    WriteFileBytes(Temp().Path() / "album/IMG_0001.jpg.orig", "original");
    // A stale original copy of another photo already holds the new name.
    WriteFileBytes(Temp().Path() / "album/Beach.jpg.orig", "someone else's");
    // "Beach.jpg" itself is free, so the failure comes from the original copy. The photo must then
    // go back to its old name, because a photo and its original under different names would no
    // longer belong together.
    EXPECT_THROW(RenamePhoto(photo, "Beach"), std::runtime_error);
    EXPECT_EQ(ReadFileBytes(Temp().Path() / "album/IMG_0001.jpg"), "edited");
    EXPECT_EQ(ReadFileBytes(Temp().Path() / "album/IMG_0001.jpg.orig"), "original");
    // The file already in the way keeps its content; it is neither overwritten nor moved aside.
    EXPECT_EQ(ReadFileBytes(Temp().Path() / "album/Beach.jpg.orig"), "someone else's");
    EXPECT_FALSE(std::filesystem::exists(Temp().Path() / "album/Beach.jpg"));
    EXPECT_EQ(photo.FileName(), "IMG_0001.jpg");
}

} // namespace
} // namespace kestrova::test
