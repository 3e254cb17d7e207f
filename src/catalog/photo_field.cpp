/*
 * Loads one value of a photo into memory, changes it there and writes it back through stamp lists
 * or a file rename. The constructor settles the kind and the list flag, and Build then fills the
 * text, number or date according to them. Edits, star clicks and menu picks change those same
 * members and go through Store to be written. The free list functions do the splitting, joining
 * and matching of item texts, and they share one separator set, so text joined here splits again
 * at the same characters.
 */
#include "catalog/photo_field.h"

#include "app/string_table.h"
#include "catalog/format_date.h"
#include "catalog/information_sync.h"
#include "catalog/lower_case_text.h"
#include "catalog/photo_catalog.h"
#include "catalog/photo_rename.h"
#include "platform/trim_text.h"

#include <cstdlib>

namespace kestrova {

namespace {

// Each character of string 151 counts as a separator, and the first one is also used for joining.
// The fallback keeps the set from being empty, which would make a whole list text read as one
// item.
std::string ListSeparators() {
    const std::string separators = LoadString(151);
    return separators.empty() ? std::string(",;") : separators;
}

std::string_view TrimBlanks(std::string_view text) {
    return TrimWhiteSpace(text);
}

// Cuts at the last dot only: "beach.2.jpg" gives "beach.2", and a name without a dot is returned
// whole.
std::string TitleOf(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// Trailing slashes go first, otherwise the part after the last slash would be empty:
// "photos/trip/" gives "trip". A path of slashes only gives an empty name.
std::string FolderNameOf(std::string folderPath) {
    while (!folderPath.empty() && folderPath.back() == '/')
        folderPath.pop_back();
    const auto slash = folderPath.rfind('/');
    return slash == std::string::npos ? folderPath : folderPath.substr(slash + 1);
}

// Reads the text as a decimal integer the way the C library's atoi does; 0 when unreadable.
std::int32_t ReadDecimal(std::string_view text) {
    // strtol needs a terminating zero, which a string_view does not guarantee.
    const std::string copy(text);
    return static_cast<std::int32_t>(std::strtol(copy.c_str(), nullptr, 10));
}

} // namespace

std::vector<std::string> SplitListItems(std::string_view text) {
    const std::string separators = ListSeparators();
    std::vector<std::string> items;
    std::size_t start = 0;
    // start may equal the size, as after the separator in "a,"; that last piece is empty and is
    // dropped. When no separator is left, end becomes the size, so start ends up one past it and
    // the loop stops.
    while (start <= text.size()) {
        auto end = text.find_first_of(separators, start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view item = TrimBlanks(text.substr(start, end - start));
        if (!item.empty())
            items.emplace_back(item);
        start = end + 1;
    }
    return items;
}

std::string JoinListText(const std::vector<std::string>& items) {
    const std::string joint = ListSeparators().substr(0, 1) + " ";
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += joint;
        text += items[i];
    }
    return text;
}

// Compares whole items, not substrings: "Anna, Bob" holds "bob" but not "Ann".
bool ListTextHolds(std::string_view text, std::string_view item) {
    for (const std::string& held : SplitListItems(text)) {
        if (EqualIgnoringCase(held, TrimBlanks(item)))
            return true;
    }
    return false;
}

// Adds a separator and a blank only when the text does not already end in a separator: "a, b" plus
// "c" gives "a, b, c", while "a, " plus "b" gives "a,b". Duplicates are not checked here;
// ChoosePick calls this only for an item the list does not hold.
std::string AddListItem(std::string_view text, std::string_view item) {
    const std::string separators = ListSeparators();
    std::string result(text);
    while (!result.empty() && IsAsciiWhiteSpace(result.back()))
        result.pop_back();
    if (!result.empty() && separators.find(result.back()) == std::string::npos)
        result += separators.substr(0, 1) + " ";
    result += item;
    return result;
}

// Removes the first matching item only and leaves the spelling and spacing before it untouched.
std::string RemoveListItem(std::string_view text, std::string_view item) {
    const std::string separators = ListSeparators();
    std::string result(text);
    std::size_t start = 0;
    while (start <= result.size()) {
        auto end = result.find_first_of(separators, start);
        if (end == std::string::npos)
            end = result.size();
        const std::string_view piece(result.data() + start, end - start);
        if (EqualIgnoringCase(TrimBlanks(piece), TrimBlanks(item))) {
            // The item, the separator after it and the blanks before the next item.
            std::size_t cutEnd = end < result.size() ? end + 1 : end;
            while (cutEnd < result.size() && IsAsciiWhiteSpace(result[cutEnd]))
                ++cutEnd;
            // Blanks before the item stay, since those after it are cut. Removing "b" from "a, b,
            // c" erases three characters from index 3 and leaves "a, c".
            std::size_t cutStart = start;
            while (cutStart < end && IsAsciiWhiteSpace(result[cutStart]))
                ++cutStart;
            result.erase(cutStart, cutEnd - cutStart);
            break;
        }
        start = end + 1;
    }
    // Removing the last item leaves its leading separator behind: "a, b" without "b" is "a, ",
    // trimmed here to "a". This also runs when nothing matched.
    while (!result.empty() && (IsAsciiWhiteSpace(result.back()) ||
                               separators.find(result.back()) != std::string::npos))
        result.pop_back();
    return result;
}

PhotoField::PhotoField(const AssetRef& photo, std::int32_t fieldId)
    : m_photo(photo), m_fieldId(fieldId) {
    // Title and folder are not stamp types, so they skip the lookup and keep the defaults: text,
    // not a list. An invalid photo does too.
    if (fieldId != kFieldTitle && fieldId != kFieldFolder && photo.IsValid()) {
        m_type = LookupStampType(*photo.Catalog(), fieldId);
        if (m_type.format == kFormatText || m_type.format == kFormatSharedText)
            m_kind = FieldKind::Text;
        else if (m_type.format == kFormatDate || m_type.format == kFormatDateWithSource)
            m_kind = FieldKind::Date;
        else
            m_kind = FieldKind::Number;
        // Bit 2 of the style marks a list. The sign test comes first because a negative style such
        // as -1 has that bit set as well.
        m_isList = m_type.style >= 0 && (m_type.style & 2) != 0;
    }
    // Must come last, because Build reads m_isList.
    Build();
}

std::string PhotoField::Label() const {
    const std::string text = LoadString(220 + m_fieldId);
    // Without a line break find returns npos, and substr then keeps the whole text.
    return text.substr(0, text.find('\n'));
}

void PhotoField::Build() {
    m_text.clear();
    m_number = 0;
    m_date = 0;
    if (!m_photo.IsValid())
        return;
    if (m_fieldId == kFieldTitle) {
        m_text = TitleOf(m_photo.FileName());
        return;
    }
    if (m_fieldId == kFieldFolder) {
        m_text = FolderNameOf(m_photo.FolderPath());
        return;
    }
    StampList stamps(*m_photo.Catalog(), m_photo, m_fieldId);
    if (m_isList) {
        std::vector<std::string> items;
        const std::int32_t count = stamps.Count();
        for (std::int32_t i = 0; i < count; ++i)
            items.push_back(stamps.Value(i).Text());
        m_text = JoinListText(items);
        return;
    }
    // A field that is not a list shows only its first stamp. For a date, m_number carries the
    // source, which PickMenu compares and Store hands back with the date.
    const StampValue value = stamps.Value(0);
    if (value.IsDate()) {
        m_date = value.Date();
        m_number = value.DateSource();
    } else if (value.IsNumber()) {
        m_number = value.Number();
    } else if (value.IsText()) {
        m_text = value.Text();
    }
}

// Storing after this removes the stamp of a text or number field and all stamps of a list, but
// leaves a stored date as it was.
void PhotoField::Clear() {
    m_text.clear();
    m_number = 0;
    m_date = 0;
}

void PhotoField::Store() {
    if (!m_photo.IsValid())
        return;
    PhotoCatalog& catalog = *m_photo.Catalog();
    if (m_fieldId == kFieldFolder)
        return;
    if (m_fieldId == kFieldTitle) {
        RenamePhoto(m_photo, m_text);
        // Read back so that the field shows the name the photo has after the rename.
        m_text = TitleOf(m_photo.FileName());
    } else {
        StampList stamps(catalog, m_photo, m_fieldId);
        CatalogChange change(catalog);
        if (m_isList) {
            const std::vector<std::string> items = SplitListItems(m_text);
            std::int32_t count = stamps.Count();
            // Existing stamps are overwritten in order before new ones are added, so positions
            // follow the order of the text.
            for (std::size_t k = 0; k < items.size(); ++k) {
                if (static_cast<std::int32_t>(k) < count)
                    stamps.SetText(items[k], static_cast<std::int32_t>(k));
                else
                    stamps.AddText(items[k]);
            }
            count = stamps.Count();
            // Surplus stamps are removed at one fixed index, relying on later ones moving down.
            // With two items and four stamps, index 2 is removed twice.
            for (std::int32_t extra = count - static_cast<std::int32_t>(items.size()); extra > 0;
                 --extra)
                stamps.RemoveAt(static_cast<std::int32_t>(items.size()));
        } else if (m_kind == FieldKind::Text) {
            if (!m_text.empty())
                stamps.SetText(m_text, 0);
            else
                stamps.RemoveAt(0);
        } else if (m_kind == FieldKind::Date) {
            // Date 0 means "no date": there is nothing to store.
            if (m_date != 0)
                stamps.SetDate(m_date, 0, m_number);
        } else {
            // 0 stands for no number, so a rating of 0 is kept as the absence of a stamp.
            if (m_number != 0)
                stamps.SetNumber(m_number, 0);
            else
                stamps.RemoveAt(0);
        }
        // Until it reaches the file, a re-scan must not take the file's older information
        // for another program's change.
        MarkInformationChanged(catalog, m_photo.AssetID(),
                               static_cast<std::int64_t>(std::time(nullptr)));
        change.Done();
    }
}

EditOutcome PhotoField::EditText(std::string_view text, const DateLocale& locale, std::time_t now,
                                 std::string* refusal) {
    switch (m_kind) {
    case FieldKind::Text: {
        if (text == m_text)
            return EditOutcome::Unchanged;
        std::string value(text);
        if (m_fieldId == kFieldTitle) {
            const std::string reason = PhotoTitleRefusal(value);
            if (!reason.empty()) {
                if (refusal)
                    *refusal = reason;
                return EditOutcome::Refused;
            }
            value = CleanPhotoTitle(value);
        }
        const std::string before = m_text;
        m_text = value;
        // If storing fails, the old text comes back. Otherwise a second try with the same text
        // would compare equal and return Unchanged without storing.
        try {
            Store();
        } catch (...) {
            m_text = before;
            throw;
        }
        return EditOutcome::Stored;
    }
    case FieldKind::Number: {
        // Unreadable or empty text counts as 0, which for a rating passes the range check and
        // removes it.
        const std::int32_t n = ReadDecimal(text);
        // Ratings are 0 to 4; anything else is not a rating.
        if (m_fieldId == kFieldRating && (n < 0 || n > 4))
            return EditOutcome::Unchanged;
        if (n == m_number)
            return EditOutcome::Unchanged;
        m_number = n;
        Store();
        return EditOutcome::Stored;
    }
    case FieldKind::Date: {
        const auto date = ParseUserDate(text, locale, now);
        if (!date || *date == 0)
            return EditOutcome::Unchanged;
        // The same day typed again keeps the stored time of day and the date's source.
        if (m_date != 0 && SameLocalDay(*date, m_date))
            return EditOutcome::Unchanged;
        m_date = *date;
        m_number = kStampUserDate;
        Store();
        return EditOutcome::Stored;
    }
    }
    return EditOutcome::Unchanged;
}

std::int32_t StarClickRating(std::int32_t rating, std::int32_t star) {
    if (star < 1 || star > 4)
        return rating;
    return rating == star ? star - 1 : star;
}

void PhotoField::ClickStar(std::int32_t star) {
    // Returns before Store, which would otherwise run for an unchanged rating.
    if (star < 1 || star > 4)
        return;
    // Clicking star 1 on a rating of 1 gives 0, and Store then removes the stamp.
    m_number = StarClickRating(m_number, star);
    Store();
}

std::vector<PhotoField::PickItem> PhotoField::PickMenu() const {
    std::vector<PickItem> items;
    if (!m_photo.IsValid())
        return items;
    PhotoCatalog& catalog = *m_photo.Catalog();
    if (m_kind == FieldKind::Date) {
        const std::pair<int, std::int32_t> entries[] = {
            {334, kStampCameraDate}, {5015, kStampFileCreateDate}, {5017, kStampUserDate}};
        for (const auto& [stringNumber, source] : entries) {
            PickItem item;
            item.text = LoadString(stringNumber);
            item.source = source;
            item.checked = m_number == source;
            // A source can be picked only if the photo has a stamp of it; ChoosePick depends on
            // this when it reads that source's first value.
            item.enabled = StampList(catalog, m_photo, source).Count() > 0;
            items.push_back(item);
        }
    } else if (m_isList) {
        StampList stamps(catalog, m_photo, m_fieldId);
        for (const std::string& choice : stamps.Choices()) {
            PickItem item;
            item.text = choice;
            item.checked = ListTextHolds(m_text, choice);
            items.push_back(item);
        }
    }
    return items;
}

std::string PhotoField::ChoosePick(std::size_t index, bool editing, const DateLocale& locale,
                                   std::time_t now) {
    // The menu is built anew, so the index refers to the field's present state.
    const std::vector<PickItem> items = PickMenu();
    if (index >= items.size() || !items[index].enabled)
        return m_text;
    const PickItem& item = items[index];
    if (m_kind == FieldKind::Date) {
        m_number = item.source;
        m_date = StampList(*m_photo.Catalog(), m_photo, item.source).Value(0).Date();
        Store();
        return m_text;
    }
    const std::string text =
        item.checked ? RemoveListItem(m_text, item.text) : AddListItem(m_text, item.text);
    if (editing) {
        m_text = text;
        return m_text;
    }
    // m_text is not assigned beforehand, because EditText compares the new text with it to decide
    // whether to store.
    EditText(text, locale, now);
    return m_text;
}

} // namespace kestrova
