#pragma once
// One line of a photo's information card: a stamp type of the photo (date, rating,
// caption, subjects, event, place), or its title (the file name without extension) or its
// folder name, seen as one value of one kind. Values change in memory; Store writes them
// to the catalog (and, for the title, renames the photo file). List fields (subjects,
// events, places) are one text whose items are separated by ", ", kept as one stamp per
// item.
//
// Store blocks on the catalog file (and the photo's folder for the title) and throws what
// the catalog throws; a title that cannot become a file name or a rename that fails
// throws with the reason and changes nothing.

#include "catalog/asset_ref.h"
#include "catalog/date_parser.h"
#include "catalog/stamp_list.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// Field ids: a stamp type, or 13 Folder and 14 Title. The card's label is string 220 + id.
enum PhotoFieldId : std::int32_t {
    kFieldRating = kStampRating,
    kFieldCaption = kStampNote,
    kFieldSubjects = kStampThing,
    kFieldEvent = kStampEvent,
    kFieldDate = kStampDate,
    kFieldPlace = kStampPersonalPlace,
    kFieldFolder = 13,
    kFieldTitle = 14,
};

enum class FieldKind { Text, Number, Date };

// What editing a field's text came to.
enum class EditOutcome {
    Unchanged, // same text, same day, unreadable date: nothing happened
    Stored,    // the new value is in the catalog
    Refused,   // the field refused the text (an unusable title); nothing changed
};

// The rating that clicking star `star` (1 to 4) gives a photo rated `rating`: the star's
// number, or one less when the rating is that number already (clicking the highest lit
// star takes it away). A star outside 1..4 leaves the rating as it is.
std::int32_t StarClickRating(std::int32_t rating, std::int32_t star);

class PhotoField {
public:
    // Builds the field's value from the photo's stamps (or its file name).
    PhotoField(const AssetRef& photo, std::int32_t fieldId);

    std::int32_t FieldId() const { return m_fieldId; }
    FieldKind Kind() const { return m_kind; }
    bool IsList() const { return m_isList; }
    // String 220 + id up to its first line break.
    std::string Label() const;

    const std::string& Text() const { return m_text; }
    void SetText(std::string text) { m_text = std::move(text); }
    // The number; for a date field the date's source (7, 9 or 11).
    std::int32_t Number() const { return m_number; }
    void SetNumber(std::int32_t number) { m_number = number; }
    std::int64_t Date() const { return m_date; }
    void SetDate(std::int64_t date) { m_date = date; }
    void Clear();

    // Writes the value. What shows the photo learns of it from the catalog's change
    // events (InformationChanged, or PhotosMoved for the title). Throws (see above).
    void Store();

    // The user finished editing the field with `text`: compares, adjusts or refuses, then
    // stores. `refusal` (optional) receives the reason of a refused text.
    EditOutcome EditText(std::string_view text, const DateLocale& locale, std::time_t now,
                         std::string* refusal = nullptr);

    // The rating control: clicking star k (1 to 4) sets k, or k - 1 when the rating is k,
    // and stores at once.
    void ClickStar(std::int32_t star);

    // The pick menu beside the date field and the list fields.
    struct PickItem {
        std::string text;
        std::int32_t source = 0; // date field: 9, 7 or 11
        bool checked = false;
        bool enabled = true;
    };
    std::vector<PickItem> PickMenu() const;
    // Chooses entry `index` of PickMenu(). The date field takes the source's first date
    // and stores at once. A list field adds or removes the item; unless the user is still
    // editing the field (`editing`), the new text goes through EditText at once. Returns
    // the field's new text.
    std::string ChoosePick(std::size_t index, bool editing, const DateLocale& locale,
                           std::time_t now);

    const AssetRef& Photo() const { return m_photo; }

private:
    void Build();

    AssetRef m_photo;
    std::int32_t m_fieldId = 0;
    StampTypeInfo m_type;
    FieldKind m_kind = FieldKind::Text;
    bool m_isList = false;
    std::string m_text;
    std::int32_t m_number = 0;
    std::int64_t m_date = 0;
};

// The items of a list text: split at "," and ";", blanks trimmed, empty items dropped.
std::vector<std::string> SplitListItems(std::string_view text);
// The items joined with the first character of string 151 and one blank.
std::string JoinListText(const std::vector<std::string>& items);
// Whether the list text holds the item (ignoring letter case).
bool ListTextHolds(std::string_view text, std::string_view item);
// The pick menu's edits of a list text.
std::string AddListItem(std::string_view text, std::string_view item);
std::string RemoveListItem(std::string_view text, std::string_view item);

} // namespace kestrova
