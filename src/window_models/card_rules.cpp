/*
 * Answers the information card's questions about its fields without keeping any state: their
 * texts, keyboard order, limits and pick menus, and the line about the file's size. A field's
 * label and tooltip are two parts of one loaded string. The test for text fields also decides
 * which fields the keyboard order visits, and the marks set when a pick menu is built decide what
 * choosing an entry does.
 */
#include "window_models/card_rules.h"

#include "app/file_opening.h"
#include "app/string_table.h"
#include "catalog/format_date.h"
#include "catalog/photo_fields.h"
#include "platform/read_only_file.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <unistd.h>

namespace kestrova {

std::string CardFieldLabel(std::int32_t fieldId) {
    const std::string text = LoadString(CardControl(fieldId));
    // Without a line break find gives npos, and substr then returns the whole text.
    return text.substr(0, text.find('\n'));
}

std::string CardFieldTooltip(std::int32_t fieldId) {
    const std::string text = LoadString(CardControl(fieldId));
    const auto lineBreak = text.find('\n');
    return lineBreak == std::string::npos ? std::string() : text.substr(lineBreak + 1);
}

bool IsCardTextField(std::int32_t fieldId) {
    // An id that is not in kPhotoFieldOrder is refused as well, not just the rating.
    return fieldId != kFieldRating &&
           std::find(std::begin(kPhotoFieldOrder), std::end(kPhotoFieldOrder), fieldId) !=
               std::end(kPhotoFieldOrder);
}

std::int32_t NextCardField(std::int32_t current, bool backwards) {
    std::vector<std::int32_t> order;
    for (const std::int32_t id : kPhotoFieldOrder) {
        if (IsCardTextField(id))
            order.push_back(id);
    }
    if (current == -1)
        return backwards ? order.back() : order.front();
    const auto at = std::find(order.begin(), order.end(), current);
    if (at == order.end())
        return -1;
    const auto index = static_cast<std::size_t>(at - order.begin());
    // The size is added before subtracting because the index is unsigned: with 5 fields, going
    // back from index 0 gives (0 + 5 - 1) % 5 = 4, the last one.
    const std::size_t next =
        backwards ? (index + order.size() - 1) % order.size() : (index + 1) % order.size();
    return order[next];
}

int CardFieldLimit(std::int32_t fieldId) {
    switch (fieldId) {
    case kFieldDate:
        return 127;
    case kFieldTitle:
        return 255;
    default:
        return 2000;
    }
}

std::string CardFieldText(const PhotoField& field) {
    switch (field.Kind()) {
    case FieldKind::Date:
        return field.Date() == 0 ? std::string() : FormatDate(field.Date(), true);
    case FieldKind::Number:
        return std::to_string(field.Number());
    case FieldKind::Text:
        break;
    }
    return field.Text();
}

bool HasPickMenu(const PhotoField& field) {
    return field.Kind() == FieldKind::Date || field.IsList();
}

std::vector<ListPick> ListPickMenu(const std::vector<std::string>& choices, std::string_view text) {
    std::vector<ListPick> entries;
    entries.reserve(choices.size());
    for (const std::string& choice : choices)
        entries.push_back({choice, ListTextHolds(text, choice)});
    return entries;
}

std::string ToggleListItem(std::string_view text, const ListPick& entry) {
    // The entry's mark decides and the text is not searched again, so the entry should come from a
    // menu built for this same text.
    return entry.checked ? RemoveListItem(text, entry.text) : AddListItem(text, entry.text);
}

bool CardFieldTakesTyping(std::int32_t fieldId, bool readOnlyPhoto) {
    return !(readOnlyPhoto && fieldId == kFieldTitle);
}

std::string CardSizeLine(const std::string& path, int width, int height) {
    std::string why;
    // The file is opened only to learn whether it can be read and, if not, why; PhotoSizeLine gets
    // the path, not this descriptor.
    if (const int fd = OpenFileToRead(path, &why); fd >= 0) {
        ::close(fd);
    } else {
        std::string text = LoadString(kPhotoFileUnreadableText);
        // Only the first "%s" is replaced, and a text without one is returned unchanged.
        if (const std::size_t at = text.find("%s"); at != std::string::npos)
            text.replace(at, 2, why);
        return text;
    }
    try {
        return PhotoSizeLine(path, width, height);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace kestrova
