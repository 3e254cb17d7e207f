#pragma once
// The rules of the information card that need no window: which fields take typed text and
// in which order the keyboard walks them, how long a field's text may grow, what a field
// shows, the list fields' pick menus, and which fields of a read-only photo take typing (the
// rating stars' click rule is PhotoField's, since the field applies it). The card ("Versonote")
// draws what these say and forwards the user's input to PhotoField.

#include "catalog/photo_field.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

// The number of the card's control of a field, which is also the command that focuses it
// and the number of the field's label text: 220 + field id.
inline constexpr int kCardControlBase = 220;
inline constexpr int CardControl(std::int32_t fieldId) {
    return kCardControlBase + fieldId;
}

// The card's size line of the photo file at `path` (PhotoSizeLine: the picture's size and
// the file's), or, when the file went or cannot be read as one, text 23327 with the reason
// instead of an empty line. Reads the file system.
inline constexpr int kPhotoFileUnreadableText = 23327;
std::string CardSizeLine(const std::string& path, int width, int height);

// String 220 + id up to its first line break, and the rest after it (the tooltip; empty
// when the text has no line break).
std::string CardFieldLabel(std::int32_t fieldId);
std::string CardFieldTooltip(std::int32_t fieldId);

// Whether the field is shown in a text box the user can type into: every field but the
// Rating, which is shown as stars that never take the keyboard focus.
bool IsCardTextField(std::int32_t fieldId);

// The text field that Tab (`backwards` false) or Shift+Tab goes to from `current` (a
// field id, or -1 when no field has the focus), in the card's order and round from the
// last to the first. -1 for a current id that is no text field.
std::int32_t NextCardField(std::int32_t current, bool backwards);

// The most characters (UTF-16 code units, as the text box counts them) the user can type
// or paste into a field: 127 for the Date (what FormatDate shows at most), 255 for the
// Title (a file name), 2000 for the Caption, the lists and the Folder. Pasting more keeps
// the first characters up to the limit. A stored text that is already longer is shown
// whole and never cut.
int CardFieldLimit(std::int32_t fieldId);

// What the field's text box shows: a date field its date with the weekday ("Tue, Sep 23,
// 2003"; empty for date 0), a number field its decimal digits, a text field its text.
std::string CardFieldText(const PhotoField& field);

// Whether the field has a pick menu beside it: the Date and the three lists.
bool HasPickMenu(const PhotoField& field);

// The entries of a list field's pick menu for the text `text` (which may be the text the
// user is typing): every choice in the order given, checked when the text holds the item
// (ignoring letter case).
struct ListPick {
    std::string text;
    bool checked = false;
};
std::vector<ListPick> ListPickMenu(const std::vector<std::string>& choices, std::string_view text);

// Choosing a list entry: a checked entry's item is removed from the text, an unchecked one
// is added (AddListItem / RemoveListItem).
std::string ToggleListItem(std::string_view text, const ListPick& entry);

// Whether the field's box takes typed text: every field of a writable photo; of a photo
// whose file is marked read-only (platform/read_only_file.h) every field but the Title,
// which is the file's name. The information of a read-only photo is stored in the catalog
// all the same.
bool CardFieldTakesTyping(std::int32_t fieldId, bool readOnlyPhoto);

} // namespace kestrova
