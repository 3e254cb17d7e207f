// The information card's rules without a window: the keyboard's walk through the fields,
// the text limits, what each field shows, the star click rule, the list pick menus on the
// text being typed.

#include "../catalog/annotation_fixture.h"
#include "catalog/format_date.h"
#include "catalog/photo_fields.h"
#include "window_models/card_rules.h"

#include <ostream>

namespace kestrova::test {
namespace {

// A from of -1 stands for no field having the focus, and a want of -1 for no field to go to.
// GoogleTest calls PrintTo when a row fails, so the report shows the row's name instead of raw
// bytes.
struct WalkCase {
    const char* name;
    std::int32_t from;
    bool backwards;
    std::int32_t want;
    friend void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }
};
class CardFieldWalk : public ::testing::TestWithParam<WalkCase> {};

// The walk is a ring over the card's fields without the rating: date, caption, title, folder,
// subjects, event, place, then date again. From -1 it enters at the date going forward and at the
// place going backward; an id that is no text field gives -1 instead of a guess at the nearest
// one.
TEST_P(CardFieldWalk, GoesThroughTheTextFieldsInTheCardsOrder) {
    EXPECT_EQ(NextCardField(GetParam().from, GetParam().backwards), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CardFieldWalk,
    ::testing::Values(WalkCase{"none_forward_starts_at_date", -1, false, kFieldDate},
                      WalkCase{"none_backward_starts_at_place", -1, true, kFieldPlace},
                      WalkCase{"date_skips_the_stars", kFieldDate, false, kFieldCaption},
                      WalkCase{"caption_back_skips_the_stars", kFieldCaption, true, kFieldDate},
                      WalkCase{"caption_to_title", kFieldCaption, false, kFieldTitle},
                      WalkCase{"title_to_folder", kFieldTitle, false, kFieldFolder},
                      WalkCase{"folder_to_subjects", kFieldFolder, false, kFieldSubjects},
                      WalkCase{"subjects_to_event", kFieldSubjects, false, kFieldEvent},
                      WalkCase{"event_to_place", kFieldEvent, false, kFieldPlace},
                      WalkCase{"place_round_to_date", kFieldPlace, false, kFieldDate},
                      WalkCase{"date_back_round_to_place", kFieldDate, true, kFieldPlace},
                      WalkCase{"subjects_back_to_folder", kFieldSubjects, true, kFieldFolder},
                      WalkCase{"rating_is_no_text_field", kFieldRating, false, -1},
                      WalkCase{"unknown_field", 3, false, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The three lists are filled in kPhotoFieldOrder, so one index means the same field in each: index
// 3 is Title, with limit 255 and typed text. Adding or moving a field shifts all three expected
// lists together.
TEST(CardFields, LabelsLimitsAndTextFields) {
    std::vector<std::string> labels;
    std::vector<int> limits;
    std::vector<bool> typed;
    for (const std::int32_t id : kPhotoFieldOrder) {
        labels.push_back(CardFieldLabel(id));
        limits.push_back(CardFieldLimit(id));
        typed.push_back(IsCardTextField(id));
        EXPECT_EQ(CardFieldTooltip(id), "") << "the labels carry no tooltip";
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Date", "Rating", "Caption", "Title", "Folder",
                                                "Subjects", "Event", "Place"}));
    EXPECT_EQ(limits, (std::vector<int>{127, 2000, 2000, 255, 2000, 2000, 2000, 2000}));
    // Rating, at index 1, is the one field that is not typed into, yet it still reports a limit of
    // 2000 above.
    EXPECT_EQ(typed, (std::vector<bool>{true, false, true, true, true, true, true, true}));
    EXPECT_EQ(CardControl(kFieldCaption), 222);
    EXPECT_EQ(CardControl(kFieldTitle), 234);
}

struct StarCase {
    std::int32_t rating;
    std::int32_t star;
    std::int32_t want;
    friend void PrintTo(const StarCase& c, std::ostream* out) {
        *out << "rated " << c.rating << ", star " << c.star;
    }
};
class StarRule : public ::testing::TestWithParam<StarCase> {};

// Clicking the star that equals the rating takes one off, so 2 with star 2 gives 1, and 1 with
// star 1 gives 0, the way back to unrated. Another star from 1 to 4 becomes the rating, higher or
// lower. Stars 0 and 5 lie outside and leave a rating of 2 as it was.
TEST_P(StarRule, ClickGivesTheStarOrOneLessWhenLitHighest) {
    EXPECT_EQ(StarClickRating(GetParam().rating, GetParam().star), GetParam().want);
}

// Every rating 0..4 against every star 1..4, and stars outside the control.
INSTANTIATE_TEST_SUITE_P(Table, StarRule,
                         ::testing::Values(StarCase{0, 1, 1}, StarCase{0, 2, 2}, StarCase{0, 3, 3},
                                           StarCase{0, 4, 4}, StarCase{1, 1, 0}, StarCase{1, 2, 2},
                                           StarCase{1, 3, 3}, StarCase{1, 4, 4}, StarCase{2, 1, 1},
                                           StarCase{2, 2, 1}, StarCase{2, 3, 3}, StarCase{2, 4, 4},
                                           StarCase{3, 1, 1}, StarCase{3, 2, 2}, StarCase{3, 3, 2},
                                           StarCase{3, 4, 4}, StarCase{4, 1, 1}, StarCase{4, 2, 2},
                                           StarCase{4, 3, 3}, StarCase{4, 4, 3}, StarCase{2, 0, 2},
                                           StarCase{2, 5, 2}),
                         [](const auto& info) {
                             // GoogleTest wants names that are unique in the suite and made of
                             // letters, digits and underscores. The rating and star pair gives
                             // that, as in rated2_star0; a negative number would bring in a minus
                             // sign.
                             return "rated" + std::to_string(info.param.rating) + "_star" +
                                    std::to_string(info.param.star);
                         });

class CardRules : public AnnotationTest {
protected:
    // The field is returned by value, so it outlives the list made for the loop. An unknown id
    // throws, which GoogleTest reports as a failure of the running test.
    PhotoField Field(const AssetRef& photo, std::int32_t id) {
        for (PhotoField& field : PhotoFields(photo)) {
            if (field.FieldId() == id)
                return field;
        }
        throw std::logic_error("no such field");
    }
    // A new list is made on each call, so the result does not depend on a StampList or PhotoField
    // the test still holds. Texts come in list order, and comparisons therefore check the order
    // too.
    std::vector<std::string> Texts(const AssetRef& photo, std::int32_t type) {
        StampList list(Catalog(), photo, type);
        std::vector<std::string> texts;
        for (std::int32_t i = 0; i < list.Count(); ++i)
            texts.push_back(list.Value(i).Text());
        return texts;
    }
};

TEST_F(CardRules, FieldsShowTheirValuesAsText) {
    AssetRef photo = AddPhoto("/Photos/2003/IMG.0001.JPG");
    const std::int64_t camera = LocalTime(2003, 9, 23, 19, 12, 15);
    StampList(Catalog(), photo, kStampDate).SetDate(camera, 0, kStampCameraDate);
    StampList(Catalog(), photo, kStampNote).SetText("At the lake", 0);
    StampList(Catalog(), photo, kStampRating).SetNumber(3, 0);
    // The card joins these with a comma and a blank, in the order given and with their letter case
    // kept.
    StampList(Catalog(), photo, kStampThing).SetTexts({"sun", "Sea"});

    std::vector<std::string> shown;
    std::vector<bool> picks;
    for (const PhotoField& field : PhotoFields(photo)) {
        shown.push_back(CardFieldText(field));
        picks.push_back(HasPickMenu(field));
    }
    // Title and folder come from the path, not from a stamp: IMG.0001.JPG loses just its last
    // extension, and of /Photos/2003 the last part is shown. The date leaves out the time of day.
    // Event and Place have no stamp and stay empty.
    EXPECT_EQ(shown, (std::vector<std::string>{"Tue, Sep 23, 2003", "3", "At the lake", "IMG.0001",
                                               "2003", "sun, Sea", "", ""}));
    // Same field order as above: Date, Subjects, Event and Place offer a menu, the last two even
    // while they are empty.
    EXPECT_EQ(picks, (std::vector<bool>{true, false, false, false, false, true, true, true}));

    AssetRef bare = AddPhoto("/Photos/bare.jpg");
    EXPECT_EQ(CardFieldText(Field(bare, kFieldDate)), "") << "no date shows nothing";
}

// The user types into the Subjects field and picks from the menu before pressing Enter:
// the menu looks at the typed text, and Enter stores the typed text with the picks.
TEST_F(CardRules, PicksDuringAnEditWorkOnTheTypedText) {
    // This photo puts Sun, sea and sand among the choices without giving them to the photo being
    // edited.
    AssetRef other = AddPhoto("/p/other.jpg");
    StampList(Catalog(), other, kStampThing).SetTexts({"Sun", "sea", "sand"});
    AssetRef photo = AddPhoto("/p/photo.jpg");
    StampList(Catalog(), photo, kStampThing).SetTexts({"a", "b", "c", "d"});
    PhotoField subjects = Field(photo, kFieldSubjects);

    // The choices join the texts of both photos and are sorted without regard to letter case; by
    // byte value "Sun" would come first.
    const std::vector<std::string> choices = StampList(Catalog(), photo, kStampThing).Choices();
    ASSERT_EQ(choices, (std::vector<std::string>{"a", "b", "c", "d", "sand", "sea", "Sun"}));

    // Comma and semicolon both separate items. Blanks around an item and its letter case do not
    // matter for the check marks, so " sun " checks "Sun". The stored a to d are unchecked because
    // the typed text lacks them.
    std::string typed = " sun ,sea;; ";
    auto menu = ListPickMenu(choices, typed);
    std::vector<bool> checked;
    for (const ListPick& entry : menu)
        checked.push_back(entry.checked);
    EXPECT_EQ(checked, (std::vector<bool>{false, false, false, false, false, true, true}));

    // The text already ends in a separator, so none is added; the blank after it gives way to the
    // new item and the rest stays as typed.
    typed = ToggleListItem(typed, menu[4]); // add sand
    EXPECT_EQ(typed, " sun ,sea;;sand");
    // The menu is built again from the changed text, so the entry's check mark matches it. The
    // choices are the same, which keeps sea at index 5.
    typed = ToggleListItem(typed, ListPickMenu(choices, typed)[5]); // remove sea
    EXPECT_EQ(typed, " sun ,;sand") << "the item and the one separator after it go";
    EXPECT_EQ(Texts(photo, kStampThing), (std::vector<std::string>{"a", "b", "c", "d"}))
        << "nothing is stored while the edit is in progress";

    // Storing cleans up what the toggles left: " sun ,;sand" has an empty item in the middle,
    // which is dropped, and the blanks around sun go. The result replaces a to d.
    ASSERT_EQ(subjects.EditText(typed, DateLocale::English(), 1700000000), EditOutcome::Stored);
    // The shared text takes the letter case stored last.
    EXPECT_EQ(Texts(photo, kStampThing), (std::vector<std::string>{"sun", "sand"}));
    EXPECT_EQ(CardFieldText(Field(photo, kFieldSubjects)), "sun, sand");
}

TEST_F(CardRules, SunSeaAndSandReplaceFourSubjects) {
    AssetRef photo = AddPhoto("/p/beach.jpg");
    StampList(Catalog(), photo, kStampThing).SetTexts({"w", "x", "y", "z"});
    PhotoField subjects = Field(photo, kFieldSubjects);
    // Typing replaces the whole list instead of adding to it. The doubled semicolon makes no empty
    // subject, and the typed order is kept.
    ASSERT_EQ(subjects.EditText("  sun,sea;;sand  ", DateLocale::English(), 1700000000),
              EditOutcome::Stored);
    EXPECT_EQ(Texts(photo, kStampThing), (std::vector<std::string>{"sun", "sea", "sand"}));
    EXPECT_EQ(CardFieldText(Field(photo, kFieldSubjects)), "sun, sea, sand");
}

TEST_F(CardRules, ATypedDateOnTheSameDayKeepsTheTimeOfDay) {
    AssetRef photo = AddPhoto("/p/day.jpg");
    const std::int64_t camera = LocalTime(2003, 9, 23, 19, 12, 15);
    StampList(Catalog(), photo, kStampCameraDate).SetDate(camera, 0, 0);
    StampList(Catalog(), photo, kStampDate).SetDate(camera, 0, kStampCameraDate);
    PhotoField date = Field(photo, kFieldDate);
    // What the card shows, typed back unchanged, and the same day at another hour.
    EXPECT_EQ(date.EditText(CardFieldText(date), DateLocale::English(), 1700000000),
              EditOutcome::Unchanged);
    // Only the day is compared: 06:00 is not 19:12:15, but the day is the same, so nothing is
    // written. The shown text used above has no time at all, and storing it would lose the hour.
    EXPECT_EQ(date.EditText("2003-09-23 06:00", DateLocale::English(), 1700000000),
              EditOutcome::Unchanged);
    // Read through a new field: both the full time and the number stored with the date must have
    // survived the two edits.
    EXPECT_EQ(Field(photo, kFieldDate).Date(), camera);
    EXPECT_EQ(Field(photo, kFieldDate).Number(), kStampCameraDate);
}

// Units are steps of 1024: 2411520 / 1048576 is 2.2998, shown as 2.30 MB, and 512000 / 1024 is 500
// KB. A size of 0 x 0 leaves the dimensions out.
TEST(SizeLines, OfTheCardsPhotos) {
    EXPECT_EQ(SizeLine(2411520, 2048, 1536), "2048 x 1536 (2.30 MB)");
    EXPECT_EQ(SizeLine(512000, 0, 0), "500 KB");
}

// The size line of a photo file that went or is no file says why instead of going blank.
TEST(CardSizeLineTest, SaysWhyAFileCannotBeRead) {
    TempDir dir;
    const std::string photo = dir.File("a.jpg");
    std::filesystem::copy_file(CorpusDir() / "jpeg/mozilla-jpg-size-7x7.jpg", photo);
    EXPECT_EQ(CardSizeLine(photo, 0, 0), PhotoSizeLine(photo));
    const std::string folder = dir.File("folder.jpg");
    // The folder bears a .jpg name, so the reason must come from what is on the disk and not from
    // the extension.
    std::filesystem::create_directory(folder);
    EXPECT_EQ(CardSizeLine(folder, 0, 0),
              "The photo file cannot be read: it is a folder, not a file");
    // The 64 x 48 passed in is not shown once the file is gone. The reason's wording is the
    // system's own error text on POSIX platforms.
    EXPECT_EQ(CardSizeLine(dir.File("gone.jpg"), 64, 48),
              "The photo file cannot be read: No such file or directory");
}

} // namespace
} // namespace kestrova::test
